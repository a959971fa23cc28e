/*
 * Keeps the mesh twin's term array in step with the CPU mesh's list and launches the tensorial
 * field kernel. Terms are copied at construction and again at Initialize, not in UpdateField, so
 * an edited list reaches the kernel only after a new Initialize.
 */
#include "atomistic/Atom_Anisotropy_TensorialCUDA.h"

#include <vector>

#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_MeshCUDA.h"

Atom_Anisotropy_TensorialCUDA::Atom_Anisotropy_TensorialCUDA(Atom_MeshCUDA* mesh_twin)
    : Atom_LocalModuleCUDA(mesh_twin, "Atom_Anisotropy_TensorialCUDA", MOD_ANITENS, ATOM_DATA_E_ANIS)
{
    // Copying is tried only when the base class was built without error, so an earlier error code
    // is kept.
    if (!error_on_create.error_code && !copy_terms()) error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
}

bool Atom_Anisotropy_TensorialCUDA::copy_terms()
{
    using V = cuVEC<cuVAL4<float>>;
    cu_obj<V>& array = atom_mesh_cuda->Kt;
    const std::vector<DBL4>& terms = atom_mesh_cuda->cpu_mesh->Kt;
    if (array.is_null()) return false;
    if (terms.empty()) {
        V::clear(array.dev());
        return true;
    }
    // The array is sized to one element per term before the copy, which also narrows the terms to
    // float.
    return V::assign_n(array.dev(), cuSZ3(terms.size(), 1, 1), cuVAL4<float>()) && V::copy_from_vector(array.dev(), terms);
}

ErrorRecord Atom_Anisotropy_TensorialCUDA::Initialize()
{
    ErrorRecord error(class_name);
    // Cleared first, so that a failed copy leaves UpdateField returning before the kernel launch.
    initialized = false;
    if (!copy_terms()) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    return Atom_LocalModuleCUDA::Initialize();
}

void Atom_Anisotropy_TensorialCUDA::UpdateField()
{
    bool compute_energy = false;
    if (!begin_update(compute_energy) || !initialized) return;
    // an empty list adds nothing and has no energy (zeroed above on a completed step)
    if (atom_mesh_cuda->cpu_mesh->Kt.empty()) return;
    Atom_Anisotropy_TensorialCUDA_Cubic_UpdateField(mesh_cells(), atom_mesh_cuda->managed_view.dev(), managed_module.dev(),
                                                    compute_energy);
}
