// The check's rule: what its detection's refusal turns out to be once the
// release has proved it.
#include <gtest/gtest.h>

#include <optional>

#include "lock/CleanUp.h"

namespace {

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
        const ReleaseVerdict proven = VerdictAtRelease(path, proof);
        EXPECT_EQ(proven.verdict, c.verdict);
        EXPECT_EQ(proven.message, c.message);
    }
}

}  // namespace
