#pragma once
// INI writer bound to one file. Releasing it flushes the file to disk.
#include <string>

class TIniFile {
public:
    explicit TIniFile(std::wstring fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    // Throws EIniFileException "Unable to write to <file>" when the write is refused.
    void WriteString(const std::wstring& section, const std::wstring& ident, const std::wstring& value);

private:
    std::wstring fileName_;
};
