/*
 * Carries a CPU field module through construction, configuration, display sizing and torque.
 * UpdateConfiguration here drops the initialized flag, which initialize_display sets again once
 * the display arrays are sized. While pModuleCUDA exists, configuration messages are passed on to
 * it.
 */
#include "modules/LocalModule.h"

#include <utility>

#include "meshes/MeshCUDA.h"
#include "meshes/SimulationSharedData.h"

LocalModule::LocalModule(Mesh* pMesh, std::string class_name_) : owner_mesh(pMesh), class_name(std::move(class_name_)) {}

void LocalModule::finish_construction()
{
    // A virtual call made in the most derived constructor reaches that class's override; from
    // LocalModule's own constructor it would stop here.
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    if (SimulationSharedData::cudaEnabled && !error_on_create) error_on_create = SetGPUState(true);
}

void LocalModule::initialize_display(ErrorRecord& error, int moduleID, int outputID)
{
    // A torque output needs only the field: with outputID 23, a set output 56 requests the field
    // array but not the energy array.
    const Mesh& mesh = *owner_mesh;
    const bool output_wanted = mesh.IsOutputDataSet_withRect(outputID);
    const bool torque_wanted = torque_output_of(outputID) >= 0 && mesh.IsOutputDataSet(torque_output_of(outputID));
    const bool show_field = mesh.Module_Heff_Display == moduleID || output_wanted || torque_wanted;
    const bool show_energy = mesh.Module_Energy_Display == moduleID || output_wanted;
    error = UpdateModuleDisplayArrays(mesh.h, mesh.meshRect, show_field, show_energy,
                                      mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC);
    if (!error) initialized = true;
}

void LocalModule::forward_to_twin(ErrorRecord& error, int cfgMessage)
{
    if (pModuleCUDA && !error.error_code) error = pModuleCUDA->UpdateConfiguration(cfgMessage);
}

ErrorRecord LocalModule::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(class_name);
    Uninitialize();
    forward_to_twin(error, cfgMessage);
    return error;
}

ErrorRecord LocalModule::CreateCUDAModule()
{
    // a module without a twin class stays on the CPU
    return ErrorRecord(class_name);
}

DBL3 LocalModule::GetTorque(Rect rect)
{
    // Both twins are needed, since the magnetisation comes from the mesh's.
    if (pModuleCUDA && owner_mesh->pMeshCUDA) {
        const cuReal3 t = pModuleCUDA->CalculateTorque(owner_mesh->pMeshCUDA->M, cuRect(rect));
        return DBL3(t.x, t.y, t.z);
    }
    return CalculateTorque(owner_mesh->M, rect);
}
