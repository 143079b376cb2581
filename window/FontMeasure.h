#pragma once
// The face that the system really uses for a font, and its text height.
#include <windows.h>

#include <string>

struct FontMeasure {
    std::wstring face;
    int textHeight;
};

FontMeasure MeasureFont(HFONT font);
