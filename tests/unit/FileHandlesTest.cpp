// The system's list of open handles, asked who has a file open: this
// process's handles, and another process's that holds the file.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/FileHandles.h"
#include "platform/Handle.h"
#include "support/ProgramFolder.h"
#include "support/TempFolder.h"

namespace {

bool Has(const std::vector<HANDLE>& handles, HANDLE handle)
{
    return std::find(handles.begin(), handles.end(), handle) != handles.end();
}

// A process that does nothing until it is ended, holding what it inherits.
class Child {
public:
    explicit Child(HANDLE inherited)
    {
        std::wstring command = L"\"" + ProgramFolder() + L"..\\e2e\\Watcher.exe\" \"" + idle_.Path() +
                               L".\" 0 0 \"" + idle_.Path() + L"ready\"";
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        std::vector<BYTE> attributes(size);
        startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size);
        UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherited,
                                  sizeof inherited, nullptr, nullptr);
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                           nullptr, &startup.StartupInfo, &info)) {
            CloseHandle(info.hThread);
            process_ = ScopedHandle(info.hProcess);
            id_ = info.dwProcessId;
        }
        DeleteProcThreadAttributeList(startup.lpAttributeList);
    }
    ~Child() { End(); }
    void End()
    {
        if (process_) {
            TerminateProcess(process_.Get(), 0);
            WaitForSingleObject(process_.Get(), 20000);
            process_.Reset();
        }
    }
    DWORD Id() const { return id_; }

private:
    TempFolder idle_;
    ScopedHandle process_;
    DWORD id_ = 0;
};

ScopedHandle Open(const std::wstring& path, DWORD access, DWORD share, bool inheritable = false)
{
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, inheritable};
    return ScopedHandle(CreateFileW(path.c_str(), access, share, &security, OPEN_ALWAYS, 0, nullptr));
}

// Why the list's rows skip under Wine.
constexpr char kNotAsked[] =
    "the tool does not ask this Wine's list of open handles: reading it wedged the wine server's other processes "
    "while console programs started beside it";

TEST(FileHandles, ListNamesOwnHandlesAndAnotherProcessThatHoldsTheFile)
{
    if (!HandleListAsked())
        GTEST_SKIP() << kNotAsked;
    TempFolder folder;
    const std::wstring path = folder.Path() + L"held";
    const ScopedHandle identity = Open(path, FILE_READ_ATTRIBUTES, kShareAll);
    ASSERT_TRUE(identity);
    const std::optional<FileHandles> alone = HandlesOnFile(identity.Get());
    if (!alone)
        GTEST_SKIP() << "the system gives no list of open handles here";
    EXPECT_TRUE(Has(alone->own, identity.Get()));
    ASSERT_TRUE(alone->others);
    EXPECT_TRUE(alone->others->empty());

    // A second handle of this process, and one of another file, which is not listed.
    const ScopedHandle reader = Open(path, GENERIC_READ, kShareAll);
    const ScopedHandle unrelated = Open(folder.Path() + L"other", GENERIC_READ, kShareAll);
    ASSERT_TRUE(reader && unrelated);
    const std::optional<FileHandles> two = HandlesOnFile(identity.Get());
    ASSERT_TRUE(two);
    EXPECT_TRUE(Has(two->own, reader.Get()));
    EXPECT_FALSE(Has(two->own, unrelated.Get()));

    // Another process holds the file without delete sharing: the system refuses a delete.
    ScopedHandle passed = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true);
    ASSERT_TRUE(passed);
    const HANDLE value = passed.Get();
    Child child(value);
    ASSERT_NE(child.Id(), 0u);
    passed.Reset();
    ASSERT_FALSE(DeleteFileW(path.c_str())) << "the child does not hold the file";
    const std::optional<FileHandles> held = HandlesOnFile(identity.Get());
    ASSERT_TRUE(held && held->others);
    EXPECT_EQ(*held->others, (std::vector<ProcessHandle>{{child.Id(), value}}));
    EXPECT_EQ(AllStillOpen({{child.Id(), value}}), std::optional(true));

    child.End();
    EXPECT_EQ(AllStillOpen({{child.Id(), value}}), std::optional(false));
    const std::optional<FileHandles> after = HandlesOnFile(identity.Get());
    ASSERT_TRUE(after && after->others);
    EXPECT_TRUE(after->others->empty());
}

// An answer counts only where it names the handle it was asked about: one
// that does not (a closed handle) is no answer.
TEST(FileHandles, NoAnswerForAHandleTheListDoesNotName)
{
    if (!HandleListAsked())
        GTEST_SKIP() << kNotAsked;
    TempFolder folder;
    ScopedHandle file = Open(folder.Path() + L"gone", FILE_READ_ATTRIBUTES, kShareAll);
    ASSERT_TRUE(file);
    const HANDLE closed = file.Get();
    file.Reset();
    EXPECT_FALSE(HandlesOnFile(closed));
}

}  // namespace
