#include "atomistic/Atom_Mesh.h"

#include "atomistic/Atom_Mesh_CubicCUDA.h"

#include <cmath>

#include "materials/MeshParamsTables.h"
#include "meshes/AdjustCellsize.h"
#include "meshes/GridChange.h"
#include "meshes/HeatBase.h"
#include "meshes/TwinArrayCopies.h"
#include "modules/ZeemanBase.h"

Atom_Mesh::Atom_Mesh(int meshType_, MeshOwner* pSMesh_)
    : MeshBase(meshType_, pSMesh_), Atom_MeshParams(params_for_meshtype(meshType_))
{}

Atom_Mesh::~Atom_Mesh()
{
    pMod_state.clear_delete();
    pMod.clear_delete();
    if (pMeshBaseCUDA) {
        // the owner goes: nothing is copied back
        pMeshBaseCUDA->cpu_mesh_destroyed = true;
        delete pMeshBaseCUDA;
        pMeshBaseCUDA = nullptr;
        paMeshCUDA = nullptr;
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// The GPU twin's live arrays

VEC_VC<DBL3>& Atom_Mesh::Get_M1(ErrorRecord& error)
{
    error = copy_twin_arrays_to_cpu();
    return M1;
}

ErrorRecord Atom_Mesh::copy_twin_arrays_to_cpu()
{
    if (!paMeshCUDA) return ErrorRecord();
    return pSMesh ? pSMesh->HandBackTwinArrays(*this) : copy_own_twin_arrays_to_cpu();
}

ErrorRecord Atom_Mesh::copy_own_twin_arrays_to_cpu()
{
    if (!paMeshCUDA) return ErrorRecord();
    return twin_copies::read_result(paMeshCUDA->copy_arrays_to_cpu());
}

bool Atom_Mesh::copy_moments_to_twin() { return !paMeshCUDA || paMeshCUDA->copy_moments_from_cpu(); }

void Atom_Mesh::cmc_n_changed()
{
    if (auto* twin = dynamic_cast<Atom_Mesh_CubicCUDA*>(paMeshCUDA)) twin->set_cmc_n(cmc_n);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Module list

void Atom_Mesh::applied_field_first()
{
    if (!IsModuleSet(MOD_ZEEMAN)) return;
    const int index = pMod.get_index_from_id(LUTId(MOD_ZEEMAN, 0));
    if (index > 0) pMod.move(index, 0);
}

ErrorRecord Atom_Mesh::AddModule(int moduleID, bool force_add)
{
    ErrorRecord error("Atom_Mesh::AddModule");

    if (moduleID <= 0 || !list_holds(table_list(meshAllowedModules, meshType), moduleID))
        return error.set_error(ERRCODE_INCORRECTNAME);
    if (IsModuleSet(moduleID) && !force_add) return error.set_error(ERRCODE_INCORRECTACTION_SILENT);
    // a module whose arrays cannot be had is refused before it is made
    error = check_module_memory(moduleID);
    if (error.error_code) return error;

    Modules* created = create_module(moduleID, meshType, this);
    bool creation_failed = false;
    if (created) {
        pMod.push_back(created, moduleID);
        error = created->error_on_create;
        // on the GPU, a module without a twin is not added (its field would be left out)
        if (!error.error_code && paMeshCUDA && SimulationSharedData::cudaEnabled && !created->pModuleCUDA)
            error = Modules::gpu_form_missing(moduleID, ERRCODE_INCORRECTACTION);
        if (error.error_code) {
            creation_failed = true;
            DelModuleObject(created);
        }
    }

    if (!creation_failed) {
        const int g = module_group_index_of(moduleID);
        if (g >= 0)
            for (int id : exclusiveModules[g])
                if (id != moduleID && IsModuleSet(id)) DelModule(id);
    }

    applied_field_first();
    return error;
}

void Atom_Mesh::after_load_atom_mesh()
{
    take_loaded_modules(pMod_state, pMod);
    check_loaded_id_counter();
    update_meshparam_var();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Temperature and parameters

void Atom_Mesh::SetBaseTemperature(double Temperature, bool clear_equation)
{
    if (clear_equation) T_equation.clear();
    base_temperature = Temperature;
    if (paMeshCUDA) paMeshCUDA->set_base_temperature(Temperature);
    UpdateParamsEquationConstants();
    update_meshparam_value(-1);

    for (int i = 0; i < pMod.size(); i++)
        if (HeatBase* heat = dynamic_cast<HeatBase*>(pMod[i])) {
            heat->SetBaseTemperature(Temperature);
            break;
        }
    for (int i = 0; i < pMod.size(); i++)
        if (ZeemanBase* zeeman = dynamic_cast<ZeemanBase*>(pMod[i])) {
            zeeman->SetEquationConstant_Tb(Temperature);
            break;
        }
}

ErrorRecord Atom_Mesh::copy_mesh_parameters(MeshBase& copy_this)
{
    ErrorRecord error("Atom_Mesh::copy_mesh_parameters");
    Atom_Mesh* source = dynamic_cast<Atom_Mesh*>(&copy_this);
    if (!source || source->meshType != meshType) return error.set_error(ERRCODE_INCORRECTVALUE);
    copy_parameters(*source);
    update_meshparam_var();
    return error;
}

ErrorRecord Atom_Mesh::set_tensorial_anisotropy(std::vector<DBL4> Kt_terms)
{
    ErrorRecord error("Atom_Mesh::set_tensorial_anisotropy");
    Kt = std::move(Kt_terms);
    error = UpdateConfiguration(CONFIGCHANGE_PARAMDEPENDENCE);
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Moving mesh, periodic boundaries

void Atom_Mesh::MoveMesh(double x_shift)
{
    const double length = meshRect.e.x - meshRect.s.x;
    const Rect shift_rect(DBL3(meshRect.s.x + 0.1 * length, meshRect.s.y, meshRect.s.z),
                          DBL3(meshRect.e.x - 0.1 * length, meshRect.e.y, meshRect.e.z));
    if (M1.linear_size()) {
        const TwinMomentEdit edit(*this);
        M1.shift_x(x_shift, shift_rect);
    }
    if (Temp.linear_size())
        for (int i = 0; i < pMod.size(); i++)
            if (HeatBase* heat = dynamic_cast<HeatBase*>(pMod[i])) {
                heat->ShiftTemperatureX(x_shift);
                break;
            }
}

ErrorRecord Atom_Mesh::Set_Magnetic_PBC(INT3 pbc)
{
    ErrorRecord error("Atom_Mesh::Set_Magnetic_PBC");
    if (!M1.linear_size()) return error;
    copy_twin_arrays_to_cpu();
    M1.set_pbc(pbc.x, pbc.y, pbc.z);
    if (paMeshCUDA && !paMeshCUDA->copy_moment_flags_from_cpu()) error.set_error(ERRCODE_GPU_CRIT);
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Averages of the transport and thermal arrays

double Atom_Mesh::GetAverageElectricalPotential(Rect rel_rect) { return V.linear_size() ? V.average_nonempty(rel_rect) : 0.0; }

DBL3 Atom_Mesh::GetAverageSpinAccumulation(Rect rel_rect) { return S.linear_size() ? S.average_nonempty(rel_rect) : DBL3(); }

double Atom_Mesh::GetAverageElectricalConductivity(Rect rel_rect)
{
    return elC.linear_size() ? elC.average_nonempty(rel_rect) : 0.0;
}

// While the twin holds the temperatures, the device arrays are the ones the heat solver
// advances: the mean is theirs (the CPU arrays are copies of another time).
double Atom_Mesh::GetAverageTemperature(Rect rel_rect)
{
    if (paMeshCUDA && Temp.linear_size() && device_cells(paMeshCUDA->Temp))
        return cuVEC_VC<float>::average_nonempty(paMeshCUDA->Temp.dev(), cuRect(rel_rect));
    return Temp.linear_size() ? Temp.average_nonempty(rel_rect) : base_temperature;
}

double Atom_Mesh::GetAverageLatticeTemperature(Rect rel_rect)
{
    if (paMeshCUDA && Temp_l.linear_size() && device_cells(paMeshCUDA->Temp_l))
        return cuVEC_VC<float>::average_nonempty(paMeshCUDA->Temp_l.dev(), cuRect(rel_rect));
    return Temp_l.linear_size() ? Temp_l.average_nonempty(rel_rect) : base_temperature;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Rectangle and cell sizes

namespace {

// A rectangle a mesh can take: finite coordinates and a positive extent along every axis. A flat
// axis would give cells of zero size and an end below its start a negative one; a plane, a line
// and a reversed axis are all refused.
bool acceptable_rect(const Rect& r)
{
    const double s[3] = {r.s.x, r.s.y, r.s.z}, e[3] = {r.e.x, r.e.y, r.e.z};
    for (int a = 0; a < 3; a++) {
        if (!std::isfinite(s[a]) || !std::isfinite(e[a])) return false;
        if (e[a] - s[a] < TOLERANCE_D) return false;
    }
    return true;
}

// The rectangle and the grids of an atomistic mesh, kept to put them back when a new size is
// refused.
struct AtomGridState {
    Rect meshRect;
    SZ3 n, n_dm, n_e, n_t, n_m;
    DBL3 h, h_dm, h_e, h_t, h_m;

    explicit AtomGridState(const Atom_Mesh& m)
        : meshRect(m.meshRect), n(m.n), n_dm(m.n_dm), n_e(m.n_e), n_t(m.n_t), n_m(m.n_m), h(m.h), h_dm(m.h_dm),
          h_e(m.h_e), h_t(m.h_t), h_m(m.h_m)
    {}
    void restore(Atom_Mesh& m) const
    {
        m.meshRect = meshRect;
        m.n = n, m.n_dm = n_dm, m.n_e = n_e, m.n_t = n_t, m.n_m = n_m;
        m.h = h, m.h_dm = h_dm, m.h_e = h_e, m.h_t = h_t, m.h_m = h_m;
    }
};

}  // namespace

ErrorRecord Atom_Mesh::SetMeshRect(Rect meshRect_, bool clamp)
{
    ErrorRecord error("Atom_Mesh::SetMeshRect");
    if (!acceptable_rect(meshRect_)) return error.set_error(ERRCODE_INCORRECTVALUE);

    // The grids are fitted first (nothing is allocated by that) and weighed against the memory:
    // a size whose arrays cannot be had is refused with the mesh as it was.
    const AtomGridState before(*this);
    const MeshArrayPlan now = array_plan();
    meshRect = meshRect_;
    AdjustCellsizeToRect(meshRect, h, n, clamp, false);
    AdjustCellsizeToRect(meshRect, h_dm, n_dm, clamp, false);
    AdjustCellsizeToRect(meshRect, h_e, n_e, clamp, true);
    AdjustCellsizeToRect(meshRect, h_t, n_t, clamp, true);
    AdjustCellsizeToRect(meshRect, h_m, n_m, clamp, true);
    ErrorRecord refused = check_array_memory(array_plan(), now);
    if (refused.error_code) {
        before.restore(*this);
        error = refused;
        return error;
    }

    // the failed attempt resizes the moments: they are kept (as the device holds them) to be put
    // back as they were
    copy_twin_arrays_to_cpu();
    const VEC_VC<DBL3> M1_before = M1;
    const AtomGridState& origin = grid_change::Origin<AtomGridState>::of(this, before);
    error = configure_on_new_grids([&] { origin.restore(*this); },
                                   [&] {
                                       M1 = M1_before;
                                       copy_moments_to_twin();
                                   });
    return error;
}

ErrorRecord Atom_Mesh::SetMeshCellsize(DBL3 h_)
{
    return grid_change::set_cellsize<AtomGridState>(*this, "Atom_Mesh::SetMeshCellsize", h_, [&] { h = h_; });
}

ErrorRecord Atom_Mesh::SetMeshECellsize(DBL3 h_e_)
{
    return grid_change::set_cellsize<AtomGridState>(*this, "Atom_Mesh::SetMeshECellsize", h_e_, [&] { h_e = h_e_; });
}

ErrorRecord Atom_Mesh::SetMeshTCellsize(DBL3 h_t_)
{
    return grid_change::set_cellsize<AtomGridState>(*this, "Atom_Mesh::SetMeshTCellsize", h_t_, [&] { h_t = h_t_; });
}

ErrorRecord Atom_Mesh::SetMeshMCellsize(DBL3 h_m_)
{
    return grid_change::set_cellsize<AtomGridState>(*this, "Atom_Mesh::SetMeshMCellsize", h_m_, [&] { h_m = h_m_; });
}

ErrorRecord Atom_Mesh::Set_Demag_Cellsize(DBL3 h_dm_)
{
    return grid_change::set_cellsize<AtomGridState>(*this, "Atom_Mesh::Set_Demag_Cellsize", h_dm_, [&] { h_dm = h_dm_; });
}
