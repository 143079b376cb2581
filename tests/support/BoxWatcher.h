#pragma once
// Sees every message box that this thread opens, records its caption and
// text, and presses OK on it.
#include <windows.h>

#include <string>
#include <vector>

class BoxWatcher {
public:
    struct Box {
        std::wstring caption;
        std::wstring text;
        HWND owner;
    };

    BoxWatcher();
    ~BoxWatcher();
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    const std::vector<Box>& Boxes() const { return boxes_; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
    static BoxWatcher* current_;
    HHOOK hook_;
    std::vector<Box> boxes_;
};
