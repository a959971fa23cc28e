#include <algorithm>
#include "core/CellThreads.h"
#include <cmath>

#include "meshes/FMesh.h"
#include "meshes/FMeshCUDA.h"
#include "meshes/MagMeshOps.h"

//////////////////////////////////////////////////////////////////////////////////////////////////
// Thermodynamic averages and histograms

// The twin while it can take every module's energy on the device, else null (the CPU mesh then
// works on a copy of the twin's arrays).
static FMeshCUDA* device_thermal_twin(MeshCUDA* twin)
{
    auto* fm = static_cast<FMeshCUDA*>(twin);
    return fm && fm->MonteCarloOnDevice() ? fm : nullptr;
}

DBL3 FMesh::GetThermodynamicAverageMagnetization(Rect rect)
{
    if (FMeshCUDA* twin = device_thermal_twin(pMeshCUDA)) {
        const cuReal3 avg = twin->GetThermodynamicAverageMagnetization(cuRect(rect));
        return DBL3(avg.x, avg.y, avg.z);
    }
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
    if (FMeshCUDA* twin = device_thermal_twin(pMeshCUDA))
        return twin->Get_ThAvMagHistogram(histogram_x, histogram_p, num_bins, min, max, cuINT3(macrocell_dims));
    copy_twin_arrays_to_cpu();
    if (!thermal_macrocells(*this, macrocell_dims)) return false;
    return aux_vec.get_mag_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max,
                                     aux_vec.linear_size(), INT3(1));
}

bool FMesh::Get_ThAvAngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                 double& min, double& max, INT3 macrocell_dims, DBL3& ndir)
{
    if (FMeshCUDA* twin = device_thermal_twin(pMeshCUDA)) {
        cuReal3 direction(ndir);
        const bool done = twin->Get_ThAvAngHistogram(histogram_x, histogram_p, num_bins, min, max, cuINT3(macrocell_dims), direction);
        ndir = DBL3(direction.x, direction.y, direction.z);
        return done;
    }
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
