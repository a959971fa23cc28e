/*
 * Computes the demagnetising field of one mesh on the GPU and adds it to the mesh's effective
 * field, either by a full convolution or by extrapolating stored fields in time. Initialize
 * prepares the kernel, self factors, store slots and display arrays; UpdateField then picks one of
 * three evaluations at each sub-step. The store class holds the device arrays, while its clock, a
 * host object, keeps the count, times and stamps that say which of them are valid. Any change to
 * the arrays therefore has to go with an emptied clock.
 */
#include "demag/DemagCUDA.h"

#include <algorithm>
#include <cmath>

#include "core/ConfigChange.h"
#include "demag/Demag.h"
#include "demag/DemagDefs.h"
#include "demag/DemagTFunc.h"
#include "meshes/Mesh.h"
#include "meshes/MeshCUDA.h"
#include "meshes/MeshDefs.h"
#include "meshes/MeshOwner.h"

namespace {

using demag_defs::DATA_E_DEMAG;
using demag_defs::SS_MONTECARLO;

// the cell-size tolerance of the convolution's currency test, in single precision
constexpr float LENGTH_TOLERANCE_SINGLE = 1e-11f;

cuSZ3 mesh_cells(const MeshCUDA& mesh) { return cuSZ3(mesh.n.x, mesh.n.y, mesh.n.z); }
cuReal3 mesh_cellsize(const MeshCUDA& mesh) { return cuReal3(mesh.h); }

} // namespace

bool DemagSpeedupStoreCUDA::store_allocated() const
{
    bool allocated = !self_demag_factors.is_null();
    for (const auto& S : saved_fields) allocated = allocated && !S.is_null();
    return allocated;
}

// Cell counts and images must match exactly, while each cell length may differ by less than 1e-11:
// 5e-9 against 5.005e-9 differs by 5e-12 and still counts as the same grid.
bool DemagSpeedupStoreCUDA::grid_current(cuSZ3 n, cuReal3 h, INT3 images, cuSZ3 n_wanted, cuReal3 h_wanted, INT3 images_wanted)
{
    return n == n_wanted && std::fabs(h.x - h_wanted.x) < LENGTH_TOLERANCE_SINGLE && std::fabs(h.y - h_wanted.y) < LENGTH_TOLERANCE_SINGLE &&
           std::fabs(h.z - h_wanted.z) < LENGTH_TOLERANCE_SINGLE && images == images_wanted;
}

int DemagSpeedupStoreCUDA::wanted_speedup_level(const MeshOwner* owner)
{
    // Without an owner the level is 0, and a setting outside the store is brought to its nearest
    // end, so 9 gives 6 and -1 gives 0.
    return std::clamp(owner ? owner->GetEvaluationSpeedup() : 0, 0, MAX_SAVED_FIELDS);
}

// A level raised since the last sizing is unusable until Initialize runs again: with 2 slots
// sized, level 4 yields 0 and the caller makes full convolutions, so no unsized slot is touched.
int DemagSpeedupStoreCUDA::usable_speedup_level(const MeshOwner* owner) const
{
    const int level = owner ? std::min(owner->GetEvaluationSpeedup(), MAX_SAVED_FIELDS) : 0;
    return level > 0 && level <= sized_slots ? level : 0;
}

bool DemagSpeedupStoreCUDA::size_saved_fields(int level, cuReal3 h, cuRect rect, std::size_t cells)
{
    // Zero until every wanted slot is sized, so the early return below leaves the speed-up
    // switched off.
    sized_slots = 0;
    // Running downwards frees the unwanted slots before the wanted ones ask for memory: at level
    // 2, slots 6 to 3 are cleared first, then 2 and 1 are sized.
    for (int k = MAX_SAVED_FIELDS; k >= 1; k--) {
        const cu_ptr<cuVEC<cuReal3>> S = saved_fields[k - 1].dev();
        if (k > level) cuVEC<cuReal3>::clear(S);
        else if (!cuVEC<cuReal3>::resize(S, h, rect) || (cells && cuVEC<cuReal3>::get_gpu_size(S) != cells)) return false;
    }
    sized_slots = level;
    return true;
}

void DemagSpeedupStoreCUDA::free_saved_fields()
{
    for (auto& S : saved_fields) cuVEC<cuReal3>::clear(S.dev());
    sized_slots = 0;
}

void DemagSpeedupStoreCUDA::extrapolation_inputs(int level, double t, std::array<float, MAX_SAVED_FIELDS>& weights,
                                                 std::array<cuVEC<cuReal3>*, MAX_SAVED_FIELDS>& fields) const
{
    double w[MAX_SAVED_FIELDS];
    // Weights are formed in double precision and narrowed only afterwards. At level 2 with stored
    // times 1 and 2, time 2.5 gives -0.5 and 1.5. Entries from level upwards stay zero and null.
    clock.extrapolation_weights(level, t, w);
    weights = {};
    fields = {};
    for (int k = 0; k < level; k++) {
        weights[k] = static_cast<float>(w[k]);
        fields[k] = saved_fields[k].dev().device_address();
    }
}

DemagCUDA::DemagCUDA(MeshCUDA* pMeshCUDA_, Demag* pDemag_)
    : ConvolutionCUDA<DemagCUDA, DemagKernelCUDA>(mesh_cells(*pMeshCUDA_), mesh_cellsize(*pMeshCUDA_)), pMeshCUDA(pMeshCUDA_),
      pDemag(pDemag_)
{
    ErrorRecord error(std::string("DemagCUDA"));
    const bool allocated = base_allocated() && store_allocated();
    // a twin made for a periodic mesh takes the images at once, so that its first field is right
    // without waiting for a configuration message
    if (allocated && !convolution_error_on_create && pDemag->demag_pbc_images != INT3())
        convolution_error_on_create = SetDimensions(n, h, true, pDemag->demag_pbc_images);
    // A failed allocation takes precedence, then a failed convolution set-up; the managed module
    // receives its pointers only when both succeeded.
    if (!allocated) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    else if (convolution_error_on_create) error = convolution_error_on_create;
    else error = ManagedModulesCUDA::set_pointers(managed_module.dev(), this);
    error_on_create = error;
}

DemagCUDA::~DemagCUDA() { SetDemagPointers(true); }

bool DemagCUDA::two_sublattices() const { return pMeshCUDA->GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC; }

void DemagCUDA::SetDemagPointers(bool withdraw)
{
    // Also reached from the destructor, where a failed construction may have left no display
    // object to publish or withdraw.
    if (pMeshCUDA->managed_mesh.is_null() || Module_Heff.is_null()) return;
    publish_field_slot(pMeshCUDA->managed_mesh.dev().member(&ManagedMeshCUDA::pDemag_Heff), Module_Heff.dev().device_address(), withdraw);
}

ErrorRecord DemagCUDA::Initialize()
{
    ErrorRecord error(std::string("DemagCUDA"));
    MeshCUDA& mesh = *pMeshCUDA;
    MeshOwner* owner = mesh.pMesh->pSMesh;

    // The kernel is costly and depends on the grid and images, so a repeated call with the flag
    // still set skips it and only renews the slots, the clock and the display.
    if (!initialized) {
        // in device memory first (the host calculation when that fails), or on the host alone,
        // as the owner's setting says
        const bool on_gpu = !owner || owner->GetKernelInitializeOnGPU();
        ErrorRecord kernel_error = n.z == 1 ? Calculate_Demag_Kernels_2D(true, on_gpu) : Calculate_Demag_Kernels_3D(true, on_gpu);
        DemagTFunc dtf;
        // The self factors include the same periodic images as the kernel, since the self term
        // subtracted from a stored field must be the one the convolution put in.
        const DBL3 self = dtf.SelfFactorsPeriodic(mesh.h, DBL3((double)mesh.n.x, (double)mesh.n.y, (double)mesh.n.z),
                                                  pDemag->demag_pbc_images, true);
        set_gpu_value(self_demag_factors.dev(), cuReal3(self));
        error = kernel_error;
        if (!kernel_error) initialized = true;
    }

    if (!size_saved_fields(wanted_speedup_level(owner), mesh_cellsize(mesh), cuRect(mesh.meshRect), 0)) {
        // nothing may evaluate into unsized stores
        initialized = false;
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    clock.empty_store();

    const bool rect_output = mesh.IsOutputDataSet_withRect(DATA_E_DEMAG);
    const bool monte_carlo = mesh.IsStageSet(SS_MONTECARLO);
    const bool want_field = mesh.GetFieldDisplayModule() == MOD_DEMAG || rect_output || monte_carlo;
    const bool want_energy = mesh.GetEnergyDisplayModule() == MOD_DEMAG || rect_output || monte_carlo;
    // the convolution fills the display arrays only as a pair: both are kept when either is wanted
    const bool display = want_field || want_energy;
    ErrorRecord display_error = UpdateModuleDisplayArrays(mesh_cellsize(mesh), cuRect(mesh.meshRect), display, display, false);
    if (display_error) initialized = false;
    else if (initialized) SetDemagPointers();
    error = display_error;

    if (monte_carlo) mesh.Set_Demag_MonteCarlo_Flag(true);
    return error;
}

ErrorRecord DemagCUDA::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(std::string("DemagCUDA"));
    const MeshCUDA& mesh = *pMeshCUDA;
    const cuReal3 hm = mesh_cellsize(mesh);
    const bool current = grid_current(n, h, pbc_images, mesh_cells(mesh), hm, pDemag->demag_pbc_images);
    // Emptied before the early return, so that even a message that leaves the grid alone discards
    // the history.
    clock.empty_store();
    if (current && cfgMessage != CONFIGCHANGE_DEMAGOPTIONS) return error;

    Uninitialize();
    error = SetDimensions(mesh_cells(mesh), hm, true, pDemag->demag_pbc_images);
    // This also sets the sized slot count to 0, which rules out the speed-up until Initialize
    // sizes them again.
    free_saved_fields();
    return error;
}

// A null Out means the mesh's own effective field. With two sub-lattices, a given Out receives the
// single field of the averaged magnetisation, whereas without it that field goes to both
// sub-lattices.
void DemagCUDA::convolute(cu_ptr<cuVEC<cuReal3>> Out, bool get_energy, bool clear_out)
{
    MeshCUDA& mesh = *pMeshCUDA;
    const bool display = Module_Heff_size && Module_energy_size;
    const cu_ptr<cuVEC<cuReal3>> H_display = display ? Module_Heff.dev() : cu_ptr<cuVEC<cuReal3>>();
    const cu_ptr<cuVEC<float>> E_display = display ? Module_energy.dev() : cu_ptr<cuVEC<float>>();
    if (!two_sublattices()) {
        Convolute(mesh.M.dev(), Out ? Out : mesh.Heff.dev(), energy.dev(), get_energy, clear_out, H_display, E_display);
    }
    else if (Out) {
        Convolute_Averaged(mesh.M.dev(), mesh.M2.dev(), Out, energy.dev(), get_energy, clear_out, H_display, E_display);
    }
    else {
        Convolute_Averaged_Duplicated(mesh.M.dev(), mesh.M2.dev(), mesh.Heff.dev(), mesh.Heff2.dev(), energy.dev(), get_energy,
                                      clear_out, H_display, E_display);
    }
}

void DemagCUDA::direct_evaluation()
{
    const bool complete = pMeshCUDA->IsTimeStepComplete();
    // Energy is cleared and formed only on the sub-step that completes a time step; on others the
    // previous value stays.
    if (complete) ZeroEnergy();
    convolute(cu_ptr<cuVEC<cuReal3>>(), complete, false);
}

void DemagCUDA::store_evaluation(int level)
{
    MeshCUDA& mesh = *pMeshCUDA;
    MeshOwner& owner = *mesh.pMesh->pSMesh;
    const int slot = clock.next_store_slot(level, owner.GetSubStepTime(), owner.GetEvaluationStamp());
    const cu_ptr<cuVEC<cuReal3>> S = saved_fields[slot].dev();
    ZeroEnergy();
    convolute(S, true, true);
    // The slot holds the whole field at this point. It must reach the effective field before its
    // self term is removed, otherwise this sub-step would lose the cell's action on itself.
    Demag_EvalSpeedup_AddField_SubSelf(mesh.n.dim(), mesh.Heff.dev(), mesh.Heff2.dev(), S, mesh.M.dev(), mesh.M2.dev(),
                                       self_demag_factors.dev(), two_sublattices());
}

// No convolution runs here and the energy is not touched, so it keeps the value of the last
// evaluation that formed it.
void DemagCUDA::extrapolated_evaluation(int level)
{
    MeshCUDA& mesh = *pMeshCUDA;
    std::array<float, MAX_SAVED_FIELDS> weights;
    std::array<cuVEC<cuReal3>*, MAX_SAVED_FIELDS> fields;
    extrapolation_inputs(level, mesh.pMesh->pSMesh->GetSubStepTime(), weights, fields);
    Demag_EvalSpeedup_AddExtrapField_AddSelf(mesh.n.dim(), mesh.Heff.dev(), mesh.Heff2.dev(), fields, weights, level, mesh.M.dev(),
                                             mesh.M2.dev(), self_demag_factors.dev(), two_sublattices());
}

void DemagCUDA::UpdateField()
{
    // a mesh resized without the configuration message yet: nothing to convolve
    if (mesh_cells(*pMeshCUDA) != n || !n.dim()) return;

    const int level = usable_speedup_level(pMeshCUDA->pMesh->pSMesh);
    if (!level) return direct_evaluation();

    // a stored field of a trial taken back leaves the history before anything reads it
    clock.take_back_stores(pMeshCUDA->pMesh->pSMesh->GetEvaluationStamp(), clock.saved_count);
    const bool due = pMeshCUDA->pMesh->pSMesh->IsSpeedupUpdateDue();
    if (due) store_evaluation(level);
    else if (clock.saved_count < level) direct_evaluation();
    else extrapolated_evaluation(level);
}
