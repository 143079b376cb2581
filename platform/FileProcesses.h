#pragma once
// Which processes have a file open, as the file system itself answers
// (Microsoft: FILE_PROCESS_IDS_USING_FILE_INFORMATION, class 47 of
// NtQueryInformationFile). Windows answers it on local volumes; this Wine and
// some network file systems do not.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The ids of every process that has `file` open, this one included; nullopt
// where the system or the volume cannot tell. `file` needs attribute access.
std::optional<std::vector<DWORD>> ProcessesUsingFile(HANDLE file);

// The ids in an answer of `size` bytes, read in the layout that names
// `self` (which has the file open whenever it asks): ULONG_PTR ids as the
// headers give them for this process, else 64-bit ones, as a 32-bit process
// on 64-bit Windows may get them unconverted (nothing documents either);
// nullopt where neither names it.
std::optional<std::vector<DWORD>> ProcessIdsFromAnswer(const void* answer, size_t size, DWORD self);

// "Name.exe (1234)", or "process 1234" where its image cannot be read; the
// System process, which has no image file, is "System (4)". A protected
// process (an anti-malware service) is named too: its image can be asked
// with limited query access (Microsoft, QueryFullProcessImageNameW).
std::wstring ProcessName(DWORD processId);
// The same, with the image path asked of `imagePath` (empty where unknown).
std::wstring ProcessNameFrom(DWORD processId, const std::function<std::wstring(DWORD)>& imagePath);
