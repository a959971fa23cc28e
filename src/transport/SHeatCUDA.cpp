#include "transport/SHeatCUDA.h"

#include <new>

#include "core/ConfigChange.h"
#include "gpu/gpu_memory.h"
#include "meshes/HeatBase.h"
#include "meshes/MeshBaseCUDA.h"
#include "meshes/MeshOwner.h"
#include "transport/HeatCUDA.h"
#include "transport/SHeat.h"

SHeatCUDA::SHeatCUDA(MeshOwner* pSMesh_, SHeat* pSHeat_) : pSHeat(pSHeat_), pSMesh(pSMesh_)
{
    error_on_create = ErrorRecord(std::string("SHeatCUDA"));
    if (!base_allocated()) {
        error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
}

void SHeatCUDA::build_lists()
{
    heat_modules_gpu.clear();
    temperature_arrays_gpu.clear();
    for (HeatBase* heat : pSHeat->heat_modules) {
        HeatBaseCUDA* twin = heat ? dynamic_cast<HeatBaseCUDA*>(heat->pModuleCUDA) : nullptr;
        heat_modules_gpu.push_back(twin);
        temperature_arrays_gpu.push_back(twin ? &twin->pMeshBaseCUDA->Temp : nullptr);
    }
}

ErrorRecord SHeatCUDA::UpdateConfiguration(int cfgMessage)
{
    Uninitialize();
    switch (cfgMessage) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED:
        build_lists();
        break;
    default:
        break;
    }
    return ErrorRecord(std::string("SHeatCUDA"));
}

ErrorRecord SHeatCUDA::Initialize()
{
    ErrorRecord error(std::string("SHeatCUDA"));
    ZeroEnergy();
    if (ErrorRecord cpu = pSHeat->Initialize(); cpu.error_code) return cpu;
    build_lists();

    // the composite-media flags the contact search has just set on the CPU temperatures
    for (std::size_t i = 0; i < pSHeat->temperature_arrays.size() && i < temperature_arrays_gpu.size(); i++) {
        cu_obj<cuVEC_VC<float>>* T = temperature_arrays_gpu[i];
        if (!T || T->is_null() || !cuVEC_VC<float>::copy_flags_from_cpu(T->dev(), *pSHeat->temperature_arrays[i]))
            error.set_error(ERRCODE_GPU_CRIT);
    }
    // the cells beside contact cells, which take a share of each step's rise
    for (std::size_t i = 0; i < heat_modules_gpu.size() && i < pSHeat->shared_cells.size(); i++) {
        const SHeat::SharedCells& shared = pSHeat->shared_cells[i];
        if (heat_modules_gpu[i] && !heat_modules_gpu[i]->SetSharedCells(shared.cells, shared.share)) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    contacts_host.clear();
    for (const auto& list : pSHeat->contacts) {
        std::vector<TransportContactCUDA> converted;
        converted.reserve(list.size());
        for (const CMBNDInfo& contact : list) converted.emplace_back(contact);
        contacts_host.push_back(std::move(converted));
    }
    initialized = true;
    return error;
}

void SHeatCUDA::set_cmbnd(float stage_time)
{
    const std::vector<std::vector<CMBNDInfo>>& contacts = pSHeat->contacts;
    for (std::size_t m = 0; m < contacts.size() && m < contacts_host.size(); m++)
        for (std::size_t c = 0; c < contacts[m].size() && c < contacts_host[m].size(); c++) {
            const std::size_t sec = contacts[m][c].mesh_idx.x, pri = contacts[m][c].mesh_idx.y;
            if (sec >= heat_modules_gpu.size() || pri >= heat_modules_gpu.size()) continue;
            HeatBaseCUDA* hs = heat_modules_gpu[sec];
            HeatBaseCUDA* hp = heat_modules_gpu[pri];
            if (!hs || !hp) continue;
            HeatCUDA_SetCMBND(temperature_arrays_gpu[sec]->dev(), temperature_arrays_gpu[pri]->dev(), hs->cmbnd_callbacks_gpu.dev(),
                              hp->cmbnd_callbacks_gpu.dev(), contacts_host[m][c], hs->temperature_remainders(), hp->temperature_remainders(),
                              stage_time);
        }
}

void SHeatCUDA::advance(double interval)
{
    SHeat& s = *pSHeat;
    if (!(s.heat_dT >= 1e-18)) return;
    const int n = SHeat::whole_steps(interval, s.heat_dT);
    const float stage_time = pSMesh ? static_cast<float>(pSMesh->GetStageTime()) : 0.0f;
    for (int k = 0; k <= n; k++) {
        const float step = k < n ? static_cast<float>(s.heat_dT) : static_cast<float>(SHeat::remainder_step(interval, s.heat_dT, n));
        if (k == n && step == 0.0f) break;
        for (std::size_t i = 0; i < s.heat_modules.size() && i < heat_modules_gpu.size(); i++) {
            HeatBaseCUDA* twin = heat_modules_gpu[i];
            if (!twin) continue;
            if (s.heat_modules[i]->tmtype == 1) twin->IterateHeatEquation_1TM(step);
            else if (s.heat_modules[i]->tmtype == 2) twin->IterateHeatEquation_2TM(step);
        }
        set_cmbnd(stage_time);
    }
}

void SHeatCUDA::UpdateField() { pSHeat->update_clock(true); }

namespace {

// n values of a device temperature's cells into (from) a plain device array of as many
bool copy_cells_out(const cu_obj<cuVEC_VC<float>>& T, cu_arr<float>& to, std::size_t n)
{
    return gpu_indirect_to_gpu(to.data(), cuVEC<float>::quantity_slot(cuVEC_VC<float>::base(T.dev())), n) == cudaSuccess;
}
bool copy_cells_in(cu_obj<cuVEC_VC<float>>& T, const cu_arr<float>& from, std::size_t n)
{
    return gpu_to_gpu_indirect(cuVEC<float>::quantity_slot(cuVEC_VC<float>::base(T.dev())), from.data(), n) == cudaSuccess;
}
bool copy_array(cu_arr<double>& to, const cu_arr<double>& from)
{
    if (!from.size()) return true;
    return gpu_detail::checked_copy(to.data().device_address(), from.data().device_address(), from.size() * sizeof(double),
                                    cudaMemcpyDeviceToDevice) == cudaSuccess;
}
// the array holds n elements (sized again only when its count differs)
template <typename T>
bool sized(cu_arr<T>& a, std::size_t n)
{
    return a.size() == n || (n == 0 ? (a.clear(), true) : a.resize(n));
}

} // namespace

bool SHeatCUDA::keep_temperatures()
{
    const std::size_t meshes = heat_modules_gpu.size();
    try {
        while (kept.size() < meshes) kept.push_back(std::make_unique<KeptDeviceTemperature>());
    }
    catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t i = 0; i < meshes; i++) {
        HeatBaseCUDA* twin = heat_modules_gpu[i];
        if (!twin) continue;
        KeptDeviceTemperature& k = *kept[i];
        const std::size_t cells = twin->temperature_cells(), lattice = twin->lattice_cells();
        const bool ok = sized(k.T, cells) && sized(k.T_l, lattice) && sized(k.remainder, twin->temp_remainder.size()) &&
                        sized(k.lattice_remainder, twin->lattice_remainder.size()) &&
                        (!cells || copy_cells_out(twin->pMeshBaseCUDA->Temp, k.T, cells)) &&
                        (!lattice || copy_cells_out(twin->pMeshBaseCUDA->Temp_l, k.T_l, lattice)) &&
                        copy_array(k.remainder, twin->temp_remainder) && copy_array(k.lattice_remainder, twin->lattice_remainder);
        if (!ok) return false;
    }
    return true;
}

void SHeatCUDA::put_back_temperatures()
{
    for (std::size_t i = 0; i < heat_modules_gpu.size() && i < kept.size(); i++) {
        HeatBaseCUDA* twin = heat_modules_gpu[i];
        if (!twin) continue;
        KeptDeviceTemperature& k = *kept[i];
        // (arrays resized since are not those kept)
        const std::size_t cells = twin->temperature_cells(), lattice = twin->lattice_cells();
        if (cells && cells == k.T.size()) (void)copy_cells_in(twin->pMeshBaseCUDA->Temp, k.T, cells);
        if (lattice && lattice == k.T_l.size()) (void)copy_cells_in(twin->pMeshBaseCUDA->Temp_l, k.T_l, lattice);
        if (k.remainder.size() && k.remainder.size() == twin->temp_remainder.size()) (void)copy_array(twin->temp_remainder, k.remainder);
        if (k.lattice_remainder.size() && k.lattice_remainder.size() == twin->lattice_remainder.size())
            (void)copy_array(twin->lattice_remainder, k.lattice_remainder);
    }
}
