#pragma once
// Which reparse points stand for another name. A symbolic link, a junction
// or a mount point (name surrogates) leads elsewhere; a cloud-file
// placeholder (a desktop in OneDrive), a deduplicated or compressed file is
// the file itself, with its attribute FILE_ATTRIBUTE_REPARSE_POINT
// (Microsoft: IsReparseTagNameSurrogate; Placeholders, cloud files).
#include <windows.h>

// The attributes and the reparse tag `tag` of a reparse point name a link.
bool IsNameSurrogate(DWORD attributes, DWORD tag) noexcept;

// The open file or folder is a link (a name surrogate), as its handle tells
// (FileAttributeTagInfo); where the system cannot tell the tag, any reparse
// point counts as one.
bool IsLinkItself(HANDLE file, DWORD attributes) noexcept;
