/*
 * Runs the roughness field on the GPU from a tensor that the CPU holder has computed. Initialize
 * brings the holder up first, checks the cell counts, uploads both halves of F and only then
 * publishes their device addresses in the mesh record. UpdateField picks the launch for one or two
 * sub-lattices and does nothing until that has succeeded. A configuration change just drops the
 * initialised flag, which makes the next Initialize upload F again.
 */
#include "modules/RoughnessCUDA.h"

#include <string>

#include "meshes/MeshCUDA.h"
#include "meshes/MeshDefs.h"
#include "modules/Roughness.h"

namespace roughness_cuda_host {

// the output quantity of the roughness energy (shown over a rectangle)
constexpr int DATA_E_ROUGH = 25;

} // namespace roughness_cuda_host

RoughnessCUDA::RoughnessCUDA(MeshCUDA* pMeshCUDA, Roughness* pHolder) : mesh_gpu(pMeshCUDA), cpu_module(pHolder)
{
    ErrorRecord error(std::string("RoughnessCUDA"));
    // A constructor returns nothing, so a failure is left in error_on_create; the module's own
    // pointers are set only once the device objects exist.
    if (!base_allocated() || !mesh_gpu || Fmul_diag.is_null() || Fmul_offdiag.is_null()) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    else error = ManagedModulesCUDA::set_pointers(managed_module.dev(), this);
    error_on_create = error;
}

RoughnessCUDA::~RoughnessCUDA() { set_RoughnessCUDA_pointers(true); }

void RoughnessCUDA::set_RoughnessCUDA_pointers(bool withdraw)
{
    if (!mesh_gpu || mesh_gpu->managed_mesh.is_null()) return;
    const cu_ptr<ManagedMeshCUDA> record = mesh_gpu->managed_mesh.dev();
    const std::pair<cuVEC<cuReal3>* ManagedMeshCUDA::*, const cu_obj<cuVEC<cuReal3>>*> fields[] = {
        {&ManagedMeshCUDA::pFmul_1, &Fmul_diag}, {&ManagedMeshCUDA::pFmul_2, &Fmul_offdiag}};
    for (const auto& [field, mine] : fields) {
        cuVEC<cuReal3>* const address = mine->dev().device_address();
        if (!address) continue;
        // Withdrawing first reads the record back: an address written by another twin differs from
        // this one's and stays, so a late destructor cannot blank its successor's entry.
        if (!withdraw) set_gpu_value(record.member(field), address);
        else if (get_gpu_value(record.member(field)) == address)
            set_gpu_value(record.member(field), static_cast<cuVEC<cuReal3>*>(nullptr));
    }
}

ErrorRecord RoughnessCUDA::Initialize()
{
    ErrorRecord error(std::string("RoughnessCUDA"));
    // the holder's failure is the twin's: without its F the kernel has nothing to read
    if (!cpu_module->initialized) {
        error = cpu_module->Initialize();
        if (error.error_code) {
            initialized = false;
            return error;
        }
    }

    const MeshCUDA& mesh = *mesh_gpu;
    if (!initialized) {
        const std::size_t cells = mesh.n.dim();
        // the kernel reads F at every cell of M
        if (cpu_module->Fmul_diag.linear_size() != cells || cpu_module->Fmul_offdiag.linear_size() != cells)
            return error.set_error(ERRCODE_INCORRECTCONFIG);
        if (!cuVEC<cuReal3>::set_from_cpu(Fmul_diag.dev(), cpu_module->Fmul_diag) ||
            !cuVEC<cuReal3>::set_from_cpu(Fmul_offdiag.dev(), cpu_module->Fmul_offdiag))
            return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }

    // Selecting this output quantity turns on both display arrays, even when neither display shows
    // the roughness module.
    const bool output_set = mesh.IsOutputDataSet_withRect(roughness_cuda_host::DATA_E_ROUGH);
    const bool show_field = mesh.GetFieldDisplayModule() == MOD_ROUGHNESS || output_set;
    const bool show_energy = mesh.GetEnergyDisplayModule() == MOD_ROUGHNESS || output_set;
    error = UpdateModuleDisplayArrays(cuReal3(mesh.h), cuRect(mesh.meshRect), show_field, show_energy,
                                      mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC);
    initialized = !error.error_code;
    // Published on each successful call, also when F was not copied again.
    if (initialized) set_RoughnessCUDA_pointers();
    return error;
}

ErrorRecord RoughnessCUDA::UpdateConfiguration(int /*cfgMessage*/)
{
    Uninitialize();
    return ErrorRecord(std::string("RoughnessCUDA"));
}

void RoughnessCUDA::UpdateField()
{
    if (!initialized) return;
    const int type = mesh_gpu->GetMeshType();
    if (type != MESHTYPE_FERROMAGNETIC && type != MESHTYPE_ANTIFERROMAGNETIC) return;
    // Energy is wanted only when a time step completes; the old sum is cleared just before a
    // launch that reduces, and evaluations in between leave the last value alone.
    const bool do_reduction = mesh_gpu->IsTimeStepComplete();
    if (do_reduction) ZeroEnergy();
    const auto launch = type == MESHTYPE_FERROMAGNETIC ? RoughnessCUDA_FM_UpdateField : RoughnessCUDA_AFM_UpdateField;
    launch(mesh_gpu->n.dim(), mesh_gpu->managed_mesh.dev(), Fmul_diag.dev(), Fmul_offdiag.dev(), managed_module.dev(), do_reduction);
}
