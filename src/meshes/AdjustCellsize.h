#pragma once

// Fitting a grid to a rectangle: the cell counts are the rounded ratios of the rectangle's
// lengths to the requested cell size (a requested size of zero volume becomes 5 nm cubes),
// limited to (2048, 2048, 512) when clamp is set, at least 1 (at least 2 with min_two), and the
// cell size is then the length divided by the count, so that the cells tile the rectangle.

#include "core/Rect.h"
#include "core/VAL.h"

void AdjustCellsizeToRect(const Rect& rect, DBL3& h, SZ3& n, bool clamp, bool min_two);
