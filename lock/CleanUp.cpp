#include "CleanUp.h"

#include "HolderWait.h"

namespace {

// Several openings of a program that holds the file for moments at a time.
constexpr DWORD kReleaseWatchMs = 100;

// Takes the path out of the lock and deletes the file at once; a file that
// is still held then is asked about before anyone lets go of it.
ReleaseProof ReleaseAndRemove(TestFile& file, const DetectionServices& services)
{
    if (file.Locked())
        services.lockRemove(file.AnsiPath());
    file.Remove();
    ReleaseProof proof;
    if (!file.Held())
        return proof;
    const std::optional<std::vector<DWORD>> others = OtherProcessesUsing(file, services);
    proof.othersMayHold = !others || !others->empty();
    if (proof.othersMayHold)
        proof.holders = OtherHoldersOf(file, services);
    return proof;
}

}  // namespace

ReleaseProof CleanUpTestFile(TestFile& file, const DetectionServices& services)
{
    std::optional<DeleteOutcome> beforeRelease;
    // Watched for a while: right after the release, a delete may fall by
    // chance between two opens of a program that keeps reopening the file,
    // which then passes for the lock's release unless such a moment was met
    // while the lock still had the file.
    if (file.ShownWorking() && file.Held())
        beforeRelease = file.TryDelete(FineDeadline::InMs(kReleaseWatchMs));
    ReleaseProof proof = ReleaseAndRemove(file, services);
    proof.beforeRelease = beforeRelease;
    file.RemoveWithin(Deadline(kHolderWaitMs));
    return proof;
}

void CleanUpTestFiles(TestFileList* files, const DetectionServices& services, const Contradiction& contradicted)
{
    if (!files)
        return;
    const int count = files->Count();
    for (int i = 0; i < count; ++i) {
        TestFile& file = files->Item(i);
        const ReleaseProof proof = ReleaseAndRemove(file, services);
        if (proof.othersMayHold && file.ShownWorking() && contradicted)
            contradicted(file, proof.holders);
    }
    // A file that a passing holder kept is tried again; one bound for all of
    // them, so that a lock that never lets go costs the close one wait.
    const Deadline until(kHolderWaitMs);
    for (int i = 0; i < count; ++i)
        files->Item(i).RemoveWithin(until);
}
