// The parts of the host's settings that ask the system: the settings file
// itself and the machine's name.
#include "host/host_settings.h"

#include <unistd.h>

#include "host/durable_file.h"

namespace qhost {

std::string system_host_name() {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == 0)
        return "localhost";
    return buffer;
}

bool load_host_settings(const std::string& ini_path, const std::string& base_dir,
                        HostSettings* settings) {
    std::string text;
    bool found = read_whole_file(ini_path, &text);
    *settings = parse_host_settings(found ? text : std::string(), base_dir);
    return found;
}

} // namespace qhost
