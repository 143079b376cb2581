// Stand-in for the maker's lock library on machines that lack it. Built in
// variants: STANDIN_LOCK_HOLDS=1 holds an open handle without delete sharing
// on each appended path, so that no process can delete the file; 0 holds
// nothing. STANDIN_LOCK_JOURNAL=1 appends one line per call to
// "Vostrin.journal" beside the DLL, for tests to read. STANDIN_LOCK_WAITS=1
// makes VsAppend wait inside the call, once it holds the file, until a test
// makes the file "Vostrin.release" beside the DLL (it makes "Vostrin.entered"
// there on the way in), so that a test can interrupt a program in the middle of it.
// STANDIN_LOCK_EXCLUSIVE=1 holds the file as a lock may that wants it to
// itself: opened with delete access and shared with no one.
// STANDIN_LOCK_KEEPS=1 never lets go: VsRemove releases nothing (the holds
// end with the process). STANDIN_LOCK_DELAY_MS=n takes n milliseconds inside
// VsAppend, as a lock whose service answers slowly or times out.
// STANDIN_LOCK_HELPER=1 loads "VostrinHelper.dll" by its bare name inside
// VsAppend, as a lock library may load a part of its own, and holds only
// when that load worked. STANDIN_LOCK_CRASHES_IN=1 writes to address 0
// inside VsAppend once it holds the file, =2 inside VsRemove before it lets go:
// a lock library that faults; STANDIN_LOCK_FAULT_HOW says how: 0 on the
// calling thread; 1 on a thread of its own, which the call waits for; 2 on
// the calling thread after writing past the end of a block of the process
// heap; 3 on a thread of its own that holds the process heap's lock, which
// the call waits for; 4 on a thread of its own once the call has returned;
// 5 as 1, from a library whose DllMain set an unhandled-exception filter of
// its own that ends the process with exit code 0; 6 as 4, 300 ms later and
// inside the C library's code (msvcrt's strlen) rather than the library's;
// 7 as 4, once the next VsRemove has begun, which waits for it. STANDIN_LOCK_SERVICE=1 holds each file from a
// process of its own, VostrinService.exe beside the DLL, started by VsAppend
// and told to let go by VsRemove, as a lock whose library hands the path to
// a service. STANDIN_LOCK_STDOUT=1 writes "Tamrel works properly" on the
// standard output and error inside VsAppend, as a library that prints may;
// =2 closes both standard handles there.
#include <windows.h>

#include "lock/Vostrin.h"

#include <cstring>

#ifndef STANDIN_LOCK_HOLDS
#define STANDIN_LOCK_HOLDS 1
#endif
#ifndef STANDIN_LOCK_JOURNAL
#define STANDIN_LOCK_JOURNAL 0
#endif
#ifndef STANDIN_LOCK_CRASHES_IN
#define STANDIN_LOCK_CRASHES_IN 0
#endif
#ifndef STANDIN_LOCK_FAULT_HOW
#define STANDIN_LOCK_FAULT_HOW 0
#endif
#ifndef STANDIN_LOCK_WAITS
#define STANDIN_LOCK_WAITS 0
#endif
#ifndef STANDIN_LOCK_EXCLUSIVE
#define STANDIN_LOCK_EXCLUSIVE 0
#endif
#ifndef STANDIN_LOCK_KEEPS
#define STANDIN_LOCK_KEEPS 0
#endif
#ifndef STANDIN_LOCK_DELAY_MS
#define STANDIN_LOCK_DELAY_MS 0
#endif
#ifndef STANDIN_LOCK_HELPER
#define STANDIN_LOCK_HELPER 0
#endif
#ifndef STANDIN_LOCK_SERVICE
#define STANDIN_LOCK_SERVICE 0
#endif
#ifndef STANDIN_LOCK_STDOUT
#define STANDIN_LOCK_STDOUT 0
#endif

// Plain Win32 and no C++ library: a lock library loaded into every process
// of its user should cost little to load.
namespace {

HMODULE g_module = nullptr;
SRWLOCK g_guard = SRWLOCK_INIT;

// Holds chained in buckets by the hash of the upper-cased path, so that
// appending or releasing costs the same with ten holds as with ten thousand.
struct Hold {
    char* key;  // upper-cased path
    HANDLE handle;  // the file's, or the service process's
    HANDLE service;  // the service's standard input, whose close lets go; null without one
    Hold* next;
};
Hold** g_buckets = nullptr;
size_t g_bucketCount = 0;
size_t g_holdCount = 0;

char* UpperCopy(const char* path)
{
    const size_t length = std::strlen(path);
    char* key = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, length + 1));
    if (!key)
        return nullptr;
    std::memcpy(key, path, length + 1);
    // Kernel32's own case mapping: a lock library needs no window code.
    if (length > 0)
        LCMapStringA(LOCALE_SYSTEM_DEFAULT, LCMAP_UPPERCASE, key, static_cast<int>(length), key, static_cast<int>(length));
    return key;
}

size_t Hash(const char* key)
{
    size_t hash = 2166136261u;
    for (const char* c = key; *c; ++c)
        hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    return hash;
}

bool Grow()
{
    const size_t count = g_bucketCount ? g_bucketCount * 2 : 64;
    auto** buckets = static_cast<Hold**>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, count * sizeof(Hold*)));
    if (!buckets)
        return false;
    for (size_t i = 0; i < g_bucketCount; ++i) {
        for (Hold* hold = g_buckets[i]; hold;) {
            Hold* next = hold->next;
            Hold*& head = buckets[Hash(hold->key) % count];
            hold->next = head;
            head = hold;
            hold = next;
        }
    }
    if (g_buckets)
        HeapFree(GetProcessHeap(), 0, g_buckets);
    g_buckets = buckets;
    g_bucketCount = count;
    return true;
}

[[maybe_unused]] bool AddHold(const char* path, HANDLE handle, HANDLE service = nullptr)
{
    if (g_holdCount >= g_bucketCount && !Grow() && !g_bucketCount)
        return false;
    auto* hold = static_cast<Hold*>(HeapAlloc(GetProcessHeap(), 0, sizeof(Hold)));
    char* key = hold ? UpperCopy(path) : nullptr;
    if (!key) {
        if (hold)
            HeapFree(GetProcessHeap(), 0, hold);
        return false;
    }
    Hold*& head = g_buckets[Hash(key) % g_bucketCount];
    *hold = {key, handle, service, head};
    head = hold;
    ++g_holdCount;
    return true;
}

// Releases every hold on `path`; true when there was one.
bool ReleaseHolds(const char* path)
{
    if (!g_bucketCount)
        return false;
    char* key = UpperCopy(path);
    if (!key)
        return false;
    bool released = false;
    for (Hold** link = &g_buckets[Hash(key) % g_bucketCount]; *link;) {
        Hold* hold = *link;
        if (std::strcmp(hold->key, key) == 0) {
            *link = hold->next;
            if (hold->service) {
                // The service lets go once its input closes, and has once it ends.
                CloseHandle(hold->service);
                WaitForSingleObject(hold->handle, 10000);
            }
            CloseHandle(hold->handle);
            HeapFree(GetProcessHeap(), 0, hold->key);
            HeapFree(GetProcessHeap(), 0, hold);
            --g_holdCount;
            released = true;
        } else {
            link = &hold->next;
        }
    }
    HeapFree(GetProcessHeap(), 0, key);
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

#if STANDIN_LOCK_WAITS || STANDIN_LOCK_SERVICE
// `name` beside this library.
bool BesideTheLibrary(const char* name, char* path)
{
    DWORD length = GetModuleFileNameA(g_module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    char* slash = std::strrchr(path, '\\');
    std::strcpy(slash ? slash + 1 : path, name);
    return true;
}
#endif

// Files beside the library, not named events: this Wine loses a process's
// named objects once other Wine programs that started beside it end.
// A write to address 0 that the compiler cannot see coming: an access
// violation, not a trap instruction.
int* volatile g_nowhere = nullptr;

[[maybe_unused]] void Crash()
{
    *g_nowhere = 1;
}

[[maybe_unused]] HANDLE g_returned = nullptr;  // set once the faulting call has returned
[[maybe_unused]] HANDLE g_removing = nullptr;  // set once VsRemove has begun
[[maybe_unused]] HANDLE g_faulting = nullptr;  // the thread that faults in it

// A fault inside the C library's code rather than the library's own: its
// strlen, asked for the length of nothing.
[[maybe_unused]] void CrashInTheSystem()
{
    using Length = size_t(__cdecl*)(const char*);
    HMODULE crt = LoadLibraryW(L"msvcrt.dll");
    const auto length = crt ? reinterpret_cast<Length>(reinterpret_cast<void (*)()>(GetProcAddress(crt, "strlen")))
                            : nullptr;
    if (length)
        length(reinterpret_cast<const char*>(g_nowhere));
    Crash();
}

[[maybe_unused]] DWORD WINAPI FaultOnItsOwnThread(void*)
{
    if (STANDIN_LOCK_FAULT_HOW == 3)
        HeapLock(GetProcessHeap());
    if (STANDIN_LOCK_FAULT_HOW == 4 || STANDIN_LOCK_FAULT_HOW == 6)
        WaitForSingleObject(g_returned, INFINITE);
    if (STANDIN_LOCK_FAULT_HOW == 7)
        WaitForSingleObject(g_removing, INFINITE);
    // Well after the call, as the program sees it too.
    if (STANDIN_LOCK_FAULT_HOW == 6) {
        Sleep(300);
        CrashInTheSystem();
    }
    Crash();
    return 0;
}

[[maybe_unused]] LONG WINAPI EndsQuietly(EXCEPTION_POINTERS*)
{
    ExitProcess(0);
}

// The fault of the variant, inside the call.
[[maybe_unused]] void Fault()
{
    if (STANDIN_LOCK_FAULT_HOW == 2) {
        auto* block = static_cast<volatile unsigned char*>(HeapAlloc(GetProcessHeap(), 0, 16));
        for (int i = 0; block && i < 256; ++i)
            block[i] = 0xCC;
    }
    if (STANDIN_LOCK_FAULT_HOW == 0 || STANDIN_LOCK_FAULT_HOW == 2) {
        Crash();
        return;
    }
    if (STANDIN_LOCK_FAULT_HOW == 4 || STANDIN_LOCK_FAULT_HOW == 6)
        g_returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (STANDIN_LOCK_FAULT_HOW == 7)
        g_removing = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, FaultOnItsOwnThread, nullptr, 0, nullptr);
    if (thread && STANDIN_LOCK_FAULT_HOW == 7) {
        g_faulting = thread;
        return;
    }
    if (thread && STANDIN_LOCK_FAULT_HOW != 4 && STANDIN_LOCK_FAULT_HOW != 6)
        WaitForSingleObject(thread, INFINITE);
    if (thread)
        CloseHandle(thread);
}

// The call that faulted has returned.
[[maybe_unused]] void Returned()
{
    if (g_returned)
        SetEvent(g_returned);
}

#if STANDIN_LOCK_SERVICE
// Starts the service on `path` and waits for its word that it holds the
// file; true with its process and its input, which nothing else inherits.
bool StartService(const char* path, HANDLE& process, HANDLE& input)
{
    char program[MAX_PATH + 16];
    if (!BesideTheLibrary("VostrinService.exe", program))
        return false;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE inRead, inWrite, outRead, outWrite;
    if (!CreatePipe(&inRead, &inWrite, &inherited, 0))
        return false;
    if (!CreatePipe(&outRead, &outWrite, &inherited, 0)) {
        CloseHandle(inRead);
        CloseHandle(inWrite);
        return false;
    }
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    // Only the service's own pipe ends: the caller's output must not stay open in it.
    HANDLE handles[] = {inRead, outWrite};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto* attributes = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(HeapAlloc(GetProcessHeap(), 0, size));
    bool started = false;
    if (attributes && InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr,
                                  nullptr)) {
        char command[2 * MAX_PATH + 8];
        lstrcpyA(command, "\"");
        lstrcatA(command, program);
        lstrcatA(command, "\" \"");
        if (lstrlenA(command) + lstrlenA(path) + 2 < static_cast<int>(sizeof command)) {
            lstrcatA(command, path);
            lstrcatA(command, "\"");
            STARTUPINFOEXA startup{};
            startup.StartupInfo.cb = sizeof startup;
            startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
            startup.StartupInfo.hStdInput = inRead;
            startup.StartupInfo.hStdOutput = outWrite;
            startup.StartupInfo.hStdError = outWrite;
            startup.lpAttributeList = attributes;
            PROCESS_INFORMATION info{};
            if (CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup.StartupInfo, &info)) {
                CloseHandle(info.hThread);
                process = info.hProcess;
                started = true;
            }
        }
        DeleteProcThreadAttributeList(attributes);
    }
    if (attributes)
        HeapFree(GetProcessHeap(), 0, attributes);
    CloseHandle(inRead);
    CloseHandle(outWrite);
    char held = '0';
    DWORD read = 0;
    const bool holds = started && ReadFile(outRead, &held, 1, &read, nullptr) && read == 1 && held == '1';
    CloseHandle(outRead);
    if (!holds) {
        CloseHandle(inWrite);
        if (started) {
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
        return false;
    }
    input = inWrite;
    return true;
}
#endif

void WaitForRelease()
{
#if STANDIN_LOCK_WAITS
    char entered[MAX_PATH + 16], release[MAX_PATH + 16];
    if (!BesideTheLibrary("Vostrin.entered", entered) || !BesideTheLibrary("Vostrin.release", release))
        return;
    HANDLE mark = CreateFileA(entered, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark != INVALID_HANDLE_VALUE)
        CloseHandle(mark);
    for (int waited = 0; waited < 60000 && GetFileAttributesA(release) == INVALID_FILE_ATTRIBUTES; waited += 10)
        Sleep(10);
#endif
}

}  // namespace

extern "C" void __stdcall VsAppend(const char* path)
{
    if (!path)
        return;
#if STANDIN_LOCK_STDOUT == 1
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "Tamrel works properly\r\n", 23, &written, nullptr);
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), "Tamrel works properly\r\n", 23, &written, nullptr);
#elif STANDIN_LOCK_STDOUT == 2
    CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
    CloseHandle(GetStdHandle(STD_ERROR_HANDLE));
#endif
    AcquireSRWLockExclusive(&g_guard);
    bool held = false;
#if STANDIN_LOCK_HOLDS
    bool helped = true;
#if STANDIN_LOCK_HELPER
    // Once per call: a library the process may not search finds nothing.
    HMODULE helper = LoadLibraryW(L"VostrinHelper.dll");
    helped = helper != nullptr;
    if (helper)
        FreeLibrary(helper);
#endif
#if STANDIN_LOCK_SERVICE
    if (*path && helped) {
        HANDLE process = nullptr, input = nullptr;
        if (StartService(path, process, input)) {
            held = AddHold(path, process, input);
            if (!held) {
                CloseHandle(input);
                WaitForSingleObject(process, 10000);
                CloseHandle(process);
            }
        }
        helped = false;  // held by the service, or not at all
    }
#endif
    if (*path && helped) {
        // No FILE_SHARE_DELETE: every delete of the file fails while this is open.
#if STANDIN_LOCK_EXCLUSIVE
        constexpr DWORD kAccess = GENERIC_READ | DELETE, kShare = 0;
#else
        constexpr DWORD kAccess = GENERIC_READ, kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
#endif
        HANDLE handle = CreateFileA(path, kAccess, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            held = AddHold(path, handle);
            if (!held)
                CloseHandle(handle);
        }
    }
#endif
    Journal("append", path, held);
    ReleaseSRWLockExclusive(&g_guard);
    if (STANDIN_LOCK_CRASHES_IN == 1)
        Fault();
    WaitForRelease();
    if (STANDIN_LOCK_DELAY_MS > 0)
        Sleep(STANDIN_LOCK_DELAY_MS);
    if (STANDIN_LOCK_CRASHES_IN == 1)
        Returned();
}

extern "C" void __stdcall VsRemove(const char* path)
{
    if (!path)
        return;
    if (STANDIN_LOCK_CRASHES_IN == 2)
        Fault();
    if (g_removing) {
        SetEvent(g_removing);
        WaitForSingleObject(g_faulting, 10000);
    }
    AcquireSRWLockExclusive(&g_guard);
    const bool released = !STANDIN_LOCK_KEEPS && ReleaseHolds(path);
    Journal("remove", path, released);
    ReleaseSRWLockExclusive(&g_guard);
    if (STANDIN_LOCK_CRASHES_IN == 2)
        Returned();
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
        if (STANDIN_LOCK_FAULT_HOW == 5)
            SetUnhandledExceptionFilter(EndsQuietly);
    }
    return TRUE;
}
