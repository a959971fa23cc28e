/*
 * Builds the shared call table at first use, before a caller can fill or read it.
 */
#include "meshes/ModuleCalls.h"

MeshModuleCalls& mesh_module_calls()
{
    static MeshModuleCalls calls;
    return calls;
}
