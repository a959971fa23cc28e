/*
 * Keeps the GPU copy of the displacement and strain in step with the CPU module's arrays and
 * launches the field kernel that reads them. Data flows one way, from the CPU mesh through
 * CopyStrainToGPU() into the mesh twin, on construction if sizes differ, on messages that resize
 * the arrays, and when the holder sets a new strain. The arrays belong to the mesh twin, so this
 * class has to empty them when the holder goes away.
 */
#include "modules/MElasticCUDA.h"

#include "core/ConfigChange.h"
#include "meshes/Mesh.h"
#include "meshes/MeshCUDA.h"
#include "modules/MElastic.h"

namespace melastic_cuda_host {

// the messages on which the holder sizes the mechanical arrays
bool resizes_strain(int cfgMessage)
{
    // Has to list the same messages as the switch in MElastic::UpdateConfiguration(); one missing
    // here would leave the GPU arrays at their old size.
    switch (cfgMessage) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHSHAPE:
    case CONFIGCHANGE_MESHRECT:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED: return true;
    default: return false;
    }
}

} // namespace melastic_cuda_host

MElasticCUDA::MElasticCUDA(MeshCUDA* pMeshCUDA, MElastic* pHolder)
    : LocalModuleCUDA(pMeshCUDA, "MElasticCUDA", MOD_MELASTIC, MELASTIC_DATA_E, SublatticeForms::both),
      owner_mesh(pMeshCUDA ? pMeshCUDA->pMesh : nullptr), cpu_module(pHolder)
{
    // Comes before owner_mesh is dereferenced, as that is null without a mesh twin.
    if (error_on_create.error_code) return;
    // the mesh twin copied the holder's arrays when it was made; a module made on the GPU has
    // sized them since
    const Mesh& mesh = *owner_mesh;
    // Compares total cell counts, not values or the split over the axes.
    auto matches = [](const cu_obj<cuVEC_VC<cuReal3>>& gpu, const VEC_VC<DBL3>& cpu) {
        return !gpu.is_null() && cuVEC_VC<cuReal3>::get_n(gpu.dev()).dim() == cpu.linear_size();
    };
    if (matches(mesh_gpu->u_disp, mesh.u_disp) && matches(mesh_gpu->strain_diag, mesh.strain_diag) &&
        matches(mesh_gpu->strain_odiag, mesh.strain_odiag))
        return;
    if (CopyStrainToGPU().error_code) {
        // no half-copied strain stays behind: the holder keeps the whole of it
        clear_gpu_strain();
        ErrorRecord error(class_name);
        error_on_create = error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
}

void MElasticCUDA::clear_gpu_strain()
{
    for (auto* array : {&mesh_gpu->u_disp, &mesh_gpu->strain_diag, &mesh_gpu->strain_odiag})
        if (!array->is_null()) cuVEC_VC<cuReal3>::clear(array->dev());
}

MElasticCUDA::~MElasticCUDA()
{
    // The flag separates removal of the holder from merely switching the GPU off.
    if (cpu_module_destroyed && mesh_gpu) clear_gpu_strain();
}

ErrorRecord MElasticCUDA::CopyStrainToGPU()
{
    ErrorRecord error(class_name);
    const Mesh& mesh = *owner_mesh;
    auto copy = [](cu_obj<cuVEC_VC<cuReal3>>& gpu, const VEC_VC<DBL3>& cpu) {
        if (gpu.is_null()) return false;
        // An empty CPU array empties its GPU counterpart and counts as success.
        if (!cpu.linear_size()) {
            cuVEC_VC<cuReal3>::clear(gpu.dev());
            return true;
        }
        return cuVEC_VC<cuReal3>::set_from_cpu(gpu.dev(), cpu);
    };
    bool ok = copy(mesh_gpu->u_disp, mesh.u_disp);
    // The copy stands left of && so that it runs even after an earlier failure; the other order
    // would skip it.
    ok = copy(mesh_gpu->strain_diag, mesh.strain_diag) && ok;
    ok = copy(mesh_gpu->strain_odiag, mesh.strain_odiag) && ok;
    if (!ok) error.set_error(ERRCODE_GPU_CRIT);
    return error;
}

ErrorRecord MElasticCUDA::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(class_name);
    Uninitialize();
    // The holder forwards a message after sizing its own arrays, so the copy reads the new ones.
    if (melastic_cuda_host::resizes_strain(cfgMessage) && CopyStrainToGPU().error_code) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    return error;
}

void MElasticCUDA::UpdateField()
{
    const bool do_reduction = begin_update();
    MElasticCUDA_UpdateField_FM(mesh_cells(), mesh_gpu->managed_mesh.dev(), managed_module.dev(), do_reduction);
}
