// The last-chance filter that ends a program after a fault inside the lock
// library is armed for each lock call: a library, or its run-time, that sets
// a filter of its own as it loads or inside a call must not replace it, and
// the program's own filter stands again once the call is over.
#include "lock/LockFault.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

LONG WINAPI LibrarysFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }
LONG WINAPI SetInsideTheCall(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

// The filter in place now, left in place.
LPTOP_LEVEL_EXCEPTION_FILTER CurrentFilter()
{
    const LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(current);
    return current;
}

TEST(LockFault, TheFilterIsArmedForEachCallAndWhatWasBeforeComesBack)
{
    const LPTOP_LEVEL_EXCEPTION_FILTER before = CurrentFilter();
    OnLockFault([](const std::wstring&, const std::wstring&) { ExitProcess(99); });
    // As a library's run-time does when it loads, after the program's start.
    SetUnhandledExceptionFilter(LibrarysFilter);
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        {
            const LockCall inside(L"VsAppend", "C:\\folder\\TamrelDetectFile_20261225101010101");
            const LPTOP_LEVEL_EXCEPTION_FILTER during = CurrentFilter();
            EXPECT_NE(during, nullptr);
            EXPECT_NE(during, &LibrarysFilter) << "the library's filter stood during the call";
            // The library sets one of its own inside the call.
            SetUnhandledExceptionFilter(SetInsideTheCall);
        }
        EXPECT_EQ(CurrentFilter(), &LibrarysFilter) << "not put back after the call";
    }
    SetUnhandledExceptionFilter(before);
}

}  // namespace
