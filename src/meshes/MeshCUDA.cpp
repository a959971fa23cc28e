/*
 * Carries a mesh's cell arrays to the GPU when the twin is built and back when it goes, and in
 * between serves display and file saving from the device data. Sizes, settings and module choices
 * are read from the CPU mesh through pMesh. Display and saving share one path: the quantity picks
 * a source array, prepare_display samples it into a display buffer, and that buffer is shown or
 * written. Where a module has no GPU twin, its CPU data is used instead. A failed construction is
 * recorded in error_on_create.
 */
#include "meshes/MeshCUDA.h"

#include <algorithm>

#include "gpu/gpu_memory.h"
#include "meshes/Mesh.h"
#include "meshes/MeshOwner.h"
#include "meshes/ModuleCalls.h"
#include "meshes/ModuleTable.h"
#include "meshes/ModulesCUDA.h"
#include "meshes/TwinArrayCopies.h"
#include "services/OVF2.h"


MeshCUDA::MeshCUDA(Mesh* pMesh_)
    : MeshBaseCUDA(pMesh_), MeshParamsCUDA(pMesh_), MeshDisplayCUDA(), n_s(pMesh_->n_s), h_s(pMesh_->h_s),
      link_stochastic(pMesh_->link_stochastic)
{
    // Has to come before the copies below, which reach the CPU arrays through pMesh.
    pMesh = pMesh_;
    // creation_failed() only records the code and the constructor runs on, so whoever builds the
    // twin learns of a failure from error_on_create.
    if (MeshParamsCUDA::error_on_create) creation_failed();
    // every device object of the twin and of its bases: a missing one would give kernels an address of 0
    if (!holders_held() || !display_held() || managed_mesh.is_null() || mc_module_count.is_null()) creation_failed();
    else {
        // Reached only when every holder exists, since both calls take the address of a device
        // object.
        ManagedMeshCUDA::clear_module_fields(managed_mesh.dev());
        // no module list yet: kernels that run before the first configuration find none
        set_gpu_value(mc_module_count.dev(), 0);
    }

    // every copy is attempted; each failure is out of GPU memory
    bool ok = twin_copies::copy_to_gpu(M, pMesh->M);
    // The copy stands to the left of && so that it runs even when ok is already false; with the
    // operands swapped, the first failure would skip the copies that follow.
    ok = twin_copies::copy_to_gpu(M2, pMesh->M2) && ok;
    ok = twin_copies::copy_to_gpu(Heff, pMesh->Heff) && ok;
    ok = twin_copies::copy_to_gpu(Heff2, pMesh->Heff2) && ok;
    ok = twin_copies::copy_to_gpu(V, pMesh->V) && ok;
    ok = twin_copies::copy_to_gpu(elC, pMesh->elC) && ok;
    ok = twin_copies::copy_to_gpu(E, pMesh->E) && ok;
    ok = twin_copies::copy_to_gpu(S, pMesh->S) && ok;
    ok = twin_copies::copy_to_gpu(Temp, pMesh->Temp) && ok;
    ok = twin_copies::copy_to_gpu(Temp_l, pMesh->Temp_l) && ok;
    ok = twin_copies::copy_to_gpu(u_disp, pMesh->u_disp) && ok;
    ok = twin_copies::copy_to_gpu(strain_diag, pMesh->strain_diag) && ok;
    ok = twin_copies::copy_to_gpu(strain_odiag, pMesh->strain_odiag) && ok;
    if (!ok) creation_failed();
}

MeshCUDA::~MeshCUDA()
{
    // The flag covers the cell arrays only: the base destructor, which runs after this one, still
    // hands over the profile averages.
    if (!cpu_mesh_destroyed) copy_arrays_to_cpu();
}

// Single & on bools evaluates both operands, and the result is true only if all the copies
// succeeded. The order in which the operands run is not fixed by the language, so no copy here may
// depend on another one.
bool MeshCUDA::copy_arrays_to_cpu()
{
    // every copy is attempted (no short-circuit)
    return twin_copies::copy_back(M, pMesh->M) & twin_copies::copy_back(M2, pMesh->M2) &
           twin_copies::copy_back(Heff, pMesh->Heff) & twin_copies::copy_back(Heff2, pMesh->Heff2) &
           twin_copies::copy_back(elC, pMesh->elC) & twin_copies::copy_back(V, pMesh->V) &
           twin_copies::copy_back(E, pMesh->E) & twin_copies::copy_back(S, pMesh->S) &
           twin_copies::copy_back(Temp, pMesh->Temp) & twin_copies::copy_back(Temp_l, pMesh->Temp_l) &
           twin_copies::copy_back(u_disp, pMesh->u_disp) & twin_copies::copy_back(strain_diag, pMesh->strain_diag) &
           twin_copies::copy_back(strain_odiag, pMesh->strain_odiag);
}

// Brings just the two magnetisation arrays up to date on the device; fields, temperatures and the
// other arrays keep their device values.
bool MeshCUDA::copy_magnetisation_from_cpu()
{
    // M2 is copied even when M failed, and the result is true only if both went through.
    bool ok = twin_copies::copy_to_gpu(M, pMesh->M);
    return twin_copies::copy_to_gpu(M2, pMesh->M2) && ok;
}

void MeshCUDA::zero_effective_fields()
{
    // a resize reassigns both arrays: their counts are taken here, never kept beside them
    for (cu_obj<cuVEC<cuReal3>>* field : {&Heff, &Heff2}) {
        // A count of 0 means there are no cells to clear, and the device call is left out.
        const std::size_t cells = device_cells(*field);
        if (cells) cuVEC<cuReal3>::set(field->dev(), cells, cuReal3());
    }
}

// Rewrites the device's list of module ids from the CPU mesh's module list, position by position,
// so the index on the device equals the index in pMod. The device holds a snapshot: after modules
// are added or removed it is stale until this runs again. Returns false if the resize or either
// transfer fails.
bool MeshCUDA::rebuild_module_ids()
{
    // The count can be 0, while the array keeps at least one element, so there is an address to
    // copy to. An empty list therefore gives one slot holding -1 and a count of 0.
    const int count = pMesh->pMod.size();
    if (!mc_module_ids.resize(static_cast<std::size_t>(std::max(count, 1)))) return false;
    std::vector<int> ids(static_cast<std::size_t>(std::max(count, 1)), -1);
    for (int i = 0; i < count; i++) {
        // Ids outside 1 to MOD_NUM - 1 become -1 but keep their slot. Three modules whose middle
        // id is 0 give {id, -1, id} with a count of 3, so the positions after it do not shift.
        const int id = pMesh->pMod.get_id_from_index(i).x;
        ids[i] = id > 0 && id < MOD_NUM ? id : -1;
    }
    bool ok = gpu_detail::checked_copy(mc_module_ids.data().device_address(), ids.data(), ids.size() * sizeof(int), cudaMemcpyHostToDevice) ==
              cudaSuccess;
    // The true count goes over, not the padded array size. It is sent even if the id copy failed,
    // and the trailing && ok carries that earlier failure into the result.
    ok = !mc_module_count.is_null() && set_gpu_value(mc_module_count.dev(), count) == cudaSuccess && ok;
    return ok;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Queries read from the CPU mesh

bool MeshCUDA::MagneticComputationEnabled() { return pMesh->Heff.linear_size() != 0; }
// These answers rest on whether the CPU mesh's array has a size, not on the device array, so they
// hold only while the CPU arrays stay sized along with the twin's.
bool MeshCUDA::IsMagnetic() { return pMesh->M.linear_size() != 0; }
bool MeshCUDA::ElectricComputationEnabled() { return pMesh->V.linear_size() != 0; }
bool MeshCUDA::ThermalComputationEnabled() { return pMesh->Temp.linear_size() != 0; }
bool MeshCUDA::MechanicalComputationEnabled() { return pMesh->u_disp.linear_size() != 0; }
bool MeshCUDA::SpinMixingEnabled()
{
    // The sum of squares is positive as soon as either component is non-zero, whatever its sign:
    // (0, -2) gives 4 and true, (0, 0) gives false.
    const DBL2 g = pMesh->Gmix.current_value;
    return g.x * g.x + g.y * g.y > 0.0;
}

// Returns the stored choice as it is, which may be -1 or 0; the display code below takes both as
// the mesh's own total field. The two Shown getters ask the CPU mesh which module that choice
// leads to.
int MeshCUDA::GetFieldDisplayModule() const { return pMesh->Module_Heff_Display; }
int MeshCUDA::GetEnergyDisplayModule() const { return pMesh->Module_Energy_Display; }
int MeshCUDA::GetShownFieldModule() const { return pMesh->GetShownFieldModule(); }
int MeshCUDA::GetShownEnergyModule() const { return pMesh->GetShownEnergyModule(); }
int MeshCUDA::GetMeshType() const { return pMesh->GetMeshType(); }
bool MeshCUDA::IsOutputDataSet(int datumId) const { return pMesh->IsOutputDataSet(datumId); }
bool MeshCUDA::IsOutputDataSet_withRect(int datumId) const { return pMesh->IsOutputDataSet_withRect(datumId); }
bool MeshCUDA::IsStageSet(int stageType) const { return pMesh->IsStageSet(stageType); }
void MeshCUDA::Set_Demag_MonteCarlo_Flag(bool status) { pMesh->Set_Demag_MonteCarlo_Flag(status); }
// Narrowed to single precision, which keeps about seven significant digits of the stage time.
float MeshCUDA::GetStageTime() const { return static_cast<float>(pMesh->GetStageTime()); }
// A mesh without a supermesh answers false.
bool MeshCUDA::IsTimeStepComplete() const { return pMesh->pSMesh && pMesh->pSMesh->IsTimeStepComplete(); }
// Both getters return references to the CPU mesh's own vectors, so later changes there are seen
// without a copy, and the references must not be kept beyond that mesh.
const std::vector<DBL4>& MeshCUDA::Get_Kt() const { return pMesh->Kt; }
const std::vector<DBL4>& MeshCUDA::Get_Kt2() const { return pMesh->Kt2; }

//////////////////////////////////////////////////////////////////////////////////////////////////
// Shapes

ErrorRecord MeshCUDA::copy_shapes_from_cpu()
{
    // Five arrays stand for the shapes of all the grids: M and M2 for the magnetic one, elC for
    // the electric, Temp for the thermal and u_disp for the mechanical. The other arrays on those
    // grids are not sent.
    ErrorRecord error(std::string("MeshCUDA::copy_shapes_from_cpu"));
    // every copy is attempted (no short-circuit)
    const bool ok = twin_copies::copy_to_gpu_if_held(M, pMesh->M) &
                    twin_copies::copy_to_gpu_if_held(M2, pMesh->M2) &
                    twin_copies::copy_to_gpu_if_held(elC, pMesh->elC) &
                    twin_copies::copy_to_gpu_if_held(Temp, pMesh->Temp) &
                    twin_copies::copy_to_gpu_if_held(u_disp, pMesh->u_disp);
    // One failed copy is enough to set the error, but the arrays that did go over are not rolled
    // back.
    if (!ok) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    return error;
}

ErrorRecord MeshCUDA::copy_shapes_to_cpu()
{
    // The reverse of copy_shapes_from_cpu, over the same five arrays; the two lists have to stay
    // alike for a round trip to cover every grid.
    ErrorRecord error(std::string("MeshCUDA::copy_shapes_to_cpu"));
    // every copy is attempted (no short-circuit)
    const bool ok = twin_copies::copy_all_back_if_held(M, pMesh->M) &
                    twin_copies::copy_all_back_if_held(M2, pMesh->M2) &
                    twin_copies::copy_all_back_if_held(elC, pMesh->elC) &
                    twin_copies::copy_all_back_if_held(Temp, pMesh->Temp) &
                    twin_copies::copy_all_back_if_held(u_disp, pMesh->u_disp);
    if (!ok) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// The density scratch to the CPU

void MeshCUDA::copy_aux_sca_to_cpu(VEC<double>& aux_sca_cpu)
{
    // values only: the CPU array keeps its double-precision geometry
    twin_copies::copy_back(aux_sca, aux_sca_cpu);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Display

PhysQ MeshCUDA::FetchOnScreenPhysicalQuantity(double detail_level, bool getBackground)
{
    // Samples the chosen quantity at detail_level into a display buffer and wraps that buffer in a
    // PhysQ. Each case pairs the source with the cell counts of its own grid: n for magnetic, n_e
    // for electric, n_t for thermal and n_m for mechanical quantities.
    Mesh& mesh = *pMesh;
    const int quantity = getBackground ? mesh.displayedBackgroundPhysicalQuantity : mesh.displayedPhysicalQuantity;
    // The answer for whatever cannot be shown: it carries the rectangle, cell size and quantity
    // but no data. Every break in the switch below ends here.
    const PhysQ nothing(mesh.meshRect, mesh.h, quantity);
    const int rep = mesh.vec3rep;

    // the quantities the CPU mesh keeps
    if (quantity == MESHDISPLAY_PARAMVAR || quantity == MESHDISPLAY_ROUGHNESS || quantity == MESHDISPLAY_CUSTOM_VEC ||
        quantity == MESHDISPLAY_CUSTOM_SCA)
        return mesh.Mesh::fetch_cpu_display(quantity);

    // May give null, which the caller has to test before using the module.
    auto field_module = [&]() -> Modules* { return mesh.GetModule(mesh.GetShownFieldModule()); };
    // With -1 or 0 the mesh's own Heff and Heff2 are shown; another value selects the arrays of a
    // single module.
    const bool module_field = mesh.Module_Heff_Display != -1 && mesh.Module_Heff_Display != 0;
    const Rect& rect = mesh.meshRect;

    // The buffers are shared between cases: M, S, u_disp and the strains all go through
    // pdisplay_vec_vc, so sampling one of them replaces what the buffer held for another.
    switch (quantity) {
    case MESHDISPLAY_MAGNETIZATION:
        if (prepare_display(mesh.n, rect, detail_level, M)) return PhysQ(pdisplay_vec_vc, quantity, rep);
        break;
    case MESHDISPLAY_MAGNETIZATION2:
        if (prepare_display(mesh.n, rect, detail_level, M2)) return PhysQ(pdisplay_vec_vc, quantity, rep);
        break;
    case MESHDISPLAY_MAGNETIZATION12:
        if (prepare_display(mesh.n, rect, detail_level, M, M2)) return PhysQ(pdisplay_vec_vc, pdisplay2_vec_vc, quantity, rep);
        break;
    case MESHDISPLAY_EFFECTIVEFIELD:
    case MESHDISPLAY_EFFECTIVEFIELD2:
    case MESHDISPLAY_EFFECTIVEFIELD12: {
        // EFFECTIVEFIELD gives first only, EFFECTIVEFIELD2 second only, and EFFECTIVEFIELD12 both,
        // which is the one case that needs two buffers.
        const bool first = quantity != MESHDISPLAY_EFFECTIVEFIELD2, second = quantity != MESHDISPLAY_EFFECTIVEFIELD;
        cu_obj<cuVEC<cuReal3>>* a = &Heff;
        cu_obj<cuVEC<cuReal3>>* b = &Heff2;
        if (module_field) {
            Modules* m = field_module();
            if (!m) break;
            if (!m->pModuleCUDA) {
                // a module without GPU twin shows its own CPU arrays
                if (first && second) return PhysQ(&m->Module_Heff, &m->Module_Heff2, quantity, rep);
                return PhysQ(first ? &m->Module_Heff : &m->Module_Heff2, quantity, rep);
            }
            // From here the module's arrays stand in for the mesh's, and the sampling below is the
            // same for both.
            a = &m->pModuleCUDA->Module_Heff;
            b = &m->pModuleCUDA->Module_Heff2;
        }
        if (first && second) {
            if (prepare_display(mesh.n, rect, detail_level, *a, *b)) return PhysQ(pdisplay_vec, pdisplay2_vec, quantity, rep);
        }
        else if (prepare_display(mesh.n, rect, detail_level, first ? *a : *b))
            return PhysQ(pdisplay_vec, quantity, rep);
        break;
    }
    case MESHDISPLAY_VOLTAGE:
        // Scalar quantities take no vector representation, so rep is not passed.
        if (prepare_display(mesh.n_e, rect, detail_level, V)) return PhysQ(pdisplay_sca_vc, quantity);
        break;
    case MESHDISPLAY_ELCOND:
        if (prepare_display(mesh.n_e, rect, detail_level, elC)) return PhysQ(pdisplay_sca_vc, quantity);
        break;
    case MESHDISPLAY_SACCUM:
        if (prepare_display(mesh.n_e, rect, detail_level, S)) return PhysQ(pdisplay_vec_vc, quantity, rep);
        break;
    case MESHDISPLAY_TEMPERATURE:
        if (prepare_display(mesh.n_t, rect, detail_level, Temp)) return PhysQ(pdisplay_sca_vc, quantity);
        break;
    case MESHDISPLAY_UDISP:
        if (prepare_display(mesh.n_m, rect, detail_level, u_disp)) return PhysQ(pdisplay_vec_vc, quantity, rep);
        break;
    case MESHDISPLAY_STRAINDIAG:
        if (prepare_display(mesh.n_m, rect, detail_level, strain_diag)) return PhysQ(pdisplay_vec_vc, quantity, rep);
        break;
    case MESHDISPLAY_STRAINODIAG:
        if (prepare_display(mesh.n_m, rect, detail_level, strain_odiag)) return PhysQ(pdisplay_vec_vc, quantity, rep);
        break;
    case MESHDISPLAY_ENERGY:
    case MESHDISPLAY_ENERGY2: {
        // Energy densities exist per module only, with no mesh total to fall back on: without a
        // shown module nothing is displayed.
        Modules* m = mesh.GetModule(mesh.GetShownEnergyModule());
        if (!m) break;
        const bool first = quantity == MESHDISPLAY_ENERGY;
        // No GPU twin, so the module's CPU arrays are handed out directly, without sampling and at
        // their own resolution.
        if (!m->pModuleCUDA) return PhysQ(first ? &m->Module_energy : &m->Module_energy2, quantity);
        if (prepare_display(mesh.n, rect, detail_level, first ? m->pModuleCUDA->Module_energy : m->pModuleCUDA->Module_energy2))
            return PhysQ(pdisplay_sca, quantity);
        break;
    }
    case MESHDISPLAY_CURRDENSITY: {
        // computed on the device by the transport twin (with the spin terms while a spin
        // equation is chosen); the CPU module's getter where the twin cannot give it
        const auto& call = mesh_module_calls().transport_charge_current_cuda;
        if (!mesh.IsModuleSet(MOD_TRANSPORT)) break;
        // A missing call and a null result both lead to the CPU getter below. An array that was
        // given but could not be sampled ends in the empty answer instead.
        if (cu_obj<cuVEC_VC<cuReal3>>* J = call ? call(mesh) : nullptr) {
            if (prepare_display(mesh.n_e, rect, detail_level, *J)) return PhysQ(pdisplay_vec_vc, quantity, rep);
            break;
        }
        return mesh.Mesh::fetch_cpu_display(quantity);
    }
    // the spin currents and torques, computed on the device by the transport twins
    case MESHDISPLAY_JSX:
    case MESHDISPLAY_JSY:
    case MESHDISPLAY_JSZ:
    case MESHDISPLAY_TS:
    case MESHDISPLAY_TSI: {
        cu_obj<cuVEC<cuReal3>>* source = transport_spin_source(quantity);
        // The spin currents live on the electric grid and the two torques on the magnetic one, so
        // the cell counts have to follow the quantity.
        if (source && prepare_display(on_electric_grid(quantity) ? mesh.n_e : mesh.n, rect, detail_level, *source))
            return PhysQ(pdisplay_vec, quantity, rep);
        break;
    }
    default: break;
    }
    return nothing;
}

// Gives the device array for a spin current or torque, or null when the transport module is not
// set, no call is registered, or the call itself returns null. Both display and saving go through
// here, so they agree on what is available.
cu_obj<cuVEC<cuReal3>>* MeshCUDA::transport_spin_source(int quantity)
{
    Mesh& mesh = *pMesh;
    const auto& call = mesh_module_calls().transport_spin_display_cuda;
    if (!mesh.IsModuleSet(MOD_TRANSPORT) || !call) return nullptr;
    // TSI also needs the supermesh's own transport module; the other quantities need only the
    // mesh's.
    if (quantity == MESHDISPLAY_TSI && !(mesh.pSMesh && mesh.pSMesh->IsSuperMeshModuleSet(MOD_STRANSPORT))) return nullptr;
    return call(mesh, quantity);
}

// True for the three spin currents. Callers use it to choose cell counts and cell size, so a new
// quantity on the electric grid has to be added here as well.
bool MeshCUDA::on_electric_grid(int quantity)
{
    return quantity == MESHDISPLAY_JSX || quantity == MESHDISPLAY_JSY || quantity == MESHDISPLAY_JSZ;
}

// Writes the displayed foreground quantity to an OVF2 file, choosing the source much as the
// display does but sampling at the finest cell side. Unlike the display, which answers a failure
// with an empty PhysQ, this returns an error.
ErrorRecord MeshCUDA::SaveOnScreenPhysicalQuantity(std::string fileName, std::string ovf2_dataType)
{
    ErrorRecord error(std::string("MeshCUDA::SaveOnScreenPhysicalQuantity"));
    Mesh& mesh = *pMesh;
    const int quantity = mesh.displayedPhysicalQuantity;
    if (quantity == MESHDISPLAY_NONE) return error.set_error(ERRCODE_FILE_SAVE);

    // the CPU arrays in double precision
    if (quantity == MESHDISPLAY_PARAMVAR || quantity == MESHDISPLAY_ROUGHNESS || quantity == MESHDISPLAY_CUSTOM_VEC ||
        quantity == MESHDISPLAY_CUSTOM_SCA)
        return mesh.Mesh::save_cpu_display(quantity, fileName, ovf2_dataType);
    // what the twin holds no array of is written as the CPU mesh writes it, from the arrays
    // brought back (the transport module's CPU form takes its own from the device); a quantity
    // the mesh does not show fails there, and so does a copy back that failed
    auto from_cpu = [&]() {
        // A true result means the copy back failed, and the save stops before stale CPU values can
        // be written.
        if (mesh.copy_twin_arrays_to_cpu()) return twin_copies::save_refused(error);
        // The Mesh:: qualification names the CPU version outright, so no override in a derived
        // mesh is chosen.
        return mesh.Mesh::save_cpu_display(quantity, fileName, ovf2_dataType);
    };

    const std::string label = shared_tables::display_handle_of(quantity);
    const std::string unit = shared_tables::display_unit_of(quantity);
    OVF2 ovf2;
    // The smallest cell side serves as the detail level: a cell of 5 x 5 x 2 nm gives 2 nm, so no
    // axis is sampled more coarsely than its own cells.
    auto finest = [](const DBL3& hc) { return std::min({hc.x, hc.y, hc.z}); };
    // A sample that cannot be made (device memory, a failed copy, an array without cells) fails
    // the save: no file of the display buffer's old values. The sample is taken at full
    // resolution, and its header carries the CPU mesh's geometry of that grid, in double
    // precision, rather than the device's single-precision rounding of it.
    const Rect& rect = mesh.meshRect;
    // Taken by reference, so the cell size and rectangle are written into the display buffer
    // itself and stay there after the save.
    auto write_vec = [&](auto& sampled, const DBL3& hc) {
        sampled.h = hc;
        sampled.rect = rect;
        return ovf2.Write_OVF2_VEC(fileName, sampled, ovf2_dataType, 1.0, label, unit);
    };
    auto write_sca = [&](auto& sampled, const DBL3& hc) {
        sampled.h = hc;
        sampled.rect = rect;
        return ovf2.Write_OVF2_SCA(fileName, sampled, ovf2_dataType, label, unit);
    };
    // The four savers differ in the type of the source, which selects the prepare_display overload
    // and with it the buffer to write. Buffer and source type must match, or the file would get
    // the contents of an earlier sample.
    auto save_vec_vc = [&](const SZ3& n, const DBL3& hc, cu_obj<cuVEC_VC<cuReal3>>& source) {
        if (!prepare_display(n, rect, finest(hc), source)) return twin_copies::save_refused(error);
        return write_vec(*pdisplay_vec_vc, hc);
    };
    auto save_vec = [&](cu_obj<cuVEC<cuReal3>>& source, const SZ3& n, const DBL3& hc) {
        if (!prepare_display(n, rect, finest(hc), source)) return twin_copies::save_refused(error);
        return write_vec(*pdisplay_vec, hc);
    };
    auto save_sca_vc = [&](const SZ3& n, const DBL3& hc, cu_obj<cuVEC_VC<float>>& source) {
        if (!prepare_display(n, rect, finest(hc), source)) return twin_copies::save_refused(error);
        return write_sca(*pdisplay_sca_vc, hc);
    };
    auto save_sca = [&](cu_obj<cuVEC<float>>& source) {
        if (!prepare_display(mesh.n, rect, finest(mesh.h), source)) return twin_copies::save_refused(error);
        return write_sca(*pdisplay_sca, mesh.h);
    };
    // The same test as in the display, so that the file holds the field seen on screen.
    const bool module_field = mesh.Module_Heff_Display != -1 && mesh.Module_Heff_Display != 0;

    switch (quantity) {
    case MESHDISPLAY_MAGNETIZATION:
    // The combined view shows two arrays, but the file takes one vector field: the first
    // sublattice array, M.
    case MESHDISPLAY_MAGNETIZATION12: return save_vec_vc(mesh.n, mesh.h, M);
    case MESHDISPLAY_MAGNETIZATION2: return save_vec_vc(mesh.n, mesh.h, M2);
    case MESHDISPLAY_EFFECTIVEFIELD:
    case MESHDISPLAY_EFFECTIVEFIELD12:
    case MESHDISPLAY_EFFECTIVEFIELD2: {
        // False for EFFECTIVEFIELD12 too, so the combined view saves the first field only.
        const bool second = quantity == MESHDISPLAY_EFFECTIVEFIELD2;
        if (!module_field) return save_vec(second ? Heff2 : Heff, mesh.n, mesh.h);
        Modules* m = mesh.GetModule(mesh.GetShownFieldModule());
        // a module without twin keeps its field on the CPU
        if (!m || !m->pModuleCUDA) return from_cpu();
        return save_vec(second ? m->pModuleCUDA->Module_Heff2 : m->pModuleCUDA->Module_Heff, mesh.n, mesh.h);
    }
    case MESHDISPLAY_VOLTAGE: return save_sca_vc(mesh.n_e, mesh.h_e, V);
    case MESHDISPLAY_ELCOND: return save_sca_vc(mesh.n_e, mesh.h_e, elC);
    case MESHDISPLAY_SACCUM: return save_vec_vc(mesh.n_e, mesh.h_e, S);
    case MESHDISPLAY_TEMPERATURE: return save_sca_vc(mesh.n_t, mesh.h_t, Temp);
    case MESHDISPLAY_UDISP: return save_vec_vc(mesh.n_m, mesh.h_m, u_disp);
    case MESHDISPLAY_STRAINDIAG: return save_vec_vc(mesh.n_m, mesh.h_m, strain_diag);
    case MESHDISPLAY_STRAINODIAG: return save_vec_vc(mesh.n_m, mesh.h_m, strain_odiag);
    case MESHDISPLAY_ENERGY:
    case MESHDISPLAY_ENERGY2: {
        Modules* m = mesh.GetModule(mesh.GetShownEnergyModule());
        // Both a missing module and a missing twin go to the CPU path, which decides whether there
        // is an energy to write.
        if (!m || !m->pModuleCUDA) return from_cpu();
        const bool first = quantity == MESHDISPLAY_ENERGY;
        return save_sca(first ? m->pModuleCUDA->Module_energy : m->pModuleCUDA->Module_energy2);
    }
    case MESHDISPLAY_CURRDENSITY: {
        const auto& call = mesh_module_calls().transport_charge_current_cuda;
        // Tested before the call, so a mesh without the transport module fails at once, with no
        // copying of arrays.
        if (!mesh.IsModuleSet(MOD_TRANSPORT)) return error.set_error(ERRCODE_FILE_SAVE);
        // As in the display, a null array falls through to the CPU form, while an array that
        // cannot be sampled refuses the save.
        if (cu_obj<cuVEC_VC<cuReal3>>* J = call ? call(mesh) : nullptr) return save_vec_vc(mesh.n_e, mesh.h_e, *J);
        return from_cpu();
    }
    // without the modules, or without the spin solver that gives them, there is nothing to save
    case MESHDISPLAY_JSX:
    case MESHDISPLAY_JSY:
    case MESHDISPLAY_JSZ:
    case MESHDISPLAY_TS:
    case MESHDISPLAY_TSI: {
        cu_obj<cuVEC<cuReal3>>* source = transport_spin_source(quantity);
        if (!source) return error.set_error(ERRCODE_FILE_SAVE);
        const bool electric = on_electric_grid(quantity);
        // Cell counts and cell size are switched together: n_e with h_e, or n with h. A mixed pair
        // would put the wrong geometry in the file header.
        return save_vec(*source, electric ? mesh.n_e : mesh.n, electric ? mesh.h_e : mesh.h);
    }
    // whatever else the CPU mesh decides about
    default: return from_cpu();
    }
}
