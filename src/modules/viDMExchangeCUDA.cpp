#include "modules/viDMExchangeCUDA.h"

#include <string>

#include "gpu/cuVEC_VC.h"
#include "meshes/Mesh.h"
#include "meshes/MeshCUDA.h"
#include "meshes/MeshDefs.h"

viDMExchangeCUDA::viDMExchangeCUDA(MeshCUDA* pMeshCUDA) : mesh_gpu(pMeshCUDA)
{
    ErrorRecord error(std::string("viDMExchangeCUDA"));
    if (!base_allocated() || !mesh_gpu) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    // the base wrote the record already; a failed write shows only here
    else error = ManagedModulesCUDA::set_pointers(managed_module.dev(), this);
    error_on_create = error;
}

ErrorRecord viDMExchangeCUDA::Initialize()
{
    ErrorRecord error(std::string("viDMExchangeCUDA"));
    initialized = false;
    // no coupling across meshes: no face of the mesh is a contact, on the CPU and the device
    Mesh& mesh = *mesh_gpu->pMesh;
    mesh.M.clear_cmbnd_flags();
    bool flags_copied = cuVEC_VC<cuReal3>::copy_flags_from_cpu(mesh_gpu->M.dev(), mesh.M);
    if (mesh.M2.linear_size()) {
        mesh.M2.clear_cmbnd_flags();
        flags_copied = flags_copied && cuVEC_VC<cuReal3>::copy_flags_from_cpu(mesh_gpu->M2.dev(), mesh.M2);
    }
    if (!flags_copied) error.set_error(ERRCODE_GPU_CRIT);
    dmi_twin::initialize_display(*this, *mesh_gpu, MOD_VIDMEXCHANGE, error);
    if (!error.error_code) initialized = true;
    return error;
}

ErrorRecord viDMExchangeCUDA::UpdateConfiguration(int /*cfgMessage*/)
{
    ErrorRecord error(std::string("viDMExchangeCUDA"));
    Uninitialize();
    return error;
}

void viDMExchangeCUDA::UpdateField()
{
    dmi_twin::launch_field(*this, *mesh_gpu, viDMExchangeCUDA_FM_UpdateField, viDMExchangeCUDA_AFM_UpdateField);
}
