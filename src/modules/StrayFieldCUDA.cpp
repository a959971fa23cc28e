/*
 * Keeps the dipoles' stray field on the GPU and adds it to the device effective fields. The
 * constructor takes over the holder's field, and the destructor hands it back while the cell
 * counts still match. Initialize fits the grid, collects dipoles and outputs, has the host field
 * build the transfer, copies that to the device and computes the field. UpdateField recomputes
 * only after a dipole change but transfers each time. Hstray_cells mirrors the device cell count
 * on the host, and zero there turns calculation and transfer off.
 */
#include "modules/StrayFieldCUDA.h"

#include "core/ConfigChange.h"
#include "meshes/DipoleMesh.h"
#include "meshes/DipoleMeshCUDA.h"
#include "meshes/MeshCUDA.h"
#include "meshes/MeshOwner.h"
#include "modules/StrayField.h"

StrayFieldCUDA::StrayFieldCUDA(MeshOwner* pSMesh, StrayField* holder) : owner_supermesh(pSMesh), cpu_module(holder)
{
    ErrorRecord error(std::string("StrayFieldCUDA"));
    if (!base_allocated() || Hstray.is_null()) {
        error_on_create = error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    const VEC<DBL3>& held = cpu_module->Hstray;
    if (held.linear_size() && !cuVEC<cuReal3>::set_from_cpu(Hstray.dev(), held)) {
        error_on_create = error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    // Set before UpdateConfiguration, so that fit_to_grid resizes the uploaded field instead of
    // assigning zeros over it.
    Hstray_cells = held.linear_size();
    error = ManagedModulesCUDA::set_pointers(managed_module.dev(), this);
    if (!error.error_code) error = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    error_on_create = error;
}

StrayFieldCUDA::~StrayFieldCUDA()
{
    // The holder may already be gone, and its field is touched only when it is not; the copy also
    // needs equal, non-zero cell counts on both sides.
    if (!cpu_module_destroyed && !Hstray.is_null()) {
        VEC<DBL3>& held = cpu_module->Hstray;
        if (Hstray_cells && held.linear_size() == Hstray_cells) (void)cuVEC<cuReal3>::copy_to_cpu(Hstray.dev(), held);
    }
    forget_dipoles();
}

void StrayFieldCUDA::forget_dipoles()
{
    // The three lists share one index per dipole and are emptied together.
    dipoles_M.clear();
    dipoles_geometry.clear();
    dipole_meshes.clear();
}

bool StrayFieldCUDA::fit_to_grid()
{
    using V = cuVEC<cuReal3>;
    // The old transfer no longer matches a refitted grid; the count stays 0 until Initialize has
    // built a new one.
    transfer_out_count = 0;
    const DBL3 h = owner_supermesh->Get_h_fm();
    const Rect rect = owner_supermesh->Get_sMeshRect_fm();
    if (h.x <= 0.0 || h.y <= 0.0 || h.z <= 0.0 || rect.size().is_null()) {
        V::clear(Hstray.dev());
        Hstray_cells = 0;
        return true;
    }
    const bool ok = Hstray_cells ? V::resize(Hstray.dev(), cuReal3(h), cuRect(rect))
                                 : V::assign(Hstray.dev(), cuReal3(h), cuRect(rect), cuReal3());
    // Read back even when the call above failed, so the mirror follows what the device holds.
    Hstray_cells = V::get_n(Hstray.dev()).dim();
    return ok;
}

ErrorRecord StrayFieldCUDA::UpdateConfiguration(int /*cfgMessage*/)
{
    ErrorRecord error(std::string("StrayFieldCUDA"));
    Uninitialize();
    forget_dipoles();
    if (!fit_to_grid()) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    return error;
}

ErrorRecord StrayFieldCUDA::Initialize()
{
    ErrorRecord error(std::string("StrayFieldCUDA"));
    // Runs before the early return, so the energy is cleared even when the twin is already
    // initialised.
    ZeroEnergy();
    if (initialized) return error;

    forget_dipoles();
    if (!fit_to_grid()) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    // the outputs (host and GPU lists in step) and the dipoles, in the order of the meshes
    std::vector<VEC<DBL3>*> outputs;
    cuTransfer<cuReal3>::Meshes gpu_meshes;
    for (int i = 0; i < owner_supermesh->GetNumMeshes(); i++) {
        MeshBase* base = owner_supermesh->GetMesh(i);
        if (!base) continue;
        if (base->GetMeshType() == MESHTYPE_DIPOLE) {
            DipoleMesh* dipole = dynamic_cast<DipoleMesh*>(base);
            // a dipole without cells has no magnetisation to act with
            if (!dipole || !dipole->M.linear_size()) continue;
            // a dipole the field would miss: nothing runs without it
            if (!dipole->pMeshCUDA || !dipoles_M.push_back(dipole->pMeshCUDA->M)) {
                forget_dipoles();
                return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
            }
            // Appended only after its device M was, so entry d of dipole_meshes, dipoles_M and the
            // geometry is the same dipole.
            dipole_meshes.push_back(dipole);
            continue;
        }
        Mesh* mesh = dynamic_cast<Mesh*>(base);
        if (!mesh || mesh->is_atomistic() || !mesh->MagneticComputationEnabled() || !mesh->pMeshCUDA) continue;
        outputs.push_back(&mesh->Heff);
        // Pushed in the same order as the host list: entry n of both must name the same field,
        // since the host transfer is built from one list and its device copy is bound to the
        // other.
        gpu_meshes.out.push_back(mesh->pMeshCUDA->Heff.dev());
        if (mesh->GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC && mesh->Heff2.linear_size()) {
            outputs.push_back(&mesh->Heff2);
            gpu_meshes.out.push_back(mesh->pMeshCUDA->Heff2.dev());
        }
    }
    if (!dipole_meshes.empty() && !dipoles_geometry.resize(dipole_meshes.size())) {
        forget_dipoles();
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }

    if (Hstray_cells) {
        VEC<DBL3>& held = cpu_module->Hstray;
        // The transfer is worked out on the host grid and reused for the device one, hence the
        // equal cell counts.
        if (held.linear_size() != Hstray_cells || !held.Initialize_MeshTransfer({}, outputs, 0, 1.0))
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        if (!cuTransfer<cuReal3>::set_up(cuVEC<cuReal3>::transfer_of(Hstray.dev()), gpu_meshes, held))
            return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        transfer_out_count = held.transfer.transfer_out_info_size;
    }

    CalculateStrayField();
    // every dipole's present state is in the field: its flag is spent
    for (DipoleMesh* dipole : dipole_meshes) dipole->recalculate_strayfield = false;
    initialized = true;
    return error;
}

void StrayFieldCUDA::CalculateStrayField()
{
    if (!Hstray_cells) return;
    const int count = static_cast<int>(dipole_meshes.size());
    if (count) {
        std::vector<StrayFieldDipoleCUDA> geometry(dipole_meshes.size());
        for (int d = 0; d < count; d++) {
            const Rect r = dipole_meshes[d]->meshRect;
            // Size first, then centre: an x extent from 10 to 50 nm gives 40 and 30.
            geometry[d] = StrayFieldDipoleCUDA{r.e - r.s, (r.s + r.e) * 0.5};
        }
        if (gpu_detail::checked_copy(dipoles_geometry.data().device_address(), geometry.data(),
                                     geometry.size() * sizeof(StrayFieldDipoleCUDA), cudaMemcpyHostToDevice) != cudaSuccess)
            return;
    }
    // With no dipoles the launch still runs, given null pointers and a count of 0.
    StrayFieldCUDA_Calculate(Hstray_cells, Hstray.dev(), owner_supermesh->Get_h_fm(), owner_supermesh->Get_sMeshRect_fm().s,
                             count ? dipoles_M.data().device_address() : nullptr,
                             count ? dipoles_geometry.data().device_address() : nullptr, count);
}

bool StrayFieldCUDA::DipolesChanged()
{
    bool changed = false;
    for (DipoleMesh* dipole : dipole_meshes) {
        const bool renormalised = dipole->Recalculate_Ms_at_Temperature();
        // the CPU form renormalises the host M to Ms at the temperature: the twin's M, which the
        // kernel reads, follows it from the twin's temperature
        if (renormalised && dipole->Temp.linear_size())
            if (auto* twin = dynamic_cast<DipoleMeshCUDA*>(dipole->pMeshCUDA)) twin->RenormalizeDipole();
        changed = renormalised || changed;
        dipole->recalculate_strayfield = false;
    }
    return changed;
}

void StrayFieldCUDA::UpdateField()
{
    if (!initialized || !Hstray_cells) return;
    if (!dipole_meshes.empty() && DipolesChanged()) CalculateStrayField();
    cuTransfer<cuReal3>::transfer_out(cuVEC<cuReal3>::transfer_of(Hstray.dev()), transfer_out_count,
                                      cuVEC<cuReal3>::quantity_slot(Hstray.dev()), 0);
}
