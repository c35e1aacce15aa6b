// A scratch directory with spool files in it, a recording host, and the
// module's console, for the delivery tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "module/console.h"
#include "module/module_state.h"
#include "pop3/spool_pool.h"
#include "tests/delivery/job_text.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_files.h"

namespace delivery_test {

inline const char kMyName[] = "mx.example.test";

inline std::string trace_line(const FakeHost& host) {
    return std::string("Received: from POP3D by ") + kMyName + " with QuorbinD (v4.90.215); " +
           host.date_text + "\r\n";
}

struct Spool {
    std::string name;
    std::string bytes;
};

class ScratchDir {
  public:
    ScratchDir() : temp_("qb-delivery"), path_(temp_.path()) {}

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

    void write(const Spool& spool) const {
        std::ofstream out(path_ / spool.name, std::ios::binary);
        out.write(spool.bytes.data(), static_cast<std::streamsize>(spool.bytes.size()));
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Puts a spool file under name that cannot be opened for reading: one
    // without permissions, or, where permissions do not stop this user, a link
    // to a file that is write-only for everyone.  False when neither works.
    bool write_unreadable(const std::string& name) const {
        auto path = path_ / name;
        write({name, "To: alice@example.test\n\n"});
        std::filesystem::permissions(path, std::filesystem::perms::none);
        if (!readable(path))
            return true;
        std::error_code error;
        std::filesystem::remove(path, error);
        std::filesystem::create_symlink("/proc/sys/vm/drop_caches", path, error);
        return !error && std::filesystem::is_regular_file(path, error) && !readable(path);
    }
    static bool readable(const std::filesystem::path& path) {
        FILE* probe = std::fopen(path.string().c_str(), "r");
        if (probe != nullptr)
            std::fclose(probe);
        return probe != nullptr;
    }

    // Whether the spool file of that name was emptied for a later message:
    // its file is there under the emptied name, with nothing in it.
    bool emptied(const std::string& spool_name) const {
        return qbtest::emptied_spool_file(
            (path_ / spool_name).replace_extension(kEmptiedSpoolExtension));
    }

    // Every name in the directory but emptied spool files, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out = qbtest::list_dir(path_.string());
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    qbtest::TempDir temp_;
    std::filesystem::path path_;
};

inline std::vector<std::string> console_text() {
    std::vector<std::string> out;
    console_lock();
    for (LIST_NODE* node = console_lines()->head; node != nullptr; node = node->next)
        out.emplace_back(static_cast<const char*>(node->data));
    console_unlock();
    return out;
}

// The host, the module state and the console set up afresh for each test.
class DeliveryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_host_install(host);
        saved_name_ = g_state.my_name;
        g_state.my_name = const_cast<char*>(kMyName);
        console_reset_for_tests();
        host.local_users = {"alice@example.test", "bob@example.test", "carol@example.test", "dave"};
    }
    void TearDown() override {
        g_state.my_name = saved_name_;
        console_reset_for_tests();
    }

    void write_all(const std::vector<Spool>& spools) {
        for (const auto& spool : spools)
            scratch.write(spool);
    }
    std::string dir() const { return scratch.str(); }

    FakeHost host;
    ScratchDir scratch;

  private:
    char* saved_name_ = nullptr;
};

} // namespace delivery_test
