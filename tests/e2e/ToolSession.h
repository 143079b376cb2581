#pragma once
// One run of the built tool from one of the test folders, with the journal of
// its lock library.
#include <memory>
#include <string>
#include <vector>

#include "Driver.h"
#include "support/LockJournal.h"

// The folder of this test program, ending in a backslash.
std::wstring E2eDirectory();
// The window tool's copies of the variant folders (ending in a backslash):
// their journals are the window tests' own, so that the check's tests can
// run beside them.
std::wstring WindowToolDirectory();

// The folder the tool runs from: "holding", "nonholding" or "nolib".
class ToolSession {
public:
    explicit ToolSession(const std::wstring& variant);

    HWND Main() const { return main_; }
    HWND Button() const { return button_; }
    driver::ToolProcess& Process() { return *process_; }
    std::vector<JournalCall> Calls() const { return journal_.Calls(); }

    // Waits for the box that a detection or an error shows, drawn. A verdict
    // may take up to 10 s of watching on a loaded machine, besides a
    // holder's bound at each step: it is waited for up to 30 s.
    HWND WaitForBox() const;
    // Waits for the box with no owner that the end after a lock failure
    // shows, away from the window's thread, drawn.
    HWND WaitForEndBox(std::chrono::milliseconds within = std::chrono::seconds(10));
    // Clicks "Detect" and returns at once.
    void PressDetect() const;
    // Clicks "Detect" and returns the box that answers.
    HWND ClickDetect() const;
    // Closes the window as its close box does and waits for the exit.
    bool CloseAndWait();

private:
    LockJournal journal_;
    std::unique_ptr<driver::ToolProcess> process_;
    HWND main_ = nullptr;
    HWND button_ = nullptr;
};

// The text in the ANSI code page, as the lock library receives paths.
std::string Ansi(const std::wstring& text);

// Desktop test files with their attributes.
struct DesktopFile {
    std::wstring path;
    DWORD attributes;
};
std::vector<DesktopFile> DesktopFiles();
// Removes test files that a test left behind on purpose.
void RemoveDesktopFiles();
