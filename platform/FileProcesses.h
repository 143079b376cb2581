#pragma once
// Which processes have a file open, as the file system itself answers
// (Microsoft: FILE_PROCESS_IDS_USING_FILE_INFORMATION, class 47 of
// NtQueryInformationFile). Windows answers it on local volumes; this Wine and
// some network file systems do not.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// The ids of every process that has `file` open, this one included; nullopt
// where the system or the volume cannot tell. `file` needs attribute access.
std::optional<std::vector<DWORD>> ProcessesUsingFile(HANDLE file);

// "Name.exe (1234)", or "process 1234" where its image cannot be read.
std::wstring ProcessName(DWORD processId);
