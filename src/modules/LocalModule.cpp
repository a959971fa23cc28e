#include "modules/LocalModule.h"

#include <utility>

#include "meshes/SimulationSharedData.h"

LocalModule::LocalModule(Mesh* pMesh, std::string class_name_) : owner_mesh(pMesh), class_name(std::move(class_name_)) {}

void LocalModule::finish_construction()
{
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    if (SimulationSharedData::cudaEnabled && !error_on_create) error_on_create = SetGPUState(true);
}

void LocalModule::initialize_display(ErrorRecord& error, int moduleID, int outputID)
{
    const Mesh& mesh = *owner_mesh;
    const bool output_wanted = mesh.IsOutputDataSet_withRect(outputID);
    const bool show_field = mesh.Module_Heff_Display == moduleID || output_wanted;
    const bool show_energy = mesh.Module_Energy_Display == moduleID || output_wanted;
    error = UpdateModuleDisplayArrays(mesh.h, mesh.meshRect, show_field, show_energy,
                                      mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC);
    if (!error) initialized = true;
}

ErrorRecord LocalModule::UpdateConfiguration(int /*cfgMessage*/)
{
    ErrorRecord error(class_name);
    Uninitialize();
    return error;
}

ErrorRecord LocalModule::CreateCUDAModule()
{
    // the twin is created on the mesh's twin, which exists only with the device layer
    return ErrorRecord(class_name);
}
