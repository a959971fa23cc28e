#pragma once

// The film and the cell size shared by the GPU mesh tests.

#include "core/Rect.h"
#include "core/VAL.h"

inline const Rect film(DBL3(), DBL3(40e-9, 20e-9, 10e-9));
inline const DBL3 cell(5e-9);
