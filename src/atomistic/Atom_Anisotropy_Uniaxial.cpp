#include "atomistic/Atom_Anisotropy_Uniaxial.h"

Atom_Anisotropy_Uniaxial::Atom_Anisotropy_Uniaxial(Atom_Mesh* pMesh)
    : Atom_AnisotropyModule(pMesh, "Atom_Anisotropy_Uniaxial", MOD_ANIUNI), ProgramState(this, {})
{
    finish_construction();
}
