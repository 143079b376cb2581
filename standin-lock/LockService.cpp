// The stand-in lock's service, for the variant that holds its files from a
// process of its own, as a lock may whose library hands each path to a
// service: holds the file named on its command line open without delete
// sharing, says so with one byte on its standard output, and lets go when
// its standard input closes (the library's VsRemove, or the library's
// process ending).
//   VostrinService.exe <path>
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    const char held = file != INVALID_HANDLE_VALUE ? '1' : '0';
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &held, 1, &done, nullptr);
    char byte;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &done, nullptr) && done > 0) {
    }
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return 0;
}
