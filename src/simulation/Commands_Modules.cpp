// Module and convolution commands: addmodule, delmodule, the settings of the super-mesh demag
// module (multiconvolution, 2dmulticonvolution, ncommonstatus, ncommon), excludemulticonvdemag,
// gpukernels. After a change the whole window is redrawn.

#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/CommandText.h"
#include "simulation/Commands_PhysicsSetupFamilies.h"
#include "simulation/GuardedCall.h"
#include "simulation/Simulation.h"
#include "supermesh/SDemag.h"
#include "supermesh/SuperMeshTables.h"
#include "text/StringUtils.h"

namespace {

// A module handle's id; -1 (refused by the super-mesh with code 18) for a handle of no module.
int module_id(const Simulation& sim, const std::string& handle) { return sim.moduleNameTable.get_id_from_value(handle); }

void modules(Simulation& sim, CommandCall& call)
{
    if (call.print) sim.ListModules();
}

// The module handle of addmodule and delmodule after the mesh name: false (the line fails, the
// word named) for a field too many or a word that names no module, with the handles nearest to it.
bool module_handle_ok(Simulation& sim, CommandCall& call, const std::string& handle)
{
    if (call.fields.size() > 2) {
        call.fail(ERRCODE_PARAMMISMATCH_SILENT, "one field too many: \"" + call.fields[2] + "\"");
        return false;
    }
    if (module_id(sim, handle) >= 0) return true;
    call.fail(ERRCODE_INCORRECTNAME,
              UnknownNameText(handle, "module", std::vector<std::string>(sim.moduleNameTable.begin(), sim.moduleNameTable.end()),
                              "modules"));
    return false;
}

// Why the mesh named (or the super-mesh, by its handle) does not take the module, naming both, with
// the code of the refusal; a clean record when it does.
ErrorRecord module_refusal(Simulation& sim, const std::string& meshName, const std::string& handle)
{
    const int id = module_id(sim, handle);
    if (meshName == sim.SMesh.superMeshHandle) {
        if (is_supermesh_module(id)) return ErrorRecord();
        std::vector<std::string> handles;
        for (int i = 0; i < sim.moduleNameTable.size(); i++)
            if (is_supermesh_module(sim.moduleNameTable.get_id_from_index(i).x)) handles.push_back(sim.moduleNameTable[i]);
        return ErrorRecord("the super-mesh takes no module " + handle + "; its modules are " + JoinText(handles, ", "))
            .set_error(ERRCODE_INCORRECTNAME);
    }
    MeshBase* mesh = sim.SMesh[meshName];
    if (!mesh) return ErrorRecord();
    if (mesh->IsModuleSet(id))
        return ErrorRecord("the mesh " + meshName + " has the module " + handle + " already").set_error(ERRCODE_INCORRECTACTION);
    const std::vector<int>& allowed = SimulationSharedData::table_list(SimulationSharedData::meshAllowedModules, mesh->GetMeshType());
    if (!SimulationSharedData::list_holds(allowed, id))
        return ErrorRecord("the mesh " + meshName + " takes no module " + handle + "; modules lists those it takes")
            .set_error(ERRCODE_INCORRECTNAME);
    return ErrorRecord();
}

// No mesh named: every mesh whose type allows the module; the super-mesh handle adds a super-mesh
// module. A named mesh that has the module already, or whose type does not take it, and a module
// that is none of the super-mesh's for its handle, fail the line saying so, a run going on; a
// super-mesh module held already changes nothing, without a word, and stops no run either.
void addmodule(Simulation& sim, CommandCall& call)
{
    const bool meshNamed = sim.EnsureMeshNameFirst(call, true);
    std::string meshName, handle;
    if (call.parse(meshName, handle)) {
        if (call.print) sim.ListModules();
        if (call.bare && call.error == ERRCODE_PARAMMISMATCH_SILENT) call.error.reset_codes();
        return;
    }
    if (refuse_misspelt_mesh_name(sim, call, ERRCODE_INCORRECTNAME, [&](const std::string& word) { return module_id(sim, word) >= 0; }))
        return;
    handle = call.fields[1];
    if (!module_handle_ok(sim, call, handle)) return;
    if (!meshNamed) meshName.clear();
    if (ErrorRecord refused = module_refusal(sim, meshName, handle)) {
        call.error = refused;
        return;
    }
    if (meshName == sim.SMesh.superMeshHandle && sim.SMesh.HasSuperMeshModule(module_id(sim, handle))) return;

    command_hooks::stop_run(sim);
    if (!sim.errorReporter.call(call.error, &SuperMesh::AddModule, &sim.SMesh, meshName, module_id(sim, handle)))
        sim.RefreshScreen();
}

// No mesh named: the focused mesh.
void delmodule(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, true);
    std::string meshName, handle;
    if (call.parse(meshName, handle)) {
        if (call.print) sim.ListModules();
        if (call.bare && call.error == ERRCODE_PARAMMISMATCH_SILENT) call.error.reset_codes();
        return;
    }
    if (refuse_misspelt_mesh_name(sim, call, ERRCODE_INCORRECTNAME, [&](const std::string& word) { return module_id(sim, word) >= 0; }))
        return;
    handle = call.fields[1];
    if (!module_handle_ok(sim, call, handle)) return;

    command_hooks::stop_run(sim);
    if (!call_plain(call.error, &SuperMesh::DelModule, sim.SMesh, meshName, module_id(sim, handle))) sim.RefreshScreen();
}

// The setting on the super-mesh demag module; without the module nothing changes, a run included,
// and the command fails with code 10. A setting that turns the multilayered convolution on is
// refused beside an atomistic mesh before the run stops, the mesh named.
template <typename Setting>
void set_sdemag(Simulation& sim, CommandCall& call, bool layered, Setting setting)
{
    SDemag* sdemag = sim.SMesh.HasSuperMeshModule(MOD_SDEMAG) ? dynamic_cast<SDemag*>(sim.SMesh.pSMod.get_by_major_id(MOD_SDEMAG)) : nullptr;
    if (!sdemag) call.fail(ERRCODE_INCORRECTMODCONFIG, call.name + ": the super-mesh has no sdemag module");
    else if (ErrorRecord refused = layered ? sdemag->refuse_multilayered_with_atomistic() : ErrorRecord()) call.error = refused;
    else {
        command_hooks::stop_run(sim);
        call.error = setting(*sdemag);
    }
    sim.RefreshScreen();
}

void multiconvolution(Simulation& sim, CommandCall& call)
{
    bool status = false;
    if (call.parse(status)) {
        if (call.print) sim.ListMultiConvolution();
        return;
    }
    set_sdemag(sim, call, status, [status](SDemag& m) { return m.Set_Multilayered_Convolution(status); });
}

void twod_multiconvolution(Simulation& sim, CommandCall& call)
{
    int status = 0;
    if (call.parse(status)) return print_help(sim, call);
    set_sdemag(sim, call, true, [status](SDemag& m) { return m.Set_2D_Multilayered_Convolution(status); });
}

void ncommonstatus(Simulation& sim, CommandCall& call)
{
    bool status = false;
    if (call.parse(status)) return print_help(sim, call);
    set_sdemag(sim, call, true, [status](SDemag& m) { return m.Use_Default_n(status); });
}

void ncommon(Simulation& sim, CommandCall& call)
{
    INT3 sizes;
    if (call.parse(sizes)) return print_help(sim, call);
    const SZ3 n(static_cast<size_t>(sizes.x), static_cast<size_t>(sizes.y), static_cast<size_t>(sizes.z));
    set_sdemag(sim, call, true, [n](SDemag& m) { return m.Set_n_common(n); });
}

void excludemulticonvdemag(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    bool status = false;
    if (call.parse(meshName, status)) return print_help(sim, call);
    // a mesh the exclusion refuses, of no name or without magnetisation, is named and stops no run
    MeshBase* mesh = sim.SMesh[meshName];
    if (!mesh) return call.fail(ERRCODE_INCORRECTNAME, sim.no_mesh_named(meshName));
    if (!mesh->MagneticComputationEnabled())
        return call.fail(ERRCODE_INCORRECTNAME, call.name + ": " + meshName + " has no computed magnetisation");
    command_hooks::stop_run(sim);
    call_plain(call.error, &SuperMesh::Set_Demag_Exclusion, sim.SMesh, status, meshName);
    sim.RefreshScreen();
}

// Where the demag kernels of a GPU computation are initialised; the flag is returned whether or
// not it was set.
void gpukernels(Simulation& sim, CommandCall& call)
{
    bool status = false;
    if (!call.parse(status)) {
        command_hooks::stop_run(sim);
        sim.SMesh.kernel_initialize_on_gpu = status;
        call.error = sim.SMesh.UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS);
        sim.RefreshScreen();
    }
    else if (call.print) sim.ListGPUKernels();
    call.return_values(sim.SMesh.kernel_initialize_on_gpu);
}

} // namespace

void add_module_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_MODULES] = modules;
    handlers[CMDCODE_ADDMODULE] = addmodule;
    handlers[CMDCODE_DELMODULE] = delmodule;
    handlers[CMDCODE_MULTICONVOLUTION] = multiconvolution;
    handlers[CMDCODE_2DMULTICONVOLUTION] = twod_multiconvolution;
    handlers[CMDCODE_NCOMMONSTATUS] = ncommonstatus;
    handlers[CMDCODE_NCOMMON] = ncommon;
    handlers[CMDCODE_EXCLUDEMULTICONVDEMAG] = excludemulticonvdemag;
    handlers[CMDCODE_GPUKERNELS] = gpukernels;
}
