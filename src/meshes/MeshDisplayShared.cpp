/*
 * Hands out either a mesh-owned buffer, refilled on each call for an equation, or a direct pointer
 * to the stored map, with no copy made.
 */
#include "meshes/MeshDisplayShared.h"

#include "meshes/MeshBase.h"

void paramvar_display_array(MeshBase& mesh, VEC<DBL3>*& vec, VEC<double>*& sca)
{
    const int p = mesh.displayedParamVar;
    // Every early return leaves vec and sca as passed in, so callers must set both to null first.
    if (!mesh.has_param_member(p)) return;
    const bool scalar = mesh.is_s_scaling_scalar(p);
    if (mesh.is_param_s_equation_set(p)) {
        const DBL3 hp = mesh.get_paramtype_cellsize(p);
        if (scalar) {
            if (!mesh.cust_sca.assign(hp, mesh.meshRect, 0.0)) return;
            mesh.calculate_meshparam_s_scaling(p, mesh.cust_sca, mesh.GetStageTime());
            sca = &mesh.cust_sca;
        }
        else {
            if (!mesh.cust_vec.assign(hp, mesh.meshRect, DBL3())) return;
            mesh.calculate_meshparam_s_scaling(p, mesh.cust_vec, mesh.GetStageTime());
            vec = &mesh.cust_vec;
        }
        return;
    }
    void* map = mesh.get_meshparam_s_scaling(p);
    if (!map) return;
    // The void pointer carries no element type; only the scalar flag read above makes this cast
    // match the map.
    if (scalar) sca = static_cast<VEC<double>*>(map);
    else vec = static_cast<VEC<DBL3>*>(map);
}
