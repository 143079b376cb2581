/*
 * Writes entries through TIniFile into a temporary folder, then checks the result both as raw
 * bytes and through the Windows profile reader, and checks the error a refused write raises.
 */
#include "platform/IniFile.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "support/TempFolder.h"

namespace {

std::wstring ReadEntry(const std::wstring& file, const wchar_t* section, const wchar_t* key)
{
    wchar_t value[64] = {};
    // The default tells a missing key from an empty value; anything past 63 characters is cut.
    GetPrivateProfileStringW(section, key, L"<absent>", value, 64, file.c_str());
    return value;
}

TEST(IniFile, CreatesTheFileAndHasItOnDiskWhenReleased)
{
    TempFolder folder;
    const std::wstring path = folder.Path() + L"settings";
    {
        // The inner block destroys ini before the file is read back.
        TIniFile ini(path);
        ini.WriteString(L"test", L"test", L"test");
        ini.WriteString(L"other", L"key", L"value");
    }
    const std::string bytes = ReadFileBytes(path);
    // A narrow search: UTF-16 text, with a zero byte after each letter, would not match.
    EXPECT_NE(bytes.find("[test]"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("test=test"), std::string::npos) << bytes;
    EXPECT_EQ(ReadEntry(path, L"test", L"test"), L"test");
    EXPECT_EQ(ReadEntry(path, L"other", L"key"), L"value");
}

TEST(IniFile, RefusedWriteRaisesWithTheFileName)
{
    TempFolder folder;
    const std::wstring path = folder.Path() + L"missing\\settings";
    try {
        TIniFile ini(path);
        ini.WriteString(L"test", L"test", L"test");
        FAIL() << "no error raised";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), L"Unable to write to " + path);
    }
    EXPECT_FALSE(FileExists(path));
}

}  // namespace
