/*
 * Ties the uniaxial cell to the shared anisotropy module, whose template does the field and energy
 * work; construction and the GPU twin are left to this class.
 */
#include "atomistic/Atom_Anisotropy_Uniaxial.h"

#include "atomistic/Atom_AnisotropyCUDA.h"

Atom_Anisotropy_Uniaxial::Atom_Anisotropy_Uniaxial(Atom_Mesh* pMesh)
    : Atom_AnisotropyModule(pMesh, "Atom_Anisotropy_Uniaxial", MOD_ANIUNI), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord Atom_Anisotropy_Uniaxial::CreateCUDAModule()
{
    return make_twin<Atom_Anisotropy_UniaxialCUDA>(ErrorRecord(class_name), atom_mesh->paMeshCUDA);
}
