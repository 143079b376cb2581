#include "LockLibrary.h"

LockLibrary ImportedLockLibrary() { return {&VsAppend, &VsRemove}; }
