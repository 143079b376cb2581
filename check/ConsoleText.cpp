#include "ConsoleText.h"

std::string InCodePage(UINT codePage, const std::wstring& text)
{
    // No look-alikes: a character the code page lacks shows as "?", not as
    // another letter that would name another path. UTF-8, and the code pages
    // that take no flags at all (UTF-7, GB 18030, ISO-2022 and others), have
    // no best fit to refuse.
    DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int length = static_cast<int>(text.size());
    int size = WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0 && flags != 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        size = WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    }
    if (size <= 0)
        return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), length, bytes.data(), size, nullptr, nullptr);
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
    HANDLE output = GetStdHandle(stream);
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
    // As InCodePage converts, into the room made ready.
    DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int length = static_cast<int>(line.wide.size()), room = static_cast<int>(line.bytes.size());
    int size = WideCharToMultiByte(codePage, flags, line.wide.data(), length, line.bytes.data(), room, nullptr, nullptr);
    if (size <= 0 && flags != 0 && GetLastError() == ERROR_INVALID_FLAGS)
        size = WideCharToMultiByte(codePage, 0, line.wide.data(), length, line.bytes.data(), room, nullptr, nullptr);
    if (size > 0)
        WriteFile(output, line.bytes.data(), static_cast<DWORD>(size), &written, nullptr);
}

void WriteLine(DWORD stream, const std::wstring& text)
{
    HANDLE output = GetStdHandle(stream);
    if (output == nullptr || output == INVALID_HANDLE_VALUE)
        return;
    const std::wstring line = text + L"\r\n";
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(output, &mode)) {
        WriteConsoleW(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    UINT codePage = GetConsoleOutputCP();
    if (codePage == 0)
        codePage = GetOEMCP();
    const std::string bytes = InCodePage(codePage, line);
    WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}
