#pragma once

// The red/black order of the Monte Carlo sweeps on the device: the cells of a colour move side by
// side (no two face neighbours in one pass), and the cells of the last layer of an odd periodic
// axis, which have the colour of their neighbours across the seam, move one after the other in a
// pass of their own.

#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"

#if defined(TAVIK_DEVICE_CODE)

namespace red_black {

// The cell thread t of a colour takes: index 2t plus the offset that gives it the colour's
// parity, from the row and layer of 2t (n.dim() when past the last cell).
__device__ inline int colour_cell(const cuSZ3& n, int colour, int t)
{
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y);
    const int dim = static_cast<int>(n.dim());
    const int base = 2 * t;
    if (base >= dim) return dim;
    const int j = (base / nx) % ny, k = base / (nx * ny);
    int red = 0;
    if (nx % 2 == 0) red = (j + k) % 2;
    else if (ny % 2 == 0) red = k % 2;
    const int idx = base + (colour == 0 ? red : 1 - red);
    return idx < dim ? idx : dim;
}

// a cell of the last layer of an odd periodic axis (of its first layer's colour)
__device__ inline bool on_odd_seam(const cuVEC_VC<cuReal3>& M, int idx)
{
    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y), nz = static_cast<int>(M.n.z);
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    return (M.pbc_x && (nx & 1) && i == nx - 1) || (M.pbc_y && (ny & 1) && j == ny - 1) || (M.pbc_z && (nz & 1) && k == nz - 1);
}

// One pass of a sweep over the cells of M, move(idx) making the trial of one cell and returning
// whether it was accepted. Not seam: the cells of the colour, a thread per cell, seam cells left
// out; with acceptance, unit per accepted move is added into it (every thread of the launch
// reaches the block reduction). Seam: the seam cells of the odd periodic axes, one after the
// other in thread 0, row by row.
template <typename Move>
__device__ void pass(const cuVEC_VC<cuReal3>& M, int colour, bool seam, float unit, float* acceptance, Move&& move)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (!seam) {
        const int idx = colour_cell(M.n, colour, t);
        bool accepted = false;
        if (static_cast<std::size_t>(idx) < M.n.dim() && !on_odd_seam(M, idx)) accepted = move(idx);
        if (acceptance) cu_reduce::reduction_sum(unit, accepted, *acceptance);
        return;
    }
    if (t != 0) return;
    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y), nz = static_cast<int>(M.n.z);
    const bool seam_x = M.pbc_x && (nx & 1), seam_y = M.pbc_y && (ny & 1), seam_z = M.pbc_z && (nz & 1);
    int accepted = 0;
    for (int k = 0; k < nz; k++)
        for (int j = 0; j < ny; j++) {
            // a row on the y or z seam is all seam cells; any other row has one on the x seam
            const bool whole_row = (seam_y && j == ny - 1) || (seam_z && k == nz - 1);
            if (!whole_row && !seam_x) continue;
            for (int i = whole_row ? 0 : nx - 1; i < nx; i++) accepted += move(i + (j + k * ny) * nx);
        }
    if (acceptance && accepted) atomicAdd(acceptance, static_cast<float>(accepted) * unit);
}

}  // namespace red_black

#endif
