#include <algorithm>
#include <cmath>

#include "meshes/AdjustCellsize.h"
#include "meshes/MeshBase.h"
#include "meshes/MeshMemory.h"
#include "supermesh/GpuIndexRange.h"
#include "supermesh/SuperMesh.h"
#include "supermesh/SuperMeshTables.h"

namespace {

// Mesh names are saved one per line and the empty name means "every mesh" to several operations.
bool valid_mesh_name(const std::string& name)
{
    return !name.empty() && name.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

std::string no_mesh_text(const std::string& name) { return "no mesh named \"" + name + "\""; }

// The cell size of a new mesh: per axis the rectangle divided into round(L / h0) cells, clamped
// to 2048 x 2048 x 512 cells and at least one.
DBL3 default_cellsize(const Rect& rect, double h0)
{
    const DBL3 L = rect.size();
    auto axis = [h0](double extent, double max_cells) {
        double n = std::round(extent * (1.0 / h0));
        n = std::clamp(n, 1.0, max_cells);
        return extent / n;
    };
    return DBL3(axis(L.x, 2048.0), axis(L.y, 2048.0), axis(L.z, 512.0));
}

// Memory (host or device) a new mesh could not have: the mesh is taken out again and the set-up
// is as it was, so the failure is not critical (a critical one would reload the last file).
int refusal_of_memory(int code)
{
    if (code == ERRCODE_OUTOFMEMORY_CRIT) return ERRCODE_OUTOFMEMORY;
    if (code == ERRCODE_OUTOFGPUMEMORY_CRIT) return ERRCODE_OUTOFGPUMEMORY;
    return code;
}

bool out_of_memory(int code) { return refusal_of_memory(code) == ERRCODE_OUTOFMEMORY || refusal_of_memory(code) == ERRCODE_OUTOFGPUMEMORY; }

} // namespace

std::string SuperMesh::NewMeshNameRefusal(const std::string& name) const
{
    if (!valid_mesh_name(name)) return "a mesh name is one line of at least one character";
    if (name == superMeshHandle) return "the name \"" + name + "\" is taken: it names the super-mesh";
    if (contains(name)) return "the name \"" + name + "\" is taken: a mesh has it";
    return std::string();
}

bool SuperMesh::NewMeshRectAcceptable(const Rect& rect)
{
    const DBL3 L = rect.size();
    const bool finite = std::isfinite(rect.s.x) && std::isfinite(rect.s.y) && std::isfinite(rect.s.z) && std::isfinite(rect.e.x) &&
                        std::isfinite(rect.e.y) && std::isfinite(rect.e.z);
    // every extent must be positive: a mesh of zero or negative size has no cells to size
    return finite && L.x > 0.0 && L.y > 0.0 && L.z > 0.0;
}

ErrorRecord SuperMesh::AddMesh(std::string meshName, int meshType, Rect meshRect)
{
    ErrorRecord error("SuperMesh::AddMesh");

    if (const std::string refusal = NewMeshNameRefusal(meshName); !refusal.empty()) {
        error.context_texts.push_back(refusal);
        return error.set_error(ERRCODE_INCORRECTNAME);
    }

    const MeshKindRow* kind = find_mesh_kind(meshType);
    if (!kind || !kind->make_new) return error.set_error(ERRCODE_INCORRECTVALUE);

    if (!NewMeshRectAcceptable(meshRect)) return error.set_error(ERRCODE_INCORRECTVALUE);

    // a mesh whose arrays cannot be had is refused before any of them is allocated
    DBL3 h = default_cellsize(meshRect, kind->h0);
    MeshArrayPlan plan;
    plan.meshType = meshType;
    AdjustCellsizeToRect(meshRect, h, plan.n, true, false);
    // the magnetic kinds start with their demagnetising field
    plan.demag = meshType == MESHTYPE_FERROMAGNETIC || meshType == MESHTYPE_ANTIFERROMAGNETIC;
    error = check_mesh_memory(meshName, plan);
    // with the GPU on, its twin's arrays go to the device as well: weighed against its free
    // memory, and a grid too large for the device's indices refused as an action
    if (!error.error_code && pSuperMeshCUDA) error = MeshBase::check_device_array_memory(meshName, plan, MeshArrayPlan());
    if (!error.error_code && pSuperMeshCUDA) {
        error = check_gpu_index_range(meshName, plan);
        if (error.error_code) error.error_code = ERRCODE_INCORRECTACTION;
    }
    if (error.error_code) return ErrorRecord(error);

    MeshBase* mesh = nullptr;
    try {
        mesh = kind->make_new(meshRect, default_cellsize(meshRect, kind->h0), this);
    }
    catch (const std::bad_alloc&) {
        return error.set_error(ERRCODE_OUTOFMEMORY);
    }
    if (!mesh) return error.set_error(ERRCODE_OUTOFMEMORY);

    pMesh.push_back(mesh, meshName);
    error = mesh->CollectCreationErrors();
    if (!error.error_code) error = check_gpu_forms(mesh);
    // a kind that cannot go to the GPU is refused as an action, not as a critical fault (which
    // would have the command reload the last file)
    if (pSuperMeshCUDA && error.error_code == ERRCODE_GPU_CRIT) error.error_code = ERRCODE_INCORRECTACTION;
    // arrays the mesh could not have: nothing else has changed yet
    error.error_code = refusal_of_memory(error.error_code);
    if (error.error_code) {
        pMesh.erase(meshName);
        delete mesh;
        return ErrorRecord(error);
    }

    error = UpdateConfiguration(CONFIGCHANGE_MESHADDED);
    if (!out_of_memory(error.error_code)) return ErrorRecord(error);
    // the super-mesh could not take the new mesh in: the set-up goes back to the meshes it had
    pMesh.erase(meshName);
    delete mesh;
    if (UpdateConfiguration(CONFIGCHANGE_MESHDELETED).error_code) return ErrorRecord(error);
    error.context_texts.push_back("mesh " + meshName + " : the arrays of the set-up with it could not be had; the mesh was not added");
    error.error_code = refusal_of_memory(error.error_code);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::DelMesh(std::string meshName)
{
    ErrorRecord error("SuperMesh::DelMesh");
    const int index = mesh_index(meshName);
    if (index < 0) {
        error.context_texts.push_back(no_mesh_text(meshName));
        return error.set_error(ERRCODE_INCORRECTNAME);
    }
    if (pMesh.size() == 1) {
        error.context_texts.push_back("the mesh " + meshName + " is the only one, and the set-up keeps a mesh: add another before deleting it");
        return error.set_error(ERRCODE_INCORRECTACTION);
    }

    delete pMesh[index];
    pMesh[index] = nullptr;
    pMesh.erase(meshName);

    if (activeMeshName == meshName) activeMeshName = pMesh.get_key_from_index(0);

    return keep_change_configured(UpdateConfiguration(CONFIGCHANGE_MESHDELETED), CONFIGCHANGE_MESHDELETED, "the mesh was deleted");
}

ErrorRecord SuperMesh::RenameMesh(std::string oldName, std::string newName)
{
    ErrorRecord error("SuperMesh::RenameMesh");
    std::string refusal = !contains(oldName) ? no_mesh_text(oldName) : NewMeshNameRefusal(newName);
    if (!refusal.empty()) {
        error.context_texts.push_back(std::move(refusal));
        return error.set_error(ERRCODE_INCORRECTNAME);
    }

    pMesh.rename_key(oldName, newName);
    if (activeMeshName == oldName) activeMeshName = newName;
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetMeshFocus(std::string meshName)
{
    ErrorRecord error("SuperMesh::SetMeshFocus");
    if (contains(meshName)) activeMeshName = meshName;
    else if (meshName != superMeshHandle) error.set_error(ERRCODE_INCORRECTNAME);
    return ErrorRecord(error);
}
