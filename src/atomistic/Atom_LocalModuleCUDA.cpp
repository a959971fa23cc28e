/*
 * Gates each kernel launch of a twin and sizes its display arrays on demand. A configuration
 * message only drops the initialised state; the next launch_field runs begin_update, which calls
 * Initialize again if needed and settles whether this evaluation forms the energy. Display and
 * output settings are read from the CPU mesh behind the mesh twin, while the kernel receives the
 * device records.
 */
#include "atomistic/Atom_LocalModuleCUDA.h"

#include <utility>

#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "meshes/MeshDefs.h"

Atom_LocalModuleCUDA::Atom_LocalModuleCUDA(Atom_MeshCUDA* mesh_twin, std::string class_name_, int module_id_, int output_id_,
                                           AtomDisplayRule rule)
    : atom_mesh_cuda(mesh_twin), class_name(std::move(class_name_)), module_id(module_id_), output_id(output_id_),
      display_rule(rule)
{
    error_on_create = ErrorRecord(class_name);
    // Initialize and begin_update dereference the mesh twin untested, so a twin holding this error
    // must not be run.
    if (!base_allocated() || !atom_mesh_cuda) error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
}

ErrorRecord Atom_LocalModuleCUDA::Initialize()
{
    ErrorRecord error(class_name);
    const Atom_Mesh& m = *atom_mesh_cuda->cpu_mesh;
    const bool saved = m.IsOutputDataSet_withRect(output_id);
    bool field_shown, energy_shown;
    if (display_rule == AtomDisplayRule::shown_together) field_shown = energy_shown = m.GetShownFieldModule() == module_id || saved;
    else {
        field_shown = m.Module_Heff_Display == module_id || saved;
        energy_shown = m.Module_Energy_Display == module_id || saved;
    }
    // The torque is formed from the module's field, so saving it needs the field array even when
    // no field is shown; an id of -1 means no torque output.
    if (atom_torque_output_of(output_id) >= 0 && m.IsOutputDataSet(atom_torque_output_of(output_id))) field_shown = true;
    error = UpdateModuleDisplayArrays(cuReal3(m.h), cuRect(m.meshRect), field_shown, energy_shown, false);
    if (!error) initialized = true;
    return error;
}

ErrorRecord Atom_LocalModuleCUDA::UpdateConfiguration(int /*cfgMessage*/)
{
    Uninitialize();
    return ErrorRecord(class_name);
}

std::size_t Atom_LocalModuleCUDA::mesh_cells() const { return atom_mesh_cuda->cpu_mesh->n.dim(); }

bool Atom_LocalModuleCUDA::begin_update(bool& compute_energy)
{
    const Atom_Mesh& m = *atom_mesh_cuda->cpu_mesh;
    compute_energy = false;
    if (m.GetMeshType() != MESHTYPE_ATOMCUBIC || !mesh_cells() || atom_mesh_cuda->M1.is_null()) return false;
    // a failed sizing of the display arrays leaves them without cells: the field is still added
    if (!initialized) (void)Initialize();
    compute_energy = m.pSMesh && m.pSMesh->IsTimeStepComplete();
    // The kernel sums its shares into the energy, so a value left from an earlier step would be
    // counted again.
    if (compute_energy) ZeroEnergy();
    return true;
}

void Atom_LocalModuleCUDA::launch_field(FieldLauncher launcher)
{
    bool compute_energy = false;
    if (!begin_update(compute_energy)) return;
    launcher(mesh_cells(), atom_mesh_cuda->managed_view.dev(), managed_module.dev(), compute_energy);
}
