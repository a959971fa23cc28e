/*
 * Launches the exchange and DM field kernel on the GPU, choosing the template instance from the
 * twin's stored kind. The base class's begin_update decides whether the step runs at all and
 * whether it needs the energy.
 */
#include "atomistic/Atom_DMExchangeCUDA.h"

#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_MeshCUDA.h"

using atom_dmi_cell::Kind;

void Atom_DMIModuleCUDA::UpdateField()
{
    bool compute_energy = false;
    if (!begin_update(compute_energy)) return;
    // Read from the CPU mesh at every step, so a changed display choice takes effect without a new
    // Initialize.
    const bool show_total = atom_mesh_cuda->cpu_mesh->Module_Heff_Display == MOD_EXCHANGE;
    auto mesh = atom_mesh_cuda->managed_view.dev();
    auto module = managed_module.dev();
    switch (kind) {
    case Kind::bulk: Atom_DMIModuleCUDA_Cubic_UpdateField<Kind::bulk>(mesh_cells(), mesh, module, compute_energy, show_total); break;
    case Kind::interfacial:
        Atom_DMIModuleCUDA_Cubic_UpdateField<Kind::interfacial>(mesh_cells(), mesh, module, compute_energy, show_total);
        break;
    default: Atom_DMIModuleCUDA_Cubic_UpdateField<Kind::vector>(mesh_cells(), mesh, module, compute_energy, show_total); break;
    }
}
