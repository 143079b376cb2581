#include "FolderPath.h"

#include "Handle.h"
#include "SysUtils.h"

namespace {

// Runs a conversion that reports the size it needs, growing the buffer once.
template <class Convert>
std::wstring Converted(Convert convert)
{
    std::wstring out(MAX_PATH, L'\0');
    DWORD length = convert(out.data(), static_cast<DWORD>(out.size()));
    if (length >= out.size()) {
        out.resize(length);
        length = convert(out.data(), static_cast<DWORD>(out.size()));
    }
    if (length == 0 || length >= out.size())
        return {};
    out.resize(length);
    return out;
}

// The full path with each name in its long form.
std::wstring LongFolderPath(const std::wstring& full)
{
    if (GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES)
        return {};
    // Only a short name that differs from its long one has a "~"; the long
    // form asks the file system once per name in the path.
    if (full.find(L'~') == std::wstring::npos)
        return WithTrailingBackslash(full);
    const std::wstring longForm =
        Converted([&full](wchar_t* out, DWORD size) { return GetLongPathNameW(full.c_str(), out, size); });
    return longForm.empty() ? std::wstring() : WithTrailingBackslash(longForm);
}

}  // namespace

std::wstring FullPath(const std::wstring& path)
{
    return Converted([&path](wchar_t* out, DWORD size) { return GetFullPathNameW(path.c_str(), size, out, nullptr); });
}

std::wstring FinalPathOf(HANDLE file)
{
    const std::wstring path = Converted([file](wchar_t* out, DWORD size) {
        return GetFinalPathNameByHandleW(file, out, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
    // \\?\C:\dir, and \\?\UNC\server\share for a network path.
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return L"\\" + path.substr(7);
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return path.substr(4);
    return path;
}

std::wstring FinalFolderPath(const std::wstring& folder, const std::function<std::wstring(HANDLE)>& finalPathOf)
{
    // Attributes only: the folder's owner is never in the way.
    ScopedHandle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const std::wstring path = handle ? finalPathOf(handle.Get()) : std::wstring();
    return path.empty() ? path : WithTrailingBackslash(path);
}

std::wstring NormalFolderPath(const std::wstring& folder)
{
    const std::wstring full = FullPath(folder);
    if (full.empty())
        return {};
    const std::wstring final = FinalFolderPath(full);
    return final.empty() ? LongFolderPath(full) : final;
}
