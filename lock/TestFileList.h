#pragma once
// The test files of one run, in the order of their detections; the same
// path may stand more than once. Entries are only ever appended.
#include <vector>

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
