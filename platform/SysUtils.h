#pragma once
// Small text helpers of the run-time layer.
#include <string>

// Decimal text of `value`, at least `minDigits` digits with leading zeros.
std::wstring IntToStr(long long value, unsigned minDigits = 1);

// The folder with exactly one trailing backslash added when it has none.
std::wstring WithTrailingBackslash(std::wstring folder);

