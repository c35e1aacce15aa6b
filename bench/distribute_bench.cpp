// Distributing delivery alone, over 10,000 and 100,000 spool files with the
// recording host: time per message at both sizes.  A run whose duplicate test
// rescanned its Message-IDs would show a per-message time growing with the
// run's size; a linear one shows about the same figure at both.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "delivery/distribute.h"
#include "module/console.h"
#include "module/module_state.h"
#include "tests/fakes/fake_host.h"

namespace {

char g_my_name[] = "bench.example.test";

// One message in twenty repeats an earlier Message-ID; recipients rotate over
// three local users and one remote address.
void write_spool_files(const std::filesystem::path& dir, int count) {
    const char* to[] = {"alice@example.test", "bob@example.test", "carol@example.test",
                        "x@remote.test"};
    for (int i = 0; i < count; i++) {
        int id = (i % 20 == 19) ? i - 7 : i;
        char name[32];
        std::snprintf(name, sizeof name, "P%05X%d.QDD", i / 10, i % 10);
        std::ofstream out(dir / name, std::ios::binary);
        out << "Received: from relay.remote.test by mx.remote.test with SMTP id " << i
            << "\n\tfor <" << to[i % 4] << ">; Tue, 22 Dec 2026 18:00:00 +0000\n"
            << "From: Sender <sender" << i % 97 << "@remote.test>\n"
            << "To: " << to[i % 4] << ", someone@remote.test\n"
            << "Cc: " << to[(i + 1) % 4] << "\n"
            << "Subject: message " << i << "\n"
            << "Message-ID: <" << id << ".bench@remote.test>\n\n"
            << "Body line one of message " << i << ".\nBody line two.\n";
    }
}

void run(int count) {
    std::random_device random;
    auto dir = std::filesystem::temp_directory_path() /
               ("qb_distribute_bench_" + std::to_string(random()));
    std::filesystem::create_directories(dir);
    write_spool_files(dir, count);

    FakeHost host;
    fake_host_install(host);
    host.local_users = {"alice@example.test", "bob@example.test", "carol@example.test"};
    g_state.my_name = g_my_name;
    console_reset_for_tests();

    auto start = std::chrono::steady_clock::now();
    distribute_spool_files(dir.string().c_str(), nullptr, "", 0);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("%7d spool files: %8.3f s, %7.2f us per message (%zu jobs, %d duplicates)\n", count,
                seconds, seconds * 1e6 / count, host.jobs.size(), host.group_counters[3501]);
    std::filesystem::remove_all(dir);
}

} // namespace

int main() {
    std::printf("distributing delivery, recording host\n");
    run(10000);
    run(100000);
    return 0;
}
