/*
 * Checks at construction that a GPU twin can serve its mesh, then sizes its display arrays and
 * launches its cell kernels. The constructor leaves its outcome in error_on_create. Initialize and
 * UpdateConfiguration set and drop the initialized flag, while launch_field ties the energy
 * reduction to the end of a time step.
 */
#include "modules/LocalModuleCUDA.h"

#include <utility>

#include "meshes/MeshCUDA.h"
#include "meshes/MeshDefs.h"
#include "meshes/Modules.h"
#include "modules/LocalModuleData.h"

LocalModuleCUDA::LocalModuleCUDA(MeshCUDA* pMeshCUDA, std::string class_name_, int module_id_, int output_id_,
                                 SublatticeForms forms)
    : mesh_gpu(pMeshCUDA), class_name(std::move(class_name_)), module_id(module_id_), output_id(output_id_)
{
    // The order of the tests matters: two_sublattices dereferences mesh_gpu, so the null test has
    // to come first. The pointers are set only when both tests pass.
    ErrorRecord error(class_name);
    if (!base_allocated() || !mesh_gpu) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    else if (forms == SublatticeForms::ferromagnetic_only && two_sublattices()) {
        // not of the critical kind: a critical code would have the command layer reload the last
        // file, losing the user's unsaved work for a refused switch or module
        error = Modules::gpu_form_missing(module_id, ERRCODE_INCORRECTACTION);
        // The assignment above replaced the record that was built with class_name.
        error.context_texts.push_back(class_name);
    }
    // the base wrote the record already; a failed write shows only here
    else error = ManagedModulesCUDA::set_pointers(managed_module.dev(), this);
    error_on_create = error;
}

void LocalModuleCUDA::initialize_display(ErrorRecord& error)
{
    const MeshCUDA& mesh = *mesh_gpu;
    const bool output_wanted = mesh.IsOutputDataSet_withRect(output_id);
    const bool torque_wanted = torque_output_of(output_id) >= 0 && mesh.IsOutputDataSet(torque_output_of(output_id));
    const bool show_field = mesh.GetFieldDisplayModule() == module_id || output_wanted || torque_wanted;
    const bool show_energy = mesh.GetEnergyDisplayModule() == module_id || output_wanted;
    error = UpdateModuleDisplayArrays(cuReal3(mesh.h), cuRect(mesh.meshRect), show_field, show_energy,
                                      mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC);
    if (!error) initialized = true;
}

bool LocalModuleCUDA::begin_update()
{
    // The reduction sums into the energy value, so it is cleared before the launch; otherwise the
    // previous step's sum would be counted again. On other sub-steps nothing is summed, and the
    // last completed step's energy stays readable.
    const bool complete = mesh_gpu->IsTimeStepComplete();
    if (complete) ZeroEnergy();
    return complete;
}

std::size_t LocalModuleCUDA::mesh_cells() const { return mesh_gpu->n.dim(); }

bool LocalModuleCUDA::two_sublattices() const { return mesh_gpu->GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC; }

void LocalModuleCUDA::launch_field(FieldLauncher launcher_FM, FieldLauncher launcher_AFM)
{
    // Must precede the launch, because it may zero the energy the kernel sums into.
    const bool do_reduction = begin_update();
    const FieldLauncher launcher = two_sublattices() ? launcher_AFM : launcher_FM;
    launcher(mesh_cells(), mesh_gpu->managed_mesh.dev(), managed_module.dev(), do_reduction);
}

ErrorRecord LocalModuleCUDA::Initialize()
{
    ErrorRecord error(class_name);
    initialize_display(error);
    return error;
}

ErrorRecord LocalModuleCUDA::UpdateConfiguration(int /*cfgMessage*/)
{
    ErrorRecord error(class_name);
    Uninitialize();
    return error;
}
