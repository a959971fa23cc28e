/*
 * Adapts the shared three-axis anisotropy module to the biaxial cell: field and energy come from
 * Atom_AnisotropyModule, while the constructor here supplies name and module id.
 */
#include "atomistic/Atom_Anisotropy_Biaxial.h"

#include "atomistic/Atom_AnisotropyCUDA.h"

Atom_Anisotropy_Biaxial::Atom_Anisotropy_Biaxial(Atom_Mesh* pMesh)
    : Atom_AnisotropyModule(pMesh, "Atom_Anisotropy_Biaxial", MOD_ANIBI), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord Atom_Anisotropy_Biaxial::CreateCUDAModule()
{
    return make_twin<Atom_Anisotropy_BiaxialCUDA>(ErrorRecord(class_name), atom_mesh->paMeshCUDA);
}
