#pragma once
// The clean-up when the window closes, and after each check.
#include <functional>

#include "Attempt.h"
#include "Detection.h"
#include "TestFileList.h"

// A file shown as refused by the lock whose delete was still refused right
// after the lock let go of it, with the programs that the system named as
// holding it then: another program may have made the refusal.
using Contradiction = std::function<void(const TestFile& file, const std::vector<std::wstring>& holders)>;

// For each entry in order: takes its path out of the lock (every path that
// a detection handed to it), then clears read-only and deletes the file if
// it is still the tool's own. Files that another program still held are
// tried again afterwards, for a short while. An absent list does nothing.
// Entries stay in the list. `contradicted`, where given, hears of each file
// shown as refused by the lock that was refused once more right after it.
void CleanUpTestFiles(TestFileList* files, const DetectionServices& services, const Contradiction& contradicted = {});

// What the delete right after the lock's release found.
struct ReleaseProof {
    // Refused once more (at the delete, or at the look just before it), and
    // the system does not rule out another program: the earlier refusal may
    // have been that program's. Where the file system
    // names no other process, the lock itself kept the file (a lock that
    // does not let go), and its refusal stands.
    bool othersMayHold = false;
    std::vector<std::wstring> holders;  // named where the system could tell
    // For a file shown as refused by the lock: its delete tried once more
    // just before the lock let go of it. Anything but Refused means the lock
    // did not hold it then: a program that held it for a while had let go.
    std::optional<DeleteOutcome> beforeRelease;
};
// The same for the one file of a detection. A file shown as refused by the
// lock is offered for deletion once more first, still under the lock, so
// that a holder that lets go between the attempt and the release is not
// taken for the lock; after the release it must be free at a look and at the
// delete, so that one that keeps reopening it is not either.
ReleaseProof CleanUpTestFile(TestFile& file, const DetectionServices& services);

// What a refusal that the detection took for the lock's, or that programs
// the system named may have made, turns out to be once the release has
// proved it (the check's rule).
// For the test file at `path`: a delete taken still under the lock means
// nothing held it then, the lock included; a file gone from its path, or
// whose name the folder kept, proves nothing; a refusal that went with the
// lock, or that the lock kept with no one else named, is the lock's; one
// that another program may have made once the lock had let go is no verdict.
VerdictWords VerdictAtRelease(const std::wstring& path, const ReleaseProof& proof);
