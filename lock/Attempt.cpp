#include "Attempt.h"

#include "Detection.h"

std::optional<Attempt> AnswerOf(DeleteOutcome outcome)
{
    switch (outcome) {
    case DeleteOutcome::Refused:
        return std::nullopt;
    case DeleteOutcome::Deleted:
        return Attempt::NotWorking;
    case DeleteOutcome::Lingers:
        return Attempt::Lingers;
    case DeleteOutcome::Missing:
    case DeleteOutcome::NotThisFile:
        break;
    }
    return Attempt::TestFileLost;
}

ControlLook KeptControlLook(DeleteOutcome control, bool settled, bool boundPassed)
{
    switch (control) {
    case DeleteOutcome::Deleted:
        // Free at a probe proves nothing yet: a late holder may still come.
        return {settled ? std::optional(Attempt::Works) : std::nullopt};
    case DeleteOutcome::Refused:
        return {boundPassed ? std::optional(Attempt::HeldByOthers) : std::nullopt, true};
    case DeleteOutcome::Lingers:
    case DeleteOutcome::Missing:
    case DeleteOutcome::NotThisFile:
        break;
    }
    return {Attempt::ControlLost};
}

VerdictWords VerdictOfAttempt(const std::wstring& path, Attempt attempt, const std::vector<std::wstring>& holders)
{
    const std::wstring unable = L"Unable to test " + path + L": ";
    switch (attempt) {
    case Attempt::Works:
        return {ProvenVerdict::Works, kVerdictWorks};
    case Attempt::NotWorking:
        return {ProvenVerdict::NotWorking, kVerdictNotWorking};
    case Attempt::HeldByOthers:
        // Who refused the test file the system cannot say; the control's refusal was another program's.
        return {ProvenVerdict::CouldNotTell,
                unable + HeldBy(holders) + L" held the control file beside it open at the delete attempt, and the " +
                    L"test file refused its delete as well, so that refusal may not be the lock's"};
    case Attempt::HeldByNamed:
        return {ProvenVerdict::CouldNotTell, unable + HeldBy(holders) + L" held the test file open at the delete " +
                                                 L"attempt, so its refusal may not be the lock's"};
    case Attempt::ControlLost:
        return {ProvenVerdict::CouldNotTell, unable + L"the control file beside it was taken away from its path"};
    case Attempt::TestFileLost:
        // A file that is no longer at its path was not offered for deletion, and
        // one whose delete did not happen was not deleted: neither proves
        // anything about the lock.
        return {ProvenVerdict::CouldNotTell,
                unable + L"the test file was taken away from its path while it was under the lock"};
    case Attempt::Unwatched:
        return {ProvenVerdict::CouldNotTell,
                unable + L"the system left the tool too little time to watch the test file for another program, " +
                    L"so its refusal may not be the lock's"};
    case Attempt::Lingers:
        break;
    }
    return {ProvenVerdict::CouldNotTell, unable + L"the system reported the test file deleted, but it is still " +
                                             L"there (the folder may refuse deletions)"};
}
