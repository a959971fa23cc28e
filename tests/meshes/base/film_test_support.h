#pragma once

// The film and the cell size of the mesh display and construction tests.

#include "core/Rect.h"
#include "core/VAL.h"

inline const Rect film(DBL3(), DBL3(40e-9, 20e-9, 10e-9));
inline const DBL3 cell(5e-9);
// a thinner square film
inline const Rect film_20x20x5(DBL3(), DBL3(20e-9, 20e-9, 5e-9));
