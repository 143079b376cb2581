/*
 * Runs a detection with a fixed folder and moves each reported test file into the caller's list.
 */
#include "Detect.h"

DetectionOutcome DetectInto(TestFileList& files, const std::wstring& folder, const DetectionServices& services)
{
    return RunDetection([&folder] { return folder; }, services, [&files](TestFile&& file) { files.Add(std::move(file)); });
}
