#pragma once
// The test files of one run, in the order of their detections; the same
// path may stand more than once. Entries are only ever appended.
#include <vector>

#include "Detection.h"
#include "TestFile.h"

class TestFileList {
public:
    void Add(TestFile file) { files_.push_back(std::move(file)); }
    int Count() const noexcept { return static_cast<int>(files_.size()); }
    const TestFile& Item(int index) const { return files_.at(static_cast<size_t>(index)); }
    TestFile& Item(int index) { return files_.at(static_cast<size_t>(index)); }

private:
    std::vector<TestFile> files_;
};

// For each entry in order: takes its path out of the lock, then clears
// read-only and deletes the file if it is still the tool's own. An absent
// list does nothing. Entries stay in the list.
void CleanUpTestFiles(TestFileList* files, const DetectionServices& services);
// The same for the one file of a detection.
void CleanUpTestFile(TestFile& file, const DetectionServices& services);
