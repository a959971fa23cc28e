#include "transport/Heat.h"

#include "core/ConfigChange.h"
#include "meshes/Mesh.h"
#include "meshes/MeshOwner.h"
#include "transport/HeatMeshSteps.h"

template class HeatModule<Mesh>;
template class ProgramState<Heat, HeatSavedTypes, std::tuple<>>;

Heat::Heat(Mesh* pMesh_)
    : HeatModule<Mesh>(pMesh_),
      ProgramState<Heat, HeatSavedTypes, std::tuple<>>(this, saved_settings(), {}),
      pMesh(pMesh_), pSMesh(pMesh_->pSMesh)
{
    error_on_create = Set_TMType(-1);
    // with the GPU enabled the twin is switched on here once the GPU layer exists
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
    Uninitialize();
    // the message goes on to the GPU twin here once it exists
    return heat_mesh::update_configuration(*pMesh, pMesh->M, *this, cfgMessage, "Heat");
}
