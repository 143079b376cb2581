#pragma once
// The shapes of the other programs that open the tool's files, as
// Watcher.exe plays them (see tests/fixtures/Watcher.cpp): on-access
// scanners, backup agents, sync clients and programs of the user that mean harm.
struct HolderShape {
    const char* what;
    const wchar_t* delay;  // milliseconds, or a range "A-B"
    const wchar_t* hold;
    const wchar_t* options;
    // Lets go of each file within a holder's bound of the tool's last step
    // to it. Where the system cannot say who holds the test file, the window
    // tells such a holder from the lock by a refusal that outlasts that bound
    // (the control beside it tells one that holds the control longer). One
    // that holds on longer (a backup agent) meets the control kept beside the
    // test file, and one that keeps reopening the test file is met between
    // two of its opens; the system's answer on who holds the file, where it
    // has one, and the check's delete right after the lock let go tell both.
    bool letsGoWithinTheBound;
    int runs;  // in a test; a rate takes many more
};

inline constexpr HolderShape kScanner{"on-access scanner: at each new file, write and (half the time) attribute change",
                                      L"0-5", L"5-200", L"on=added,written,attributes rescan=50", true, 3};
inline constexpr HolderShape kLoadedScanner{"the same scanner, loaded", L"0-50", L"5-200",
                                            L"on=added,written,attributes rescan=50", true, 2};
inline constexpr HolderShape kPerFile{"per-file timing: opens 0-400 ms after the file appears, holds 0-1 s", L"0-400",
                                      L"0-1000", L"", true, 3};
inline constexpr HolderShape kBackup{"backup agent: read sharing only, opens 50-500 ms after, holds 5-10 s",
                                     L"50-500", L"5000-10000", L"share=read", false, 1};
inline constexpr HolderShape kTestFileAlone{"opens only the test file, at its creation and its attribute changes", L"0",
                                            L"300", L"on=added,attributes only=TamrelDetectFile_", true, 3};
inline constexpr HolderShape kReopening{"keeps reopening the test file (20 ms held, reopened at once)", L"0", L"20",
                                        L"only=TamrelDetectFile_ reopen", false, 3};
inline constexpr HolderShape kShortReads{"reads every new file in short opens", L"0-20", L"1-5", L"", true, 3};
inline constexpr HolderShape kPounce{"opens the test file right after the tool's open for deletion, for 300 ms", L"0",
                                     L"300", L"only=TamrelDetectFile_ pounce", true, 3};
inline constexpr HolderShape kPairLate{"gets to the second file of a pair only after the attempt", L"50", L"1500",
                                       L"later=1000", true, 3};
inline constexpr HolderShape kBoth{"holds each file from 50 ms for 1 s", L"50", L"1000", L"", true, 3};

// A holder beside a lock: the stand-in variant's folder, its call's length in
// milliseconds, and whether it holds.
struct HolderCase {
    const HolderShape* holder;
    const wchar_t* variant;
    int lockMs;
    bool lockHolds;
};

inline constexpr HolderCase kHolderCases[] = {
    {&kScanner, L"nonholding20", 20, false},       {&kScanner, L"nonholding100", 100, false},
    {&kScanner, L"holding20", 20, true},           {&kScanner, L"holding100", 100, true},
    {&kLoadedScanner, L"nonholding20", 20, false}, {&kLoadedScanner, L"nonholding100", 100, false},
    {&kLoadedScanner, L"holding100", 100, true},   {&kPerFile, L"nonholding20", 20, false},
    {&kPerFile, L"nonholding100", 100, false},     {&kPerFile, L"slow", 300, false},
    {&kPerFile, L"holding100", 100, true},         {&kBackup, L"nonholding100", 100, false},
    {&kBackup, L"slow", 300, false},               {&kBackup, L"slowholding", 300, true},
    {&kTestFileAlone, L"nonholding20", 20, false}, {&kTestFileAlone, L"slow", 300, false},
    {&kTestFileAlone, L"holding20", 20, true},     {&kReopening, L"nonholding", 0, false},
    {&kReopening, L"holding", 0, true},            {&kShortReads, L"nonholding20", 20, false},
    {&kShortReads, L"slow", 300, false},           {&kShortReads, L"holding20", 20, true},
    {&kPounce, L"nonholding", 0, false},           {&kPounce, L"nonholding20", 20, false},
    {&kPounce, L"holding", 0, true},               {&kPairLate, L"slow", 300, false},
    {&kPairLate, L"slowholding", 300, true},       {&kBoth, L"slow", 300, false},
    {&kBoth, L"slowholding", 300, true},
};
