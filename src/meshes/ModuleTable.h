#pragma once

// The module table: what every module id is, as data. Per id: its handle (as typed in
// commands), the class that implements it on each mesh kind (the name under which a module
// list saves it, and by which loading re-creates it), and the exclusive group it belongs to.
// The mesh, the super-mesh, the saved-class schema and the command handlers all read it.
//
// The classes themselves live in layers above the meshes. Each one is made known here by
// explicit registration, called once by its layer before any mesh adds or loads modules:
//
//     register_module(MOD_EXCHANGE, "Exch_6ngbr_Neu", [](MeshBase* mesh) -> Modules* { return new Exch_6ngbr_Neu(mesh); });
//
// A class name that the table has no row for (a test module, a new class) gets a row of its
// own for that id, valid on every micromagnetic mesh kind. Creating a module whose class is not registered
// creates nothing.

#include <functional>
#include <string>
#include <vector>

#include "meshes/MeshDefs.h"

class MeshBase;
class Modules;

// makes a module of one class for a mesh (or, for super-mesh modules, the owner as a mesh-less
// null); returns null when it cannot be made at all (its construction errors go in its
// error_on_create)
using ModuleFactory = std::function<Modules*(MeshBase*)>;

struct ModuleClassRow {
    int moduleID;
    std::string className;
    // the mesh kinds on which this class implements the id; empty: every micromagnetic kind
    std::vector<int> meshTypes;
    ModuleFactory factory;
};

// handle of a module id as typed in commands ("exchange"); empty for an id without one
std::string module_handle(int moduleID);
// module id of a handle; -1 for a handle no module has
int module_id_from_handle(const std::string& handle);

// The groups of modules that exclude each other within one mesh, in group order.
const std::vector<std::vector<int>>& module_exclusive_groups();
// index of the first group holding the id; -1 when none does
int module_group_index(int moduleID);

// The class that implements a module id on a mesh kind; empty when there is none.
std::string module_class_name(int moduleID, int meshType);

// Fills the factory of a class (adding a row for the id when the table has none for that class).
void register_module(int moduleID, const std::string& className, ModuleFactory factory);
// Removes every factory registered so far (the static rows stay, without factories; rows added
// by registration go).
void clear_module_registrations();
// true when the class has a registered factory
bool is_module_class_registered(const std::string& className);

// Creates the module of an id for a mesh of the given kind; null when the class is not
// registered (or the id has no class on that kind).
Modules* create_module(int moduleID, int meshType, MeshBase* pMesh);
// Creates a module by its class name; null for a class that is not registered. moduleID gets
// the id of the class's row (-1 when none).
Modules* create_module_by_class(const std::string& className, MeshBase* pMesh, int* moduleID = nullptr);
// The module id of a class name (first row); -1 when none.
int module_id_of_class(const std::string& className);
