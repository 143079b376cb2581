#pragma once
// The detection: one fresh test file, put under the lock, offered for
// deletion; the lock works when the delete is refused. No user interface:
// each front end presents the outcome its own way.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestFile.h"
#include "platform/Exceptions.h"
#include "platform/FileHandles.h"
#include "VostrinApi.h"

inline constexpr wchar_t kVerdictWorks[] = L"Tamrel works properly";
inline constexpr wchar_t kVerdictNotWorking[] = L"Tamrel is not working properly";

// What a detection and the clean-up use outside the tool; tests replace
// parts of it. The lock functions receive the exact ANSI bytes.
struct DetectionServices {
    std::function<SYSTEMTIME()> localTime;
    std::function<void(const std::string& ansiPath)> lockAppend;
    std::function<void(const std::string& ansiPath)> lockRemove;
    TestFileSteps fileSteps;
    // The other programs that hold a file open, by name, where the system can tell.
    std::function<std::vector<std::wstring>(const std::wstring& path)> fileHolders;
    // Every process that has the open file open, this one included, as the
    // file system answers; nullopt where it cannot tell.
    std::function<std::optional<std::vector<DWORD>>(HANDLE file)> processesUsing;
    // The handles to the open file, this process's and (`withOthers`)
    // others', from the system's list of open handles; nullopt where it
    // cannot tell.
    std::function<std::optional<FileHandles>(HANDLE file, bool withOthers)> handlesOnFile;
    // The open file lies on another machine's volume.
    std::function<bool(HANDLE file)> remoteVolume;
    // Where an open file or folder stands, as the system names it; empty
    // where the system cannot tell (some network shares and volumes).
    std::function<std::wstring(HANDLE)> finalPath;
    // Who owns a running program's mark, as the system names it.
    MarkOwnerQuery markOwner = MarkOwnerOf;
    // The caller deletes the file right after the lock lets go of it and takes
    // a refusal as the lock's only where that delete is taken (the check).
    // Without it, and where the system cannot say who holds the test file,
    // its refusal counts only once it has outlasted a holder's bound.
    bool provesAtRelease = false;
    // How long the names of the following milliseconds are tried while the
    // one of this moment is taken (other runs started in the same clock
    // step, or names that someone planted).
    DWORD namingMs = 2000;

    // The local clock, the platform's file steps and the given lock library.
    static DetectionServices For(const LockLibrary& lock);
};

// The names' beginnings; each goes on with the same 17-digit timestamp.
inline constexpr wchar_t kTestFilePrefix[] = L"TamrelDetectFile_";
inline constexpr wchar_t kControlFilePrefix[] = L"TamrelDetectCtrl_";

// Folder (ending in a backslash) + "TamrelDetectFile_" + 17-digit local timestamp.
std::wstring TestFilePath(const std::wstring& folder, const SYSTEMTIME& localTime);
// The test file's control beside it, never given to the lock: "TamrelDetectCtrl_"
// and the same timestamp, a path of the same length.
std::wstring ControlFilePath(const std::wstring& folder, const SYSTEMTIME& localTime);
// The control file of the test file at `testFilePath`; empty for another name.
std::wstring ControlFileOf(const std::wstring& testFilePath);
// The test file of the control file at `controlFilePath`; empty for another name.
std::wstring TestFileOf(const std::wstring& controlFilePath);

// The folder of a detection, ending in a backslash; looked up once the time is read.
using FolderLookup = std::function<std::wstring()>;
// Takes each test file that the clean-up must see: the detection's own, and
// one that an error left standing.
using KeepTestFile = std::function<void(TestFile&&)>;

struct DetectionOutcome {
    std::wstring path;
    bool lockWorks = false;

    const wchar_t* Verdict() const noexcept { return lockWorks ? kVerdictWorks : kVerdictNotWorking; }
};

// One detection: reads the local time, looks up the folder, creates and
// writes the test file and its control file (at the names of the next
// millisecond when those of this moment are taken, for up to 2 s), makes both read-only, proves
// that the delete can reach the test file (waiting for a holder that lets go soon),
// puts the test file under the lock and tries to delete it, then the
// control. The lock works when the test file's delete is refused and the
// control's, tried straight after it, is not: a refusal of both is another
// program's (or a lock's that guards more than the path), tried again until
// the holder lets go or a bound passes. The file goes to `keep` before the
// outcome is returned, with the control attached where it remains.
// Throws Exception before anything is written when the path has no exact
// ANSI form or MAX_PATH characters or more, EIniFileException "Unable to write to <path>" when the file
// cannot be created fresh and written, and Exception "Unable to test
// <path>: <reason>" when it cannot be made read-only or deleted even without
// the lock. The lock is then never called, and the file is removed at once
// or, where that is refused, handed to `keep`. Throws Exception "Unable to
// test <path>: ..." too when the file was taken away from its path while
// under the lock, and when another program held both files until the bound;
// it has gone to `keep` then, for the lock's release.
DetectionOutcome RunDetection(const FolderLookup& folder, const DetectionServices& services, const KeepTestFile& keep);

// The error of a refusal that another program may have made, where the
// system named the processes that held the test file: the check can still
// prove the refusal the lock's at its release.
class EHeldByOthers : public Exception {
public:
    using Exception::Exception;
};

// The processes other than this one that have `file` open, as the file
// system answers; nullopt where it cannot tell.
std::optional<std::vector<DWORD>> OtherProcessesUsing(const TestFile& file, const DetectionServices& services);
// The programs other than this one that hold `file` open, by name: as the
// file system answers where it can, else as the Restart Manager does.
std::vector<std::wstring> OtherHoldersOf(const TestFile& file, const DetectionServices& services);
// "another program, X (1)," and the like; "another program" where none is named.
std::wstring HeldBy(const std::vector<std::wstring>& programs);
