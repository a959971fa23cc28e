#include <cmath>

#include "meshes/MeshMemory.h"
#include "platform/GpuQuery.h"
#include "platform/Memory.h"
#include "supermesh/SuperMesh.h"

namespace {

// Adds a rectangle to a union: an empty rectangle adds nothing, an empty union becomes it.
void add_to_union(Rect& acc, const Rect& r)
{
    if (r.s == r.e) return;
    if (acc.s == acc.e) {
        acc = r;
        return;
    }
    acc.s = DBL3(std::min(acc.s.x, r.s.x), std::min(acc.s.y, r.s.y), std::min(acc.s.z, r.s.z));
    acc.e = DBL3(std::max(acc.e.x, r.e.x), std::max(acc.e.y, r.e.y), std::max(acc.e.z, r.e.z));
}

// Cell counts of a grid over a rectangle (nearest integer, at least min_cells per axis), and the
// cell size that divides the rectangle exactly; an all-zero rectangle keeps the cell size.
void fit_grid(const Rect& rect, SZ3& n, DBL3& h, size_t min_cells)
{
    const DBL3 d = rect.size();
    auto count = [min_cells](double extent, double hc) -> size_t {
        const double r = std::round(extent / hc);
        if (!(r >= (double)min_cells)) return min_cells;
        return (size_t)r;
    };
    n = SZ3(count(d.x, h.x), count(d.y, h.y), count(d.z, h.z));
    if (!rect.is_null()) h = DBL3(d.x / (double)n.x, d.y / (double)n.y, d.z / (double)n.z);
}

// the messages after which the coupling to dipole meshes is applied again
bool recouples_dipoles(int cfgMessage)
{
    switch (cfgMessage) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHSHAPE:
    case CONFIGCHANGE_MESHRECT:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED: return true;
    default: return false;
    }
}

} // namespace

void SuperMesh::select_process_device()
{
    if (!cudaEnabled || cudaDeviceSelect == 0) return;
    platform::GpuQuery& gpu = platform::gpu_query();
    if (gpu.current_device() != cudaDeviceSelect) gpu.select_device(cudaDeviceSelect);
}

void SuperMesh::update_grids()
{
    sMeshRect_fm = Rect();
    sMeshRect = Rect();
    for (int i = 0; i < pMesh.size(); i++) {
        const Rect r = pMesh[i]->GetMeshRect();
        if (pMesh[i]->MagneticComputationEnabled()) add_to_union(sMeshRect_fm, r);
        add_to_union(sMeshRect, r);
    }
    fit_grid(sMeshRect_fm, n_fm, h_fm, 1);

    sMeshRect_e = Rect();
    for (int i = 0; i < pMesh.size(); i++)
        if (pMesh[i]->ElectricComputationEnabled()) add_to_union(sMeshRect_e, pMesh[i]->GetMeshRect());
    // the electric grid has at least two cells along every axis
    fit_grid(sMeshRect_e, n_e, h_e, 2);
}

void SuperMesh::record_memory_figures()
{
    const platform::GpuMemoryStatus gpu = platform::gpu_query().memory_status();
    gpuMemFree_MB = gpu.free_bytes >> 20;
    gpuMemTotal_MB = gpu.total_bytes >> 20;
    const platform::MemoryStatus cpu = platform::memory_status();
    cpuMemFree_MB = cpu.available_bytes >> 20;
    cpuMemTotal_MB = cpu.total_bytes >> 20;
}

ErrorRecord SuperMesh::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error("SuperMesh");
    // (what the meshes hold was computed under the configuration of before)
    fields_stand = false;

    select_process_device();
    update_grids();

    if (!error.error_code) error = odeSolver.UpdateConfiguration(cfgMessage);
    if (!error.error_code) error = atom_odeSolver.UpdateConfiguration(cfgMessage);

    for (int i = 0; i < pMesh.size() && !error.error_code; i++) error = pMesh[i]->UpdateConfiguration(cfgMessage);
    for (int i = 0; i < pSMod.size() && !error.error_code; i++) error = pSMod[i]->UpdateConfiguration(cfgMessage);

    if (recouples_dipoles(cfgMessage) && !error.error_code) CoupleToDipoles();

    record_memory_figures();
    return ErrorRecord(error);
}

void SuperMesh::UpdateConfigurationValues(int cfgMessage)
{
    for (int i = 0; i < pMesh.size(); i++) pMesh[i]->UpdateConfigurationValues(cfgMessage);
    for (int i = 0; i < pSMod.size(); i++) pSMod[i]->UpdateConfigurationValues(cfgMessage);
}

bool SuperMesh::SuperMeshCellsizeAcceptable(const DBL3& h)
{
    return h.x > 0.0 && h.y > 0.0 && h.z > 0.0 && std::isfinite(h.x) && std::isfinite(h.y) && std::isfinite(h.z);
}

ErrorRecord SuperMesh::SetFMSMeshCellsize(DBL3 h)
{
    ErrorRecord error("SuperMesh::SetFMSMeshCellsize");
    // a zero or negative size cannot divide the grid: the old size stays
    if (!SuperMeshCellsizeAcceptable(h)) return error.set_error(ERRCODE_INCORRECTVALUE);
    // with the super-mesh demagnetising field the grid is sized at once: a grid whose arrays
    // cannot be had is refused first (its magnetisation, field and padded transform)
    if (pSMod.is_id_set(LUTId(MOD_SDEMAG, 0))) {
        MeshArrayPlan plan, now;
        plan.meshType = now.meshType = MESHTYPE_DIPOLE;
        plan.demag = now.demag = true;
        DBL3 planned = h;
        fit_grid(sMeshRect_fm, plan.n, planned, 1);
        now.n = n_fm;
        error = check_mesh_memory(superMeshHandle, plan, mesh_array_bytes(now));
        // on the GPU, the super-mesh demagnetising field's twin as well
        if (!error.error_code && pSuperMeshCUDA) error = MeshBase::check_device_array_memory(superMeshHandle, plan, now);
        if (error.error_code) return ErrorRecord(error);
    }
    const DBL3 h_before = h_fm;
    h_fm = h;
    error = UpdateConfiguration(CONFIGCHANGE_SUPERMESHCELLSIZE);
    return refuse_out_of_memory(error, CONFIGCHANGE_SUPERMESHCELLSIZE, [&] { h_fm = h_before; },
                                "the arrays of the super-mesh cell size could not be had; it stays as it was");
}

ErrorRecord SuperMesh::SetESMeshCellsize(DBL3 h)
{
    ErrorRecord error("SuperMesh::SetESMeshCellsize");
    if (!SuperMeshCellsizeAcceptable(h)) return error.set_error(ERRCODE_INCORRECTVALUE);
    const DBL3 h_before = h_e;
    h_e = h;
    error = UpdateConfiguration(CONFIGCHANGE_SUPERMESHCELLSIZE);
    return refuse_out_of_memory(error, CONFIGCHANGE_SUPERMESHCELLSIZE, [&] { h_e = h_before; },
                                "the arrays of the super-mesh cell size could not be had; it stays as it was");
}

void SuperMesh::CoupleToDipoles()
{
    for (int i = 0; i < pMesh.size(); i++) pMesh[i]->CoupleToDipoles(coupled_dipoles);
}
