// The system's list of open handles, asked who has a file open: this
// process's handles, and another process's that holds the file.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "platform/FileHandles.h"
#include "platform/FileProcesses.h"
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

// `answer` until `holds` holds of it, for up to 2 s: on Windows an
// on-access scanner may have a new file open for a moment.
template <class Answer, class Holds>
auto Settled(const Answer& answer, const Holds& holds)
{
    auto got = answer();
    for (const ULONGLONG end = GetTickCount64() + 2000; !holds(got) && GetTickCount64() < end; got = answer())
        Sleep(10);
    return got;
}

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
    const auto noOthers = [](const std::optional<FileHandles>& a) { return a && a->others && a->others->empty(); };
    const std::optional<FileHandles> alone = Settled([&] { return HandlesOnFile(identity.Get()); }, noOthers);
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
    std::vector<ProcessHandle> childs;
    for (const ProcessHandle& other : *held->others)
        if (other.process == child.Id())
            childs.push_back(other);
    EXPECT_EQ(childs, (std::vector<ProcessHandle>{{child.Id(), value}}));
    EXPECT_EQ(AllStillOpen({{child.Id(), value}}), std::optional(true));

    child.End();
    EXPECT_EQ(AllStillOpen({{child.Id(), value}}), std::optional(false));
    const std::optional<FileHandles> after = Settled([&] { return HandlesOnFile(identity.Get()); }, noOthers);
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

namespace {

bool Lists(const std::optional<std::vector<DWORD>>& ids, DWORD id)
{
    return ids && std::find(ids->begin(), ids->end(), id) != ids->end();
}

}  // namespace

// What Windows' file system answers for real (class 47, which Microsoft
// documents only as reserved for system use), for a first run of the test
// bundle on Windows to settle: the rows assert what the tool relies on and
// record what no page says. This Wine does not answer the class.
TEST(SystemAnswer, RealListOnWindows)
{
    TempFolder folder;
    const std::wstring path = folder.Path() + L"asked";
    const ScopedHandle identity = Open(path, FILE_READ_ATTRIBUTES, kShareAll);
    ASSERT_TRUE(identity);
    const DWORD self = GetCurrentProcessId();
    const std::optional<std::vector<DWORD>> alone = Settled(
        [&] { return ProcessesUsingFile(identity.Get()); },
        [&](const std::optional<std::vector<DWORD>>& ids) { return !ids || *ids == std::vector<DWORD>{self}; });
    if (!alone)
        GTEST_SKIP() << "the file system does not name the processes that have a file open here "
                        "(this Wine answers STATUS_NOT_IMPLEMENTED): Windows only";
    // Read in the layout that names this process, a 32-bit one on 64-bit Windows included.
    EXPECT_EQ(*alone, std::vector<DWORD>{self});

    {
        // A child that holds the file.
        ScopedHandle passed = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true);
        ASSERT_TRUE(passed);
        Child child(passed.Get());
        ASSERT_NE(child.Id(), 0u);
        passed.Reset();
        const std::optional<std::vector<DWORD>> both = ProcessesUsingFile(identity.Get());
        EXPECT_TRUE(Lists(both, self));
        EXPECT_TRUE(Lists(both, child.Id()));
    }
    {
        // A child that holds a mapping of the file and no handle to the file itself.
        ScopedHandle reader = Open(path, GENERIC_READ | GENERIC_WRITE, kShareAll);
        DWORD written = 0;
        ASSERT_TRUE(reader && WriteFile(reader.Get(), "x", 1, &written, nullptr));
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        ScopedHandle mapping(CreateFileMappingW(reader.Get(), &inherit, PAGE_READONLY, 0, 0, nullptr));
        ASSERT_TRUE(mapping) << GetLastError();
        reader.Reset();
        Child child(mapping.Get());
        ASSERT_NE(child.Id(), 0u);
        mapping.Reset();
        const std::optional<std::vector<DWORD>> listed = ProcessesUsingFile(identity.Get());
        const bool refused = !DeleteFileW(path.c_str());
        testing::Test::RecordProperty("MappingChildListed", Lists(listed, child.Id()) ? "yes" : "no");
        testing::Test::RecordProperty("MappingChildRefusesDeleteFileW", refused ? "yes" : "no");
        std::printf("a child's mapping without a file handle: %s by the file system, DeleteFileW %s\n",
                    Lists(listed, child.Id()) ? "listed" : "not listed", refused ? "refused" : "taken");
        EXPECT_TRUE(Lists(listed, self));
    }
    // The same file reached through the administrative share is another
    // machine's volume to the tool: no answer of this machine is taken there.
    std::wstring unc = L"\\\\localhost\\" + path.substr(0, 1) + L"$" + path.substr(2);
    const ScopedHandle remote(CreateFileW(unc.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_ALWAYS, 0, nullptr));
    if (!remote) {
        std::printf("no administrative share here (error %lu): the remote row did not run\n", GetLastError());
        return;
    }
    EXPECT_TRUE(OnRemoteVolume(remote.Get()));
    EXPECT_FALSE(OnRemoteVolume(identity.Get()));
}
