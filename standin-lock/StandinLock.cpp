// Stand-in for the maker's lock library on machines that lack it. Built in
// variants: STANDIN_LOCK_HOLDS=1 holds an open handle without delete sharing
// on each appended path, so that no process can delete the file; 0 holds
// nothing. STANDIN_LOCK_JOURNAL=1 appends one line per call to
// "Vostrin.journal" beside the DLL, for tests to read.
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#ifndef STANDIN_LOCK_HOLDS
#define STANDIN_LOCK_HOLDS 1
#endif
#ifndef STANDIN_LOCK_JOURNAL
#define STANDIN_LOCK_JOURNAL 0
#endif

namespace {

HMODULE g_module = nullptr;
SRWLOCK g_guard = SRWLOCK_INIT;

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const { return _stricmp(a.c_str(), b.c_str()) < 0; }
};

std::map<std::string, std::vector<HANDLE>, CaseInsensitiveLess>& Holds()
{
    static auto* holds = new std::map<std::string, std::vector<HANDLE>, CaseInsensitiveLess>;
    return *holds;
}

void Journal(const char* operation, const char* path, bool held)
{
#if STANDIN_LOCK_JOURNAL
    char name[MAX_PATH + 16];
    DWORD length = GetModuleFileNameA(g_module, name, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    char* slash = std::strrchr(name, '\\');
    std::strcpy(slash ? slash + 1 : name, "Vostrin.journal");
    HANDLE file = CreateFileA(name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // One line per call: operation, whether the file was held or readable, path.
    const DWORD attributes = GetFileAttributesA(path);
    std::string line = std::string(operation) + (held ? " held " : " open ");
    line += attributes == INVALID_FILE_ATTRIBUTES ? "missing" : (attributes & FILE_ATTRIBUTE_READONLY) ? "readonly" : "writable";
    line += ' ';
    line += path;
    line += "\r\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
#else
    (void)operation;
    (void)path;
    (void)held;
#endif
}

}  // namespace

extern "C" BOOL __stdcall VsAppend(const char* path)
{
    if (!path)
        return FALSE;
    AcquireSRWLockExclusive(&g_guard);
    bool held = false;
#if STANDIN_LOCK_HOLDS
    if (*path) {
        // No FILE_SHARE_DELETE: every delete of the file fails while this is open.
        HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            Holds()[path].push_back(handle);
            held = true;
        }
    }
#endif
    Journal("append", path, held);
    ReleaseSRWLockExclusive(&g_guard);
    return held ? TRUE : FALSE;
}

extern "C" BOOL __stdcall VsRemove(const char* path)
{
    if (!path)
        return FALSE;
    AcquireSRWLockExclusive(&g_guard);
    bool released = false;
    auto& holds = Holds();
    auto found = holds.find(path);
    if (found != holds.end()) {
        for (HANDLE handle : found->second)
            CloseHandle(handle);
        holds.erase(found);
        released = true;
    }
    Journal("remove", path, released);
    ReleaseSRWLockExclusive(&g_guard);
    return released ? TRUE : FALSE;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
