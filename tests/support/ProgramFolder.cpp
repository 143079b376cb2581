#include "ProgramFolder.h"

#include "platform/LibrarySearch.h"

std::wstring ProgramFolder() { return ProgramFolderPath(); }
