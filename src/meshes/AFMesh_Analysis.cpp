/*
 * Averages the rate of change of M2, or its cross product with M2, over a rectangle relative to
 * the mesh, using the GPU twin if there is one and the host equation cell by cell if not.
 */
#include "meshes/AFMesh.h"
#include "meshes/AFMeshCUDA.h"
#include "meshes/MagMeshOps.h"

namespace {

// the cell box of a relative rectangle (null: the whole mesh) over which the dm/dt averages run
cuBox dmdt2_box(const VEC_VC<DBL3>& M, const Rect& meshRect, Rect rel_rect)
{
    // A null rectangle is made relative first, so that one shift serves both cases: for a mesh
    // from 100 to 300 nm it becomes 0 to 200, then 100 to 300.
    if (rel_rect.is_null()) rel_rect = Rect(DBL3(), meshRect.size());
    return cuBox(M.box_from_rect_max(Rect(rel_rect.s + meshRect.s, rel_rect.e + meshRect.s)));
}

} // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////
// dm/dt averages of sub-lattice B

DBL3 AFMesh::Average_dmdt2(Rect rect)
{
    if (auto* twin = dynamic_cast<AFMeshCUDA*>(pMeshCUDA))
        return M2.linear_size() ? twin->GetAverage_dmdt2(dmdt2_box(M2, meshRect, rect)) : DBL3();
    return magmesh::average_over_nonempty(M2, meshRect, rect,
                                          [this](int idx, double norm) { return meshODE->dMdt2(idx) / norm; });
}

DBL3 AFMesh::Average_mxdmdt2(Rect rect)
{
    if (auto* twin = dynamic_cast<AFMeshCUDA*>(pMeshCUDA))
        return M2.linear_size() ? twin->GetAverage_mxdmdt2(dmdt2_box(M2, meshRect, rect)) : DBL3();
    return magmesh::average_over_nonempty(M2, meshRect, rect, [this](int idx, double norm) {
        return (M2[idx] / norm) ^ (meshODE->dMdt2(idx) / norm);
    });
}
