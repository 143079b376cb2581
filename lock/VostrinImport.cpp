#include "VostrinApi.h"

LockLibrary ImportedLockLibrary() { return {&VsAppend, &VsRemove, GetModuleHandleW(L"Vostrin.dll")}; }
