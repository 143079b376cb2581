#pragma once
// The tools' event source in the registry, so that Event Viewer shows the
// events' sentences from this program's message table.
#include <string>

// Writes the source's key (EventMessageFile: this program's full path, the
// three event types supported). The line to print; false on failure.
bool RegisterEventSourceKey(std::wstring& line);
// Removes the key; one that is not there is no failure.
bool RemoveEventSourceKey(std::wstring& line);
