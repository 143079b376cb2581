#pragma once
// The clean-up when the window closes, and after each check.
#include "Detection.h"
#include "TestFileList.h"

// For each entry in order: takes its path out of the lock (every path that
// a detection handed to it), then clears read-only and deletes the file if
// it is still the tool's own. Files that another program still held are
// tried again afterwards, for a short while. An absent list does nothing.
// Entries stay in the list.
void CleanUpTestFiles(TestFileList* files, const DetectionServices& services);
// The same for the one file of a detection.
void CleanUpTestFile(TestFile& file, const DetectionServices& services);
