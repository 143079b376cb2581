#include "LockFault.h"

#include "Detection.h"

#include <cwchar>

namespace {

LockFaultEnd g_end;
const wchar_t* g_function = nullptr;
std::wstring g_path;
LONG g_ending = 0;

LONG WINAPI LastChance(EXCEPTION_POINTERS* exception)
{
    // Outside the lock's calls, or a second fault while ending: the system's own end.
    if (!g_function || !g_end || InterlockedExchange(&g_ending, 1) != 0)
        return EXCEPTION_CONTINUE_SEARCH;
    g_end(g_function, exception->ExceptionRecord->ExceptionCode, g_path);
    return EXCEPTION_EXECUTE_HANDLER;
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
    g_end = std::move(end);
    SetUnhandledExceptionFilter(LastChance);
}

LockCall::LockCall(const wchar_t* function, const std::string& ansiPath)
{
    // The path exactly as the lock got it; the tool gives it only paths with an exact ANSI form.
    g_path = FromAnsi(ansiPath);
    g_function = function;
}

LockCall::~LockCall() { g_function = nullptr; }

void GuardLockCalls(DetectionServices& services)
{
    services.lockAppend = [append = services.lockAppend](const std::string& path) {
        const LockCall call(L"VsAppend", path);
        append(path);
    };
    services.lockRemove = [remove = services.lockRemove](const std::string& path) {
        const LockCall call(L"VsRemove", path);
        remove(path);
    };
}

std::wstring LockFaultMessage(const wchar_t* function, DWORD code)
{
    wchar_t hex[16];
    std::swprintf(hex, 16, L"0x%08lX", static_cast<unsigned long>(code));
    return std::wstring(L"The lock library failed inside ") + function + L" (exception " + hex + L").";
}
