// The unload half of the library's hook: the exit routines run, the console's
// lines are freed and the TCP/IP library's use ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "config/settings.h"
#include "module/load_hook.h"
#include "module/module_state.h"
#include "module/poll_thread.h"
#include "platform/tcpip/tcpip.h"
#include "tests/fakes/fake_host.h"
#include "tests/module/module_test_support.h"

namespace {

// Calls the library's entry hook and free_settings directly and checks what remains of the
// module's state. The two routines below add their number to this vector, which makes the order of
// their calls visible; it is global because they take no argument.
std::vector<int> g_order;
void first_routine() {
    g_order.push_back(1);
}
void second_routine() {
    g_order.push_back(2);
}

TEST(LoadHook, DetachRunsExitRoutinesNewestFirstAndEndsTheLibrarysUse) {
    g_order.clear();
    ASSERT_TRUE(register_unload_routine(&first_routine));
    ASSERT_TRUE(register_unload_routine(&second_routine));
    // The detach ends the use of the handle in g_state, so it gets a fresh one and the former
    // handle is put back at the end.
    int saved = g_state.tcp_library;
    g_state.tcp_library = tcp_startup(0, 30);
    ASSERT_GE(g_state.tcp_library, 1);
    console_printf("a line\n");

    EXPECT_EQ(qpmi_library_entry(nullptr, QB_REASON_PROCESS_DETACH, nullptr), 1);
    EXPECT_EQ(g_order, (std::vector<int>{2, 1}));
    EXPECT_TRUE(console_texts().empty());
    // A shut handle must give no connection. Should one come back, it is disposed of after the
    // failure is noted.
    TCP_CONNECTION* conn = tcp_new(g_state.tcp_library, 1, 0, 5);
    EXPECT_EQ(conn, nullptr) << "the handle was shut down";
    if (conn != nullptr) {
        tcp_dispose(conn);
    }
    // The routines ran once; a second detach finds none.
    g_order.clear();
    qpmi_library_entry(nullptr, QB_REASON_PROCESS_DETACH, nullptr);
    EXPECT_TRUE(g_order.empty());
    g_state.tcp_library = saved;
}

TEST(LoadHook, ThreadReasonsChangeNothing) {
    void* instance = g_state.instance;
    // The address serves as an instance that differs from the stored one, so storing it would show
    // in the last check.
    EXPECT_EQ(qpmi_library_entry(&g_order, QB_REASON_THREAD_ATTACH, nullptr), 1);
    EXPECT_EQ(qpmi_library_entry(&g_order, QB_REASON_THREAD_DETACH, nullptr), 1);
    EXPECT_EQ(g_state.instance, instance);
}

TEST(LoadHook, FreeSettingsReleasesTheHeapTexts) {
    FakeHost fake;
    fake_host_install(fake);
    fake_module_state_reset();
    // The text must come from malloc because free_settings releases it; 4 bytes hold "abc" and its
    // zero.
    g_state.my_name = static_cast<char*>(std::malloc(4));
    std::strcpy(g_state.my_name, "abc");
    settings_replace_scratch_dir("/spool");
    free_settings();
    EXPECT_EQ(g_state.my_name, nullptr);
    EXPECT_EQ(g_state.scratch_dir, nullptr);
}

} // namespace
