#pragma once
// Test files left behind when Windows ended while the window tool was open:
// still read-only and under the lock, which nothing else lifts.
#include <string>
#include <vector>

#include "Detection.h"

struct LeftoverCount {
    int released = 0;  // taken out of the lock and removed
    int failed = 0;    // the tools' own, or held so that no one can tell, and still there
    int inUse = 0;     // a running program's live test file, left to it
    // Files of a test file's or a control file's exact name that the tools
    // did not leave as they are (a second hard link, other bytes or
    // attributes, a link): left as they are, and named.
    std::vector<std::wstring> notOwn;

    // No file of the tools' names remains in the folder.
    bool AllReleased() const noexcept { return failed == 0 && inUse == 0 && notOwn.empty(); }
};

// `name` is `prefix` and exactly 17 digits.
bool IsNameOf(const wchar_t* prefix, const std::wstring& name);
// The exact name of a test file: "TamrelDetectFile_" and 17 digits.
bool IsTestFileName(const std::wstring& name);

// Releases the tools' own leftovers in `folder` (ending in a backslash): a
// regular file with a test file's or a control file's exact name, one link
// and exactly the bytes the INI writer writes or none at all (a run ended
// before its write), reached as the folder's own entry and not through a
// link. A written test file gets VsRemove with its path (nothing else was
// ever handed to the lock); each is then deleted through a handle if it is
// still the same file. A control is left while its test file is live. Everything else, a file with the right name
// and other content, a second hard link, a folder, a link, is left exactly
// as it is. Throws Exception when the folder cannot be listed (missing, a
// file, refused): nothing was released then, and nothing can be said.
LeftoverCount ReleaseLeftovers(const std::wstring& folder, const DetectionServices& services);

// Removes the file at `path` when it is one as a detection leaves it (the
// checks above), without asking the lock: for the end of a process in which
// the lock can no longer be asked. True when nothing remains at `path`, or
// its delete is pending on a handle that closes with the process.
bool RemoveOwnFileAt(const std::wstring& path);
