#pragma once

// The two tables through which the super-mesh makes what it owns, as data:
//
// - mesh kinds: per MESHTYPE_ id the class saved under its name, the nominal cell size of a new
//   mesh, and how a mesh of the class is made new (rectangle, cell size, owner), made empty for
//   loading (owner only), saved and loaded;
// - super-mesh modules: per MOD_ id of a module spanning meshes, its class name and its factory.
//
// The classes live in several layers; each is made known by registration before super-meshes
// are made (the kinds of this layer's own dependencies are registered by the super-mesh itself,
// see register_standard_mesh_kinds). A registration replaces an earlier one of the same id.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/Rect.h"
#include "core/VAL.h"

class MeshBase;
class MeshOwner;
class Modules;
class SuperMesh;

struct MeshKindRow {
    int meshType = -1;
    std::string className;
    // nominal cell size (m) from which a new mesh's cell size is derived
    double h0 = 5e-9;
    std::function<MeshBase*(Rect, DBL3, MeshOwner*)> make_new;
    std::function<MeshBase*(MeshOwner*)> make_for_load;
    std::function<void(const MeshBase&, std::ostream&)> save;
    // reads the mesh's part of a file through its "end type"
    std::function<bool(MeshBase&, std::istream&)> load;
};

void register_mesh_kind(MeshKindRow row);
// null when the id or the class has no row
const MeshKindRow* find_mesh_kind(int meshType);
const MeshKindRow* find_mesh_kind_by_class(const std::string& className);
// removes every registered kind (tests)
void clear_mesh_kinds();

// The row of a mesh class M with its saved-state part State (M's own save_state wraps what the
// state part writes, as the module list; the state part's load_state reads).
template <typename M, typename State>
MeshKindRow mesh_kind_row(int meshType, std::string className, double h0)
{
    MeshKindRow row;
    row.meshType = meshType;
    row.className = std::move(className);
    row.h0 = h0;
    row.make_new = [](Rect r, DBL3 h, MeshOwner* owner) -> MeshBase* { return new M(r, h, owner); };
    row.make_for_load = [](MeshOwner* owner) -> MeshBase* { return new M(owner); };
    row.save = [](const MeshBase& mesh, std::ostream& os) { static_cast<const M&>(mesh).save_state(os); };
    row.load = [](MeshBase& mesh, std::istream& is) {
        return static_cast<State&>(static_cast<M&>(mesh)).load_state(is);
    };
    return row;
}

using SuperMeshModuleFactory = std::function<Modules*(SuperMesh*)>;

struct SuperMeshModuleRow {
    int moduleID = -1;
    std::string className;
    SuperMeshModuleFactory factory;
};

// The five kinds of super-mesh module, with their saved class names (factories registered by
// their layers).
const std::vector<SuperMeshModuleRow>& supermesh_module_rows();
bool is_supermesh_module(int moduleID);
void register_supermesh_module(int moduleID, SuperMeshModuleFactory factory);
bool has_supermesh_module_factory(int moduleID);
// removes every factory (tests)
void clear_supermesh_module_registrations();
// null when the id is no super-mesh module or has no factory
Modules* create_supermesh_module(int moduleID, SuperMesh* pSMesh);
// the id of a saved class name; -1 when none
int supermesh_module_id_of_class(const std::string& className);
std::string supermesh_module_class(int moduleID);
