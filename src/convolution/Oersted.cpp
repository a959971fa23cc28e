/*
 * Turns the current of the conducting meshes into a magnetic field on the electric grid and hands
 * it to the magnetic meshes. UpdateConfiguration settles the grid and sizes the convolution and
 * field array, Initialize then builds the transfer lists and the kernel, and UpdateField relies on
 * both. The flag field_computed links them: the first two clear it, UpdateField sets it, and the
 * GPU twin reads and sets the same flag. The flag initialized guards the kernel calculation, which
 * is repeated only after Uninitialize or a failed attempt.
 */
#include "convolution/Oersted.h"

#include <new>

#include <algorithm>
#include <cmath>

#include "convolution/OerstedCUDA.h"
#include "core/ConfigChange.h"
#include "meshes/Mesh.h"
#include "meshes/ModuleTable.h"
#include "meshes/SimulationSharedData.h"

Oersted::Oersted(MeshOwner* pSMesh)
    : Convolution<Oersted, OerstedKernel>(pSMesh->Get_n_e(), pSMesh->Get_h_e(), true, INT3()),
      ProgramState<Oersted, std::tuple<>, std::tuple<>>(this, {}),
      owner_supermesh(pSMesh)
{
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);

    // Asked of the owner only now, because the update above may have handed it a larger rectangle.
    const Rect rect_e = owner_supermesh->Get_sMeshRect_e();
    if (!rect_e.is_null() && !oersted_field.resize(owner_supermesh->Get_h_e(), rect_e)) {
        ErrorRecord error("Oersted");
        error_on_create = error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    if (SimulationSharedData::cudaEnabled && !error_on_create) error_on_create = SetGPUState(true);
}

ErrorRecord Oersted::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error("Oersted");

    if (structural_message(cfgMessage)) {
        // the lists may name arrays of a mesh that went or was resized: built again at the next
        // initialisation
        Uninitialize();
        oersted_field.transfer.clear();
    }

    SZ3 n_e = owner_supermesh->Get_n_e();
    DBL3 h_e = owner_supermesh->Get_h_e();
    Rect rect_e = owner_supermesh->Get_sMeshRect_e();

    if (!rect_e.is_null()) {
        // the electric super-mesh grows to cover the magnetic one
        const Rect rect_fm = owner_supermesh->Get_sMeshRect_fm();
        if (!rect_fm.is_null()) {
            rect_e = Rect(DBL3(std::min(rect_e.s.x, rect_fm.s.x), std::min(rect_e.s.y, rect_fm.s.y),
                               std::min(rect_e.s.z, rect_fm.s.z)),
                          DBL3(std::max(rect_e.e.x, rect_fm.e.x), std::max(rect_e.e.y, rect_fm.e.y),
                               std::max(rect_e.e.z, rect_fm.e.z)));
        }
        // at least two cells along every axis (also for a zero or undefined cell size)
        auto cells = [](double extent, double hc) -> size_t {
            double r = std::round(extent / hc);
            // Negated so that NaN, from 0/0, also gives 2. An infinite quotient goes on to the cap
            // below, which keeps the conversion to size_t defined.
            if (!(r >= 2.0)) return 2;
            if (!(r < 2147483647.0)) return 2147483647;
            return (size_t)r;
        };
        const DBL3 size = rect_e.size();
        n_e = SZ3(cells(size.x, h_e.x), cells(size.y, h_e.y), cells(size.z, h_e.z));
        // The cell size is fitted to the whole number of cells, so that they fill the rectangle:
        // 10 nm at 3 nm gives round(3.33) = 3 cells of 3.33 nm.
        h_e = DBL3(size.x / n_e.x, size.y / n_e.y, size.z / n_e.z);
        owner_supermesh->Set_ElectricGrid(n_e, h_e, rect_e);
    }

    if (n_e.dim() != 0) {
        const DBL3 dh = h - h_e;
        const bool h_changed = std::fabs(dh.x) >= TOLERANCE_D || std::fabs(dh.y) >= TOLERANCE_D ||
                               std::fabs(dh.z) >= TOLERANCE_D;
        // A grid that only moved keeps its kernel, which depends on cell counts and sizes and not
        // on position.
        if (n != n_e || h_changed || pbc_images != INT3()) {
            // the kernel must be recalculated
            Uninitialize();
            error = SetDimensions(n_e, h_e, true, INT3());
        }
        // the field array follows the electric super-mesh (also when it only moved)
        if (!rect_e.is_null() && !oersted_field.resize(h_e, rect_e)) return error.set_error(ERRCODE_OUTOFMEMORY);
    }

    // Cleared for structural and other messages alike, so the next UpdateField gathers the current
    // afresh.
    field_computed = false;
    // The twin follows last because it reads the grid set on the owner above; its error is
    // reported only if the CPU side had none.
    if (pModuleCUDA) {
        ErrorRecord twin_error = pModuleCUDA->UpdateConfiguration(cfgMessage);
        if (twin_error.error_code && !error.error_code) error = twin_error;
    }
    return error;
}

ErrorRecord Oersted::Initialize()
{
    ErrorRecord error("Oersted");
    if (owner_supermesh->Get_sMeshRect_e().is_null() || owner_supermesh->Get_sMeshRect_fm().is_null())
        return error.set_error(ERRCODE_INCORRECTMODCONFIG);

    // sources (E, with elC as multiplier) of the conducting meshes, outputs of the magnetic ones
    std::vector<VEC<DBL3>*> sources, outputs;
    std::vector<VEC<double>*> multipliers;
    try {
        for (int i = 0; i < owner_supermesh->GetNumMeshes(); i++) {
            Mesh* mesh = dynamic_cast<Mesh*>(owner_supermesh->GetMesh(i));
            if (!mesh || mesh->GetMeshType() == MESHTYPE_ATOMCUBIC) continue;
            if (mesh->E.linear_size()) {
                // Source i and multiplier i must belong to the same mesh, so the two lists grow
                // together. A mesh with both E and M is source and output at once.
                sources.push_back(&mesh->E);
                multipliers.push_back(&mesh->elC);
            }
            if (mesh->M.linear_size()) {
                outputs.push_back(&mesh->Heff);
                if (mesh->GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC) outputs.push_back(&mesh->Heff2);
            }
        }
        if (!oersted_field.Initialize_MeshTransfer(sources, outputs, 0, 1.0))
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        oersted_field.transfer.mesh_in_multiplier = multipliers;
    }
    catch (...) {
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }

    if (!initialized) {
        error = Calculate_Oersted_Kernels_3D();
        // the transforms of the size that runs (the configuration changes before planned none)
        if (!error.error_code) error = PlanTransforms();
        // Set only when kernel and plans both succeeded, so a failed attempt is repeated at the
        // next Initialize.
        if (!error.error_code) initialized = true;
    }

    field_computed = false;
    return error;
}

ErrorRecord Oersted::CreateCUDAModule()
{
    ErrorRecord error("Oersted");
    if (pModuleCUDA) return error;
    OerstedCUDA* twin = nullptr;
    try {
        twin = new OerstedCUDA(owner_supermesh, this);
    }
    catch (const std::bad_alloc&) {
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    // The constructor reports failure through error_on_create; such a twin is deleted and
    // pModuleCUDA stays null, so a later call can try again.
    if (twin->error_on_create.error_code) {
        error = twin->error_on_create;
        delete twin;
        return error;
    }
    pModuleCUDA = twin;
    return error;
}

double Oersted::UpdateField()
{
    bool recompute = !field_computed;
    if (owner_supermesh->IsSuperMeshModuleSet(MOD_STRANSPORT) && owner_supermesh->TransportSolutionRecalculated())
        recompute = true;

    if (recompute) {
        // J = elC*E gathered (elC taken as 1 where a mesh has none), then H = K*J in place
        oersted_field.transfer.transfer_in_multiplied(true);
        // Input and output are the same array: J is overwritten by H, and a later recomputation
        // has to gather it again.
        Convolute_3D(oersted_field, oersted_field, true);
        field_computed = true;
    }

    oersted_field.transfer.transfer_out(false);
    return 0.0;
}

void register_oersted_module()
{
    register_module(MOD_OERSTED, "Oersted", [](MeshBase* mesh) -> Modules* {
        // A mesh that is not itself a MeshOwner fails this cast, and the factory returns null.
        MeshOwner* owner = dynamic_cast<MeshOwner*>(mesh);
        return owner ? new Oersted(owner) : nullptr;
    });
}
