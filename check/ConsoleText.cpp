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

namespace {

// Where a stream goes, asked of the system once: a console answers each
// question with a round trip to its host.
struct LineOutput {
    HANDLE output = nullptr;
    bool console = false;
    UINT codePage = 0;
};

LineOutput Ask(DWORD stream)
{
    LineOutput out;
    HANDLE output = GetStdHandle(stream);
    if (output == nullptr || output == INVALID_HANDLE_VALUE)
        return out;
    out.output = output;
    DWORD mode = 0;
    out.console = GetConsoleMode(output, &mode) != FALSE;
    if (!out.console) {
        out.codePage = GetConsoleOutputCP();
        if (out.codePage == 0)
            out.codePage = GetOEMCP();
    }
    return out;
}

const LineOutput& OutputOf(DWORD stream)
{
    if (stream == STD_ERROR_HANDLE) {
        static const LineOutput standardError = Ask(STD_ERROR_HANDLE);
        return standardError;
    }
    static const LineOutput standardOutput = Ask(STD_OUTPUT_HANDLE);
    return standardOutput;
}

}  // namespace

PreparedLine PrepareLine(DWORD stream, const std::wstring& text)
{
    const LineOutput& out = OutputOf(stream);
    PreparedLine prepared;
    prepared.output = out.output;
    prepared.console = out.console;
    if (!out.output)
        return prepared;
    if (out.console)
        prepared.wide = text + L"\r\n";
    else
        prepared.bytes = InCodePage(out.codePage, text + L"\r\n");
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
