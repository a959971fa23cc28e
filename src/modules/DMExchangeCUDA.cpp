/*
 * Runs the host side of the GPU DMI twins: it picks a kernel by mesh kind and launches it with
 * device records. Initialize must succeed before the twin reports itself initialised, and a
 * configuration change withdraws that state. In a field update the cell kernel goes first, since
 * its launch step also zeroes the energy that the contact kernels then receive.
 */
#include "modules/DMExchangeCUDA.h"

#include <utility>

#include "meshes/Mesh.h"
#include "meshes/MeshCUDA.h"
#include "meshes/MeshDefs.h"
#include "modules/DMExchange.h"
#include "modules/LocalModuleData.h"

void dmi_twin::initialize_display(ModulesCUDA& twin, const MeshCUDA& mesh, int moduleID, ErrorRecord& error)
{
    const bool output_wanted = mesh.IsOutputDataSet_withRect(DATA_E_EXCH);
    // The torque output needs the field alone: with only DATA_T_EXCH output and the module not
    // shown, show_field is true and show_energy false.
    const bool show_field = mesh.GetShownFieldModule() == moduleID || output_wanted || mesh.IsOutputDataSet(DATA_T_EXCH);
    const bool show_energy = mesh.GetShownEnergyModule() == moduleID || output_wanted;
    const ErrorRecord sizing = twin.UpdateModuleDisplayArrays(cuReal3(mesh.h), cuRect(mesh.meshRect), show_field, show_energy,
                                                              mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC);
    if (sizing.error_code) error = sizing;
}

bool dmi_twin::launch_field(ModulesCUDA& twin, MeshCUDA& mesh, FieldLauncher fm, FieldLauncher afm)
{
    const bool do_reduction = mesh.IsTimeStepComplete();
    // Zeroed ahead of the kind test, so a mesh that launches nothing still has zero energy after a
    // completed step.
    if (do_reduction) twin.ZeroEnergy();
    // the CPU modules compute nothing on meshes of other kinds: their energy stays 0
    const int type = mesh.GetMeshType();
    if (type != MESHTYPE_FERROMAGNETIC && type != MESHTYPE_ANTIFERROMAGNETIC) return false;
    const bool field_total = mesh.GetFieldDisplayModule() == MOD_EXCHANGE;
    const bool energy_total = mesh.GetEnergyDisplayModule() == MOD_EXCHANGE;
    const FieldLauncher launcher = type == MESHTYPE_ANTIFERROMAGNETIC ? afm : fm;
    launcher(mesh.n.dim(), mesh.managed_mesh.dev(), twin.managed_module.dev(), do_reduction, field_total, energy_total);
    return true;
}

DMIExchangeTwinCUDA::DMIExchangeTwinCUDA(MeshCUDA* pMeshCUDA, ExchangeBase* holder, std::string class_name_, int module_id_,
                                         dmi_twin::Launchers launchers_)
    : ExchangeBaseCUDA(pMeshCUDA, holder), class_name(std::move(class_name_)), module_id(module_id_), launchers(launchers_)
{
    ErrorRecord error(class_name);
    // The device record is written to only in the else branch, once the base allocation is known
    // to have succeeded.
    if (!base_allocated() || !pMeshCUDA) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    // the base wrote the record already; a failed write shows only here
    else error = ManagedModulesCUDA::set_pointers(managed_module.dev(), this);
    error_on_create = error;
}

ErrorRecord DMIExchangeTwinCUDA::Initialize()
{
    ErrorRecord error(class_name);
    // Cleared first, so a failed repeat call cannot leave the twin marked ready from an earlier
    // success.
    initialized = false;
    const ErrorRecord contacts = ExchangeBaseCUDA::Initialize();
    if (contacts.error_code) error = contacts;
    dmi_twin::initialize_display(*this, *mesh_gpu, module_id, error);
    if (!error.error_code) initialized = true;
    return error;
}

ErrorRecord DMIExchangeTwinCUDA::UpdateConfiguration(int /*cfgMessage*/)
{
    ErrorRecord error(class_name);
    Uninitialize();
    return error;
}

void DMIExchangeTwinCUDA::UpdateField()
{
    // A mesh of an unserved kind stops here, before its contacts are visited.
    if (!dmi_twin::launch_field(*this, *mesh_gpu, launchers.fm, launchers.afm)) return;
    if (mesh_gpu->GetMeshExchangeCoupling()) CalculateExchangeCoupling(energy);
}

void DMIExchangeTwinCUDA::CalculateExchangeCoupling(cu_obj<float>& energy_value)
{
    const bool do_reduction = mesh_gpu->IsTimeStepComplete();
    // One index serves both lists: contacts_host[i] is read here for the choices, and
    // contacts_gpu[i] is passed to the kernel.
    for (std::size_t i = 0; i < contacts_host.size(); i++) {
        const CMBNDInfoCUDA& contact = contacts_host[i];
        // In mesh_idx, y selects the primary mesh and x the secondary.
        MeshCUDA& primary = *coupled_meshes_gpu[contact.mesh_idx.y];
        MeshCUDA& secondary = *coupled_meshes_gpu[contact.mesh_idx.x];
        // pairs of one kind couple, ferromagnetic or antiferromagnetic; others add nothing
        const int type = primary.GetMeshType();
        if (secondary.GetMeshType() != type) continue;
        const long long cells = Box(contact.cells_box.s, contact.cells_box.e).count();
        // Tested while the count is still signed; a negative value cast to size_t would become a
        // huge launch size.
        if (cells <= 0) continue;
        const dmi_twin::CouplingLauncher launcher = type == MESHTYPE_FERROMAGNETIC       ? launchers.fm_coupling
                                                    : type == MESHTYPE_ANTIFERROMAGNETIC ? launchers.afm_coupling
                                                                                         : nullptr;
        // Two meshes of the same kind can still get here with no kernel, when that kind is neither
        // of the two served.
        if (!launcher) continue;
        // Secondary comes before primary. Both arguments have the same type, so the compiler would
        // not notice a swap.
        launcher(static_cast<std::size_t>(cells), coupled_mesh_views[contact.mesh_idx.x]->dev(),
                 coupled_mesh_views[contact.mesh_idx.y]->dev(), contacts_gpu[i]->dev(), energy_value.dev(), do_reduction);
    }
}

// The braced list fills Launchers by position: fm, afm, fm_coupling, afm_coupling. Within each
// pair the signatures match, so a wrong order would compile and run the other kind's kernel.
DMExchangeCUDA::DMExchangeCUDA(MeshCUDA* pMeshCUDA, DMExchange* holder)
    : DMIExchangeTwinCUDA(pMeshCUDA, holder, "DMExchangeCUDA", MOD_DMEXCHANGE,
                          {DMExchangeCUDA_FM_UpdateField, DMExchangeCUDA_AFM_UpdateField, CalculateDMExchangeCoupling_FM,
                           CalculateDMExchangeCoupling_AFM})
{}
