// The memory plan of a mesh's cell arrays: what its grids and modules take now, and with one
// module more, weighed before anything is sized.

#include <cmath>
#include <new>

#include "meshes/HeatBase.h"
#include "meshes/MeshBase.h"

namespace mesh_base_memory {

// cells along one axis as the transport, heat and magneto-elastic modules fit their grids: the
// extent over the cell size rounded, at least 2
size_t module_cells(double extent, double h)
{
    const double r = std::round(extent / h);
    if (!(r >= 2.0)) return 2;
    if (!(r < 1.8e19)) return static_cast<size_t>(-1);
    return static_cast<size_t>(r);
}

SZ3 module_grid(const Rect& rect, const DBL3& h)
{
    const DBL3 L = rect.size();
    return SZ3(module_cells(L.x, h.x), module_cells(L.y, h.y), module_cells(L.z, h.z));
}

} // namespace mesh_base_memory

MeshArrayPlan MeshBase::array_plan() const
{
    MeshArrayPlan plan;
    plan.meshType = meshType;
    // the grids as last fitted (a module fits its grid whenever it sizes its arrays)
    plan.n = n;
    plan.n_e = n_e;
    plan.n_t = n_t;
    plan.n_m = n_m;
    for (int id : {MOD_DEMAG, MOD_DIPOLEDIPOLE})
        if (IsModuleSet(id)) {
            plan.demag = true;
            plan.n_dm = demagnetising_grid(id);
        }
    plan.transport = IsModuleSet(MOD_TRANSPORT);
    // the spin-accumulation solver runs with the spin-accumulation equation, in every kind of
    // mesh but the antiferromagnetic one
    plan.spin_accumulation =
        plan.transport && pSMesh && pSMesh->IsSAEquation() && meshType != MESHTYPE_ANTIFERROMAGNETIC;
    plan.heat = IsModuleSet(MOD_HEAT);
    if (plan.heat)
        if (const HeatBase* heat = dynamic_cast<const HeatBase*>(pMod.get_by_major_id(MOD_HEAT)))
            plan.lattice_temperature = heat->Get_TMType() == 2;
    plan.melastic = IsModuleSet(MOD_MELASTIC);
    return plan;
}

MeshArrayPlan MeshBase::array_plan_with_module(int moduleID) const
{
    MeshArrayPlan plan = array_plan();
    // the modules of the new one's exclusive group go when it comes
    const int g = module_group_index_of(moduleID);
    if (g >= 0)
        for (int id : exclusiveModules[g]) {
            if (id == MOD_DEMAG || id == MOD_DIPOLEDIPOLE) plan.demag = false, plan.n_dm = SZ3();
            if (id == MOD_TRANSPORT) plan.transport = plan.spin_accumulation = false;
            if (id == MOD_HEAT) plan.heat = plan.lattice_temperature = false;
            if (id == MOD_MELASTIC) plan.melastic = false;
        }
    // a new module fits its grid to the rectangle as it sizes its arrays
    using mesh_base_memory::module_grid;
    switch (moduleID) {
    case MOD_DEMAG:
    case MOD_DIPOLEDIPOLE:
        plan.demag = true;
        plan.n_dm = demagnetising_grid(moduleID);
        break;
    case MOD_TRANSPORT:
        plan.transport = true;
        plan.n_e = module_grid(meshRect, h_e);
        plan.spin_accumulation = pSMesh && pSMesh->IsSAEquation() && meshType != MESHTYPE_ANTIFERROMAGNETIC;
        break;
    // a new heat module starts with one temperature
    case MOD_HEAT:
        plan.heat = true;
        plan.n_t = module_grid(meshRect, h_t);
        break;
    case MOD_MELASTIC:
        plan.melastic = true;
        plan.n_m = module_grid(meshRect, h_m);
        break;
    default: break;
    }
    return plan;
}

ErrorRecord MeshBase::check_array_memory(const MeshArrayPlan& planned, const MeshArrayPlan& now) const
{
    return check_mesh_memory(GetMeshName(), planned, now);
}

ErrorRecord MeshBase::configure_on_new_grids(const std::function<void()>& put_back)
{
    auto configure = [this] {
        try {
            return CallSuperMeshUpdateConfiguration(CONFIGCHANGE_MESHRECT);
        }
        catch (const std::bad_alloc&) {
            ErrorRecord error(mesh_context("MeshBase"));
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        }
    };
    ErrorRecord error = configure();
    if (error.error_code != ERRCODE_OUTOFMEMORY_CRIT && error.error_code != ERRCODE_OUTOFMEMORY) return error;
    put_back();
    if (configure().error_code) return error;
    ErrorRecord refused("mesh " + GetMeshName() +
                        " : the arrays of the new size could not be had after all; the mesh keeps its size");
    return refused.set_error(ERRCODE_OUTOFMEMORY);
}

ErrorRecord MeshBase::check_module_memory(int moduleID) const
{
    // a module the mesh cannot hold, or holds already, adds no arrays
    if (moduleID <= 0 || IsModuleSet(moduleID) || !list_holds(table_list(meshAllowedModules, meshType), moduleID))
        return ErrorRecord();
    return check_array_memory(array_plan_with_module(moduleID), array_plan());
}
