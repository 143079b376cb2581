#pragma once
// The face that the system really uses for a font, and its text height.
#include <windows.h>

#include <string>

struct FontMeasure {
    std::wstring face;
    int textHeight;
};

FontMeasure MeasureFont(HFONT font);
// Tahoma at height -11, as the window's description asks for it.
FontMeasure MeasureWindowFont();
