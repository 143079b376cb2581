#include "lock/DesktopPath.h"

#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "support/DesktopRedirect.h"
#include "support/Links.h"
#include "support/TempFolder.h"

namespace {

TEST(DesktopPath, AddsExactlyOneTrailingBackslash)
{
    const struct {
        const wchar_t* directory;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\users\\someone\\Desktop", L"C:\\users\\someone\\Desktop\\"},
        {L"C:\\users\\someone\\Desktop\\", L"C:\\users\\someone\\Desktop\\"},
        {L"C:\\", L"C:\\"},
        {L"\\\\server\\share", L"\\\\server\\share\\"},
        {L"", L"\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "directory " << testing::PrintToString(std::wstring(c.directory)));
        EXPECT_EQ(WithTrailingBackslash(c.directory), c.expected);
    }
}

TEST(DesktopPath, OrdinaryFolderGetsOneBackslash)
{
    TempFolder folder;
    std::wstring withoutSlash = folder.Path();
    withoutSlash.pop_back();
    DesktopRedirect redirect(withoutSlash);
    EXPECT_EQ(GetDesktopPath(), folder.Path());
}

TEST(DesktopPath, DriveRootGetsNoSecondBackslash)
{
    DesktopRedirect redirect(L"C:\\");
    EXPECT_EQ(GetDesktopPath(), L"C:\\");
}

TEST(DesktopPath, MissingOrUnsetDesktopIsAnError)
{
    TempFolder folder;
    for (const std::wstring& configured : {folder.Path() + L"gone", std::wstring()}) {
        SCOPED_TRACE(testing::PrintToString(configured));
        DesktopRedirect redirect(configured);
        try {
            GetDesktopPath();
            ADD_FAILURE() << "no error raised";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), L"Unable to find the desktop folder");
        }
    }
    EXPECT_FALSE(FileExists(folder.Path() + L"gone")) << "the lookup created the folder";
}

// However the setting spells the folder, the lock gets one spelling of it.
TEST(DesktopPath, EverySpellingOfTheFolderGivesOnePath)
{
    TempFolder folder;
    const std::wstring deep = folder.Path() + L"A long folder name\\";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    std::wstring withDoubled = deep;
    withDoubled.insert(folder.Path().size(), L"\\");
    for (const std::wstring& spelling : {deep + L".", deep + L"..\\A long folder name", withDoubled,
                                         ShortPathOf(deep)}) {
        SCOPED_TRACE(testing::PrintToString(spelling));
        ASSERT_FALSE(spelling.empty());
        DesktopRedirect redirect(spelling);
        EXPECT_EQ(GetDesktopPath(), deep);
    }
}

// Another drive for the same folder, or a link to it, still names the folder
// itself: a path the lock was given through one is the path it is asked to
// release through the other.
TEST(DesktopPath, AnotherDriveOrALinkGivesTheFolderItself)
{
    TempFolder folder;
    const std::wstring deep = folder.Path() + L"Desktop\\";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    const std::wstring link = folder.Path() + L"link";
    if (!MakeSymbolicLink(link, deep, true))
        GTEST_SKIP() << "no symbolic link to a folder could be made here";
    const OtherDrive drive(deep);
    if (drive.Path().empty())
        GTEST_SKIP() << "no other drive for a folder could be made here";
    for (const std::wstring& spelling : {drive.Path(), link, link + L"\\"}) {
        SCOPED_TRACE(testing::PrintToString(spelling));
        DesktopRedirect redirect(spelling);
        EXPECT_EQ(GetDesktopPath(), deep);
    }
}

}  // namespace
