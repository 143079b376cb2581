#pragma once
// Small text helpers of the run-time layer.
#include <string>

// Decimal text of `value`, at least `minDigits` digits with leading zeros.
std::wstring IntToStr(long long value, unsigned minDigits = 1);

// The folder with exactly one trailing backslash added when it has none.
std::wstring WithTrailingBackslash(std::wstring folder);

// The folder part of a path, with its final backslash; empty when there is none.
std::wstring FolderOf(const std::wstring& path);

// The same text, letters compared without their case as the file system
// compares names (ordinal, not by a language's rules).
bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b);

