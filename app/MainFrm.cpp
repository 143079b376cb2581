#include "MainFrm.h"

#include <algorithm>
#include <vector>

#include "lock/CleanUp.h"
#include "lock/DesktopPath.h"
#include "lock/HolderWait.h"
#include "lock/Detection.h"
#include "lock/Leftovers.h"
#include "lock/LockEvents.h"
#include "lock/LockFault.h"
#include "platform/ErrorText.h"
#include "platform/SysUtils.h"
#include "window/Application.h"
#include "window/ModalWait.h"

TfrmMain* frmMain = nullptr;

namespace {

const DetectionServices& Services()
{
    static const DetectionServices services = [] {
        const LockLibrary lock = ImportedLockLibrary();
        DetectionServices made = DetectionServices::For(lock);
        GuardLockCalls(made, lock.module);
        return made;
    }();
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
    OnLockFault([this](const std::wstring& message, const std::wstring& path) { EndWithoutTheLock(message, path); });
    OnLockHang(kLockCallBoundMs, [this](const wchar_t* function, const std::wstring& path) {
        EndWithoutTheLock(LockHangMessage(function, kLockCallBoundMs), path);
    });
    // Where that end cannot run, nothing can be shown: the tool ends with its code.
    OnLockEmergency({}, {}, 2);
}

// A lock library that failed inside a call, or never came back from it: the
// lock cannot be asked again, so each file of the run that nothing holds is
// removed without it, the others are named, and the tool ends after saying
// so. This runs on the watch's thread, while the window's thread may be
// inside the lock's call: a box owned by its window would wait for it for
// ever, so the box has no owner.
void TfrmMain::EndWithoutTheLock(const std::wstring& lockMessage, const std::wstring& path)
{
    std::vector<std::wstring> files{path, ControlFileOf(path)};
    for (int i = 0; FTestFiles && i < FTestFiles->Count(); ++i)
        if (std::find(files.begin(), files.end(), FTestFiles->Item(i).Path()) == files.end())
            files.push_back(FTestFiles->Item(i).Path());
    FEnding = true;
    std::wstring message = lockMessage, remaining;
    for (const std::wstring& file : files)
        if (!file.empty() && !RemoveOwnFileAt(file))
            remaining += L"\r\n" + file;
    if (!remaining.empty())
        message += L" These files remain, under a lock that may still hold them:" + remaining;
    RecordLockEvent(LockEvent::CouldNotRun,
                    {path, FolderOf(path), L"TamrelDetectTool", TAMREL_VERSION, message});
    if (ClaimTheLastWord())
        MessageBoxW(nullptr, message.c_str(), Application->Title().c_str(),
                    MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
    // No code of the lock's may run again (Microsoft, ExitProcess: where the
    // state of every thread is not known, TerminateProcess).
    TerminateProcess(GetCurrentProcess(), 2);
    ExitProcess(2);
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
    bool closeAsked = false;
    try {
        // The window answers while the detection waits for a holder; a close
        // asked for meanwhile comes once it has ended, instead of its box.
        const TModalWait wait(*this);
        const struct Pausing {
            Pausing() { SetPauseHook(DispatchMessagesFor); }
            ~Pausing() { SetPauseHook(nullptr); }
        } pausing;
        outcome = RunDetection(
            [&folder] { return folder = GetDesktopPath(); }, Services(), [this, &testFile](TestFile&& file) {
                testFile = file.Path();
                if (!FTestFiles)
                    FTestFiles = std::make_unique<TestFileList>();
                FTestFiles->Add(std::move(file));
            });
        closeAsked = CloseAsked();
    } catch (...) {
        // The record of the run; the error itself goes on to the error box.
        RecordLockEvent(LockEvent::CouldNotRun,
                        {testFile, folder, L"TamrelDetectTool", TAMREL_VERSION,
                         ErrorTextOf(std::current_exception()).value_or(L"The detection was stopped.")});
        throw;
    }
    // The lock failed on a thread of its own meanwhile: its end speaks, not the verdict.
    if (LockEnding())
        return;
    RecordLockEvent(outcome.lockWorks ? LockEvent::Works : LockEvent::NotWorking,
                    {testFile, folder, L"TamrelDetectTool", TAMREL_VERSION, outcome.Verdict()});
    if (closeAsked)
        return;
    MessageBoxW(Handle(), outcome.Verdict(), Application->Title().c_str(), MB_OK | MB_ICONINFORMATION);
}

void TfrmMain::FormClose(TObject*, TCloseAction&)
{
    if (FEnding)
        return;
    // The window keeps its files under the lock until now, so only now can
    // it see a "works" contradicted: a program that held the test file alone
    // still holds it once the lock has let go.
    CleanUpTestFiles(FTestFiles.get(), Services(), [](const TestFile& file, const std::vector<std::wstring>& holders) {
        const std::wstring& path = file.Path();
        RecordLockEvent(LockEvent::Contradicted,
                        {path, FolderOf(path), L"TamrelDetectTool", TAMREL_VERSION,
                         L"the window said \"" + std::wstring(kVerdictWorks) + L"\" for the test file " + path +
                             L", whose delete was still refused once the lock had let go of it: " + HeldBy(holders) +
                             L" may have held it, and not the lock"});
    });
}
