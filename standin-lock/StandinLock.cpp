// Stand-in for the maker's lock library on machines that lack it. Built in
// variants: STANDIN_LOCK_HOLDS=1 holds an open handle without delete sharing
// on each appended path, so that no process can delete the file; 0 holds
// nothing. STANDIN_LOCK_JOURNAL=1 appends one line per call to
// "Vostrin.journal" beside the DLL, for tests to read.
#include <windows.h>

#include <cstring>

#ifndef STANDIN_LOCK_HOLDS
#define STANDIN_LOCK_HOLDS 1
#endif
#ifndef STANDIN_LOCK_JOURNAL
#define STANDIN_LOCK_JOURNAL 0
#endif

// Plain Win32 and no C++ library: a lock library loaded into every process
// of its user should cost little to load.
namespace {

HMODULE g_module = nullptr;
SRWLOCK g_guard = SRWLOCK_INIT;

struct Hold {
    char* path;
    HANDLE handle;
};
Hold* g_holds = nullptr;
size_t g_count = 0;
size_t g_capacity = 0;

[[maybe_unused]] bool AddHold(const char* path, HANDLE handle)
{
    if (g_count == g_capacity) {
        const size_t capacity = g_capacity ? g_capacity * 2 : 16;
        void* grown = g_holds ? HeapReAlloc(GetProcessHeap(), 0, g_holds, capacity * sizeof(Hold))
                              : HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(Hold));
        if (!grown)
            return false;
        g_holds = static_cast<Hold*>(grown);
        g_capacity = capacity;
    }
    const size_t length = std::strlen(path) + 1;
    char* copy = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, length));
    if (!copy)
        return false;
    std::memcpy(copy, path, length);
    g_holds[g_count++] = {copy, handle};
    return true;
}

// Releases every hold on `path`; true when there was one.
bool ReleaseHolds(const char* path)
{
    bool released = false;
    size_t kept = 0;
    for (size_t i = 0; i < g_count; ++i) {
        if (lstrcmpiA(g_holds[i].path, path) == 0) {
            CloseHandle(g_holds[i].handle);
            HeapFree(GetProcessHeap(), 0, g_holds[i].path);
            released = true;
        } else {
            g_holds[kept++] = g_holds[i];
        }
    }
    g_count = kept;
    return released;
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
    // One line per call: operation, whether the file was held or released,
    // the file's state when the call came in, the path.
    const DWORD attributes = GetFileAttributesA(path);
    const char* state = attributes == INVALID_FILE_ATTRIBUTES         ? "missing"
                        : (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? "readonly"
                                                                      : "writable";
    const char* parts[] = {operation, held ? " held " : " open ", state, " ", path, "\r\n"};
    DWORD written = 0;
    for (const char* part : parts)
        WriteFile(file, part, static_cast<DWORD>(std::strlen(part)), &written, nullptr);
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
            held = AddHold(path, handle);
            if (!held)
                CloseHandle(handle);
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
    const bool released = ReleaseHolds(path);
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
