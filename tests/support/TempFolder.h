#pragma once
// A folder of the test's own under the temp directory, removed with everything
// in it (read-only files included) when the test ends.
#include <string>
#include <vector>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Ends in a backslash.
    const std::wstring& Path() const { return path_; }
    std::vector<std::wstring> FileNames() const { return FileNamesOf(path_); }
    // The names in any folder (ending in a backslash or not), "." and ".." aside.
    static std::vector<std::wstring> FileNamesOf(const std::wstring& directory);

private:
    std::wstring path_;
};

bool FileExists(const std::wstring& path);
// The 8.3 spelling of an existing path; empty when the system gives none.
std::wstring ShortPathOf(const std::wstring& path);
std::string ReadFileBytes(const std::wstring& path);
void RemoveTree(const std::wstring& directory);
// The system here names the processes that have a file open: the file
// system (Windows on a local volume; not this Wine) or the list of open
// handles (this Wine, and Windows), asked of a file of the temp folder.
bool SystemNamesProcessesUsingFiles();
