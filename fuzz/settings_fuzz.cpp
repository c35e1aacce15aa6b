// Feeds arbitrary bytes to both readers of the settings file QUORBIN.INI, the
// module's and the host's, and rewrites the module's section the way the
// configuration dialog has the host do it.
// Invariants: no crash; what the module takes stays within its limits; every
// local user the host accepts can serve as a directory name, none twice, and
// every local domain is lower case; replacing the module's section leaves the
// host's settings and the module's MYNAME as they were, and the module then
// reads exactly the section that was written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "config/settings.h"
#include "config/settings_lines.h"
#include "fuzz/fuzz_scratch.h"
#include "host/host_settings.h"
#include "host/ini_section_replace.h"
#include "host/ini_text.h"
#include "module/console.h"
#include "module/module_state.h"
#include "platform/baselib/baselib.h"
#include "platform/tcpip/tcpip.h"
#include "tests/fakes/fake_host.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "settings_fuzz: invariant broken: %s\n", what);
    std::abort();
}

struct World {
    FakeHost host;
    std::string base;
    World() {
        fake_host_install(host);
        g_state.tcp_library = tcp_startup(0, 30);
        std::filesystem::path root = fuzz_scratch_root();
        base = (root / ("qb-settings-fuzz-" + std::to_string(std::random_device{}()))).string();
        std::filesystem::create_directories(base);
        pth_set_base_directory(base.c_str());
    }
    ~World() {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
};

struct ModuleView {
    int result = 0;
    std::string my_name; // "\x01" for none
    int poll = 0, timeout = 0;
    std::string scratch;
};

ModuleView read_module(const World& world, const std::string& text) {
    FILE* f = std::fopen((world.base + "/QUORBIN.INI").c_str(), "wb");
    if (f == nullptr)
        std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    fake_module_state_reset();
    console_reset_for_tests();
    ModuleView v;
    v.result = read_settings();
    v.my_name = g_state.my_name != nullptr ? g_state.my_name : "\x01";
    v.poll = g_state.poll_interval;
    v.timeout = g_state.timeout;
    settings_scratch_dir_text(v.scratch);
    if (g_state.my_name != nullptr && std::strlen(g_state.my_name) > kIniValueMax)
        broken("MYNAME longer than a value may be");
    if (v.scratch.size() > kIniValueMax)
        broken("the work directory longer than a value may be");
    return v;
}

void check_host(const qhost::HostSettings& s) {
    for (std::size_t i = 0; i < s.local_users.size(); ++i) {
        if (!qhost::valid_local_user_name(s.local_users[i]))
            broken("a local user that cannot be a directory name");
        for (std::size_t j = 0; j < i; ++j)
            if (qhost::iequals(s.local_users[i], s.local_users[j]))
                broken("a local user taken twice");
    }
    for (const std::string& d : s.local_domains)
        if (d != qhost::lower_ascii(d) || d.empty())
            broken("a local domain not in lower case");
}

bool same(const qhost::HostSettings& a, const qhost::HostSettings& b) {
    return a.host_name == b.host_name && a.local_users == b.local_users &&
           a.local_domains == b.local_domains && a.tls_ca_file == b.tls_ca_file &&
           a.tls_pins == b.tls_pins;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    std::string text(reinterpret_cast<const char*>(data), size);
    ModuleView before = read_module(world, text);
    qhost::HostSettings host_before = qhost::parse_host_settings(text, world.base);
    check_host(host_before);

    // The section as the dialog writes it: every keyword the module knows.
    const std::string written = "SCRATCH : /var/spool/qd\nTIMEOUT : 45\nPOLL : 600\n";
    std::string replaced = qhost::replace_section_text(text, "QuorbinD", "[QuorbinD]", written);
    qhost::HostSettings host_after = qhost::parse_host_settings(replaced, world.base);
    if (!same(host_before, host_after))
        broken("replacing the module's section changed the host's settings");
    ModuleView after = read_module(world, replaced);
    if (after.my_name != before.my_name)
        broken("replacing the module's section changed MYNAME");
    if (after.result == 1 &&
        (after.poll != 600 || after.timeout != 45 || after.scratch != "/var/spool/qd"))
        broken("the module does not read the section that was written");
    return 0;
}
