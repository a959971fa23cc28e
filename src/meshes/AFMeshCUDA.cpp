#include "meshes/AFMeshCUDA.h"

#include "meshes/AFMesh.h"
#include "meshes/MagneticMeshCUDA.h"

AFMeshCUDA::AFMeshCUDA(AFMesh* pMesh_) : MeshCUDA(pMesh_), pMesh(pMesh_) {}

ErrorRecord AFMeshCUDA::UpdateConfiguration(int cfgMessage)
{
    using Mirror = decltype(Ms_AFM)::Mirror;
    const cuVAL2<float> Ms_pair = Ms_AFM.is_null() ? cuVAL2<float>() : get_gpu_value(Ms_AFM.dev().member(&Mirror::current_value));
    return magnetic_twin::update_configuration(*this, "AFMeshCUDA", cfgMessage, true, Ms_pair.x, Ms_pair.y);
}

float AFMeshCUDA::CheckMoveMesh(bool antisymmetric, double threshold)
{
    return magnetic_twin::check_move_mesh(*this, pMesh->move_mesh_trigger, antisymmetric, threshold);
}

bool AFMeshCUDA::GetMeshExchangeCoupling() { return pMesh->exchange_couple_to_meshes; }
