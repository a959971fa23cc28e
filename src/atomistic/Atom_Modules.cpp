/*
 * Ties each atomistic module ID to a class name and a function that builds the module for a given
 * mesh. register_atomistic_modules passes these to the module table one by one through
 * register_atom, which writes the building function from its template argument. Registering builds
 * no module; that happens when a stored function is called with a mesh.
 */
#include "atomistic/Atom_Modules.h"

#include "atomistic/Atom_Anisotropy_Biaxial.h"
#include "atomistic/Atom_Anisotropy_Cubic.h"
#include "atomistic/Atom_Anisotropy_Tensorial.h"
#include "atomistic/Atom_Anisotropy_Uniaxial.h"
#include "atomistic/Atom_DMExchange.h"
#include "atomistic/Atom_Demag.h"
#include "atomistic/Atom_Demag_N.h"
#include "atomistic/Atom_DipoleDipole.h"
#include "atomistic/Atom_Exchange.h"
#include "atomistic/Atom_Heat.h"
#include "atomistic/Atom_MOptical.h"
#include "atomistic/Atom_SurfExchange.h"
#include "atomistic/Atom_Zeeman.h"
#include "atomistic/Atom_iDMExchange.h"
#include "atomistic/Atom_viDMExchange.h"
#include "meshes/ModuleTable.h"

namespace {

template <typename Module>
void register_atom(int moduleID, const char* className)
{
    // The lambda captures nothing: the class to build comes from the template argument, so each
    // instantiation has its own function. A mesh that is not an Atom_Mesh gives null instead of a
    // module, so callers must check. Otherwise the caller receives a raw pointer from new.
    register_module(moduleID, className, [](MeshBase* pMesh) -> Modules* {
        Atom_Mesh* mesh = dynamic_cast<Atom_Mesh*>(pMesh);
        return mesh ? new Module(mesh) : nullptr;
    });
}

}  // namespace

// A new module class needs its header included above and a line here. The compiler checks that the
// class can be built from an Atom_Mesh pointer, but not that the ID and the name string match it.
void register_atomistic_modules()
{
    register_atom<Atom_Exchange>(MOD_EXCHANGE, "Atom_Exchange");
    register_atom<Atom_DMExchange>(MOD_DMEXCHANGE, "Atom_DMExchange");
    register_atom<Atom_iDMExchange>(MOD_IDMEXCHANGE, "Atom_iDMExchange");
    register_atom<Atom_viDMExchange>(MOD_VIDMEXCHANGE, "Atom_viDMExchange");
    register_atom<Atom_Anisotropy_Uniaxial>(MOD_ANIUNI, "Atom_Anisotropy_Uniaxial");
    register_atom<Atom_Anisotropy_Biaxial>(MOD_ANIBI, "Atom_Anisotropy_Biaxial");
    register_atom<Atom_Anisotropy_Cubic>(MOD_ANICUBI, "Atom_Anisotropy_Cubic");
    register_atom<Atom_Anisotropy_Tensorial>(MOD_ANITENS, "Atom_Anisotropy_Tensorial");
    register_atom<Atom_Zeeman>(MOD_ZEEMAN, "Atom_Zeeman");
    register_atom<Atom_MOptical>(MOD_MOPTICAL, "Atom_MOptical");
    register_atom<Atom_Demag_N>(MOD_DEMAG_N, "Atom_Demag_N");
    register_atom<Atom_Demag>(MOD_DEMAG, "Atom_Demag");
    register_atom<Atom_DipoleDipole>(MOD_DIPOLEDIPOLE, "Atom_DipoleDipole");
    register_atom<Atom_SurfExchange>(MOD_SURFEXCHANGE, "Atom_SurfExchange");
    register_atom<Atom_Heat>(MOD_HEAT, "Atom_Heat");
}
