#pragma once

// The red/black order of the Monte Carlo sweeps on the device (and of the over-relaxation's seam,
// gpu/cuVEC_VC_poisson.h): the cells of a colour move side by side (no two face neighbours in one
// pass). The cells of the last layer of an odd periodic axis
// have the colour of their neighbours across the seam: the colours leave them out and they move
// in passes of their own, also side by side.
//
// The seam passes. A seam cell lies on the seams of one, two or three odd periodic axes (its
// level). Two seam cells of one level and one parity of i + j + k are never face neighbours: a
// step inside the grid changes the parity, and so does a step across the wrap of an even
// periodic axis; a step across the wrap of an odd periodic axis a joins a cell on seam a to one
// off it (with their other indices equal), so their levels differ. A pass is one level and one
// parity: two passes for each odd periodic axis. Its threads walk the seam faces (x, then y, then
// z), and a cell on several seams is taken from the face of its first axis only.

#include <cstddef>

#include "gpu/cuda_api.h"

namespace red_black {

// the odd periodic axes of an nx x ny x nz grid: bit 0 x, bit 1 y, bit 2 z
inline int odd_periodic_axes(std::size_t nx, std::size_t ny, std::size_t nz, bool pbc_x, bool pbc_y, bool pbc_z)
{
    return (pbc_x && (nx & 1) ? 1 : 0) | (pbc_y && (ny & 1) ? 2 : 0) | (pbc_z && (nz & 1) ? 4 : 0);
}

// the number of seam passes of a sweep (axes: odd_periodic_axes)
inline int seam_passes(int axes) { return 2 * (((axes >> 0) & 1) + ((axes >> 1) & 1) + ((axes >> 2) & 1)); }

// the threads of a seam pass: the cells of the seam faces of the axes
inline std::size_t seam_threads(std::size_t nx, std::size_t ny, std::size_t nz, int axes)
{
    return ((axes & 1) ? ny * nz : 0) + ((axes & 2) ? nx * nz : 0) + ((axes & 4) ? nx * ny : 0);
}

}  // namespace red_black

#if defined(TAVIK_DEVICE_CODE)

#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"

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

// the seams a cell (i, j, k) lies on, as bits of odd_periodic_axes
__device__ inline int seams_of(const cuSZ3& n, int axes, int i, int j, int k)
{
    return ((axes & 1) && i == static_cast<int>(n.x) - 1 ? 1 : 0) | ((axes & 2) && j == static_cast<int>(n.y) - 1 ? 2 : 0) |
           ((axes & 4) && k == static_cast<int>(n.z) - 1 ? 4 : 0);
}

template <typename VType>
__device__ inline int odd_periodic_axes(const cuVEC_VC<VType>& M)
{
    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y), nz = static_cast<int>(M.n.z);
    return (M.pbc_x && (nx & 1) ? 1 : 0) | (M.pbc_y && (ny & 1) ? 2 : 0) | (M.pbc_z && (nz & 1) ? 4 : 0);
}

// The cell thread t of seam pass p takes on an n grid with the odd periodic axes given (n.dim()
// when it takes none): pass p moves the cells of level p / 2 + 1 and parity p % 2.
__device__ inline int seam_cell(const cuSZ3& n, int axes, int p, int t)
{
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
    const int dim = static_cast<int>(n.dim());
    int i = 0, j = 0, k = 0, face = 0;
    if ((axes & 1) && t < ny * nz) {
        i = nx - 1, j = t % ny, k = t / ny, face = 1;
    }
    else {
        if (axes & 1) t -= ny * nz;
        if ((axes & 2) && t < nx * nz) {
            i = t % nx, j = ny - 1, k = t / nx, face = 2;
        }
        else {
            if (axes & 2) t -= nx * nz;
            if (!(axes & 4) || t >= nx * ny) return dim;
            i = t % nx, j = t / nx, k = nz - 1, face = 4;
        }
    }
    const int seams = seams_of(n, axes, i, j, k);
    // taken from the face of its first seam only
    if ((seams & -seams) != face) return dim;
    const int level = (seams & 1) + ((seams >> 1) & 1) + ((seams >> 2) & 1);
    if (level != p / 2 + 1 || ((i + j + k) & 1) != (p & 1)) return dim;
    return i + (j + k * ny) * nx;
}

// a cell of the last layer of an odd periodic axis (of its first layer's colour)
__device__ inline bool on_odd_seam(const cuVEC_VC<cuReal3>& M, int idx)
{
    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y);
    return seams_of(M.n, odd_periodic_axes(M), idx % nx, (idx / nx) % ny, idx / (nx * ny)) != 0;
}

// One pass of a sweep over the cells of M, move(idx) making the trial of one cell and returning
// whether it was accepted, a thread per cell; with acceptance, unit per accepted move is added
// into it (every thread of the launch reaches the block reduction). seam_pass −1: the cells of
// the colour, seam cells left out; else the cells of that seam pass (seam_cell).
template <typename Move>
__device__ void pass(const cuVEC_VC<cuReal3>& M, int colour, int seam_pass, float unit, float* acceptance, Move&& move)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    int idx = 0;
    bool take = false;
    if (seam_pass < 0) {
        idx = colour_cell(M.n, colour, t);
        take = static_cast<std::size_t>(idx) < M.n.dim() && !on_odd_seam(M, idx);
    }
    else {
        idx = seam_cell(M.n, odd_periodic_axes(M), seam_pass, t);
        take = static_cast<std::size_t>(idx) < M.n.dim();
    }
    const bool accepted = take && move(idx);
    if (acceptance) cu_reduce::reduction_sum(unit, accepted, *acceptance);
}

}  // namespace red_black

#endif
