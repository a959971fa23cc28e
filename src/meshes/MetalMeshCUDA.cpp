#include "meshes/MetalMeshCUDA.h"

#include "meshes/MetalMesh.h"

MetalMeshCUDA::MetalMeshCUDA(MetalMesh* pMesh_) : MeshCUDA(pMesh_), pMesh(pMesh_) {}

// the arrays are sized by the base and by the modules' twins
ErrorRecord MetalMeshCUDA::UpdateConfiguration(int /*cfgMessage*/) { return ErrorRecord(std::string("MetalMeshCUDA")); }

float MetalMeshCUDA::CheckMoveMesh(bool /*antisymmetric*/, double /*threshold*/) { return 0.0f; }
