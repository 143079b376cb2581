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

// The value of `name` ("ProductName", say) in the resource's first string
// table that has it; nothing where there is none.
std::optional<std::wstring> VersionString(const BYTE* bytes, DWORD size, const std::wstring& name);

// The product name in the version resource of the file at `path`, loaded as
// data only (nothing of it runs); nothing where it has none.
std::optional<std::wstring> ProductNameOfFile(const std::wstring& path);
