#include "atomistic/Atom_Anisotropy_Cubic.h"

Atom_Anisotropy_Cubic::Atom_Anisotropy_Cubic(Atom_Mesh* pMesh)
    : Atom_AnisotropyModule(pMesh, "Atom_Anisotropy_Cubic", MOD_ANICUBI), ProgramState(this, {})
{
    finish_construction();
}
