// The simplest console program of the check's kind, for the benchmark:
// loads the lock library as the check does, creates a file in the folder it
// is given, writes the test file's bytes, makes it read-only, puts it under
// the lock, tries to delete it, takes it out of the lock, deletes it and
// prints one line.
//   ConsoleReference <folder ending in a backslash>
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    // Bound as the check binds it, so that the library's load costs both the same.
    HMODULE lock =
        LoadLibraryExW(L"Vostrin.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    using LockCall = void(__stdcall*)(const char*);
    const auto append = reinterpret_cast<LockCall>(reinterpret_cast<void (*)()>(GetProcAddress(lock, "VsAppend")));
    const auto remove = reinterpret_cast<LockCall>(reinterpret_cast<void (*)()>(GetProcAddress(lock, "VsRemove")));
    if (!append || !remove)
        return 2;
    const std::wstring path = std::wstring(argv[1]) + L"ConsoleReferenceFile";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    const char bytes[] = "[test]\r\ntest=test\r\n";
    DWORD written = 0;
    WriteFile(file, bytes, sizeof bytes - 1, &written, nullptr);
    CloseHandle(file);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string ansi(path.begin(), path.end());  // the benchmark's folder is plain ASCII
    append(ansi.c_str());
    const bool refused = DeleteFileW(path.c_str()) == FALSE;
    remove(ansi.c_str());
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    const char line[] = "done\r\n";
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, sizeof line - 1, &written, nullptr);
    return refused ? 0 : 1;
}
