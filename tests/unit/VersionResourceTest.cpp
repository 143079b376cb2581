#include "check/VersionResource.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A version resource's bytes: the root block with its key and, when given, a
// fixed part; then `tail` (child blocks, as a string table would be).
std::vector<BYTE> Resource(const wchar_t* key, const VS_FIXEDFILEINFO* fixed, const std::vector<BYTE>& tail = {})
{
    std::vector<BYTE> bytes(6);
    const size_t keyBytes = (std::wcslen(key) + 1) * sizeof(wchar_t);
    bytes.insert(bytes.end(), reinterpret_cast<const BYTE*>(key), reinterpret_cast<const BYTE*>(key) + keyBytes);
    bytes.resize((bytes.size() + 3) & ~size_t{3});
    WORD valueLength = 0;
    if (fixed) {
        bytes.insert(bytes.end(), reinterpret_cast<const BYTE*>(fixed), reinterpret_cast<const BYTE*>(fixed + 1));
        valueLength = sizeof *fixed;
    }
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const WORD header[3] = {static_cast<WORD>(bytes.size()), valueLength, 0};
    std::memcpy(bytes.data(), header, sizeof header);
    return bytes;
}

VS_FIXEDFILEINFO Fixed(WORD a, WORD b, WORD c, WORD d, DWORD signature = 0xFEEF04BD)
{
    VS_FIXEDFILEINFO info{};
    info.dwSignature = signature;
    info.dwStrucVersion = 0x10000;
    info.dwFileVersionMS = MAKELONG(b, a);
    info.dwFileVersionLS = MAKELONG(d, c);
    return info;
}

// A fixed part's bytes on their own, as a crafted child block may carry them.
std::vector<BYTE> Bytes(const VS_FIXEDFILEINFO& info)
{
    const auto* p = reinterpret_cast<const BYTE*>(&info);
    return std::vector<BYTE>(p, p + sizeof info);
}

TEST(VersionResource, TheRootBlocksFixedPartAloneGivesTheVersion)
{
    const VS_FIXEDFILEINFO real = Fixed(1, 2, 3, 4), badSignature = Fixed(1, 0, 0, 0, 0);
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
        std::optional<std::wstring> version;
    } cases[] = {
        {"well formed", Resource(L"VS_VERSION_INFO", &real), L"1.2.3.4"},
        {"a signature further on does not count", Resource(L"VS_VERSION_INFO", &real, Bytes(Fixed(9, 9, 9, 9))),
         L"1.2.3.4"},
        // What a scan for the signature took for the version.
        {"no fixed part, a signature in a child", Resource(L"VS_VERSION_INFO", nullptr, Bytes(Fixed(7, 7, 7, 7))),
         std::nullopt},
        {"a fixed part with a wrong signature, a right one after it",
         Resource(L"VS_VERSION_INFO", &badSignature, Bytes(Fixed(9, 9, 9, 9))), std::nullopt},
        {"another key", Resource(L"VS_VERSION_INFX", &real), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FixedFileVersion(c.bytes.data(), static_cast<DWORD>(c.bytes.size())), c.version);
    }
    // Cut short, before and inside the fixed part.
    const std::vector<BYTE> whole = Resource(L"VS_VERSION_INFO", &real);
    for (DWORD size : {DWORD{0}, DWORD{10}, DWORD{40}, static_cast<DWORD>(whole.size() - 1)})
        EXPECT_EQ(FixedFileVersion(whole.data(), size), std::nullopt) << size;
    EXPECT_EQ(FixedFileVersion(nullptr, 100), std::nullopt);
}

// A block of the resource: its header, its key, a text value where given,
// and its children, each on a 32-bit boundary.
std::vector<BYTE> BlockOf(const wchar_t* key, const wchar_t* text, const std::vector<std::vector<BYTE>>& children = {})
{
    std::vector<BYTE> bytes(6);
    const auto append = [&bytes](const void* data, size_t size) {
        bytes.insert(bytes.end(), static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
        bytes.resize((bytes.size() + 3) & ~size_t{3});
    };
    append(key, (std::wcslen(key) + 1) * sizeof(wchar_t));
    const WORD textLength = text ? static_cast<WORD>(std::wcslen(text) + 1) : 0;
    if (text)
        append(text, textLength * sizeof(wchar_t));
    for (const std::vector<BYTE>& child : children)
        append(child.data(), child.size());
    const WORD header[3] = {static_cast<WORD>(bytes.size()), textLength, 1};
    std::memcpy(bytes.data(), header, sizeof header);
    return bytes;
}

TEST(VersionResource, TheProductNameComesFromAStringTableAlone)
{
    const auto withInfo = [](const wchar_t* infoKey) {
        return BlockOf(L"VS_VERSION_INFO", nullptr,
                       {BlockOf(infoKey, nullptr,
                                {BlockOf(L"040904B0", nullptr, {BlockOf(L"ProductName", L"Tamrel Detect Tool")})})});
    };
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
        std::optional<std::wstring> name;
    } cases[] = {
        {"a string table", withInfo(L"StringFileInfo"), L"Tamrel Detect Tool"},
        // The same shape under the block of another kind, as a crafted resource may have it.
        {"under another block", withInfo(L"VarFileInfo"), std::nullopt},
        {"under a near key", withInfo(L"StringFileInfX"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VersionString(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), L"ProductName"), c.name);
    }
}

}  // namespace
