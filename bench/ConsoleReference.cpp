// The simplest console program of the check's kind, for the benchmark:
// creates a file in the folder it is given, writes the test file's bytes,
// makes it read-only, deletes it and prints one line.
//   ConsoleReference <folder ending in a backslash>
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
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
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    const bool deleted = DeleteFileW(path.c_str()) != FALSE;
    const char line[] = "done\r\n";
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, sizeof line - 1, &written, nullptr);
    return deleted ? 0 : 1;
}
