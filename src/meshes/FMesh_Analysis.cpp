#include <algorithm>
#include "core/CellThreads.h"
#include <cmath>

#include "meshes/FMesh.h"

//////////////////////////////////////////////////////////////////////////////////////////////////
// Thermodynamic averages and histograms

DBL3 FMesh::GetThermodynamicAverageMagnetization(Rect rect)
{
    if (pMeshCUDA) {
        // reduced on the GPU once the GPU layer exists
    }
    if (!M.linear_size()) return DBL3();
    if (rect.is_null()) rect = whole_mesh_rect();

    const int N = (int)M.linear_size();
    double w_sum = 0.0, wx = 0.0, wy = 0.0, wz = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : w_sum, wx, wy, wz) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        if (!M.is_not_empty(idx)) continue;
        const DBL3 c = M.cellidx_to_position(idx);
        if (c.x < rect.s.x - TOLERANCE_D || c.x > rect.e.x + TOLERANCE_D || c.y < rect.s.y - TOLERANCE_D ||
            c.y > rect.e.y + TOLERANCE_D || c.z < rect.s.z - TOLERANCE_D || c.z > rect.e.z + TOLERANCE_D)
            continue;
        const double w = thermodynamic_weight(idx);
        w_sum += w;
        wx += w * M[idx].x;
        wy += w * M[idx].y;
        wz += w * M[idx].z;
    }
    // no cell with a weight: no average to give
    if (w_sum == 0.0) return DBL3();
    return DBL3(wx / w_sum, wy / w_sum, wz / w_sum);
}

namespace {

// macrocell counts of macrocells of c cells (each at least one cell and one macrocell)
INT3 macrocell_counts(const SZ3& n, INT3& c)
{
    c = INT3(std::max(c.x, 1), std::max(c.y, 1), std::max(c.z, 1));
    return INT3(std::max(1, (int)std::round((double)n.x / c.x)), std::max(1, (int)std::round((double)n.y / c.y)),
                std::max(1, (int)std::round((double)n.z / c.z)));
}

}  // namespace

// Fills aux_vec with the thermodynamic average of M over each macrocell; false when aux_vec
// cannot be sized.
static bool thermal_macrocells(FMesh& mesh, INT3 c)
{
    VEC_VC<DBL3>& M = mesh.M;
    const INT3 N = macrocell_counts(M.n, c);
    if (!mesh.aux_vec.resize(SZ3(N.x, N.y, N.z))) return false;
    if (mesh.aux_vec.linear_size() != (size_t)N.x * N.y * N.z) return false;

    const int nx = (int)M.n.x, ny = (int)M.n.y, nz = (int)M.n.z;
    for (int kz = 0; kz < N.z; kz++) {
#pragma omp parallel for schedule(static)
        for (int jy = 0; jy < N.y; jy++) {
            for (int ix = 0; ix < N.x; ix++) {
                double w_sum = 0.0;
                DBL3 wM;
                // every coordinate is tested against its own count: a macrocell at an edge
                // never takes cells of the next row or layer
                for (int e = 0; e < c.z; e++) {
                    const int k = kz * c.z + e;
                    if (k >= nz) break;
                    for (int b = 0; b < c.y; b++) {
                        const int j = jy * c.y + b;
                        if (j >= ny) break;
                        for (int a = 0; a < c.x; a++) {
                            const int i = ix * c.x + a;
                            if (i >= nx) break;
                            const int idx = i + (j + k * ny) * nx;
                            if (!M.is_not_empty(idx)) continue;
                            const double w = mesh.thermodynamic_weight(idx);
                            w_sum += w;
                            wM += M[idx] * w;
                        }
                    }
                }
                mesh.aux_vec[ix + (jy + kz * N.y) * N.x] = w_sum != 0.0 ? wM / w_sum : DBL3();
            }
        }
    }
    return true;
}

bool FMesh::Get_ThAvHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                              double& min, double& max, INT3 macrocell_dims)
{
    if (pMeshCUDA) {
        // pre-averaged on the GPU once the GPU layer exists
    }
    if (!thermal_macrocells(*this, macrocell_dims)) return false;
    return aux_vec.get_mag_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max,
                                     aux_vec.linear_size(), INT3(1));
}

bool FMesh::Get_ThAvAngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                 double& min, double& max, INT3 macrocell_dims, DBL3& ndir)
{
    if (pMeshCUDA) {
        // pre-averaged on the GPU once the GPU layer exists
    }
    if (!thermal_macrocells(*this, macrocell_dims)) return false;
    if (std::fabs(ndir.x) < TOLERANCE_D && std::fabs(ndir.y) < TOLERANCE_D && std::fabs(ndir.z) < TOLERANCE_D) {
        const DBL3 avg = GetThermodynamicAverageMagnetization(Rect());
        const double norm = avg.norm();
        if (norm > 0.0) ndir = avg / norm;
    }
    return aux_vec.get_ang_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max,
                                     aux_vec.linear_size(), INT3(1), ndir);
}
