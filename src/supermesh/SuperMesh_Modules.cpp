#include <algorithm>

#include "core/ErrorReporter.h"
#include "gpu/GpuFault.h"
#include "meshes/ModulesCUDA.h"
#include "supermesh/SuperMesh.h"
#include "supermesh/SuperMeshTables.h"

namespace {

// the first group holding the id; empty when none does
const std::vector<int>& group_of(const std::vector<std::vector<int>>& groups, int moduleID)
{
    static const std::vector<int> none;
    for (const auto& g : groups)
        for (int id : g)
            if (id == moduleID) return g;
    return none;
}

bool ran_out_of_memory(int code)
{
    return code == ERRCODE_OUTOFMEMORY_CRIT || code == ERRCODE_OUTOFGPUMEMORY_CRIT || code == ERRCODE_OUTOFMEMORY ||
           code == ERRCODE_OUTOFGPUMEMORY;
}

} // namespace

void SuperMesh::ComputeFieldsForRead()
{
    fields_read_at_rest = true;
    ComputeFieldsAtRest();
    fields_read_at_rest = false;
}

ErrorRecord SuperMesh::InitializeModulesForRead(bool gpu)
{
    fields_read_at_rest = true;
    ErrorRecord initialized = gpu ? InitializeAllModules_CUDA() : InitializeAllModules();
    fields_read_at_rest = false;
    return initialized;
}

bool SuperMesh::configure_again(int cfgMessage, const std::function<void()>& put_back, std::string& lost)
{
    const ErrorRecord again = UpdateConfiguration(cfgMessage);
    if (!again.error_code) return true;
    if (!ran_out_of_memory(again.error_code) || !pSuperMeshCUDA) return false;
    // the arrays of the failed attempt hold device memory the set-up needs (the magnetisation
    // comes back to the host on leaving the device)
    ErrorRecord on;
    if (!put_back_through_host(cudaDeviceSelect, put_back, [&] { return !UpdateConfiguration(cfgMessage).error_code; }, nullptr, on))
        return false;
    if (on.error_code)
        lost = "; the device could not take the set-up (" + ErrorReporter::error_message(on.error_code) + " " + on.info() +
               "), and the GPU was switched off: the simulation is on the CPU, \"cuda 1\" tries the GPU again";
    return true;
}

ErrorRecord SuperMesh::refuse_out_of_memory(ErrorRecord error, int cfgMessage, const std::function<void()>& put_back,
                                            const std::string& kept)
{
    if (!ran_out_of_memory(error.error_code)) return error;
    put_back();
    std::string lost;
    if (!configure_again(cfgMessage, put_back, lost)) return error;
    error.context_texts.push_back(kept + lost);
    if (error.error_code == ERRCODE_OUTOFMEMORY_CRIT) error.error_code = ERRCODE_OUTOFMEMORY;
    if (error.error_code == ERRCODE_OUTOFGPUMEMORY_CRIT) error.error_code = ERRCODE_OUTOFGPUMEMORY;
    return error;
}

ErrorRecord SuperMesh::keep_change_configured(ErrorRecord error, int cfgMessage, const std::string& done)
{
    if (!ran_out_of_memory(error.error_code)) return error;
    std::string lost;
    if (!configure_again(cfgMessage, [] {}, lost)) return error;
    ErrorRecord kept(error.context_texts.empty() ? std::string("SuperMesh") : error.context_texts.front());
    if (lost.empty()) return kept;
    kept.context_texts.push_back(done + lost);
    return kept.set_warning(WARNCODE_GPU_FALLBACK);
}

ErrorRecord SuperMesh::weigh_supermesh_initialisation()
{
    ErrorRecord error("SuperMesh");
    if (!pSuperMeshCUDA) return error;
    for (int i = 0; i < pSMod.size(); i++) {
        if (!pSMod[i]->pModuleCUDA) continue;
        // the transport's initialisation solves the potential and the spin accumulation afresh:
        // what a load gives back would not be the file's (it takes no device memory of its own)
        if (pSMod.get_id_from_index(i).x == MOD_STRANSPORT) continue;
        const ErrorRecord initialised = pSMod[i]->pModuleCUDA->Initialize();
        if (ran_out_of_memory(initialised.error_code)) return initialised;
    }
    return error;
}

SuperMesh::ModuleSetUp SuperMesh::module_setup() const
{
    ModuleSetUp setup;
    for (int i = 0; i < pMesh.size(); i++) {
        std::vector<int> ids;
        for (int id = 0; id < MOD_NUM; id++)
            if (pMesh[i]->IsModuleSet(id)) ids.push_back(id);
        setup.mesh_modules.push_back(ids);
    }
    for (int i = 0; i < pSMod.size(); i++) setup.supermesh_modules.push_back(pSMod.get_id_from_index(i).x);
    return setup;
}

void SuperMesh::restore_module_setup(const ModuleSetUp& setup)
{
    auto held = [](const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    // modules that came with the change go first, then the ones it took away come back
    for (int id = 0; id < MOD_NUM; id++)
        if (pSMod.is_id_set(LUTId(id, 0)) && !held(setup.supermesh_modules, id)) delete_supermesh_module(id);
    for (int i = 0; i < pMesh.size() && i < static_cast<int>(setup.mesh_modules.size()); i++)
        for (int id = 0; id < MOD_NUM; id++)
            if (pMesh[i]->IsModuleSet(id) && !held(setup.mesh_modules[i], id)) pMesh[i]->DelModule(id);
    for (int i = 0; i < pMesh.size() && i < static_cast<int>(setup.mesh_modules.size()); i++)
        for (int id : setup.mesh_modules[i])
            if (!pMesh[i]->IsModuleSet(id)) (void)pMesh[i]->AddModule(id, false);
    for (int id : setup.supermesh_modules) {
        if (pSMod.is_id_set(LUTId(id, 0))) continue;
        Modules* made = nullptr;
        try {
            made = create_supermesh_module(id, this);
        }
        catch (const std::bad_alloc&) {
            made = nullptr;
        }
        if (made) pSMod.push_back(made, id);
    }
}

void SuperMesh::delete_supermesh_module(int moduleID)
{
    const int index = pSMod.get_index_from_id(moduleID);
    if (index < 0) return;
    Modules* m = pSMod[index];
    pSMod.erase(index);
    delete m;
}

void SuperMesh::add_module_followup(const std::string& name, int moduleID, ErrorRecord& error)
{
    const bool for_supermesh = name == superMeshHandle;

    if (for_supermesh) {
        Modules* made = FindSuperMeshModule(moduleID);
        if (made) error = made->error_on_create;
        if (error.error_code) {
            delete_supermesh_module(moduleID);
            return;
        }
    }

    // the demagnetising field comes either from the super-mesh or from the meshes
    for (int g : group_of(superMeshExclusiveModules, moduleID)) {
        if (g == moduleID) continue;
        if (for_supermesh)
            for (int i = 0; i < pMesh.size(); i++) pMesh[i]->DelModule(g);
        else delete_supermesh_module(g);
    }

    // a mesh module that a super-mesh module drives brings that module along
    if (!for_supermesh)
        for (int g : group_of(superMeshLinkedModules, moduleID)) {
            if (error.error_code) break;
            error = AddModule(superMeshHandle, g);
        }
}

ErrorRecord SuperMesh::AddModule(std::string meshName, int moduleID)
{
    ErrorRecord error("SuperMesh::AddModule");
    if (moduleID <= 0) return error.set_error(ERRCODE_INCORRECTNAME);
    if (!contains(meshName) && meshName != superMeshHandle && !meshName.empty())
        return error.set_error(ERRCODE_INCORRECTNAME);
    // a module whose arrays cannot be had is taken out again, with what its adding removed back
    const ModuleSetUp before = module_setup();
    error = add_module(meshName, moduleID);
    // (a refusal before anything was made, or a module that took itself out, changed nothing)
    const bool critical = error.error_code == ERRCODE_OUTOFMEMORY_CRIT || error.error_code == ERRCODE_OUTOFGPUMEMORY_CRIT;
    if (!critical && module_setup() == before) return error;
    // a super-mesh module's device initialisation is part of the change (the next run would
    // otherwise meet the shortage)
    if (!error.error_code && meshName == superMeshHandle) error = weigh_supermesh_initialisation();
    return refuse_out_of_memory(error, CONFIGCHANGE_MODULEDELETED, [&] { restore_module_setup(before); },
                                "the arrays of the set-up with the module could not be had; the modules stay as they were");
}

ErrorRecord SuperMesh::add_module(const std::string& meshName, int moduleID)
{
    ErrorRecord error("SuperMesh::AddModule");

    if (contains(meshName)) {
        // a module whose arrays cannot be had is refused before anything is made or reconfigured
        ErrorRecord refused = (*this)[meshName]->check_module_memory(moduleID);
        if (refused.error_code) {
            error = refused;
            return ErrorRecord(error);
        }
        error = (*this)[meshName]->AddModule(moduleID, false);
        // a module the mesh does not take, or has already: the mesh is as it was, nothing to reconfigure
        if (error.error_code == ERRCODE_INCORRECTNAME || error.error_code == ERRCODE_INCORRECTACTION_SILENT)
            return ErrorRecord(error);
        if (!error.error_code) add_module_followup(meshName, moduleID, error);
    }
    else if (meshName.empty()) {
        for (int i = 0; i < pMesh.size(); i++) {
            ErrorRecord added = pMesh[i]->AddModule(moduleID, false);
            // a mesh that does not allow the module, or has it already, is passed over; any
            // other failure (out of memory) is returned
            if (added.error_code == ERRCODE_INCORRECTNAME || added.error_code == ERRCODE_INCORRECTACTION_SILENT) continue;
            error = added;
            if (added.error_code) continue;
            add_module_followup(pMesh.get_key_from_index(i), moduleID, error);
        }
    }
    else {
        if (HasSuperMeshModule(moduleID)) return ErrorRecord(error);
        if (is_supermesh_module(moduleID)) {
            Modules* made = nullptr;
            try {
                made = create_supermesh_module(moduleID, this);
            }
            catch (const std::bad_alloc&) {
                error.set_error(ERRCODE_OUTOFMEMORY);
            }
            if (made) {
                pSMod.push_back(made, moduleID);
                // on the GPU, a module without a twin is not added (its field would be left out)
                if (pSuperMeshCUDA && !made->error_on_create.error_code && !made->pModuleCUDA) {
                    delete_supermesh_module(moduleID);
                    error = UpdateConfiguration(CONFIGCHANGE_MODULEDELETED);
                    return Modules::gpu_form_missing(moduleID, ERRCODE_INCORRECTACTION);
                }
                add_module_followup(superMeshHandle, moduleID, error);
            }
        }
    }

    // a failure of the adding itself is not hidden by the configuration that follows it
    const ErrorRecord updated = UpdateConfiguration(CONFIGCHANGE_MODULEADDED);
    if (!error.error_code) error = updated;
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::DelModule(std::string meshName, int moduleID)
{
    ErrorRecord error("SuperMesh::DelModule");
    if (moduleID <= 0) return error.set_error(ERRCODE_INCORRECTNAME);
    if (!contains(meshName) && meshName != superMeshHandle) return error.set_error(ERRCODE_INCORRECTNAME);

    if (contains(meshName)) {
        (*this)[meshName]->DelModule(moduleID);
        bool still_held = false;
        for (int i = 0; i < pMesh.size(); i++) still_held |= pMesh[i]->IsModuleSet(moduleID);
        if (!still_held)
            for (int g : group_of(superMeshLinkedModules, moduleID))
                if (is_supermesh_module(g)) delete_supermesh_module(g);
    }
    else {
        delete_supermesh_module(moduleID);
        for (int g : group_of(superMeshLinkedModules, moduleID))
            for (int i = 0; i < pMesh.size(); i++) pMesh[i]->DelModule(g);
    }

    // (what was deleted is gone: the deletion stays, and is configured)
    return keep_change_configured(UpdateConfiguration(CONFIGCHANGE_MODULEDELETED), CONFIGCHANGE_MODULEDELETED,
                                  "the module was deleted");
}

ErrorRecord SuperMesh::SetODE(int equation, int method)
{
    ErrorRecord error("SuperMesh::SetODE");
    if (equation < 0 || method < 0) return error.set_error(ERRCODE_INCORRECTNAME);
    const SolverSettings before = solver_settings();
    error = odeSolver.SetODE(equation, method, true);
    error = atom_odeSolver.SetODE(equation, method, true);
    error = UpdateConfiguration(CONFIGCHANGE_EQUATION);
    return refuse_out_of_memory(error, CONFIGCHANGE_EQUATION, [&] { restore_solver_settings(before); },
                                "the arrays of the equation and method could not be had; they stay as they were");
}

ErrorRecord SuperMesh::SetAtomisticODE(int equation, int method)
{
    ErrorRecord error("SuperMesh::SetAtomisticODE");
    if (equation < 0 || method < 0) return error.set_error(ERRCODE_INCORRECTNAME);
    const SolverSettings before = solver_settings();
    error = atom_odeSolver.SetODE(equation, method, true);
    // (the spin-accumulation solver follows the micromagnetic equation: transport lives on
    // micromagnetic meshes; the atomistic solver keeps its own flag)
    error = UpdateConfiguration(CONFIGCHANGE_EQUATION);
    return refuse_out_of_memory(error, CONFIGCHANGE_EQUATION, [&] { restore_solver_settings(before); },
                                "the arrays of the equation and method could not be had; they stay as they were");
}

ErrorRecord SuperMesh::SetODEEval(int method)
{
    ErrorRecord error("SuperMesh::SetODEEval");
    if (method < 0) return error.set_error(ERRCODE_INCORRECTNAME);
    const SolverSettings before = solver_settings();
    error = odeSolver.SetEvaluationMethod(method);
    error = UpdateConfiguration(CONFIGCHANGE_EQUATION);
    return refuse_out_of_memory(error, CONFIGCHANGE_EQUATION, [&] { restore_solver_settings(before); },
                                "the arrays of the method could not be had; it stays as it was");
}

SuperMesh::SolverSettings SuperMesh::solver_settings() const
{
    return SolverSettings{odeSolver, odeSolver.setODE, atom_odeSolver.setODE};
}

void SuperMesh::restore_solver_settings(const SolverSettings& s)
{
    // (the atomistic solver steps with the micromagnetic one's shared state); the solver's twin
    // is the one there is now, not the one when the settings were taken (it may have gone with
    // the GPU since)
    ODECommonCUDA* const twin = odeSolver.odeCUDA;
    static_cast<ODESharedState&>(odeSolver) = s.shared;
    odeSolver.odeCUDA = twin;
    // the equations with the step settings just restored (and their device copies)
    (void)odeSolver.SetODE(s.equation, odeSolver.evalMethod, false);
    (void)atom_odeSolver.SetODE(s.atom_equation, odeSolver.evalMethod, false);
}

void SuperMesh::ResetODE()
{
    odeSolver.Reset();
    // on the GPU the CPU arrays take the state the clock begins again from
    if (pSuperMeshCUDA && !gpu_fault()) (void)CopyTwinArraysToCPU();
}

void SuperMesh::BeginStageODE()
{
    // the stage applies its value (a field, a stress, a temperature, a source) after this: the
    // fields held are of the value before
    fields_stand = false;
    UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    odeSolver.BeginStage();
    // on the GPU the CPU arrays take the state the stage starts from, of the stage's clock
    if (pSuperMeshCUDA && !gpu_fault()) (void)CopyTwinArraysToCPU();
}
