#pragma once
// Points the current user's desktop folder elsewhere for the life of the
// object, through the per-user shell folder setting, and puts it back after.
#include <windows.h>

#include <optional>
#include <string>

class DesktopRedirect {
public:
    explicit DesktopRedirect(const std::wstring& folder);
    ~DesktopRedirect();
    DesktopRedirect(const DesktopRedirect&) = delete;
    DesktopRedirect& operator=(const DesktopRedirect&) = delete;

private:
    std::optional<std::wstring> previous_;
};
