#pragma once

// What the applied-field twins of micromagnetic and atomistic meshes share: the GPU form of the
// holder's field equation (its three components in x, y, z, t) and its value at a cell centre.

#include <array>

#include "equations/TEquation.h"
#include "equations/TEquationCUDA.h"
#include "gpu/cuVAL.h"

namespace zeeman_cuda {

// The three component programs of a compiled field equation copied into H_equation, with the
// special-function tables (null slots: none). False when the equation has fewer than three
// components (H_equation unchanged) or a copy fails (H_equation then holds no equation).
bool make_field_equation(TEquationCUDA& H_equation, const TEquation<double, double, double, double>& equation,
                         const std::array<const cu_obj<Funcs_SpecialCUDA>*, 8>& tables);

#if defined(TAVIK_DEVICE_CODE)

// The equation at the centre of cell idx of a grid of nx by ny cells of size h (the position
// relative to the mesh origin) at the stage time, scaled by cHa.
__device__ inline cuReal3 equation_field(const ManagedEquationCUDA& H_equation, int idx, int nx, int ny, const cuReal3& h,
                                         float stage_time, float cHa)
{
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    const float vars[4] = {(static_cast<float>(i) + 0.5f) * h.x, (static_cast<float>(j) + 0.5f) * h.y,
                           (static_cast<float>(k) + 0.5f) * h.z, stage_time};
    return cuReal3(H_equation.evaluate_component<float>(0, vars) * cHa, H_equation.evaluate_component<float>(1, vars) * cHa,
                   H_equation.evaluate_component<float>(2, vars) * cHa);
}

#endif

} // namespace zeeman_cuda
