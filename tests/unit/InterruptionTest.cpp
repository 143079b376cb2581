#include "check/Interruption.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Call {
    DWORD event;
    BOOL answer = FALSE;
};

DWORD WINAPI Answer(void* call)
{
    auto* c = static_cast<Call*>(call);
    c->answer = InterruptionGuard::OnConsoleEvent(c->event);
    return 0;
}

// The system calls the handler on a thread of its own, then ends the process
// when it returns: for a closed console (log-off and shut-down the same) it
// must not return before the clean-up is done.
TEST(Interruption, ClosedConsoleWaitsForTheCleanUpAndCtrlCIsSwallowed)
{
    for (DWORD event : {static_cast<DWORD>(CTRL_CLOSE_EVENT), static_cast<DWORD>(CTRL_LOGOFF_EVENT),
                        static_cast<DWORD>(CTRL_SHUTDOWN_EVENT)}) {
        SCOPED_TRACE(event);
        std::optional<InterruptionGuard> guard;
        guard.emplace();
        Call call{event};
        HANDLE thread = CreateThread(nullptr, 0, Answer, &call, 0, nullptr);
        ASSERT_TRUE(thread);
        EXPECT_EQ(WaitForSingleObject(thread, 300), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the handler returned while the check still held its file";
        guard.reset();  // the clean-up is done
        EXPECT_EQ(WaitForSingleObject(thread, 2000), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_TRUE(call.answer);
        CloseHandle(thread);
    }
    const InterruptionGuard guard;
    for (DWORD event : {static_cast<DWORD>(CTRL_C_EVENT), static_cast<DWORD>(CTRL_BREAK_EVENT)}) {
        SCOPED_TRACE(event);
        Call call{event};
        HANDLE thread = CreateThread(nullptr, 0, Answer, &call, 0, nullptr);
        ASSERT_TRUE(thread);
        EXPECT_EQ(WaitForSingleObject(thread, 2000), static_cast<DWORD>(WAIT_OBJECT_0)) << "Ctrl+C waited";
        EXPECT_TRUE(call.answer) << "Ctrl+C would end the check";
        CloseHandle(thread);
    }
}

}  // namespace
