/*
 * Passes the vector kind to the shared DMI module and finishes construction.
 */
#include "atomistic/Atom_viDMExchange.h"

Atom_viDMExchange::Atom_viDMExchange(Atom_Mesh* pMesh)
    : Atom_DMIModule(pMesh, "Atom_viDMExchange", MOD_VIDMEXCHANGE, atom_dmi_cell::Kind::vector), ProgramState(this, {})
{
    finish_construction();
}
