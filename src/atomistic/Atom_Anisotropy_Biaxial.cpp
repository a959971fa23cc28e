#include "atomistic/Atom_Anisotropy_Biaxial.h"

Atom_Anisotropy_Biaxial::Atom_Anisotropy_Biaxial(Atom_Mesh* pMesh)
    : Atom_AnisotropyModule(pMesh, "Atom_Anisotropy_Biaxial", MOD_ANIBI), ProgramState(this, {})
{
    finish_construction();
}
