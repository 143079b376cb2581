#pragma once
// One run of the built TamrelCheck.exe, as a management agent runs it: no
// console window, its output streams read through pipes.
#include <windows.h>

#include <string>
#include <vector>

#include "support/LockJournal.h"

struct CheckResult {
    bool started = false;
    bool ended = false;  // within the time allowed
    DWORD exitCode = ~0u;  // none until it ended
    std::string out;  // the bytes, as a pipe receives them
    std::string err;
};

// Runs `<variant>\<program> <arguments>` in `workingDirectory` (the
// program's folder when empty).
CheckResult RunCheck(const std::wstring& variant, const std::wstring& arguments,
                     const std::wstring& workingDirectory = {}, const std::wstring& program = L"TamrelCheck.exe");
// How long a run may take before it and every process it started are ended:
// past the check's own bound on a lock call (30 s).
inline constexpr DWORD kRunBoundMs = 60000;
// Runs `exe` with `commandLine` (which names it first) in `workingDirectory`
// (this process's when empty), its output read through pipes.
CheckResult RunProgram(const std::wstring& exe, std::wstring commandLine, const std::wstring& workingDirectory = {});
// The same from the host's shell with Wine's debug channels set for the
// check (WINEDEBUG): Wine prints them on the host's standard error, which
// only a host process can catch. Arguments are passed as they are;
// `hostEnvironment` (NAME='value' ...) goes before Wine's command.
CheckResult RunCheckTraced(const std::wstring& variant, const std::vector<std::wstring>& arguments,
                           const std::wstring& wineDebug, const std::wstring& hostEnvironment = {});

// Bytes in the code page the check writes pipes in (the OEM code page here).
std::wstring FromOem(const std::string& bytes);
// The output without its final line end; the one line the check prints.
std::wstring Line(const std::string& bytes);
// What a pipe in the OEM code page makes of a text: "?" for what it lacks.
std::wstring ThroughOem(const std::wstring& text);
// An argument in quotes; a final backslash doubled, so that it does not escape the quote.
std::wstring Quoted(const std::wstring& text);
// A text with its test file's time taken out: two runs name two files.
std::wstring WithoutTime(const std::wstring& text);
