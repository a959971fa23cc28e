#pragma once

// Voronoi generators: every cell takes the value of the grain (nearest random point) it lies in, or the
// cells on the boundaries between grains take their own values on a uniform background. Point positions,
// point values and the boundary sweeps are serial (they draw from state 0 of the ThreadRandom, or depend
// on the sweep order); only the nearest-point loops run in parallel. The fills work on the array's
// current n, h and rect; the 2D fills write layer 0 only (the array should have one layer).
//
// Free functions taking the array first. A value function takes no argument and returns one value.

#include <omp.h>

#include <cmath>
#include <vector>

#include "core/ThreadRandom.h"
#include "core/VEC.h"
#include "core/Voronoi.h"

namespace voronoi_detail {

template <typename VType>
struct Point2 {
    double x, y;
    VType value;
};
template <typename VType>
struct Point3 {
    double x, y, z;
    VType value;
};

template <typename VType>
bool sized(const VEC<VType>& v)
{
    return v.n.dim() > 0 && v.quantity.size() == v.n.dim();
}

template <typename VType>
int count_2D(const VEC<VType>& v, double spacing)
{
    const DBL3 S = v.rect.size();
    return voronoi_point_count(S.x * S.y / (spacing * spacing));
}

template <typename VType>
int count_3D(const VEC<VType>& v, double spacing)
{
    const DBL3 S = v.rect.size();
    return voronoi_point_count(S.z / (spacing * spacing * spacing) * (S.y * S.x));
}

template <typename VType>
bool points_2D(const VEC<VType>& v, double spacing, ThreadRandom& rnd, std::vector<Point2<VType>>& pts)
{
    const int N = count_2D(v, spacing);
    if (N == 0 || !try_resize_vector(pts, (size_t)N)) return false;
    const DBL3 S = v.rect.size();
    for (auto& p : pts) {
        p.x = rnd.rand_scaled(S.x);
        p.y = rnd.rand_scaled(S.y);
    }
    return true;
}

template <typename VType>
bool points_3D(const VEC<VType>& v, double spacing, ThreadRandom& rnd, std::vector<Point3<VType>>& pts)
{
    const int N = count_3D(v, spacing);
    if (N == 0 || !try_resize_vector(pts, (size_t)N)) return false;
    const DBL3 S = v.rect.size();
    for (auto& p : pts) {
        p.x = rnd.rand_scaled(S.x);
        p.y = rnd.rand_scaled(S.y);
        p.z = rnd.rand_scaled(S.z);
    }
    return true;
}

// (max - min) * state * UNIT + min, from the calling thread's state
inline auto range_function(ThreadRandom& rnd, const DBL2& range)
{
    return [&rnd, range]() { return (range.y - range.x) * (double)rnd.next_state() * ThreadRandom::UNIT + range.x; };
}

} // namespace voronoi_detail

// Layer 0: each cell the value of its nearest point (2D). False when there is no point or no memory.
template <typename VType, typename ValueFn>
bool voronoi2D_fill(VEC<VType>& v, double spacing, ThreadRandom& rnd, ValueFn&& value)
{
    using namespace voronoi_detail;
    if (!sized(v)) return false;
    std::vector<Point2<VType>> pts;
    std::vector<int> grain;
    if (!points_2D(v, spacing, rnd, pts)) return false;
    if (!try_resize_vector(grain, (size_t)v.n.x * v.n.y)) return false;
    for (auto& p : pts) p.value = value();
    voronoi_assign_2D(v, pts, grain);
    const size_t cols = grain.size();
    for (size_t c = 0; c < cols; c++) v.quantity[c] = pts[grain[c]].value;
    return true;
}

// Every cell the value of its nearest point in 3D.
template <typename VType, typename ValueFn>
bool voronoi3D_fill(VEC<VType>& v, double spacing, ThreadRandom& rnd, ValueFn&& value)
{
    using namespace voronoi_detail;
    if (!sized(v)) return false;
    std::vector<Point3<VType>> pts;
    std::vector<int> grain;
    if (!points_3D(v, spacing, rnd, pts)) return false;
    if (!try_resize_vector(grain, v.n.dim())) return false;
    for (auto& p : pts) p.value = value();
    voronoi_assign_3D(v, pts, grain);
    const size_t N = grain.size();
    for (size_t c = 0; c < N; c++) v.quantity[c] = pts[grain[c]].value;
    return true;
}

// Base value everywhere; boundary columns of layer 0 (one cell wide) take one new value each.
template <typename VType, typename ValueFn>
bool voronoi_boundary2D_fill(VEC<VType>& v, double spacing, std::type_identity_t<VType> base, ThreadRandom& rnd, ValueFn&& value)
{
    using namespace voronoi_detail;
    if (!sized(v)) return false;
    std::vector<Point2<VType>> pts;
    std::vector<int> grain;
    if (!points_2D(v, spacing, rnd, pts)) return false;
    const int nx = (int)v.n.x, ny = (int)v.n.y;
    if (!try_resize_vector(grain, (size_t)nx * ny)) return false;
    voronoi_assign_2D(v, pts, grain);
    v.set(base);
    auto differs = [&](int own, int other) { return other != own && other != -1; };
    for (int i = 0; i < nx; i++) {
        for (int j = 0; j < ny; j++) {
            const int c = i + j * nx;
            const int g = grain[c];
            if (g == -1) continue;
            if ((i < nx - 1 && differs(g, grain[c + 1])) || (i > 0 && differs(g, grain[c - 1])) ||
                (j < ny - 1 && differs(g, grain[c + nx])) || (j > 0 && differs(g, grain[c - nx]))) {
                grain[c] = -1;
                v.quantity[c] = value();
            }
        }
    }
    return true;
}

// Base value everywhere; boundary cells (one cell wide, six face neighbours) take one new value each.
template <typename VType, typename ValueFn>
bool voronoi_boundary3D_fill(VEC<VType>& v, double spacing, std::type_identity_t<VType> base, ThreadRandom& rnd, ValueFn&& value)
{
    using namespace voronoi_detail;
    if (!sized(v)) return false;
    std::vector<Point3<VType>> pts;
    std::vector<int> grain;
    if (!points_3D(v, spacing, rnd, pts)) return false;
    const int nx = (int)v.n.x, ny = (int)v.n.y, nz = (int)v.n.z, nxy = nx * ny;
    if (!try_resize_vector(grain, v.n.dim())) return false;
    voronoi_assign_3D(v, pts, grain);
    v.set(base);
    auto differs = [&](int own, int other) { return other != own && other != -1; };
    for (int i = 0; i < nx; i++) {
        for (int j = 0; j < ny; j++) {
            for (int k = 0; k < nz; k++) {
                const int c = i + j * nx + k * nxy;
                const int g = grain[c];
                if (g == -1) continue;
                if ((i < nx - 1 && differs(g, grain[c + 1])) || (i > 0 && differs(g, grain[c - 1])) ||
                    (j < ny - 1 && differs(g, grain[c + nx])) || (j > 0 && differs(g, grain[c - nx])) ||
                    (k < nz - 1 && differs(g, grain[c + nxy])) || (k > 0 && differs(g, grain[c - nxy]))) {
                    grain[c] = -1;
                    v.quantity[c] = value();
                }
            }
        }
    }
    return true;
}

// Grain-wise random values in range (one layer).
inline bool generate_Voronoi2D(VEC<double>& v, const DBL3& h, const Rect& rect, const DBL2& range, double spacing, int seed)
{
    if (!v.resize(DBL3(h.x, h.y, rect.e.z - rect.s.z), rect)) return false;
    if (spacing == 0.0) return false;
    ThreadRandom rnd(seed);
    return voronoi2D_fill(v, spacing, rnd, voronoi_detail::range_function(rnd, range));
}

inline bool generate_Voronoi3D(VEC<double>& v, const DBL3& h, const Rect& rect, const DBL2& range, double spacing, int seed)
{
    if (!v.resize(h, rect)) return false;
    if (spacing == 0.0) return false;
    ThreadRandom rnd(seed);
    return voronoi3D_fill(v, spacing, rnd, voronoi_detail::range_function(rnd, range));
}

// Grain boundaries with random values in range on the base value (one layer).
inline bool generate_VoronoiBoundary2D(VEC<double>& v, const DBL3& h, const Rect& rect, const DBL2& range, double base, double spacing,
                                       int seed)
{
    if (!v.resize(DBL3(h.x, h.y, rect.e.z - rect.s.z), rect)) return false;
    if (spacing == 0.0) return false;
    ThreadRandom rnd(seed);
    return voronoi_boundary2D_fill(v, spacing, base, rnd, voronoi_detail::range_function(rnd, range));
}

inline bool generate_VoronoiBoundary3D(VEC<double>& v, const DBL3& h, const Rect& rect, const DBL2& range, double base, double spacing,
                                       int seed)
{
    if (!v.resize(h, rect)) return false;
    if (spacing == 0.0) return false;
    ThreadRandom rnd(seed);
    return voronoi_boundary3D_fill(v, spacing, base, rnd, voronoi_detail::range_function(rnd, range));
}
