#pragma once
// One test file of the tool's own: created fresh, followed by handle from
// its creation to its removal, so that nothing that someone else puts at its
// name is ever written, changed or deleted.
#include <string>

#include "platform/Handle.h"

// What the INI writer leaves in a new file for the entry [test] test=test.
inline constexpr char kTestFileBytes[] = "[test]\r\ntest=test\r\n";

class TestFile {
public:
    // Creates the file at `path`, which must be free: anything standing there
    // (a file, a link, a dangling link, a folder) refuses the creation, as
    // does a folder that refuses writes. `ansiPath` is the path's exact form
    // for the lock library. Throws EIniFileException "Unable to write to <path>".
    static TestFile CreateNew(std::wstring path, std::string ansiPath);

    TestFile(TestFile&&) = default;
    TestFile& operator=(TestFile&&) = default;

    // Writes [test] test=test through the INI writer while the tool's handle
    // refuses delete and rename of the name, then checks through that handle
    // that the file holds exactly those bytes and still stands at the path.
    // Throws EIniFileException as CreateNew does; the empty file is removed.
    void WriteEntry();
    // Read-only alone, set through the handle.
    void MakeReadOnly();
    // The delete attempt. Lets go of the tool's hold on the name first, so the
    // answer is the lock's alone, and deletes only if the file at the path is
    // still this one. True when the file no longer stands at its path.
    bool TryDelete();
    // The clean-up's step after the lock is lifted: clears read-only and
    // deletes, only if the file at the path is still this one. Whatever else
    // stands there is left as it is.
    void Remove();

    const std::wstring& Path() const noexcept { return path_; }
    const std::string& AnsiPath() const noexcept { return ansiPath_; }
    // Still held open as this test file, so that its identity proves something.
    bool Held() const noexcept { return static_cast<bool>(identity_); }

private:
    TestFile(std::wstring path, std::string ansiPath, ScopedHandle name, ScopedHandle identity);
    [[noreturn]] void Refuse();

    std::wstring path_;
    std::string ansiPath_;
    // Open from creation to the delete attempt; shares reading and writing
    // (the INI writer opens the file by name) but not deletion, so the name
    // cannot be moved or deleted meanwhile.
    ScopedHandle name_;
    // Open until the file is gone; shares everything, so it never refuses
    // the lock's or anyone's delete, and keeps the file's index its own.
    ScopedHandle identity_;
};
