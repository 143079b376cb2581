#include "TestFile.h"

#include <windows.h>

#include <utility>

#include "FileThroughHandle.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"

namespace {

[[noreturn]] void RefuseWrite(const std::wstring& path) { throw EIniFileException(L"Unable to write to " + path); }

// The file's bytes, read through the handle, up to `limit`.
std::string ReadBytes(HANDLE file, DWORD limit)
{
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return {};
    std::string bytes(limit, '\0');
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), limit, &read, nullptr))
        return {};
    bytes.resize(read);
    return bytes;
}

}  // namespace

TestFile::TestFile(std::wstring path, std::string ansiPath, ScopedHandle name, ScopedHandle identity)
    : path_(std::move(path)), ansiPath_(std::move(ansiPath)), name_(std::move(name)), identity_(std::move(identity))
{
}

TestFile TestFile::CreateNew(std::wstring path, std::string ansiPath)
{
    // CREATE_NEW takes nothing that exists and follows no link, dangling or not.
    ScopedHandle name(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!name)
        RefuseWrite(path);
    ScopedHandle identity(ReOpenFile(name.Get(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, 0));
    TestFile file(std::move(path), std::move(ansiPath), std::move(name), std::move(identity));
    // Some systems reopen by name: the second handle must be the same file.
    if (!file.identity_ || !SameFile(file.name_.Get(), file.identity_.Get()))
        file.Refuse();
    return file;
}

void TestFile::WriteEntry()
{
    try {
        TIniFile ini(path_);
        ini.WriteString(L"test", L"test", L"test");
    } catch (const EIniFileException&) {
        Refuse();
    }
    // The writer went by name: the bytes must have reached this file, and
    // this file must still be the one at the path.
    const std::string bytes = ReadBytes(name_.Get(), sizeof kTestFileBytes);
    ScopedHandle atPath = OpenAtPath(path_, FILE_READ_ATTRIBUTES, kShareAll);
    if (bytes != kTestFileBytes || !atPath || !SameFile(atPath.Get(), name_.Get()))
        Refuse();
}

void TestFile::Refuse()
{
    // An empty file of the tool's own is not left behind; nothing else is touched.
    name_.Reset();
    if (identity_)
        DeleteIfSameFile(path_, identity_.Get());
    identity_.Reset();
    RefuseWrite(path_);
}

void TestFile::MakeReadOnly()
{
    if (identity_)
        SetAttributesOf(identity_.Get(), FILE_ATTRIBUTE_READONLY);
}

bool TestFile::TryDelete()
{
    name_.Reset();
    if (!identity_)
        return true;
    const DeleteOutcome outcome = DeleteIfSameFile(path_, identity_.Get());
    if (outcome == DeleteOutcome::Refused)
        return false;
    // Deleted, or moved away from its path despite the lock: not ours to
    // follow any further. Letting go completes a pending delete.
    identity_.Reset();
    return true;
}

void TestFile::Remove()
{
    name_.Reset();
    if (!identity_)
        return;
    DeleteIfSameFile(path_, identity_.Get());
    identity_.Reset();
}
