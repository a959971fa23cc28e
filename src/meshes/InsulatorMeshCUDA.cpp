#include "meshes/InsulatorMeshCUDA.h"

#include "meshes/InsulatorMesh.h"

InsulatorMeshCUDA::InsulatorMeshCUDA(InsulatorMesh* pMesh_) : MeshCUDA(pMesh_), pMesh(pMesh_) {}

// the arrays are sized by the base and by the modules' twins
ErrorRecord InsulatorMeshCUDA::UpdateConfiguration(int /*cfgMessage*/) { return ErrorRecord(std::string("InsulatorMeshCUDA")); }

float InsulatorMeshCUDA::CheckMoveMesh(bool /*antisymmetric*/, double /*threshold*/) { return 0.0f; }
