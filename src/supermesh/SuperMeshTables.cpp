/*
 * Keeps two lists of rows in function-local statics and answers lookups by a linear search through
 * them. The list of mesh kinds starts empty and grows by registration; the module list is fixed at
 * five rows, in which only the factory changes. A registration therefore has to come before the
 * lookup or creation that depends on it.
 */
#include "supermesh/SuperMeshTables.h"

#include "meshes/MeshDefs.h"

namespace {

std::vector<MeshKindRow>& kinds()
{
    // Built on the first call, so a registration made during the static initialisation of another
    // source finds it ready.
    static std::vector<MeshKindRow> rows;
    return rows;
}

std::vector<SuperMeshModuleRow>& module_rows()
{
    static std::vector<SuperMeshModuleRow> rows = {{MOD_SDEMAG, "SDemag", {}},
                                                   {MOD_STRAYFIELD, "StrayField", {}},
                                                   {MOD_STRANSPORT, "STransport", {}},
                                                   {MOD_OERSTED, "Oersted", {}},
                                                   {MOD_SHEAT, "SHeat", {}}};
    return rows;
}

SuperMeshModuleRow* module_row(int moduleID)
{
    for (auto& r : module_rows())
        if (r.moduleID == moduleID) return &r;
    return nullptr;
}

} // namespace

void register_mesh_kind(MeshKindRow row)
{
    // A row of the same id is overwritten in place, so ids stay unique; an append may move every
    // row, so a pointer from find_mesh_kind must not be kept across a registration.
    for (auto& r : kinds())
        if (r.meshType == row.meshType) {
            r = std::move(row);
            return;
        }
    kinds().push_back(std::move(row));
}

const MeshKindRow* find_mesh_kind(int meshType)
{
    for (const auto& r : kinds())
        if (r.meshType == meshType) return &r;
    return nullptr;
}

const MeshKindRow* find_mesh_kind_by_class(const std::string& className)
{
    for (const auto& r : kinds())
        if (r.className == className) return &r;
    return nullptr;
}

void clear_mesh_kinds() { kinds().clear(); }

const std::vector<SuperMeshModuleRow>& supermesh_module_rows() { return module_rows(); }

bool is_supermesh_module(int moduleID) { return module_row(moduleID) != nullptr; }

void register_supermesh_module(int moduleID, SuperMeshModuleFactory factory)
{
    // An id outside the five rows is ignored without telling the caller.
    if (SuperMeshModuleRow* r = module_row(moduleID)) r->factory = std::move(factory);
}

bool has_supermesh_module_factory(int moduleID)
{
    const SuperMeshModuleRow* r = module_row(moduleID);
    return r && r->factory;
}

void clear_supermesh_module_registrations()
{
    // The rows stay, so ids and class names still resolve while creation gives null.
    for (auto& r : module_rows()) r.factory = nullptr;
}

Modules* create_supermesh_module(int moduleID, SuperMesh* pSMesh)
{
    SuperMeshModuleRow* r = module_row(moduleID);
    return r && r->factory ? r->factory(pSMesh) : nullptr;
}

int supermesh_module_id_of_class(const std::string& className)
{
    for (const auto& r : module_rows())
        if (r.className == className) return r.moduleID;
    return -1;
}

std::string supermesh_module_class(int moduleID)
{
    const SuperMeshModuleRow* r = module_row(moduleID);
    return r ? r->className : std::string();
}
