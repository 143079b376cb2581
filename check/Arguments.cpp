#include "Arguments.h"

const wchar_t kUsage[] =
    L"Usage: TamrelCheck [--folder DIR] [--json]\r\n"
    L"       TamrelCheck --release-leftovers [--folder DIR] [--json]\r\n"
    L"       TamrelCheck --register-event-source | --unregister-event-source\r\n"
    L"       TamrelCheck --help | --version\r\n"
    L"\r\n"
    L"Tests whether the Tamrel file lock is in force: creates a test file in DIR\r\n"
    L"(default: the desktop of the account the check runs as), puts it under the\r\n"
    L"lock, tries to delete it, then takes it out of the lock and removes it.\r\n"
    L"Prints one line: the verdict, or why the check could not run.\r\n"
    L"\r\n"
    L"--release-leftovers  takes the tools' own test files left in DIR out of the\r\n"
    L"                     lock and removes them; nothing else is touched.\r\n"
    L"--json               prints one JSON object instead of the line.\r\n"
    L"--register-event-source  lets Event Viewer show the sentences of the events\r\n"
    L"                     that each run writes to the Application log.\r\n"
    L"\r\n"
    L"Exit codes: 0  Tamrel works properly (no leftovers remain)\r\n"
    L"            1  Tamrel is not working properly\r\n"
    L"            2  the check could not run (leftovers remain)";

namespace {

// A value that looks like an option is a forgotten value, not a folder
// (one named so is given as .\--name).
// No Windows path holds a quote: one in the value is a command line whose
// backslash before the closing quote escaped it ("C:\dir\" --json).
bool IsFolderValue(const std::wstring& value)
{
    return !value.empty() && value.rfind(L"--", 0) != 0 && value.find(L'"') == std::wstring::npos;
}

}  // namespace

std::optional<CheckArguments> ParseArguments(const std::vector<std::wstring>& arguments)
{
    CheckArguments parsed;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if (argument == L"--help" || argument == L"-h" || argument == L"/?") {
            // Help and version stand alone.
            if (arguments.size() != 1)
                return std::nullopt;
            parsed.action = CheckArguments::Action::Help;
        } else if (argument == L"--version") {
            if (arguments.size() != 1)
                return std::nullopt;
            parsed.action = CheckArguments::Action::Version;
        } else if (argument == L"--register-event-source" || argument == L"--unregister-event-source") {
            if (arguments.size() != 1)
                return std::nullopt;
            parsed.action = argument == L"--register-event-source" ? CheckArguments::Action::RegisterEvents
                                                                   : CheckArguments::Action::UnregisterEvents;
        } else if (argument == L"--json" && !parsed.json) {
            parsed.json = true;
        } else if (argument == L"--release-leftovers" && parsed.action != CheckArguments::Action::ReleaseLeftovers) {
            parsed.action = CheckArguments::Action::ReleaseLeftovers;
        } else if (argument == L"--folder" && !parsed.folder && i + 1 < arguments.size() &&
                   IsFolderValue(arguments[i + 1])) {
            parsed.folder = arguments[++i];
        } else {
            return std::nullopt;
        }
    }
    // Help and version print no record.
    if (parsed.json && (parsed.action == CheckArguments::Action::Help || parsed.action == CheckArguments::Action::Version))
        return std::nullopt;
    return parsed;
}

std::optional<std::wstring> ArgumentHint(const std::vector<std::wstring>& arguments)
{
    for (const std::wstring& argument : arguments)
        if (argument.find(L'"') != std::wstring::npos)
            return L"A folder holds no quote (\"): a backslash just before a closing quote escapes it, so leave the "
                   L"final backslash out (\"C:\\dir\" or \"C:\\dir\\.\").";
    return std::nullopt;
}
