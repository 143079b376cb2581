#pragma once
// Writes text to the standard output or error stream so that it reaches the
// reader intact: a console gets UTF-16 directly; a pipe or a file gets the
// console's output code page, or the OEM code page where there is no console,
// which is what cmd and PowerShell decode by default.
#include <windows.h>

#include <string>

void WriteLine(DWORD stream, const std::wstring& text);

// A line made ready for its stream, to be written later with no allocation
// (an end after a lock that may have broken the heap).
struct PreparedLine {
    HANDLE output = nullptr;
    bool console = false;
    std::wstring wide;   // for a console
    std::string bytes;   // for anything else
};
PreparedLine PrepareLine(DWORD stream, const std::wstring& text);
void WritePrepared(const PreparedLine& line) noexcept;

// The text in `codePage`, a character the code page lacks as its default
// character and never as a look-alike; empty when the code page is unknown.
std::string InCodePage(UINT codePage, const std::wstring& text);
