#include <algorithm>
#include "core/CellThreads.h"
#include <cmath>

#include "meshes/FMesh.h"
#include "meshes/MagMeshOps.h"

//////////////////////////////////////////////////////////////////////////////////////////////////
// Thermodynamic averages and histograms

DBL3 FMesh::GetThermodynamicAverageMagnetization(Rect rect)
{
    copy_twin_arrays_to_cpu();
    // no cell with a weight: no average to give (zero)
    return magmesh::weighted_average(M, rect, [this](int idx) { return thermodynamic_weight(idx); });
}

// Fills aux_vec with the thermodynamic average of M over each macrocell; false when aux_vec
// cannot be sized.
static bool thermal_macrocells(FMesh& mesh, INT3 c)
{
    return magmesh::weighted_macrocells(mesh.M, mesh.aux_vec, c, [&mesh](int idx) { return mesh.thermodynamic_weight(idx); });
}

bool FMesh::Get_ThAvHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                              double& min, double& max, INT3 macrocell_dims)
{
    copy_twin_arrays_to_cpu();
    if (!thermal_macrocells(*this, macrocell_dims)) return false;
    return aux_vec.get_mag_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max,
                                     aux_vec.linear_size(), INT3(1));
}

bool FMesh::Get_ThAvAngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                 double& min, double& max, INT3 macrocell_dims, DBL3& ndir)
{
    copy_twin_arrays_to_cpu();
    if (!thermal_macrocells(*this, macrocell_dims)) return false;
    if (std::fabs(ndir.x) < TOLERANCE_D && std::fabs(ndir.y) < TOLERANCE_D && std::fabs(ndir.z) < TOLERANCE_D) {
        const DBL3 avg = GetThermodynamicAverageMagnetization(Rect());
        const double norm = avg.norm();
        if (norm > 0.0) ndir = avg / norm;
    }
    return aux_vec.get_ang_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max,
                                     aux_vec.linear_size(), INT3(1), ndir);
}
