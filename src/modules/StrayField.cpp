/*
 * Sums the closed-form fields of the dipole meshes onto one grid and hands the result to the
 * magnetic meshes. UpdateConfiguration sizes the grid and drops the dipole list; Initialize
 * gathers dipoles and output fields afresh, builds the transfer and computes the field once. After
 * that UpdateField repeats the costly sum only when a dipole has changed, but runs the transfer at
 * each evaluation. A grid without cells marks the case with nothing to do.
 */
#include "modules/StrayField.h"

#include <new>

#include "core/CellThreads.h"
#include "meshes/DipoleMesh.h"
#include "meshes/MeshOwner.h"
#include "meshes/SimulationSharedData.h"
#include "modules/StrayFieldCUDA.h"
#include "modules/StrayFieldCell.h"

StrayField::StrayField(MeshOwner* pSMesh) : ProgramState(this, {}), owner_supermesh(pSMesh)
{
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    if (SimulationSharedData::cudaEnabled && !error_on_create) error_on_create = SetGPUState(true);
}

ErrorRecord StrayField::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(std::string("StrayField"));
    Uninitialize();
    // The raw pointers may not outlive a change of the mesh list, so they are dropped here and
    // gathered again by Initialize.
    dipole_meshes.clear();
    if (!owner_supermesh) return error;
    const DBL3 h = owner_supermesh->Get_h_fm();
    const Rect rect = owner_supermesh->Get_sMeshRect_fm();
    if (h.x <= 0.0 || h.y <= 0.0 || h.z <= 0.0 || rect.size().is_null()) {
        Hstray.clear();
        if (pModuleCUDA) error = pModuleCUDA->UpdateConfiguration(cfgMessage);
        return error;
    }
    const bool ok = Hstray.linear_size() ? Hstray.resize(h, rect) : Hstray.assign(h, rect, DBL3());
    if (!ok) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    // The host grid is sized before the twin's turn, because the twin's Initialize refuses a host
    // field whose cell count differs from its own.
    if (pModuleCUDA) error = pModuleCUDA->UpdateConfiguration(cfgMessage);
    return error;
}

ErrorRecord StrayField::CreateCUDAModule()
{
    ErrorRecord error(std::string("StrayField"));
    if (pModuleCUDA) return error;
    StrayFieldCUDA* twin = nullptr;
    try {
        twin = new StrayFieldCUDA(owner_supermesh, this);
    }
    catch (const std::bad_alloc&) {
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    if (twin->error_on_create.error_code) {
        error = twin->error_on_create;
        delete twin;
        return error;
    }
    pModuleCUDA = twin;
    return error;
}

ErrorRecord StrayField::Initialize()
{
    ErrorRecord error(std::string("StrayField"));
    if (initialized) return error;
    dipole_meshes.clear();
    if (!owner_supermesh) return error;

    std::vector<VEC<DBL3>*> outputs;
    for (int i = 0; i < owner_supermesh->GetNumMeshes(); i++) {
        MeshBase* base = owner_supermesh->GetMesh(i);
        if (!base) continue;
        if (base->GetMeshType() == MESHTYPE_DIPOLE) {
            if (DipoleMesh* dipole = dynamic_cast<DipoleMesh*>(base)) dipole_meshes.push_back(dipole);
            continue;
        }
        Mesh* mesh = dynamic_cast<Mesh*>(base);
        if (!mesh || mesh->is_atomistic() || !mesh->MagneticComputationEnabled()) continue;
        outputs.push_back(&mesh->Heff);
        // Both sub-lattices receive the same stray field, so the second effective field is a
        // further output.
        if (mesh->GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC && mesh->Heff2.linear_size()) outputs.push_back(&mesh->Heff2);
    }
    if (!Hstray.linear_size()) {
        initialized = true;
        return error;
    }
    if (!Hstray.Initialize_MeshTransfer({}, outputs, 0, 1.0)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    CalculateStrayField();
    initialized = true;
    return error;
}

void StrayField::CalculateStrayField()
{
    // Dipoles are added with += below, so the old field must go first; without dipoles the result
    // is zero.
    Hstray.set(DBL3());
    if (!owner_supermesh || !Hstray.linear_size()) return;
    const DBL3 h = Hstray.h;
    const DBL3 origin = Hstray.rect.s;
    const int nx = static_cast<int>(Hstray.n.x), ny = static_cast<int>(Hstray.n.y), nz = static_cast<int>(Hstray.n.z);
    for (DipoleMesh* dipole : dipole_meshes) {
        const Rect r = dipole->meshRect;
        const DBL3 S = r.e - r.s, C = (r.s + r.e) * 0.5;
        if (!dipole->M.linear_size()) continue;
        const DBL3 m = dipole->M[0];
        for (int k = 0; k < nz; k++) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)nx * ny))
            for (int j = 0; j < ny; j++)
                for (int i = 0; i < nx; i++) {
                    const DBL3 P = origin + DBL3((i + 0.5) * h.x, (j + 0.5) * h.y, (k + 0.5) * h.z);
                    // Each (i, j) writes a cell of its own, so the threads need no lock: with nx =
                    // 4 and ny = 3, cell (1, 2, 1) has index 1 + (2 + 1*3)*4 = 21.
                    Hstray[i + (j + k * ny) * nx] += strayfield_cell::cuboid_field(C - P, S, m);
                }
        }
    }
}

bool StrayField::DipolesChanged()
{
    bool changed = false;
    for (DipoleMesh* dipole : dipole_meshes) {
        // The call stands left of ||, so it runs for each dipole even after one has reported a
        // change.
        changed = dipole->Recalculate_Ms_at_Temperature() || changed;
        dipole->recalculate_strayfield = false;
    }
    return changed;
}

double StrayField::UpdateField()
{
    if (!dipole_meshes.empty() && DipolesChanged()) CalculateStrayField();
    if (Hstray.linear_size()) Hstray.transfer.transfer_out(false);
    return 0.0;
}
