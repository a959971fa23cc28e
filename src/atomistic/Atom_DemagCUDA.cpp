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

using T3 = cuTransfer<cuReal3>;
using V3 = cuVEC<cuReal3>;
using V3_VC = cuVEC_VC<cuReal3>;

// the cell-size tolerance of the convolution's currency test, in single precision
constexpr float LENGTH_TOLERANCE_SINGLE = 1e-11f;

cuSZ3 macrocells(const Atom_Mesh& mesh) { return cuSZ3(mesh.n_dm.x, mesh.n_dm.y, mesh.n_dm.z); }
cuReal3 macrocell_size(const Atom_Mesh& mesh) { return cuReal3(mesh.h_dm); }

} // namespace

Atom_DemagCUDA::Atom_DemagCUDA(Atom_MeshCUDA* paMeshCUDA_, Atom_Demag* pAtom_Demag_)
    : ConvolutionCUDA<Atom_DemagCUDA, DemagKernelCUDA>(macrocells(*paMeshCUDA_->cpu_mesh), macrocell_size(*paMeshCUDA_->cpu_mesh)),
      paMeshCUDA(paMeshCUDA_), pAtom_Demag(pAtom_Demag_)
{
    ErrorRecord error(std::string("Atom_DemagCUDA"));
    bool allocated = base_allocated() && !M_dm.is_null() && !H_dm.is_null() && !self_demag_factors.is_null();
    for (const auto& S : saved_fields) allocated = allocated && !S.is_null();
    // a twin made for a periodic mesh takes the images at once
    if (allocated && !convolution_error_on_create && pAtom_Demag->demag_pbc_images != INT3())
        convolution_error_on_create = SetDimensions(n, h, true, pAtom_Demag->demag_pbc_images);
    if (!allocated) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    else if (convolution_error_on_create) error = convolution_error_on_create;
    else error = ManagedModulesCUDA::set_pointers(managed_module.dev(), this);
    // the mesh record names the display field, where the Monte Carlo energy changes read it
    if (!error.error_code && set_gpu_value(paMeshCUDA->managed_view.dev().member(&ManagedAtom_MeshCUDA::pDemag_Heff),
                                           Module_Heff.dev().device_address()) != cudaSuccess)
        error.set_error(ERRCODE_GPU_CRIT);
    error_on_create = error;
}

Atom_DemagCUDA::~Atom_DemagCUDA()
{
    (void)set_gpu_value(paMeshCUDA->managed_view.dev().member(&ManagedAtom_MeshCUDA::pDemag_Heff), static_cast<cuVEC<cuReal3>*>(nullptr));
}

void Atom_DemagCUDA::free_arrays()
{
    V3::clear(M_dm.dev());
    V3::clear(H_dm.dev());
    for (auto& S : saved_fields) V3::clear(S.dev());
    sized_slots = 0;
    in_count = out_count = 0;
}

ErrorRecord Atom_DemagCUDA::size_arrays(int level)
{
    ErrorRecord error(std::string("Atom_DemagCUDA"));
    const Atom_Mesh& mesh = *paMeshCUDA->cpu_mesh;
    const cuReal3 hm = macrocell_size(mesh);
    const cuRect rect(mesh.meshRect);
    const std::size_t cells = n.dim();
    sized_slots = 0;
    in_count = out_count = 0;
    if (!V3::resize(M_dm.dev(), hm, rect) || !V3::resize(H_dm.dev(), hm, rect) || V3::get_gpu_size(M_dm.dev()) != cells ||
        V3::get_gpu_size(H_dm.dev()) != cells)
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    for (int k = MAX_SAVED_FIELDS; k >= 1; k--) {
        const cu_ptr<V3> S = saved_fields[k - 1].dev();
        if (k > level) V3::clear(S);
        else if (!V3::resize(S, hm, rect) || V3::get_gpu_size(S) != cells) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }

    // the CPU module's entries: moments into M_dm, the macrocell field out of H_dm (the stored
    // fields use the same entries)
    const VEC<DBL3>& cpu_M = pAtom_Demag->macrocell_magnetisation();
    const VEC<DBL3>& cpu_H = pAtom_Demag->macrocell_field();
    if (cpu_M.linear_size() != cells || cpu_H.linear_size() != cells) return error.set_error(ERRCODE_INCORRECTCONFIG);
    T3::Meshes in, out;
    in.in = {V3_VC::base(paMeshCUDA->M1.dev())};
    out.out = {paMeshCUDA->Heff1.dev()};
    if (!T3::set_up(V3::transfer_of(M_dm.dev()), in, cpu_M) || !T3::set_up(V3::transfer_of(H_dm.dev()), out, cpu_H))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    in_count = cpu_M.transfer.transfer_in_info_size;
    out_count = cpu_H.transfer.transfer_out_info_size;
    sized_slots = level;
    return error;
}

ErrorRecord Atom_DemagCUDA::Initialize()
{
    ErrorRecord error(std::string("Atom_DemagCUDA"));
    Atom_Mesh& mesh = *paMeshCUDA->cpu_mesh;
    const MeshOwner* owner = mesh.pSMesh;
    const int level = std::clamp(owner ? owner->GetEvaluationSpeedup() : 0, 0, MAX_SAVED_FIELDS);

    if (!initialized) {
        // the device calculation first (the super-mesh default), the host one when that fails
        ErrorRecord kernel_error = n.z == 1 ? Calculate_Demag_Kernels_2D(true, true) : Calculate_Demag_Kernels_3D(true, true);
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
    clock.saved_count = 0;

    const bool rect_output = mesh.IsOutputDataSet_withRect(ATOM_DATA_E_DEMAG);
    const bool monte_carlo = mesh.IsStageSet(demag_defs::SS_MONTECARLO);
    const bool want_field = mesh.Module_Heff_Display == MOD_DEMAG || rect_output || monte_carlo;
    const bool want_energy = mesh.Module_Energy_Display == MOD_DEMAG || rect_output || monte_carlo;
    // the convolution fills the display arrays only as a pair: both are kept when either is wanted
    const bool display = want_field || want_energy;
    ErrorRecord display_error =
        UpdateModuleDisplayArrays(macrocell_size(mesh), cuRect(mesh.meshRect), display, display, false);
    if (display_error) {
        initialized = false;
        error = display_error;
    }
    if (monte_carlo) mesh.Set_Demag_MonteCarlo_Flag(true);
    return error;
}

ErrorRecord Atom_DemagCUDA::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(std::string("Atom_DemagCUDA"));
    const Atom_Mesh& mesh = *paMeshCUDA->cpu_mesh;
    const cuReal3 hm = macrocell_size(mesh);
    const bool current = n == macrocells(mesh) && std::fabs(h.x - hm.x) < LENGTH_TOLERANCE_SINGLE &&
                         std::fabs(h.y - hm.y) < LENGTH_TOLERANCE_SINGLE && std::fabs(h.z - hm.z) < LENGTH_TOLERANCE_SINGLE &&
                         pbc_images == pAtom_Demag->demag_pbc_images;
    clock.saved_count = 0;
    if (current && cfgMessage != CONFIGCHANGE_MESHRECT && cfgMessage != CONFIGCHANGE_DEMAGOPTIONS) return error;

    Uninitialize();
    error = SetDimensions(macrocells(mesh), hm, true, pAtom_Demag->demag_pbc_images);
    free_arrays();
    return error;
}

int Atom_DemagCUDA::usable_speedup_level() const
{
    const MeshOwner* owner = paMeshCUDA->cpu_mesh->pSMesh;
    const int level = owner ? std::min(owner->GetEvaluationSpeedup(), MAX_SAVED_FIELDS) : 0;
    return level > 0 && level <= sized_slots ? level : 0;
}

void Atom_DemagCUDA::gather_moments()
{
    const cu_ptr<V3> M = M_dm.dev();
    V3::set(M, n.dim(), cuReal3());
    T3::transfer_in(V3::transfer_of(M), in_count, V3::quantity_slot(M));
}

void Atom_DemagCUDA::add_macrocell_field(cu_ptr<cuVEC<cuReal3>> F)
{
    T3::transfer_out(V3::transfer_of(H_dm.dev()), out_count, V3::quantity_slot(F), 0);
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

    gather_moments();
    const int level = usable_speedup_level();
    // asked once: a true answer moves the super-mesh's last update time on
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
        const cu_ptr<V3> S = saved_fields[clock.next_store_slot(level, t)].dev();
        ZeroEnergy();
        convolute(S, true);
        add_macrocell_field(S);
        Atom_LongRange_SubSelf(n.dim(), S, M_dm.dev(), self_demag_factors.dev());
        return;
    }
    double w[MAX_SAVED_FIELDS];
    clock.extrapolation_weights(level, t, w);
    std::array<float, MAX_SAVED_FIELDS> weights{};
    std::array<cuVEC<cuReal3>*, MAX_SAVED_FIELDS> fields{};
    for (int k = 0; k < level; k++) {
        weights[k] = static_cast<float>(w[k]);
        fields[k] = saved_fields[k].dev().device_address();
    }
    Atom_LongRange_SetExtrapField_AddSelf(n.dim(), H_dm.dev(), fields, weights, level, M_dm.dev(), self_demag_factors.dev());
    add_macrocell_field(H_dm.dev());
}
