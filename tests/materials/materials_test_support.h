#pragma once

// Shared by the parameter tests: the cell size of their meshes, and an empty set of equation
// constants.

#include "core/VAL.h"
#include "core/vector_lut.h"

inline const DBL3 mesh_h(5e-9, 5e-9, 5e-9);
inline const vector_key<double> no_constants;
