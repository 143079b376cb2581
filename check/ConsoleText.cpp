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

PreparedLine PrepareLine(DWORD stream, const std::wstring& text)
{
    PreparedLine prepared;
    HANDLE output = GetStdHandle(stream);
    if (output == nullptr || output == INVALID_HANDLE_VALUE)
        return prepared;
    prepared.output = output;
    DWORD mode = 0;
    prepared.console = GetConsoleMode(output, &mode) != FALSE;
    if (prepared.console) {
        prepared.wide = text + L"\r\n";
        return prepared;
    }
    UINT codePage = GetConsoleOutputCP();
    if (codePage == 0)
        codePage = GetOEMCP();
    prepared.bytes = InCodePage(codePage, text + L"\r\n");
    return prepared;
}

void WritePrepared(const PreparedLine& line) noexcept
{
    DWORD written = 0;
    if (!line.output)
        return;
    if (line.console)
        WriteConsoleW(line.output, line.wide.data(), static_cast<DWORD>(line.wide.size()), &written, nullptr);
    else
        WriteFile(line.output, line.bytes.data(), static_cast<DWORD>(line.bytes.size()), &written, nullptr);
}

void WriteLine(DWORD stream, const std::wstring& text) { WritePrepared(PrepareLine(stream, text)); }
