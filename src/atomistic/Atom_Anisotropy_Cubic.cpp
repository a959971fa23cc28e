/*
 * Binds the cubic cell to the shared three-axis anisotropy module, which does the field and energy
 * work; only construction and the GPU twin are handled here.
 */
#include "atomistic/Atom_Anisotropy_Cubic.h"

#include "atomistic/Atom_AnisotropyCUDA.h"

Atom_Anisotropy_Cubic::Atom_Anisotropy_Cubic(Atom_Mesh* pMesh)
    : Atom_AnisotropyModule(pMesh, "Atom_Anisotropy_Cubic", MOD_ANICUBI), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord Atom_Anisotropy_Cubic::CreateCUDAModule()
{
    return make_twin<Atom_Anisotropy_CubiCUDA>(ErrorRecord(class_name), atom_mesh->paMeshCUDA);
}
