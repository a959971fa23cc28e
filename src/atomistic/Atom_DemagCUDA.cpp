#include "atomistic/Atom_DemagCUDA.h"

#include <algorithm>
#include <cmath>

#include "atomistic/Atom_Demag.h"
#include "atomistic/Atom_LongRangeFieldCUDA.h"
#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "core/ConfigChange.h"
#include "demag/DemagDefs.h"
#include "demag/DemagTFunc.h"
#include "meshes/MeshOwner.h"

namespace {

using V3 = cuVEC<cuReal3>;

cuSZ3 macrocells(const Atom_Mesh& mesh) { return cuSZ3(mesh.n_dm.x, mesh.n_dm.y, mesh.n_dm.z); }
cuReal3 macrocell_size(const Atom_Mesh& mesh) { return cuReal3(mesh.h_dm); }

} // namespace

Atom_DemagCUDA::Atom_DemagCUDA(Atom_MeshCUDA* paMeshCUDA_, Atom_Demag* pAtom_Demag_)
    : ConvolutionCUDA<Atom_DemagCUDA, DemagKernelCUDA>(macrocells(*paMeshCUDA_->cpu_mesh), macrocell_size(*paMeshCUDA_->cpu_mesh)),
      Atom_LongRangeFieldCUDA(paMeshCUDA_, &ManagedAtom_MeshCUDA::pDemag_Heff), pAtom_Demag(pAtom_Demag_)
{
    ErrorRecord error(std::string("Atom_DemagCUDA"));
    const bool allocated = base_allocated() && long_range_allocated();
    // a twin made for a periodic mesh takes the images at once
    if (allocated && !convolution_error_on_create && pAtom_Demag->demag_pbc_images != INT3())
        convolution_error_on_create = SetDimensions(n, h, true, pAtom_Demag->demag_pbc_images);
    if (!allocated) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    else if (convolution_error_on_create) error = convolution_error_on_create;
    else error = ManagedModulesCUDA::set_pointers(managed_module.dev(), this);
    // the mesh record names the display field, where the Monte Carlo energy changes read it
    error_on_create = name_display_field(Module_Heff.dev().device_address(), error);
}

ErrorRecord Atom_DemagCUDA::size_arrays(int level)
{
    const Atom_Mesh& mesh = *paMeshCUDA->cpu_mesh;
    const cuReal3 hm = macrocell_size(mesh);
    const cuRect rect(mesh.meshRect);
    const std::size_t cells = n.dim();
    sized_slots = 0;
    // the CPU module's entries: moments into M_dm, the macrocell field out of H_dm (the stored
    // fields use the same entries)
    ErrorRecord error = size_macrocells(pAtom_Demag->macrocell_magnetisation(), pAtom_Demag->macrocell_field(), hm, rect, cells,
                                        std::string("Atom_DemagCUDA"));
    if (!error && !size_saved_fields(level, hm, rect, cells)) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    return error;
}

ErrorRecord Atom_DemagCUDA::Initialize()
{
    ErrorRecord error(std::string("Atom_DemagCUDA"));
    Atom_Mesh& mesh = *paMeshCUDA->cpu_mesh;
    const MeshOwner* owner = mesh.pSMesh;
    const int level = wanted_speedup_level(owner);

    if (!initialized) {
        // in device memory first (the host calculation when that fails), or on the host alone,
        // as the owner's setting says
        const bool on_gpu = !owner || owner->GetKernelInitializeOnGPU();
        ErrorRecord kernel_error = n.z == 1 ? Calculate_Demag_Kernels_2D(true, on_gpu) : Calculate_Demag_Kernels_3D(true, on_gpu);
        DemagTFunc dtf;
        const DBL3 self = dtf.SelfFactorsPeriodic(mesh.h_dm, DBL3((double)mesh.n_dm.x, (double)mesh.n_dm.y, (double)mesh.n_dm.z),
                                                  pAtom_Demag->demag_pbc_images, true);
        set_gpu_value(self_demag_factors.dev(), cuReal3(self));
        // the CPU transfers, whose entries the device arrays take
        ErrorRecord transfer_error = pAtom_Demag->Initialize_Mesh_Transfer();
        if (kernel_error) error = kernel_error;
        else if (transfer_error) error = transfer_error;
        else {
            if (ErrorRecord sized = size_arrays(level); sized) {
                free_arrays();
                return sized;
            }
            initialized = true;
        }
    }
    else if (level != sized_slots) {
        if (ErrorRecord sized = size_arrays(level); sized) {
            initialized = false;
            free_arrays();
            return sized;
        }
    }
    clock.empty_store();

    // the convolution fills the display arrays only as a pair: both are kept when either is wanted
    const bool display = display_wanted(MOD_DEMAG);
    ErrorRecord display_error =
        UpdateModuleDisplayArrays(macrocell_size(mesh), cuRect(mesh.meshRect), display, display, false);
    if (display_error) {
        initialized = false;
        error = display_error;
    }
    mark_monte_carlo_stage();
    return error;
}

ErrorRecord Atom_DemagCUDA::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(std::string("Atom_DemagCUDA"));
    const Atom_Mesh& mesh = *paMeshCUDA->cpu_mesh;
    const cuReal3 hm = macrocell_size(mesh);
    const bool current = grid_current(n, h, pbc_images, macrocells(mesh), hm, pAtom_Demag->demag_pbc_images);
    clock.empty_store();
    if (current && cfgMessage != CONFIGCHANGE_MESHRECT && cfgMessage != CONFIGCHANGE_DEMAGOPTIONS) return error;

    Uninitialize();
    error = SetDimensions(macrocells(mesh), hm, true, pAtom_Demag->demag_pbc_images);
    free_arrays();
    return error;
}

void Atom_DemagCUDA::convolute(cu_ptr<cuVEC<cuReal3>> Out, bool get_energy)
{
    const bool display = Module_Heff_size && Module_energy_size;
    const cu_ptr<V3> H_display = display ? Module_Heff.dev() : cu_ptr<V3>();
    const cu_ptr<cuVEC<float>> E_display = display ? Module_energy.dev() : cu_ptr<cuVEC<float>>();
    Convolute(M_dm.dev(), Out, energy.dev(), get_energy, true, H_display, E_display);
}

void Atom_DemagCUDA::UpdateField()
{
    Atom_Mesh& mesh = *paMeshCUDA->cpu_mesh;
    // not prepared for the present grid (a configuration message without Initialize yet)
    if (!initialized || macrocells(mesh) != n || !n.dim() || !in_count) return;
    MeshOwner* owner = mesh.pSMesh;

    gather_moments(n.dim());
    const int level = usable_speedup_level();
    // asked once: a true answer moves the super-mesh's last update time on
    // a stored field of a trial taken back leaves the history before anything reads it
    if (level) clock.take_back_stores(owner->GetEvaluationStamp(), clock.saved_count);
    const bool due = level && owner->IsSpeedupUpdateDue();

    if (!level || (!due && clock.saved_count < level)) {
        const bool complete = owner && owner->IsTimeStepComplete();
        if (complete) ZeroEnergy();
        convolute(H_dm.dev(), complete);
        add_macrocell_field(H_dm.dev());
        return;
    }
    // the sub-step time as the device keeps it
    const double t = static_cast<double>(static_cast<float>(owner->GetSubStepTime()));
    if (due) {
        const cu_ptr<V3> S = saved_fields[clock.next_store_slot(level, t, owner->GetEvaluationStamp())].dev();
        ZeroEnergy();
        convolute(S, true);
        add_macrocell_field(S);
        Atom_LongRange_SubSelf(n.dim(), S, M_dm.dev(), self_demag_factors.dev());
        return;
    }
    std::array<float, MAX_SAVED_FIELDS> weights;
    std::array<cuVEC<cuReal3>*, MAX_SAVED_FIELDS> fields;
    extrapolation_inputs(level, t, weights, fields);
    Atom_LongRange_SetExtrapField_AddSelf(n.dim(), H_dm.dev(), fields, weights, level, M_dm.dev(), self_demag_factors.dev());
    add_macrocell_field(H_dm.dev());
}
