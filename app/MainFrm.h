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
    [[noreturn]] void EndAfterLockFault(const wchar_t* function, DWORD code, const std::wstring& path);

    std::unique_ptr<TestFileList> FTestFiles;
    // A detection runs: a click that reaches the window meanwhile, through
    // the verdict box's own message loop, is dropped.
    bool FDetecting = false;
};

extern TfrmMain* frmMain;
