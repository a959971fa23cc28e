/*
 * Sets up and reconfigures the heat flow of an atomistic mesh, and compiles the shared template
 * that holds the rest of the module. The constructor creates the thermal arrays before any GPU
 * twin. A configuration change clears the initialised state, so Initialize has to run again and
 * set the Robin faces anew.
 */
#include "atomistic/Atom_Heat.h"

#include "atomistic/Atom_HeatCUDA.h"
#include "atomistic/Atom_Mesh.h"
#include "core/ConfigChange.h"
#include "meshes/SimulationSharedData.h"
#include "transport/HeatMeshSteps.h"

template class HeatModule<Atom_Mesh>;
template class ProgramState<Atom_Heat, Atom_HeatSavedTypes, std::tuple<>>;

Atom_Heat::Atom_Heat(Atom_Mesh* pMesh_)
    : HeatModule<Atom_Mesh>(pMesh_),
      ProgramState<Atom_Heat, Atom_HeatSavedTypes, std::tuple<>>(this, saved_settings(), {}),
      atom_mesh(pMesh_), pSMesh(pMesh_->pSMesh)
{
    // the thermal arrays exist on return
    error_on_create = Set_TMType(-1);
    if (SimulationSharedData::cudaEnabled && !error_on_create) error_on_create = SetGPUState(true);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Configuration

ErrorRecord Atom_Heat::Initialize()
{
    initialized = true;
    SetRobinBoundaryConditions();
    return ErrorRecord("Atom_Heat");
}

ErrorRecord Atom_Heat::UpdateConfiguration(int cfgMessage)
{
    Uninitialize();
    ErrorRecord error = heat_mesh::update_configuration(*atom_mesh, atom_mesh->M1, *this, cfgMessage, "Atom_Heat");
    // the twin sizes the device arrays as the CPU ones have just been sized
    if (!error.error_code && pModuleCUDA) error = pModuleCUDA->UpdateConfiguration(cfgMessage);
    return error;
}

ErrorRecord Atom_Heat::CreateCUDAModule()
{
    return make_twin<Atom_HeatCUDA>(ErrorRecord("Atom_Heat"), atom_mesh->paMeshCUDA, atom_mesh, pSMesh, static_cast<HeatBase*>(this));
}
