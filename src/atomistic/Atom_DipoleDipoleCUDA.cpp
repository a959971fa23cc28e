/*
 * Computes the dipole-dipole field of atomistic moments on the GPU as a convolution, and decides
 * at each evaluation whether to run it or to extrapolate from stored fields. UpdateConfiguration
 * redimensions the transforms and drops the device arrays when the grid has changed; Initialize
 * then sizes the arrays, builds the kernels and writes the self term. UpdateField does nothing
 * until Initialize has succeeded, then takes one of three paths: a plain convolution, a
 * convolution kept in a store slot, or a weighted sum of the kept fields.
 */
#include "atomistic/Atom_DipoleDipoleCUDA.h"

#include <algorithm>
#include <cmath>

#include "atomistic/Atom_DipoleDipole.h"
#include "atomistic/Atom_LongRangeFieldCUDA.h"
#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "atomistic/DipoleTFunc.h"
#include "core/ConfigChange.h"
#include "demag/DemagCUDA.h"
#include "demag/DemagDefs.h"
#include "meshes/MeshOwner.h"

namespace {

using V3 = cuVEC<cuReal3>;
using V3_VC = cuVEC_VC<cuReal3>;

// the Bohr magneton: the convolution's sum over moments in Bohr magnetons becomes a density
constexpr double DD_MU_B = 9.27400968e-24;

cuSZ3 dd_grid_cells(const Atom_Mesh& mesh) { return cuSZ3(mesh.n_dm.x, mesh.n_dm.y, mesh.n_dm.z); }
cuReal3 dd_grid_cellsize(const Atom_Mesh& mesh) { return cuReal3(mesh.h_dm); }

} // namespace

Atom_DipoleDipoleCUDA::Atom_DipoleDipoleCUDA(Atom_MeshCUDA* paMeshCUDA_, Atom_DipoleDipole* cpu_module_)
    : ConvolutionCUDA<Atom_DipoleDipoleCUDA, DipoleDipoleKernelCUDA>(dd_grid_cells(*paMeshCUDA_->cpu_mesh), dd_grid_cellsize(*paMeshCUDA_->cpu_mesh)),
      Atom_LongRangeFieldCUDA(paMeshCUDA_, &ManagedAtom_MeshCUDA::pDipoleDipole_Heff), cpu_module(cpu_module_)
{
    ErrorRecord error(std::string("Atom_DipoleDipoleCUDA"));
    const bool allocated = base_allocated() && long_range_allocated() && !energy_sum.is_null();
    // The convolution base was built without periodic images, so the dimensions are set a second
    // time only when the CPU module has some; a zero image count keeps the first setup.
    if (allocated && !convolution_error_on_create && cpu_module->demag_pbc_images != INT3())
        convolution_error_on_create = SetDimensions(n, h, true, cpu_module->demag_pbc_images);
    if (!allocated) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    else if (convolution_error_on_create) error = convolution_error_on_create;
    else error = ManagedModulesCUDA::set_pointers(managed_module.dev(), this);
    // the mesh record names the display field, where the Monte Carlo energy changes read it
    error_on_create = name_display_field(Module_Heff.dev().device_address(), error);
}

// Sizes for the present n and for the choice already in using_macrocells, so Initialize sets that
// flag first. The slot and entry counts are zeroed before anything can fail; with macrocells a
// zero in_count makes UpdateField return early.
ErrorRecord Atom_DipoleDipoleCUDA::size_arrays(int level)
{
    ErrorRecord error(std::string("Atom_DipoleDipoleCUDA"));
    const Atom_Mesh& mesh = *paMeshCUDA->cpu_mesh;
    const cuReal3 hg = using_macrocells ? dd_grid_cellsize(mesh) : cuReal3(mesh.h);
    const cuRect rect(mesh.meshRect);
    const std::size_t cells = n.dim();
    sized_slots = 0;
    in_count = out_count = 0;
    if (using_macrocells) {
        error = size_macrocells(cpu_module->macrocell_moments(), cpu_module->macrocell_field(), hg, rect, cells,
                                std::string("Atom_DipoleDipoleCUDA"));
        if (error) return error;
    }
    else {
        V3::clear(M_dm.dev());
        V3::clear(H_dm.dev());
        // the convolution grid is the moments' own
        if (V3::get_gpu_size(V3_VC::base(paMeshCUDA->M1.dev())) != cells) return error.set_error(ERRCODE_INCORRECTCONFIG);
    }
    if (!size_saved_fields(level, hg, rect, cells)) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    return error;
}

ErrorRecord Atom_DipoleDipoleCUDA::Initialize()
{
    ErrorRecord error(std::string("Atom_DipoleDipoleCUDA"));
    Atom_Mesh& mesh = *paMeshCUDA->cpu_mesh;
    const MeshOwner* owner = mesh.pSMesh;
    const int level = wanted_speedup_level(owner);

    // The costly part is repeated only after an invalidation or when the wanted number of stored
    // fields differs from the sized one: with three slots sized and four wanted, everything is
    // built anew.
    if (!initialized || level != sized_slots) {
        // Cleared first, so that each early return below leaves UpdateField inactive and makes the
        // next Initialize rebuild from the beginning.
        initialized = false;
        // the CPU transfers (and the CPU module's choice of macrocells), whose entries the device
        // arrays take
        if (ErrorRecord transfer_error = cpu_module->Initialize_Mesh_Transfer(); transfer_error) return transfer_error;
        using_macrocells = cpu_module->UsingMacrocells();
        if (ErrorRecord sized = size_arrays(level); sized) {
            free_arrays();
            return sized;
        }
        ErrorRecord kernel_error =
            n.z == 1 ? Calculate_DipoleDipole_Kernels_2D(using_macrocells) : Calculate_DipoleDipole_Kernels_3D(using_macrocells);
        if (kernel_error) return kernel_error;
        // the CPU module's self term (its own Initialize does not run while the twin exists)
        const DBL3 self = using_macrocells ? DipoleTFunc::SelfDemag_PBC(mesh.h_dm, DBL3((double)mesh.n_dm.x, (double)mesh.n_dm.y, (double)mesh.n_dm.z),
                                                                        cpu_module->demag_pbc_images)
                                           : DBL3();
        set_gpu_value(self_demag_factors.dev(), cuReal3(self));
        initialized = true;
    }
    clock.empty_store();
    moment_volume = mesh.M1.get_nonempty_cells() * mesh.h.x * mesh.h.y * mesh.h.z;

    const bool display = display_wanted(MOD_DIPOLEDIPOLE);
    // the convolution fills the display arrays only as a pair
    ErrorRecord display_error =
        UpdateModuleDisplayArrays(using_macrocells ? dd_grid_cellsize(mesh) : cuReal3(mesh.h), cuRect(mesh.meshRect), display, display, false);
    if (display_error) {
        initialized = false;
        error = display_error;
    }
    mark_monte_carlo_stage();
    return error;
}

ErrorRecord Atom_DipoleDipoleCUDA::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(std::string("Atom_DipoleDipoleCUDA"));
    const Atom_Mesh& mesh = *paMeshCUDA->cpu_mesh;
    const cuReal3 hm = dd_grid_cellsize(mesh);
    const bool current = grid_current(n, h, pbc_images, dd_grid_cells(mesh), hm, cpu_module->demag_pbc_images);
    clock.empty_store();
    // An unchanged grid, cell size and image count needs no new transform, except for these two
    // messages, which rebuild regardless. The clock has been emptied by now in either case, so no
    // stored field outlives a configuration message.
    if (current && cfgMessage != CONFIGCHANGE_MESHRECT && cfgMessage != CONFIGCHANGE_DEMAGOPTIONS) return error;

    Uninitialize();
    error = SetDimensions(dd_grid_cells(mesh), hm, true, cpu_module->demag_pbc_images);
    free_arrays();
    return error;
}

void Atom_DipoleDipoleCUDA::convolute(cu_ptr<cuVEC<cuReal3>> Out, bool set, bool get_energy)
{
    const bool display = Module_Heff_size && Module_energy_size;
    const cu_ptr<V3> H_display = display ? Module_Heff.dev() : cu_ptr<V3>();
    const cu_ptr<cuVEC<float>> E_display = display ? Module_energy.dev() : cu_ptr<cuVEC<float>>();
    if (get_energy) set_gpu_value(energy_sum.dev(), 0.0f);
    const cu_ptr<V3> In = using_macrocells ? M_dm.dev() : V3_VC::base(paMeshCUDA->M1.dev());
    if (using_macrocells) Convolute(M_dm.dev(), Out, energy_sum.dev(), get_energy, set, H_display, E_display);
    else Convolute(paMeshCUDA->M1.dev(), Out, energy_sum.dev(), get_energy, set, H_display, E_display);
    // The volume test avoids a division by zero in a mesh without moments. With 1000 moments in
    // cubic cells of 0.25 nm the volume is 1.5625e-26 m3 and the factor about 593.5.
    if (get_energy && moment_volume > 0.0) {
        // the convolution's mean of -(mu0/2) m.H over its C non-empty source cells times C is the
        // sum over the moments (macrocells sum theirs): times muB over the moment volume
        Atom_LongRange_AddCountScaledEnergy(energy.dev(), energy_sum.dev(), In, static_cast<float>(DD_MU_B / moment_volume));
    }
    // the displayed density is per convolution cell: moments in Bohr magnetons over its volume
    if (display) {
        const Atom_Mesh& mesh = *paMeshCUDA->cpu_mesh;
        // With macrocells of 2 x 2 x 2 moment cells hc is doubled along each axis, so the density
        // is taken over eight times the volume of one moment cell.
        const DBL3 hc = using_macrocells ? mesh.h_dm : mesh.h;
        Atom_LongRange_Scale(Module_energy_size, Module_energy.dev(), static_cast<float>(DD_MU_B / (hc.x * hc.y * hc.z)));
    }
}

void Atom_DipoleDipoleCUDA::UpdateField()
{
    Atom_Mesh& mesh = *paMeshCUDA->cpu_mesh;
    // A mesh whose grid differs from the one the transforms were set up for, or a macrocell list
    // without entries, contributes no field.
    if (!initialized || dd_grid_cells(mesh) != n || !n.dim() || (using_macrocells && !in_count)) return;
    MeshOwner* owner = mesh.pSMesh;
    const std::size_t cells = n.dim();

    // The sums are made before the path is chosen, because M_dm is read by the convolution and
    // also by the self term of an extrapolated evaluation.
    if (using_macrocells) gather_moments(cells);

    const int level = usable_speedup_level();
    // a stored field of a trial taken back leaves the history before anything reads it
    if (level) clock.take_back_stores(owner->GetEvaluationStamp(), clock.saved_count);
    const bool due = level && owner->IsSpeedupUpdateDue();

    // Without speed-up, or while fewer fields are stored than the level needs, the field is
    // convolved in full and not stored: level 3 with two stored fields and no update due comes
    // here. Energy is formed only when the time step is complete.
    if (!level || (!due && clock.saved_count < level)) {
        const bool complete = owner && owner->IsTimeStepComplete();
        if (complete) ZeroEnergy();
        if (using_macrocells) {
            convolute(H_dm.dev(), true, complete);
            add_macrocell_field(H_dm.dev());
            return;
        }
        convolute(paMeshCUDA->Heff1.dev(), false, complete);
        return;
    }
    const double t = static_cast<double>(static_cast<float>(owner->GetSubStepTime()));
    if (due) {
        const cu_ptr<V3> S = saved_fields[clock.next_store_slot(level, t, owner->GetEvaluationStamp())].dev();
        ZeroEnergy();
        if (using_macrocells) {
            convolute(S, true, true);
            add_macrocell_field(S);
            // The moments take the full field first; only then is the self part taken out of the
            // store, since an extrapolated evaluation adds it back from the present moments. In
            // the other order the moments would miss it in this evaluation.
            Atom_LongRange_SubSelf(cells, S, M_dm.dev(), self_demag_factors.dev());
        }
        else {
            convolute(S, true, true);
            // the self term is zero without macrocells: Heff1 += S
            Demag_EvalSpeedup_AddField_SubSelf(cells, paMeshCUDA->Heff1.dev(), cu_ptr<V3>(), S, paMeshCUDA->M1.dev(), cu_ptr<V3_VC>(),
                                               self_demag_factors.dev(), false);
        }
        return;
    }
    std::array<float, MAX_SAVED_FIELDS> weights;
    std::array<cuVEC<cuReal3>*, MAX_SAVED_FIELDS> fields;
    // Reached only with at least level stored fields. No convolution runs on this path, so the
    // energy and the display arrays keep what the last convolution left in them.
    extrapolation_inputs(level, t, weights, fields);
    if (using_macrocells) {
        Atom_LongRange_SetExtrapField_AddSelf(cells, H_dm.dev(), fields, weights, level, M_dm.dev(), self_demag_factors.dev());
        add_macrocell_field(H_dm.dev());
    }
    else
        Demag_EvalSpeedup_AddExtrapField_AddSelf(cells, paMeshCUDA->Heff1.dev(), cu_ptr<V3>(), fields, weights, level, paMeshCUDA->M1.dev(),
                                                 cu_ptr<V3_VC>(), self_demag_factors.dev(), false);
}
