/*
 * Lookups by mesh name, mesh id or module id, built on the owner's virtual list calls; both mesh
 * scans stop at the first match, so a duplicate resolves to its earliest entry.
 */
#include "meshes/MeshOwner.h"

#include "meshes/MeshBase.h"

std::string MeshOwner::GetMeshNameFromId(int meshId) const
{
    for (int i = 0; i < GetNumMeshes(); i++) {
        const MeshBase* m = GetMesh(i);
        if (m && m->get_id() == meshId) return GetMeshName(i);
    }
    return std::string();
}

MeshBase* MeshOwner::FindMesh(const std::string& name) const
{
    for (int i = 0; i < GetNumMeshes(); i++)
        if (GetMeshName(i) == name) return GetMesh(i);
    return nullptr;
}

bool MeshOwner::IsSuperMeshModuleSet(int moduleID) const
{
    return moduleID >= 0 && GetSuperMeshModules().is_id_set(LUTId(moduleID, 0));
}

ErrorRecord MeshOwner::HandBackTwinArrays(MeshBase& mesh) { return mesh.copy_own_twin_arrays_to_cpu(); }
