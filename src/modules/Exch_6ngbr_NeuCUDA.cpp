/*
 * Runs the exchange module's field evaluation on the GPU by choosing kernels according to mesh
 * type and launching them over device views of the mesh. Initialize must succeed before the module
 * counts as initialized, and a configuration change withdraws that state until it runs again. Each
 * evaluation handles the mesh's own cells first, then the faces shared with coupled meshes, and
 * both passes are given the same device energy value.
 */
#include "modules/Exch_6ngbr_NeuCUDA.h"

#include <string>

#include "meshes/Mesh.h"
#include "meshes/MeshCUDA.h"
#include "meshes/MeshDefs.h"
#include "modules/Exch_6ngbr_Neu.h"
#include "modules/LocalModule.h"

Exch_6ngbr_NeuCUDA::Exch_6ngbr_NeuCUDA(MeshCUDA* pMeshCUDA, Exch_6ngbr_Neu* holder) : ExchangeBaseCUDA(pMeshCUDA, holder)
{
    ErrorRecord error(std::string("Exch_6ngbr_NeuCUDA"));
    if (energy.is_null() || torque.is_null() || point_count.is_null() || Module_Heff.is_null() || Module_Heff2.is_null() ||
        Module_energy.is_null() || Module_energy2.is_null() || managed_module.is_null())
        error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    // The constructor cannot return a record, so the outcome is kept here for the code that
    // creates the module to check.
    error_on_create = error;
}

ErrorRecord Exch_6ngbr_NeuCUDA::Initialize()
{
    ErrorRecord error(std::string("Exch_6ngbr_NeuCUDA"));
    // Cleared before anything can fail, so an early return leaves the module uninitialized even if
    // an earlier call had succeeded.
    initialized = false;
    error = ExchangeBaseCUDA::Initialize();
    if (error) return error;

    MeshCUDA& mesh = *mesh_gpu;
    const bool output_wanted = mesh.IsOutputDataSet_withRect(DATA_E_EXCH);
    // Torque output requests the field array but not the energy array, while energy output over a
    // rectangle requests both.
    const bool show_field = mesh.GetFieldDisplayModule() == MOD_EXCHANGE || output_wanted || mesh.IsOutputDataSet(DATA_T_EXCH);
    const bool show_energy = mesh.GetEnergyDisplayModule() == MOD_EXCHANGE || output_wanted;
    error = UpdateModuleDisplayArrays(cuReal3(mesh.h), cuRect(mesh.meshRect), show_field, show_energy,
                                      mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC);
    if (!error) initialized = true;
    return error;
}

ErrorRecord Exch_6ngbr_NeuCUDA::UpdateConfiguration(int /*cfgMessage*/)
{
    ErrorRecord error(std::string("Exch_6ngbr_NeuCUDA"));
    Uninitialize();
    return error;
}

void Exch_6ngbr_NeuCUDA::UpdateField()
{
    MeshCUDA& mesh = *mesh_gpu;
    const int type = mesh.GetMeshType();
    const bool do_reduction = mesh.IsTimeStepComplete();
    // Zeroing comes before both launches because they share this value; evaluations that do not
    // complete a step leave the last result in place.
    if (do_reduction) ZeroEnergy();
    // the CPU module computes nothing on meshes of other kinds: their energy stays 0
    if (type == MESHTYPE_ANTIFERROMAGNETIC)
        launch_exchange_afm_field(mesh.n.dim(), mesh.managed_mesh.dev(), managed_module.dev(), do_reduction);
    else if (type == MESHTYPE_FERROMAGNETIC)
        launch_exchange_fm_field(mesh.n.dim(), mesh.managed_mesh.dev(), managed_module.dev(), do_reduction);
    else return;
    if (mesh.GetMeshExchangeCoupling()) CalculateExchangeCoupling(energy);
}

void Exch_6ngbr_NeuCUDA::CalculateExchangeCoupling(cu_obj<float>& energy_value)
{
    const bool do_reduction = mesh_gpu->IsTimeStepComplete();
    for (std::size_t i = 0; i < contacts_host.size(); i++) {
        // In mesh_idx, y selects the primary mesh and x the secondary, and the same indices pick
        // their device views below.
        const CMBNDInfoCUDA& contact = contacts_host[i];
        MeshCUDA& primary = *coupled_meshes_gpu[contact.mesh_idx.y];
        MeshCUDA& secondary = *coupled_meshes_gpu[contact.mesh_idx.x];
        // pairs of one kind couple, ferromagnetic or antiferromagnetic; others add nothing
        const int type = primary.GetMeshType();
        if (secondary.GetMeshType() != type) continue;
        const long long cells = Box(contact.cells_box.s, contact.cells_box.e).count();
        // This test must precede the cast to std::size_t, where a count of -1 would wrap to an
        // enormous number of threads.
        if (cells <= 0) continue;
        cu_ptr<ManagedMeshCUDA> secondary_view = coupled_mesh_views[contact.mesh_idx.x]->dev();
        cu_ptr<ManagedMeshCUDA> primary_view = coupled_mesh_views[contact.mesh_idx.y]->dev();
        if (type == MESHTYPE_FERROMAGNETIC)
            launch_exchange_fm_coupling(static_cast<std::size_t>(cells), secondary_view, primary_view, contacts_gpu[i]->dev(),
                                        energy_value.dev(), do_reduction);
        else if (type == MESHTYPE_ANTIFERROMAGNETIC)
            launch_exchange_afm_coupling(static_cast<std::size_t>(cells), secondary_view, primary_view, contacts_gpu[i]->dev(),
                                         energy_value.dev(), do_reduction);
    }
}
