// Feeds arbitrary server bytes to a POP3 session through a scripted server in
// memory, so that thousands of sessions run a second.
// Input: one flag byte (bit 0: ask for STLS; bit 1: a message size limit of
// 100), then the server's answers separated by NUL bytes: the first is sent on
// connect, each further one after the next line the client sends.
// Invariants: no crash; every spool file left is a complete message (as many
// files as the host counted retrievals, and the result when it is not -1); no
// connection object outlives the session.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "fuzz/fuzz_scratch.h"
#include "module/console.h"
#include "module/module_state.h"
#include "platform/tcpip/tcpip.h"
#include "pop3/pop3_session.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/memory_pop3_peer.h"

namespace {

struct World {
    FakeHost host;
    std::filesystem::path scratch;
    World() {
        fake_host_install(host);
        g_state.stats_group = &host.stats_groups;
        g_state.tcp_library = tcp_startup(0, 30);
        // Spool files are synced before QUIT: on a memory file system that
        // costs nothing.
        std::filesystem::path base = fuzz_scratch_root();
        scratch = base / ("qb-pop3-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(scratch);
    }
    ~World() {
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
    }
};

FakeScript script_of(const uint8_t* data, size_t size) {
    FakeScript script;
    std::string chunk;
    bool first = true;
    auto flush = [&] {
        if (!first)
            script.steps.push_back(recv());
        script.steps.push_back(send(chunk));
        chunk.clear();
        first = false;
    };
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0)
            flush();
        else
            chunk += static_cast<char>(data[i]);
    }
    flush();
    script.steps.push_back(hang_up());
    return script;
}

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "pop3_session_fuzz: invariant broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 1)
        return 0;
    MemoryPop3Peer server(g_state.tcp_library);
    server.add_connection(script_of(data + 1, size - 1));
    POP3_ACCOUNT account{};
    std::snprintf(account.host, sizeof account.host, "127.0.0.1");
    std::snprintf(account.username, sizeof account.username, "fuzz");
    std::snprintf(account.password, sizeof account.password, "fuzz-pw");
    std::snprintf(account.scratch_dir, sizeof account.scratch_dir, "%s",
                  world.scratch.string().c_str());
    account.connection_type = (data[0] & 1) ? ACCOUNT_TLS_STLS : 0;
    account.max_message_size = (data[0] & 2) ? 100 : 0;
    account.delete_after_retrieval = 1;
    account.timeout = 1;
    account.port = 110;
    world.host.counters.clear();
    console_reset_for_tests();

    int result = pop3_session(&account);
    if (std::getenv("QB_FUZZ_TRACE"))
        std::fprintf(stderr, "result %d last_error %d\n", result, last_error);

    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(world.scratch)) {
        (void)e;
        files++;
    }
    auto it = world.host.counters.find("fuzz@127.0.0.1: retrievals");
    int retrieved = it == world.host.counters.end() ? 0 : it->second;
    if (files != retrieved)
        broken("a spool file was left that is not a completed message");
    if (result >= 0 && result != files)
        broken("the result does not match the spool files");
    if (result < -1)
        broken("a result below -1");
    if (tcp_count_instances() != 0)
        broken("a connection object outlived the session");
    for (auto& e : std::filesystem::directory_iterator(world.scratch))
        std::filesystem::remove(e.path());
    return 0;
}
