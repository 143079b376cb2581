// The rules behind the verdicts: the window's at the click, from what its
// attempt found; the check's, from what the release proved.
#include <gtest/gtest.h>

#include <optional>

#include "lock/Attempt.h"
#include "lock/CleanUp.h"
#include "lock/HolderWait.h"

namespace {

TEST(ClickVerdict, EachFindingGivesItsVerdictOrWhyThereIsNone)
{
    const std::wstring path = L"C:\\D\\TamrelDetectFile_20260101000000000";
    const std::wstring unable = L"Unable to test " + path + L": ";
    const std::vector<std::wstring> named{L"Backup.exe (7)", L"Scanner.exe (42)"};
    const struct {
        Attempt attempt;
        std::vector<std::wstring> holders;
        ProvenVerdict verdict;
        std::wstring message;
    } cases[] = {
        {Attempt::Works, {}, ProvenVerdict::Works, L"Tamrel works properly"},
        {Attempt::NotWorking, {}, ProvenVerdict::NotWorking, L"Tamrel is not working properly"},
        {Attempt::HeldByOthers, {}, ProvenVerdict::CouldNotTell,
         unable + L"another program held the control file beside it open at the delete attempt, and the test file "
                  L"refused its delete as well, so that refusal may not be the lock's"},
        {Attempt::HeldByOthers, named, ProvenVerdict::CouldNotTell,
         unable + L"other programs, Backup.exe (7), Scanner.exe (42), held the control file beside it open at the "
                  L"delete attempt, and the test file refused its delete as well, so that refusal may not be the "
                  L"lock's"},
        {Attempt::HeldByNamed, named, ProvenVerdict::CouldNotTell,
         unable + L"other programs, Backup.exe (7), Scanner.exe (42), held the test file open at the delete "
                  L"attempt, so its refusal may not be the lock's"},
        {Attempt::ControlLost, {}, ProvenVerdict::CouldNotTell,
         unable + L"the control file beside it was taken away from its path"},
        {Attempt::TestFileLost, {}, ProvenVerdict::CouldNotTell,
         unable + L"the test file was taken away from its path while it was under the lock"},
        {Attempt::Unwatched, {}, ProvenVerdict::CouldNotTell,
         unable + L"the system left the tool too little time to watch the test file for another program, so its "
                  L"refusal may not be the lock's"},
        {Attempt::Lingers, {}, ProvenVerdict::CouldNotTell,
         unable + L"the system reported the test file deleted, but it is still there (the folder may refuse "
                  L"deletions)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.attempt));
        const VerdictWords words = VerdictOfAttempt(path, c.attempt, c.holders);
        EXPECT_EQ(words.verdict, c.verdict);
        EXPECT_EQ(words.message, c.message);
    }
}

// The test file's delete answers at once unless refused; the window's
// control decides a refusal: free once it has not been seen held for the
// bound, and held again starts that bound over.
TEST(ClickVerdict, EachLookDecidesAsTheRuleSays)
{
    using Answer = std::optional<Attempt>;
    const struct {
        DeleteOutcome testFile;
        Answer answer;
    } deletes[] = {
        {DeleteOutcome::Refused, std::nullopt},
        {DeleteOutcome::Deleted, Attempt::NotWorking},
        {DeleteOutcome::Lingers, Attempt::Lingers},
        {DeleteOutcome::Missing, Attempt::TestFileLost},
        {DeleteOutcome::NotThisFile, Attempt::TestFileLost},
    };
    for (const auto& c : deletes) {
        SCOPED_TRACE(static_cast<int>(c.testFile));
        EXPECT_EQ(AnswerOf(c.testFile), c.answer);
    }
    const struct {
        const char* what;
        DeleteOutcome control;
        bool settled, boundPassed;
        Answer answer;
        bool heldAgain;
    } looks[] = {
        {"free at a probe: a late holder may still come", DeleteOutcome::Deleted, false, false, std::nullopt, false},
        {"free at a probe, bound passed", DeleteOutcome::Deleted, false, true, std::nullopt, false},
        {"deleted once settled", DeleteOutcome::Deleted, true, false, Attempt::Works, false},
        {"held: the quiet bound starts again", DeleteOutcome::Refused, false, false, std::nullopt, true},
        {"held at the delete once settled", DeleteOutcome::Refused, true, false, std::nullopt, true},
        {"held until the bound", DeleteOutcome::Refused, false, true, Attempt::HeldByOthers, true},
        {"name kept after its delete", DeleteOutcome::Lingers, true, false, Attempt::ControlLost, false},
        {"gone from its path", DeleteOutcome::Missing, false, false, Attempt::ControlLost, false},
        {"another file at its path", DeleteOutcome::NotThisFile, false, false, Attempt::ControlLost, false},
    };
    for (const auto& c : looks) {
        SCOPED_TRACE(c.what);
        const ControlLook look = KeptControlLook(c.control, c.settled, c.boundPassed);
        EXPECT_EQ(look.answer, c.answer);
        EXPECT_EQ(look.heldAgain, c.heldAgain);
    }
}

// Only tries that come close together cover the time between them.
TEST(WatchCoverage, OnlyTriesCloseTogetherCoverTheirSpan)
{
    WatchCoverage spaced;
    for (int i = 0; i < 5; ++i) {
        spaced.Tried();
        Sleep(3);
    }
    EXPECT_EQ(spaced.Tries(), 5);
    EXPECT_EQ(spaced.CoveredMs(), 0u);
    EXPECT_FALSE(spaced.RefusedForSharing());
    spaced.Tried(true);
    EXPECT_TRUE(spaced.RefusedForSharing());
    WatchCoverage close;
    const FineDeadline for20ms = FineDeadline::InMs(20, &close);
    while (!for20ms.Passed())
        for20ms.Tried();
    EXPECT_GT(close.CoveredMs(), 0u);
    EXPECT_LE(close.CoveredMs(), 21u);
}

TEST(ReleaseVerdict, EachProofGivesItsLineAndVerdict)
{
    const std::wstring path = L"C:\\D\\TamrelDetectFile_20260101000000000";
    const std::wstring unable = L"Unable to test " + path + L": ";
    using Offer = std::optional<DeleteOutcome>;
    const struct {
        const char* what;
        Offer beforeRelease;  // the offer still under the lock, for a file shown as "works"
        bool othersMayHold;
        std::vector<std::wstring> holders;
        ProvenVerdict verdict;
        std::wstring message;
    } cases[] = {
        {"the offer before the release was taken: nothing held the file, the lock included", Offer(DeleteOutcome::Deleted),
         false, {}, ProvenVerdict::NotWorking, L"Tamrel is not working properly"},
        {"the offer was taken and the name stayed", Offer(DeleteOutcome::Lingers), false, {},
         ProvenVerdict::CouldNotTell,
         unable + L"the system reported the test file deleted, but it is still there (the folder may refuse deletions)"},
        {"the file was gone from its path", Offer(DeleteOutcome::Missing), false, {}, ProvenVerdict::CouldNotTell,
         unable + L"the test file was taken away from its path while it was under the lock"},
        {"another file stood at its path", Offer(DeleteOutcome::NotThisFile), false, {}, ProvenVerdict::CouldNotTell,
         unable + L"the test file was taken away from its path while it was under the lock"},
        {"refused under the lock and free with it", Offer(DeleteOutcome::Refused), false, {}, ProvenVerdict::Works,
         L"Tamrel works properly"},
        {"refused under the lock, and still held by a program named once it let go", Offer(DeleteOutcome::Refused),
         true, {L"Scanner.exe (42)"}, ProvenVerdict::CouldNotTell,
         unable + L"another program, Scanner.exe (42), held the test file once the lock had let go of it, so its "
                  L"refusal may not have been the lock's"},
        {"programs named at the attempt (a lock's service), free with the lock", std::nullopt, false, {},
         ProvenVerdict::Works, L"Tamrel works properly"},
        {"programs named at the attempt, still held once the lock let go", std::nullopt, true, {},
         ProvenVerdict::CouldNotTell,
         unable + L"another program held the test file once the lock had let go of it, so its refusal may not have "
                  L"been the lock's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseProof proof;
        proof.beforeRelease = c.beforeRelease;
        proof.othersMayHold = c.othersMayHold;
        proof.holders = c.holders;
        const VerdictWords proven = VerdictAtRelease(path, proof);
        EXPECT_EQ(proven.verdict, c.verdict);
        EXPECT_EQ(proven.message, c.message);
    }
}

}  // namespace
