/*
 * Measures a temporary Tahoma font, whose negative height sets the character height, not the cell
 * height, then deletes it.
 */
#include "FontMeasure.h"

FontMeasure MeasureWindowFont()
{
    HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
    const FontMeasure measure = MeasureFont(font);
    DeleteObject(font);
    return measure;
}
