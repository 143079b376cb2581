#pragma once
// A detection in a given folder, its test files kept as the window keeps them.
#include <string>

#include "lock/Detection.h"
#include "lock/TestFileList.h"

DetectionOutcome DetectInto(TestFileList& files, const std::wstring& folder, const DetectionServices& services);
