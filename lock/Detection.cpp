#include "Detection.h"

#include <cwchar>
#include <iterator>
#include <optional>

#include "AnsiPath.h"
#include "Attempt.h"
#include "HolderWait.h"
#include "Holders.h"
#include "platform/DateTimeFormat.h"
#include "platform/Exceptions.h"
#include "platform/FileHolders.h"
#include "platform/FileProcesses.h"
#include "platform/FolderPath.h"
#include "platform/SysUtils.h"

DetectionServices DetectionServices::For(const LockLibrary& lock)
{
    DetectionServices services;
    services.localTime = [] {
        SYSTEMTIME now;
        GetLocalTime(&now);
        return now;
    };
    services.lockAppend = [append = lock.append](const std::string& path) { append(path.c_str()); };
    services.lockRemove = [remove = lock.remove](const std::string& path) { remove(path.c_str()); };
    services.fileSteps = TestFileSteps::Platform();
    services.fileHolders = OtherProgramsHolding;
    services.processesUsing = ProcessesUsingFile;
    if (HandleListAsked())
        services.handlesOnFile = HandlesOnFile;
    services.remoteVolume = OnRemoteVolume;
    services.finalPath = FinalPathOf;
    return services;
}

namespace {

// The prefix and the 17-digit local timestamp.
std::wstring NameOf(const wchar_t* prefix, const SYSTEMTIME& localTime)
{
    return prefix + FormatDateTime(L"YYYYMMDDHHMMSSZZZ", localTime);
}

}  // namespace

namespace {

// `path` with its name's beginning `from` replaced by `to`; empty for another name.
std::wstring WithPrefix(const std::wstring& path, const wchar_t* from, const wchar_t* to)
{
    const size_t name = path.find_last_of(L'\\') + 1;
    const size_t length = std::wcslen(from);
    if (path.compare(name, length, from) != 0)
        return {};
    return path.substr(0, name) + to + path.substr(name + length);
}

}  // namespace

std::wstring ControlFileOf(const std::wstring& testFilePath)
{
    return WithPrefix(testFilePath, kTestFilePrefix, kControlFilePrefix);
}

std::wstring TestFileOf(const std::wstring& controlFilePath)
{
    return WithPrefix(controlFilePath, kControlFilePrefix, kTestFilePrefix);
}

std::wstring TestFilePath(const std::wstring& folder, const SYSTEMTIME& localTime)
{
    return folder + NameOf(kTestFilePrefix, localTime);
}

std::wstring ControlFilePath(const std::wstring& folder, const SYSTEMTIME& localTime)
{
    return folder + NameOf(kControlFilePrefix, localTime);
}

namespace {

SYSTEMTIME MillisecondAfter(const SYSTEMTIME& then)
{
    FILETIME time{};
    if (!SystemTimeToFileTime(&then, &time))
        return then;
    ULARGE_INTEGER ticks{{time.dwLowDateTime, time.dwHighDateTime}};
    ticks.QuadPart += 10000;  // 100-ns units
    time = {ticks.LowPart, ticks.HighPart};
    SYSTEMTIME next = then;
    return FileTimeToSystemTime(&time, &next) ? next : then;
}

// A detection's two files: the test file, and its control beside it, made
// with the same steps and never given to the lock.
struct TestFiles {
    TestFile test;
    TestFile control;
};

// The test file of the moment `now` in `folder` and its control, created
// fresh; when a name is taken, those of the next millisecond, each a
// millisecond after the last one tried, for `namingMs` (the clock's step is
// 15.6 ms on Windows).
TestFiles CreateTestFiles(const std::wstring& folder, SYSTEMTIME now, const TestFileSteps& steps, DWORD namingMs,
                          const KeepTestFile& keep)
{
    std::shared_ptr<const HeldFolder> held = HeldFolder::Open(folder);
    // Another program that has the folder open for a moment without sharing
    // it with the tool's open (a rename under way, a backup) is waited for.
    for (const Deadline passing(kHolderWaitMs); !held && GetLastError() == ERROR_SHARING_VIOLATION && !passing.Passed();) {
        Deadline::Pause();
        held = HeldFolder::Open(folder);
    }
    if (!held) {
        const std::wstring path = TestFilePath(folder, now);
        // The lookup named the folder itself: a link there now was put there since.
        if (GetLastError() == ERROR_DIRECTORY)
            throw Exception(L"Unable to test " + path + L": the folder was replaced by a link or a file as the test began");
        throw EIniFileException(L"Unable to write to " + path);
    }
    const std::wstring first = TestFilePath(folder, now);
    const Deadline until(namingMs);
    for (;;) {
        std::wstring path = TestFilePath(folder, now);
        // The INI writer takes no longer path, and what it makes of one is not ours to clean up.
        if (path.size() >= MAX_PATH)
            throw Exception(L"Unable to test " + path + L": the test file's path is longer than " +
                            IntToStr(MAX_PATH - 1) + L" characters");
        std::optional<std::string> ansi = ExactAnsiPath(path);
        if (!ansi)
            throw Exception(L"Unable to test " + path + L": the lock library cannot be given this path, " +
                            L"which has characters outside the system's code page");
        bool nameTaken = false;
        try {
            // The control first: a program that opens new files in the order
            // they appear then holds the control whenever it holds the test file.
            TestFile control = [&] {
                try {
                    return TestFile::CreateNew(held, ControlFilePath({}, now), {}, &nameTaken, false, steps);
                } catch (const EIniFileException& e) {
                    if (nameTaken)
                        throw;
                    // The folder refuses the tool's files: named at the test file's path,
                    // with what remains of the control.
                    const bool stays = e.Message().ends_with(kMadeFileStays);
                    throw EIniFileException(L"Unable to write to " + path +
                                            (stays ? L"; the control file made there could not be removed" : L""));
                }
            }();
            try {
                return {TestFile::CreateNew(held, TestFilePath({}, now), std::move(*ansi), &nameTaken, true, steps),
                        std::move(control)};
            } catch (const EIniFileException&) {
                // The control is fresh and empty: nothing but a passing holder keeps it.
                control.RemoveWithin(Deadline(kHolderWaitMs));
                if (control.Held())
                    keep(std::move(control));
                throw;
            }
        } catch (const EIniFileException&) {
            if (!nameTaken)
                throw;
            // Not a folder that refuses writes: say what stood in the way.
            if (until.Passed())
                throw Exception(L"Unable to test " + first + L": every name for " + IntToStr((namingMs + 999) / 1000) +
                                L" s was taken by other files or marks");
        }
        now = MillisecondAfter(now);
    }
}

// Waits for `ticks` of the performance counter: shorter than any timer wait.
void WaitTicks(LONGLONG ticks)
{
    LARGE_INTEGER start, now;
    QueryPerformanceCounter(&start);
    do {
        SwitchToThread();
        QueryPerformanceCounter(&now);
    } while (now.QuadPart - start.QuadPart < ticks);
}

// The delete attempt where the system tells who has the test file open.
// A delete that is taken needs no question. A refusal is the lock's where it
// came between two answers that name no other process, with the lock's own
// handle in both. While other processes have the file open, they are waited
// for (sleeping) until they let go or the bound passes, and the attempt is
// made in a moment when none does. Nullopt where the system stops
// answering, or names no other holder and no handle of the lock: the refusal
// may then come from what no list names (a mapped view, a filter, a
// service's hold), and the control decides.
std::optional<Attempt> AttemptAmongHolders(TestFile& file, const DetectionServices& services,
                                           const std::optional<std::vector<HANDLE>>& before,
                                           std::vector<DWORD>& holders)
{
    const Deadline until(kHolderWaitMs);
    for (;;) {
        if (const std::optional<Attempt> answer = AnswerOf(file.TryDelete()))
            return answer;
        std::optional<Holding> first = WhoHolds(file.Identity(), services);
        if (!first)
            return std::nullopt;
        if (first->others.empty()) {
            if (const std::optional<Attempt> answer = AnswerOf(file.TryDelete()))
                return answer;
            std::optional<Holding> second = WhoHolds(file.Identity(), services);
            if (!second)
                return std::nullopt;
            if (second->others.empty())
                return LockHandleIn(*first, *second, before) ? std::optional(Attempt::Works) : std::nullopt;
            first = std::move(second);
        }
        holders = first->others;
        if (until.Passed())
            return Attempt::HeldByNamed;
        WaitForHoldersToGo(*first, until);
    }
}

// Where the system cannot say who holds the file, the control beside it
// tells a program that opens new files from the lock. The check: a free
// control goes at once, for the release proves what the refusal was.
Attempt AttemptBesideControl(TestFile& file, TestFile& control, LONGLONG spacing)
{
    const Deadline until(kHolderWaitMs);
    bool controlHeld = false;
    for (;;) {
        if (const std::optional<Attempt> answer = AnswerOf(file.TryDelete()))
            return *answer;
        // The test file refused its delete; a control that another program
        // holds refuses too, and then the refusal may be that program's.
        switch (control.TryDelete()) {
        case DeleteOutcome::Deleted:
            if (!controlHeld) {
                // Nothing held the control: a program that opened both files
                // as they appeared, for the same time, lets go of the test
                // file at most `spacing` after it. One whose hold varies from
                // file to file still holds it at the release, which tells.
                WaitTicks(spacing);
                return AnswerOf(file.TryDelete()).value_or(Attempt::Works);
            }
            // The control was held and has just been let go: the test file
            // may be held a little longer. Only a refusal that outlasts a
            // holder's bound is the lock's.
            for (const Deadline lag(kHolderWaitMs); !lag.Passed();) {
                Deadline::Pause();
                if (const std::optional<Attempt> answer = AnswerOf(file.TryDelete()))
                    return *answer;
            }
            return Attempt::Works;
        case DeleteOutcome::Refused:
            controlHeld = true;
            break;
        case DeleteOutcome::Lingers:
        case DeleteOutcome::Missing:
        case DeleteOutcome::NotThisFile:
            return Attempt::ControlLost;
        }
        if (until.Passed())
            return Attempt::HeldByOthers;
        Deadline::Pause();
    }
}

// The window, whose verdict nothing proves later: the refusal is the lock's
// only once it has outlasted a holder's bound since the control was last
// seen held. The control stays beside the test file meanwhile, so that a
// program that opens new files late (a backup agent, a loaded scanner) meets
// it there rather than finding it gone, and goes only at the verdict. The
// test file is watched between two looks at the control: a program that
// keeps reopening it alone leaves it free only between two of its opens,
// and a lock never does. A refusal for sharing counts only once the watch
// has covered most of that bound with tries close together: a loaded machine
// that lets the watching thread try only now and then would miss every one
// of those moments. The bound then runs on, up to its own limit, after which
// the tool cannot tell.
Attempt AttemptBesideKeptControl(TestFile& file, TestFile& control)
{
    const Deadline until(kHolderWaitMs);
    const Deadline watchLimit(kWatchLimitMs);
    Deadline quiet(kHolderWaitMs);
    WatchCoverage coverage;  // since the control was last seen held
    for (;;) {
        const FineDeadline watch = FineDeadline::InMs(kHolderPollMs, &coverage);
        if (const std::optional<Attempt> answer = AnswerOf(file.TryDelete(watch)))
            return *answer;
        const bool watched = !coverage.RefusedForSharing() || coverage.CoveredMs() >= kWatchCoveredMs;
        const bool settled = quiet.Passed() && watched;
        const ControlLook look = KeptControlLook(settled ? control.TryDelete() : control.Probe(), settled, until.Passed());
        if (look.answer)
            return *look.answer;
        if (look.heldAgain) {
            quiet = Deadline(kHolderWaitMs);
            coverage = WatchCoverage();
        } else if (quiet.Passed() && !watched && watchLimit.Passed()) {
            return Attempt::Unwatched;
        }
        // Refused other than for sharing: nothing to watch for. Watched: on
        // at once, the window's messages answered in between.
        Deadline::Pause(watch.Passed() ? 0 : kHolderPollMs);
    }
}

// `spacing`: how long the steps took from the control's creation to the test
// file's last step, in performance-counter ticks.
Attempt AttemptDelete(TestFile& file, TestFile& control, LONGLONG spacing, const DetectionServices& services,
                      const std::optional<std::vector<HANDLE>>& before, std::vector<DWORD>& holders)
{
    if (const std::optional<Attempt> answer = AttemptAmongHolders(file, services, before, holders))
        return *answer;
    if (services.provesAtRelease)
        return AttemptBesideControl(file, control, spacing);
    return AttemptBesideKeptControl(file, control);
}

std::vector<std::wstring> NamesOf(const std::vector<DWORD>& processes)
{
    std::vector<std::wstring> names;
    for (const DWORD id : processes)
        names.push_back(ProcessName(id));
    return names;
}

}  // namespace

std::optional<std::vector<DWORD>> OtherProcessesUsing(const TestFile& file, const DetectionServices& services)
{
    std::optional<Holding> holding = WhoHolds(file.Identity(), services);
    if (!holding)
        return std::nullopt;
    return std::move(holding->others);
}

std::wstring HeldBy(const std::vector<std::wstring>& programs)
{
    if (programs.empty())
        return L"another program";
    std::wstring text = programs.size() == 1 ? L"another program, " : L"other programs, ";
    for (size_t i = 0; i < programs.size(); ++i)
        text += (i ? L", " : L"") + programs[i];
    return text + L",";
}

std::vector<std::wstring> OtherHoldersOf(const TestFile& file, const DetectionServices& services)
{
    if (const std::optional<std::vector<DWORD>> others = OtherProcessesUsing(file, services))
        return NamesOf(*others);
    return services.fileHolders ? services.fileHolders(file.Path()) : std::vector<std::wstring>();
}

DetectionOutcome RunDetection(const FolderLookup& folder, const DetectionServices& services, const KeepTestFile& keep)
{
    // The name's time is the click's, not the lookup's.
    const SYSTEMTIME now = services.localTime();
    const std::wstring where = folder();
    LARGE_INTEGER firstStep, lastStep;
    QueryPerformanceCounter(&firstStep);
    TestFiles files = CreateTestFiles(where, now, services.fileSteps, services.namingMs, keep);
    TestFile& file = files.test;
    TestFile& control = files.control;
    control.ServeAsControlOf(file.Path());
    // Removes what is not the lock's to hold, waiting for passing holders
    // until `until`; what remains goes to the clean-up.
    const auto keepRemaining = [&](bool removeTestFile, const Deadline& until) {
        control.RemoveWithin(until);
        if (removeTestFile)
            file.RemoveWithin(until);
        // Held, or kept by a folder that took its delete: named either way.
        if (control.Remains())
            file.AttachControl(std::move(control));
        if (file.Held() || file.Locked() || file.RemainingControl())
            keep(std::move(file));
    };
    const Deadline proof(kHolderWaitMs);
    try {
        // Every step to the control first, then the same to the test file, so
        // that a program that reacts to new files, writes, closes or
        // attribute changes meets the control whenever it meets the test file.
        control.WriteEntry(services.fileSteps);
        file.WriteEntry(services.fileSteps);
        control.LetGoOfName();
        file.LetGoOfName();
        control.MakeReadOnly(services.fileSteps);
        file.MakeReadOnly(services.fileSteps);
        control.ProveDeletable(proof);
        file.ProveDeletable(proof);
        QueryPerformanceCounter(&lastStep);
    } catch (...) {
        keepRemaining(true, proof);
        throw;
    }
    // Every handle of this process to the test file now is the tool's: one
    // that the lock's call leaves is the lock's.
    const std::optional<std::vector<HANDLE>> before = OwnHandlesOn(file, services);
    services.lockAppend(file.AnsiPath());
    file.MarkLocked();
    std::vector<DWORD> named;
    const Attempt attempt =
        AttemptDelete(file, control, lastStep.QuadPart - firstStep.QuadPart, services, before, named);
    const std::wstring path = file.Path();
    // Asked while the holders still hold, before anything lets go: the
    // control's, which no lock holds.
    const std::vector<std::wstring> holders =
        attempt == Attempt::HeldByNamed                              ? NamesOf(named)
        : attempt == Attempt::HeldByOthers && services.fileHolders ? services.fileHolders(control.Path())
                                                                     : std::vector<std::wstring>();
    if (attempt == Attempt::Works)
        file.MarkShownWorking();
    // Kept whatever came of it: the clean-up takes the path out of the lock.
    keepRemaining(false, Deadline(attempt == Attempt::HeldByOthers || attempt == Attempt::HeldByNamed ? 0 : kHolderWaitMs));
    const VerdictWords words = VerdictOfAttempt(path, attempt, holders);
    if (words.verdict != ProvenVerdict::CouldNotTell)
        return {path, words.verdict == ProvenVerdict::Works};
    if (attempt == Attempt::HeldByNamed)
        throw EHeldByOthers(words.message);
    throw Exception(words.message);
}
