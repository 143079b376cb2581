#pragma once
// The file version of a version resource, read by its structure as the
// system's version functions read it: the root block VS_VERSION_INFO and its
// value, a VS_FIXEDFILEINFO.
#include <windows.h>

#include <optional>
#include <string>

// "a.b.c.d", or nothing where the root block has no fixed part, another key,
// a wrong signature or too few bytes.
std::optional<std::wstring> FixedFileVersion(const BYTE* bytes, DWORD size);
