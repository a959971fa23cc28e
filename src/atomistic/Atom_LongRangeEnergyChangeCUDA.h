#pragma once

// The Monte Carlo energy change of one moment in an atomistic long-range field on the device (the
// macrocell demag and the dipole-dipole field), by the rule of the CPU modules' GetEnergyChange:
// the moment takes the field that the module twin's last convolution left in its display array
// (on the macrocell grid, or on the moment grid without macrocells), found from the moment's
// cell centre; the change is -muB mu0 H.(m_new - m), or -muB mu0 H.m for a zero trial moment
// (every component within ±1e-12). 0 while the display array has no cells (the module shows no
// field and no Monte Carlo stage asked for it) or the moment lies beyond it. As on the CPU the
// rule does not look at the moment's own cell being empty.

#include <cstddef>

#include "atomistic/Atom_LocalModuleCell.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cuVEC_VC.h"

#if defined(TAVIK_DEVICE_CODE)

namespace atom_long_range_energy {

// the linear cell of a field array of cells h_field holding the centre of moment cell idx
// (indices formed in double, as the CPU forms them); field.n.dim() when beyond the array
__device__ inline std::size_t field_cell(const cuVEC_VC<cuReal3>& M1, const cuVEC<cuReal3>& field, int idx)
{
    const int nx = static_cast<int>(M1.n.x), ny = static_cast<int>(M1.n.y);
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    const int cx = static_cast<int>((i + 0.5) * static_cast<double>(M1.h.x) / static_cast<double>(field.h.x));
    const int cy = static_cast<int>((j + 0.5) * static_cast<double>(M1.h.y) / static_cast<double>(field.h.y));
    const int cz = static_cast<int>((k + 0.5) * static_cast<double>(M1.h.z) / static_cast<double>(field.h.z));
    // each axis on its own, as on the CPU: past an edge of an array kept for an older rectangle
    // no cell of another row is taken
    if (cx < 0 || cy < 0 || cz < 0 || static_cast<std::size_t>(cx) >= field.n.x || static_cast<std::size_t>(cy) >= field.n.y ||
        static_cast<std::size_t>(cz) >= field.n.z)
        return field.n.dim();
    return static_cast<std::size_t>(cx) + field.n.x * (static_cast<std::size_t>(cy) + field.n.y * static_cast<std::size_t>(cz));
}

__device__ inline float energy_change(const cuVEC_VC<cuReal3>& M1, const cuVEC<cuReal3>* field, int idx, const cuReal3& Mnew)
{
    if (!field || field->n.dim() == 0) return 0.0f;
    const std::size_t c = field_cell(M1, *field, idx);
    if (c >= field->n.dim()) return 0.0f;
    const cuReal3 H = field->quantity[c];
    const cuReal3 m = M1.quantity[idx];
    constexpr float t = 1e-12f;
    const bool zero = Mnew.x >= -t && Mnew.x <= t && Mnew.y >= -t && Mnew.y <= t && Mnew.z >= -t && Mnew.z <= t;
    if (zero) return -atom_module::muB_mu0<float> * (H * m);
    return -atom_module::muB_mu0<float> * (H * (Mnew - m));
}

} // namespace atom_long_range_energy

#endif
