#pragma once
// Where the process looks for DLLs that it, or the system on its behalf,
// loads after start: the system folder alone, never the current folder.
void RestrictLibrarySearch() noexcept;
