#pragma once
// A lock library that faults inside one of its calls ends the program in
// good order instead of as a crash (no word, no event, a file left under a
// lock that may or may not hold it): each program says so its own way.
#include <windows.h>

#include <functional>
#include <string>

// Called on a thread of its own, made at start, with the line that says
// what the lock did (LockFaultMessage) and the path of the lock's last call;
// must not return. The faulting thread waits meanwhile, whichever it was.
using LockFaultEnd = std::function<void(const std::wstring& message, const std::wstring& path)>;

// Installs the last-chance filter that calls `end` for an exception that
// nothing handled while a LockCall was in progress, on any thread, or once
// a call was made, at an address inside the lock library or on a thread
// that the program did not make (the lock's own, which may fault inside the
// C library's code after the call came back); any other goes on as before
// (a crash). The thread that calls this is the program's own, as are the
// watch's.
// The filter is armed now and again for each call, for a library that sets
// its own as it loads.
void OnLockFault(LockFaultEnd end);

// Called before each lock call with its function and path, so that the
// program can make ready what `emergency` writes.
using LockEndPrepare = std::function<void(const wchar_t* function, const std::wstring& path)>;
// Where an end cannot run (a fault inside the end itself, as after a lock
// that broke the heap; an end that has not ended within kLockEndBoundMs, as
// beside a thread of the lock's that keeps a lock of the process's), the
// program writes what was made ready, allocating nothing, and the process
// ends with `exitCode`.
void OnLockEmergency(LockEndPrepare prepare, std::function<void()> emergency, UINT exitCode);
inline constexpr DWORD kLockEndBoundMs = 10000;
// The end is about to say its last word (the line, the box): true for the
// first caller alone, the end or the emergency, so that nothing is said
// twice. Once the end has it, the bound on ending no longer applies.
bool ClaimTheLastWord() noexcept;
// An end after a lock failure is under way: it ends the process, and no
// verdict may be shown meanwhile.
bool LockEnding() noexcept;

// How long a lock call may take before the program stops waiting for it: a
// lock's driver or service answers in milliseconds; one that has not answered
// in this time will not, and a management agent must hear of it.
inline constexpr DWORD kLockCallBoundMs = 30000;

// Called on a thread of its own with the function's name and the path the
// call was given, while that call still has not returned; must not return.
using LockHangEnd = std::function<void(const wchar_t* function, const std::wstring& path)>;

// Starts the thread that calls `end` once a LockCall has lasted `boundMs`.
void OnLockHang(DWORD boundMs, LockHangEnd end);

// For its lifetime, the process is inside the lock library's `function`,
// with `path`. Made while an end is under way, it waits for that end.
class LockCall {
public:
    LockCall(const wchar_t* function, const std::string& ansiPath);
    ~LockCall();
    LockCall(const LockCall&) = delete;
    LockCall& operator=(const LockCall&) = delete;
};

// Both functions of `services` made LockCalls, so that a fault inside them
// reaches the LockFaultEnd; `lock` is the library that answers them.
struct DetectionServices;
void GuardLockCalls(DetectionServices& services, HMODULE lock);

// "The lock library failed inside VsAppend (exception 0xC0000005)."; where
// the call had returned: "The lock library failed on a thread of its own
// after VsAppend returned (exception 0xC0000005)."; on a thread that began
// in an earlier call: "The lock library failed on a thread of its own,
// started in VsAppend, during VsRemove (exception 0xC0000005)."
std::wstring LockFaultMessage(const wchar_t* function, DWORD code, bool inCall = true,
                             const wchar_t* startedIn = nullptr);
// "The lock library did not return from VsAppend within 30 s."
std::wstring LockHangMessage(const wchar_t* function, DWORD boundMs);
