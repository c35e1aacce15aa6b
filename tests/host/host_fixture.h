// A host on a fresh temporary base directory, installed for the operations.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/host_operations.h"
#include "host/host_services.h"

namespace hosttest {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Names in a directory, without "." and "..".
inline std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(d);
    }
    return names;
}

inline std::string make_temp_dir() {
    char pattern[] = "/tmp/qbhost-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    return dir ? dir : "";
}

inline void remove_tree(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        for (const auto& name : list_dir(path))
            remove_tree(path + "/" + name);
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

// Base directory with the given QUORBIN.INI, a host opened on it and installed.
class HostFixture : public ::testing::Test {
  protected:
    void open_host(const std::string& ini) {
        base = make_temp_dir();
        ASSERT_FALSE(base.empty());
        write_file(base + "/QUORBIN.INI", ini);
        host = std::make_unique<qhost::HostServices>();
        ASSERT_TRUE(qhost::open_host_services(*host, base, false));
        qhost::install_host_services(host.get());
        qhost::build_host_record(&record);
    }
    void TearDown() override {
        qhost::install_host_services(nullptr);
        host.reset();
        if (!base.empty())
            remove_tree(base);
    }
    template <typename Fn> Fn slot(int index) { return reinterpret_cast<Fn>(record.slots[index]); }
    std::string log_text() { return read_file(base + "/quorbin.log"); }

    std::string base;
    std::unique_ptr<qhost::HostServices> host;
    HOST_INTERFACE record{};
};

} // namespace hosttest
