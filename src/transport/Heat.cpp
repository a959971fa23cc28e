/*
 * Ties the shared heat-flow code to one mesh and to its GPU twin. A configuration change runs the
 * CPU sizing first and the twin's update after it, since the twin loads what the CPU side has just
 * sized. Both construction and sizing report failure through an ErrorRecord.
 */
#include "transport/Heat.h"

#include "core/ConfigChange.h"
#include "meshes/Mesh.h"
#include "meshes/MeshCUDA.h"
#include "meshes/MeshOwner.h"
#include "meshes/SimulationSharedData.h"
#include "transport/HeatCUDA.h"
#include "transport/HeatMeshSteps.h"

template class HeatModule<Mesh>;
template class ProgramState<Heat, HeatSavedTypes, std::tuple<>>;

Heat::Heat(Mesh* pMesh_)
    : HeatModule<Mesh>(pMesh_),
      ProgramState<Heat, HeatSavedTypes, std::tuple<>>(this, saved_settings(), {}),
      pMesh(pMesh_), pSMesh(pMesh_->pSMesh)
{
    error_on_create = Set_TMType(-1);
    // with the GPU enabled the twin is made at once
    if (SimulationSharedData::cudaEnabled && !error_on_create.error_code) error_on_create = SetGPUState(true);
}

ErrorRecord Heat::CreateCUDAModule()
{
    return make_twin<HeatCUDA>(ErrorRecord("Heat"), pMesh->pMeshCUDA, pMesh, pSMesh, static_cast<HeatBase*>(this));
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Configuration

ErrorRecord Heat::Initialize()
{
    SetRobinBoundaryConditions();
    initialized = true;
    return ErrorRecord("Heat");
}

ErrorRecord Heat::UpdateConfiguration(int cfgMessage)
{
    // Drops the ready flag before anything is resized, so Initialize has to run again after every
    // configuration change, a failed one included.
    Uninitialize();
    ErrorRecord error = heat_mesh::update_configuration(*pMesh, pMesh->M, *this, cfgMessage, "Heat", &pMesh->mesh_shape);
    // the twin sizes the device arrays as the CPU ones have just been sized
    if (!error.error_code && pModuleCUDA) error = pModuleCUDA->UpdateConfiguration(cfgMessage);
    return error;
}
