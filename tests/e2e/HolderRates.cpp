// The rates behind the holder tests: each holder shape beside each lock,
// many times, in the check and in the window; prints how often each verdict
// came. Not a test: its figures go into the README.
//   HolderRates.exe [runs] [check|window]   (default 20, both)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>

#include "CheckRun.h"
#include "ToolSession.h"
#include "support/HolderShapes.h"
#include "support/TempFolder.h"
#include "support/WatcherProcess.h"

using namespace driver;

namespace {

struct Counts {
    int works = 0, notWorking = 0, couldNotTell = 0;
    void Add(const std::wstring& answer)
    {
        if (answer.rfind(L"Tamrel works properly", 0) == 0)
            ++works;
        else if (answer.rfind(L"Tamrel is not working properly", 0) == 0)
            ++notWorking;
        else
            ++couldNotTell;
    }
};

void RemoveToolFilesIn(const std::wstring& folder)
{
    for (const std::wstring& name : TempFolder::FileNamesOf(folder)) {
        if (name.rfind(L"TamrelDetect", 0) != 0)
            continue;
        const std::wstring path = folder + name;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
}

// Watching `folder` as the case's holder, or empty where it could not start.
void Watch(const HolderCase& c, const std::wstring& folder, std::optional<WatcherProcess>& watcher)
{
    watcher.emplace(E2eDirectory() + L"Watcher.exe", folder, c.holder->delay, c.holder->hold, c.holder->options);
    if (!watcher->Watching())
        watcher.reset();
}

Counts CheckRates(const HolderCase& c, int runs)
{
    Counts counts;
    for (int run = 0; run < runs; ++run) {
        TempFolder folder;
        std::optional<WatcherProcess> watcher;
        Watch(c, folder.Path(), watcher);
        if (!watcher)
            continue;
        const CheckResult result = RunCheck(c.variant, L"--folder " + Quoted(folder.Path()));
        counts.Add(result.ended ? Line(result.out) : L"(did not end)");
        watcher.reset();
        RemoveToolFilesIn(folder.Path());
    }
    return counts;
}

Counts WindowRates(const HolderCase& c, int runs)
{
    Counts counts;
    std::optional<WatcherProcess> watcher;
    Watch(c, DesktopDirectory(), watcher);
    if (!watcher)
        return counts;
    ToolSession tool(c.variant);
    if (!tool.Main())
        return counts;
    for (int run = 0; run < runs; ++run) {
        const HWND box = tool.ClickDetect();
        if (!box)
            break;
        counts.Add(BoxText(box));
        DismissBox(box);
    }
    tool.CloseAndWait();
    watcher.reset();
    RemoveToolFilesIn(DesktopDirectory());
    return counts;
}

void Print(const char* program, const HolderCase& c, const Counts& counts)
{
    const int wrong = c.lockHolds ? counts.notWorking : counts.works;
    std::printf("| %s | %s | %s %d ms | %d | %d | %d | %s%d |\n", program, c.holder->what,
                c.lockHolds ? "holds," : "holds nothing,", c.lockMs, counts.works, counts.notWorking,
                counts.couldNotTell, wrong ? "**" : "", wrong);
    std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const int runs = argc > 1 ? std::max(1, static_cast<int>(std::wcstol(argv[1], nullptr, 10))) : 20;
    const std::wstring which = argc > 2 ? argv[2] : L"";
    std::printf("| program | holder | lock | works | not working | could not tell | wrong verdicts |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const HolderCase& c : kHolderCases) {
        if (which != L"window")
            Print("check", c, CheckRates(c, runs));
        if (which != L"check")
            Print("window", c, WindowRates(c, runs));
    }
    return 0;
}
