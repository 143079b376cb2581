#pragma once
// One test file of the tool's own: created fresh, followed by handle from
// its creation to its removal, so that nothing that someone else puts at its
// name is ever written, changed or deleted.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "FileThroughHandle.h"
#include "HolderWait.h"
#include "LiveMark.h"
#include "platform/Handle.h"
#include "platform/HeldFolder.h"

// How the error of a failed step after the creation ends where the file made
// could not be removed again.
inline constexpr wchar_t kMadeFileStays[] = L"; the file made there could not be removed";

// What the INI writer leaves in a new file for the entry [test] test=test.
inline constexpr char kTestFileBytes[] = "[test]\r\ntest=test\r\n";

// The two steps on a test file that go through the platform and can fail
// once it exists; tests replace them.
struct TestFileSteps {
    // Writes [test] test=test into the file at the path, by name. Throws
    // EIniFileException when refused.
    std::function<void(const std::wstring& path)> writeEntry;
    // Sets the attributes through the handle; false when refused.
    std::function<bool(HANDLE file, DWORD attributes)> setAttributes;
    // A second handle on a new file, as ReOpenFile gives it; invalid when refused.
    std::function<HANDLE(HANDLE file, DWORD access, DWORD share)> reopen;

    // The INI writer, SetFileInformationByHandle and ReOpenFile.
    static TestFileSteps Platform();
};

// A fresh file's creation at `path` failed with `createError` because
// something stands at the name, not because the folder refused.
bool IsNameTaken(DWORD createError, const std::wstring& path);

class TestFile {
public:
    // Creates the file `name` inside `folder`, held open meanwhile, at the
    // path `folder->Path() + name`, which must be free: anything standing
    // there (a file, a link, a dangling link, a folder) refuses the
    // creation, as does a folder that refuses writes. The file keeps the
    // folder held until it is gone. `ansiPath` is the path's exact form
    // for the lock library. Throws EIniFileException "Unable to write to
    // <path>"; `nameTaken`, when given, tells whether something already
    // stood at the name. A file that the lock is never given (a control
    // file) needs no live mark: no release takes its name for a leftover.
    // Where a step after the creation fails, the file just made is deleted
    // through the folder's handle if it proves to be the same file, and the
    // error names it where that fails.
    static TestFile CreateNew(std::shared_ptr<const HeldFolder> folder, const std::wstring& name, std::string ansiPath,
                              bool* nameTaken = nullptr, bool marked = true,
                              const TestFileSteps& steps = TestFileSteps::Platform());

    TestFile(TestFile&&) = default;
    TestFile& operator=(TestFile&&) = default;

    // Writes [test] test=test while the tool's handle refuses delete and
    // rename of the name, then checks through that handle that the file
    // holds exactly those bytes. Throws EIniFileException "Unable to write
    // to <path>". That the name still leads to this file is proven before
    // anything else uses the name (ProveDeletable).
    void WriteEntry(const TestFileSteps& steps);
    // Read-only alone, set through the handle. Throws Exception when refused.
    void MakeReadOnly(const TestFileSteps& steps);
    // Lets go of the handle that kept the file from being deleted or renamed
    // while it was written; the identity handle, which shares everything,
    // stays. ProveDeletable does this too.
    void LetGoOfName() { name_.Reset(); }
    // Lets go of the tool's hold on the name, so that only handles that
    // stand in nobody's way remain, and proves that the delete attempt can
    // reach the file: its open for deletion at the path and the identity
    // check, changing nothing that another program could react to. A refusal is tried again until `until`, for a holder that lets
    // go. Throws Exception naming the path and the reason when it cannot,
    // for then a refused delete would be the tool's, not the lock's.
    void ProveDeletable(const Deadline& until);
    // The path was handed to the lock: the clean-up takes it out again.
    void MarkLocked() noexcept { locked_ = true; }
    // The delete attempt: deletes only if the file at the path is still
    // this one. Stops following the file unless the delete was refused.
    // Lingers when the name still stands once the file was let go: some
    // systems take a delete that a folder then refuses without a word.
    // Refused for sharing, it is tried again until `watch` (DeleteIfSameFile).
    DeleteOutcome TryDelete(const FineDeadline& watch = {});
    // Whether a delete could reach the file now, deleting nothing: Deleted
    // when it could, Refused when another program's open refuses it. The
    // open for deletion is closed at once, before the identity is asked
    // through an open that stands in no one's way: a program that opens the
    // file just then (a backup agent) must not find it refused by the tool.
    DeleteOutcome Probe() const;
    // Whether an open for deletion is refused at the path now (not merely
    // finding nothing there); one granted is closed at once, deleting
    // nothing and asking nothing more: the delete that follows proves what
    // stands there.
    bool RefusesDeletion() const;
    // Clears read-only and deletes, only if the file at the path is still
    // this one; whatever else stands there is left as it is. Stops following
    // the file unless it is still there, the tool's own, and refused. An
    // attached control file goes the same way.
    void Remove();
    // Remove, tried again while the file is refused, until `until`.
    void RemoveWithin(const Deadline& until);
    // A control file that could not be removed yet goes with this file to
    // its clean-up.
    void AttachControl(TestFile&& control);
    // This file is the control of the test file at `testFilePath`: its
    // refusals name that test, and this file as its control file.
    void ServeAsControlOf(const std::wstring& testFilePath) { testFilePath_ = testFilePath; }

    const std::wstring& Path() const noexcept { return path_; }
    const std::string& AnsiPath() const noexcept { return ansiPath_; }
    bool Locked() const noexcept { return locked_; }
    // The file was shown as refused by the lock ("Tamrel works properly"):
    // a refusal once the lock let go of it contradicts that.
    void MarkShownWorking() noexcept { shownWorking_ = true; }
    bool ShownWorking() const noexcept { return shownWorking_; }
    // The handle that follows the file, for questions about it (who has it
    // open); null once the file is no longer followed.
    HANDLE Identity() const noexcept { return identity_.Get(); }
    // Still held open as this test file, so that its identity proves something.
    bool Held() const noexcept { return static_cast<bool>(identity_); }
    // Still there after a removal: held, or its name still stood after a delete.
    bool Remains() const noexcept { return Held() || lingers_; }
    // Its delete was taken and its name still stood: the folder keeps it,
    // and no later delete removes it either.
    bool Lingers() const noexcept { return lingers_; }
    // The attached control file, where it remains; else null.
    const TestFile* RemainingControl() const noexcept { return control_ && control_->Remains() ? control_.get() : nullptr; }

private:
    TestFile(std::shared_ptr<const HeldFolder> folder, std::wstring path, std::string ansiPath, ScopedHandle name,
             ScopedHandle identity, FileId id, LiveMark live);
    [[noreturn]] void RefuseWrite(const std::wstring& why = {}) const;
    const std::wstring& testFilePath() const noexcept { return testFilePath_.empty() ? path_ : testFilePath_; }
    std::wstring kind() const { return testFilePath_.empty() ? L"test file" : L"control file"; }

    // Held for the file's life, so that its path leads into this folder.
    std::shared_ptr<const HeldFolder> folder_;
    std::wstring path_;
    std::string ansiPath_;
    // Open from creation until the file is proven deletable; shares reading
    // and writing (the INI writer opens the file by name) but not deletion,
    // so the name cannot be moved or deleted meanwhile.
    ScopedHandle name_;
    // Open until the file is gone; attribute access alone, opened while the
    // file was writable (which some systems require for changing them), and
    // shares everything, so it never refuses the lock's or anyone's open.
    ScopedHandle identity_;
    FileId id_;  // of the file that both handles hold
    bool locked_ = false;
    bool shownWorking_ = false;
    bool lingers_ = false;
    // Made before the file, so that no release ever sees it unmarked.
    LiveMark live_;
    std::unique_ptr<TestFile> control_;
    std::wstring testFilePath_;  // of the test file whose control this is; empty for a test file
};
