#include "IniFile.h"

#include <windows.h>

#include <utility>

#include "Exceptions.h"

TIniFile::TIniFile(std::wstring fileName) : fileName_(std::move(fileName)) {}

TIniFile::~TIniFile()
{
    // All-null write flushes the profile cache for this file.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, fileName_.c_str());
}

void TIniFile::WriteString(const std::wstring& section, const std::wstring& ident, const std::wstring& value)
{
    if (!WritePrivateProfileStringW(section.c_str(), ident.c_str(), value.c_str(), fileName_.c_str()))
        throw EIniFileException(L"Unable to write to " + fileName_);
}
