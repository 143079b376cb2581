#pragma once
// Writes text to the standard output or error stream so that it reaches the
// reader intact: a console gets UTF-16 directly; a pipe or a file gets the
// console's output code page, or the OEM code page where there is no console,
// which is what cmd and PowerShell decode by default.
#include <windows.h>

#include <string>

void WriteLine(DWORD stream, const std::wstring& text);

// From now on the lines go through private copies of the standard output
// and error handles, and the standard handles lead to NUL: whatever a
// library loaded later writes there, or closes, neither shows in the
// program's lines nor silences them.
void KeepOwnOutput() noexcept;

// A line made ready to be written later with no allocation (an end after a
// lock that may have broken the heap): its text and room for its bytes. Where
// it goes is asked only when it is written, for a console answers each
// question with a round trip to its host, the first one waiting for that
// host to start.
struct PreparedLine {
    std::wstring wide;
    std::string bytes;
};
PreparedLine PrepareLine(const std::wstring& text);
void WritePrepared(DWORD stream, PreparedLine& line) noexcept;

// The text in `codePage`, a character the code page lacks as its default
// character and never as a look-alike; empty when the code page is unknown.
std::string InCodePage(UINT codePage, const std::wstring& text);
