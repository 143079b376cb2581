#pragma once
// A registry key that a test writes and removes, such as the event source's:
// what stood there beforehand (an installed copy's key, say) is read and
// taken away when the test begins, and put back as it was when it ends,
// also when an assertion ended the test early.
#include <windows.h>

#include <string>
#include <vector>

class SavedRegistryKey {
public:
    SavedRegistryKey(HKEY root, std::wstring path);
    ~SavedRegistryKey();
    SavedRegistryKey(const SavedRegistryKey&) = delete;
    SavedRegistryKey& operator=(const SavedRegistryKey&) = delete;

private:
    struct Value {
        std::wstring name;
        DWORD type;
        std::vector<BYTE> data;
    };
    HKEY root_;
    std::wstring path_;
    bool existed_ = false;
    std::vector<Value> values_;
};
