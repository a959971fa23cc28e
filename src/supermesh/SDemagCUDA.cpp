#include "supermesh/SDemagCUDA.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "core/ConfigChange.h"
#include "meshes/Mesh.h"
#include "meshes/MeshCUDA.h"
#include "supermesh/SDemag.h"
#include "supermesh/SDemag_Demag.h"
#include "supermesh/SDemag_DemagCUDA.h"
#include "supermesh/SuperMesh.h"

namespace sdemag_cuda {

// the cell-size tolerance of the convolution's currency test, in single precision
constexpr float LENGTH_TOLERANCE_SINGLE = 1e-11f;

using T3 = cuTransfer<cuReal3>;
using V3 = cuVEC<cuReal3>;
using V3_VC = cuVEC_VC<cuReal3>;

// The device arrays of the mesh whose magnetisation (or moments) is the given CPU array: the
// input and the field of a micromagnetic mesh twin (M, Heff; M2, Heff2 of two sublattices), or
// of an atomistic one (M1, Heff1: its moments enter with the CPU transfer's weights, which hold
// muB / V). False when no mesh of the super-mesh holds the array or its mesh has no twin.
struct MeshArrays {
    cu_ptr<V3> in, out, in2, out2;
};
bool mesh_arrays_of(SuperMesh& sm, const VEC<DBL3>* M, cu_ptr<V3> no_second, MeshArrays& arrays)
{
    for (int i = 0; i < sm.pMesh.size(); i++) {
        if (Mesh* mesh = dynamic_cast<Mesh*>(sm.pMesh[i])) {
            if (static_cast<const VEC<DBL3>*>(&mesh->M) != M) continue;
            if (!mesh->pMeshCUDA) return false;
            MeshCUDA& twin = *mesh->pMeshCUDA;
            arrays = {V3_VC::base(twin.M.dev()), twin.Heff.dev(), V3_VC::base(twin.M2.dev()), twin.Heff2.dev()};
            return true;
        }
        if (Atom_Mesh* mesh = dynamic_cast<Atom_Mesh*>(sm.pMesh[i])) {
            if (static_cast<const VEC<DBL3>*>(&mesh->M1) != M) continue;
            if (!mesh->paMeshCUDA) return false;
            Atom_MeshCUDA& twin = *mesh->paMeshCUDA;
            // one set of moments: beside two-sublattice meshes it is its own mean and takes one field
            arrays = {V3_VC::base(twin.M1.dev()), twin.Heff1.dev(), no_second, no_second};
            return true;
        }
    }
    return false;
}

} // namespace sdemag_cuda

using namespace sdemag_cuda;

SDemagCUDA::SDemagCUDA(SuperMesh* pSMesh_, SDemag* pSDemag_)
    : ConvolutionCUDA<SDemagCUDA, DemagKernelCUDA>(
          pSMesh_->n_fm.dim() && !pSDemag_->use_multilayered_convolution ? cuSZ3(pSMesh_->n_fm.x, pSMesh_->n_fm.y, pSMesh_->n_fm.z)
                                                                          : cuSZ3(1, 1, 1),
          cuReal3(pSMesh_->h_fm)),
      pSMesh(pSMesh_), pSDemag(pSDemag_)
{
    ErrorRecord error(std::string("SDemagCUDA"));
    const bool allocated = base_allocated() && !sm_M.is_null() && !sm_Vals.is_null() && !no_second.is_null();
    // periodic images at once, so that the first field is right without a configuration message
    if (allocated && !convolution_error_on_create && pSDemag->demag_pbc_images != INT3() && !pSDemag->use_multilayered_convolution)
        convolution_error_on_create = SetDimensions(grid_cells(), grid_cellsize(), true, pSDemag->demag_pbc_images);
    if (!allocated) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    else if (convolution_error_on_create) error = convolution_error_on_create;
    else error = ManagedModulesCUDA::set_pointers(managed_module.dev(), this);
    error_on_create = error;
}

SDemagCUDA::~SDemagCUDA()
{
    // the CPU module goes on from the last field of the device (shown and output as before)
    if (cpu_module_destroyed || sm_Vals.is_null()) return;
    VEC<DBL3>& cpu = pSDemag->sm_Vals;
    if (cpu.linear_size() && V3::get_gpu_size(sm_Vals.dev()) == cpu.linear_size()) (void)V3::copy_to_cpu(sm_Vals.dev(), cpu);
}

cuSZ3 SDemagCUDA::grid_cells() const
{
    const SZ3 n_fm = pSMesh->n_fm;
    return n_fm.dim() ? cuSZ3(n_fm.x, n_fm.y, n_fm.z) : cuSZ3(1, 1, 1);
}

cuReal3 SDemagCUDA::grid_cellsize() const { return cuReal3(pSMesh->h_fm); }

bool SDemagCUDA::dimensions_current() const
{
    const cuReal3 hg = grid_cellsize();
    return n == grid_cells() && std::fabs(h.x - hg.x) < LENGTH_TOLERANCE_SINGLE && std::fabs(h.y - hg.y) < LENGTH_TOLERANCE_SINGLE &&
           std::fabs(h.z - hg.z) < LENGTH_TOLERANCE_SINGLE && pbc_images == pSDemag->demag_pbc_images;
}

void SDemagCUDA::release_grid_arrays()
{
    V3::clear(sm_M.dev());
    V3::clear(sm_Vals.dev());
    in_count = out_count = 0;
    transfer_ready = false;
}

ErrorRecord SDemagCUDA::build_transfers()
{
    ErrorRecord error(std::string("SDemagCUDA"));
    transfer_ready = false;

    // the CPU module's transfer of its grid array over the meshes of now
    error = pSDemag->Initialize_SuperMesh_Transfer();
    if (error.error_code) return error;
    const VEC<DBL3>& cpu = pSDemag->sm_Vals;
    const Transfer<DBL3>& t = cpu.transfer;

    // every sizing clears a transfer: the arrays first
    const cuReal3 hg = grid_cellsize();
    const cuRect rect(pSMesh->sMeshRect_fm);
    if (!V3::resize(sm_M.dev(), hg, rect) || !V3::resize(sm_Vals.dev(), hg, rect) ||
        V3::get_gpu_size(sm_M.dev()) != cpu.linear_size()) {
        release_grid_arrays();
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    V3::set(sm_Vals.dev(), cpu.linear_size(), cuReal3());

    // the mesh twins in the order of the CPU lists
    afm_present = pSDemag->afm_present;
    T3::Meshes meshes;
    for (const VEC<DBL3>* M : t.mesh_in) {
        MeshArrays arrays;
        if (!mesh_arrays_of(*pSMesh, M, no_second.dev(), arrays)) {
            error.context_texts.push_back("SDemagCUDA: a mesh of the super-mesh demag is not on the GPU");
            return error.set_error(ERRCODE_GPU_CRIT);
        }
        meshes.in.push_back(arrays.in);
        meshes.out.push_back(arrays.out);
        if (afm_present) {
            meshes.in2.push_back(arrays.in2);
            meshes.out2.push_back(arrays.out2);
        }
    }
    if (!T3::set_up(V3::transfer_of(sm_M.dev()), meshes, cpu)) {
        release_grid_arrays();
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    in_count = t.transfer_in_info_size;
    out_count = t.transfer_out_info_size;
    transfer_ready = true;
    return error;
}

ErrorRecord SDemagCUDA::Initialize()
{
    ErrorRecord error(std::string("SDemagCUDA"));
    if (pSDemag->use_multilayered_convolution) return initialize_multilayered();

    if (!dimensions_current()) {
        kernel_ready = false;
        error = SetDimensions(grid_cells(), grid_cellsize(), true, pSDemag->demag_pbc_images);
        if (error.error_code) return error;
    }
    if (!kernel_ready) {
        // in device memory first (the host calculation when that fails), or on the host alone
        const bool on_gpu = pSMesh->kernel_initialize_on_gpu;
        error = n.z == 1 ? Calculate_Demag_Kernels_2D(true, on_gpu) : Calculate_Demag_Kernels_3D(true, on_gpu);
        if (error.error_code) return error;
        kernel_ready = true;
    }
    if (!initialized || !transfer_ready) {
        ErrorRecord built = build_transfers();
        if (built.error_code) {
            initialized = false;
            return built;
        }
    }
    initialized = true;
    return error;
}

ErrorRecord SDemagCUDA::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(std::string("SDemagCUDA"));
    // the mesh twins' arrays may have changed: the transfer lists are built again
    transfer_ready = false;
    if (pSDemag->use_multilayered_convolution) {
        Uninitialize();
        release_grid_arrays();
        // the convolution on the super-mesh grid is not used: its arrays are released
        kernel_ready = false;
        if (n != cuSZ3(1, 1, 1)) error = SetDimensions(cuSZ3(1, 1, 1), grid_cellsize(), true, INT3());
        return error;
    }
    if (dimensions_current() && cfgMessage != CONFIGCHANGE_DEMAGOPTIONS) return error;

    Uninitialize();
    release_grid_arrays();
    kernel_ready = false;
    error = SetDimensions(grid_cells(), grid_cellsize(), true, pSDemag->demag_pbc_images);
    return error;
}

cu_obj<cuVEC<cuReal3>>* SDemagCUDA::SuperMeshField()
{
    if (!transfer_ready || sm_Vals.is_null() || !V3::get_gpu_size(sm_Vals.dev())) return nullptr;
    return &sm_Vals;
}

std::vector<SDemag_DemagCUDA*> SDemagCUDA::layer_twins(ErrorRecord& error) const
{
    std::vector<SDemag_DemagCUDA*> twins;
    for (SDemag_Demag* layer : pSDemag->pSDemag_Demag) {
        SDemag_DemagCUDA* twin = dynamic_cast<SDemag_DemagCUDA*>(layer->pModuleCUDA);
        if (!twin) {
            error.context_texts.push_back("SDemagCUDA: a layer of the multilayered convolution has no GPU twin");
            error.set_error(ERRCODE_GPU_CRIT);
            return {};
        }
        twins.push_back(twin);
    }
    return twins;
}

ErrorRecord SDemagCUDA::initialize_multilayered()
{
    ErrorRecord error(std::string("SDemagCUDA"));
    // the CPU module and its layers: kernels, transfers and energy weights, calculated on the
    // host; a layer whose CPU side is set up again is built again
    bool rebuild = !pSDemag->initialized;
    for (SDemag_Demag* layer : pSDemag->pSDemag_Demag) rebuild = rebuild || !layer->initialized;
    error = pSDemag->Initialize();
    if (error.error_code) {
        initialized = false;
        return error;
    }
    for (SDemag_Demag* layer : pSDemag->pSDemag_Demag) {
        error = layer->Initialize();
        if (error.error_code) {
            initialized = false;
            return error;
        }
    }
    const std::vector<SDemag_DemagCUDA*> twins = layer_twins(error);
    if (error.error_code) {
        initialized = false;
        return error;
    }
    // the layers share kernels: when one is built again, all are, every collection sized and
    // given its rectangles before any calculates its kernels
    for (SDemag_DemagCUDA* twin : twins) rebuild = rebuild || !twin->initialized;
    if (rebuild) {
        for (SDemag_DemagCUDA* twin : twins) twin->Uninitialize();
        for (SDemag_DemagCUDA* twin : twins) {
            error = twin->Prepare();
            if (error.error_code) {
                initialized = false;
                return error;
            }
        }
        for (SDemag_DemagCUDA* twin : twins) {
            error = twin->Build(twins, pSMesh->kernel_initialize_on_gpu);
            if (error.error_code) {
                initialized = false;
                return error;
            }
        }
    }
    else {
        // the display arrays as the CPU layers keep them now (a mesh's first layer, which holds
        // them, comes before its other layers)
        for (SDemag_DemagCUDA* twin : twins) {
            error = twin->UpdateDisplay();
            if (error.error_code) {
                initialized = false;
                return error;
            }
        }
    }
    initialized = true;
    return error;
}

void SDemagCUDA::multilayered_update()
{
    ErrorRecord error(std::string("SDemagCUDA"));
    const std::vector<SDemag_DemagCUDA*> twins = layer_twins(error);
    if (error.error_code || twins.empty()) return;
    for (SDemag_DemagCUDA* twin : twins)
        if (!twin->initialized) return;

    SDemag& sd = *pSDemag;
    int level = std::clamp(pSMesh->GetEvaluationSpeedup(), 0, (int)SDemag_DemagCUDA::MAX_SLOTS);
    // stored fields not sized for this level (the layers size them when they are built)
    for (SDemag_DemagCUDA* twin : twins)
        if (twin->slot_level < level) level = 0;
    enum class Branch { Full, Store, Extrapolate } branch = Branch::Full;
    if (level) {
        // a stored field of a trial taken back leaves the history before anything reads it
        sd.take_back_stores(pSMesh->GetEvaluationStamp(), sd.num_Hdemag_saved);
        if (pSMesh->IsSpeedupUpdateDue()) branch = Branch::Store;
        else if (sd.num_Hdemag_saved >= level) branch = Branch::Extrapolate;
    }

    // the layers' display arrays restart at every evaluation, as the CPU layers' do; an
    // extrapolated evaluation leaves them empty
    for (SDemag_DemagCUDA* twin : twins) twin->ZeroDisplay();

    if (branch == Branch::Extrapolate) {
        SpeedupWeights clock;
        clock.saved_times = sd.saved_times;
        double w[DemagBase::MAX_SAVED_FIELDS];
        clock.extrapolation_weights(level, pSMesh->GetSubStepTime(), w);
        std::array<float, SDemag_DemagCUDA::MAX_SLOTS> weights{};
        for (int k = 0; k < level; k++) weights[k] = static_cast<float>(w[k]);
        // the energy stays that of the last full or storing evaluation
        for (SDemag_DemagCUDA* twin : twins) twin->Extrapolate(level, weights);
        return;
    }

    // every spectrum is complete before any product reads it
    for (SDemag_DemagCUDA* twin : twins) twin->Forward();
    for (SDemag_DemagCUDA* twin : twins) twin->Products(twins);

    int slot = 0;
    if (branch == Branch::Store) {
        const double t = pSMesh->GetSubStepTime();
        // (a field stored at this time was of another state: this one takes its slot)
        if (const int k = sd.slot_at_time(level, t); k >= 0) slot = k + 1;
        else if (sd.num_Hdemag_saved < level) {
            slot = sd.take_free_slot(sd.num_Hdemag_saved) + 1;
            sd.saved_times[slot - 1] = t;
        }
        else {
            slot = sd.speedup_slot_to_overwrite(level);
            // at level 1 the one stored time is never used
            if (level > 1) sd.saved_times[slot - 1] = t;
        }
        sd.stamp_store(slot - 1, pSMesh->GetEvaluationStamp());
    }
    ZeroEnergy();
    for (std::size_t k = 0; k < twins.size(); k++) {
        twins[k]->Inverse(slot);
        SDemag_Add_Weighted_Energy(energy.dev(), twins[k]->energy.dev(),
                                   static_cast<float>(pSDemag->pSDemag_Demag[k]->energy_density_weight));
    }
}

void SDemagCUDA::UpdateField()
{
    if (pSDemag->use_multilayered_convolution) {
        if (initialized) multilayered_update();
        return;
    }
    // nothing to convolve, or a grid changed without the configuration message yet
    if (!initialized || !transfer_ready || pSDemag->use_multilayered_convolution || !pSMesh->n_fm.dim() ||
        grid_cells() != n)
        return;
    const std::size_t cells = n.dim();
    const cu_ptr<V3> M = sm_M.dev();
    const cu_ptr<T3> t = V3::transfer_of(M);

    V3::set(M, cells, cuReal3());
    if (afm_present) T3::transfer_in_averaged(t, in_count, V3::quantity_slot(M));
    else T3::transfer_in(t, in_count, V3::quantity_slot(M));

    ZeroEnergy();
    Convolute(M, sm_Vals.dev(), energy.dev(), true, true);

    if (afm_present) T3::transfer_out_duplicated(t, out_count, V3::quantity_slot(sm_Vals.dev()), 0);
    else T3::transfer_out(t, out_count, V3::quantity_slot(sm_Vals.dev()), 0);
}
