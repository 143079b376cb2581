// Measures the tool against the reference program, side by side in one run:
// start-up, detection and close beside a lock that holds, detection beside
// one that holds nothing; close with 0 to 1000 recorded test files, memory
// and window-system objects over 1000 detections (beside the lock that holds
// nothing, whose clicks take no wait on a refusal), and the size of the
// program file; then whole runs of the check against a minimal console program.
//   benchmark <TamrelDetectTool.exe> <Reference.exe> <TamrelCheck.exe> <ConsoleReference.exe>
//             <TamrelDetectTool.exe> <Reference.exe> (both beside a lock that holds nothing) [rounds]
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Driver.h"

using namespace driver;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPoll = std::chrono::milliseconds(0);  // yield between polls

struct Program {
    std::wstring exe;
    const wchar_t* windowClass;
};

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
    double median, min, max;
};

Stats Summarise(std::vector<double> values)
{
    if (values.empty())
        return {0, 0, 0};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "benchmark: %s\n", what);
    std::exit(1);
}

// One started program with its main window, ready for input.
struct Run {
    explicit Run(const Program& program)
    {
        const auto start = Clock::now();
        process = std::make_unique<ToolProcess>(program.exe);
        if (!process->Started())
            Fail("a program did not start");
        main = process->WaitForMainWindow(std::chrono::seconds(20), program.windowClass, kPoll);
        startup = Milliseconds(Clock::now() - start);
        if (!main)
            Fail("no main window appeared");
        button = GetDlgItem(main, 1);
    }

    // Click to box visible; the box is dismissed before returning.
    double Detect()
    {
        Activate(main);
        WaitFor([&] { return FocusOf(main) == button; }, std::chrono::seconds(5), kPoll);
        const auto start = Clock::now();
        Click(button);
        const HWND box = WaitForOwnedBox(main, std::chrono::seconds(10), kPoll);
        const double elapsed = Milliseconds(Clock::now() - start);
        if (!box)
            Fail("no box after a click");
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        if (!WaitFor([&] { return !IsWindow(box); }, std::chrono::seconds(10), kPoll))
            Fail("the box did not close");
        return elapsed;
    }

    // Close request to process exit, once the program waits for input: a
    // close that came while it still starts would time the rest of its start.
    double Close()
    {
        WaitForInputIdle(process->Handle(), 10000);
        const auto start = Clock::now();
        PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
        if (WaitForSingleObject(process->Handle(), 60000) != WAIT_OBJECT_0)
            Fail("the program did not exit");
        return Milliseconds(Clock::now() - start);
    }

    struct Resources {
        SIZE_T peakWorkingSet;
        DWORD gdiObjects, userObjects;
    };
    Resources Measure() const
    {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        GetProcessMemoryInfo(process->Handle(), &counters, sizeof counters);
        return {counters.PeakWorkingSetSize, GetGuiResources(process->Handle(), GR_GDIOBJECTS),
                GetGuiResources(process->Handle(), GR_USEROBJECTS)};
    }

    std::unique_ptr<ToolProcess> process;
    HWND main = nullptr;
    HWND button = nullptr;
    double startup = 0;
};

LONGLONG FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// One whole run, process start to exit, with its output going nowhere.
double WholeRun(const std::wstring& exe, const std::wstring& arguments)
{
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const auto start = Clock::now();
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info))
        Fail("a console program did not start");
    WaitForSingleObject(info.hProcess, INFINITE);
    const double elapsed = Milliseconds(Clock::now() - start);
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    if (code != 0)
        Fail("a console run failed");
    return elapsed;
}

void Row(const char* what, const Stats& tool, const Stats& reference)
{
    std::printf("%-26s %9.1f [%7.1f-%7.1f]  %9.1f [%7.1f-%7.1f]  %6.3f\n", what, tool.median, tool.min, tool.max,
                reference.median, reference.min, reference.max, tool.median / reference.median);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 7)
        Fail("usage: benchmark <TamrelDetectTool.exe> <Reference.exe> <TamrelCheck.exe> <ConsoleReference.exe> "
             "<TamrelDetectTool.exe> <Reference.exe> [rounds]");
    const int rounds = argc > 7 ? _wtoi(argv[7]) : 31;
    const int detectionsPerRound = 10;
    const Program tool{argv[1], L"TfrmMain"};
    const Program reference{argv[2], L"ReferenceWindow"};
    const Program toolFree{argv[5], L"TfrmMain"};
    const Program referenceFree{argv[6], L"ReferenceWindow"};
    const size_t filesBefore = DesktopToolFiles().size();

    // Warm each once, so that none pays the first start alone.
    for (const Program* p : {&tool, &reference, &toolFree, &referenceFree}) {
        Run warm(*p);
        warm.Close();
    }

    // Rounds alternate which program goes first, so that noise falls on both.
    std::vector<double> startup[2], detection[2], close[2], detectionFree[2];
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const int which = (round + k) % 2;
            Run run(which == 0 ? tool : reference);
            startup[which].push_back(run.startup);
            for (int d = 0; d < detectionsPerRound; ++d)
                detection[which].push_back(run.Detect());
            close[which].push_back(run.Close());
        }
        for (int k = 0; k < 2; ++k) {
            const int which = (round + k) % 2;
            Run run(which == 0 ? toolFree : referenceFree);
            for (int d = 0; d < detectionsPerRound; ++d)
                detectionFree[which].push_back(run.Detect());
            run.Close();
        }
    }

    // Close with n recorded test files; and resources over 1000 detections.
    const int counts[] = {0, 10, 100, 1000};
    std::vector<double> closeWith[4];
    Run::Resources afterOne{}, afterThousand{}, referenceAfterOne{}, referenceAfterThousand{};
    bool desktopClean = true;
    for (int i = 0; i < 4; ++i) {
        const int repeats = counts[i] >= 1000 ? 1 : 5;
        for (int r = 0; r < repeats; ++r) {
            Run run(toolFree);
            for (int d = 0; d < counts[i]; ++d) {
                run.Detect();
                if (d == 0 && counts[i] == 1000)
                    afterOne = run.Measure();
            }
            if (counts[i] == 1000)
                afterThousand = run.Measure();
            closeWith[i].push_back(run.Close());
            desktopClean = desktopClean && DesktopToolFiles().size() == filesBefore;
        }
    }
    {
        Run run(referenceFree);
        for (int d = 0; d < 1000; ++d) {
            run.Detect();
            if (d == 0)
                referenceAfterOne = run.Measure();
        }
        referenceAfterThousand = run.Measure();
        run.Close();
    }

    std::printf("rounds: %d, detections per round: %d; times in ms, median [min-max]\n\n", rounds, detectionsPerRound);
    std::printf("%-26s %27s  %27s  %6s\n", "", "tool", "reference", "ratio");
    std::printf("beside a lock that holds:\n");
    Row("start-up", Summarise(startup[0]), Summarise(startup[1]));
    Row("detection", Summarise(detection[0]), Summarise(detection[1]));
    Row("close", Summarise(close[0]), Summarise(close[1]));
    std::printf("beside a lock that holds nothing:\n");
    Row("detection", Summarise(detectionFree[0]), Summarise(detectionFree[1]));

    // Cost per file between one count and the next: flat when the close is linear.
    std::printf("\nclose with recorded test files (tool, beside the lock that holds nothing), median\n");
    for (int i = 0; i < 4; ++i) {
        const double median = Summarise(closeWith[i]).median;
        std::printf("  %4d files  %9.1f ms", counts[i], median);
        if (i > 0)
            std::printf("   %.3f ms per file from %d to %d", (median - Summarise(closeWith[i - 1]).median) /
                                                               (counts[i] - counts[i - 1]), counts[i - 1], counts[i]);
        std::printf("\n");
    }
    std::printf("  every test file gone afterwards: %s\n", desktopClean ? "yes" : "NO");

    std::printf("\nafter 1 and after 1000 detections      tool (1 / 1000)          reference (1 / 1000)\n");
    const auto kib = [](SIZE_T bytes) { return static_cast<unsigned long>(bytes / 1024); };
    std::printf("  peak working set (KiB)      %8lu / %8lu          %8lu / %8lu\n", kib(afterOne.peakWorkingSet),
                kib(afterThousand.peakWorkingSet), kib(referenceAfterOne.peakWorkingSet),
                kib(referenceAfterThousand.peakWorkingSet));
    std::printf("  GDI objects                 %8lu / %8lu          %8lu / %8lu\n", afterOne.gdiObjects,
                afterThousand.gdiObjects, referenceAfterOne.gdiObjects, referenceAfterThousand.gdiObjects);
    std::printf("  USER objects                %8lu / %8lu          %8lu / %8lu\n", afterOne.userObjects,
                afterThousand.userObjects, referenceAfterOne.userObjects, referenceAfterThousand.userObjects);
    if (afterOne.gdiObjects == 0 && afterOne.userObjects == 0)
        std::printf("  (GetGuiResources answers 0 here: this system does not count them)\n");

    const LONGLONG toolSize = FileSize(tool.exe), referenceSize = FileSize(reference.exe);
    std::printf("\nprogram file (bytes)        %8lld              %8lld          ratio %.2f\n", toolSize,
                referenceSize, static_cast<double>(toolSize) / static_cast<double>(referenceSize));

    // The check and the console reference, alternating, in the same folder.
    const std::wstring check = argv[3], consoleReference = argv[4], folder = DesktopDirectory();
    const std::wstring checkArguments = L"--folder \"" + folder + L"\\\"";
    const std::wstring referenceArguments = L"\"" + folder + L"\\\"";
    WholeRun(check, checkArguments);
    WholeRun(consoleReference, referenceArguments);
    std::vector<double> whole[2];
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const int which = (round + k) % 2;
            for (int r = 0; r < 5; ++r)
                whole[which].push_back(which == 0 ? WholeRun(check, checkArguments)
                                                  : WholeRun(consoleReference, referenceArguments));
        }
    }
    std::printf("\n%-26s %27s  %27s  %6s\n", "", "check", "console reference", "ratio");
    Row("whole run (start to exit)", Summarise(whole[0]), Summarise(whole[1]));
    std::printf("  every test file gone afterwards: %s\n", DesktopToolFiles().size() == filesBefore ? "yes" : "NO");
    return 0;
}
