#include "CleanUp.h"

#include "HolderWait.h"

namespace {

void ReleaseAndRemove(TestFile& file, const DetectionServices& services)
{
    if (file.Locked())
        services.lockRemove(file.AnsiPath());
    file.Remove();
}

}  // namespace

void CleanUpTestFile(TestFile& file, const DetectionServices& services)
{
    ReleaseAndRemove(file, services);
    file.RemoveWithin(Deadline(kHolderWaitMs));
}

void CleanUpTestFiles(TestFileList* files, const DetectionServices& services)
{
    if (!files)
        return;
    const int count = files->Count();
    for (int i = 0; i < count; ++i)
        ReleaseAndRemove(files->Item(i), services);
    // A file that a passing holder kept is tried again; one bound for all of
    // them, so that a lock that never lets go costs the close one wait.
    const Deadline until(kHolderWaitMs);
    for (int i = 0; i < count; ++i)
        files->Item(i).RemoveWithin(until);
}
