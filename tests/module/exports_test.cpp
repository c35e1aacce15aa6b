// The shared library as the host loads it: exactly the seven entry points are
// visible, and they can be found and called by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <set>
#include <string>

#include "module/qpmi_records.h"

namespace {

// Looks at the built shared library from outside, through its symbol table and through the dynamic
// loader. One test has nm list the defined dynamic symbols and compares them with this set; the
// other opens the library, looks up each name of the set and calls four of the functions. Both
// take the library from QB_BIN_DIR, or from the current directory if that is not set.
const std::set<std::string> kExports = {"_qpmi_init",        "_qpmi_startup", "_qpmi_state",
                                        "_qpmi_can_process", "_qpmi_config",  "_qpmi_create_dialog",
                                        "_qpmi_shutdown"};

std::string library_path() {
    const char* dir = std::getenv("QB_BIN_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/libquorbind.so";
}

TEST(SharedLibrary, DefinesExactlyTheSevenExports) {
    // Error output joins the pipe so that a failing nm leaves its message in names, where the
    // check of the exit status can print it.
    std::string command = "nm -D --defined-only '" + library_path() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        size_t last = text.rfind(' ');
        // The symbol name is the last word of an nm line, after the address and the type letter. A
        // line without a space is kept whole.
        names.insert(last == std::string::npos ? text : text.substr(last + 1));
    }
    ASSERT_EQ(pclose(pipe), 0) << *names.begin();
    EXPECT_EQ(names, kExports);
}

TEST(SharedLibrary, EntryPointsAreFoundAndAnswerByName) {
    void* lib = dlopen(library_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const auto& name : kExports) {
        EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
    }
    auto can_process = reinterpret_cast<qpmi_can_process_fn>(dlsym(lib, "_qpmi_can_process"));
    auto shutdown = reinterpret_cast<qpmi_shutdown_fn>(dlsym(lib, "_qpmi_shutdown"));
    auto state = reinterpret_cast<qpmi_state_fn>(dlsym(lib, "_qpmi_state"));
    auto init = reinterpret_cast<qpmi_init_fn>(dlsym(lib, "_qpmi_init"));
    ASSERT_TRUE(can_process && shutdown && state && init);
    EXPECT_EQ(can_process(), 0);
    EXPECT_EQ(shutdown(1), 1);
    // A fresh module is active and not paused.
    EXPECT_EQ(state(0, 0) & 0xFFu, static_cast<unsigned>(QPMI_STATE_ACTIVE | QPMI_STATE_RUNNING));
    MODULE_INFO info{};
    // Without a host record init has to refuse, so this call needs no host.
    EXPECT_EQ(init("", nullptr, &info), 0);
    EXPECT_EQ(dlclose(lib), 0);
}

} // namespace
