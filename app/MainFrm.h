#pragma once
// The tool's one window: a "Detect" button whose click runs one detection;
// closing the window cleans up every test file of the run.
#include <windows.h>

#include <memory>
#include <string>

#include "lock/TestFileList.h"
#include "window/Forms.h"

class TfrmMain : public TForm {
public:
    static constexpr wchar_t ClassName[] = L"TfrmMain";

    TfrmMain();

    TButton* btnDetect = nullptr;

    void btnDetectClick(TObject* Sender);
    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);

private:
    [[noreturn]] void EndWithoutTheLock(const std::wstring& lockMessage, const std::wstring& path);

    std::unique_ptr<TestFileList> FTestFiles;
    // A detection runs: a click that reaches the window meanwhile, through
    // the verdict box's own message loop, is dropped.
    bool FDetecting = false;
    // Ending after the lock failed: the close must not call it again (a
    // close dispatched by the box's loop).
    bool FEnding = false;
};

extern TfrmMain* frmMain;
