// The events each run of the check leaves in the Application log. This
// Wine's event log functions are stubs that print what they are given on
// standard error: the type and the ID (channel fixme+advapi) and each insert
// (channel eventlog), which the tests read back under Wine; on Windows they
// read the Application log itself.
#include <algorithm>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "ApplicationLog.h"
#include "CheckRun.h"
#include "platform/EventLog.h"
#include "platform/Handle.h"
#include "ToolSession.h"
#include "support/Links.h"
#include "support/SavedRegistryKey.h"
#include "support/TempFolder.h"

namespace {

// Wine's quoting of a wide string: L"..." with backslash escapes.
std::wstring Unquoted(const std::string& quoted)
{
    std::wstring text;
    for (size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 1 < quoted.size())
            ++i;
        text += static_cast<wchar_t>(static_cast<unsigned char>(quoted[i]));
    }
    return text;
}

std::vector<Event> Events(const std::string& err)
{
    static const std::regex report(R"(fixme:advapi:ReportEventW \([0-9A-Fa-f]+,0x([0-9a-f]{4}),0x[0-9a-f]{4},0x([0-9a-f]{8}),)");
    static const std::regex insert(R"(eventlog:ReportEventW L"(.*)\"\r?$)");
    std::vector<Event> events;
    std::istringstream lines(err);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, report))
            events.push_back({static_cast<unsigned>(std::stoul(m[1], nullptr, 16)),
                              static_cast<unsigned>(std::stoul(m[2], nullptr, 16)), {}});
        else if (!events.empty() && std::regex_search(line, m, insert))
            events.back().inserts.push_back(Unquoted(m[1]));
    }
    return events;
}

constexpr wchar_t kTrace[] = L"fixme+advapi,+eventlog";


TEST(CheckEvents, EveryRunWritesOneEventOfItsKind)
{
    // Wine's trace under Wine, the Application log on Windows.
    std::optional<ApplicationLog> log;
    if (!RunningUnderWine()) {
        std::string why;
        if (!log.emplace().Readable(why))
            GTEST_SKIP() << why;
    }
    TempFolder folder, held;
    const std::wstring missing = folder.Path() + L"missing\\";
    // Longer than one insert of an event may be (Microsoft: ReportEventW): cut, or the event is lost.
    const std::wstring longMissing = L"\\\\?\\" + folder.Path() + std::wstring(32000 - folder.Path().size(), L'd');
    // A leftover that another program holds so that no one may open it.
    const std::wstring heldLeftover = held.Path() + L"TamrelDetectFile_20261224000000001";
    const ScopedHandle holder(
        CreateFileW(heldLeftover.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(holder) << "error " << GetLastError();
    const struct {
        const char* what;
        const wchar_t* variant;
        std::vector<std::wstring> arguments;
        std::wstring folder;
        unsigned type, id;
        bool testFile;
        bool logOnly = false;  // Wine's trace shows no insert this long
    } cases[] = {
        {"works", L"holding", {L"--folder", folder.Path()}, folder.Path(), EVENTLOG_INFORMATION_TYPE, 1000, true},
        {"not working", L"nonholding", {L"--folder", folder.Path()}, folder.Path(), EVENTLOG_WARNING_TYPE,
         1001, true},
        {"could not run", L"holding", {L"--folder", missing}, missing, EVENTLOG_ERROR_TYPE, 1002, false},
        {"leftovers", L"holding", {L"--release-leftovers", L"--folder", folder.Path()}, folder.Path(),
         EVENTLOG_INFORMATION_TYPE, 1003, false},
        {"a leftover that remains", L"holding", {L"--release-leftovers", L"--folder", held.Path()}, held.Path(),
         EVENTLOG_WARNING_TYPE, 1003, false},
        {"a release that could not look", L"holding", {L"--release-leftovers", L"--folder", missing}, missing,
         EVENTLOG_ERROR_TYPE, 1002, false},
        {"a folder too long for one insert", L"holding", {L"--folder", longMissing}, longMissing, EVENTLOG_ERROR_TYPE,
         1002, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.logOnly && !log)
            continue;
        std::wstring line;
        for (const std::wstring& argument : c.arguments)
            line += (line.empty() ? L"\"" : L" \"") + argument + (argument.back() == L'\\' ? L".\"" : L"\"");
        const CheckResult plain = RunCheck(c.variant, line);
        ASSERT_TRUE(plain.ended);
        std::vector<Event> events;
        std::string trace;
        if (log) {
            events = log->Since();
        } else {
            const CheckResult traced = RunCheckTraced(c.variant, c.arguments, kTrace);
            ASSERT_TRUE(traced.ended);
            EXPECT_EQ(traced.exitCode, plain.exitCode) << "the event changed the exit code";
            EXPECT_EQ(WithoutTime(FromOem(traced.out)), WithoutTime(FromOem(plain.out))) << "the event changed the line";
            events = Events(traced.err);
            trace = traced.err;
        }
        ASSERT_EQ(events.size(), 1u) << trace;
        EXPECT_EQ(events[0].type, c.type);
        EXPECT_EQ(events[0].id, c.id);
        ASSERT_EQ(events[0].inserts.size(), 5u);
        const std::wstring testFile = events[0].inserts[0];
        if (c.testFile)
            EXPECT_EQ(testFile.rfind(c.folder + L"TamrelDetectFile_", 0), 0u) << testing::PrintToString(testFile);
        else
            EXPECT_EQ(testFile, L"(none)");
        // The folder whole, or cut visibly where the event would be too long for the log.
        const std::wstring& folder = events[0].inserts[1];
        if (folder != c.folder) {
            EXPECT_TRUE(folder.ends_with(L"...")) << testing::PrintToString(folder.substr(0, 80));
            EXPECT_EQ(c.folder.rfind(folder.substr(0, folder.size() - 3), 0), 0u);
        }
        size_t characters = 0;
        for (const std::wstring& insert : events[0].inserts)
            characters += insert.size() + 1;
        // All inserts together, two bytes a character: under half of ETW's
        // largest event ("slightly less than 64K", TraceEvent).
        EXPECT_LE(characters * sizeof(wchar_t), 32000u);
        EXPECT_EQ(events[0].inserts[2], L"TamrelCheck");
        EXPECT_EQ(events[0].inserts[3], TOOL_VERSION);
        EXPECT_FALSE(events[0].inserts[4].empty());
    }
    // Help, version and a bad argument are no run.
    for (const wchar_t* argument : {L"--help", L"--version", L"--bogus"}) {
        if (log) {
            RunCheck(L"holding", argument);
            EXPECT_TRUE(log->Since().empty()) << testing::PrintToString(argument);
        } else {
            EXPECT_TRUE(Events(RunCheckTraced(L"holding", {argument}, kTrace).err).empty())
                << testing::PrintToString(argument);
        }
    }
}

// The sentences Event Viewer shows come from the check's message table.
TEST(CheckEvents, TheMessageTableGivesEachEventItsSentence)
{
    HMODULE check = LoadLibraryExW((E2eDirectory() + L"holding\\TamrelCheck.exe").c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(check);
    const wchar_t* inserts[] = {L"C:\\Desk\\TamrelDetectFile_20261224093015123", L"C:\\Desk\\", L"TamrelCheck",
                                L"1.0.0.0", L"the line"};
    const struct {
        DWORD id;
        const wchar_t* start;
    } cases[] = {
        {1000, L"Tamrel works properly: the lock refused the delete of the test file C:\\Desk\\TamrelDetectFile_20261224093015123."},
        {1001, L"Tamrel is not working properly: the test file C:\\Desk\\TamrelDetectFile_20261224093015123 could be deleted"},
        {1002, L"The lock test could not run: the line"},
        {1003, L"Leftover test files released: the line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        wchar_t* text = nullptr;
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER, check, c.id, 0,
            reinterpret_cast<wchar_t*>(&text), 0, reinterpret_cast<va_list*>(const_cast<wchar_t**>(inserts)));
        ASSERT_GT(length, 0u) << "no sentence for the event, error " << GetLastError();
        const std::wstring sentence(text, length);
        LocalFree(text);
        EXPECT_EQ(sentence.rfind(c.start, 0), 0u) << testing::PrintToString(sentence);
        EXPECT_NE(sentence.find(L"Folder: C:\\Desk\\"), std::wstring::npos) << testing::PrintToString(sentence);
        EXPECT_NE(sentence.find(L"Program: TamrelCheck 1.0.0.0"), std::wstring::npos) << testing::PrintToString(sentence);
    }
    FreeLibrary(check);
}

TEST(CheckEvents, RegisteringTheSourceWritesItsKeyAndUnregisteringRemovesIt)
{
    const wchar_t kKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tamrel Detect Tool";
    const SavedRegistryKey saved(HKEY_LOCAL_MACHINE, kKey);
    const std::wstring program = E2eDirectory() + L"holding\\TamrelCheck.exe";
    const CheckResult registered = RunCheck(L"holding", L"--register-event-source");
    EXPECT_EQ(registered.exitCode, 0u);
    EXPECT_EQ(Line(registered.out), L"Registered the event source Tamrel Detect Tool with " + program);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    wchar_t file[MAX_PATH] = {};
    DWORD size = sizeof file, type = 0, types = 0, typesSize = sizeof types;
    EXPECT_EQ(RegQueryValueExW(key, L"EventMessageFile", nullptr, &type, reinterpret_cast<BYTE*>(file), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(std::wstring(file), program);
    EXPECT_EQ(RegQueryValueExW(key, L"TypesSupported", nullptr, &type, reinterpret_cast<BYTE*>(&types), &typesSize),
              ERROR_SUCCESS);
    EXPECT_EQ(types, 7u);
    RegCloseKey(key);

    const CheckResult removed = RunCheck(L"holding", L"--unregister-event-source");
    EXPECT_EQ(removed.exitCode, 0u);
    EXPECT_EQ(Line(removed.out), L"Removed the event source Tamrel Detect Tool");
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS) << "the key is still there";
    const CheckResult again = RunCheck(L"holding", L"--unregister-event-source");
    EXPECT_EQ(again.exitCode, 0u);
    EXPECT_EQ(Line(again.out), L"The event source Tamrel Detect Tool was not registered");
    EXPECT_EQ(RunCheck(L"holding", L"--register-event-source --json").exitCode, 2u) << "it stands alone";
}

// A lock library that faults, however it faults: a line, an error event and
// exit code 2, not a crash and no hang; what it held is named, and released
// afterwards. Where the heap is broken or its lock kept, only the line made
// ready before the call can be said, and no event.
TEST(CheckEvents, ALockLibraryThatFaultsIsALineAnEventAndAnExitCode)
{
    std::optional<ApplicationLog> log;
    std::string unreadable;
    if (!RunningUnderWine() && !log.emplace().Readable(unreadable))
        log.reset();
    const std::wstring inAppend = L"The lock library failed inside VsAppend (exception 0xC0000005).",
                       inRemove = L"The lock library failed inside VsRemove (exception 0xC0000005).",
                       ready = L"The lock library failed during VsAppend, and the check could not end in order.";
    const struct {
        const wchar_t* variant;
        std::vector<std::wstring> lines;  // the line begins with one of these
        bool event;                      // the end's own; the line made ready comes without one
    } cases[] = {
        {L"crashappend", {inAppend}, true},
        {L"crashremove", {inRemove}, true},
        // On a thread of the lock's that the call waits for.
        {L"faultthread", {inAppend}, true},
        {L"faultthreadremove", {inRemove}, true},
        // From a library whose own filter, set as it loaded, would end the run with exit code 0.
        {L"ownfilter", {inAppend}, true},
        // On a thread of the lock's once VsAppend has returned: before the call is over as the check
        // sees it, after, or once the run has gone on into VsRemove.
        {L"faultafter",
         {L"The lock library failed on a thread of its own after VsAppend returned (exception 0xC0000005).", inAppend,
          inRemove},
         true},
        // On a thread that the lock began in VsAppend and that faults once VsRemove has begun.
        {L"faultlater",
         {L"The lock library failed on a thread of its own, started in VsAppend, during VsRemove (exception "
          L"0xC0000005)."},
         true},
        // After writing past a heap block: a system that finds the heap whole lets the end run.
        {L"heapoverrun", {ready, inAppend}, false},
        // On a thread that keeps the heap's lock: the end waits for it until its bound.
        {L"heaplock", {ready}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.variant)));
        TempFolder folder;
        // The line and the exit code anywhere; the event where Wine's trace shows it.
        const CheckResult result = RunningUnderWine() ? RunCheckTraced(c.variant, {L"--folder", folder.Path()}, kTrace)
                                                      : RunCheck(c.variant, L"--folder " + Quoted(folder.Path()));
        ASSERT_TRUE(result.ended);
        EXPECT_EQ(result.exitCode, 2u) << result.err.substr(0, 2000);
        const std::wstring line = Line(result.out);
        EXPECT_TRUE(std::any_of(c.lines.begin(), c.lines.end(),
                                [&](const std::wstring& start) { return line.rfind(start, 0) == 0; }))
            << testing::PrintToString(line);
        // Held by the lock when it failed, or not removed: named with its remedy.
        for (const std::wstring& name : folder.FileNames())
            EXPECT_NE(line.find(folder.Path() + name + L" could not be removed; \"" + E2eDirectory() + c.variant +
                                L"\\TamrelCheck.exe\" --release-leftovers"),
                      std::wstring::npos)
                << testing::PrintToString(line);
        if (c.event && (RunningUnderWine() || log)) {
            const auto events = log ? log->Since() : Events(result.err);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].type, static_cast<unsigned>(EVENTLOG_ERROR_TYPE));
            EXPECT_EQ(events[0].id, 1002u);
            // (Wine's trace shortens a long insert, so the line itself is not read back here.)
            ASSERT_GE(events[0].inserts.size(), 2u);
            EXPECT_EQ(events[0].inserts[1], folder.Path());
        }

        const CheckResult release = RunCheck(L"holding", L"--release-leftovers --folder " + Quoted(folder.Path()));
        EXPECT_EQ(release.exitCode, 0u) << Line(release.out);
        EXPECT_TRUE(folder.FileNames().empty());
        if (log)
            log->Since();  // the release's own event is not the next run's
    }
    if (!unreadable.empty())
        GTEST_SKIP() << "the event part: " << unreadable;
}

// A key of the source's name that another program made: register and
// unregister leave it exactly as it is, and say so.
TEST(CheckEvents, AKeyThatAnotherProgramMadeIsLeftAsItIs)
{
    const wchar_t kKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tamrel Detect Tool";
    const SavedRegistryKey saved(HKEY_LOCAL_MACHINE, kKey);
    const std::wstring own = E2eDirectory() + L"holding\\TamrelCheck.exe";
    const struct {
        const char* what;
        const wchar_t* value;
        DWORD type;
        std::wstring data;
        bool withOwnFile;  // beside this check's own EventMessageFile
        const wchar_t* subkey = nullptr;
    } cases[] = {
        {"another program's message file", L"EventMessageFile", REG_EXPAND_SZ,
         L"%SystemRoot%\\system32\\kernel32.dll", false},
        {"a category file beside", L"CategoryMessageFile", REG_SZ, L"C:\\other\\categories.dll", true},
        {"a parameter file beside", L"ParameterMessageFile", REG_SZ, L"C:\\other\\parameters.dll", true},
        {"the types as a string", L"TypesSupported", REG_SZ, L"7", true},
        // The check's name, gone, in a folder that is not the check's.
        {"a missing check elsewhere", L"EventMessageFile", REG_EXPAND_SZ, L"C:\\elsewhere\\TamrelCheck.exe", false},
        {"a subkey", L"EventMessageFile", REG_EXPAND_SZ, own, false, L"Categories"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const auto set = [&](const wchar_t* name, DWORD type, const std::wstring& data) {
            RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        };
        if (c.withOwnFile)
            set(L"EventMessageFile", REG_EXPAND_SZ, own);
        set(c.value, c.type, c.data);
        HKEY subkey = nullptr;
        if (c.subkey) {
            ASSERT_EQ(RegCreateKeyExW(key, c.subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &subkey, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(subkey);
        }
        RegCloseKey(key);

        const CheckResult registered = RunCheck(L"holding", L"--register-event-source");
        EXPECT_EQ(registered.exitCode, 2u);
        EXPECT_EQ(Line(registered.out).rfind(L"Unable to register the event source Tamrel Detect Tool: the key "
                                             L"HKLM\\" + std::wstring(kKey) + L" belongs to another program (",
                                             0),
                  0u)
            << testing::PrintToString(Line(registered.out));
        const CheckResult removed = RunCheck(L"holding", L"--unregister-event-source");
        EXPECT_EQ(removed.exitCode, 2u);
        EXPECT_EQ(Line(removed.out).rfind(L"The event source Tamrel Detect Tool belongs to another program (", 0), 0u)
            << testing::PrintToString(Line(removed.out));

        // Every value as it was.
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS) << "key removed";
        wchar_t data[MAX_PATH] = {};
        DWORD size = sizeof data - sizeof(wchar_t), type = 0;
        EXPECT_EQ(RegQueryValueExW(key, c.value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::wstring(data), c.data);
        if (c.subkey) {
            EXPECT_EQ(RegOpenKeyExW(key, c.subkey, 0, KEY_QUERY_VALUE, &subkey), ERROR_SUCCESS) << "subkey removed";
            RegCloseKey(subkey);
        }
        RegCloseKey(key);
        ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey), ERROR_SUCCESS);
    }
}

// The event log splits EventMessageFile at ";" and expands %variables%:
// from a folder whose name holds either, what it reads back is still the check.
// A key that names the check's own folder and a TamrelCheck.exe that is
// gone from it: this check, deleted or renamed since it registered. It is
// the check's to register again and to remove.
TEST(CheckEvents, AKeyNamingAGoneCheckInItsOwnFolderIsTheChecks)
{
    const wchar_t kKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tamrel Detect Tool";
    const SavedRegistryKey saved(HKEY_LOCAL_MACHINE, kKey);
    const std::wstring folder = E2eDirectory() + L"renamed", program = folder + L"\\TamrelCheck-2.exe";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CopyFileW((E2eDirectory() + L"holding\\TamrelCheck.exe").c_str(), program.c_str(), FALSE));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring gone = folder + L"\\TamrelCheck.exe";
    RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(gone.c_str()),
                   static_cast<DWORD>((gone.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);

    const CheckResult registered = RunCheck(L"renamed", L"--register-event-source", {}, L"TamrelCheck-2.exe");
    EXPECT_EQ(registered.exitCode, 0u) << registered.out;
    EXPECT_EQ(Line(registered.out), L"Registered the event source Tamrel Detect Tool with " + program);
    const CheckResult removed = RunCheck(L"renamed", L"--unregister-event-source", {}, L"TamrelCheck-2.exe");
    EXPECT_EQ(removed.exitCode, 0u) << removed.out;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS) << "the key stayed";
    DeleteFileW(program.c_str());
    RemoveDirectoryW(folder.c_str());
}

TEST(CheckEvents, TheRegisteredMessageFileReadsBackAsTheCheckWhereverItLies)
{
    const wchar_t kKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tamrel Detect Tool";
    const SavedRegistryKey saved(HKEY_LOCAL_MACHINE, kKey);
    const struct {
        const wchar_t* name;
        bool registers;  // where the volume makes 8.3 names: a short form without ";" and "%" exists (they keep "%")
    } cases[] = {{L"semi;colon", true}, {L"pct%SystemRoot%x", false}};
    for (const auto& c : cases) {
        const wchar_t* name = c.name;
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        const std::wstring folder = E2eDirectory() + name, program = folder + L"\\TamrelCheck.exe";
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(CopyFileW((E2eDirectory() + L"holding\\TamrelCheck.exe").c_str(), program.c_str(), FALSE));
        // A volume may make no 8.3 names (Windows lets an administrator turn them off).
        const std::wstring shortForm = ShortPathOf(program);
        const bool registers = c.registers && !shortForm.empty() && shortForm.find_first_of(L";%") == std::wstring::npos;
        const CheckResult registered = RunCheck(name, L"--register-event-source");
        HKEY key = nullptr;
        if (!registers) {
            // Refused with the reason, and nothing written.
            EXPECT_EQ(registered.exitCode, 2u);
            EXPECT_EQ(Line(registered.out), L"Unable to register the event source Tamrel Detect Tool: the path " +
                                                program +
                                                L" holds \";\" or \"%\", which the event log reads as a list or a "
                                                L"variable, and has no short form without them; move the check to a "
                                                L"folder whose path holds neither");
            EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
            DeleteFileW(program.c_str());
            RemoveDirectoryW(folder.c_str());
            continue;
        }
        EXPECT_EQ(registered.exitCode, 0u) << registered.out;

        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
        wchar_t value[MAX_PATH] = {};
        DWORD size = sizeof value - sizeof(wchar_t);
        EXPECT_EQ(RegQueryValueExW(key, L"EventMessageFile", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        // As Event Viewer reads it: expanded, then split at ";".
        wchar_t expanded[2 * MAX_PATH] = {};
        ExpandEnvironmentStringsW(value, expanded, 2 * MAX_PATH);
        std::vector<std::wstring> files;
        std::wstringstream list(expanded);
        for (std::wstring file; std::getline(list, file, L';');)
            files.push_back(file);
        ASSERT_EQ(files.size(), 1u) << testing::PrintToString(std::wstring(value));
        wchar_t longForm[MAX_PATH] = {};
        ASSERT_NE(GetLongPathNameW(files[0].c_str(), longForm, MAX_PATH), 0u) << testing::PrintToString(files[0]);
        EXPECT_EQ(CompareStringOrdinal(longForm, -1, program.c_str(), -1, TRUE), CSTR_EQUAL)
            << testing::PrintToString(std::wstring(longForm));

        EXPECT_EQ(RunCheck(name, L"--unregister-event-source").exitCode, 0u);
        DeleteFileW(program.c_str());
        RemoveDirectoryW(folder.c_str());
    }
}

// The window tool from a variant's folder, its events read where this
// system shows them: Wine's trace (the program started from the host's
// shell, so that the trace lands in a file; its other streams go nowhere, so
// that nothing waits for it), else the application log.
class WindowWithEvents {
public:
    explicit WindowWithEvents(const std::wstring& variant)
    {
        err_ = work_.Path() + L"err";
        if (RunningUnderWine()) {
            started_ = RunHostCommand(L"cd '" + HostPath(WindowToolDirectory() + variant) + L"' && (WINEDEBUG=" +
                                      kTrace + L" wine TamrelDetectTool.exe < /dev/null > /dev/null 2> '" +
                                      HostPath(err_) + L"' &)");
        } else {
            if (!log_.emplace().Readable(unreadable_))
                return;
            tool_ = std::make_unique<driver::ToolProcess>(WindowToolDirectory() + variant + L"\\TamrelDetectTool.exe",
                                                          WindowToolDirectory() + variant);
            started_ = tool_->Started();
        }
        if (started_)
            driver::WaitFor([&] {
                main_ = FindWindowW(L"TfrmMain", nullptr);
                return main_ && IsWindowVisible(main_);
            }, std::chrono::seconds(20));
    }

    bool Started() const { return started_; }
    // Why the events cannot be read here; empty where they can.
    const std::string& Unreadable() const { return unreadable_; }
    HWND Main() const { return main_; }

    // Clicks "Detect" as a user does.
    void PressDetect() const
    {
        const HWND button = GetDlgItem(main_, 1);
        const bool front = driver::Activate(main_);
        driver::WaitFor([&] { return driver::FocusOf(main_) == button; });
        if (front)
            driver::Click(button);
        else
            PostMessageW(button, BM_CLICK, 0, 0);
    }

    // The run's events once the tool has ended, or (in the trace) once it
    // has let go of the event source `expected` times, once an event.
    std::vector<Event> Events(size_t expected)
    {
        if (log_) {
            if (tool_)
                tool_->WaitForExit();
            return log_->Since();
        }
        driver::WaitFor(
            [&] {
                const std::string trace = ReadFileBytes(err_);
                size_t count = 0;
                for (size_t at = trace.find("DeregisterEventSource"); at != std::string::npos;
                     at = trace.find("DeregisterEventSource", at + 1))
                    ++count;
                return count >= expected;
            },
            std::chrono::seconds(10));
        return ::Events(ReadFileBytes(err_));
    }

private:
    TempFolder work_;
    std::wstring err_;
    std::optional<ApplicationLog> log_;
    std::unique_ptr<driver::ToolProcess> tool_;
    std::string unreadable_;
    bool started_ = false;
    HWND main_ = nullptr;
};

struct BoxSearch {
    DWORD process;
    std::vector<HWND> boxes;
};

BOOL CALLBACK AddBoxOfProcess(HWND candidate, LPARAM context)
{
    auto* search = reinterpret_cast<BoxSearch*>(context);
    wchar_t name[16] = {};
    DWORD process = 0;
    GetWindowThreadProcessId(candidate, &process);
    if (process == search->process && GetClassNameW(candidate, name, 16) && std::wstring(name) == L"#32770")
        search->boxes.push_back(candidate);
    return TRUE;
}

// The boxes that the process of `window` shows now.
std::vector<HWND> BoxesOfProcessOf(HWND window)
{
    BoxSearch search{};
    GetWindowThreadProcessId(window, &search.process);
    EnumWindows(AddBoxOfProcess, reinterpret_cast<LPARAM>(&search));
    return search.boxes;
}

// The window tool writes the same event for each detection; a "works" whose
// file another program still holds once the lock has let go of it at the
// close is contradicted: a warning, 1004, naming the file.
TEST(ToolEvents, EachDetectionOfTheWindowWritesItsEvent)
{
    for (const bool heldAtClose : {false, true}) {
    SCOPED_TRACE(heldAtClose ? "another program holds the file at the close" : "nothing holds the file at the close");
    RemoveDesktopFiles();
    // The window found must be this test's tool: no other may still be closing.
    ASSERT_TRUE(driver::WaitFor([] { return !FindWindowW(L"TfrmMain", nullptr); })) << "another tool's window";
    WindowWithEvents tool(L"holding");
    if (!tool.Unreadable().empty())
        GTEST_SKIP() << tool.Unreadable();
    ASSERT_TRUE(tool.Started());
    const HWND main = tool.Main();
    ASSERT_TRUE(main) << "no window";
    // Closed whatever happens below.
    const struct Closer {
        HWND window;
        ~Closer()
        {
            if (IsWindow(window))
                PostMessageW(window, WM_CLOSE, 0, 0);
            driver::WaitFor([this] { return !IsWindow(window); });
        }
    } closer{main};
    tool.PressDetect();
    const HWND box = driver::WaitForOwnedBox(main, std::chrono::seconds(30));
    ASSERT_TRUE(box) << "no verdict box";
    EXPECT_EQ(driver::BoxText(box), L"Tamrel works properly");
    ASSERT_TRUE(driver::DismissBox(box));
    const auto files = DesktopFiles();
    ASSERT_EQ(files.size(), 1u);
    // Another program's open, sharing reading and writing but not deletion.
    ScopedHandle holder;
    if (heldAtClose) {
        holder = ScopedHandle(CreateFileW(files[0].path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder) << "error " << GetLastError();
    }
    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(driver::WaitFor([&] { return !IsWindow(main); }, std::chrono::seconds(20)));
    const std::vector<Event> events = tool.Events(heldAtClose ? 2 : 1);

    ASSERT_EQ(events.size(), heldAtClose ? 2u : 1u);
    if (heldAtClose) {
        EXPECT_EQ(events[1].type, static_cast<unsigned>(EVENTLOG_WARNING_TYPE));
        EXPECT_EQ(events[1].id, 1004u);
        ASSERT_EQ(events[1].inserts.size(), 5u);
        EXPECT_EQ(events[1].inserts[0], files[0].path);
        EXPECT_NE(events[1].inserts[4].find(L"the window said \"Tamrel works properly\" for the test file " +
                                            files[0].path),
                  std::wstring::npos)
            << testing::PrintToString(events[1].inserts[4]);
        // Let go: the file, which the close could not remove, goes now.
        holder.Reset();
        RemoveDesktopFiles();
    }
    EXPECT_EQ(events[0].type, static_cast<unsigned>(EVENTLOG_INFORMATION_TYPE));
    EXPECT_EQ(events[0].id, 1000u);
    ASSERT_EQ(events[0].inserts.size(), 5u);
    EXPECT_EQ(events[0].inserts[0], files[0].path);
    EXPECT_EQ(events[0].inserts[1], driver::DesktopDirectory());
    EXPECT_EQ(events[0].inserts[2], L"TamrelDetectTool");
    EXPECT_EQ(events[0].inserts[3], TOOL_VERSION);
    EXPECT_EQ(events[0].inserts[4], L"Tamrel works properly");
    EXPECT_TRUE(DesktopFiles().empty());
    }
}

// A lock whose thread faults once VsAppend has returned, while the window
// waits on its control: the end's box is the only box, and its event the
// only event; no verdict, neither shown nor recorded, came before it.
TEST(ToolEvents, ALockThatFaultsDuringTheDetectionEndsItWithoutAVerdict)
{
    RemoveDesktopFiles();
    ASSERT_TRUE(driver::WaitFor([] { return !FindWindowW(L"TfrmMain", nullptr); })) << "another tool's window";
    WindowWithEvents tool(L"faultafter");
    if (!tool.Unreadable().empty())
        GTEST_SKIP() << tool.Unreadable();
    ASSERT_TRUE(tool.Started());
    const HWND main = tool.Main();
    ASSERT_TRUE(main) << "no window";
    tool.PressDetect();
    HWND end = nullptr;
    std::vector<HWND> boxes;
    ASSERT_TRUE(driver::WaitFor([&] {
        boxes = BoxesOfProcessOf(main);
        for (HWND box : boxes)
            if (!GetWindow(box, GW_OWNER))
                end = box;
        // Found once its text is in it: a box is made before its text.
        return end != nullptr && !driver::BoxText(end).empty();
    })) << "no end box";
    const std::wstring text = driver::BoxText(end);
    EXPECT_EQ(text.rfind(L"The lock library failed", 0), 0u) << testing::PrintToString(text);
    // The detection's verdict, were it to come, would come within its bound
    // beside the control (2 s): watched for well past that.
    EXPECT_FALSE(driver::WaitFor([&] { return (boxes = BoxesOfProcessOf(main)).size() > 1; }, std::chrono::seconds(5)))
        << "another box beside the end's";
    for (HWND box : boxes)
        if (box != end)
            ADD_FAILURE() << "box: " << testing::PrintToString(driver::BoxText(box));
    ASSERT_TRUE(driver::DismissBox(end));
    ASSERT_TRUE(driver::WaitFor([&] { return !IsWindow(main); }, std::chrono::seconds(20)));
    const std::vector<Event> events = tool.Events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, 1002u);
    EXPECT_EQ(events[0].type, static_cast<unsigned>(EVENTLOG_ERROR_TYPE));
    // The files the end could not remove are named in its box; the rest is gone.
    for (const DesktopFile& file : DesktopFiles())
        EXPECT_NE(text.find(file.path), std::wstring::npos) << testing::PrintToString(file.path);
    RemoveDesktopFiles();
}

}  // namespace
