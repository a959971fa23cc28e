#include "platform/GpuQuery.h"
#include "supermesh/SuperMesh.h"
#include "supermesh/SuperMeshCUDA.h"

ErrorRecord SuperMesh::SetGPUState(bool status, int device)
{
    ErrorRecord error("SuperMesh");

    // only a listed device of this build's compute capability
    if (device < 0 || device >= (int)cudaDeviceList.size() ||
        cudaDeviceList[device].compute_capability != BUILD_COMPUTE_CAPABILITY)
        return error.set_error(ERRCODE_GPU_VERSIONMISMATCH);

    platform::gpu_query().select_device(device);

    if (status) {
        // the super-mesh's own twin comes before any mesh's
        if (!pSuperMeshCUDA) pSuperMeshCUDA = new SuperMeshCUDA(this);
        // its display scratch could not be had: nothing else goes to the GPU
        if (pSuperMeshCUDA->display_vec.is_null()) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        // serial Monte Carlo has no GPU form
        (void)Set_MonteCarlo_Serial(false, superMeshHandle);
    }
    else {
        // and goes before any mesh gives up its own
        delete pSuperMeshCUDA;
        pSuperMeshCUDA = nullptr;
    }

    // the switching stops at the first object that fails; the records are merged into ours
    if (!error.error_code) error = odeSolver.SetGPUState(status);
    if (!error.error_code) error = atom_odeSolver.SetGPUState(status);
    for (int i = 0; i < pMesh.size() && !error.error_code; i++) error = pMesh[i]->SetGPUState(status);
    for (int i = 0; i < pSMod.size() && !error.error_code; i++) error = pSMod[i]->SetGPUState(status);
    if (status && !error.error_code) error = check_gpu_forms();

    record_memory_figures();

    // everything switched so far is told, whatever happened
    error = UpdateConfiguration(CONFIGCHANGE_GPUSTATE);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::check_gpu_forms(const MeshBase* only) const
{
    ErrorRecord error("SuperMesh");
    if (!pSuperMeshCUDA) return error;
    auto check_list = [&](const vector_lut<Modules*>& modules, const std::string& owner) {
        for (int j = 0; j < modules.size() && !error.error_code; j++)
            if (modules[j] && !modules[j]->pModuleCUDA) {
                error = Modules::gpu_form_missing(modules.get_id_from_index(j).x);
                error.context_texts.push_back(owner);
            }
    };
    // the super-mesh's first: a super-mesh module's parts in the meshes have no handle of their own
    if (!only) check_list(pSMod, superMeshHandle);
    for (int i = 0; i < pMesh.size() && !error.error_code; i++)
        if (!only || pMesh[i] == only) check_list(pMesh[i]->pMod, pMesh.get_key_from_index(i));
    return error;
}
