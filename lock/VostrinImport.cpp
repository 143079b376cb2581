#include "VostrinApi.h"

LockLibrary ImportedLockLibrary() { return {&VsAppend, &VsRemove}; }
