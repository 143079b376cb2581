#pragma once
// Links as a user's program makes them: hard links through the API, and
// symbolic links (which Wine follows transparently) through the host's own
// ln, for this Wine implements no symbolic links of its own.
#include <string>

// Running under Wine, where symbolic links can be made.
bool RunningUnderWine();

bool MakeHardLink(const std::wstring& link, const std::wstring& target);
// A symbolic link at `link` pointing to `target`, which need not exist.
// False when it could not be made (not under Wine).
bool MakeSymbolicLink(const std::wstring& link, const std::wstring& target);
// Runs a command in the host's shell (under Wine) and waits for it; true
// when it exited with 0. Double quotes must not appear in `command`.
bool RunHostCommand(const std::wstring& command);
// The host's path of a path under Wine; empty elsewhere.
std::wstring HostPath(const std::wstring& path);
// A host path as Wine names it: an absolute one through the Z: drive, with
// backslashes; a Windows path stays as it is.
std::wstring WinePathOfHost(std::wstring hostPath);
// The same path through another drive: Wine's drive for the host's root
// (Z:). Empty elsewhere.
std::wstring ThroughRootDrive(const std::wstring& path);
// Something, a dangling link included, stands at `path`.
bool NameExists(const std::wstring& path);
