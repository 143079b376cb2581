// How a program without the static import loads the lock library on a
// system that lacks the LOAD_LIBRARY_SEARCH_* flags: from its own folder or
// the system folder by full path, never from the current folder. Built into
// two folders, one with a stand-in beside the program and one without; both
// run with a folder holding another stand-in as the current folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "lock/VostrinApi.h"
#include "platform/Exceptions.h"
#include "platform/LibrarySearch.h"
#include "support/LockJournal.h"
#include "support/ProgramFolder.h"
#include "support/TempFolder.h"

namespace {

// The stand-in that sits in the current folder, journaling beside itself.
std::wstring PlantedFolder() { return ProgramFolder() + L"..\\planted\\"; }

class LockLoad : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FileExists(PlantedFolder() + L"Vostrin.dll")) << "no stand-in in the folder that is made current";
        ASSERT_TRUE(SetCurrentDirectoryW(PlantedFolder().c_str()));
    }

    LockJournal planted{PlantedFolder()};
};

// Both ways of loading: with the search flags where the system has them,
// and without, as on a system that lacks them.
std::vector<bool> Ways()
{
    if (LibrarySearchFlagsAvailable())
        return {true, false};
    return {false};
}

TEST_F(LockLoad, EitherWayTheProgramsFolderIsUsed)
{
    ASSERT_TRUE(FileExists(ProgramFolder() + L"Vostrin.dll")) << "no stand-in beside the program";
    for (const bool flags : Ways()) {
        SCOPED_TRACE(flags ? "with the search flags" : "without the search flags");
        LockJournal beside;
        const LockLibrary lock = LoadLockLibrary(flags);
        lock.append("");
        EXPECT_EQ(beside.Calls().size(), 1u) << "the library beside the program did not answer";
        EXPECT_TRUE(planted.Calls().empty()) << "the library in the current folder answered";
    }
}

TEST_F(LockLoad, EitherWayTheCurrentFolderIsNeverUsed)
{
    if (LockLibraryInSystemFolder())
        GTEST_SKIP() << "a Vostrin.dll stands in the system folder, which every program finds: a load that must find "
                        "no library would call the real lock";
    ASSERT_FALSE(FileExists(ProgramFolder() + L"Vostrin.dll")) << "a stand-in beside the program";
    for (const bool flags : Ways()) {
        SCOPED_TRACE(flags ? "with the search flags" : "without the search flags");
        try {
            LoadLockLibrary(flags).append("");
            ADD_FAILURE() << "a lock library was loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), L"Unable to load the lock library Vostrin.dll");
        }
        EXPECT_TRUE(planted.Calls().empty()) << "the library in the current folder answered";
    }
}

}  // namespace
