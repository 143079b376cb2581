// What the program file says of itself: its version resource and manifest.
#include <gtest/gtest.h>

#include <string>

#include "ToolSession.h"

namespace {

const wchar_t* const kPrograms[] = {L"TamrelDetectTool.exe", L"TamrelCheck.exe"};

std::wstring ProgramPath(const wchar_t* name) { return E2eDirectory() + L"holding\\" + name; }

std::wstring VersionString(const std::vector<BYTE>& data, const wchar_t* name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(data.data(), key.c_str(), &value, &length) || !value)
        return L"<absent>";
    return static_cast<const wchar_t*>(value);
}

TEST(ProgramFile, VersionResourceNamesTheProductAndItsVersion)
{
    for (const wchar_t* name : kPrograms) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        const std::wstring program = ProgramPath(name);
        const DWORD size = GetFileVersionInfoSizeW(program.c_str(), nullptr);
        ASSERT_GT(size, 0u) << "no version resource";
        std::vector<BYTE> data(size);
        ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, data.data()));

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(TOOL_VERSION_MS));
        EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(TOOL_VERSION_LS));
        EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
        EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
        EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

        EXPECT_EQ(VersionString(data, L"ProductName"), L"Tamrel Detect Tool");
        EXPECT_EQ(VersionString(data, L"FileVersion"), TOOL_VERSION);
        EXPECT_EQ(VersionString(data, L"ProductVersion"), TOOL_VERSION);
        EXPECT_EQ(VersionString(data, L"OriginalFilename"), name);
        EXPECT_NE(VersionString(data, L"FileDescription"), L"<absent>");
    }
}

TEST(ProgramFile, ManifestAsksForAdministratorRightsAndCarriesTheVersion)
{
    for (const wchar_t* name : kPrograms) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        const std::wstring program = ProgramPath(name);
        HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_TRUE(module);
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        ASSERT_TRUE(found) << "no process manifest";
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
        const std::string manifest(bytes, SizeofResource(module, found));
        FreeLibrary(module);

        for (const char* expected :
             {"manifestVersion=\"1.0\"", "version=\"" TOOL_VERSION_NARROW "\"", "processorArchitecture=\"x86\"",
              "type=\"win32\"", "level=\"requireAdministrator\"", "uiAccess=\"false\""}) {
            SCOPED_TRACE(expected);
            EXPECT_NE(manifest.find(expected), std::string::npos);
        }
        // Classic controls and no density awareness.
        EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos);
        EXPECT_EQ(manifest.find("dpiAware"), std::string::npos);
    }
}


}  // namespace
