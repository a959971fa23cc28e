#include <algorithm>

#include "meshes/AFMesh.h"
#include "meshes/MagMeshOps.h"

//////////////////////////////////////////////////////////////////////////////////////////////////
// Skyrmion and domain-wall outputs (sub-lattice A)

DBL2 AFMesh::GetSkyrmionShift(Rect skyRect)
{
    if (pMeshCUDA) {
        // tracked on the twin's M once the GPU layer exists
    }
    return skyShift.GetSkyrmionShift(M, skyRect);
}

DBL4 AFMesh::GetSkyrmionPosition(Rect skyRect)
{
    if (pMeshCUDA) {
        // tracked on the twin's M once the GPU layer exists
    }
    return skyShift.GetSkyrmionPosition(M, skyRect);
}

DBL2 AFMesh::dwpos(Rect rect, int axis)
{
    if (pMeshCUDA) {
        // profile extraction and fit on the GPU once the GPU layer exists
    }
    return magmesh::fit_domain_wall(M, rect, axis, pSMesh ? pSMesh->Get_dwpos_component() : -1, dwPosFit);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// dm/dt averages of each sub-lattice

DBL3 AFMesh::Average_dmdt(Rect rect)
{
    if (pMeshCUDA) {
        // reduced on the GPU once the GPU layer exists
    }
    return magmesh::average_over_nonempty(M, meshRect, rect,
                                          [this](int idx, double norm) { return meshODE->dMdt(idx) / norm; });
}

DBL3 AFMesh::Average_dmdt2(Rect rect)
{
    if (pMeshCUDA) {
        // reduced on the GPU once the GPU layer exists
    }
    return magmesh::average_over_nonempty(M2, meshRect, rect,
                                          [this](int idx, double norm) { return meshODE->dMdt2(idx) / norm; });
}

DBL3 AFMesh::Average_mxdmdt(Rect rect)
{
    if (pMeshCUDA) {
        // reduced on the GPU once the GPU layer exists
    }
    return magmesh::average_over_nonempty(M, meshRect, rect, [this](int idx, double norm) {
        return (M[idx] / norm) ^ (meshODE->dMdt(idx) / norm);
    });
}

DBL3 AFMesh::Average_mxdmdt2(Rect rect)
{
    if (pMeshCUDA) {
        // reduced on the GPU once the GPU layer exists
    }
    return magmesh::average_over_nonempty(M2, meshRect, rect, [this](int idx, double norm) {
        return (M2[idx] / norm) ^ (meshODE->dMdt2(idx) / norm);
    });
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Histograms (sub-lattice A)

bool AFMesh::Get_Histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                           double& min, double& max, INT3 macrocell_dims)
{
    if (pMeshCUDA) {
        // binned on the GPU once the GPU layer exists
    }
    return M.get_mag_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max,
                               (size_t)M.get_nonempty_cells(), macrocell_dims);
}

bool AFMesh::Get_AngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                              double& min, double& max, INT3 macrocell_dims, DBL3 ndir)
{
    if (pMeshCUDA) {
        // binned on the GPU once the GPU layer exists
    }
    return M.get_ang_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max,
                               (size_t)M.get_nonempty_cells(), macrocell_dims, ndir);
}
