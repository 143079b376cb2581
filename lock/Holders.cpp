#include "Holders.h"

#include <algorithm>

#include "Detection.h"
#include "HolderWait.h"

namespace {

bool Contains(const std::vector<HANDLE>& handles, HANDLE handle)
{
    return std::find(handles.begin(), handles.end(), handle) != handles.end();
}

}  // namespace

std::optional<std::vector<HANDLE>> OwnHandlesOn(const TestFile& file, const DetectionServices& services)
{
    if (!services.handlesOnFile || !file.Identity())
        return std::nullopt;
    std::optional<FileHandles> handles = services.handlesOnFile(file.Identity(), false);
    if (!handles)
        return std::nullopt;
    return std::move(handles->own);
}

std::optional<Holding> WhoHolds(HANDLE file, const DetectionServices& services)
{
    if (!file || (services.remoteVolume && services.remoteVolume(file)))
        return std::nullopt;
    const DWORD self = GetCurrentProcessId();
    // The file system's answer decides where it names this process, which
    // always has the file open: else it was read wrong, or answers something
    // else, and the handle list answers for the others too.
    std::optional<std::vector<DWORD>> named =
        services.processesUsing ? services.processesUsing(file) : std::nullopt;
    const bool fileSystemAnswers = named && std::find(named->begin(), named->end(), self) != named->end();
    std::optional<FileHandles> handles =
        services.handlesOnFile ? services.handlesOnFile(file, !fileSystemAnswers) : std::nullopt;
    Holding holding;
    if (handles)
        holding.own = std::move(handles->own);
    if (fileSystemAnswers) {
        std::erase(*named, self);
        holding.others = std::move(*named);
        return holding;
    }
    if (!handles || !handles->others)
        return std::nullopt;
    holding.otherHandles = std::move(*handles->others);
    for (const ProcessHandle& other : holding.otherHandles)
        if (std::find(holding.others.begin(), holding.others.end(), other.process) == holding.others.end())
            holding.others.push_back(other.process);
    return holding;
}

bool LockHandleIn(const Holding& first, const Holding& second, const std::optional<std::vector<HANDLE>>& before)
{
    // Without the handles from before, none can be told from the tool's own.
    if (!before || !first.own || !second.own)
        return false;
    return std::any_of(first.own->begin(), first.own->end(), [&](HANDLE handle) {
        return !Contains(*before, handle) && Contains(*second.own, handle);
    });
}

void WaitForHoldersToGo(const Holding& holding, const Deadline& until)
{
    // Without their handles, a look at the file system's answer is the next try.
    if (holding.otherHandles.empty()) {
        Deadline::Pause();
        return;
    }
    // The list alone, without asking what each handle refers to, until one
    // of them is gone: the full answer is asked again then.
    while (!until.Passed()) {
        Deadline::Pause(kHolderLookMs);
        const std::optional<bool> open = AllStillOpen(holding.otherHandles);
        if (!open || !*open)
            return;
    }
}
