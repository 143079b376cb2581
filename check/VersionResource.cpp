#include "VersionResource.h"

#include <cstring>

#include "platform/SysUtils.h"

std::optional<std::wstring> FixedFileVersion(const BYTE* bytes, DWORD size)
{
    // wLength, wValueLength, wType, then the key, padded to 32 bits.
    constexpr wchar_t kKey[] = L"VS_VERSION_INFO";
    constexpr DWORD kKeyOffset = 3 * sizeof(WORD), kKeyBytes = sizeof kKey;
    constexpr DWORD kValueOffset = (kKeyOffset + kKeyBytes + 3) & ~3u;
    if (!bytes || size < kValueOffset)
        return std::nullopt;
    WORD header[3];
    std::memcpy(header, bytes, sizeof header);
    const DWORD length = header[0] < size ? header[0] : size;
    if (header[1] < sizeof(VS_FIXEDFILEINFO) || kValueOffset + sizeof(VS_FIXEDFILEINFO) > length ||
        std::memcmp(bytes + kKeyOffset, kKey, kKeyBytes) != 0)
        return std::nullopt;
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, bytes + kValueOffset, sizeof info);
    if (info.dwSignature != 0xFEEF04BD)
        return std::nullopt;
    return IntToStr(HIWORD(info.dwFileVersionMS)) + L"." + IntToStr(LOWORD(info.dwFileVersionMS)) + L"." +
           IntToStr(HIWORD(info.dwFileVersionLS)) + L"." + IntToStr(LOWORD(info.dwFileVersionLS));
}
