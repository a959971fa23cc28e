#pragma once

// DWRunTimeFit: the centre and width of a domain wall from a profile of one magnetisation
// component, fitted while a simulation runs (the dwpos outputs of the magnetic meshes).
//
// The wall model is value(x) = mid - amp tanh(pi (x - x0) / D), with mid and amp from the
// plateaus A (first quarter of the profile) and B (last quarter). The centre is the mean of the
// crossings of mid by a moving average of the profile; the width is a weighted mean of the
// widths that single points between the plateaus give.
//
// The GPU part of the fit attaches with the GPU layer.

#include <vector>

#include "core/VAL.h"

class DWRunTimeFit {
    // the smoothed profile of the last fit, kept so that fits of equal length do not allocate
    std::vector<DBL2> smoothed;

public:
    DWRunTimeFit() = default;

    // Profile: (position, value) points, positions from 0 at the first point, one cell apart.
    // Returns (x0, D) in the positions' unit; (0, 0) when the profile shows no usable wall.
    DBL2 FitDomainWall(const std::vector<DBL2>& profile);
};
