#include "CleanUp.h"

#include "HolderWait.h"

namespace {

// Takes the path out of the lock and deletes the file at once; a file that
// is still held then is asked about before anyone lets go of it. With
// `lookFirst`, the file must also be free at a look just before the delete:
// a delete alone may fall by chance between two opens of a program that
// keeps reopening the file, which is back at once and refuses one of the two.
ReleaseProof ReleaseAndRemove(TestFile& file, const DetectionServices& services, bool lookFirst = false)
{
    if (file.Locked())
        services.lockRemove(file.AnsiPath());
    const bool refusedAtTheLook = lookFirst && file.RefusesDeletion();
    file.Remove();
    ReleaseProof proof;
    if (!file.Held()) {
        // Gone, but refused a moment before: whose refusal that was, no one can ask now.
        proof.othersMayHold = refusedAtTheLook;
        return proof;
    }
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
    if (file.ShownWorking() && file.Held())
        beforeRelease = file.TryDelete();
    ReleaseProof proof = ReleaseAndRemove(file, services, beforeRelease == DeleteOutcome::Refused);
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

VerdictWords VerdictAtRelease(const std::wstring& path, const ReleaseProof& proof)
{
    if (proof.beforeRelease)
        if (const std::optional<Attempt> answer = AnswerOf(*proof.beforeRelease))
            return VerdictOfAttempt(path, *answer);
    if (!proof.othersMayHold)
        return {ProvenVerdict::Works, kVerdictWorks};
    return {ProvenVerdict::CouldNotTell, L"Unable to test " + path + L": " + HeldBy(proof.holders) +
                                             L" held the test file once the lock had let go of it, so its refusal may "
                                             L"not have been the lock's"};
}
