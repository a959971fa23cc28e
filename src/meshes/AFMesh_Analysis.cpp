#include "meshes/AFMesh.h"
#include "meshes/MagMeshOps.h"

//////////////////////////////////////////////////////////////////////////////////////////////////
// dm/dt averages of sub-lattice B

DBL3 AFMesh::Average_dmdt2(Rect rect)
{
    copy_twin_arrays_to_cpu();
    return magmesh::average_over_nonempty(M2, meshRect, rect,
                                          [this](int idx, double norm) { return meshODE->dMdt2(idx) / norm; });
}

DBL3 AFMesh::Average_mxdmdt2(Rect rect)
{
    copy_twin_arrays_to_cpu();
    return magmesh::average_over_nonempty(M2, meshRect, rect, [this](int idx, double norm) {
        return (M2[idx] / norm) ^ (meshODE->dMdt2(idx) / norm);
    });
}
