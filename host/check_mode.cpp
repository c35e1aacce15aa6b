/*
 * Checks the parts of an installation in turn, prints a line for each finding and turns the
 * report's failed flag into the exit status. The host services are opened first, because the
 * checks after them take their paths and settings from there; if that fails, nothing else is
 * tried. Later failures are only recorded, so one run shows as many problems as it can. The
 * module's part runs as a child process that writes to the same standard output, which is why
 * output is flushed at several points.
 */
#include "host/check_mode.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/command_line.h"
#include "host/companion_files.h"
#include "host/delivery_check.h"
#include "host/durable_file.h"
#include "host/host_services.h"
#include "host/system_log.h"

namespace qhost {

void CheckReport::line(const char* verdict, const std::string& what, const std::string& text) {
    std::printf("%-8s %s: %s\n", verdict, what.c_str(), one_log_line(text).c_str());
    std::fflush(stdout);
}

namespace {

// When the file could not be read, that one failure is the whole result: the summary and the
// checks of users and CA file are skipped.
void check_settings(const HostServices& host, bool found, CheckReport& report) {
    const HostSettings& s = host.settings;
    if (!found) {
        report.fail("QUORBIN.INI", "cannot be read: " + host.paths.ini_file());
        return;
    }
    for (const auto& w : s.warnings)
        report.warn("QUORBIN.INI", w);
    report.ok("QUORBIN.INI", "HOSTNAME " + s.host_name + ", " +
                                 std::to_string(s.local_users.size()) + " local user(s), " +
                                 std::to_string(s.local_domains.size()) + " local domain(s)");
    if (s.local_users.empty())
        report.warn("LOCAL_USERS", "no local user: every message would be held");
    if (!s.tls_ca_file.empty()) {
        // Tests only the right to read, not whether the file holds usable certificates.
        if (::access(s.tls_ca_file.c_str(), R_OK) != 0)
            report.fail("TLS_CA_FILE " + s.tls_ca_file,
                        errno_text("cannot be read (every TLS connection would fail)"));
        else
            report.ok("TLS_CA_FILE " + s.tls_ca_file, "readable");
    }
}

// The module's part, by its check program; its lines go straight through.
void check_module_part(const HostServices& host, CheckReport& report) {
    std::string program = companion_path("quorbind-check");
    // These strings must stay unchanged until execv, since raw holds pointers into them.
    std::vector<std::string> argv = {program, "--base", host.paths.base};
    if (!host.settings.tls_ca_file.empty())
        argv.insert(argv.end(), {"--tls-ca-file", host.settings.tls_ca_file});
    if (!host.settings.tls_pins.empty())
        argv.insert(argv.end(), {"--tls-pins", host.settings.tls_pins});
    // Text still buffered at the fork would be copied into the child, whose own flush could print
    // it a second time.
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        // Reached only when execv has failed. _exit leaves without running the exit handlers and
        // static destructors inherited from the host, and its status 127 makes the parent record a
        // failure.
        std::fprintf(stdout, "%-8s module check: cannot run %s\n", "FAILED", program.c_str());
        std::fflush(stdout);
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        report.fail("module check", errno_text("cannot run " + program));
        return;
    }
    // The exit status means something only after a normal exit, so WIFEXITED is asked first; a
    // child killed by a signal gets the other text.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report.fail("module check", WIFEXITED(status)
                                        ? "some of the module's items failed (see above)"
                                        : "the check program ended abnormally");
}

} // namespace

void check_writable_directory(const std::string& what, const std::string& dir,
                              CheckReport& report) {
    if (!make_directories(dir, 0700)) {
        report.fail(what + " " + dir, errno_text("cannot be created"));
        return;
    }
    std::string probe = dir + "/.quorbin-check";
    UniqueFd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    // Closing counts as part of the test, since some write errors are reported only then.
    bool written = fd.valid() && write_all(fd.get(), "check\n") && fd.close_checked();
    // Taken before the unlink, which may overwrite errno.
    std::string why = errno_text("cannot be written");
    ::unlink(probe.c_str());
    if (!written)
        report.fail(what + " " + dir, why);
    else
        report.ok(what + " " + dir, "writable");
}

int run_check(const CommandLine& args) {
    static HostServices host; // the queue keeps a pointer to its log
    CheckReport report;
    std::string base = absolute_path_of(args.base);
    if (!open_host_services(host, base, false)) {
        report.fail("base directory " + base, "not a usable directory (see quorbin.log)");
        return 1;
    }
    host.log.write(LOG_CODE_HOST, LOG_INFO, "check of " + base + " requested");
    // The content is not used here; only whether the reading succeeded matters.
    std::string text;
    check_settings(host, read_whole_file(host.paths.ini_file(), &text), report);
    check_writable_directory("queue", host.paths.queue_held(), report);
    check_delivery(host, report);
    check_module_part(host, report);
    host.log.write(LOG_CODE_HOST, report.failed() ? LOG_WARNING : LOG_INFO,
                   report.failed() ? "check found problems" : "check found everything ok");
    host.log.close();
    return report.failed() ? 1 : 0;
}

} // namespace qhost
