#include "ReparseTag.h"

bool IsNameSurrogate(DWORD attributes, DWORD tag) noexcept
{
    constexpr DWORD kNameSurrogateBit = 0x20000000;  // IsReparseTagNameSurrogate
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (tag & kNameSurrogateBit) != 0;
}

bool IsLinkItself(HANDLE file, DWORD attributes) noexcept
{
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return false;
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info))
        return true;
    return IsNameSurrogate(info.FileAttributes, info.ReparseTag);
}
