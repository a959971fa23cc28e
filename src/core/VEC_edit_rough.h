#pragma once

// Carving the shape of a shaped cell array: Voronoi grains in the xy plane or in 3D (the cells on grain
// boundaries become empty, boundaries one cell wide), jagged top and bottom surfaces (random depths at
// the corners of a square grid, bilinear in between), and a rough mesh side (a random depth per cell of
// one boundary layer). Every random draw is made in serial code, from state 0 of a ThreadRandom built
// from the seed, so the same seed gives the same shape whatever the thread count.
// Each operation ends with VEC_VC::set_ngbrFlags.

#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ThreadRandom.h"
#include "core/VEC_VC.h"
#include "core/VEC_generators_interp.h"
#include "core/Voronoi.h"

namespace rough_detail {

template <typename VType>
inline void empty_cell(VEC_VC<VType>& vc, int idx)
{
    vc.ngbrFlags[idx] &= ~NGBR_NOTEMPTY;
    vc.quantity[idx] = VType();
}

template <typename VType>
bool arrays_match(const VEC_VC<VType>& vc)
{
    return vc.n.dim() > 0 && vc.ngbrFlags.size() == vc.n.dim() && vc.quantity.size() == vc.n.dim();
}

// depth in cells: round(cells * state * UNIT), never negative, at most limit
inline int draw_depth(ThreadRandom& rnd, double cells, int limit)
{
    double d = std::round(cells * (double)rnd.next_state() * ThreadRandom::UNIT);
    if (!(d > 0.0)) return 0;
    return d >= (double)limit ? limit : (int)d;
}

// block size in cells of a spacing; 0 when it rounds below one cell (or is not a number)
inline int block_cells(double spacing, double h, int n)
{
    double s = std::round(spacing / h);
    if (!(s >= 1.0)) return 0;
    // a block wider than the mesh acts as one block over the whole mesh
    return s >= (double)n ? n : (int)s;
}

} // namespace rough_detail

// 2D Voronoi grains: N = round(area / spacing^2) random points; columns on grain boundaries emptied in
// every layer. False, with nothing changed, when no point results or memory cannot be had.
template <typename VType>
bool generate_Voronoi2D(VEC_VC<VType>& vc, double spacing, int seed)
{
    ThreadRandom rnd(seed);
    const DBL3 S = vc.rect.size();
    const int N = voronoi_point_count((S.y * S.x) / (spacing * spacing));
    if (N == 0) return false;
    if (!rough_detail::arrays_match(vc)) return false;

    const int nx = (int)vc.n.x, ny = (int)vc.n.y, nz = (int)vc.n.z;
    std::vector<DBL2> points;
    std::vector<int> grain;
    if (!try_resize_vector(points, (size_t)N) || !try_resize_vector(grain, (size_t)nx * ny)) return false;

    for (DBL2& p : points) {
        p.x = rnd.rand_scaled(S.x);
        p.y = rnd.rand_scaled(S.y);
    }
    voronoi_assign_2D(vc, points, grain);

    // serial sweep on layer 0: of two columns facing each other across a boundary only the first
    // visited is emptied (an emptied column no longer counts as a non-empty neighbour)
    std::vector<int>& f = vc.ngbrFlags;
    for (int i = 0; i < nx; i++) {
        for (int j = 0; j < ny; j++) {
            const int c = i + j * nx;
            const int w = f[c];
            // the other bits of an empty cell carry no meaning
            if (!(w & NGBR_NOTEMPTY)) continue;
            bool boundary = false;
            if ((w & NGBR_PX) && grain[c + 1] != grain[c] && (f[c + 1] & NGBR_NOTEMPTY)) boundary = true;
            else if ((w & NGBR_NX) && grain[c - 1] != grain[c] && (f[c - 1] & NGBR_NOTEMPTY)) boundary = true;
            else if ((w & NGBR_PY) && grain[c + nx] != grain[c] && (f[c + nx] & NGBR_NOTEMPTY)) boundary = true;
            else if ((w & NGBR_NY) && grain[c - nx] != grain[c] && (f[c - nx] & NGBR_NOTEMPTY)) boundary = true;
            if (boundary)
                for (int k = 0; k < nz; k++) rough_detail::empty_cell(vc, c + k * nx * ny);
        }
    }

    vc.set_ngbrFlags();
    return true;
}

// 3D Voronoi grains: N = round(Sz / spacing^3 * Sy * Sx) points; cells on grain boundaries emptied.
template <typename VType>
bool generate_Voronoi3D(VEC_VC<VType>& vc, double spacing, int seed)
{
    ThreadRandom rnd(seed);
    const DBL3 S = vc.rect.size();
    const int N = voronoi_point_count(S.z / (spacing * spacing * spacing) * (S.y * S.x));
    if (N == 0) return false;
    if (!rough_detail::arrays_match(vc)) return false;

    const int nx = (int)vc.n.x, ny = (int)vc.n.y, nz = (int)vc.n.z;
    const int nxy = nx * ny;
    std::vector<DBL3> points;
    std::vector<int> grain;
    if (!try_resize_vector(points, (size_t)N) || !try_resize_vector(grain, vc.n.dim())) return false;

    for (DBL3& p : points) {
        p.x = rnd.rand_scaled(S.x);
        p.y = rnd.rand_scaled(S.y);
        p.z = rnd.rand_scaled(S.z);
    }
    voronoi_assign_3D(vc, points, grain);

    std::vector<int>& f = vc.ngbrFlags;
    static constexpr int side_bit[6] = {NGBR_PX, NGBR_NX, NGBR_PY, NGBR_NY, NGBR_PZ, NGBR_NZ};
    const int step[6] = {1, -1, nx, -nx, nxy, -nxy};
    for (int i = 0; i < nx; i++) {
        for (int j = 0; j < ny; j++) {
            for (int k = 0; k < nz; k++) {
                const int c = i + j * nx + k * nxy;
                const int w = f[c];
                if (!(w & NGBR_NOTEMPTY)) continue;
                for (int s = 0; s < 6; s++) {
                    const int nb = c + step[s];
                    if ((w & side_bit[s]) && grain[nb] != grain[c] && (f[nb] & NGBR_NOTEMPTY)) {
                        rough_detail::empty_cell(vc, c);
                        break;
                    }
                }
            }
        }
    }

    vc.set_ngbrFlags();
    return true;
}

// Jagged top and/or bottom surfaces. sides: "" both, "z" top only, "-z" bottom only, anything else
// neither. Corner depths round(depth/hz * u) cells on a grid of spacing, bilinear in between. Cells that
// were empty stay empty. False, with nothing changed, when the spacing rounds below one cell along x or
// y (the block grid would not advance); a negative depth cuts nothing.
template <typename VType>
bool generate_jagged_surfaces(VEC_VC<VType>& vc, double depth, double spacing, int seed, const std::string& sides)
{
    if (!rough_detail::arrays_match(vc)) return false;
    const int nx = (int)vc.n.x, ny = (int)vc.n.y, nz = (int)vc.n.z;
    const int nxy = nx * ny;
    const int sx = rough_detail::block_cells(spacing, vc.h.x, nx);
    const int sy = rough_detail::block_cells(spacing, vc.h.y, ny);
    if (sx == 0 || sy == 0) return false;

    const bool top = sides.empty() || sides == "z";
    const bool bottom = sides.empty() || sides == "-z";

    std::vector<int> kept;
    try {
        kept = vc.ngbrFlags;
    }
    catch (...) {
        return false;
    }
    const int N = (int)vc.n.dim();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) vc.ngbrFlags[idx] = NGBR_NOTEMPTY;

    ThreadRandom rnd(seed);
    const double cells = depth / vc.h.z;

    auto cut_top = [&](int x, int y, int d) {
        for (int k = nz - 1; k >= nz - d && k >= 0; k--) rough_detail::empty_cell(vc, x + y * nx + k * nxy);
    };
    auto cut_bottom = [&](int x, int y, int d) {
        for (int k = 0; k < d && k < nz; k++) rough_detail::empty_cell(vc, x + y * nx + k * nxy);
    };
    auto corner = [&](int x, int y) {
        if (top) cut_top(x, y, rough_detail::draw_depth(rnd, cells, nz));
        if (bottom) cut_bottom(x, y, rough_detail::draw_depth(rnd, cells, nz));
    };

    for (int y = 0; y < ny; y += sy) {
        for (int x = 0; x < nx; x += sx) {
            corner(x, y);
            if (y == 0) corner(x, ny - 1);
        }
        corner(nx - 1, y);
    }
    corner(nx - 1, ny - 1);

    // depth of a corner column read back from the flags: empty cells from the surface to the first
    // non-empty one
    auto depth_top = [&](int x, int y) {
        int d = 0;
        for (int k = nz - 1; k >= 0 && !(vc.ngbrFlags[x + y * nx + k * nxy] & NGBR_NOTEMPTY); k--) d++;
        return d;
    };
    auto depth_bottom = [&](int x, int y) {
        int d = 0;
        for (int k = 0; k < nz && !(vc.ngbrFlags[x + y * nx + k * nxy] & NGBR_NOTEMPTY); k++) d++;
        return d;
    };
    const DBL3 h = vc.h;
    auto block_row = [&](int hy) {
        const int t = std::min(hy + sy, ny - 1);
        for (int A = 0; A < nx; A += sx) {
            const int B = std::min(A + sx, nx - 1);
            int t11 = 0, t12 = 0, t21 = 0, t22 = 0, b11 = 0, b12 = 0, b21 = 0, b22 = 0;
            if (top) t11 = depth_top(A, hy), t12 = depth_top(A, t), t21 = depth_top(B, hy), t22 = depth_top(B, t);
            if (bottom) b11 = depth_bottom(A, hy), b12 = depth_bottom(A, t), b21 = depth_bottom(B, hy), b22 = depth_bottom(B, t);
            for (int y = hy; y <= t; y++) {
                for (int x = A; x <= B; x++) {
                    if ((x == A || x == B) && (y == hy || y == t)) continue;
                    const DBL2 p(x * h.x, y * h.y);
                    if (top) cut_top(x, y, bilinear_interpolation(A * h.x, hy * h.y, B * h.x, t * h.y, t11, t12, t21, t22, p));
                    if (bottom)
                        cut_bottom(x, y, bilinear_interpolation(A * h.x, hy * h.y, B * h.x, t * h.y, b11, b12, b21, b22, p));
                }
            }
        }
    };
    // Neighbouring block rows share their edge row. Even and odd block rows run in two passes so that no
    // two threads write one cell at the same time; each pass reads only corner columns, which no pass
    // writes, so the result is that of a single sweep.
    const int rows = (ny + sy - 1) / sy;
    for (int parity = 0; parity < 2; parity++) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int r = parity; r < rows; r += 2) block_row(r * sy);
    }

#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++)
        if (!(kept[idx] & NGBR_NOTEMPTY)) rough_detail::empty_cell(vc, idx);

    vc.set_ngbrFlags();
    return true;
}

// Rough side: each cell of the boundary layer of side "x", "-x", "y", "-y", "z" or "-z" and the cells
// inwards from it are emptied to a random depth round(depth/h * u) cells. Another side text changes no
// cell (the flags are still recomputed).
template <typename VType>
bool generate_roughside(VEC_VC<VType>& vc, const std::string& side, double depth, int seed)
{
    ThreadRandom rnd(seed);
    if (!rough_detail::arrays_match(vc)) return false;
    const Rect& R = vc.rect;
    const DBL3 h = vc.h;
    Rect layer;
    int axis = -1, dir = 0;
    if (side == "x") layer = Rect(DBL3(R.e.x - h.x, R.s.y, R.s.z), R.e), axis = 0, dir = -1;
    else if (side == "-x") layer = Rect(R.s, DBL3(R.s.x + h.x, R.e.y, R.e.z)), axis = 0, dir = 1;
    else if (side == "y") layer = Rect(DBL3(R.s.x, R.e.y - h.y, R.s.z), R.e), axis = 1, dir = -1;
    else if (side == "-y") layer = Rect(R.s, DBL3(R.e.x, R.s.y + h.y, R.e.z)), axis = 1, dir = 1;
    else if (side == "z") layer = Rect(DBL3(R.s.x, R.s.y, R.e.z - h.z), R.e), axis = 2, dir = -1;
    else if (side == "-z") layer = Rect(R.s, DBL3(R.e.x, R.e.y, R.s.z + h.z)), axis = 2, dir = 1;

    if (axis >= 0) {
        const int nx = (int)vc.n.x, ny = (int)vc.n.y, nz = (int)vc.n.z;
        const int na = axis == 0 ? nx : (axis == 1 ? ny : nz);
        const double ha = axis == 0 ? h.x : (axis == 1 ? h.y : h.z);
        const int stride = axis == 0 ? 1 : (axis == 1 ? nx : nx * ny);
        const Box box = vc.box_from_rect_min(layer);
        const double cells = depth / ha;
        for (int i = std::max(box.s.x, 0); i < std::min(box.e.x, nx); i++) {
            for (int j = std::max(box.s.y, 0); j < std::min(box.e.y, ny); j++) {
                for (int k = std::max(box.s.z, 0); k < std::min(box.e.z, nz); k++) {
                    const int d = rough_detail::draw_depth(rnd, cells, na);
                    const int pos = axis == 0 ? i : (axis == 1 ? j : k);
                    for (int c = 0; c < d; c++) {
                        const int p = pos + dir * c;
                        if (p < 0 || p >= na) break;
                        rough_detail::empty_cell(vc, i + j * nx + k * nx * ny + (p - pos) * stride);
                    }
                }
            }
        }
    }

    vc.set_ngbrFlags();
    return true;
}
