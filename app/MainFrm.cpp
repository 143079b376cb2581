#include "MainFrm.h"

#include "lock/CleanUp.h"
#include "lock/DesktopPath.h"
#include "lock/Detection.h"
#include "lock/LockEvents.h"
#include "platform/ErrorText.h"
#include "window/Application.h"

TfrmMain* frmMain = nullptr;

namespace {

const DetectionServices& Services()
{
    static const DetectionServices services = DetectionServices::For(ImportedLockLibrary());
    return services;
}

}  // namespace

TfrmMain::TfrmMain()
{
    PublishComponent(L"btnDetect", btnDetect);
    PublishMethod(L"btnDetectClick", TNotifyEvent([this](TObject* s) { btnDetectClick(s); }));
    PublishMethod(L"FormCreate", TNotifyEvent([this](TObject* s) { FormCreate(s); }));
    PublishMethod(L"FormClose", TCloseEvent([this](TObject* s, TCloseAction& a) { FormClose(s, a); }));
}

void TfrmMain::FormCreate(TObject*)
{
    Application->SetTitle(Caption());
    FTestFiles.reset();
}

void TfrmMain::btnDetectClick(TObject*)
{
    if (FDetecting)
        return;
    FDetecting = true;
    const struct Done {
        bool& detecting;
        ~Done() { detecting = false; }
    } done{FDetecting};
    // Recorded before the box, and where an error leaves the file standing:
    // a close that comes while a box is open still cleans it up.
    std::wstring folder, testFile;
    DetectionOutcome outcome;
    try {
        outcome = RunDetection(
            [&folder] { return folder = GetDesktopPath(); }, Services(), [this, &testFile](TestFile&& file) {
                testFile = file.Path();
                if (!FTestFiles)
                    FTestFiles = std::make_unique<TestFileList>();
                FTestFiles->Add(std::move(file));
            });
    } catch (...) {
        // The record of the run; the error itself goes on to the error box.
        RecordLockEvent(LockEvent::CouldNotRun,
                        {testFile, folder, L"TamrelDetectTool", TAMREL_VERSION,
                         ErrorTextOf(std::current_exception()).value_or(L"The detection was stopped.")});
        throw;
    }
    RecordLockEvent(outcome.lockWorks ? LockEvent::Works : LockEvent::NotWorking,
                    {testFile, folder, L"TamrelDetectTool", TAMREL_VERSION, outcome.Verdict()});
    MessageBoxW(Handle(), outcome.Verdict(), Application->Title().c_str(), MB_OK | MB_ICONINFORMATION);
}

void TfrmMain::FormClose(TObject*, TCloseAction&) { CleanUpTestFiles(FTestFiles.get(), Services()); }
