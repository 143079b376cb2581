#include "CleanUp.h"

void CleanUpTestFile(TestFile& file, const DetectionServices& services)
{
    if (file.Locked())
        services.lockRemove(file.AnsiPath());
    file.Remove();
}

void CleanUpTestFiles(TestFileList* files, const DetectionServices& services)
{
    if (!files)
        return;
    const int count = files->Count();
    for (int i = 0; i < count; ++i)
        CleanUpTestFile(files->Item(i), services);
}
