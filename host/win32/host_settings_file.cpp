// The parts of the host's settings that ask the system: the settings file
// itself and the machine's name.
#include "host/host_settings.h"

#include <fstream>
#include <sstream>
#include <windows.h>

namespace qhost {

std::string system_host_name() {
    char buffer[256] = {};
    DWORD size = sizeof buffer;
    if (!GetComputerNameExA(ComputerNameDnsHostname, buffer, &size) || buffer[0] == 0)
        return "localhost";
    return buffer;
}

bool load_host_settings(const std::string& ini_path, const std::string& base_dir,
                        HostSettings* settings) {
    std::ifstream in(ini_path, std::ios::binary);
    std::stringstream text;
    if (in)
        text << in.rdbuf();
    *settings = parse_host_settings(in ? text.str() : std::string(), base_dir);
    return static_cast<bool>(in);
}

} // namespace qhost
