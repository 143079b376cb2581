// Runs every test program of the test bundle on a Windows host, one after
// the other, as the list beside it names them (name, program, arguments,
// separated by tabs), and counts their tests:
//
//   RunTests.exe [list]
//
// Each program runs in its own folder with its output in results\NAME.log;
// each test that failed or skipped is named, a skip with its reason. The
// last line is "N passed, M failed, K skipped"; the exit code is 1 when
// anything failed, 2 when the run could not start.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr DWORD kProgramTimeoutMs = 20 * 60 * 1000;

struct Entry {
    std::wstring name, program, arguments;
};

struct Tally {
    int passed = 0, failed = 0, skipped = 0;
    std::vector<std::string> failures, skips;  // "Suite.Name" and "Suite.Name: reason"
};

std::wstring Widened(const std::string& utf8)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string Narrowed(const std::wstring& wide)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), size, nullptr, nullptr);
    return narrow;
}

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

bool Elevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const BOOL known = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return known && elevation.TokenIsElevated;
}

std::vector<Entry> ReadList(const std::wstring& path)
{
    std::vector<Entry> entries;
    std::ifstream file(path.c_str());
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const size_t first = line.find('\t'), second = line.find('\t', first + 1);
        if (first == std::string::npos)
            continue;
        Entry entry{Widened(line.substr(0, first)),
                    Widened(line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1)),
                    second == std::string::npos ? std::wstring() : Widened(line.substr(second + 1))};
        for (wchar_t& c : entry.program)
            if (c == L'/')
                c = L'\\';
        entries.push_back(entry);
    }
    return entries;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The test's name in a result line: "[  SKIPPED ] Suite.Name (12 ms)".
std::string TestName(const std::string& line)
{
    std::string name = line.substr(13);
    const size_t time = name.rfind(" (");
    return time == std::string::npos ? name : name.substr(0, time);
}

// Counts the results that GoogleTest printed, test by test; the summary
// after them (the same names without a time) is not counted again.
Tally Count(std::istream& log)
{
    Tally tally;
    std::string line, reason;
    bool inSkip = false;
    while (std::getline(log, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const bool timed = line.size() > 5 && line.compare(line.size() - 4, 4, " ms)") == 0;
        if (StartsWith(line, "[ RUN      ] ")) {
            reason.clear();
            inSkip = false;
        } else if (timed && StartsWith(line, "[       OK ] ")) {
            ++tally.passed;
        } else if (timed && StartsWith(line, "[  FAILED  ] ")) {
            ++tally.failed;
            tally.failures.push_back(TestName(line));
        } else if (timed && StartsWith(line, "[  SKIPPED ] ")) {
            ++tally.skipped;
            tally.skips.push_back(TestName(line) + (reason.empty() ? "" : ": " + reason));
        } else if (line.size() > 9 && line.compare(line.size() - 9, 9, ": Skipped") == 0) {
            inSkip = true;
        } else if (inSkip && !line.empty()) {
            reason += (reason.empty() ? "" : " ") + line;
        }
    }
    return tally;
}

struct Ending {
    bool started = false, ended = false;
    DWORD code = 0;
};

// Runs the entry in its program's folder with its output in `logPath`.
Ending Run(const Entry& entry, const std::wstring& bundle, const std::wstring& logPath)
{
    Ending ending;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE log = CreateFileW(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    if (log == INVALID_HANDLE_VALUE)
        return ending;
    const std::wstring program = bundle + entry.program;
    std::wstring commandLine = L"\"" + program + L"\" " + entry.arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION process{};
    ending.started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                    FolderOf(program).c_str(), &startup, &process) != FALSE;
    CloseHandle(log);
    if (!ending.started)
        return ending;
    CloseHandle(process.hThread);
    ending.ended = WaitForSingleObject(process.hProcess, kProgramTimeoutMs) == WAIT_OBJECT_0;
    if (ending.ended)
        GetExitCodeProcess(process.hProcess, &ending.code);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    return ending;
}

void Print(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring bundle = FolderOf(self);
    const std::wstring listPath = argc > 1 ? std::wstring(argv[1]) : bundle + L"tests.list";
    if (!Elevated()) {
        Print("RunTests: run this from an elevated Command Prompt (Run as administrator): the tests start programs "
              "that ask for administrator rights, and write the event source's key.");
        return 2;
    }
    // The tests of a program without the lock library skip there; say why at once.
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length > 0 && length < MAX_PATH &&
        GetFileAttributesW((std::wstring(system, length) + L"\\Vostrin.dll").c_str()) != INVALID_FILE_ATTRIBUTES)
        Print("RunTests: a Vostrin.dll stands in the system folder; the tests of a program without the lock library "
              "skip on this machine.");
    const std::vector<Entry> entries = ReadList(listPath);
    if (entries.empty()) {
        Print("RunTests: no test programs listed in " + Narrowed(listPath));
        return 2;
    }
    // No error box of the system's waits for a click in a test's program:
    // the mode passes to every process started from here.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const std::wstring results = bundle + L"results\\";
    CreateDirectoryW(results.c_str(), nullptr);

    Tally total;
    for (const Entry& entry : entries) {
        const std::wstring logPath = results + entry.name + L".log";
        const Ending ending = Run(entry, bundle, logPath);
        std::ifstream log(logPath.c_str());
        Tally tally = Count(log);
        std::string ended;
        if (!ending.started) {
            ended = "did not start";
        } else if (!ending.ended) {
            ended = "did not end within 20 minutes";
        } else if (ending.code != 0 && tally.failed == 0) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(ending.code));
            ended = std::string("ended with exit code ") + code + " without a failed test";
        }
        if (!ended.empty()) {
            ++tally.failed;
            tally.failures.push_back("the program " + ended);
        }
        Print(Narrowed(entry.name) + ": " + (tally.failed ? "FAILED" : "passed") + " (" + std::to_string(tally.passed) +
              " passed, " + std::to_string(tally.failed) + " failed, " + std::to_string(tally.skipped) + " skipped)");
        for (const std::string& failure : tally.failures)
            Print("  failed: " + failure + " (see results\\" + Narrowed(entry.name) + ".log)");
        for (const std::string& skip : tally.skips)
            Print("  skipped: " + skip);
        total.passed += tally.passed, total.failed += tally.failed, total.skipped += tally.skipped;
    }
    Print(std::to_string(total.passed) + " passed, " + std::to_string(total.failed) + " failed, " +
          std::to_string(total.skipped) + " skipped");
    return total.failed ? 1 : 0;
}
