// Program entry of the Tamrel Detect Tool.
#include <windows.h>

#include "MainFrm.h"
#include "window/Application.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(frmMain);
    Application->Run();
    // A window that could not be built has been reported; the start failed.
    return Application->MainForm() ? 0 : 1;
}
