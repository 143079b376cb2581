#pragma once
// A lock library that faults inside one of its calls ends the program in
// good order instead of as a crash (no word, no event, a file left under a
// lock that may or may not hold it): each program says so its own way.
#include <windows.h>

#include <functional>
#include <string>

// Called on the faulting thread with the function's name, the exception code
// and the path the call was given; must not return.
using LockFaultEnd = std::function<void(const wchar_t* function, DWORD code, const std::wstring& path)>;

// Installs the last-chance filter that calls `end` for an exception that
// nothing handled while a LockCall was in progress; any other goes on as
// before (a crash).
void OnLockFault(LockFaultEnd end);

// How long a lock call may take before the program stops waiting for it: a
// lock's driver or service answers in milliseconds; one that has not answered
// in this time will not, and a management agent must hear of it.
inline constexpr DWORD kLockCallBoundMs = 30000;

// Called on a thread of its own with the function's name and the path the
// call was given, while that call still has not returned; must not return.
using LockHangEnd = std::function<void(const wchar_t* function, const std::wstring& path)>;

// Starts the thread that calls `end` once a LockCall has lasted `boundMs`.
void OnLockHang(DWORD boundMs, LockHangEnd end);

// For its lifetime, the process is inside the lock library's `function`, with `path`.
class LockCall {
public:
    LockCall(const wchar_t* function, const std::string& ansiPath);
    ~LockCall();
    LockCall(const LockCall&) = delete;
    LockCall& operator=(const LockCall&) = delete;
};

// Both functions of `services` made LockCalls, so that a fault inside them
// reaches the LockFaultEnd.
struct DetectionServices;
void GuardLockCalls(DetectionServices& services);

// "The lock library failed inside VsAppend (exception 0xC0000005)."
std::wstring LockFaultMessage(const wchar_t* function, DWORD code);
// "The lock library did not return from VsAppend within 30 s."
std::wstring LockHangMessage(const wchar_t* function, DWORD boundMs);
