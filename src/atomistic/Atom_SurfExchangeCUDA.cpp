/*
 * Carries the result of the CPU contact search to the device and runs the surface kernels on it.
 * Initialize works in a fixed order: drop the old contacts, search on the CPU, copy the records,
 * size the display arrays, and publish to the mesh's device record only once all of that has
 * succeeded. UpdateField needs a completed Initialize, and a configuration message undoes one. The
 * two contact arrays are shared with the mesh's record by address, so they are withdrawn from it
 * before they are emptied.
 */
#include "atomistic/Atom_SurfExchangeCUDA.h"

#include <vector>

#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "atomistic/Atom_SurfExchange.h"
#include "meshes/MeshDefs.h"

Atom_SurfExchangeCUDA::Atom_SurfExchangeCUDA(Atom_MeshCUDA* mesh_twin, Atom_SurfExchange* module)
    : Atom_LocalModuleCUDA(mesh_twin, "Atom_SurfExchangeCUDA", MOD_SURFEXCHANGE, output_energy), cpu_module(module)
{
    // An error from the base constructor is kept as it stands rather than replaced by the memory
    // error below.
    if (error_on_create.error_code) return;
    // the kernels read the count: it never holds uninitialised memory
    if (coupled_cells_count.is_null() || set_gpu_value(coupled_cells_count.dev(), 0) != cudaSuccess)
        error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
}

// The destructor body runs before the member arrays are destroyed, so the mesh's record stops
// pointing at them while they still exist.
Atom_SurfExchangeCUDA::~Atom_SurfExchangeCUDA() { clear_contacts(); }

void Atom_SurfExchangeCUDA::publish_contacts(bool withdraw)
{
    if (!atom_mesh_cuda || atom_mesh_cuda->managed_view.is_null()) return;
    const cu_ptr<ManagedAtom_MeshCUDA> record = atom_mesh_cuda->managed_view.dev();
    using R = ManagedAtom_MeshCUDA;
    struct Field {
        ManagedAtom_MeshCUDA* R::*array;
        std::size_t R::*count;
        const cu_arr<ManagedAtom_MeshCUDA>* mine;
    };
    // The pairing must match the energy change, which reads the Top list for the last layer and
    // the Bot list for layer 0.
    const Field fields[] = {{&R::pAtomMesh_Bot, &R::nAtomMesh_Bot, &meshes_below}, {&R::pAtomMesh_Top, &R::nAtomMesh_Top, &meshes_above}};
    for (const Field& f : fields) {
        ManagedAtom_MeshCUDA* const address = f.mine->data().device_address();
        if (withdraw) {
            // only this twin's own arrays are withdrawn
            if (address && get_gpu_value(record.member(f.array)) == address) {
                set_gpu_value(record.member(f.array), static_cast<ManagedAtom_MeshCUDA*>(nullptr));
                set_gpu_value(record.member(f.count), std::size_t(0));
            }
        }
        else {
            // An empty list goes out as null with count 0, and the energy change skips that side.
            set_gpu_value(record.member(f.array), f.mine->size() ? address : nullptr);
            set_gpu_value(record.member(f.count), f.mine->size());
        }
    }
}

void Atom_SurfExchangeCUDA::clear_contacts()
{
    // The withdrawal recognises this twin's arrays by their present addresses, so it has to come
    // before the clears; otherwise the record could keep pointing at released memory.
    publish_contacts(true);
    meshes_below.clear();
    meshes_above.clear();
}

// Appends to the arrays, so they must be empty on entry. A failure can leave them partly filled,
// and Initialize then clears them.
bool Atom_SurfExchangeCUDA::copy_contacts(ErrorRecord& error)
{
    auto copy_list = [&](const std::vector<Atom_Mesh*>& list, cu_arr<ManagedAtom_MeshCUDA>& target) {
        for (Atom_Mesh* B : list) {
            // a coupled mesh without twin cannot be reached from the device: the field would
            // silently lack its contacts
            if (!B->paMeshCUDA) {
                error.set_error(ERRCODE_GPU_CRIT);
                return false;
            }
            if (!target.push_back(B->paMeshCUDA->managed_view)) {
                error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
                return false;
            }
        }
        return true;
    };
    if (!copy_list(cpu_module->get_meshes_below(), meshes_below) || !copy_list(cpu_module->get_meshes_above(), meshes_above)) return false;
    if (set_gpu_value(coupled_cells_count.dev(), cpu_module->get_coupled_cells_count()) != cudaSuccess) {
        error.set_error(ERRCODE_GPU_CRIT);
        return false;
    }
    return true;
}

ErrorRecord Atom_SurfExchangeCUDA::Initialize()
{
    ErrorRecord error(class_name);
    initialized = false;
    clear_contacts();
    error = cpu_module->Initialize();
    // The outcome is held in its own flag because the record is assigned again below, when the
    // display arrays are sized.
    const bool contacts = !error.error_code && copy_contacts(error);

    // the display arrays as the CPU module sizes its own
    const Atom_Mesh& m = *atom_mesh_cuda->cpu_mesh;
    const bool e_rect = m.IsOutputDataSet_withRect(output_energy);
    // A torque output needs the field array but no energy array: with only output 54 saved,
    // show_field is true and show_energy false.
    const bool show_field = m.Module_Heff_Display == MOD_SURFEXCHANGE || e_rect || m.IsOutputDataSet(output_torque);
    const bool show_energy = m.Module_Energy_Display == MOD_SURFEXCHANGE || e_rect;
    error = UpdateModuleDisplayArrays(cuReal3(m.h), cuRect(m.meshRect), show_field, show_energy, false);
    if (!contacts || error.error_code) {
        clear_contacts();
        return error;
    }
    initialized = true;
    publish_contacts(false);
    return error;
}

ErrorRecord Atom_SurfExchangeCUDA::UpdateConfiguration(int /*cfgMessage*/)
{
    // With initialized down, UpdateField launches nothing until the next Initialize has rebuilt
    // the arrays.
    Uninitialize();
    // a deleted or remade mesh leaves no record of it behind in the arrays
    clear_contacts();
    return ErrorRecord(class_name);
}

void Atom_SurfExchangeCUDA::UpdateField()
{
    bool compute_energy = false;
    if (!begin_update(compute_energy) || !initialized) return;
    // the kernels add each contact to the display arrays
    if (compute_energy) ZeroModuleVECs();
    // One thread per column of a single layer: a mesh of 100 × 50 × 4 cells launches 5000 threads,
    // not 20000.
    const std::size_t columns = atom_mesh_cuda->cpu_mesh->n.x * atom_mesh_cuda->cpu_mesh->n.y;
    // the upper surface first, then the lower one: a one-layer mesh adds both without conflict
    if (meshes_above.size())
        Atom_SurfExchangeCUDA_UpdateField(true, columns, atom_mesh_cuda->managed_view.dev(), meshes_above.slot(), meshes_above.size(),
                                          managed_module.dev(), coupled_cells_count.dev(), compute_energy);
    if (meshes_below.size())
        Atom_SurfExchangeCUDA_UpdateField(false, columns, atom_mesh_cuda->managed_view.dev(), meshes_below.slot(), meshes_below.size(),
                                          managed_module.dev(), coupled_cells_count.dev(), compute_energy);
}
