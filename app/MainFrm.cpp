#include "MainFrm.h"

#include "lock/LockTest.h"
#include "platform/Application.h"

TfrmMain* frmMain = nullptr;

namespace {

const LockTestServices& Services()
{
    static const LockTestServices services = LockTestServices::System();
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

void TfrmMain::btnDetectClick(TObject*) { RunDetection(Handle(), Application->Title(), FTestFiles, Services()); }

void TfrmMain::FormClose(TObject*, TCloseAction&) { CleanUpTestFiles(FTestFiles.get(), Services()); }
