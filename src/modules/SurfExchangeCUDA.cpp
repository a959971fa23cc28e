/*
 * Mirrors the holder's contact search on the device and launches the surface-exchange kernels from
 * it. Initialize runs the CPU search, copies the coupled meshes' records into four arrays sorted
 * by side and mesh type, and only then publishes those arrays in the mesh's device record.
 * UpdateField launches from the arrays and does nothing until that has succeeded. A configuration
 * message, a failed initialisation or destruction withdraws the published addresses and empties
 * the arrays.
 */
#include "modules/SurfExchangeCUDA.h"

#include <utility>

#include "meshes/MeshCUDA.h"
#include "meshes/MeshDefs.h"
#include "modules/SurfExchange.h"

SurfExchangeCUDA_Base::SurfExchangeCUDA_Base(MeshCUDA* pMeshCUDA, SurfExchangeBase* pHolder, std::string class_name_,
                                             bool two_sublattice_twin_)
    : LocalModuleCUDA(pMeshCUDA, std::move(class_name_), MOD_SURFEXCHANGE, SURFEXCH_DATA_E, SublatticeForms::both),
      cpu_module(pHolder), two_sublattice_twin(two_sublattice_twin_)
{
    // An error from the base constructor is kept as it is, and the count is left alone.
    if (error_on_create.error_code) return;
    ErrorRecord error(class_name);
    // the kernels read the count: it never holds uninitialised memory
    if (coupled_cells_count.is_null() || set_gpu_value(coupled_cells_count.dev(), 0) != cudaSuccess)
        error_on_create = error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
}

// The mesh record can outlive this twin, so it must not keep the addresses of arrays about to go.
SurfExchangeCUDA_Base::~SurfExchangeCUDA_Base() { clear_contacts(); }

void SurfExchangeCUDA_Base::publish_contacts(bool withdraw)
{
    if (two_sublattice_twin || mesh_gpu->managed_mesh.is_null()) return;
    const cu_ptr<ManagedMeshCUDA> record = mesh_gpu->managed_mesh.dev();
    using R = ManagedMeshCUDA;
    // Pairs each array of this twin with the pointer and count members that expose it in the
    // record.
    struct Field {
        ManagedMeshCUDA* R::*array;
        std::size_t R::*count;
        const cu_arr<ManagedMeshCUDA>* mine;
    };
    const Field fields[] = {{&R::pMeshFM_Bot, &R::nMeshFM_Bot, &fm_meshes_below},
                            {&R::pMeshFM_Top, &R::nMeshFM_Top, &fm_meshes_above},
                            {&R::pMeshAFM_Bot, &R::nMeshAFM_Bot, &afm_meshes_below},
                            {&R::pMeshAFM_Top, &R::nMeshAFM_Top, &afm_meshes_above}};
    for (const Field& f : fields) {
        // An array without an address is skipped on withdrawal, since null would otherwise match a
        // record that holds nothing of this twin's. The comparison leaves alone an address that
        // another twin has published meanwhile.
        ManagedMeshCUDA* const address = f.mine->data().device_address();
        if (withdraw) {
            // only this twin's own arrays are withdrawn
            if (address && get_gpu_value(record.member(f.array)) == address) {
                set_gpu_value(record.member(f.array), static_cast<ManagedMeshCUDA*>(nullptr));
                set_gpu_value(record.member(f.count), std::size_t(0));
            }
        }
        else {
            set_gpu_value(record.member(f.array), f.mine->size() ? address : nullptr);
            set_gpu_value(record.member(f.count), f.mine->size());
        }
    }
}

void SurfExchangeCUDA_Base::clear_contacts()
{
    // Withdrawal comes first because it recognises this twin's entries by the addresses the arrays
    // still hold.
    publish_contacts(true);
    fm_meshes_below.clear();
    fm_meshes_above.clear();
    afm_meshes_below.clear();
    afm_meshes_above.clear();
}

bool SurfExchangeCUDA_Base::copy_contacts(ErrorRecord& error)
{
    auto copy_list = [&](const std::vector<Mesh*>& list, cu_arr<ManagedMeshCUDA>& fm, cu_arr<ManagedMeshCUDA>& afm) {
        for (Mesh* B : list) {
            const int type = B->GetMeshType();
            cu_arr<ManagedMeshCUDA>* target = type == MESHTYPE_FERROMAGNETIC       ? &fm
                                              : type == MESHTYPE_ANTIFERROMAGNETIC ? &afm
                                                                                   : nullptr;
            // Meshes of other types have no kernel here and are left out without an error.
            if (!target) continue;
            // a coupled mesh without twin cannot be reached from the device: the field would
            // silently lack its contacts
            if (!B->pMeshCUDA) {
                error.set_error(ERRCODE_GPU_CRIT);
                return false;
            }
            if (!target->push_back(B->pMeshCUDA->managed_mesh)) {
                error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
                return false;
            }
        }
        return true;
    };
    // Copying stops at the first failure and can leave some arrays filled; Initialize then clears
    // them.
    if (!copy_list(cpu_module->get_meshes_below(), fm_meshes_below, afm_meshes_below) ||
        !copy_list(cpu_module->get_meshes_above(), fm_meshes_above, afm_meshes_above))
        return false;
    if (set_gpu_value(coupled_cells_count.dev(), cpu_module->get_coupled_cells_count()) != cudaSuccess) {
        error.set_error(ERRCODE_GPU_CRIT);
        return false;
    }
    return true;
}

ErrorRecord SurfExchangeCUDA_Base::Initialize()
{
    ErrorRecord error(class_name);
    // Dropped at the start so that each early return below leaves the twin off.
    initialized = false;
    clear_contacts();
    // The holder's search has to come before copy_contacts, which reads the lists and the count it
    // rebuilds.
    error = cpu_module->Initialize();
    if (error.error_code || !copy_contacts(error)) {
        clear_contacts();
        return error;
    }

    const MeshCUDA& mesh = *mesh_gpu;
    const bool e_rect = mesh.IsOutputDataSet_withRect(SURFEXCH_DATA_E);
    const bool show_field = mesh.GetFieldDisplayModule() == MOD_SURFEXCHANGE || e_rect || mesh.IsOutputDataSet(SURFEXCH_DATA_T) ||
                            mesh.IsOutputDataSet_withRect(SURFEXCH_DATA_T);
    const bool show_energy = mesh.GetEnergyDisplayModule() == MOD_SURFEXCHANGE || e_rect;
    error = UpdateModuleDisplayArrays(cuReal3(mesh.h), cuRect(mesh.meshRect), show_field, show_energy, two_sublattice_twin);
    if (error.error_code) {
        // The contacts were already copied by now, so they are dropped again to keep a failed twin
        // empty.
        clear_contacts();
        return error;
    }
    initialized = true;
    // Published last, when the arrays have their final addresses and sizes and no later step can
    // fail.
    publish_contacts(false);
    return error;
}

ErrorRecord SurfExchangeCUDA_Base::UpdateConfiguration(int /*cfgMessage*/)
{
    ErrorRecord error(class_name);
    // Switching the twin off before the arrays go keeps UpdateField from launching until the next
    // Initialize.
    Uninitialize();
    // a deleted or re-made mesh leaves no record of it behind in the arrays
    clear_contacts();
    return error;
}

void SurfExchangeCUDA_Base::UpdateField()
{
    if (!initialized) return;
    const bool do_reduction = begin_update();
    // the kernels add each contact to the display arrays of its whole column
    if (do_reduction) ZeroModuleVECs();
    const std::size_t columns = mesh_gpu->n.x * mesh_gpu->n.y;
    struct Launch {
        SurfContact contact;
        const cu_arr<ManagedMeshCUDA>* list;
    };
    // One entry per contact kind; the mesh's own type is not part of the key, as
    // two_sublattice_twin passes it separately.
    const Launch launches[] = {{SurfContact::top_fm, &fm_meshes_above},
                               {SurfContact::bottom_fm, &fm_meshes_below},
                               {SurfContact::top_afm, &afm_meshes_above},
                               {SurfContact::bottom_afm, &afm_meshes_below}};
    for (const Launch& l : launches) {
        if (!l.list->size()) continue;
        // Every launch gets the same contact count, the holder's total over both surfaces. With
        // 100 ferromagnetic contacts above and 60 two-sub-lattice ones below, both launches
        // receive 160, not their own share.
        SurfExchangeCUDA_UpdateField(l.contact, two_sublattice_twin, columns, mesh_gpu->managed_mesh.dev(), l.list->slot(),
                                     l.list->size(), managed_module.dev(), coupled_cells_count.dev(), do_reduction);
    }
}
