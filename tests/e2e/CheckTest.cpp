// TamrelCheck.exe as a management agent runs it: its line, its exit code,
// the folder it leaves, the lock calls it makes.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include "CheckRun.h"
#include "platform/Handle.h"
#include "ToolSession.h"
#include "support/DeniedAccess.h"
#include "support/Links.h"
#include "support/ProgramFolder.h"
#include "support/TempFolder.h"

using namespace driver;
using namespace std::chrono_literals;

namespace {

// A check beside the stand-in that waits inside VsAppend, run on a thread of
// its own: `meanwhile` runs while the lock holds the test file, then the lock
// call returns.
struct InsideTheLockCall {
    bool inside = false;  // the check reached the lock call
    bool acted = false;   // what `meanwhile` answered
    CheckResult result;
};

InsideTheLockCall RunInsideTheLockCall(const std::wstring& folder, const std::function<bool()>& meanwhile)
{
    // Files, not named events: this Wine loses a process's named objects once
    // other Wine programs that started beside it end.
    const std::wstring entered = E2eDirectory() + L"waiting\\Vostrin.entered",
                       release = E2eDirectory() + L"waiting\\Vostrin.release";
    DeleteFileW(entered.c_str());
    DeleteFileW(release.c_str());
    InsideTheLockCall run;
    std::jthread check([&] { run.result = RunCheck(L"waiting", L"--folder " + Quoted(folder)); });
    run.inside = WaitFor([&] { return GetFileAttributesW(entered.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20s);
    run.acted = run.inside && meanwhile();
    const ScopedHandle releasing(
        CreateFileW(release.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
    check.join();
    DeleteFileW(entered.c_str());
    DeleteFileW(release.c_str());
    return run;
}

// A lock whose call never returns (a driver or service that stopped
// answering): the check ends within its bound with its line, as a
// management agent needs, and what the lock kept is released afterwards.
TEST(Check, ALockCallThatDoesNotReturnEndsTheRunWithItsLine)
{
    TempFolder folder;
    const std::wstring entered = E2eDirectory() + L"waiting\\Vostrin.entered",
                       release = E2eDirectory() + L"waiting\\Vostrin.release";
    DeleteFileW(entered.c_str());
    DeleteFileW(release.c_str());  // never let go: the stand-in waits a minute
    const CheckResult result = RunCheck(L"waiting", L"--folder " + Quoted(folder.Path()));
    DeleteFileW(entered.c_str());
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exitCode, 2u) << result.out;
    const std::wstring line = Line(result.out);
    EXPECT_EQ(line.rfind(ThroughOem(L"The lock library did not return from VsAppend within 30 s. The test file " +
                                    folder.Path() + L"TamrelDetectFile_"),
                         0),
              0u)
        << testing::PrintToString(line);
    EXPECT_NE(line.find(L" could not be removed; \"" + E2eDirectory() + L"waiting\\TamrelCheck.exe\" --release-leftovers --folder "),
              std::wstring::npos)
        << testing::PrintToString(line);
    EXPECT_EQ(line.find(L"TamrelDetectCtrl_"), std::wstring::npos) << "the control was left";

    // The lock went with the check's process: the release takes the test file.
    const CheckResult released = RunCheck(L"holding", L"--release-leftovers --folder " + Quoted(folder.Path()));
    EXPECT_EQ(Line(released.out), L"Released 1 leftover test file; 0 could not be released");
    EXPECT_TRUE(folder.FileNames().empty()) << testing::PrintToString(folder.FileNames());
}

TEST(Check, VerdictIsTheLineAndTheExitCodeAndNothingIsLeftBehind)
{
    const struct {
        const wchar_t* variant;
        DWORD exitCode;
        const wchar_t* line;
    } cases[] = {
        {L"holding", 0, L"Tamrel works properly"},
        {L"nonholding", 1, L"Tamrel is not working properly"},
        // A lock that wants the file to itself: the check holds nothing across
        // the call that would refuse it.
        {L"exclusive", 0, L"Tamrel works properly"},
        // A lock library that loads a part of its own beside it by bare name:
        // the program's folder stays in every later library search.
        {L"helper", 0, L"Tamrel works properly"},
        // A library that prints "Tamrel works properly" (a lock that holds
        // nothing), and one that closes the standard handles: the line is
        // the check's own, and the only one.
        {L"printing", 1, L"Tamrel is not working properly"},
        {L"closing", 1, L"Tamrel is not working properly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.variant)));
        TempFolder folder;
        LockJournal journal(E2eDirectory() + c.variant + L"\\");
        const CheckResult result = RunCheck(c.variant, L"--folder " + Quoted(folder.Path()));
        ASSERT_TRUE(result.ended);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, Ansi(c.line) + "\r\n") << "not exactly one line";
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(folder.FileNames().empty()) << "the test file was left behind";

        const auto calls = journal.Calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].operation, "append");
        EXPECT_EQ(calls[0].fileState, "readonly");
        EXPECT_EQ(calls[0].held, c.exitCode == 0) << "the lock could not take hold of the file";
        // The bytes the window tool sends: the path in the ANSI code page.
        EXPECT_EQ(calls[0].path.rfind(Ansi(folder.Path()) + "TamrelDetectFile_", 0), 0u) << calls[0].path;
        EXPECT_EQ(calls[0].path.size(), Ansi(folder.Path()).size() + 17 + 17);
        EXPECT_EQ(calls[1].operation, "remove");
        EXPECT_EQ(calls[1].path, calls[0].path);
    }
}

TEST(Check, FolderArgumentAndWhyTheCheckCouldNotRun)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "the folder outside the code page is named for code page 1252, which this system does not use";
    TempFolder parent;
    const std::wstring relative = L"relative";
    ASSERT_TRUE(CreateDirectoryW((parent.Path() + relative).c_str(), nullptr));
    const std::wstring outsideAnsi = parent.Path() + L"\u0141ukasz";
    ASSERT_TRUE(CreateDirectoryW(outsideAnsi.c_str(), nullptr));
    std::string unwritableWhy;
    const std::wstring unwritable = FolderThatRefusesNewFiles(unwritableWhy);

    const struct {
        const char* what;
        std::wstring argument;
        DWORD exitCode;
        std::wstring linePrefix;  // then the test file's 34 characters and "."
    } cases[] = {
        {"relative to the current folder", relative, 0, L"Tamrel works properly"},
        {"missing", parent.Path() + L"missing", 2, L"Unable to write to " + parent.Path() + L"missing\\"},
        {"refusing the file", unwritable, 2, L"Unable to write to " + unwritable + L"\\"},
        {"outside the ANSI code page", outsideAnsi, 2, L"Unable to test " + outsideAnsi + L"\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.argument.empty())
            continue;  // said below
        LockJournal journal(E2eDirectory() + L"holding\\");
        const CheckResult result = RunCheck(L"holding", L"--folder " + Quoted(c.argument), parent.Path());
        ASSERT_TRUE(result.ended);
        EXPECT_EQ(result.exitCode, c.exitCode);
        const std::wstring line = Line(result.out);
        EXPECT_EQ(line.rfind(ThroughOem(c.linePrefix), 0), 0u) << testing::PrintToString(line);
        EXPECT_EQ(line.find(L"\r\n"), std::wstring::npos) << "more than one line";
        if (c.exitCode == 2) {
            EXPECT_TRUE(journal.Calls().empty()) << "the lock was called";
            EXPECT_EQ(line.back(), L'.');
        }
    }
    EXPECT_TRUE(TempFolder::FileNamesOf(parent.Path() + relative).empty());
    EXPECT_TRUE(TempFolder::FileNamesOf(outsideAnsi).empty());
    if (unwritable.empty())
        GTEST_SKIP() << "the refused write did not run: " << unwritableWhy;
}

// However an agent spells the folder, the lock is handed one path for one
// file, so that a release through another spelling names what the detection
// gave it.
TEST(Check, EverySpellingOfTheFolderGivesTheLockOnePath)
{
    TempFolder parent;
    const std::wstring folder = parent.Path() + L"A long folder name\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    std::vector<std::wstring> spellings = {ShortPathOf(folder), folder + L"..\\A long folder name"};
    const std::wstring link = parent.Path() + L"link";
    const bool linked = MakeSymbolicLink(link, folder, true);
    if (linked)
        spellings.push_back(link);
    const OtherDrive drive(folder);
    if (!drive.Path().empty())
        spellings.push_back(drive.Path());
    for (const std::wstring& spelling : spellings) {
        SCOPED_TRACE(testing::PrintToString(spelling));
        ASSERT_FALSE(spelling.empty());
        LockJournal journal(E2eDirectory() + L"holding\\");
        const CheckResult result = RunCheck(L"holding", L"--folder " + Quoted(spelling));
        ASSERT_TRUE(result.ended);
        EXPECT_EQ(result.exitCode, 0u) << testing::PrintToString(Line(result.out));
        const auto calls = journal.Calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].path.rfind(Ansi(folder) + "TamrelDetectFile_", 0), 0u) << calls[0].path;
        EXPECT_EQ(calls[0].path.size(), Ansi(folder).size() + 17 + 17);
    }

    // A leftover released through another spelling is named as the detection named it.
    const std::wstring leftover = folder + L"TamrelDetectFile_20261224101010101";
    HANDLE file = CreateFileW(leftover.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "[test]\r\ntest=test\r\n", 19, &written, nullptr);
    CloseHandle(file);
    LockJournal journal(E2eDirectory() + L"holding\\");
    const CheckResult result = RunCheck(L"holding", L"--release-leftovers --folder " + Quoted(spellings.back()));
    EXPECT_EQ(Line(result.out), L"Released 1 leftover test file; 0 could not be released");
    const auto calls = journal.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, Ansi(leftover));
    if (!linked || drive.Path().empty())
        GTEST_SKIP() << "the spellings that could not be made here: " << (linked ? "" : "a symbolic link to the folder")
                     << (!linked && drive.Path().empty() ? ", " : "") << (drive.Path().empty() ? "another drive" : "");
}

TEST(Check, HelpVersionAndBadArguments)
{
    const CheckResult help = RunCheck(L"holding", L"--help");
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_NE(help.out.find("Usage: TamrelCheck [--folder DIR]"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("Exit codes: 0"), std::string::npos) << help.out;

    const CheckResult version = RunCheck(L"holding", L"--version");
    EXPECT_EQ(version.exitCode, 0u);
    EXPECT_EQ(version.out, "TamrelCheck " TOOL_VERSION_NARROW "\r\n");

    for (const wchar_t* arguments : {L"--bogus", L"--folder", L"--folder a --folder b", L"--help --version",
                                     L"extra", L"--release-leftovers --release-leftovers",
                                     L"--folder --release-leftovers", L"--folder --help"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(arguments)));
        LockJournal journal(E2eDirectory() + L"holding\\");
        const CheckResult bad = RunCheck(L"holding", arguments);
        EXPECT_EQ(bad.exitCode, 2u);
        EXPECT_EQ(bad.out, "");
        EXPECT_NE(bad.err.find("Usage: TamrelCheck"), std::string::npos) << bad.err;
        EXPECT_TRUE(journal.Calls().empty());
    }

    // A backslash before the closing quote escapes it, and the folder would
    // take the quote and the rest of the line: no folder holds a quote.
    TempFolder folder;
    const std::wstring dir = folder.Path().substr(0, folder.Path().size() - 1);
    for (const std::wstring& arguments : {L"--folder \"" + dir + L"\\\" --json", L"--json --folder \"" + dir + L"\\\""}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        LockJournal journal(E2eDirectory() + L"holding\\");
        const CheckResult bad = RunCheck(L"holding", arguments);
        EXPECT_EQ(bad.exitCode, 2u);
        EXPECT_EQ(bad.out, "");
        EXPECT_NE(bad.err.find("a backslash just before a closing quote escapes it"), std::string::npos) << bad.err;
        EXPECT_NE(bad.err.find("Usage: TamrelCheck"), std::string::npos) << bad.err;
        EXPECT_TRUE(journal.Calls().empty());
        EXPECT_TRUE(folder.FileNames().empty());
    }
}

TEST(Check, MissingLockLibraryOrFunctionIsALineNotADialog)
{
    if (LockLibraryInSystemFolder())
        GTEST_SKIP() << "a Vostrin.dll stands in the system folder, which every program finds: no program without "
                        "the lock library can be tried on this machine";
    const struct {
        const wchar_t* variant;
        const wchar_t* line;
    } cases[] = {
        {L"nolib", L"Unable to load the lock library Vostrin.dll."},
        {L"incomplete", L"The lock library Vostrin.dll has no function VsRemove."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.variant)));
        TempFolder folder;
        const CheckResult result = RunCheck(c.variant, L"--folder " + Quoted(folder.Path()));
        ASSERT_TRUE(result.started);
        ASSERT_TRUE(result.ended) << "the check waited (for a dialog?)";
        EXPECT_EQ(result.exitCode, 2u);
        EXPECT_EQ(Line(result.out), c.line);
        EXPECT_TRUE(folder.FileNames().empty());
    }
}

// The system folder is the other place the check looks for the lock
// library. Under Wine, in the second prefix, whose system folder the other
// tests leave alone, so that no run without a library finds this one; on
// Windows in the system's own (SysWOW64 for this 32-bit program on 64-bit
// Windows, through the file system's redirection) for the one run, where no
// other test runs beside it.
TEST(Check, LockLibraryInTheSystemFolderAloneIsFound)
{
    const char* plain = std::getenv("TAMREL_TEST_PLAIN_PREFIX");
    const bool secondPrefix = RunningUnderWine() && plain && *plain;
    if (!secondPrefix && SystemIsWine())
        GTEST_SKIP() << "needs a second Wine prefix (TAMREL_TEST_PLAIN_PREFIX), whose system folder stands in for the "
                        "system's: this prefix's is shared with checks that must find no library";
    std::wstring systemFolder;
    if (secondPrefix) {
        systemFolder = WinePathOfHost(std::wstring(plain, plain + std::strlen(plain))) + L"\\drive_c\\windows\\system32\\";
    } else {
        wchar_t system[MAX_PATH] = {};
        ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
        systemFolder = std::wstring(system) + L"\\";
    }
    const std::wstring library = systemFolder + L"Vostrin.dll", journal = systemFolder + L"Vostrin.journal";
    if (FileExists(library))
        GTEST_SKIP() << "a Vostrin.dll stands in the system folder already (the lock itself?), which the test leaves alone";
    ASSERT_TRUE(CopyFileW((E2eDirectory() + L"holding\\Vostrin.dll").c_str(), library.c_str(), TRUE))
        << "error " << GetLastError();
    // Gone again however the test ends.
    const struct Removal {
        const std::wstring &library, &journal;
        ~Removal()
        {
            DeleteFileW(library.c_str());
            DeleteFileW(journal.c_str());
        }
    } removal{library, journal};
    TempFolder folder;
    const CheckResult result =
        secondPrefix ? RunCheckTraced(L"nolib", {L"--folder", WinePathOfHost(HostPath(folder.Path()))}, L"-all",
                                      L"WINEPREFIX='" + std::wstring(plain, plain + std::strlen(plain)) + L"'")
                     : RunCheck(L"nolib", L"--folder " + Quoted(folder.Path()));
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(Line(result.out), L"Tamrel works properly") << result.err;
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(folder.FileNames().empty());
}

// A lock that never lets go: the verdict and its exit code stay, and the
// line names the file that remains and the command that removes it.
TEST(Check, TestFileThatTheCleanUpCannotRemoveIsNamedWithItsRemedy)
{
    TempFolder parent;
    const struct {
        const char* what;
        const wchar_t* name;
        bool inCommand;  // the folder is part of the printed command
    } cases[] = {
        {"plain, with a space and brackets", L"desk (2)", true},
        // cmd expands %...% and PowerShell runs $(...), even inside double quotes.
        {"what a shell expands", L"inj$(Start-Process calc)%TEMP%z", false},
        {"what cmd or PowerShell read otherwise", L"a!b^c&d;e'f`g", false},
        // PowerShell takes the typographic quotes for quotes (about_Quoting_Rules).
        {"typographic quotes", L"sq\u201D(calc)\u201C", false},
        {"typographic single quotes and low quotes", L"sq\u2019(calc)\u2018\u201A\u201E", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring folder = parent.Path() + c.name + L"\\";
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        const CheckResult result = RunCheck(L"keeping", L"--folder " + Quoted(folder));
        ASSERT_TRUE(result.ended);
        const std::vector<std::wstring> names = TempFolder::FileNamesOf(folder);
        ASSERT_EQ(names.size(), 1u) << "the test file should remain";
        const std::wstring path = folder + names[0];
        // Still refused once the lock let go: where the system names no other
        // process, the lock kept it and its refusal stands; where it cannot
        // tell, another program may have held it, and there is no verdict.
        const bool named = SystemNamesProcessesUsingFiles();
        EXPECT_EQ(result.exitCode, named ? 0u : 2u);
        const std::wstring start =
            (named ? L"Tamrel works properly." : L"Unable to test " + path + L": another program held the test file "
                                                   L"once the lock had let go of it, so its refusal may not have been "
                                                   L"the lock's.") +
            L" The test file " + path + L" could not be removed; ";
        // The check by its full path: a bare name would run a TamrelCheck.bat of the current folder.
        const std::wstring program = E2eDirectory() + L"keeping\\TamrelCheck.exe";
        const std::wstring command = L"\"" + program + L"\" --release-leftovers --folder \"" + folder + L".\"";
        // Through the pipe's code page, which lacks the typographic quotes.
        EXPECT_EQ(Line(result.out),
                  ThroughOem(start + (c.inCommand ? command + L" removes it."
                                                  : L"TamrelCheck --release-leftovers --folder with its folder removes it; the "
                                                    L"names hold characters that a shell expands, so quote them for "
                                                    L"yours: the check " + program + L", the folder " + folder)));
        EXPECT_EQ(result.out.find("\r\n"), result.out.size() - 2) << "not exactly one line";

        // The hold ended with the check: the command it names removes the file,
        // pasted into a Command Prompt whose current folder holds planted look-alikes.
        CheckResult release;
        if (c.inCommand) {
            TempFolder planted;
            const std::wstring marker = planted.Path() + L"planted ran";
            for (const wchar_t* name : {L"TamrelCheck.bat", L"TamrelCheck.cmd"}) {
                const std::string script = "@echo planted> \"" + std::string(marker.begin(), marker.end()) + "\"\r\n";
                const ScopedHandle file(CreateFileW((planted.Path() + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                                    CREATE_NEW, 0, nullptr));
                DWORD written = 0;
                ASSERT_TRUE(file && WriteFile(file.Get(), script.data(), static_cast<DWORD>(script.size()), &written,
                                              nullptr));
            }
            wchar_t cmd[MAX_PATH];
            ASSERT_TRUE(GetSystemDirectoryW(cmd, MAX_PATH));
            const std::wstring shell = std::wstring(cmd) + L"\\cmd.exe";
            release = RunProgram(shell, L"\"" + shell + L"\" /s /c \"" + command + L"\"", planted.Path());
            EXPECT_FALSE(FileExists(marker)) << "a planted script ran";
        } else {
            release = RunCheck(L"holding", L"--release-leftovers --folder " + Quoted(folder));
        }
        EXPECT_EQ(release.exitCode, 0u);
        EXPECT_EQ(Line(release.out), L"Released 1 leftover test file; 0 could not be released");
        EXPECT_TRUE(TempFolder::FileNamesOf(folder).empty());
    }
}

// A release that could not look released nothing it can vouch for: no
// "Released 0", but the reason, exit code 2, and the record says so.
TEST(Check, ReleaseThatCannotLookIntoTheFolderSaysWhy)
{
    TempFolder parent;
    const std::wstring missing = parent.Path() + L"missing\\", file = parent.Path() + L"a file",
                       unlisted = parent.Path() + L"unlisted\\";
    HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
    // A folder that may be entered but not listed, with a leftover in it.
    ASSERT_TRUE(CreateDirectoryW(unlisted.c_str(), nullptr));
    const std::wstring leftover = unlisted + L"TamrelDetectFile_20261224101010101";
    made = CreateFileW(leftover.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(made, "[test]\r\ntest=test\r\n", 19, &written, nullptr);
    CloseHandle(made);
    // Entered but not listed, through its access list (which this Wine turns into the folder's mode).
    std::optional<DeniedAccess> unlistable(std::in_place, unlisted, FILE_LIST_DIRECTORY);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((unlisted + L"*").c_str(), &data);
    const bool listable = find != INVALID_HANDLE_VALUE;
    if (listable)
        FindClose(find);
    const struct {
        const char* what;
        std::wstring folder;
        std::wstring line;  // how it begins
    } cases[] = {
        {"missing", missing, L"Unable to find the folder " + missing},
        {"a file", file, L"Unable to release leftovers in " + file + L"\\: it is a file, not a folder"},
        {"not listable", unlisted, L"Unable to list the folder " + unlisted + L" (system error "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folder == unlisted && listable)
            continue;  // said below
        const CheckResult result = RunCheck(L"holding", L"--release-leftovers --folder " + Quoted(c.folder));
        ASSERT_TRUE(result.ended);
        EXPECT_EQ(result.exitCode, 2u);
        EXPECT_EQ(Line(result.out).rfind(c.line, 0), 0u) << testing::PrintToString(Line(result.out));
        const CheckResult json = RunCheck(L"holding", L"--release-leftovers --json --folder " + Quoted(c.folder));
        EXPECT_EQ(json.exitCode, 2u);
        EXPECT_NE(json.out.find("\"result\":\"could not run\""), std::string::npos) << json.out;
    }
    unlistable.reset();
    EXPECT_TRUE(FileExists(leftover));
    if (listable)
        GTEST_SKIP() << "the unlisted case did not run: this account lists a folder that refuses it listing "
                        "(root, or a system that applies no access lists)";
}

TEST(Check, LeftoversOfALoggedOffWindowAreReleased)
{
    TempFolder folder;
    // Two leftovers as a log-off leaves them (the lock died with its process),
    // and a file that looks like one but is not.
    const std::wstring first = folder.Path() + L"TamrelDetectFile_20261224101010101";
    const std::wstring second = folder.Path() + L"TamrelDetectFile_20261224101010102";
    const std::wstring decoy = folder.Path() + L"TamrelDetectFile_20261224101010103";
    for (const auto& [path, bytes] : {std::pair{first, "[test]\r\ntest=test\r\n"}, std::pair{second, "[test]\r\ntest=test\r\n"},
                                      std::pair{decoy, "not a test file\r\n"}}) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, bytes, static_cast<DWORD>(strlen(bytes)), &written, nullptr);
        CloseHandle(file);
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    LockJournal journal(E2eDirectory() + L"holding\\");
    // One that someone holds open cannot go: it is counted, and the exit code says so.
    HANDLE held = CreateFileW(second.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    CheckResult result = RunCheck(L"holding", L"--release-leftovers --folder " + Quoted(folder.Path()));
    CloseHandle(held);
    // The file of the tools' name that is not as they make one is left and named.
    const std::wstring left = L"; 1 left: not the tool's as made (a second hard link, other bytes or other attributes; "
                              L"check and remove by hand): " + decoy;
    EXPECT_EQ(result.exitCode, 2u);
    EXPECT_EQ(Line(result.out), L"Released 1 leftover test file; 1 could not be released" + left);

    result = RunCheck(L"holding", L"--release-leftovers --folder " + Quoted(folder.Path()));
    EXPECT_EQ(result.exitCode, 2u) << "the decoy remains";
    EXPECT_EQ(Line(result.out), L"Released 1 leftover test file; 0 could not be released" + left);
    EXPECT_FALSE(FileExists(first));
    EXPECT_FALSE(FileExists(second));
    EXPECT_EQ(ReadFileBytes(decoy), "not a test file\r\n");
    const auto calls = journal.Calls();
    ASSERT_EQ(calls.size(), 3u) << "the decoy was handed to the lock";
    for (const auto& call : calls)
        EXPECT_EQ(call.operation, "remove");
}

// The check that this test program started, by its parent; 0 when none runs.
DWORD CheckStartedHere()
{
    const ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = snapshot && Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry))
        if (entry.th32ParentProcessID == GetCurrentProcessId() && lstrcmpiW(entry.szExeFile, L"TamrelCheck.exe") == 0)
            return entry.th32ProcessID;
    return 0;
}

// Ctrl+C: the host's SIGINT under Wine (which turns it into the console's
// Ctrl+C), the key in the check's own console on Windows.
TEST(Check, CtrlCDuringTheLockCallStillEndsWithTheFileRemoved)
{
    TempFolder folder;
    LockJournal journal(E2eDirectory() + L"waiting\\");
    // The folder's name is this check's alone; "[t]" keeps the shell that
    // runs pkill from matching its own command line.
    std::wstring name = folder.Path().substr(0, folder.Path().size() - 1);
    name = name.substr(name.find_last_of(L'\\') + 1);
    const InsideTheLockCall run = RunInsideTheLockCall(folder.Path(), [&] {
        if (RunningUnderWine())
            return RunHostCommand(L"pkill -INT -f 'TamrelCheck.*[" + name.substr(0, 1) + L"]" + name.substr(1) + L"'");
        const DWORD check = CheckStartedHere();
        std::wstring command = L"\"" + E2eDirectory() + L"CtrlC.exe\" " + std::to_wstring(check);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!check || !CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &startup, &info))
            return false;
        CloseHandle(info.hThread);
        DWORD code = 1;
        if (WaitForSingleObject(info.hProcess, 20000) == WAIT_OBJECT_0)
            GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hProcess);
        return code == 0;
    });
    const bool inside = run.inside, interrupted = run.acted;
    const CheckResult& result = run.result;

    ASSERT_TRUE(inside) << "the check never reached the lock call";
    ASSERT_TRUE(interrupted) << "no check got the signal";
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(Line(result.out), L"Tamrel works properly");
    EXPECT_TRUE(folder.FileNames().empty()) << "the interrupted check left its test file";
    const auto calls = journal.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].operation, "remove");
    EXPECT_EQ(calls[1].path, calls[0].path);
}

// While the lock holds the file, the folder itself cannot be renamed: the
// check holds it open. A folder above it renamed (this Wine allows it) leaves
// nothing at the path for the delete attempt, which proves nothing about the lock.
TEST(Check, FolderRenamedUnderTheLockIsNoVerdict)
{
    TempFolder root;
    const std::wstring above = root.Path() + L"above", folder = above + L"\\desk\\";
    ASSERT_TRUE(CreateDirectoryW(above.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    LockJournal journal(E2eDirectory() + L"waiting\\");
    DWORD folderRenameError = 0, error = 0;
    const InsideTheLockCall run = RunInsideTheLockCall(folder, [&] {
        const std::wstring name = folder.substr(0, folder.size() - 1);
        if (MoveFileExW(name.c_str(), (root.Path() + L"desk").c_str(), 0))
            return false;
        folderRenameError = GetLastError();
        const bool done = MoveFileExW(above.c_str(), (root.Path() + L"moved").c_str(), 0);
        error = GetLastError();
        return done;
    });
    const bool inside = run.inside, renamed = run.acted;
    const CheckResult& result = run.result;

    ASSERT_TRUE(inside) << "the check never reached the lock call";
    EXPECT_EQ(folderRenameError, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "the folder itself was renamed";
    ASSERT_TRUE(result.ended);
    if (!renamed && !SystemIsWine()) {
        // Windows refuses to rename a folder with open handles beneath it: the
        // path still leads to the test file, and the check gives its verdict.
        EXPECT_TRUE(error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) << "error " << error;
        EXPECT_EQ(result.exitCode, 0u) << result.out;
        EXPECT_EQ(Line(result.out), L"Tamrel works properly");
        return;
    }
    ASSERT_TRUE(renamed) << "error " << error;
    EXPECT_EQ(result.exitCode, 2u);
    const auto calls = journal.Calls();
    ASSERT_EQ(calls.size(), 2u);
    const std::wstring path = folder + L"TamrelDetectFile_" + Line(result.out).substr(folder.size() + 32, 17);
    EXPECT_EQ(Line(result.out), L"Unable to test " + path +
                                    L": the test file was taken away from its path while it was under the lock.");
    EXPECT_EQ(calls[1].operation, "remove") << "the path was not taken out of the lock";
    EXPECT_EQ(calls[1].path, calls[0].path);
}

// FolderSwapper.exe for the life of the object: swaps `folder` for `other`
// and back while checks run in it.
class FolderSwapper {
public:
    FolderSwapper(const std::wstring& folder, const std::wstring& other)
        : ready_(signals_.Path() + L"swapping"), stop_(signals_.Path() + L"stop")
    {
        std::wstring command = L"\"" + E2eDirectory() + L"FolderSwapper.exe\" " + Quoted(folder) + L" " +
                               Quoted(other) + L" " + Quoted(ready_) + L" " + Quoted(stop_);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            return;
        CloseHandle(info.hThread);
        process_ = ScopedHandle(info.hProcess);
        WaitFor([&] { return Exists(ready_) || WaitForSingleObject(process_.Get(), 0) == WAIT_OBJECT_0; }, 20s);
    }
    ~FolderSwapper() { Stop(); }
    FolderSwapper(const FolderSwapper&) = delete;
    FolderSwapper& operator=(const FolderSwapper&) = delete;

    bool Swapping() const { return process_ && Exists(ready_) && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT; }
    // Ends the swapping with both folders under their own names; the number
    // of times the folder's name led to the other one, or -1.
    int Stop()
    {
        if (!process_)
            return -1;
        const ScopedHandle stop(CreateFileW(stop_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD swaps = static_cast<DWORD>(-1);
        if (WaitForSingleObject(process_.Get(), 20000) != WAIT_OBJECT_0 || !GetExitCodeProcess(process_.Get(), &swaps))
            TerminateProcess(process_.Get(), static_cast<UINT>(-1));
        process_.Reset();
        return static_cast<int>(swaps);
    }

private:
    static bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    TempFolder signals_;
    std::wstring ready_, stop_;
    ScopedHandle process_;
};

// Someone who owns the folder's parent swaps the folder for another one,
// back and forth every millisecond, while checks run in it: each check makes
// its files in the folder it holds and takes them out of it again, whichever
// folder the name led to; a verdict is the lock's, else no verdict; nothing
// is left in either folder.
TEST(Check, FolderSwappedWhileChecksRunLeavesNothingInEither)
{
    TempFolder parent;
    const std::wstring folder = parent.Path() + L"asked\\", other = parent.Path() + L"other\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr));
    int verdicts = 0;
    {
        FolderSwapper swapper(folder, other);
        ASSERT_TRUE(swapper.Swapping());
        for (int run = 0; run < 40; ++run) {
            const bool holds = run % 2 == 0;
            const CheckResult result = RunCheck(holds ? L"holding" : L"nonholding", L"--folder " + Quoted(folder));
            ASSERT_TRUE(result.ended);
            SCOPED_TRACE(testing::PrintToString(Line(result.out)));
            // No verdict (the folder was away at the lookup) or the true one.
            if (result.exitCode != 2u) {
                EXPECT_EQ(result.exitCode, holds ? 0u : 1u);
                ++verdicts;
            }
        }
        // Without swaps in the meantime the test shows nothing.
        EXPECT_GT(swapper.Stop(), 40);
    }
    EXPECT_GT(verdicts, 0) << "no check got as far as the lock";
    EXPECT_TRUE(TempFolder::FileNamesOf(folder).empty()) << testing::PrintToString(TempFolder::FileNamesOf(folder));
    EXPECT_TRUE(TempFolder::FileNamesOf(other).empty()) << testing::PrintToString(TempFolder::FileNamesOf(other));
}

// Checks that an agent starts at the same instant in one folder: names that
// collide in one clock step move on a millisecond at a time, and every check
// gives its verdict.
TEST(Check, ChecksStartedTogetherInOneFolderAllGiveTheirVerdict)
{
    TempFolder folder;
    // Far more than start within one clock step on Windows (15.6 ms).
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::vector<CheckResult> results(60);
        std::vector<std::jthread> runs;
        for (CheckResult& result : results)
            runs.emplace_back([&] { result = RunCheck(L"holding", L"--folder " + Quoted(folder.Path())); });
        for (std::jthread& run : runs)
            run.join();
        for (const CheckResult& result : results) {
            ASSERT_TRUE(result.started);
            EXPECT_EQ(result.exitCode, 0u) << result.out;
            EXPECT_EQ(Line(result.out), L"Tamrel works properly");
        }
        EXPECT_TRUE(folder.FileNames().empty());
    }
}

// A folder that takes a delete and then refuses it (append-only binds even
// root): the lock did not refuse, but the file did not go either.
TEST(Check, DeleteThatTheFolderRefusesAfterTheSystemTookItIsNoVerdict)
{
    std::string why;
    const std::wstring folder = FolderThatKeepsDeletedNames(why);
    if (folder.empty())
        GTEST_SKIP() << why;
    const CheckResult result = RunCheck(L"nonholding", L"--folder " + Quoted(folder));
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exitCode, 2u);
    const std::wstring line = Line(result.out);
    EXPECT_EQ(line.rfind(L"Unable to test " + folder + L"TamrelDetectFile_", 0), 0u) << testing::PrintToString(line);
    EXPECT_NE(line.find(L": the system reported the test file deleted, but it is still there"), std::wstring::npos)
        << testing::PrintToString(line);
    // What the folder kept, the control among them, is named; no release can
    // remove it, so the line promises none.
    const std::wstring name = line.substr(std::wstring(L"Unable to test ").size() + folder.size(), 34);
    for (const std::wstring& kept : {name, L"TamrelDetectCtrl_" + name.substr(17)}) {
        if (GetFileAttributesW((folder + kept).c_str()) != INVALID_FILE_ATTRIBUTES) {
            EXPECT_NE(line.find(folder + kept + L" could not be removed: the folder kept it after its delete was taken."),
                      std::wstring::npos)
                << testing::PrintToString(kept) << " in " << testing::PrintToString(line);
        }
    }
    EXPECT_EQ(line.find(L"--release-leftovers"), std::wstring::npos) << testing::PrintToString(line);
}

TEST(Check, AThousandChecksInARowLeaveNothingBehind)
{
    TempFolder folder;
    LockJournal journal(E2eDirectory() + L"thousand\\");
    int works = 0, held = 0;
    for (int i = 0; i < 1000; ++i) {
        const CheckResult result = RunCheck(L"thousand", L"--folder " + Quoted(folder.Path()));
        ASSERT_TRUE(result.ended) << "run " << i;
        if (result.exitCode == 0) {
            ++works;
            continue;
        }
        // On Windows an on-access scanner may hold one test file past the
        // bound: "could not tell", naming it. Never "not working".
        const std::wstring line = Line(result.out);
        EXPECT_EQ(result.exitCode, 2u) << "run " << i << ": " << testing::PrintToString(line);
        EXPECT_NE(line.find(L"another program"), std::wstring::npos) << "run " << i << ": " << testing::PrintToString(line);
        ++held;
    }
    EXPECT_EQ(works + held, 1000);
    // A scanner's rare moment, not the rule: one run in a hundred at most.
    EXPECT_LE(held, 10) << "could not tell in " << held << " runs";
    EXPECT_TRUE(folder.FileNames().empty());
    const auto calls = journal.Calls();
    ASSERT_EQ(calls.size(), 2000u);
    for (size_t i = 0; i < calls.size(); i += 2) {
        ASSERT_EQ(calls[i].operation, "append") << i;
        ASSERT_EQ(calls[i + 1].operation, "remove") << i;
        ASSERT_EQ(calls[i + 1].path, calls[i].path) << i;
    }
}

}  // namespace
