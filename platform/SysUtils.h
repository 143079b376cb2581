#pragma once
// Small text helpers of the run-time layer.
#include <string>

// Decimal text of `value`, at least `minDigits` digits with leading zeros.
std::wstring IntToStr(long long value, unsigned minDigits = 1);

// The folder with exactly one trailing backslash added when it has none.
std::wstring WithTrailingBackslash(std::wstring folder);

// An existing folder in the one spelling the system gives it: a full path,
// "." and ".." and doubled backslashes gone, each name in its long form,
// ending in a backslash; so that every run names one file the same way.
// Empty when the folder cannot be found.
std::wstring NormalFolderPath(const std::wstring& folder);
