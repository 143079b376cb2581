#include "TestFile.h"

#include <utility>

#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace {

// The file's bytes, read through the handle, up to `limit`.
std::string ReadBytes(HANDLE file, DWORD limit)
{
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return {};
    std::string bytes(limit, '\0');
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), limit, &read, nullptr))
        return {};
    bytes.resize(read);
    return bytes;
}

[[noreturn]] void RefuseTest(const std::wstring& path, const std::wstring& reason)
{
    throw Exception(L"Unable to test " + path + L": " + reason);
}

}  // namespace

TestFileSteps TestFileSteps::Platform()
{
    return {[](const std::wstring& path) { TIniFile(path).WriteString(L"test", L"test", L"test"); }, SetAttributesOf,
            [](HANDLE file, DWORD access, DWORD share) { return ReOpenFile(file, access, share, 0); }};
}

TestFile::TestFile(std::shared_ptr<const HeldFolder> folder, std::wstring path, std::string ansiPath,
                   ScopedHandle name, ScopedHandle identity, FileId id, LiveMark live)
    : folder_(std::move(folder)), path_(std::move(path)), ansiPath_(std::move(ansiPath)), name_(std::move(name)), identity_(std::move(identity)),
      id_(id), live_(std::move(live))
{
}

bool IsNameTaken(DWORD createError, const std::wstring& path)
{
    // A name whose file is deleted while another program still holds it:
    // the creation tells (ERROR_DELETE_PENDING), where the name's attributes
    // are refused too on Windows. Where a system answers ERROR_ACCESS_DENIED
    // for it as for a folder that refuses new files, a standing name tells.
    return createError == ERROR_FILE_EXISTS || createError == ERROR_ALREADY_EXISTS ||
           createError == ERROR_DELETE_PENDING || (createError == ERROR_ACCESS_DENIED && NameStands(path));
}

namespace {

// The file `fileName` in `folder` that the creation handle `made` holds, deleted
// through a handle of its own; true when it is gone or going.
bool RemoveJustMade(const HeldFolder& folder, const std::wstring& fileName, ScopedHandle& made)
{
    // A handle that stands in no one's way keeps the file's identity proven
    // once the creation handle, which refuses deletion, has let go.
    const std::optional<FileId> id = FileIdOf(made.Get());
    const ScopedHandle kept = folder.OpenFile(fileName, FILE_READ_ATTRIBUTES, kShareAll);
    if (!id || !kept || FileIdOf(kept.Get()) != id)
        return false;
    made.Reset();
    ScopedHandle doomed = folder.OpenFile(fileName, DELETE, kShareAll);
    return doomed && FileIdOf(doomed.Get()) == id && MarkForDeletion(doomed.Get());
}

}  // namespace

TestFile TestFile::CreateNew(std::shared_ptr<const HeldFolder> folder, const std::wstring& fileName,
                             std::string ansiPath, bool* nameTaken, bool marked, const TestFileSteps& steps)
{
    std::wstring path = folder->Path() + fileName;
    bool markTaken = false;
    LiveMark live = marked ? LiveMark::For(path, &markTaken) : LiveMark();
    if (markTaken) {
        if (nameTaken)
            *nameTaken = true;
        throw EIniFileException(L"Unable to write to " + path);
    }
    // Made inside the held folder itself, whatever its path leads to by now;
    // takes nothing that exists and follows no link, dangling or not.
    ScopedHandle name = folder->CreateNewFile(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!name) {
        const DWORD error = GetLastError();
        if (nameTaken)
            *nameTaken = IsNameTaken(error, path);
        throw EIniFileException(L"Unable to write to " + path);
    }
    ScopedHandle identity(steps.reopen(name.Get(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll));
    // Some systems reopen by name: the second handle must be the same file.
    const std::optional<FileId> id = FileIdOf(name.Get());
    if (!identity || !id || FileIdOf(identity.Get()) != id) {
        identity.Reset();
        // Nothing of the run may stay behind unnamed.
        if (RemoveJustMade(*folder, fileName, name))
            throw EIniFileException(L"Unable to write to " + path);
        throw EIniFileException(L"Unable to write to " + path + kMadeFileStays);
    }
    return TestFile(std::move(folder), std::move(path), std::move(ansiPath), std::move(name), std::move(identity), *id,
                    std::move(live));
}

// A control's failed write is its test's: the detection names the test file.
void TestFile::RefuseWrite(const std::wstring& why) const
{
    throw EIniFileException(L"Unable to write to " + testFilePath() + why);
}

void TestFile::WriteEntry(const TestFileSteps& steps)
{
    try {
        steps.writeEntry(path_);
    } catch (const EIniFileException&) {
        RefuseWrite();
    }
    // The writer went by name: the bytes must have reached this file. Where
    // not, a folder above may have been renamed, and the path led elsewhere.
    if (ReadBytes(name_.Get(), sizeof kTestFileBytes) != kTestFileBytes)
        RefuseWrite(L"; the " + kind() + L" the tool made does not hold the entry written to its path, which " +
                    L"may have gone to another file of that name");
}

void TestFile::MakeReadOnly(const TestFileSteps& steps)
{
    // A verdict on a file that is not read-only would test another case.
    if (!steps.setAttributes(identity_.Get(), FILE_ATTRIBUTE_READONLY))
        RefuseTest(testFilePath(), L"the " + kind() + L" cannot be made read-only (system error " +
                                       IntToStr(GetLastError()) + L")");
}

void TestFile::ProveDeletable(const Deadline& until)
{
    name_.Reset();
    DeleteOutcome outcome = ReachForDelete(path_, id_);
    DWORD error = GetLastError();
    while ((outcome == DeleteOutcome::Refused) && !until.Passed()) {
        // Watched between two tries: one that keeps reopening the file leaves it free only for moments.
        const FineDeadline watch = FineDeadline::InMs(kHolderPollMs);
        outcome = ReachForDelete(path_, id_, watch);
        error = GetLastError();
        // A refusal other than for sharing waits the usual pause; a watched
        // one goes on at once, the window's messages answered in between.
        if (outcome == DeleteOutcome::Refused)
            Deadline::Pause(watch.Passed() ? 0 : kHolderPollMs);
    }
    switch (outcome) {
    case DeleteOutcome::Deleted:
        return;
    case DeleteOutcome::Refused:
    case DeleteOutcome::Lingers:  // not an answer short of the delete
        RefuseTest(testFilePath(), L"the tool cannot delete its " + kind() + L" even without the lock (system error " +
                              IntToStr(error) + L"); another program may hold it open");
    case DeleteOutcome::Missing:
        RefuseTest(testFilePath(), L"the " + kind() + L" was taken away from its path");
    case DeleteOutcome::NotThisFile:
        RefuseTest(testFilePath(), L"something else was put at the " + kind() + L"'s path");
    }
}

DeleteOutcome TestFile::TryDelete(const FineDeadline& watch)
{
    name_.Reset();
    const DeleteOutcome outcome = DeleteIfSameFile(path_, identity_, id_, watch);
    if (outcome == DeleteOutcome::Refused)
        return outcome;
    // Deleted, or taken away from its path: not ours to follow any further,
    // nor to mark live. Letting go completes a pending delete, which only then shows.
    identity_.Reset();
    live_ = LiveMark();
    // Another open that shares deletion (a scanner's, a backup agent's, a
    // copy that a program asking who holds files made of a handle) keeps a
    // deleted name standing until it closes (Microsoft, DeleteFileW: the
    // file is deleted when its last handle is closed): waited for a while.
    if (outcome == DeleteOutcome::Deleted && NameStands(path_)) {
        for (const Deadline until(kHolderWaitMs); NameStands(path_);) {
            if (until.Passed()) {
                lingers_ = true;
                return DeleteOutcome::Lingers;
            }
            Deadline::Pause();
        }
    }
    return outcome;
}

DeleteOutcome TestFile::Probe() const
{
    if (RefusesDeletion())
        return DeleteOutcome::Refused;
    const ScopedHandle file = OpenAtPath(path_, FILE_READ_ATTRIBUTES, kShareAll);
    if (!file)
        return FailedOpenOutcome();
    return FileIdOf(file.Get()) == id_ ? DeleteOutcome::Deleted : DeleteOutcome::NotThisFile;
}

bool TestFile::RefusesDeletion() const
{
    return !OpenAtPath(path_, DELETE, kShareAll) && FailedOpenOutcome() == DeleteOutcome::Refused;
}

void TestFile::Remove()
{
    name_.Reset();
    if (identity_)
        TryDelete();
    if (control_)
        control_->Remove();
}

void TestFile::RemoveWithin(const Deadline& until)
{
    Remove();
    while ((Held() || (control_ && control_->Held())) && !until.Passed()) {
        Deadline::Pause();
        Remove();
    }
}

void TestFile::AttachControl(TestFile&& control) { control_ = std::make_unique<TestFile>(std::move(control)); }
