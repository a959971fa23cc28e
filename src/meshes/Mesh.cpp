/*
 * Holds the parts of a micromagnetic mesh that do not depend on its kind: the module list, the GPU
 * twin's life, configuration messages, temperature, moving and averages. Modules live in pMod, and
 * their order matters because the first one may be the one that sets the effective field. While
 * pMeshCUDA is non-null the twin's arrays are the live data, so queries go to the twin, and edits
 * made on the CPU copy its arrays back first and push the result afterwards. Configuration
 * messages pass through the forward_ helpers, which carry one error record and stop at the first
 * failure.
 */
#include "meshes/Mesh.h"

#include <cmath>

#include "materials/MeshParamsTables.h"
#include "meshes/MagMeshOps.h"
#include "core/CellThreads.h"
#include "meshes/MeshCUDA.h"
#include "meshes/ModulesCUDA.h"
#include "meshes/TwinArrayCopies.h"

Mesh::Mesh(int meshType_, MeshOwner* pSMesh_) : MeshBase(meshType_, pSMesh_), MeshParams(params_for_meshtype(meshType_)) {}

// Modules are deleted while the twin still exists, because module twins withdraw from the mesh
// twin what they gave it. pMeshBaseCUDA and pMeshCUDA point to the same object, so one delete
// serves both and both are cleared.
Mesh::~Mesh()
{
    pMod_state.clear_delete();
    pMod.clear_delete();
    if (pMeshBaseCUDA) {
        // nothing is copied back into a mesh that goes
        pMeshBaseCUDA->cpu_mesh_destroyed = true;
        delete pMeshBaseCUDA;
        pMeshBaseCUDA = nullptr;
        pMeshCUDA = nullptr;
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Module list

ErrorRecord Mesh::AddModule(int moduleID, bool force_add)
{
    // The checks run from cheap to costly, and the list is untouched until they have passed.
    // Modules that exclude the new one are removed only after it was created, so a failed creation
    // leaves the previous choice in place.
    ErrorRecord error("Mesh::AddModule");

    if (moduleID <= 0 || !list_holds(table_list(meshAllowedModules, meshType), moduleID))
        return error.set_error(ERRCODE_INCORRECTNAME);
    // force_add lifts only this duplicate test; the allowed list and the memory check still apply.
    if (IsModuleSet(moduleID) && !force_add) return error.set_error(ERRCODE_INCORRECTACTION_SILENT);
    // a module whose arrays cannot be had is refused before it is made
    error = check_module_memory(moduleID);
    if (error.error_code) return error;

    Modules* created = nullptr;
    // A mesh excluded from the multilayered convolution gets no object for this id. The call still
    // succeeds, and the exclusive modules are still removed below.
    if (!(moduleID == MOD_SDEMAG_DEMAG && exclude_from_multiconvdemag)) created = create_module(moduleID, meshType, this);

    bool creation_failed = false;
    if (created) {
        // The module enters the list before its error is read, so a failure is undone through
        // DelModuleObject rather than by a plain delete, which would leave a dangling entry.
        pMod.push_back(created, moduleID);
        error = created->error_on_create;
        // on the GPU, a module without a twin is not added (its field would be left out)
        if (!error.error_code && pMeshCUDA && !created->pModuleCUDA) error = Modules::gpu_form_missing(moduleID, ERRCODE_INCORRECTACTION);
        if (error.error_code) {
            creation_failed = true;
            DelModuleObject(created);
        }
    }

    if (!creation_failed) {
        int g = module_group_index_of(moduleID);
        if (g >= 0) {
            // Skipping moduleID itself keeps the new module, and also an earlier one of the same
            // id when force_add was given.
            for (int id : exclusiveModules[g])
                if (id != moduleID && IsModuleSet(id)) DelModule(id);
        }
    }

    // The Zeeman module is kept at the head of the list, whichever module was just added. With the
    // list demag, exchange, Zeeman its index is 2 and it moves to 0; an index of 0 needs no move.
    if (IsModuleSet(MOD_ZEEMAN)) {
        int index = pMod.get_index_from_id(LUTId(MOD_ZEEMAN, 0));
        if (index > 0) pMod.move(index, 0);
    }
    return error;
}

void Mesh::UpdateTransportSolver()
{
    // Without a transport module this does nothing.
    if (Modules* transport = GetModule(MOD_TRANSPORT)) transport->UpdateField();
}

void Mesh::UpdateTransportSolverCUDA()
{
    if (Modules* transport = GetModule(MOD_TRANSPORT)) {
        if (transport->pModuleCUDA) transport->pModuleCUDA->UpdateField();
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Configuration parts shared by the kinds

bool Mesh::refresh_parameters(int cfgMessage)
{
    // Only a resize changes the grids that the spatial variations are sized to, so other messages
    // return at once. The constants are handed out after the variations have been rebuilt, and not
    // at all if that failed.
    if (!cfg_resizes_mesh(cfgMessage)) return true;
    if (!update_meshparam_var()) return false;
    UpdateParamsEquationConstants();
    return true;
}

void Mesh::forward_configuration(ErrorRecord& error, int cfgMessage)
{
    // The twin is told before the modules. The loop stops at the first error, so later modules may
    // not have seen the message.
    if (pMeshCUDA && !error.error_code) error = pMeshCUDA->UpdateConfiguration(cfgMessage);
    for (int i = 0; i < pMod.size() && !error.error_code; i++)
        if (pMod[i]) error = pMod[i]->UpdateConfiguration(cfgMessage);
    if (!cfg_resizes_mesh(cfgMessage)) return;
    // the modules' kept fields follow the grid whatever failed above: the Monte Carlo energy
    // changes and the thermal histograms read them by the mesh's cell index before any new run
    for (int i = 0; i < pMod.size(); i++) {
        if (!pMod[i]) continue;
        const ErrorRecord fitted = pMod[i]->FitModuleDisplayArrays(h, meshRect);
        // A later failure does not replace the first error, and the loop goes on so that the
        // remaining modules are fitted too.
        if (fitted.error_code && !error.error_code) error = fitted;
    }
}

void Mesh::forward_configuration_values(int cfgMessage)
{
    // Value messages return no error, so every module and the twin receive them. The mesh's own
    // constants are refreshed first, so that modules and twin find them up to date.
    if (cfgMessage == CONFIGCHANGE_EQUATIONCONSTANTS) {
        UpdateTEquationUserConstants();
        UpdateParamsEquationConstants();
    }
    else if (cfgMessage == CONFIGCHANGE_NEWSTAGE) {
        // A temperature equation lasts for one stage; the new stage starts without it.
        if (T_equation.is_set()) T_equation.clear();
    }
    for (int i = 0; i < pMod.size(); i++)
        if (pMod[i]) pMod[i]->UpdateConfigurationValues(cfgMessage);
    if (pMeshCUDA) pMeshCUDA->UpdateConfigurationValues(cfgMessage);
}

void Mesh::forward_gpu_state(ErrorRecord& error, bool status)
{
    for (int i = 0; i < pMod.size() && !error.error_code; i++)
        if (pMod[i]) error = pMod[i]->SetGPUState(status);
}

bool Mesh::size_mesh_shape(int cfgMessage)
{
    if (!cfg_resizes_mesh(cfgMessage)) return true;
    // An existing shape is carried to the new grid and takes precedence over elC and Temp, so
    // earlier cuts survive a change of cell size. With no grid to take a shape from, every cell is
    // filled.
    if (mesh_shape.linear_size()) return mesh_shape.resize(h, meshRect);
    // a new shape (a new mesh, or one loaded from a file): that of the grids the mesh holds
    if (elC.linear_size()) return mesh_shape.assign_with_shape(h, meshRect, 1.0, elC);
    if (Temp.linear_size()) return mesh_shape.assign_with_shape(h, meshRect, 1.0, Temp);
    return mesh_shape.assign(h, meshRect, 1.0);
}

ErrorRecord Mesh::update_configuration_nonmagnetic(const std::string& class_name, int cfgMessage)
{
    ErrorRecord error(mesh_context(class_name));
    const bool parameters_ok = refresh_parameters(cfgMessage);
    // the shape first: the modules' grids take theirs from it
    if (!size_mesh_shape(cfgMessage)) return error.set_error(ERRCODE_OUTOFMEMORY);
    // Modules and twin are told even when the parameter refresh failed. That failure is reported
    // afterwards, and only if nothing else went wrong, so the more specific error is kept.
    forward_configuration(error, cfgMessage);
    if (!parameters_ok && !error.error_code) error.set_error(ERRCODE_OUTOFMEMORY);
    return error;
}

ErrorRecord Mesh::set_gpu_state_nonmagnetic(const std::string& class_name, bool status)
{
    ErrorRecord error(mesh_context(class_name));
    // When switching on, the mesh twin is built before the module twins. If it fails, the error
    // record keeps forward_gpu_state from switching any module.
    switch_gpu_twin(error, status);
    forward_gpu_state(error, status);
    return error;
}

void Mesh::switch_gpu_twin(ErrorRecord& error, bool status)
{
    if (!status) {
        // the module twins go first: they withdraw what they gave the mesh twin
        for (int i = 0; i < pMod.size(); i++)
            if (pMod[i]) pMod[i]->SetGPUState(false);
        // the twin copies its arrays back as it goes
        delete pMeshBaseCUDA;
        pMeshBaseCUDA = nullptr;
        pMeshCUDA = nullptr;
        return;
    }
    // Switching on twice keeps the existing twin and its data. A kind that makes no twin leaves
    // without an error.
    if (pMeshBaseCUDA) return;
    MeshCUDA* twin = new_gpu_twin();
    if (!twin) return;
    // Both pointers are set before the device record is bound and are cleared again on failure, so
    // outside this method a non-null pMeshCUDA means a complete twin.
    pMeshBaseCUDA = twin;
    pMeshCUDA = twin;
    if (twin->error_on_create.error_code) error.set_error(twin->error_on_create.error_code);
    else error = ManagedMeshCUDA::set_pointers(twin->managed_mesh.dev(), twin);
    if (error.error_code) {
        // a twin that is not complete holds no live data: the CPU arrays stay
        twin->cpu_mesh_destroyed = true;
        delete twin;
        pMeshBaseCUDA = nullptr;
        pMeshCUDA = nullptr;
    }
}

ErrorRecord Mesh::copy_twin_arrays_to_cpu()
{
    if (!pMeshCUDA) return ErrorRecord();
    // A mesh with an owner lets the owner do the copy; one without an owner copies its own arrays.
    // No twin counts as success, since the CPU arrays are then the live data.
    return pSMesh ? pSMesh->HandBackTwinArrays(*this) : copy_own_twin_arrays_to_cpu();
}

ErrorRecord Mesh::copy_own_twin_arrays_to_cpu()
{
    if (!pMeshCUDA) return ErrorRecord();
    return twin_copies::read_result(pMeshCUDA->copy_arrays_to_cpu());
}

void Mesh::copy_magnetisation_to_twin()
{
    if (pMeshCUDA) pMeshCUDA->copy_magnetisation_from_cpu();
}

ErrorRecord Mesh::copy_twin_shapes_to_cpu() { return pMeshCUDA ? pMeshCUDA->copy_shapes_to_cpu() : ErrorRecord(); }

ErrorRecord Mesh::copy_twin_shapes_from_cpu() { return pMeshCUDA ? pMeshCUDA->copy_shapes_from_cpu() : ErrorRecord(); }

// The scope of this object brackets an edit: construction brings the twin's arrays to the CPU, and
// destruction sends the magnetisation back on every way out, early returns included. Without a
// twin both steps do nothing.
Mesh::TwinMagnetisationEdit::TwinMagnetisationEdit(Mesh& mesh) : mesh_(mesh) { mesh_.copy_twin_arrays_to_cpu(); }

Mesh::TwinMagnetisationEdit::~TwinMagnetisationEdit() { mesh_.copy_magnetisation_to_twin(); }

void take_loaded_modules(vector_lut<ModuleStateProxy*>& saved, vector_lut<Modules*>& pMod)
{
    // The present modules are deleted first, so the loaded list replaces them instead of adding to
    // them. Slots without a module are skipped, and the proxies are deleted once their modules
    // have been taken.
    pMod.clear_delete();
    for (int i = 0; i < saved.size(); i++) {
        if (!saved[i] || !saved[i]->module) continue;
        pMod.push_back(saved[i]->take(), saved.get_id_from_index(i).x);
    }
    saved.clear_delete();
}

void Mesh::after_load_mesh()
{
    // The modules must be in pMod before the id counter is checked, because that check concerns
    // the ids just loaded.
    take_loaded_modules(pMod_state, pMod);
    check_loaded_id_counter();
    // the loaded parameters: maps for the current grids and the special functions of their
    // temperature equations (the owner's configuration message then refreshes the constants)
    update_meshparam_var();
    set_special_functions_data(-1);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Temperature and parameters

void Mesh::SetBaseTemperature(double Temperature, bool clear_equation)
{
    // The equation is dropped unless the caller keeps it, as it would otherwise go on driving the
    // temperature. The base value is stored before the parameters are refreshed, since the modules
    // called below work with the new values.
    if (clear_equation) T_equation.clear();
    base_temperature = Temperature;
    if (pMeshCUDA) pMeshCUDA->set_base_temperature(Temperature);
    UpdateParamsEquationConstants();
    update_meshparam_value(-1);

    MeshModuleCalls& calls = mesh_module_calls();
    // Each module call goes through a table of function pointers and is tested before use, so an
    // entry that is not set is passed over. The electric field comes last, after the temperature
    // has reached the heat and Zeeman modules.
    if (calls.heat_set_base_temperature) calls.heat_set_base_temperature(*this, Temperature);
    if (calls.zeeman_set_base_temperature) calls.zeeman_set_base_temperature(*this, Temperature);
    update_dipole_temperature();
    if (calls.transport_calculate_electric_field) calls.transport_calculate_electric_field(*this);
}

ErrorRecord Mesh::copy_mesh_parameters(MeshBase& copy_this)
{
    ErrorRecord error("Mesh::copy_mesh_parameters");
    Mesh* source = dynamic_cast<Mesh*>(&copy_this);
    // The cast gives null for a mesh that is not a Mesh, and the kinds must also match, because
    // the parameter set is chosen by mesh type in the constructor.
    if (!source || source->meshType != meshType) return error.set_error(ERRCODE_INCORRECTVALUE);
    copy_parameters(*source);
    update_meshparam_var();
    return error;
}

ErrorRecord Mesh::set_tensorial_anisotropy(std::vector<DBL4> Kt_terms)
{
    ErrorRecord error("Mesh::set_tensorial_anisotropy");
    // Both sub-lattices receive the same terms; the message then lets twin and modules take them
    // up.
    Kt = Kt_terms;
    Kt2 = Kt_terms;
    error = UpdateConfiguration(CONFIGCHANGE_PARAMDEPENDENCE);
    return error;
}

bool Mesh::SpinMixingEnabled()
{
    DBL2 g = Gmix.value_at_0K;
    // The sum of squares is positive when either component is non-zero, whatever its sign: (0, -2)
    // gives 4 and enables mixing, (0, 0) does not.
    return g.x * g.x + g.y * g.y > 0.0;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Moving mesh, periodic boundaries

void Mesh::MoveMesh(double x_shift)
{
    // A tenth of the length at each x end stays out of the shift, so the end regions keep their
    // magnetisation. A mesh from 0 to 200 nm shifts only between 20 and 180 nm.
    const double length = meshRect.e.x - meshRect.s.x;
    Rect shift_rect(DBL3(meshRect.s.x + 0.1 * length, meshRect.s.y, meshRect.s.z),
                    DBL3(meshRect.e.x - 0.1 * length, meshRect.e.y, meshRect.e.z));
    if (pMeshCUDA) {
        // the cells wholly inside the shift rectangle, as the CPU array takes them (the twin's
        // arrays have the CPU mesh's cells)
        const cuBox box(M.box_from_rect_min(shift_rect));
        for (cu_obj<cuVEC_VC<cuReal3>>* m : {&pMeshCUDA->M, &pMeshCUDA->M2}) {
            using VC = cuVEC_VC<cuReal3>;
            // A second sub-lattice that is absent or has no cells is passed over.
            if (m->is_null() || VC::get_n(m->dev()).dim() == 0) continue;
            VC::shift_x(m->dev(), x_shift, box);
        }
    }
    else {
        if (M.linear_size()) M.shift_x(x_shift, shift_rect);
        if (M2.linear_size()) M2.shift_x(x_shift, shift_rect);
    }
    MeshModuleCalls& calls = mesh_module_calls();
    if (elC.linear_size() && calls.transport_shift_x) calls.transport_shift_x(*this, x_shift);
    if (Temp.linear_size() && calls.heat_shift_temperature_x) calls.heat_shift_temperature_x(*this, x_shift);
}

ErrorRecord Mesh::Set_Magnetic_PBC(INT3 pbc)
{
    ErrorRecord error("Mesh::Set_Magnetic_PBC");
    // The CPU arrays are set even while a twin exists, because Get_Magnetic_PBC reads the flags
    // from M on the CPU.
    for (VEC_VC<DBL3>* m : {&M, &M2}) {
        if (!m->linear_size()) continue;
        m->set_pbc(pbc.x, pbc.y, pbc.z);
    }
    if (pMeshCUDA) {
        for (cu_obj<cuVEC_VC<cuReal3>>* m : {&pMeshCUDA->M, &pMeshCUDA->M2}) {
            using VC = cuVEC_VC<cuReal3>;
            if (m->is_null() || VC::get_n(m->dev()).dim() == 0) continue;
            // (the flags are redone through a device snapshot, which may find no memory)
            if (!VC::set_pbc(m->dev(), pbc.x, pbc.y, pbc.z)) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        }
    }
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Queries and averages

double Mesh::GetMagneticVolume()
{
    if (!M.linear_size()) return 0.0;
    // Only non-empty cells count. For example, 1000 filled cubic cells of 5 nm give 1000 *
    // 1.25e-25 = 1.25e-22 cubic metres.
    return (double)M.get_nonempty_cells() * M.h.x * M.h.y * M.h.z;
}

double Mesh::GetAverageElectricalPotential(Rect rel_rect)
{
    // The CPU array's size decides whether the quantity exists, even when the twin does the
    // averaging; its values may be stale then, but its dimensions are not. The averages below
    // follow the same pattern.
    if (pMeshCUDA) return V.linear_size() ? pMeshCUDA->average_nonempty(pMeshCUDA->V, rel_rect) : 0.0;
    return V.linear_size() ? V.average_nonempty(rel_rect) : 0.0;
}

DBL3 Mesh::GetAverageSpinAccumulation(Rect rel_rect)
{
    if (pMeshCUDA) return S.linear_size() ? pMeshCUDA->average_nonempty(pMeshCUDA->S, rel_rect) : DBL3();
    return S.linear_size() ? S.average_nonempty(rel_rect) : DBL3();
}

double Mesh::GetAverageElectricalConductivity(Rect rel_rect)
{
    if (pMeshCUDA) return elC.linear_size() ? pMeshCUDA->average_nonempty(pMeshCUDA->elC, rel_rect) : 0.0;
    return elC.linear_size() ? elC.average_nonempty(rel_rect) : 0.0;
}

double Mesh::GetAverageTemperature(Rect rel_rect)
{
    // A mesh without a temperature grid is at the uniform base temperature, so that value stands
    // in for the average.
    if (pMeshCUDA) return Temp.linear_size() ? pMeshCUDA->average_nonempty(pMeshCUDA->Temp, rel_rect) : base_temperature;
    return Temp.linear_size() ? Temp.average_nonempty(rel_rect) : base_temperature;
}

double Mesh::GetAverageLatticeTemperature(Rect rel_rect)
{
    if (pMeshCUDA) return Temp_l.linear_size() ? pMeshCUDA->average_nonempty(pMeshCUDA->Temp_l, rel_rect) : base_temperature;
    return Temp_l.linear_size() ? Temp_l.average_nonempty(rel_rect) : base_temperature;
}

DBL3 Mesh::GetAverageMagnetization(Rect rel_rect)
{
    if (pMeshCUDA) return M.linear_size() ? pMeshCUDA->average_nonempty(pMeshCUDA->M, rel_rect) : DBL3();
    return M.linear_size() ? M.average_nonempty(rel_rect) : DBL3();
}

DBL3 Mesh::GetAverageMagnetization2(Rect rel_rect)
{
    if (pMeshCUDA) return M2.linear_size() ? pMeshCUDA->average_nonempty(pMeshCUDA->M2, rel_rect) : DBL3();
    return M2.linear_size() ? M2.average_nonempty(rel_rect) : DBL3();
}

DBL2 Mesh::GetMagnetizationMinMax(Rect rel_rect)
{
    Box box;
    // The cell box is worked out from the CPU grid for both branches; when none results, a default
    // pair is returned. The last argument given to the twin selects the quantity: 0 for the
    // magnitude, then 1, 2 and 3 for x, y and z in the methods below.
    if (!magmesh::cell_box(M, rel_rect, box)) return DBL2();
    return pMeshCUDA ? pMeshCUDA->magnetisation_minmax(false, box, 0) : M.get_minmax(box);
}

DBL2 Mesh::GetMagnetizationXMinMax(Rect rel_rect)
{
    Box box;
    if (!magmesh::cell_box(M, rel_rect, box)) return DBL2();
    return pMeshCUDA ? pMeshCUDA->magnetisation_minmax(false, box, 1) : M.get_minmax_component_x(box);
}

DBL2 Mesh::GetMagnetizationYMinMax(Rect rel_rect)
{
    Box box;
    if (!magmesh::cell_box(M, rel_rect, box)) return DBL2();
    return pMeshCUDA ? pMeshCUDA->magnetisation_minmax(false, box, 2) : M.get_minmax_component_y(box);
}

DBL2 Mesh::GetMagnetizationZMinMax(Rect rel_rect)
{
    Box box;
    if (!magmesh::cell_box(M, rel_rect, box)) return DBL2();
    return pMeshCUDA ? pMeshCUDA->magnetisation_minmax(false, box, 3) : M.get_minmax_component_z(box);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Topological charge

double Mesh::GetTopologicalCharge(Rect rel_rect)
{
    if (pMeshCUDA) return M.linear_size() ? pMeshCUDA->GetTopologicalCharge(cuRect(rel_rect)) : 0.0;
    return magmesh::topological_charge(M, rel_rect);
}

void Mesh::Compute_TopoChargeDensity()
{
    if (!M.linear_size()) return;
    // cust_sca is sized first because both branches write into it. The twin computes into its own
    // auxiliary array, which is then copied here.
    if (!cust_sca.resize(h, meshRect)) return;
    if (pMeshCUDA) {
        pMeshCUDA->Compute_TopoChargeDensity();
        pMeshCUDA->copy_aux_sca_to_cpu(cust_sca);
        return;
    }
    magmesh::topological_charge_density(M, cust_sca);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Setters from loaded data

void Mesh::SetTempFromVEC(VEC<double>& Tloaded, Rect dstRect)
{
    // The copy comes first since only part of Temp may be overwritten, and the whole array goes
    // back to the twin at the end.
    copy_twin_arrays_to_cpu();
    if (!Temp.linear_size()) return;
    // This resizes the caller's array in place to Temp's cells, so its earlier dimensions are
    // lost.
    if (!Tloaded.resize(Temp.n)) return;
    // The base-class copy is named explicitly and moves values only; the loop below brings the
    // flags into line with them.
    Temp.VEC<double>::copy_region_from(Tloaded, dstRect, Rect());
    const int N = (int)Temp.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        // Zero marks an empty cell: a loaded 300 fills a cell, a loaded 0 empties it. Neighbour
        // flags depend on which cells are filled, so they are rebuilt only after the whole loop.
        if (Temp[idx] != 0.0) Temp.ngbrFlags[idx] |= NGBR_NOTEMPTY;
        else {
            Temp.ngbrFlags[idx] &= ~NGBR_NOTEMPTY;
            Temp[idx] = 0.0;
        }
    }
    Temp.set_ngbrFlags();
    if (pMeshCUDA && !pMeshCUDA->Temp.is_null()) cuVEC_VC<float>::set_from_cpu(pMeshCUDA->Temp.dev(), Temp);
}

namespace {

// E = Jc / elC where elC is non-empty, else 0; V = 0; S = 0
template <typename JcAt>
void electric_field_from_current(VEC_VC<DBL3>& E, VEC_VC<double>& elC, VEC_VC<double>& V, VEC_VC<DBL3>& S, const JcAt& Jc_at)
{
    const int N = (int)E.linear_size();
    // Cells are matched by index, so conductivity is used only when both arrays have the same
    // number of cells; otherwise E becomes zero everywhere.
    const bool same_grid = elC.linear_size() == E.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        // Jc_at(idx) is read before E[idx] is written, and each iteration touches only its own
        // cell, so E may itself hold the current density. With Jc = 1e12 A/m2 and elC = 5e6 S/m
        // the field is 2e5 V/m.
        if (same_grid && elC.is_not_empty(idx) && elC[idx] != 0.0) E[idx] = Jc_at(idx) / elC[idx];
        else E[idx] = DBL3();
    }
    if (V.linear_size()) V.set(0.0);
    if (S.linear_size()) S.set(DBL3());
}

}  // namespace

namespace {

// the electric arrays a CPU form changed, to the twin again
void electric_arrays_to_twin(Mesh& mesh)
{
    MeshCUDA* twin = mesh.pMeshCUDA;
    if (!twin) return;
    auto push = [](auto& gpu, const auto& cpu) {
        using G = typename std::remove_cvref_t<decltype(gpu)>::element_type;
        // Both sides must exist: a null twin array or an empty CPU array is left alone. elC is not
        // pushed, as it is only read here.
        if (!gpu.is_null() && cpu.linear_size()) G::set_from_cpu(gpu.dev(), cpu);
    };
    push(twin->E, mesh.E);
    push(twin->V, mesh.V);
    push(twin->S, mesh.S);
}

}  // namespace

void Mesh::SetEFromJcVEC(VEC<DBL3>& Jc)
{
    copy_twin_arrays_to_cpu();
    if (!E.linear_size()) return;
    if (!Jc.resize(E.n)) return;
    // E serves as the work array: it first takes the current densities and their shape, then the
    // next call divides it in place by the conductivity.
    copy_region_and_shape_from(E, Jc);
    electric_field_from_current(E, elC, V, S, [&](int idx) { return E[idx]; });
    electric_arrays_to_twin(*this);
}

void Mesh::SetEFromJcValue(DBL3 Jc)
{
    copy_twin_arrays_to_cpu();
    if (!E.linear_size()) return;
    // The same current density applies to every cell, so the field varies only with elC, and E
    // keeps its present shape.
    electric_field_from_current(E, elC, V, S, [&](int) { return Jc; });
    electric_arrays_to_twin(*this);
}
