#include "demag/DemagBase.h"
#include "gpu/GpuFault.h"
#include "meshes/MeshBaseCUDA.h"
#include "platform/GpuQuery.h"
#include "solvers/DifferentialEquation.h"
#include "supermesh/GpuIndexRange.h"
#include "supermesh/SuperMesh.h"
#include "supermesh/SuperMeshCUDA.h"
#include "transport/SHeat.h"

ErrorRecord SuperMesh::SetGPUState(bool status, int device)
{
    ErrorRecord error("SuperMesh");

    // only a listed device of this build's compute capability
    if (device < 0 || device >= (int)cudaDeviceList.size() ||
        cudaDeviceList[device].compute_capability != BUILD_COMPUTE_CAPABILITY)
        return error.set_error(ERRCODE_GPU_VERSIONMISMATCH);

    // a mesh too large for the device's indices: refused while nothing is on the GPU yet
    if (status && !pSuperMeshCUDA)
        if (ErrorRecord refused = CheckGPUIndexRange()) return refused;

    platform::gpu_query().select_device(device);

    // everything goes to the device afresh from the CPU arrays (not a set-up already there)
    const bool arrays_taken = status && !pSuperMeshCUDA;
    if (status) {
        // the super-mesh's own twin comes before any mesh's
        if (!pSuperMeshCUDA) pSuperMeshCUDA = new SuperMeshCUDA(this);
        // its display scratch could not be had: nothing else goes to the GPU
        if (pSuperMeshCUDA->display_vec.is_null()) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        // serial Monte Carlo has no GPU form
        (void)Set_MonteCarlo_Serial(false, superMeshHandle);
    }
    else {
        // and goes before any mesh gives up its own
        delete pSuperMeshCUDA;
        pSuperMeshCUDA = nullptr;
    }

    // the switching stops at the first object that fails; the records are merged into ours
    if (!error.error_code) error = odeSolver.SetGPUState(status);
    if (!error.error_code) error = atom_odeSolver.SetGPUState(status);
    for (int i = 0; i < pMesh.size() && !error.error_code; i++) error = pMesh[i]->SetGPUState(status);
    for (int i = 0; i < pSMod.size() && !error.error_code; i++) error = pSMod[i]->SetGPUState(status);
    if (status && !error.error_code) error = check_gpu_forms();
    // the twins took the CPU arrays: those hold the state of the clock now
    if (arrays_taken && !error.error_code) record_handed_back();
    // a device that faulted while the objects went to it holds nothing they could run from
    if (status && !error.error_code)
        if (const std::optional<GpuFault> fault = gpu_fault()) {
            error.context_texts.push_back("the switch to the GPU met a GPU fault in " + gpu_fault_text(*fault));
            error.set_error(ERRCODE_GPU_CRIT);
        }

    record_memory_figures();

    // everything switched so far is told, whatever happened
    error = UpdateConfiguration(CONFIGCHANGE_GPUSTATE);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::check_gpu_forms(const MeshBase* only) const
{
    ErrorRecord error("SuperMesh");
    if (!pSuperMeshCUDA) return error;
    auto check_list = [&](const vector_lut<Modules*>& modules, const std::string& owner) {
        for (int j = 0; j < modules.size() && !error.error_code; j++)
            if (modules[j] && !modules[j]->pModuleCUDA) {
                error = Modules::gpu_form_missing(modules.get_id_from_index(j).x);
                error.context_texts.push_back(owner);
            }
    };
    // the super-mesh's first: a super-mesh module's parts in the meshes have no handle of their own
    if (!only) check_list(pSMod, superMeshHandle);
    for (int i = 0; i < pMesh.size() && !error.error_code; i++)
        if (!only || pMesh[i] == only) check_list(pMesh[i]->pMod, pMesh.get_key_from_index(i));
    return error;
}

ErrorRecord SuperMesh::CheckGPUIndexRange() const
{
    for (int i = 0; i < pMesh.size(); i++) {
        const MeshBase* mesh = pMesh[i];
        // the periodic images of the demagnetising convolution: an axis with images is not padded
        INT3 images;
        for (int id : {MOD_DEMAG, MOD_DIPOLEDIPOLE})
            if (mesh->IsModuleSet(id))
                if (const DemagBase* demag = dynamic_cast<const DemagBase*>(mesh->pMod.get_by_major_id(id)))
                    images = demag->Get_PBC();
        if (ErrorRecord refused = check_gpu_index_range(pMesh.get_key_from_index(i), mesh->array_plan(), images)) {
            refused.context_texts.push_back("SuperMesh::SetGPUState");
            return refused;
        }
    }
    return ErrorRecord();
}

ErrorRecord SuperMesh::CopyTwinArraysToCPU()
{
    ErrorRecord error("SuperMesh");
    for (int i = 0; i < pMesh.size() && !error.error_code; i++) error = pMesh[i]->copy_own_twin_arrays_to_cpu();
    // (a copy that failed left the CPU arrays of no one state: the last whole hand-back stands)
    if (!error.error_code && pSuperMeshCUDA) record_handed_back();
    return error;
}

ErrorRecord SuperMesh::HandBackTwinArrays(MeshBase& mesh)
{
    if (pSuperMeshCUDA && !handed_back_now()) return CopyTwinArraysToCPU();
    return mesh.copy_own_twin_arrays_to_cpu();
}

bool SuperMesh::handed_back_now() const
{
    const HandedBackState& h = handed_back;
    return h.iteration == odeSolver.iteration && h.stageiteration == odeSolver.stageiteration && h.time == odeSolver.time &&
           h.stagetime == odeSolver.stagetime && h.dwshift == odeSolver.moving_mesh_dwshift;
}

void SuperMesh::record_handed_back()
{
    handed_back.iteration = odeSolver.iteration;
    handed_back.stageiteration = odeSolver.stageiteration;
    handed_back.time = odeSolver.time;
    handed_back.stagetime = odeSolver.stagetime;
    handed_back.time_stoch = odeSolver.time_stoch;
    handed_back.time_speedup = odeSolver.time_speedup;
    handed_back.dwshift = odeSolver.moving_mesh_dwshift;
    // the time the temperatures handed back were integrated to (behind the clock by a step held
    // for its judgement)
    if (const SHeat* heat = dynamic_cast<const SHeat*>(FindSuperMeshModule(MOD_SHEAT))) {
        handed_back.heat_time = heat->heat_time;
        handed_back.heat_clock_set = heat->heat_clock_set;
    }
    else handed_back.heat_clock_set = false;
}

void SuperMesh::put_back_handed_back_state()
{
    odeSolver.iteration = handed_back.iteration;
    odeSolver.stageiteration = handed_back.stageiteration;
    odeSolver.time = handed_back.time;
    odeSolver.stagetime = handed_back.stagetime;
    odeSolver.time_stoch = handed_back.time_stoch;
    odeSolver.time_speedup = handed_back.time_speedup;
    odeSolver.moving_mesh_dwshift = handed_back.dwshift;
    odeSolver.speedup_update_count = 0;
    // the state is one the solver did not step to: it starts afresh from it
    odeSolver.available = true;
    odeSolver.evalStep = 0;
    odeSolver.MagnetisationSetOutsideStep();
    odeSolver.calculate_mxh = odeSolver.calculate_dmdt = true;
    // the heat equation goes on from the temperatures handed back, at their time (an advance the
    // device made or kept since is lost with it)
    if (SHeat* heat = dynamic_cast<SHeat*>(FindSuperMeshModule(MOD_SHEAT))) {
        heat->heat_time = handed_back.heat_time;
        heat->heat_clock_set = handed_back.heat_clock_set;
        heat->retake_due = false;
        heat->drop_kept();
    }
    fields_stand = false;
}

bool SuperMesh::LeaveFaultedGPU(int device)
{
    if (!gpu_fault()) return false;
    // Nothing of a faulted device is read back: the twins copy nothing into the CPU arrays, which
    // keep what the GPU last handed them (on a device the faulted context can give nothing back,
    // and the emulated one would hand over what the fault left half written).
    for (int i = 0; i < pMesh.size(); i++)
        if (pMesh[i]->pMeshBaseCUDA) pMesh[i]->pMeshBaseCUDA->cpu_mesh_destroyed = true;
    for (DifferentialEquation* e : odeSolver.equations) e->destroying = true;
    // The twins free their memory and destroy their FFT plans on the faulted device first (the
    // calls may fail there: the fault is recorded already, and no failure of theirs replaces it),
    // and only then is the device reset: the reset frees every allocation and plan of the
    // process, so a free after it would release a handle that is no longer the device's (on a
    // device, or one that a new allocation took meanwhile).
    if (pSuperMeshCUDA || odeSolver.odeCUDA) (void)SetGPUState(false, device);
    for (DifferentialEquation* e : odeSolver.equations) e->destroying = false;
    reset_faulted_device();
    clear_gpu_fault();
    (void)cudaGetLastError();
    // the clock of the state the CPU arrays hold, not that of the step the fault stopped
    put_back_handed_back_state();
    return true;
}

bool SuperMesh::MeasureMonitorsAtRest(bool adopt)
{
    const bool gpu = cudaEnabled;
    // (a faulted device holds nothing to measure)
    if (gpu && gpu_fault()) return false;
    if (gpu) select_process_device();
    const bool stood = fields_stand;
    // (computed as for a read: the transport solves nothing, so a measurement changes nothing
    // that it solved)
    if (!stood) ComputeFieldsForRead();
    const bool measured = odeSolver.MeasureMonitorsAtRest(gpu, adopt);
    fields_stand = stood;
    return measured;
}
