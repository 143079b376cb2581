// The program's load configuration, for one field: DependentLoadFlags, which
// tells the system loader to look for the program's imported DLLs in the
// program's own folder and the system folder only, never the current folder
// or the PATH. The linker does not point the header at this structure; the
// build does it after the link (tools/set-load-config.py).
#include <windows.h>

#include <cstddef>

namespace {

// The 32-bit layout, up to the safe-exception-handler fields.
struct LoadConfig32 {
    DWORD Size;
    DWORD TimeDateStamp;
    WORD MajorVersion;
    WORD MinorVersion;
    DWORD GlobalFlagsClear;
    DWORD GlobalFlagsSet;
    DWORD CriticalSectionDefaultTimeout;
    DWORD DeCommitFreeBlockThreshold;
    DWORD DeCommitTotalFreeThreshold;
    DWORD LockPrefixTable;
    DWORD MaximumAllocationSize;
    DWORD VirtualMemoryThreshold;
    DWORD ProcessHeapFlags;
    DWORD ProcessAffinityMask;
    WORD CSDVersion;
    WORD DependentLoadFlags;
    DWORD EditList;
    DWORD SecurityCookie;
    DWORD SEHandlerTable;
    DWORD SEHandlerCount;
};
static_assert(sizeof(LoadConfig32) == 72 && offsetof(LoadConfig32, DependentLoadFlags) == 54);

}  // namespace

extern "C" {
extern const LoadConfig32 _load_config_used;
const LoadConfig32 _load_config_used = {
    sizeof(LoadConfig32), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32, 0, 0, 0, 0,
};
}
