// Runs quorbin-host as a child process on a temporary base directory.
#pragma once

#include <gtest/gtest.h>

#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_files.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace e2e {

using qbtest::exists;
using qbtest::list_dir;
using qbtest::read_file;
using qbtest::remove_tree;
using qbtest::write_file;

inline std::string bin_dir() {
    const char* dir = std::getenv("QB_BIN_DIR");
    return dir ? dir : ".";
}

// A base directory with a scratch directory; removed at the end.
class BaseDir {
  public:
    BaseDir() {
        path = qbtest::make_temp_dir("qbe2e");
        scratch = path + "/scratch";
        ::mkdir(scratch.c_str(), 0700);
    }
    ~BaseDir() { remove_tree(path); }
    BaseDir(const BaseDir&) = delete;
    BaseDir& operator=(const BaseDir&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }
    // A settings file with a [GENERAL] section and the module's section.
    void write_ini(const std::string& general, const std::string& module_lines) const {
        write_file(file("QUORBIN.INI"), "; test settings\n[GENERAL]\n" + general +
                                            "[QuorbinD]\nScratch : " + scratch + "\n" +
                                            module_lines);
    }
    std::string log() const { return read_file(file("quorbin.log")); }
    std::string stats() const { return read_file(file("statistics.json")); }

    std::string path;
    std::string scratch;
};

// The host as a child process; its standard error goes to a file.
class HostProcess {
  public:
    HostProcess(const BaseDir& base, std::vector<std::string> extra)
        : output_(base.file("host.out")) {
        std::vector<std::string> args = {bin_dir() + "/quorbin-host", "--base", base.path};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            int fd = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~HostProcess() {
        if (pid_ > 0 && !finished_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int sig) const { ::kill(pid_, sig); }

    // The exit status, or -1 when the process did not end in time (or died of a signal).
    int wait(int timeout_ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                finished_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    std::string output() const { return read_file(output_); }

  private:
    std::string output_;
    pid_t pid_ = -1;
    bool finished_ = false;
};

// Waits until the file holds the text; false after timeout_ms.
inline bool wait_for_text(const std::string& path, const std::string& text, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_file(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace e2e
