#include "meshes/FMeshCUDA.h"

#include "meshes/FMesh.h"
#include "meshes/MagneticMeshCUDA.h"

FMeshCUDA::FMeshCUDA(FMesh* pMesh_) : MeshCUDA(pMesh_), pMesh(pMesh_)
{
    if (mc_zero_field.is_null()) creation_failed();
}

ErrorRecord FMeshCUDA::UpdateConfiguration(int cfgMessage)
{
    using Mirror = decltype(Ms)::Mirror;
    const float Ms_value = Ms.is_null() ? 0.0f : get_gpu_value(Ms.dev().member(&Mirror::current_value));
    return magnetic_twin::update_configuration(*this, "FMeshCUDA", cfgMessage, false, Ms_value, 0.0f);
}

float FMeshCUDA::CheckMoveMesh(bool antisymmetric, double threshold)
{
    return magnetic_twin::check_move_mesh(*this, pMesh->move_mesh_trigger, antisymmetric, threshold);
}

bool FMeshCUDA::GetMeshExchangeCoupling() { return pMesh->exchange_couple_to_meshes; }
