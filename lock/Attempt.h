#pragma once
// What a detection's delete attempt found, and what each finding says: the
// rule behind both programs' verdicts.
#include <optional>
#include <string>
#include <vector>

#include "FileThroughHandle.h"

enum class Attempt {
    Works,         // the test file refused its delete, and nothing else can explain it
    NotWorking,    // the test file deleted
    HeldByOthers,  // both refused until the bound: the refusal proves nothing
    HeldByNamed,   // the system named other processes that held the test file until the bound
    ControlLost,   // the control file was taken away from its path
    TestFileLost,  // the test file was taken away from its path, or its delete did not happen
    Lingers,       // the system took the test file's delete, yet its name stands
    Unwatched,     // refused for sharing, but the machine left too little time to watch for another program
};

// The attempt's answer from the test file's delete; Refused is no answer yet.
std::optional<Attempt> AnswerOf(DeleteOutcome outcome);

// One look at the window's control, once the watched test file refused
// again: `control` is the control's delete where it has not been seen held
// for a holder's bound (`settled`), else a probe that leaves it standing.
// A control still held starts that bound again (`heldAgain`).
struct ControlLook {
    std::optional<Attempt> answer;
    bool heldAgain = false;
};
ControlLook KeptControlLook(DeleteOutcome control, bool settled, bool boundPassed);

enum class ProvenVerdict { Works, NotWorking, CouldNotTell };
struct VerdictWords {
    ProvenVerdict verdict;
    std::wstring message;  // the verdict's words, or why there is none
};
// The window's rule at the click: the attempt on the test file at `path`,
// with the programs named as holding it (HeldByNamed) or its control
// (HeldByOthers), as a verdict or why there is none.
VerdictWords VerdictOfAttempt(const std::wstring& path, Attempt attempt, const std::vector<std::wstring>& holders = {});
