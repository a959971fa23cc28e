// Temperature settings of the meshes (temperature, curietemperature, matcurietemperature,
// atomicmoment, tau), GPU and memory (cuda, selectcudadevice, memory), threads, and the mesh
// diagnostics benchtime, showlengths, showmcells.


#include <cmath>

#include "core/CellThreads.h"
#include "meshes/Mesh.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Commands_PhysicsSetupFamilies.h"
#include "simulation/GuardedCall.h"
#include "simulation/Simulation.h"
#include "supermesh/SuperMeshGPU.h"
#include "text/ValueToText.h"

MeshBase* select_all_or_named(Simulation& sim, CommandCall& call)
{
    if (!sim.EnsureMeshNameFirst(call, true)) call.fields.front() = sim.SMesh.superMeshHandle;
    const std::string& name = call.fields.front();
    return sim.SMesh.contains(name) ? sim.SMesh[name] : sim.SMesh.active_mesh();
}

namespace {

constexpr double MU0 = 1.256637061435916e-6;
constexpr double PI = 3.14159265358979323846;

// The micromagnetic mesh behind a mesh pointer; null for an atomistic or missing one.
Mesh* micromagnetic(MeshBase* mesh) { return mesh && !mesh->is_atomistic() ? dynamic_cast<Mesh*>(mesh) : nullptr; }

// A value set on micromagnetic meshes only, for a mesh named that is atomistic: refused (code 18),
// named, before the run stops; true when refused.
bool refuse_atomistic_mesh(Simulation& sim, CommandCall& call, const std::string& meshName)
{
    MeshBase* mesh = sim.SMesh[meshName];
    if (!mesh || !mesh->is_atomistic()) return false;
    call.fail(ERRCODE_INCORRECTNAME, "the mesh " + meshName + " is atomistic: this value is set on micromagnetic meshes only");
    return true;
}

// Parses (name, value of T) and on success stops the run and calls the operation; the display is
// refreshed when it succeeded. Values that cannot be read show the listing instead. A value that
// stops the run is one of micromagnetic meshes: an atomistic mesh named stops none.
template <typename T, typename Operation>
bool set_mesh_value(Simulation& sim, CommandCall& call, bool stop, Operation operation, T& value, void (Simulation::*list)())
{
    std::string meshName;
    if (call.parse(meshName, value)) {
        if (call.print) (sim.*list)();
        return false;
    }
    if (stop && refuse_atomistic_mesh(sim, call, meshName)) return false;
    if (stop) command_hooks::stop_run(sim);
    if (call_plain(call.error, operation, sim.SMesh, meshName, value)) return false;
    command_hooks::update_display(sim);
    return true;
}

// The base temperature, changed between two iterations of a running simulation without stopping it.
void temperature(Simulation& sim, CommandCall& call)
{
    MeshBase* returned = select_all_or_named(sim, call);
    double value = 0.0;
    set_mesh_value(sim, call, false, &SuperMesh::SetBaseTemperature, value, &Simulation::ListMeshTemperature);
    if (returned) call.return_values(returned->base_temperature);
}

void curietemperature(Simulation& sim, CommandCall& call)
{
    MeshBase* returned = select_all_or_named(sim, call);
    double value = 0.0;
    set_mesh_value(sim, call, true, &SuperMesh::SetCurieTemperature, value, &Simulation::ListCurieAndMoment);
    if (Mesh* mesh = micromagnetic(returned)) call.return_values(mesh->T_Curie);
}

void matcurietemperature(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    Mesh* mesh = micromagnetic(sim.SMesh[call.fields.front()]);
    double value = 0.0;
    set_mesh_value(sim, call, true, &SuperMesh::SetCurieTemperatureMaterial, value, &Simulation::ListCurieAndMoment);
    if (mesh) call.return_values(mesh->T_Curie_material.value_at_0K);
}

// One value sets both sub-lattice moments of a two-sub-lattice mesh.
void atomicmoment(Simulation& sim, CommandCall& call)
{
    MeshBase* returned = select_all_or_named(sim, call);
    DBL2 moment;
    set_mesh_value(sim, call, true, &SuperMesh::SetAtomicMagneticMoment, moment, &Simulation::ListCurieAndMoment);
    Mesh* mesh = micromagnetic(returned);
    if (!mesh) return;
    if (mesh->GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC) call.return_values(mesh->atomic_moment_AFM.value_at_0K);
    else call.return_values(mesh->atomic_moment.value_at_0K);
}

// The intra-lattice coupling ratios, and the inter-lattice ones when given.
void tau(Simulation& sim, CommandCall& call)
{
    MeshBase* returned = select_all_or_named(sim, call);
    std::string meshName;
    DBL2 intra, inter(-1.0, -1.0);
    if (call.parse_ran_out(meshName, intra, inter)) {
        call.error.reset_codes();
        inter = DBL2(-1.0, -1.0);
        call.parse(meshName, intra);
    }
    if (call.error) {
        if (call.print) sim.ListCurieAndMoment();
    }
    else if (!refuse_atomistic_mesh(sim, call, meshName)) {
        command_hooks::stop_run(sim);
        const bool both = inter.x >= 0.0 && inter.y >= 0.0;
        const bool failed = both ? call_plain(call.error, &SuperMesh::SetTcCoupling, sim.SMesh, meshName, intra, inter)
                                 : call_plain(call.error, &SuperMesh::SetTcCoupling_Intra, sim.SMesh, meshName, intra);
        if (!failed) command_hooks::update_display(sim);
    }
    if (Mesh* mesh = micromagnetic(returned)) {
        const DBL2 ii = mesh->tau_ii.value_at_0K, ij = mesh->tau_ij.value_at_0K;
        call.return_values(ii.x, ii.y, ij.x, ij.y);
    }
}

// Switches the whole simulation to the GPU on a device, or back to the CPU; the record of the
// switch goes into the command's. A switch on that fails part way switches everything off again,
// so that no object is left on the GPU while the rest computes on the CPU. cudaEnabled follows
// the outcome. A device that faulted is left first (nothing is read back from it, and it is
// reset), and so is one that faults on the way: the simulation is then on the CPU.
//
// A switch changes nothing of the state or of its motion, only the rounding its monitors are
// measured with: where the monitors kept at the last measurement at rest still describe the
// state (measured again on the processor left, they agree bit for bit), the processor taken
// measures them afresh and keeps its own, so that the verdict of a stop judged on them stands.
// (Both measurements are of the modules initialised as a run initialises them.)
void switch_gpu(Simulation& sim, CommandCall& call, bool status, int device)
{
    if (sim.LeaveFaultedGPU() && !status) return;
    auto measured_at_rest = [&sim](bool adopt) {
        const ErrorRecord initialized = sim.cudaEnabled ? sim.SMesh.InitializeAllModules_CUDA() : sim.SMesh.InitializeAllModules();
        return !initialized.error_code && !sim.LeaveFaultedGPU() && sim.SMesh.MeasureMonitorsAtRest(adopt) && !sim.LeaveFaultedGPU();
    };
    const bool verdict_kept =
        sim.SMesh.odeSolver.rest_mxh >= 0.0 && !sim.IsSimulationRunning() && measured_at_rest(false) && sim.SMesh.odeSolver.rest_unchanged;
    if (call_plain(call.error, &SuperMesh::SetGPUState, sim.SMesh, status, device)) {
        if (!sim.LeaveFaultedGPU()) (void)sim.SMesh.SetGPUState(false, device);
        sim.cudaEnabled = false;
    }
    else sim.cudaEnabled = status;
    if (!sim.LeaveFaultedGPU() && verdict_kept && sim.cudaEnabled == status) (void)measured_at_rest(true);
    sim.LeaveFaultedGPU();
}

// Why a GPU request is refused on a machine without a usable device; a build on the host
// emulation reports its emulated device only when asked to.
#ifdef TAVIK_GPU_CUDA
constexpr const char* NO_GPU_TEXT = "no GPU device was found (or this build has no GPU runtime): the computation stays on the CPU";
#else
constexpr const char* NO_GPU_TEXT = "no GPU device was found: the computation stays on the CPU; this build runs the GPU code on its "
                                    "host emulation when started with TAVIK_GPU_EMULATION=1";
#endif

// The GPU switch. Without a GPU runtime every request is refused (code 27).
void cuda(Simulation& sim, CommandCall& call)
{
    bool status = false;
    if (call.parse(status)) {
        if (call.print) sim.ListCUDAStatus();
    }
    else if (!sim.cudaAvailable) call.fail(ERRCODE_HARDWARE_UNAVAILABLE, NO_GPU_TEXT);
    else if (status != sim.cudaEnabled) {
        // a mesh too large for the device's indices: refused (code 8) before anything changes
        ErrorRecord refused = status ? sim.SMesh.CheckGPUIndexRange() : ErrorRecord();
        if (refused) call.error = refused;
        else {
            command_hooks::stop_run(sim);
            switch_gpu(sim, call, status, sim.cudaDeviceSelect);
            command_hooks::update_display(sim);
        }
    }
    call.return_values(sim.cudaEnabled);
}

// The GPU device of the computation: a number beyond the device list is refused (code 13), after
// the missing runtime (27), and shows the devices there are. With the GPU on, the computation
// moves: off on the old device, on with the new one.
void selectcudadevice(Simulation& sim, CommandCall& call)
{
    int device = 0;
    if (call.parse(device)) {
        if (call.print) sim.ListCUDAStatus();
    }
    else if (!sim.cudaAvailable) call.fail(ERRCODE_HARDWARE_UNAVAILABLE, NO_GPU_TEXT);
    else if (device >= static_cast<int>(sim.cudaDeviceList.size())) {
        call.fail(ERRCODE_INCORRECTVALUE, "selectcudadevice: no device " + std::to_string(device));
        if (call.print) sim.ListCUDAStatus();
    }
    else if (sim.cudaDeviceList[device].compute_capability != BUILD_COMPUTE_CAPABILITY)
        call.fail(ERRCODE_GPU_VERSIONMISMATCH, sim.cudaDeviceList[device].description);
    else if (device != sim.cudaDeviceSelect) {
        command_hooks::stop_run(sim);
        if (sim.cudaEnabled) {
            switch_gpu(sim, call, false, sim.cudaDeviceSelect);
            sim.cudaDeviceSelect = device;
            if (!call.error.error_code) switch_gpu(sim, call, true, device);
        }
        else sim.cudaDeviceSelect = device;
        command_hooks::update_display(sim);
    }
    call.return_values(sim.cudaDeviceSelect);
}

// The memory of the machine and of the GPU, as the last configuration update found it.
void memory(Simulation& sim, CommandCall& call)
{
    if (call.print) sim.ListMemoryInfo();
}

// The wall-clock duration of the last run that was stopped (ms); 0 before any.
void benchtime(Simulation& sim, CommandCall& call)
{
    const unsigned int duration = sim.runStartTick < sim.runStopTick ? sim.runStopTick - sim.runStartTick : 0u;
    if (call.print) sim.TD->PrintPlain("Simulation duration : " + ValueToText(duration) + " ms.");
    call.return_values(duration);
}

// The mesh the diagnostics read: the named or focused one; a word that names no mesh is refused
// (18) rather than read as the first mesh.
MeshBase* diagnosed_mesh(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    if (call.parse(meshName)) return nullptr;
    if (call.fields.size() > 1 || !sim.SMesh.contains(meshName)) {
        call.fail(ERRCODE_INCORRECTNAME, call.name + ": " + (call.fields.size() > 1 ? call.fields[1] : meshName));
        return nullptr;
    }
    MeshBase* mesh = sim.SMesh[meshName];
    if (!mesh->IsMagnetic()) {
        call.fail(ERRCODE_NOTMAGNETIC, meshName);
        return nullptr;
    }
    return mesh;
}

// The exchange length, the Bloch wall width parameter and the skyrmion size estimate pi D / (4 K1)
// of a micromagnetic mesh; N/A where K1 (or D) is zero.
void showlengths(Simulation& sim, CommandCall& call)
{
    MeshBase* found = diagnosed_mesh(sim, call);
    if (!found) return;
    Mesh* mesh = micromagnetic(found);
    if (!mesh) return call.fail(ERRCODE_NOTMAGNETIC, call.fields.front());
    if (!call.print) return;

    const double A = mesh->A.current_value, Ms = mesh->Ms.current_value;
    const double K1 = mesh->K1.current_value, D = mesh->D.current_value;
    auto length = [](bool defined, double value) { return defined ? ValueToTextWithUnit(value, "m") : std::string("N/A"); };
    const std::string l_ex = length(Ms != 0.0, std::sqrt(2.0 * A / (MU0 * Ms * Ms)));
    const std::string l_Bloch = length(K1 != 0.0, K1 != 0.0 ? std::sqrt(A / K1) : 0.0);
    const std::string l_sky = length(K1 != 0.0 && D != 0.0, K1 != 0.0 ? PI * D / (4.0 * K1) : 0.0);
    sim.TD->PrintNotice("l_ex = " + l_ex + ", l_Bloch = " + l_Bloch + ", l_sky = " + l_sky);
}

void showmcells(Simulation& sim, CommandCall& call)
{
    MeshBase* mesh = diagnosed_mesh(sim, call);
    if (!mesh) return;
    const SZ3 n = mesh->GetMeshSize();
    if (call.print)
        sim.TD->PrintNotice("M discretisation cells : " + ValueToText(n) + " Total cells: " + ValueToText(n.dim()));
    call.return_values(n);
}

// The threads of the runs that follow: a count of 1 or more is a fixed team of that many, 0 a
// team that follows the processors other work leaves free, up to all threads; all threads, the
// command's upper bound, are the processors this process may run on, or OMP_NUM_THREADS when it
// is set to fewer (default_thread_count). Written to the start-up options, where it holds for
// later sessions too (a team of all threads is written as 0, and so follows).
void threads(Simulation& sim, CommandCall& call)
{
    int count = 0;
    if (!call.parse(count)) {
        command_hooks::stop_run(sim);
        sim.SetThreads(count);
        const bool saved = sim.SaveStartupOptions();
        if (call.print) {
            std::string notice = "Threads: " + sim.ThreadsText() + ", for the runs that follow";
            if (!saved) notice += " (not saved in the start-up options).";
            else if (sim.OmpThreadsFixed && sim.OmpThreads == default_thread_count())
                notice += "; the start-up options keep a team of all threads as 0, so later sessions follow the free processors.";
            else notice += "; saved in the start-up options for later sessions.";
            sim.TD->PrintNotice(notice);
        }
        command_hooks::update_display(sim);
    }
    else if (call.print) {
        // a count out of bounds gets the help, a missing or unreadable one the listing
        if (call.error.error_code == ERRCODE_OUTOFBOUNDS) print_help(sim, call);
        else sim.ListThreads();
    }
    call.return_values(sim.OmpThreads);
}

} // namespace

void add_system_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_TEMPERATURE] = temperature;
    handlers[CMDCODE_CURIETEMPERATURE] = curietemperature;
    handlers[CMDCODE_MATCURIETEMPERATURE] = matcurietemperature;
    handlers[CMDCODE_ATOMICMOMENT] = atomicmoment;
    handlers[CMDCODE_TAU] = tau;
    handlers[CMDCODE_CUDA] = cuda;
    handlers[CMDCODE_SELECTCUDADEVICE] = selectcudadevice;
    handlers[CMDCODE_MEMORY] = memory;
    handlers[CMDCODE_BENCHTIME] = benchtime;
    handlers[CMDCODE_SHOWLENGTHS] = showlengths;
    handlers[CMDCODE_SHOWMCELLS] = showmcells;
    handlers[CMDCODE_THREADS] = threads;
}
