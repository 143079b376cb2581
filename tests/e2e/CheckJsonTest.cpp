// TamrelCheck --json: its one line read back by a real JSON parser on the
// host (Python's), each key checked against what happened.
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "CheckRun.h"
#include "ToolSession.h"
#include "support/Links.h"
#include "support/TempFolder.h"

namespace {

struct Field {
    std::string kind;  // string, number, null, object
    std::wstring value;
    bool operator==(const Field&) const = default;
};
using Fields = std::map<std::string, Field>;

void PrintTo(const Field& f, std::ostream* os) { *os << f.kind << " " << testing::PrintToString(f.value); }

Field Text(const std::wstring& value) { return {"string", value}; }
Field Number(long long value) { return {"number", std::to_wstring(value)}; }
const Field kNull{"null", L""};

std::wstring FromUtf8(const std::string& bytes)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
    return text;
}

// The record's fields as the host's parser reads them; empty when it refuses the output.
Fields Parsed(const std::string& out)
{
    TempFolder work;
    const std::wstring in = work.Path() + L"out.json", fields = work.Path() + L"fields.txt";
    HANDLE file = CreateFileW(in.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
    CloseHandle(file);
    Fields parsed;
    const char* script = std::getenv("TAMREL_TEST_JSON_FIELDS");
    if (!script || !RunHostCommand(L"python3 '" + std::wstring(script, script + std::strlen(script)) + L"' '" +
                                   HostPath(in) + L"' '" + HostPath(fields) + L"'"))
        return parsed;
    std::istringstream lines(ReadFileBytes(fields));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t'), second = line.find('\t', tab + 1);
        if (tab != std::string::npos && second != std::string::npos)
            parsed[line.substr(0, tab)] = {line.substr(tab + 1, second - tab - 1), FromUtf8(line.substr(second + 1))};
    }
    return parsed;
}

// The keys every record has, whatever it reports.
void ExpectCommonKeys(const Fields& f, const CheckResult& result)
{
    ASSERT_FALSE(f.empty()) << "the host's parser refused: " << result.out;
    EXPECT_EQ(f.at("exitCode"), Number(result.exitCode));
    EXPECT_EQ(f.at("version"), Text(TOOL_VERSION));
    EXPECT_EQ(f.at("computer").kind, "string");
    EXPECT_FALSE(f.at("computer").value.empty());
    EXPECT_NE(f.at("account").value.find(L'\\'), std::wstring::npos) << "not DOMAIN\\name";
    std::wsmatch m;
    const std::wstring& started = f.at("startedAt").value;
    ASSERT_TRUE(std::regex_match(started, m, std::wregex(LR"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})Z)")))
        << testing::PrintToString(started);
    // The clock's own moment, not only its format: the run began in the last minute.
    SYSTEMTIME utc{};
    utc.wYear = static_cast<WORD>(std::stoi(m[1])), utc.wMonth = static_cast<WORD>(std::stoi(m[2]));
    utc.wDay = static_cast<WORD>(std::stoi(m[3])), utc.wHour = static_cast<WORD>(std::stoi(m[4]));
    utc.wMinute = static_cast<WORD>(std::stoi(m[5])), utc.wSecond = static_cast<WORD>(std::stoi(m[6]));
    utc.wMilliseconds = static_cast<WORD>(std::stoi(m[7]));
    FILETIME at{}, now{};
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &at)) << testing::PrintToString(started);
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) { return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    const long long agoMs = (ticks(now) - ticks(at)) / 10000;
    EXPECT_GE(agoMs, 0) << testing::PrintToString(started);
    EXPECT_LT(agoMs, 60000) << testing::PrintToString(started);
    EXPECT_EQ(f.at("durationMs").kind, "number");
    EXPECT_LT(std::stoll(f.at("durationMs").value), 20000);
}

TEST(CheckJson, EveryKindOfDetectionIsOneRecord)
{
    if (!RunningUnderWine() || !std::getenv("TAMREL_TEST_JSON_FIELDS"))
        GTEST_SKIP() << "needs Wine and the source: the records are parsed by the host's python3 with the source's "
                        "tests/e2e/json_fields.py (TAMREL_TEST_JSON_FIELDS)";
    TempFolder parent;
    // Inside and outside the ANSI code page: the record carries both exactly.
    const std::wstring inAnsi = parent.Path() + L"caf\u00e9 desk\\", outsideAnsi = parent.Path() + L"\u0141\u00f3d\u017a\\";
    ASSERT_TRUE(CreateDirectoryW(inAnsi.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(outsideAnsi.c_str(), nullptr));
    const std::wstring missing = parent.Path() + L"missing\\";
    // Missing however it is spelled: through "..", and a link that leads nowhere.
    const std::wstring throughParent = inAnsi + L"..\\nothere\\", dangling = parent.Path() + L"dangling\\";
    const bool linked = MakeSymbolicLink(dangling.substr(0, dangling.size() - 1), parent.Path() + L"gone");
    ASSERT_TRUE(linked || !RunningUnderWine());
    const struct {
        const char* what;
        const wchar_t* variant;
        std::wstring folder;
        const wchar_t* result;
        bool testFile;
        bool library;
        bool found;
    } cases[] = {
        {"holding lock", L"holding", inAnsi, L"works", true, true, true},
        {"lock that holds nothing", L"nonholding", inAnsi, L"not working", true, true, true},
        {"missing folder", L"holding", missing, L"could not run", false, true, false},
        {"missing folder spelled through ..", L"holding", throughParent, L"could not run", false, true, false},
        {"link that leads nowhere", L"holding", linked ? dangling : missing, L"could not run", false, true, false},
        {"path outside the code page", L"holding", outsideAnsi, L"could not run", false, true, true},
        {"no lock library", L"nolib", inAnsi, L"could not run", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CheckResult result = RunCheck(c.variant, L"--json --folder " + Quoted(c.folder));
        ASSERT_TRUE(result.ended);
        EXPECT_EQ(result.err, "");
        const Fields f = Parsed(result.out);
        ExpectCommonKeys(f, result);
        if (f.empty())
            continue;
        EXPECT_EQ(f.at("result"), Text(c.result));
        // Null where the folder could not be found, as the read-me's contract says.
        EXPECT_EQ(f.at("folder"), c.found ? Text(c.folder) : kNull);
        // The message is the plain line, exactly, but for the time in the file's name.
        const CheckResult plain = RunCheck(c.variant, L"--folder " + Quoted(c.folder));
        EXPECT_EQ(plain.exitCode, result.exitCode);
        EXPECT_EQ(f.at("message").kind, "string");
        EXPECT_EQ(WithoutTime(Line(plain.out)), WithoutTime(ThroughOem(f.at("message").value)));
        if (!c.testFile && c.found && c.library) {  // the message names the path outside the code page
            EXPECT_NE(f.at("message").value.find(c.folder), std::wstring::npos);
        }
        if (c.testFile) {
            EXPECT_EQ(f.at("testFile").value.rfind(c.folder + L"TamrelDetectFile_", 0), 0u);
            EXPECT_EQ(f.at("testFile").value.size(), c.folder.size() + 34);
        } else {
            EXPECT_EQ(f.at("testFile"), kNull);
        }
        if (c.library) {
            EXPECT_EQ(f.at("lockLibrary").kind, "object");
            EXPECT_EQ(f.at("lockLibrary.path"), Text(E2eDirectory() + c.variant + L"\\Vostrin.dll"));
            EXPECT_EQ(f.at("lockLibrary.fileVersion"), Text(L"0.9.1.7"));
        } else {
            EXPECT_EQ(f.at("lockLibrary"), kNull);
        }
        EXPECT_EQ(f.count("released"), 0u);
    }
}

TEST(CheckJson, LeftoversAreOneRecordWithTheirCounts)
{
    if (!RunningUnderWine() || !std::getenv("TAMREL_TEST_JSON_FIELDS"))
        GTEST_SKIP() << "needs Wine and the source: the records are parsed by the host's python3 with the source's "
                        "tests/e2e/json_fields.py (TAMREL_TEST_JSON_FIELDS)";
    TempFolder folder;
    const std::wstring leftover = folder.Path() + L"TamrelDetectFile_20261224101010101";
    HANDLE file = CreateFileW(leftover.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "[test]\r\ntest=test\r\n", 19, &written, nullptr);
    CloseHandle(file);
    SetFileAttributesW(leftover.c_str(), FILE_ATTRIBUTE_READONLY);

    const CheckResult result = RunCheck(L"holding", L"--release-leftovers --json --folder " + Quoted(folder.Path()));
    EXPECT_EQ(result.exitCode, 0u);
    const Fields f = Parsed(result.out);
    ExpectCommonKeys(f, result);
    if (f.empty())
        return;
    EXPECT_EQ(f.at("result"), Text(L"released"));
    EXPECT_EQ(f.at("message"), Text(L"Released 1 leftover test file; 0 could not be released"));
    EXPECT_EQ(f.at("released"), Number(1));
    EXPECT_EQ(f.at("failed"), Number(0));
    EXPECT_EQ(f.at("folder"), Text(folder.Path()));
    EXPECT_EQ(f.count("testFile"), 0u) << "a release has no test file";
    EXPECT_FALSE(FileExists(leftover));
}

TEST(CheckJson, BadArgumentsPrintNoRecord)
{
    for (const wchar_t* arguments : {L"--json --json", L"--json --help", L"--version --json", L"--json --bogus"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(arguments)));
        const CheckResult result = RunCheck(L"holding", arguments);
        EXPECT_EQ(result.exitCode, 2u);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("Usage: TamrelCheck"), std::string::npos);
    }
}

}  // namespace
