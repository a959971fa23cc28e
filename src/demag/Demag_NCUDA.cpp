#include "demag/Demag_NCUDA.h"

#include "demag/DemagDefs.h"
#include "meshes/MeshCUDA.h"
#include "meshes/MeshDefs.h"

namespace {

// the output quantity e_demag, whose rectangle form needs the display arrays
using demag_defs::DATA_E_DEMAG;

}  // namespace

Demag_NCUDA::Demag_NCUDA(MeshCUDA* pMeshCUDA) : mesh_gpu(pMeshCUDA)
{
    ErrorRecord error(std::string("Demag_NCUDA"));
    if (!base_allocated() || !mesh_gpu) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    // the base wrote the record already; a failed write shows only here
    else error = ManagedModulesCUDA::set_pointers(managed_module.dev(), this);
    error_on_create = error;
}

ErrorRecord Demag_NCUDA::Initialize()
{
    ErrorRecord error(std::string("Demag_NCUDA"));
    const MeshCUDA& mesh = *mesh_gpu;
    const bool output_wanted = mesh.IsOutputDataSet_withRect(DATA_E_DEMAG);
    const bool show_field = mesh.GetFieldDisplayModule() == MOD_DEMAG_N || output_wanted;
    const bool show_energy = mesh.GetEnergyDisplayModule() == MOD_DEMAG_N || output_wanted;
    error = UpdateModuleDisplayArrays(cuReal3(mesh.h), cuRect(mesh.meshRect), show_field, show_energy, false);
    if (!error) initialized = true;
    return error;
}

ErrorRecord Demag_NCUDA::UpdateConfiguration(int /*cfgMessage*/)
{
    Uninitialize();
    return ErrorRecord(std::string("Demag_NCUDA"));
}

void Demag_NCUDA::UpdateField()
{
    const int type = mesh_gpu->GetMeshType();
    if (type != MESHTYPE_FERROMAGNETIC && type != MESHTYPE_ANTIFERROMAGNETIC) return;
    // the energy and the display arrays only on the sub-step that completes the time step
    const bool do_reduction = mesh_gpu->IsTimeStepComplete();
    if (do_reduction) ZeroEnergy();
    const auto launch = type == MESHTYPE_FERROMAGNETIC ? Demag_NCUDA_FM_UpdateField : Demag_NCUDA_AFM_UpdateField;
    launch(mesh_gpu->n.dim(), mesh_gpu->managed_mesh.dev(), managed_module.dev(), do_reduction);
}
