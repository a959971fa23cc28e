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

} // namespace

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

    error = UpdateConfiguration(CONFIGCHANGE_MODULEADDED);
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

    error = UpdateConfiguration(CONFIGCHANGE_MODULEDELETED);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetODE(int equation, int method)
{
    ErrorRecord error("SuperMesh::SetODE");
    if (equation < 0 || method < 0) return error.set_error(ERRCODE_INCORRECTNAME);
    error = odeSolver.SetODE(equation, method, true);
    error = atom_odeSolver.SetODE(equation, method, true);
    is_SA_equation = odeSolver.is_SA_type;
    error = UpdateConfiguration(CONFIGCHANGE_EQUATION);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetAtomisticODE(int equation, int method)
{
    ErrorRecord error("SuperMesh::SetAtomisticODE");
    if (equation < 0 || method < 0) return error.set_error(ERRCODE_INCORRECTNAME);
    error = atom_odeSolver.SetODE(equation, method, true);
    // the spin-accumulation solver follows the micromagnetic equation (transport lives on
    // micromagnetic meshes); the atomistic solver keeps its own flag
    is_SA_equation = odeSolver.is_SA_type;
    error = UpdateConfiguration(CONFIGCHANGE_EQUATION);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetODEEval(int method)
{
    ErrorRecord error("SuperMesh::SetODEEval");
    if (method < 0) return error.set_error(ERRCODE_INCORRECTNAME);
    error = odeSolver.SetEvaluationMethod(method);
    error = UpdateConfiguration(CONFIGCHANGE_EQUATION);
    return ErrorRecord(error);
}

void SuperMesh::BeginStageODE()
{
    UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    odeSolver.BeginStage();
}
