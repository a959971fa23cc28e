#pragma once

// DWRunTimeFit: the centre and width of a domain wall from a profile of one magnetisation
// component, fitted while a simulation runs (the dwpos outputs of the magnetic meshes).
//
// The wall model is value(x) = mid - amp tanh(pi (x - x0) / D), with mid and amp from the
// plateaus A (first quarter of the profile) and B (last quarter). The centre is the mean of the
// crossings of mid by a moving average of the profile; the width is a weighted mean of the
// widths that single points between the plateaus give (those with 0.1 < |C| < 0.9, C the value
// relative to the plateaus, or, for a wall too narrow to hold such a point on its cells, those up
// to |C| < 0.999).
//
// The GPU part (DWRunTimeFitCUDA) fits a profile held in device memory the same way; it is made
// at the first GPU fit and freed when the mesh leaves the GPU (release_gpu_part), before the
// device can be reset: device memory outlives neither the twins nor the device's context.

#include <memory>
#include <vector>

#include "core/VAL.h"

class DWRunTimeFitCUDA;

class DWRunTimeFit {
    // the smoothed profile of the last fit, kept so that fits of equal length do not allocate
    std::vector<DBL2> smoothed;

    std::unique_ptr<DWRunTimeFitCUDA> gpu;

public:
    DWRunTimeFit();
    ~DWRunTimeFit();
    DWRunTimeFit(const DWRunTimeFit&) = delete;
    DWRunTimeFit& operator=(const DWRunTimeFit&) = delete;

    // the GPU part, made at the first call (null when it cannot be made; tried again at the next)
    DWRunTimeFitCUDA* gpu_part();
    // frees the GPU part and its device memory (the mesh leaves the GPU)
    void release_gpu_part();

    // Profile: (position, value) points, positions from 0 at the first point, one cell apart.
    // Returns (x0, D) in the positions' unit; (0, 0) when the profile shows no usable wall. A
    // wall that is found lies in the middle half of the profile and has a width above 0, so (0, 0)
    // never stands for a wall.
    DBL2 FitDomainWall(const std::vector<DBL2>& profile);

    // True when a result of FitDomainWall is a wall, false for the no-wall answer (0, 0).
    static bool IsWall(const DBL2& fit) { return fit.x != 0.0 || fit.y != 0.0; }
};
