#pragma once
// File operations on an open handle instead of a name, for a folder whose
// owner may swap any name for a link at any moment: a handle always means
// the file it was opened on.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "HolderWait.h"
#include "platform/Handle.h"

// Opens what stands at `path` without following a final link or junction,
// and never a folder. Empty when nothing can be opened.
ScopedHandle OpenAtPath(const std::wstring& path, DWORD access, DWORD share);

// Something stands at `path`. After a delete that the system took, asked once
// every handle to the file is closed: only then does the delete happen, and a
// folder may still refuse it without a word.
bool NameStands(const std::wstring& path);

// Opens what stands at `path` to change its attributes. Where the system
// refuses attribute-write access to a read-only file at the open (Wine as an
// ordinary user: it opens the host file for writing), the handle has read
// access to the attributes alone, through which that system still changes them.
ScopedHandle OpenForAttributes(const std::wstring& path);

// A file's identity: volume serial number and file index. Proof only while
// a handle to the file is open: a deleted file's index is reused at once.
struct FileId {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool operator==(const FileId&) const = default;
};
// Asking costs a round trip to the system's volume manager on some systems
// (half a millisecond under Wine): ask once per handle and keep the answer.
std::optional<FileId> FileIdOf(HANDLE file);

// The attribute set of the open file; INVALID_FILE_ATTRIBUTES when unknown.
DWORD AttributesOf(HANDLE file);
bool SetAttributesOf(HANDLE file, DWORD attributes);

enum class DeleteOutcome {
    Deleted,      // the file at the path was `identity`, and it is gone
    Refused,      // it is `identity`, and the system refused the delete
    Missing,      // nothing stands at the path
    NotThisFile,  // something else stands there; it was left as it is
    Lingers,      // the system took the delete, yet the name still stood once the file was let go
};

// Why an open of the file at a path just failed (GetLastError): Missing
// when nothing stands there, else Refused.
DeleteOutcome FailedOpenOutcome();

// The extended disposition of Windows 10 version 1607, which the headers
// leave out for the oldest Windows these programs name.
inline constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct FileDispositionInfoExtended {
    DWORD Flags;
};
inline constexpr DWORD kDispositionDelete = 0x1, kDispositionPosixSemantics = 0x2;

// SetFileInformationByHandle, or what a test puts in its place.
using SetFileInformation = std::function<BOOL(HANDLE file, FILE_INFO_BY_HANDLE_CLASS, void* information, DWORD size)>;

// DeleteFileW on this system asks for the extended disposition with POSIX
// semantics first: Windows 10 version 1903 (build 18362) and later.
bool DeleteFileAsksExtendedDisposition() noexcept;
// The same for the Windows of that major version and build number.
bool DeleteFileAsksExtendedDispositionOn(DWORD majorVersion, DWORD buildNumber) noexcept;

// Marks the open file for deletion as DeleteFileW does on the system it runs
// on: where `extendedFirst`, the extended disposition with POSIX semantics
// (on NTFS it removes the name at once), and the classic disposition where
// that one fails for any reason but a refusal of the delete (access denied,
// a sharing or a lock violation); elsewhere the classic one alone. True when the system
// took the delete.
bool MarkForDeletion(HANDLE file, const SetFileInformation& set = SetFileInformationByHandle,
                     bool extendedFirst = DeleteFileAsksExtendedDisposition());

// Deletes the file at `path` if, and only if, it is the file that
// `identity` holds open, whose FileId is `id`. Read-only is cleared for the
// attempt through a handle opened for it then, as a user's `attrib -r`
// would, and put back when the delete is refused; a refused clear is the
// delete's refusal. The file is opened for deletion alone (no
// attribute-write access, which a read-only file may refuse at the open),
// so that a refusal is the system's
// answer to the delete: a lock that refuses DeleteFileW refuses this too.
// `identity`, once the delete is marked, is closed before the handle that
// marked it: that one is then the file's last, and the file goes with it,
// so that no one opens it while its delete is pending (Windows refuses such
// an open, this Wine does not: a scanner's open there keeps the name standing).
// Until `watch` passes, an open for deletion that another open refuses for
// sharing is tried again at once: a program that keeps reopening the file
// leaves it free only between two of its opens, and the open made in such a
// moment keeps that program's next one out until the delete is done.
DeleteOutcome DeleteIfSameFile(const std::wstring& path, ScopedHandle& identity, const FileId& id,
                               const FineDeadline& watch = {});

// The open for deletion of DeleteIfSameFile and its identity check, and
// nothing else: no attribute changes, which programs that watch a folder see.
// Deleted when the delete could go ahead, else why not. The system's error
// of a refusal is left in GetLastError. Watched as DeleteIfSameFile's.
DeleteOutcome ReachForDelete(const std::wstring& path, const FileId& id, const FineDeadline& watch = {});
