// The programs that hold passwords in memory leave no core dump behind unless
// the administrator asks for one.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <optional>
#include <utility>
#include <vector>

#include "tests/e2e/host_process.h"

namespace {

using e2e::BaseDir;
using e2e::HostProcess;

// The soft core limit of a running process, from /proc; -1 when unknown.
long long core_limit_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Max core file size", 0) != 0)
            continue;
        std::istringstream fields(line.substr(std::strlen("Max core file size")));
        std::string soft;
        fields >> soft;
        return soft == "unlimited" ? LLONG_MAX : std::atoll(soft.c_str());
    }
    return -1;
}

bool wait_for_core_limit(pid_t pid, long long want, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (core_limit_of(pid) == want)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Children inherit a core limit that would allow a dump, so that a program that
// does not turn dumps off shows it.
class CoreDumps : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sanitizers' runtimes set the limit to 0 themselves unless told not to.
        for (auto& [name, saved] : saved_options_) {
            const char* value = std::getenv(name);
            saved = value ? std::optional<std::string>(value) : std::nullopt;
            std::string options = saved && !saved->empty() ? *saved + ":" : "";
            ::setenv(name, (options + "disable_coredump=0").c_str(), 1);
        }
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_CORE, &limit), 0);
        saved_ = limit;
        if (limit.rlim_max == 0)
            GTEST_SKIP() << "core dumps are forbidden here already";
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? (1 << 20) : limit.rlim_max;
        ASSERT_EQ(::setrlimit(RLIMIT_CORE, &limit), 0);
        inherited_ = static_cast<long long>(limit.rlim_cur);
    }
    void TearDown() override {
        ::setrlimit(RLIMIT_CORE, &saved_);
        for (const auto& [name, saved] : saved_options_) {
            if (saved)
                ::setenv(name, saved->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

    rlimit saved_{};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_options_ = {
        {"ASAN_OPTIONS", std::nullopt}, {"TSAN_OPTIONS", std::nullopt}};
    long long inherited_ = 0;
};

TEST_F(CoreDumps, HostTurnsThemOffUnlessAsked) {
    struct Case {
        std::vector<std::string> args;
        bool dumps;
    } cases[] = {{{}, false}, {{"--core-dumps"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dumps ? "--core-dumps" : "default");
        BaseDir base;
        base.write_ini("LOCAL_USERS: alice\n", "Poll : 3600\n");
        HostProcess host(base, c.args);
        ASSERT_TRUE(host.started());
        ASSERT_TRUE(e2e::wait_for_text(base.file("quorbin.log"), "quorbin-host starting", 20000))
            << host.output();
        EXPECT_EQ(core_limit_of(host.pid()), c.dumps ? inherited_ : 0);
        host.signal(SIGTERM);
        EXPECT_EQ(host.wait(20000), 0) << host.output();
    }
}

// The accounts tool waits for the password on standard input, with the
// account key already in memory.
TEST_F(CoreDumps, AccountsToolTurnsThemOff) {
    BaseDir base;
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(input[0], 0);
        ::close(input[1]);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::string tool = e2e::bin_dir() + "/quorbind-accounts";
        ::execl(tool.c_str(), tool.c_str(), "--base", base.path.c_str(), "add", "h.test", "u",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    ::close(input[0]);
    EXPECT_TRUE(wait_for_core_limit(pid, 0, 10000)) << "core limit " << core_limit_of(pid);
    ::close(input[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

} // namespace
