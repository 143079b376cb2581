#pragma once
// What a record of a check names besides its outcome: when, where, who, and
// which lock library answered.
#include <windows.h>

#include <optional>
#include <string>

// The computer's name; empty when the system cannot say.
std::wstring ComputerName();
// The account the process runs as, DOMAIN\name; empty when unknown.
std::wstring AccountName();
// UTC time as ISO 8601 with milliseconds and Z: 2026-12-24T09:30:15.123Z.
std::wstring Iso8601(const SYSTEMTIME& utc);
// "a.b.c.d" from the module's version resource; nothing when it has none.
std::optional<std::wstring> FileVersionOf(HMODULE module);
