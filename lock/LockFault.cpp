#include "LockFault.h"

#include "Detection.h"
#include "platform/SysUtils.h"

#include <atomic>
#include <cwchar>
#include <exception>
#include <functional>

namespace {

LockFaultEnd g_end;
const wchar_t* g_function = nullptr;
std::wstring g_path;
LONG g_ending = 0;
// The filter that was in place when the current lock call began.
LPTOP_LEVEL_EXCEPTION_FILTER g_before = nullptr;

// The watch over the calls' length. A call sets `entered` (auto-reset) and
// clears `left` (manual-reset) as it begins, and sets `left` as it ends, so
// that a watch that comes late measures the call then running, never less.
LockHangEnd g_hangEnd;
DWORD g_boundMs = 0;
HANDLE g_entered = nullptr, g_left = nullptr;
std::atomic<bool> g_hangEnding{false};

DWORD WINAPI WatchLockCalls(void*)
{
    for (;;) {
        WaitForSingleObject(g_entered, INFINITE);
        if (WaitForSingleObject(g_left, g_boundMs) != WAIT_TIMEOUT)
            continue;
        // A fault's end may be under way already; it ends the process.
        if (InterlockedExchange(&g_ending, 1) != 0)
            return 0;
        g_hangEnding = true;
        g_hangEnd(g_function, g_path);
        return 0;  // not reached: the end does not return
    }
}

LONG WINAPI LastChance(EXCEPTION_POINTERS* exception)
{
    // Outside the lock's calls, or a second fault while ending: the system's own end.
    if (!g_function || !g_end || InterlockedExchange(&g_ending, 1) != 0)
        return EXCEPTION_CONTINUE_SEARCH;
    g_end(g_function, exception->ExceptionRecord->ExceptionCode, g_path);
    return EXCEPTION_EXECUTE_HANDLER;
}

// A fault that left the lock's own frames ends the run here, on the faulting
// thread, before any frame further out sees it: a message dispatched by the
// system (a window's close, sent by DefWindowProc) runs inside frames of the
// system's own that may swallow it (this Wine does; 64-bit Windows may for a
// 32-bit program's window procedures), and the last-chance filter would
// never hear of it.
EXCEPTION_DISPOSITION __cdecl AtTheLocksFrame(EXCEPTION_RECORD* record, void*, CONTEXT*, void*)
{
    constexpr DWORD kUnwinding = 0x2 | 0x4;  // EXCEPTION_UNWINDING, EXCEPTION_EXIT_UNWIND
    if ((record->ExceptionFlags & kUnwinding) != 0 || !g_function || !g_end ||
        InterlockedExchange(&g_ending, 1) != 0)
        return ExceptionContinueSearch;
    g_end(g_function, record->ExceptionCode, g_path);
    return ExceptionContinueSearch;  // not reached: the end does not return
}

// An exception registration record of the 32-bit system's chain (FS:[0]).
struct FaultFrame {
    FaultFrame* next;
    EXCEPTION_DISPOSITION(__cdecl* handler)(EXCEPTION_RECORD*, void*, CONTEXT*, void*);
};

// `call` inside a frame of the chain whose handler is AtTheLocksFrame. What
// the call throws as a C++ exception is caught inside the frame and thrown
// again outside it, so that the chain is always put back.
void InFaultFrame(const std::function<void()>& call)
{
    FaultFrame frame{nullptr, AtTheLocksFrame};
    std::exception_ptr error;
    asm volatile("movl %%fs:0, %0" : "=r"(frame.next));
    asm volatile("movl %0, %%fs:0" : : "r"(&frame) : "memory");
    try {
        call();
    } catch (...) {
        error = std::current_exception();
    }
    asm volatile("movl %0, %%fs:0" : : "r"(frame.next) : "memory");
    if (error)
        std::rethrow_exception(error);
}

std::wstring FromAnsi(const std::string& ansi)
{
    const int size = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), size);
    return wide;
}

}  // namespace

void OnLockFault(LockFaultEnd end)
{
    // Armed for each lock call, not now: a library, or its run-time, that
    // sets a filter of its own as it loads would replace one set once.
    g_end = std::move(end);
}

void OnLockHang(DWORD boundMs, LockHangEnd end)
{
    g_hangEnd = std::move(end);
    g_boundMs = boundMs;
    g_entered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_left = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    // Made now, before any lock call, with nothing that the lock could hold.
    if (HANDLE watch = g_entered && g_left ? CreateThread(nullptr, 0, WatchLockCalls, nullptr, 0, nullptr) : nullptr)
        CloseHandle(watch);
}

LockCall::LockCall(const wchar_t* function, const std::string& ansiPath)
{
    // The path exactly as the lock got it; the tool gives it only paths with an exact ANSI form.
    g_path = FromAnsi(ansiPath);
    g_function = function;
    if (g_end)
        g_before = SetUnhandledExceptionFilter(LastChance);
    if (g_entered) {
        ResetEvent(g_left);
        SetEvent(g_entered);
    }
}

LockCall::~LockCall()
{
    if (g_entered)
        SetEvent(g_left);
    // The call came back while the program is being ended for its length:
    // the end goes on on the watching thread, and nothing here may run on.
    if (g_hangEnding)
        Sleep(INFINITE);
    // What the program had before the call, whatever the call set meanwhile.
    if (g_end)
        SetUnhandledExceptionFilter(g_before);
    g_function = nullptr;
}

void GuardLockCalls(DetectionServices& services)
{
    services.lockAppend = [append = services.lockAppend](const std::string& path) {
        const LockCall call(L"VsAppend", path);
        InFaultFrame([&] { append(path); });
    };
    services.lockRemove = [remove = services.lockRemove](const std::string& path) {
        const LockCall call(L"VsRemove", path);
        InFaultFrame([&] { remove(path); });
    };
}

std::wstring LockHangMessage(const wchar_t* function, DWORD boundMs)
{
    return std::wstring(L"The lock library did not return from ") + function + L" within " +
           IntToStr(boundMs / 1000) + L" s.";
}

std::wstring LockFaultMessage(const wchar_t* function, DWORD code)
{
    wchar_t hex[16];
    std::swprintf(hex, 16, L"0x%08lX", static_cast<unsigned long>(code));
    return std::wstring(L"The lock library failed inside ") + function + L" (exception " + hex + L").";
}
