// The lock test for management agents: one detection and its clean-up, no
// window, an exit code and one line on the standard output.
#include <windows.h>

#include <exception>
#include <optional>
#include <vector>

#include "Arguments.h"
#include "ConsoleText.h"
#include "Interruption.h"
#include "lock/CleanUp.h"
#include "lock/DesktopPath.h"
#include "lock/Detection.h"
#include "lock/Leftovers.h"
#include "platform/ErrorText.h"
#include "platform/Exceptions.h"
#include "platform/LibrarySearch.h"
#include "platform/SysUtils.h"

namespace {

// The exit codes, a contract with the scripts that run the check.
constexpr int kWorks = 0;
constexpr int kNotWorking = 1;
constexpr int kCouldNotRun = 2;

std::wstring TestFolder(const CheckArguments& arguments)
{
    if (!arguments.folder)
        return GetDesktopPath();
    // A relative folder is taken from the current folder.
    const DWORD size = GetFullPathNameW(arguments.folder->c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length = size ? GetFullPathNameW(arguments.folder->c_str(), size, full.data(), nullptr) : 0;
    if (length == 0 || length >= size)
        throw Exception(L"Unable to find the folder " + *arguments.folder);
    full.resize(length);
    // One spelling for the lock however the folder was typed (short names, another
    // form of the same path); a missing folder stays as typed, for its error.
    const std::wstring normal = NormalFolderPath(full);
    return normal.empty() ? WithTrailingBackslash(std::move(full)) : normal;
}

// What the line adds when the clean-up could not remove the test file: its
// path and the command that removes it once nothing holds it any more. The
// folder is given as "<folder>." so that its final backslash cannot quote.
std::wstring Remaining(const std::wstring& path, const std::wstring& folder)
{
    return L" The test file " + path + L" could not be removed; TamrelCheck --release-leftovers --folder \"" + folder +
           L".\" removes it.";
}

// One detection and, whatever its end, the clean-up of the file it made;
// prints the line and gives the exit code.
int DetectAndCleanUp(const std::wstring& folder, const DetectionServices& services)
{
    std::optional<TestFile> file;
    std::wstring line;
    int exitCode = kCouldNotRun;
    try {
        const DetectionOutcome outcome =
            RunDetection([&folder] { return folder; }, services, [&file](TestFile&& made) { file.emplace(std::move(made)); });
        line = outcome.Verdict();
        exitCode = outcome.lockWorks ? kWorks : kNotWorking;
    } catch (...) {
        line = ErrorTextOf(std::current_exception()).value_or(L"The check was stopped.");
    }
    if (file) {
        CleanUpTestFile(*file, services);
        if (file->Remains())
            line += (line.empty() || line.back() == L'.' ? L"" : L".") + Remaining(file->Path(), folder);
    }
    WriteLine(STD_OUTPUT_HANDLE, line);
    return exitCode;
}

int Check(const CheckArguments& arguments)
{
    const std::wstring folder = TestFolder(arguments);
    const DetectionServices services = DetectionServices::For(LoadLockLibrary());
    if (arguments.action == CheckArguments::Action::ReleaseLeftovers) {
        const LeftoverCount count = ReleaseLeftovers(folder, services);
        WriteLine(STD_OUTPUT_HANDLE, L"Released " + IntToStr(count.released) +
                                         (count.released == 1 ? L" leftover test file; " : L" leftover test files; ") +
                                         IntToStr(count.failed) + L" could not be released" +
                                         (count.inUse ? L"; " + IntToStr(count.inUse) + L" in use by a running check or window" : L""));
        return count.failed == 0 && count.inUse == 0 ? kWorks : kCouldNotRun;
    }
    return DetectAndCleanUp(folder, services);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // No one is there to answer a dialog: the system shows none for this process.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    RestrictLibrarySearch();
    const InterruptionGuard guard;

    const std::optional<CheckArguments> arguments = ParseArguments(std::vector<std::wstring>(argv + 1, argv + argc));
    if (!arguments) {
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
    default:
        break;
    }
    try {
        return Check(*arguments);
    } catch (...) {
        WriteLine(STD_OUTPUT_HANDLE, ErrorTextOf(std::current_exception()).value_or(L"The check was stopped."));
        return kCouldNotRun;
    }
}
