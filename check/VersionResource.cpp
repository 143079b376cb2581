#include "VersionResource.h"

#include <cstring>
#include <functional>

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

namespace {

constexpr DWORD Aligned(DWORD offset) { return (offset + 3) & ~3u; }

// One block of the resource: wLength, wValueLength, wType, a key, the value
// and child blocks, each on a 32-bit boundary.
struct Block {
    DWORD length = 0;
    std::wstring key;
    DWORD valueOffset = 0, valueBytes = 0, childrenOffset = 0;
};

std::optional<Block> ReadBlock(const BYTE* bytes, DWORD size)
{
    if (size < 6)
        return std::nullopt;
    WORD header[3];
    std::memcpy(header, bytes, sizeof header);
    Block block;
    block.length = header[0] < size ? header[0] : size;
    DWORD offset = 6;
    for (;;) {
        if (offset + sizeof(wchar_t) > block.length)
            return std::nullopt;
        wchar_t c;
        std::memcpy(&c, bytes + offset, sizeof c);
        offset += sizeof c;
        if (c == 0)
            break;
        block.key += c;
    }
    block.valueOffset = Aligned(offset);
    // A text value counts its length in characters.
    block.valueBytes = header[2] == 1 ? header[1] * sizeof(wchar_t) : header[1];
    if (block.valueOffset + block.valueBytes > block.length)
        return std::nullopt;
    block.childrenOffset = Aligned(block.valueOffset + block.valueBytes);
    return block;
}

// Calls `each` with every child of the block at `bytes`, until it answers true.
bool ForEachChild(const BYTE* bytes, const Block& parent, const std::function<bool(const BYTE*, const Block&)>& each)
{
    for (DWORD offset = parent.childrenOffset; offset < parent.length;) {
        const std::optional<Block> child = ReadBlock(bytes + offset, parent.length - offset);
        if (!child || child->length == 0)
            return false;
        if (each(bytes + offset, *child))
            return true;
        offset = Aligned(offset + child->length);
    }
    return false;
}

}  // namespace

std::optional<std::wstring> VersionString(const BYTE* bytes, DWORD size, const std::wstring& name)
{
    const std::optional<Block> root = bytes ? ReadBlock(bytes, size) : std::nullopt;
    if (!root || root->key != L"VS_VERSION_INFO")
        return std::nullopt;
    std::optional<std::wstring> found;
    ForEachChild(bytes, *root, [&](const BYTE* info, const Block& infoBlock) {
        return infoBlock.key == L"StringFileInfo" &&
               ForEachChild(info, infoBlock, [&](const BYTE* table, const Block& tableBlock) {
                   return ForEachChild(table, tableBlock, [&](const BYTE* string, const Block& stringBlock) {
                       if (stringBlock.key != name)
                           return false;
                       std::wstring value(stringBlock.valueBytes / sizeof(wchar_t), L'\0');
                       std::memcpy(value.data(), string + stringBlock.valueOffset, value.size() * sizeof(wchar_t));
                       value.resize(std::wcslen(value.c_str()));
                       found = value;
                       return true;
                   });
               });
    });
    return found;
}

std::optional<std::wstring> ProductNameOfFile(const std::wstring& path)
{
    HMODULE file = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!file)
        return std::nullopt;
    HRSRC found = FindResourceW(file, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));
    HGLOBAL loaded = found ? LoadResource(file, found) : nullptr;
    const auto* bytes = static_cast<const BYTE*>(loaded ? LockResource(loaded) : nullptr);
    std::optional<std::wstring> name = VersionString(bytes, found ? SizeofResource(file, found) : 0, L"ProductName");
    FreeLibrary(file);
    return name;
}

