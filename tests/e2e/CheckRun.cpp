#include "CheckRun.h"

#include <cstdlib>
#include <mutex>
#include <regex>
#include <thread>

#include "ToolSession.h"
#include "support/Links.h"
#include "support/TempFolder.h"

namespace {

std::string ReadAll(HANDLE pipe)
{
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    return bytes;
}

}  // namespace

CheckResult RunCheckTraced(const std::wstring& variant, const std::vector<std::wstring>& arguments,
                           const std::wstring& wineDebug, const std::wstring& hostEnvironment)
{
    TempFolder work;
    const std::wstring out = work.Path() + L"out", err = work.Path() + L"err", code = work.Path() + L"code";
    // Ended at the runs' bound, as RunProgram ends its runs: a hung check fails its test instead of holding it.
    std::wstring command = L"cd '" + HostPath(E2eDirectory() + variant) + L"' && " + hostEnvironment + L" WINEDEBUG=" +
                           wineDebug + L" timeout -k 5 " + std::to_wstring(kRunBoundMs / 1000) + L" wine TamrelCheck.exe";
    for (const std::wstring& argument : arguments)
        command += L" '" + argument + L"'";
    command += L" > '" + HostPath(out) + L"' 2> '" + HostPath(err) + L"'; echo $? > '" + HostPath(code) + L"'";
    CheckResult result;
    result.started = result.ended = RunHostCommand(command);
    result.out = ReadFileBytes(out);
    result.err = ReadFileBytes(err);
    result.exitCode = static_cast<DWORD>(std::atoi(ReadFileBytes(code).c_str()));
    return result;
}

CheckResult RunCheck(const std::wstring& variant, const std::wstring& arguments, const std::wstring& workingDirectory,
                     const std::wstring& program)
{
    const std::wstring folder = E2eDirectory() + variant;
    const std::wstring exe = folder + L"\\" + program;
    return RunProgram(exe, L"\"" + exe + L"\" " + arguments, workingDirectory.empty() ? folder : workingDirectory);
}

CheckResult RunProgram(const std::wstring& exe, std::wstring commandLine, const std::wstring& workingDirectory)
{
    HANDLE outRead, outWrite, errRead, errWrite;
    CreatePipe(&outRead, &outWrite, nullptr, 0);
    CreatePipe(&errRead, &errWrite, nullptr, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    startup.hStdInput = nullptr;
    PROCESS_INFORMATION info{};
    CheckResult result;
    // The run and every process it starts, ended together at the bound: a
    // hung run fails its test at the bound instead of holding its output open.
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    {
        // Checks started side by side: each child inherits its own pipes'
        // ends and no other's, or a reader would wait for a stranger's end.
        static std::mutex inheriting;
        const std::lock_guard<std::mutex> one(inheriting);
        SetHandleInformation(outWrite, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        SetHandleInformation(errWrite, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        result.started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &info);
        CloseHandle(outWrite);
        CloseHandle(errWrite);
    }
    if (result.started) {
        if (job)
            AssignProcessToJobObject(job, info.hProcess);
        ResumeThread(info.hThread);
        // Both pipes are drained while the check runs, so that it never blocks on a full one.
        std::jthread errReader([&] { result.err = ReadAll(errRead); });
        std::jthread outReader([&] { result.out = ReadAll(outRead); });
        result.ended = WaitForSingleObject(info.hProcess, kRunBoundMs) == WAIT_OBJECT_0;
        if (!result.ended) {
            if (job)
                TerminateJobObject(job, 99);
            TerminateProcess(info.hProcess, 99);
        }
        outReader.join();
        errReader.join();
        GetExitCodeProcess(info.hProcess, &result.exitCode);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    if (job)
        CloseHandle(job);
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
}

std::wstring FromOem(const std::string& bytes)
{
    const int size = MultiByteToWideChar(GetOEMCP(), 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(GetOEMCP(), 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
    return text;
}

std::wstring Line(const std::string& bytes)
{
    std::wstring text = FromOem(bytes);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, L"\r\n") == 0)
        text.resize(text.size() - 2);
    return text;
}

std::wstring ThroughOem(const std::wstring& text)
{
    const int size = WideCharToMultiByte(GetOEMCP(), WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(GetOEMCP(), WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()), bytes.data(),
                        size, nullptr, nullptr);
    return FromOem(bytes);
}

std::wstring Quoted(const std::wstring& text)
{
    return L"\"" + text + (!text.empty() && text.back() == L'\\' ? L"\\" : L"") + L"\"";
}

std::wstring WithoutTime(const std::wstring& text)
{
    return std::regex_replace(text, std::wregex(LR"(TamrelDetectFile_\d{17})"), L"TamrelDetectFile_<time>");
}
