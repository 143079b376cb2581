#pragma once
// Small text helpers of the run-time layer.
#include <string>

// Decimal text of `value`, at least `minDigits` digits with leading zeros.
std::wstring IntToStr(long long value, unsigned minDigits = 1);
