/*
 * Passes the interfacial kind to the shared DMI module and finishes construction.
 */
#include "atomistic/Atom_iDMExchange.h"

Atom_iDMExchange::Atom_iDMExchange(Atom_Mesh* pMesh)
    : Atom_DMIModule(pMesh, "Atom_iDMExchange", MOD_IDMEXCHANGE, atom_dmi_cell::Kind::interfacial), ProgramState(this, {})
{
    finish_construction();
}
