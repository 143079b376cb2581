#pragma once
// Links as a user's program makes them: hard links through the API, and
// symbolic links through the host's own ln under Wine (which follows them
// transparently, and whose CreateSymbolicLinkW makes nothing), through
// CreateSymbolicLinkW on Windows.
#include <string>

// Running under Wine, with the host's shell, tools and root drive at hand.
// TAMREL_TEST_IGNORE_WINE=1 makes this false, so that the tests behave as
// on Windows and every one that needs the host shows that it skips.
bool RunningUnderWine();
// The system is Wine, whatever that switch says: for what Wine's own
// behaviour cannot show.
bool SystemIsWine();
// Why a mapped file's delete is not compared there.
inline constexpr char kWineDeletesMappedFiles[] =
    "this Wine's DeleteFileW opens the file for deletion on close, which a mapped view does not stop, while the "
    "delete dispositions that Windows' DeleteFileW and the tool ask for refuse a mapped file: a mapped file is not compared here";

bool MakeHardLink(const std::wstring& link, const std::wstring& target);
// A symbolic link at `link` pointing to `target`, which need not exist (a
// link to a folder when `directory`). False when none could be made here:
// the link is looked for, not taken on the system's word.
bool MakeSymbolicLink(const std::wstring& link, const std::wstring& target, bool directory = false);
// Something at `path` is a reparse point itself (a link or a junction).
bool IsReparsePointAt(const std::wstring& path);
// Turns an existing file into a symbolic link to `target` that keeps the
// file's own data, as FSCTL_SET_REPARSE_POINT lets an administrator do on
// NTFS: opened as itself, it reads as that data. False where the system made
// no such link (Wine has no reparse points).
bool TurnIntoSymbolicLink(const std::wstring& file, const std::wstring& target);
// Runs a command in the host's shell (under Wine) and waits for it; true
// when it exited with 0. Double quotes must not appear in `command`.
bool RunHostCommand(const std::wstring& command);
// The host's path of a path under Wine; empty elsewhere.
std::wstring HostPath(const std::wstring& path);
// A host path as Wine names it: an absolute one through the Z: drive, with
// backslashes; a Windows path stays as it is.
std::wstring WinePathOfHost(std::wstring hostPath);
// The same path through another drive: Wine's drive for the host's root
// (Z:). Empty elsewhere.
std::wstring ThroughRootDrive(const std::wstring& path);

// Another drive for a folder while this lives: Wine's root drive under Wine,
// a free letter of its own (DefineDosDeviceW) on Windows.
class OtherDrive {
public:
    explicit OtherDrive(const std::wstring& folder);
    ~OtherDrive();
    OtherDrive(const OtherDrive&) = delete;
    OtherDrive& operator=(const OtherDrive&) = delete;

    // The folder through that drive, ending in a backslash; empty when none
    // could be made.
    const std::wstring& Path() const { return path_; }

private:
    std::wstring letter_;
    std::wstring path_;
};
// Something, a dangling link included, stands at `path`.
bool NameExists(const std::wstring& path);
