#include "LockFault.h"

#include "Detection.h"
#include "platform/SysUtils.h"

#include <cwchar>
#include <malloc.h>
#include <exception>
#include <functional>
#include <iterator>

namespace {

LockFaultEnd g_end;
LockHangEnd g_hangEnd;
DWORD g_boundMs = 0;
LockEndPrepare g_prepare;
std::function<void()> g_emergency;
UINT g_exitCode = 2;

// The lock's last call: its function and path stay once it has returned,
// for a fault of the lock's that comes after it.
const wchar_t* g_function = nullptr;
std::wstring g_path;
volatile bool g_inCall = false;
// The lock's calls, each from its beginning to its end as the system's
// clock tells them: a thread of the lock's that faults later began in the
// one whose span holds the thread's creation. The calls come one at a time,
// from one thread; those past the last span are not recorded.
struct CallSpan {
    const wchar_t* function;
    ULONGLONG begin, end;
};
CallSpan g_spans[64];
LONG g_spanCount = 0;
// The filter that was in place when the current lock call began.
LPTOP_LEVEL_EXCEPTION_FILTER g_before = nullptr;
// Where the lock library's image lies, for a fault outside its calls.
ULONG_PTR g_lockBegin = 0, g_lockEnd = 0;

// The watch: one thread, made at start with nothing the lock could hold,
// ends the process for a fault on any thread or a call that lasts too long.
// A call sets `entered` (auto-reset) and clears `left` (manual-reset) as it
// begins, and sets `left` as it ends, so that a watch that comes late
// measures the call then running, never less. A second thread gives the end
// its bound.
HANDLE g_entered = nullptr, g_left = nullptr, g_faulted = nullptr, g_endBegun = nullptr, g_lastWord = nullptr;
DWORD g_watchThread = 0, g_boundThread = 0;
// The thread that set the end up: the program's own main thread.
DWORD g_mainThread = 0;
volatile LONG g_ending = 0, g_claimed = 0;
DWORD g_faultCode = 0;
bool g_faultInCall = false;
const wchar_t* g_faultStartedIn = nullptr;

// The system's time, in the same steps as a thread's creation time.
ULONGLONG SystemTimeNow() noexcept
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// The call in which the current thread was made, where that is another call
// than the last one: the fault is then named by both.
const wchar_t* ThreadStartedInAnotherCall() noexcept
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return nullptr;
    const ULONGLONG at = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    const LONG recorded = g_spanCount < LONG(std::size(g_spans)) ? g_spanCount : LONG(std::size(g_spans));
    for (LONG i = recorded - 1; i >= 0; --i)
        if (g_spans[i].begin <= at && at <= g_spans[i].end)
            return i == g_spanCount - 1 ? nullptr : g_spans[i].function;
    return nullptr;
}

[[noreturn]] void Park() noexcept
{
    for (;;)
        Sleep(INFINITE);
}

[[noreturn]] void EndNow() noexcept
{
    TerminateProcess(GetCurrentProcess(), g_exitCode);
    Park();
}

// The end could not run: what was made ready is said, if nothing was said yet.
[[noreturn]] void Emergency() noexcept
{
    if (ClaimTheLastWord() && g_emergency)
        g_emergency();
    EndNow();
}

// The end may allocate only where the heaps it uses are whole: a lock that
// wrote past a block would make its allocations fault again, or end the
// process without a word (Windows ends a process whose heap it finds
// corrupted: Microsoft, HeapSetInformation). HeapValidate asks without
// either; a heap whose lock a thread of the lock's kept waits, and the
// bound then ends the process.
void BeginEnd() noexcept
{
    SetEvent(g_endBegun);
    // The C library's heap is asked once, where it is a heap of its own.
    const HANDLE processHeap = GetProcessHeap();
    const auto crtHeap = reinterpret_cast<HANDLE>(_get_heap_handle());
    if (!HeapValidate(processHeap, 0, nullptr) || (crtHeap && crtHeap != processHeap && !HeapValidate(crtHeap, 0, nullptr)))
        Emergency();
}

[[noreturn]] void EndForFault()
{
    BeginEnd();
    g_end(LockFaultMessage(g_function, g_faultCode, g_faultInCall, g_faultStartedIn), g_path);
    EndNow();  // not reached: the end does not return
}

DWORD WINAPI WatchLockCalls(void*)
{
    for (;;) {
        const HANDLE idle[] = {g_faulted, g_entered};
        if (WaitForMultipleObjects(2, idle, FALSE, INFINITE) == WAIT_OBJECT_0)
            EndForFault();
        const HANDLE busy[] = {g_faulted, g_left};
        const DWORD woken = WaitForMultipleObjects(2, busy, FALSE, g_hangEnd ? g_boundMs : INFINITE);
        if (woken == WAIT_OBJECT_0)
            EndForFault();
        // A fault's end may be under way already: it comes through `faulted`.
        if (woken == WAIT_TIMEOUT && InterlockedExchange(&g_ending, 1) == 0) {
            BeginEnd();
            g_hangEnd(g_function, g_path);
            EndNow();
        }
    }
}

DWORD WINAPI BoundTheEnd(void*)
{
    WaitForSingleObject(g_endBegun, INFINITE);
    if (WaitForSingleObject(g_lastWord, kLockEndBoundMs) != WAIT_TIMEOUT)
        return 0;  // the end has its last word, and ends the process itself
    if (ClaimTheLastWord()) {
        if (g_emergency)
            g_emergency();
        EndNow();
    }
    return 0;
}

// The watch and its bound, once.
bool Watching()
{
    if (g_watchThread)
        return true;
    g_entered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_left = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    g_faulted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_endBegun = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_lastWord = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_entered || !g_left || !g_faulted || !g_endBegun || !g_lastWord)
        return false;
    DWORD id = 0;
    HANDLE watch = CreateThread(nullptr, 0, WatchLockCalls, nullptr, 0, &id);
    if (!watch)
        return false;
    CloseHandle(watch);
    if (HANDLE bound = CreateThread(nullptr, 0, BoundTheEnd, nullptr, 0, &g_boundThread))
        CloseHandle(bound);
    g_watchThread = id;
    return true;
}

// A fault of the lock's goes to the watch, and the faulting thread waits:
// with its stack, its locks and the heap as the lock left them, nothing is
// done on it. A fault on the watch's own thread, inside the end, leaves only
// what was made ready.
[[noreturn]] void HandOver(DWORD code, bool inCall, const wchar_t* startedIn = nullptr)
{
    if (GetCurrentThreadId() == g_watchThread)
        Emergency();
    if (InterlockedExchange(&g_ending, 1) != 0)
        Park();  // another end is under way
    g_faultCode = code;
    g_faultInCall = inCall;
    g_faultStartedIn = startedIn;
    SetEvent(g_faulted);
    Park();
}

bool InsideTheLock(const void* address)
{
    const auto at = reinterpret_cast<ULONG_PTR>(address);
    return at >= g_lockBegin && at < g_lockEnd;
}

// A thread that the program made itself; any other came with the lock
// library once it was loaded (a thread of its own that faults inside the C
// library's code, say), wherever its fault lies.
bool OwnThread(DWORD thread)
{
    return thread == g_mainThread || thread == g_watchThread || thread == g_boundThread;
}

LONG WINAPI LastChance(EXCEPTION_POINTERS* exception)
{
    if (g_ending && GetCurrentThreadId() == g_watchThread)
        Emergency();
    // Outside the lock's calls, its code and its threads, or with no end to
    // go to: the system's own end.
    const bool inCall = g_inCall;
    const bool own = OwnThread(GetCurrentThreadId());
    const bool locks = inCall || (g_function && (InsideTheLock(exception->ExceptionRecord->ExceptionAddress) || !own));
    if (!g_end || !g_watchThread || !locks)
        return EXCEPTION_CONTINUE_SEARCH;
    HandOver(exception->ExceptionRecord->ExceptionCode, inCall, own ? nullptr : ThreadStartedInAnotherCall());
}

// A fault that left the lock's own frames goes to the watch here, on the
// faulting thread, before any frame further out sees it: a message
// dispatched by the system (a window's close, sent by DefWindowProc) runs
// inside frames of the system's own that may swallow it (this Wine does;
// 64-bit Windows may for a 32-bit program's window procedures), and the
// last-chance filter would never hear of it.
EXCEPTION_DISPOSITION __cdecl AtTheLocksFrame(EXCEPTION_RECORD* record, void*, CONTEXT*, void*)
{
    constexpr DWORD kUnwinding = 0x2 | 0x4;  // EXCEPTION_UNWINDING, EXCEPTION_EXIT_UNWIND
    if ((record->ExceptionFlags & kUnwinding) != 0 || !g_end || !g_watchThread)
        return ExceptionContinueSearch;
    HandOver(record->ExceptionCode, true);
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

// Where the image of `module` lies in memory, from its own headers.
void NoteLockImage(HMODULE module)
{
    if (!module)
        return;
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    g_lockBegin = reinterpret_cast<ULONG_PTR>(base);
    g_lockEnd = g_lockBegin + nt->OptionalHeader.SizeOfImage;
}

}  // namespace

void OnLockFault(LockFaultEnd end)
{
    g_end = std::move(end);
    g_mainThread = GetCurrentThreadId();
    if (Watching())
        SetUnhandledExceptionFilter(LastChance);
}

void OnLockHang(DWORD boundMs, LockHangEnd end)
{
    g_hangEnd = std::move(end);
    g_boundMs = boundMs;
    Watching();
}

void OnLockEmergency(LockEndPrepare prepare, std::function<void()> emergency, UINT exitCode)
{
    g_prepare = std::move(prepare);
    g_emergency = std::move(emergency);
    g_exitCode = exitCode;
}

bool ClaimTheLastWord() noexcept
{
    if (InterlockedExchange(&g_claimed, 1) != 0)
        return false;
    if (g_lastWord)
        SetEvent(g_lastWord);
    return true;
}

bool LockEnding() noexcept { return g_ending != 0; }

LockCall::LockCall(const wchar_t* function, const std::string& ansiPath)
{
    // The lock is not asked again once it has failed.
    if (g_ending)
        Park();
    // The path exactly as the lock got it; the tool gives it only paths with an exact ANSI form.
    g_path = FromAnsi(ansiPath);
    g_function = function;
    if (g_prepare)
        g_prepare(function, g_path);
    if (g_spanCount < LONG(std::size(g_spans)))
        g_spans[g_spanCount] = {function, SystemTimeNow(), ~0ull};
    ++g_spanCount;
    g_inCall = true;
    // Again for each call: a library, or its run-time, that set a filter of
    // its own as it loaded would have replaced the one set at start.
    if (g_end && g_watchThread)
        g_before = SetUnhandledExceptionFilter(LastChance);
    if (g_watchThread) {
        ResetEvent(g_left);
        SetEvent(g_entered);
    }
}

LockCall::~LockCall()
{
    if (g_spanCount <= LONG(std::size(g_spans)))
        g_spans[g_spanCount - 1].end = SystemTimeNow();
    if (g_watchThread)
        SetEvent(g_left);
    // An end is under way (the call's length, a fault on a thread of the
    // lock's): it ends the process, and nothing here may run on.
    if (g_ending)
        Park();
    // What the program had before the call, whatever the call set meanwhile.
    if (g_end && g_watchThread)
        SetUnhandledExceptionFilter(g_before);
    g_inCall = false;
}

void GuardLockCalls(DetectionServices& services, HMODULE lock)
{
    NoteLockImage(lock);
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

std::wstring LockFaultMessage(const wchar_t* function, DWORD code, bool inCall, const wchar_t* startedIn)
{
    wchar_t hex[16];
    std::swprintf(hex, 16, L"0x%08lX", static_cast<unsigned long>(code));
    if (startedIn)
        return std::wstring(L"The lock library failed on a thread of its own, started in ") + startedIn +
               (inCall ? std::wstring(L", during ") + function : std::wstring(L", after ") + function + L" returned") +
               L" (exception " + hex + L").";
    if (!inCall)
        return std::wstring(L"The lock library failed on a thread of its own after ") + function +
               L" returned (exception " + hex + L").";
    return std::wstring(L"The lock library failed inside ") + function + L" (exception " + hex + L").";
}
