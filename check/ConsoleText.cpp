#include "ConsoleText.h"

namespace {

// The conversion of InCodePage into `room` bytes at `out` (none: the size
// only), allocating nothing.
int IntoCodePage(UINT codePage, const std::wstring& text, char* out, int room)
{
    // No look-alikes: a character the code page lacks shows as "?", not as
    // another letter that would name another path. UTF-8, and the code pages
    // that take no flags at all (UTF-7, GB 18030, ISO-2022 and others), have
    // no best fit to refuse.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(codePage, flags, text.data(), length, out, room, nullptr, nullptr);
    if (size <= 0 && flags != 0 && GetLastError() == ERROR_INVALID_FLAGS)
        return WideCharToMultiByte(codePage, 0, text.data(), length, out, room, nullptr, nullptr);
    return size;
}

// The private copies of the standard output and error; null until kept.
HANDLE g_output = nullptr, g_error = nullptr;

HANDLE OutputOf(DWORD stream)
{
    if (stream == STD_OUTPUT_HANDLE && g_output)
        return g_output;
    if (stream == STD_ERROR_HANDLE && g_error)
        return g_error;
    return GetStdHandle(stream);
}

HANDLE PrivateCopy(DWORD stream)
{
    const HANDLE standard = GetStdHandle(stream);
    HANDLE copy = nullptr;
    if (standard == nullptr || standard == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), standard, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return INVALID_HANDLE_VALUE;  // nothing to write to, then or later
    return copy;
}

}  // namespace

void KeepOwnOutput() noexcept
{
    if (g_output)
        return;
    g_output = PrivateCopy(STD_OUTPUT_HANDLE);
    g_error = PrivateCopy(STD_ERROR_HANDLE);
    const HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, nul);
    SetStdHandle(STD_ERROR_HANDLE, nul);
}

std::string InCodePage(UINT codePage, const std::wstring& text)
{
    const int size = IntoCodePage(codePage, text, nullptr, 0);
    if (size <= 0)
        return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    IntoCodePage(codePage, text, bytes.data(), size);
    return bytes;
}

PreparedLine PrepareLine(const std::wstring& text)
{
    PreparedLine prepared;
    prepared.wide = text + L"\r\n";
    // Room for the line in any code page: up to four bytes a UTF-16 unit.
    prepared.bytes.resize(prepared.wide.size() * 4);
    return prepared;
}

void WritePrepared(DWORD stream, PreparedLine& line) noexcept
{
    HANDLE output = OutputOf(stream);
    if (output == nullptr || output == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(output, &mode)) {
        WriteConsoleW(output, line.wide.data(), static_cast<DWORD>(line.wide.size()), &written, nullptr);
        return;
    }
    UINT codePage = GetConsoleOutputCP();
    if (codePage == 0)
        codePage = GetOEMCP();
    const int size = IntoCodePage(codePage, line.wide, line.bytes.data(), static_cast<int>(line.bytes.size()));
    if (size > 0)
        WriteFile(output, line.bytes.data(), static_cast<DWORD>(size), &written, nullptr);
}

void WriteLine(DWORD stream, const std::wstring& text)
{
    PreparedLine line = PrepareLine(text);
    WritePrepared(stream, line);
}
