#pragma once
// What the window's font turns into on this system.
#include "window/FontMeasure.h"

// Tahoma at height -11, as the window's description asks for it.
FontMeasure MeasureWindowFont();
