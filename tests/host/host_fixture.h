// A host on a fresh temporary base directory, installed for the operations.
#pragma once

#include <gtest/gtest.h>

#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_files.h"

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

using qbtest::exists;
using qbtest::list_dir;
using qbtest::read_file;
using qbtest::remove_tree;
using qbtest::write_file;

inline std::string make_temp_dir() {
    return qbtest::make_temp_dir("qbhost");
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
    // The host shut down and started again on the same base directory.
    void restart_host() {
        qhost::install_host_services(nullptr);
        host.reset();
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
