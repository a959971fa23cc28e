/*
 * Enters two factories in the module table, each building a new module object for the mesh given.
 */
#include "demag/DemagModules.h"

#include "demag/Demag.h"
#include "demag/Demag_N.h"
#include "meshes/ModuleTable.h"

void register_demag_modules()
{
    register_module(MOD_DEMAG_N, "Demag_N", [](MeshBase* mesh) -> Modules* { return new Demag_N(mesh); });
    register_module(MOD_DEMAG, "Demag", [](MeshBase* mesh) -> Modules* { return new Demag(mesh); });
}
