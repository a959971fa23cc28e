// The memory plan of a mesh's cell arrays: what its grids and modules take now, and with one
// module more, weighed before anything is sized.

#include <cmath>
#include <cstdio>
#include <new>
#include <optional>

#include "gpu/GpuFault.h"
#include "meshes/HeatBase.h"
#include "meshes/MeshBase.h"
#include "platform/GpuQuery.h"

namespace mesh_base_memory {

// cells along one axis as the transport, heat and magneto-elastic modules fit their grids: the
// extent over the cell size rounded, at least 2
size_t module_cells(double extent, double h)
{
    const double r = std::round(extent / h);
    if (!(r >= 2.0)) return 2;
    if (!(r < 1.8e19)) return static_cast<size_t>(-1);
    return static_cast<size_t>(r);
}

SZ3 module_grid(const Rect& rect, const DBL3& h)
{
    const DBL3 L = rect.size();
    return SZ3(module_cells(L.x, h.x), module_cells(L.y, h.y), module_cells(L.z, h.z));
}

// The device arrays of a plan at least: the twins hold the cell arrays in single precision (a
// vector cell of 12 bytes with its 4 bytes of flags, the equation twin's saved state and stage
// arrays, complex floats in the demagnetising transform), which is no less than half of what the
// host arrays of the same plan take; and the one work area the demagnetising convolution's FFT
// plans share, as the library sizes it (its grid padded on every axis, as the host figure takes
// it).
double device_array_bytes(const MeshArrayPlan& plan)
{
    const double plans = plan.demag ? gpu_convolution_layout(plan.n_dm.dim() ? plan.n_dm : plan.n).work_bytes : 0.0;
    return 0.5 * mesh_array_bytes(plan) + plans;
}

std::string megabytes(double bytes)
{
    char text[48];
    if (bytes >= 1e9) std::snprintf(text, sizeof(text), "%.1f GB", bytes / 1e9);
    else std::snprintf(text, sizeof(text), "%.1f MB", bytes / 1e6);
    return text;
}

bool out_of_memory(const ErrorRecord& error)
{
    const int code = error.error_code;
    return code == ERRCODE_OUTOFMEMORY || code == ERRCODE_OUTOFMEMORY_CRIT || code == ERRCODE_OUTOFGPUMEMORY ||
           code == ERRCODE_OUTOFGPUMEMORY_CRIT;
}

bool out_of_device_memory(const ErrorRecord& error)
{
    return error.error_code == ERRCODE_OUTOFGPUMEMORY || error.error_code == ERRCODE_OUTOFGPUMEMORY_CRIT;
}

} // namespace mesh_base_memory

MeshArrayPlan MeshBase::array_plan() const
{
    MeshArrayPlan plan;
    plan.meshType = meshType;
    // the grids as last fitted (a module fits its grid whenever it sizes its arrays)
    plan.n = n;
    plan.n_e = n_e;
    plan.n_t = n_t;
    plan.n_m = n_m;
    for (int id : {MOD_DEMAG, MOD_DIPOLEDIPOLE})
        if (IsModuleSet(id)) {
            plan.demag = true;
            plan.n_dm = demagnetising_grid(id);
        }
    plan.transport = IsModuleSet(MOD_TRANSPORT);
    // the spin-accumulation solver runs with the spin-accumulation equation, in every kind of
    // mesh but the antiferromagnetic one
    plan.spin_accumulation =
        plan.transport && pSMesh && pSMesh->IsSAEquation() && meshType != MESHTYPE_ANTIFERROMAGNETIC;
    plan.heat = IsModuleSet(MOD_HEAT);
    if (plan.heat)
        if (const HeatBase* heat = dynamic_cast<const HeatBase*>(pMod.get_by_major_id(MOD_HEAT)))
            plan.lattice_temperature = heat->Get_TMType() == 2;
    plan.melastic = IsModuleSet(MOD_MELASTIC);
    return plan;
}

MeshArrayPlan MeshBase::array_plan_with_module(int moduleID) const
{
    MeshArrayPlan plan = array_plan();
    // the modules of the new one's exclusive group go when it comes
    const int g = module_group_index_of(moduleID);
    if (g >= 0)
        for (int id : exclusiveModules[g]) {
            if (id == MOD_DEMAG || id == MOD_DIPOLEDIPOLE) plan.demag = false, plan.n_dm = SZ3();
            if (id == MOD_TRANSPORT) plan.transport = plan.spin_accumulation = false;
            if (id == MOD_HEAT) plan.heat = plan.lattice_temperature = false;
            if (id == MOD_MELASTIC) plan.melastic = false;
        }
    // a new module fits its grid to the rectangle as it sizes its arrays
    using mesh_base_memory::module_grid;
    switch (moduleID) {
    case MOD_DEMAG:
    case MOD_DIPOLEDIPOLE:
        plan.demag = true;
        plan.n_dm = demagnetising_grid(moduleID);
        break;
    case MOD_TRANSPORT:
        plan.transport = true;
        plan.n_e = module_grid(meshRect, h_e);
        plan.spin_accumulation = pSMesh && pSMesh->IsSAEquation() && meshType != MESHTYPE_ANTIFERROMAGNETIC;
        break;
    // a new heat module starts with one temperature
    case MOD_HEAT:
        plan.heat = true;
        plan.n_t = module_grid(meshRect, h_t);
        break;
    case MOD_MELASTIC:
        plan.melastic = true;
        plan.n_m = module_grid(meshRect, h_m);
        break;
    default: break;
    }
    return plan;
}

ErrorRecord MeshBase::check_array_memory(const MeshArrayPlan& planned, const MeshArrayPlan& now) const
{
    ErrorRecord error = check_mesh_memory(GetMeshName(), planned, now);
    if (error.error_code || !pMeshBaseCUDA) return error;
    return check_device_array_memory(GetMeshName(), planned, now);
}

ErrorRecord MeshBase::check_device_array_memory(const std::string& meshName, const MeshArrayPlan& planned, const MeshArrayPlan& now)
{
    // the twins' arrays on the device: the growth is weighed against its free memory (a device
    // that reports no figures is not judged)
    using namespace mesh_base_memory;
    const double needed = device_array_bytes(planned), held = device_array_bytes(now);
    if (needed <= held) return ErrorRecord();
    const platform::GpuMemoryStatus device = platform::gpu_query().memory_status();
    if (!device.total_bytes || needed - held <= static_cast<double>(device.free_bytes)) return ErrorRecord();
    char figures[256];
    std::snprintf(figures, sizeof(figures), "%.0f cells (%llu x %llu x %llu) of its magnetic grid, at least %s of device memory for the whole mesh",
                  static_cast<double>(planned.n.x) * static_cast<double>(planned.n.y) * static_cast<double>(planned.n.z),
                  static_cast<unsigned long long>(planned.n.x), static_cast<unsigned long long>(planned.n.y),
                  static_cast<unsigned long long>(planned.n.z), megabytes(needed).c_str());
    ErrorRecord refused("mesh " + meshName + " : " + figures + " (" + megabytes(held) + " now); the GPU has " +
                        megabytes(static_cast<double>(device.free_bytes)) + " free");
    // (the device's shortage, not the host's)
    return refused.set_error(ERRCODE_OUTOFGPUMEMORY);
}

ErrorRecord MeshBase::configure_on_new_grids(const std::function<void()>& put_back, const std::function<void()>& values_back)
{
    using namespace mesh_base_memory;
    auto configure = [this] {
        try {
            return CallSuperMeshUpdateConfiguration(CONFIGCHANGE_MESHRECT);
        }
        catch (const std::bad_alloc&) {
            ErrorRecord error(mesh_context("MeshBase"));
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        }
    };
    const bool faulted_before = cudaEnabled && gpu_fault();
    ErrorRecord error = configure();
    // A kernel fault on the way fails every later device call, which the twins answer as memory
    // they could not have (or not at all, for a launch whose result nothing checks): the fault is
    // what failed, the change is refused as one that found no memory is, and the answer names it.
    std::optional<GpuFault> fault = cudaEnabled ? gpu_fault() : std::nullopt;
    if (!out_of_memory(error) && (!fault || faulted_before)) return error;
    const bool device = fault || out_of_device_memory(error);
    if (!device) fault.reset();
    const std::string fault_text = fault ? "the change met a GPU fault in " + gpu_fault_text(*fault) : std::string();
    put_back();
    ErrorRecord again = configure();
    // (a record assigned takes the other's codes only when it has some: a retry is a record of its own)
    bool put_back_done = !again.error_code;
    std::string lost;
    if (!put_back_done && out_of_memory(again) && pMeshBaseCUDA && pSMesh) {
        // the arrays of the failed attempt still hold device memory the old sizes need: leaving
        // the device frees every twin, and the set-up goes back to it from the host on the old
        // sizes (the host arrays the twins hand back on leaving are configured on them as well)
        ErrorRecord on;
        put_back_done = pSMesh->put_back_through_host(
            cudaDeviceSelect, put_back, [&] { return !configure().error_code; }, values_back, on);
        if (on.error_code) {
            // a fault met while the set-up was put back is named as well
            const std::optional<GpuFault> later = fault ? std::nullopt : gpu_fault();
            lost = "; the device could not take the set-up back (" + on.info() +
                   (later ? "; a GPU fault in " + gpu_fault_text(*later) : std::string()) +
                   "), and the GPU was switched off: the simulation is on the CPU, as it was before the change";
        }
    }
    else if (put_back_done && values_back)
        values_back();
    if (!put_back_done) {
        if (fault) error.context_texts.insert(error.context_texts.begin(), fault_text);
        return error;
    }
    // (a fault is answered as a failure of its own, not as the critical GPU error: the set-up was
    // put back, and nothing is to be reloaded)
    ErrorRecord refused("mesh " + GetMeshName() + " : " +
                        (fault ? fault_text
                               : "the arrays of the new size could not be had after all" +
                                     (device ? std::string(" on the GPU") : std::string())) +
                        "; the mesh keeps its size" + lost);
    return refused.set_error(fault ? ERRCODE_FAILED : device ? ERRCODE_OUTOFGPUMEMORY : ERRCODE_OUTOFMEMORY);
}

ErrorRecord MeshBase::check_module_memory(int moduleID) const
{
    // a module the mesh cannot hold, or holds already, adds no arrays
    if (moduleID <= 0 || IsModuleSet(moduleID) || !list_holds(table_list(meshAllowedModules, meshType), moduleID))
        return ErrorRecord();
    return check_array_memory(array_plan_with_module(moduleID), array_plan());
}

bool MeshOwner::put_back_through_host(int device, const std::function<void()>& put_back, const std::function<bool()>& configure,
                                      const std::function<void()>& values_back, ErrorRecord& gpu_refusal)
{
    if (SetGPUState(false, device).error_code) return false;
    put_back();
    if (!configure()) return false;
    if (values_back) values_back();
    const ErrorRecord on = SetGPUState(true, device);
    if (on.error_code) {
        (void)SetGPUState(false, device);
        SimulationSharedData::cudaEnabled = false;
        gpu_refusal = on;
    }
    return true;
}
