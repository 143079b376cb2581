// The lock test for management agents: one detection and its clean-up, no
// window, an exit code and one line on the standard output.
#include <windows.h>

#include <exception>
#include <optional>
#include <vector>

#include "Arguments.h"
#include "ConsoleText.h"
#include "Interruption.h"
#include "EventSource.h"
#include "JsonText.h"
#include "RunFacts.h"
#include "lock/CleanUp.h"
#include "lock/DesktopPath.h"
#include "lock/Detection.h"
#include "lock/Leftovers.h"
#include "lock/LockEvents.h"
#include "lock/LockFault.h"
#include "platform/ErrorText.h"
#include "platform/Exceptions.h"
#include "platform/FolderPath.h"
#include "platform/LibrarySearch.h"
#include "platform/SysUtils.h"

namespace {

// The exit codes, a contract with the scripts that run the check.
constexpr int kWorks = 0;
constexpr int kNotWorking = 1;
constexpr int kCouldNotRun = 2;

struct Folder {
    std::wstring path;
    bool found = false;  // the system named it: it exists
};

Folder TestFolder(const CheckArguments& arguments)
{
    if (!arguments.folder)
        return {GetDesktopPath(), true};
    // A relative folder is taken from the current folder.
    const std::wstring full = FullPath(*arguments.folder);
    if (full.empty())
        throw Exception(L"Unable to find the folder " + *arguments.folder);
    // One spelling for the lock however the folder was typed (short names, another
    // form of the same path); a missing folder stays as typed, for its error.
    const std::wstring normal = NormalFolderPath(full);
    return normal.empty() ? Folder{WithTrailingBackslash(full), false} : Folder{normal, true};
}

// What a shell expands or ends a quote with, even inside double quotes
// (PowerShell reads the typographic quotes as quotes too).
bool HasShellCharacters(const std::wstring& text)
{
    return text.find_first_of(L"%$`!^&;\"'\u2018\u2019\u201A\u201B\u201C\u201D\u201E") != std::wstring::npos;
}

// The release command for the files left in `folder`. The check is named by
// this program's full path, quoted: a bare name runs whatever the shell
// finds first, a TamrelCheck.bat in the current folder among them, and an
// administrator pastes it into an elevated shell. The folder is given as
// "<folder>." so that its final backslash cannot quote. Where either holds
// a character that cmd or PowerShell would expand or end a quote with, both
// are named on their own after the command, never inside it: a line pasted
// into an elevated shell must run what it shows.
std::wstring ReleaseCommand(const std::wstring& folder, const wchar_t* what)
{
    const std::wstring program = ModulePath(nullptr);
    if (!HasShellCharacters(folder) && !HasShellCharacters(program))
        return L"\"" + program + L"\" --release-leftovers --folder \"" + folder + L".\" " + what + L".";
    return std::wstring(L"TamrelCheck --release-leftovers --folder with its folder ") + what +
           L"; the names hold characters that a shell expands, so quote them for yours: the check " + program +
           L", the folder " + folder;
}

// What the line adds for a file of the run that the clean-up could not
// remove, named as what it is, with what removes it.
std::wstring Remaining(const TestFile& file, const std::wstring& folder)
{
    const bool control = IsNameOf(kControlFilePrefix, file.Path().substr(file.Path().find_last_of(L'\\') + 1));
    const std::wstring start = (control ? L" The control file " : L" The test file ") + file.Path();
    // Taken and kept: a folder that keeps deleted files; no release removes it either.
    if (file.Lingers())
        return start + L" could not be removed: the folder kept it after its delete was taken.";
    if (control)
        return start + L" could not be removed; another program holds it open; " +
               ReleaseCommand(folder, L"removes it once that program lets go");
    return start + L" could not be removed; " + ReleaseCommand(folder, L"removes it");
}

// The same for a file known by its path alone (after a lock fault).
std::wstring RemainingAt(const std::wstring& path, const std::wstring& folder, bool control)
{
    return (control ? L" The control file " : L" The test file ") + path + L" could not be removed; " +
           ReleaseCommand(folder, L"removes it");
}

std::wstring WithFullStop(const std::wstring& message)
{
    return message + (message.empty() || message.back() == L'.' ? L"" : L".");
}

// The line of an error that ended a run.
std::wstring ErrorLine() { return ErrorTextOf(std::current_exception()).value_or(L"The check was stopped."); }

// What one run found, for the plain line and for the JSON record.
struct CheckReport {
    int exitCode = kCouldNotRun;
    std::wstring message;
    std::optional<std::wstring> folder;  // as used; as typed where it could not be found
    bool folderFound = false;
    std::optional<std::wstring> testFile;
    std::optional<LeftoverCount> leftovers;
    std::optional<LockLibrary> lock;
};

// One detection and, whatever its end, the clean-up of the files it made.
// A refusal counts as the lock's only where the delete right after the
// lock's release is taken at once: the refusal went with the lock. A program
// that held the test file alone (one that reacts to its name, or a backup
// agent that got to it late) still holds it then.
void DetectAndCleanUp(const std::wstring& folder, const DetectionServices& services, CheckReport& report)
{
    // Every file the run kept: a control held at a taken name may come before
    // the detection's own test file, which comes last.
    std::vector<TestFile> kept;
    bool refused = false;  // by the lock, or by the programs the system named
    try {
        const DetectionOutcome outcome =
            RunDetection([&folder] { return folder; }, services, [&kept](TestFile&& made) { kept.push_back(std::move(made)); });
        report.message = outcome.Verdict();
        report.exitCode = outcome.lockWorks ? kWorks : kNotWorking;
        refused = outcome.lockWorks;
    } catch (const EHeldByOthers&) {
        // A lock may hold its files from a process of its own: the release tells.
        report.message = ErrorLine();
        refused = true;
    } catch (...) {
        report.message = ErrorLine();
    }
    std::wstring remaining;
    for (size_t i = 0; i < kept.size(); ++i) {
        TestFile& file = kept[i];
        const bool own = i + 1 == kept.size() && file.Locked();
        if (IsTestFileName(file.Path().substr(file.Path().find_last_of(L'\\') + 1)))
            report.testFile = file.Path();
        const ReleaseProof proof = CleanUpTestFile(file, services);
        if (own && refused) {
            const VerdictWords proven = VerdictAtRelease(file.Path(), proof);
            report.message = proven.message;
            report.exitCode = proven.verdict == ProvenVerdict::Works        ? kWorks
                              : proven.verdict == ProvenVerdict::NotWorking ? kNotWorking
                                                                            : kCouldNotRun;
        }
        if (file.Remains())
            remaining += Remaining(file, folder);
        if (const TestFile* control = file.RemainingControl())
            remaining += Remaining(*control, folder);
    }
    if (!remaining.empty())
        report.message = WithFullStop(report.message) + remaining;
}

// Files of the tools' names left because they are not as the tools make
// them: named, with what to check, for they may be a user's doing.
std::wstring NotOwnText(const std::vector<std::wstring>& paths)
{
    if (paths.empty())
        return {};
    std::wstring text = L"; " + IntToStr(static_cast<int>(paths.size())) +
                        L" left: not the tool's as made (a second hard link, other bytes or other attributes; check "
                        L"and remove by hand):";
    for (const std::wstring& path : paths)
        text += L" " + path;
    return text;
}

void ReleaseInto(const std::wstring& folder, const DetectionServices& services, CheckReport& report)
{
    const LeftoverCount count = ReleaseLeftovers(folder, services);
    report.leftovers = count;
    report.message = L"Released " + IntToStr(count.released) +
                     (count.released == 1 ? L" leftover test file; " : L" leftover test files; ") +
                     IntToStr(count.failed) + L" could not be released" +
                     (count.inUse ? L"; " + IntToStr(count.inUse) + L" in use by a running check or window" : L"") +
                     NotOwnText(count.notOwn);
    report.exitCode = count.AllReleased() ? kWorks : kCouldNotRun;
}

void Run(const CheckArguments& arguments, CheckReport& report)
{
    const auto [folder, found] = TestFolder(arguments);
    report.folder = folder;
    report.folderFound = found;
    const LockLibrary lock = LoadLockLibrary();
    report.lock = lock;
    DetectionServices services = DetectionServices::For(lock);
    // DetectAndCleanUp proves each refusal at the release.
    services.provesAtRelease = true;
    // A fault inside the lock's calls ends the run in good order (OnLockFault).
    GuardLockCalls(services, lock.module);
    if (arguments.action == CheckArguments::Action::ReleaseLeftovers)
        ReleaseInto(folder, services, report);
    else
        DetectAndCleanUp(folder, services, report);
}

// The record's "result": what the exit code says, in words.
const wchar_t* ResultOf(const CheckReport& report)
{
    if (report.leftovers)
        return report.leftovers->AllReleased() ? L"released" : L"not all released";
    return report.exitCode == kWorks ? L"works" : report.exitCode == kNotWorking ? L"not working" : L"could not run";
}

// The record of a run as one JSON object.
std::wstring JsonRecord(const CheckArguments& arguments, const CheckReport& report, const SYSTEMTIME& startedAt,
                        ULONGLONG durationMs)
{
    JsonObject record;
    record.Add("result", std::wstring(ResultOf(report))).Add("exitCode", report.exitCode).Add("message", report.message);
    // Null where the folder could not be found, as the record's contract says.
    record.Add("folder", report.folderFound ? report.folder : std::nullopt);
    if (arguments.action == CheckArguments::Action::ReleaseLeftovers) {
        const LeftoverCount count = report.leftovers.value_or(LeftoverCount{});
        record.Add("released", count.released).Add("failed", count.failed).Add("inUse", count.inUse)
            .Add("notOwn", static_cast<int>(count.notOwn.size()));
    } else {
        record.Add("testFile", report.testFile);
    }
    record.Add("startedAt", Iso8601(startedAt)).Add("durationMs", static_cast<long long>(durationMs));
    record.Add("computer", ComputerName()).Add("account", AccountName()).Add("version", std::wstring(TAMREL_VERSION));
    std::optional<JsonObject> library;
    if (report.lock) {
        library.emplace();
        library->Add("path", ModulePath(report.lock->module)).Add("fileVersion", FileVersionOf(report.lock->module));
    }
    record.Add("lockLibrary", library);
    return record.Text();
}

LockEvent EventOf(const CheckReport& report)
{
    if (report.exitCode == kWorks && !report.leftovers)
        return LockEvent::Works;
    if (report.exitCode == kNotWorking)
        return LockEvent::NotWorking;
    // A release that ran says what it released, all or not.
    if (report.leftovers)
        return LockEvent::Released;
    return LockEvent::CouldNotRun;
}

std::wstring LineOf(const CheckArguments& arguments, const CheckReport& report, const SYSTEMTIME& startedAt,
                    ULONGLONG start)
{
    return arguments.json ? JsonRecord(arguments, report, startedAt, GetTickCount64() - start) : report.message;
}

void RecordEvent(const CheckReport& report)
{
    RecordLockEvent(EventOf(report), {report.testFile.value_or(L""), report.folder.value_or(L""), L"TamrelCheck",
                                      TAMREL_VERSION, report.message,
                                      !report.leftovers || report.leftovers->AllReleased()});
}

// The line or the record, and the event. Where an end after a lock failure
// has the last word already, it ends the process: nothing more is said here.
void Finish(const CheckArguments& arguments, const CheckReport& report, const SYSTEMTIME& startedAt, ULONGLONG start)
{
    const std::wstring line = LineOf(arguments, report, startedAt, start);
    if (!ClaimTheLastWord())
        for (;;)
            Sleep(INFINITE);
    WriteLine(STD_OUTPUT_HANDLE, line);
    RecordEvent(report);
}

// A lock library that failed inside a call, or never came back from it:
// what it was given is removed where that is still possible without asking
// the lock again, and named where not; no verdict, whatever the lock did
// before. The line goes first, claimed as the last word so that the bound on
// the end, which writes a line made ready before the call, never follows it,
// and the event after it. The process ends at once (Microsoft, ExitProcess: where the
// state of every thread is not known, TerminateProcess), so that no code of
// the lock's runs again.
[[noreturn]] void EndWithoutTheLock(const CheckArguments& arguments, CheckReport report, const SYSTEMTIME& startedAt,
                                    ULONGLONG start, const std::wstring& message, const std::wstring& path)
{
    report.exitCode = kCouldNotRun;
    report.leftovers.reset();
    report.message = message;
    if (!path.empty()) {
        if (arguments.action != CheckArguments::Action::ReleaseLeftovers)
            report.testFile = path;
        if (!RemoveOwnFileAt(path))
            report.message += RemainingAt(path, report.folder.value_or(L""), false);
        if (const std::wstring control = ControlFileOf(path); !control.empty() && !RemoveOwnFileAt(control))
            report.message += RemainingAt(control, report.folder.value_or(L""), true);
    }
    // The line first: an agent reads it, and an end that dies in the event
    // log's call must not cost it.
    const std::wstring line = LineOf(arguments, report, startedAt, start);
    if (ClaimTheLastWord())
        WriteLine(STD_OUTPUT_HANDLE, line);
    RecordEvent(report);
    // TerminateProcess returns before the process has ended (Microsoft,
    // TerminateProcess: asynchronous); nothing more may run meanwhile, no
    // DLL's detach among it.
    TerminateProcess(GetCurrentProcess(), kCouldNotRun);
    for (;;)
        Sleep(INFINITE);
}

int Check(const CheckArguments& arguments)
{
    // Before the lock library loads: its writes and closes stay its own.
    KeepOwnOutput();
    SYSTEMTIME startedAt;
    GetSystemTime(&startedAt);
    const ULONGLONG start = GetTickCount64();
    CheckReport report;
    OnLockFault([&](const std::wstring& message, const std::wstring& path) {
        EndWithoutTheLock(arguments, report, startedAt, start, message, path);
    });
    OnLockHang(kLockCallBoundMs, [&](const wchar_t* function, const std::wstring& path) {
        EndWithoutTheLock(arguments, report, startedAt, start, LockHangMessage(function, kLockCallBoundMs), path);
    });
    // Where that end cannot run, the line it would give, made before each
    // lock call with nothing removed: no file is touched then.
    PreparedLine prepared;
    OnLockEmergency(
        [&](const wchar_t* function, const std::wstring& path) {
            CheckReport ready = report;
            ready.exitCode = kCouldNotRun;
            ready.leftovers.reset();
            ready.message = L"The lock library failed during " + std::wstring(function) +
                            L", and the check could not end in order.";
            if (arguments.action != CheckArguments::Action::ReleaseLeftovers)
                ready.testFile = path;
            ready.message += RemainingAt(path, report.folder.value_or(L""), false);
            if (const std::wstring control = ControlFileOf(path); !control.empty())
                ready.message += RemainingAt(control, report.folder.value_or(L""), true);
            prepared = PrepareLine(LineOf(arguments, ready, startedAt, start));
        },
        [&] { WritePrepared(STD_OUTPUT_HANDLE, prepared); }, kCouldNotRun);
    try {
        Run(arguments, report);
    } catch (...) {
        report.message = ErrorLine();
        report.exitCode = kCouldNotRun;
    }
    Finish(arguments, report, startedAt, start);
    return report.exitCode;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // No one is there to answer a dialog: the system shows none for this process.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    RestrictLibrarySearch();
    const InterruptionGuard guard;

    const std::vector<std::wstring> given(argv + 1, argv + argc);
    const std::optional<CheckArguments> arguments = ParseArguments(given);
    if (!arguments) {
        if (const std::optional<std::wstring> hint = ArgumentHint(given))
            WriteLine(STD_ERROR_HANDLE, *hint);
        WriteLine(STD_ERROR_HANDLE, kUsage);
        return kCouldNotRun;
    }
    switch (arguments->action) {
    case CheckArguments::Action::Help:
        WriteLine(STD_OUTPUT_HANDLE, kUsage);
        return kWorks;
    case CheckArguments::Action::Version:
        WriteLine(STD_OUTPUT_HANDLE, L"TamrelCheck " TAMREL_VERSION);
        return kWorks;
    case CheckArguments::Action::RegisterEvents:
    case CheckArguments::Action::UnregisterEvents: {
        std::wstring line;
        const bool done = arguments->action == CheckArguments::Action::RegisterEvents ? RegisterEventSourceKey(line)
                                                                                          : RemoveEventSourceKey(line);
        WriteLine(STD_OUTPUT_HANDLE, line);
        return done ? kWorks : kCouldNotRun;
    }
    default:
        break;
    }
    return Check(*arguments);
}
