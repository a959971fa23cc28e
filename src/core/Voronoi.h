#pragma once

// Nearest-point assignment of cells to Voronoi points, shared by the grain carving of VEC_VC and the
// Voronoi generators of VEC. Points are relative to rect.s of the array. The best distance starts at the
// mesh diagonal with index 0 and a point replaces it only when strictly nearer, so equal distances go to
// the lower index.

#include <omp.h>

#include <cmath>
#include <vector>

#include "core/VEC.h"

// below this many cell-point distances the assignment runs on the calling thread
inline constexpr long long VORONOI_PARALLEL_MIN_WORK = 65536;

// 2D: one index per cell column (i + j*nx), distances in the xy plane.
template <typename VType, typename Point>
void voronoi_assign_2D(const VEC<VType>& v, const std::vector<Point>& points, std::vector<int>& grain)
{
    const int nx = (int)v.n.x, ny = (int)v.n.y;
    const DBL3 h = v.h, S = v.rect.size();
    const double diag = std::sqrt(S.x * S.x + S.y * S.y);
    const int np = (int)points.size();
#pragma omp parallel for schedule(static) if ((long long)nx * ny * np >= VORONOI_PARALLEL_MIN_WORK)
    for (int i = 0; i < nx; i++) {
        for (int j = 0; j < ny; j++) {
            const double cx = (i + 0.5) * h.x, cy = (j + 0.5) * h.y;
            double best = diag;
            int best_idx = 0;
            for (int p = 0; p < np; p++) {
                double dx = cx - points[p].x, dy = cy - points[p].y;
                double d = std::sqrt(dx * dx + dy * dy);
                if (d < best) {
                    best = d;
                    best_idx = p;
                }
            }
            grain[i + j * nx] = best_idx;
        }
    }
}

// 3D: one index per cell (x fastest), distances in space.
template <typename VType, typename Point>
void voronoi_assign_3D(const VEC<VType>& v, const std::vector<Point>& points, std::vector<int>& grain)
{
    const int nx = (int)v.n.x, ny = (int)v.n.y, nz = (int)v.n.z;
    const DBL3 h = v.h, S = v.rect.size();
    const double diag = std::sqrt(S.x * S.x + S.y * S.y + S.z * S.z);
    const int np = (int)points.size();
#pragma omp parallel for schedule(static) if ((long long)nx * ny * nz * np >= VORONOI_PARALLEL_MIN_WORK)
    for (int i = 0; i < nx; i++) {
        for (int j = 0; j < ny; j++) {
            for (int k = 0; k < nz; k++) {
                const double cx = (i + 0.5) * h.x, cy = (j + 0.5) * h.y, cz = (k + 0.5) * h.z;
                double best = diag;
                int best_idx = 0;
                for (int p = 0; p < np; p++) {
                    double dx = cx - points[p].x, dy = cy - points[p].y, dz = cz - points[p].z;
                    double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                    if (d < best) {
                        best = d;
                        best_idx = p;
                    }
                }
                grain[i + (j + k * ny) * nx] = best_idx;
            }
        }
    }
}

// Point count round(value) as an int; 0 when it is not a usable count (not finite, not positive, or
// more points than an int holds).
inline int voronoi_point_count(double value)
{
    double r = std::round(value);
    if (!(r >= 1.0) || r > 2147483647.0) return 0;
    return (int)r;
}
