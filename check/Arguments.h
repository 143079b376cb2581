#pragma once
// The check's command line.
#include <optional>
#include <string>
#include <vector>

struct CheckArguments {
    enum class Action { Check, ReleaseLeftovers, Help, Version, RegisterEvents, UnregisterEvents };
    Action action = Action::Check;
    std::optional<std::wstring> folder;  // as given; relative to the current folder
    bool json = false;                   // one JSON object instead of the plain line
};

// Nothing when the arguments are not understood.
std::optional<CheckArguments> ParseArguments(const std::vector<std::wstring>& arguments);

extern const wchar_t kUsage[];

// A line that says why the arguments were refused, where the usage alone
// would not: a quote in a value, which a final backslash before the closing
// quote leaves there.
std::optional<std::wstring> ArgumentHint(const std::vector<std::wstring>& arguments);
