#include <cmath>

#include "gpu/GpuFault.h"
#include "meshes/MeshDefs.h"
#include "meshes/ModulesCUDA.h"
#include "supermesh/SuperMesh.h"

ErrorRecord SuperMesh::InitializeAllModules()
{
    ErrorRecord error("SuperMesh");
    // a module initialised afresh (an output that now keeps its field or energy) holds nothing
    // computed yet: what reads the fields computes them first
    fields_stand = false;
    mesh_energy_weights.assign(pMesh.size(), 0.0);

    double total_volume = 0.0;
    for (int i = 0; i < pMesh.size(); i++) {
        if (!error.error_code) error = pMesh[i]->InitializeAllModules();
        total_volume += pMesh[i]->GetMagneticVolume();
    }
    for (int i = 0; i < pSMod.size() && !error.error_code; i++) error = pSMod[i]->Initialize();

    if (total_volume != 0.0)
        for (int i = 0; i < pMesh.size(); i++) mesh_energy_weights[i] = pMesh[i]->GetMagneticVolume() / total_volume;
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::InitializeAllModules_CUDA()
{
    ErrorRecord error("SuperMesh");
    fields_stand = false;
    select_process_device();
    mesh_energy_weights.assign(pMesh.size(), 0.0);

    double total_volume = 0.0;
    for (int i = 0; i < pMesh.size(); i++) {
        if (!error.error_code) error = pMesh[i]->InitializeAllModules_CUDA();
        total_volume += pMesh[i]->GetMagneticVolume();
    }
    for (int i = 0; i < pSMod.size() && !error.error_code; i++)
        if (pSMod[i]->pModuleCUDA) error = pSMod[i]->pModuleCUDA->Initialize();

    if (total_volume != 0.0)
        for (int i = 0; i < pMesh.size(); i++) mesh_energy_weights[i] = pMesh[i]->GetMagneticVolume() / total_volume;
    return ErrorRecord(error);
}

void SuperMesh::MoveAllMeshes(double x_shift)
{
    fields_stand = false;
    for (int i = 0; i < pMesh.size(); i++) pMesh[i]->MoveMesh(x_shift);
}

void SuperMesh::ComputeFields()
{
    for (int i = 0; i < pMesh.size(); i++) pMesh[i]->PrepareNewIteration();

    // a weight list of another length (no initialisation since meshes changed) weighs nothing
    const bool weighted = (int)mesh_energy_weights.size() == pMesh.size();
    total_energy_density = 0.0;
    for (int i = 0; i < pMesh.size(); i++) {
        const double e = pMesh[i]->UpdateModules();
        if (weighted) total_energy_density += e * mesh_energy_weights[i];
    }
    for (int i = 0; i < pSMod.size(); i++)
        if (!fields_at_rest || pSMod.get_id_from_index(i).x != MOD_SHEAT) total_energy_density += pSMod[i]->UpdateField();
}

void SuperMesh::ComputeFieldsAtRest()
{
    fields_at_rest = true;
    if (cudaEnabled) ComputeFieldsCUDA();
    else ComputeFields();
    fields_at_rest = false;
    fields_stand = true;
}

void SuperMesh::AdvanceTime(const std::function<bool()>& judged) { advance_time(false, judged); }

void SuperMesh::advance_time(bool gpu, const std::function<bool()>& judged)
{
    step_error.reset_codes();
    step_error.context_texts.clear();
    // (a step rejected at rest is taken again as in a run that had not stopped)
    odeSolver.BeginStepAfterRest();

    auto fields = [&] {
        if (gpu) compute_fields_cuda();
        else ComputeFields();
    };
    // The judgement of the last step alone, when it waits for one; the step goes on from its
    // evaluation (or, rejected, is taken again below). The caller hears of an accepted step.
    if (odeSolver.StepAwaitsJudgement()) {
        fields();
        // (the evaluation of the state judged: what the tests of an accepted step read)
        fields_stand = true;
        step_error = gpu ? odeSolver.JudgeStepCUDA() : odeSolver.JudgeStep();
        if (step_error.error_code) return;
        if (judged && odeSolver.first_substep_evaluated() && !judged()) {
            odeSolver.drop_held_evaluation();
            return;
        }
    }
    // The moving mesh shifts a state that stands: after the judgement of a held step (a shift of
    // a trial then rejected would count a shift that never stood, with the meshes moved but the
    // magnetisation put back unmoved). A shift after the judgement's evaluation leaves that
    // evaluation of the state before the shift: the step evaluates the moved state afresh.
    const double dwshift_before = odeSolver.moving_mesh_dwshift;
    if (odeSolver.MovingMeshAlgorithm([this](double x_shift) { MoveAllMeshes(x_shift); }))
        odeSolver.drop_held_evaluation();

    // one pass per evaluation of the method, until the solver completes the step (or a step
    // fails beyond repair: the run control sees the error in the solver's state); a pass that
    // goes on from the judgement's evaluation has its fields
    fields_stand = false;
    do {
        if (!odeSolver.first_substep_evaluated()) fields();
        // (on the GPU the sub-step runs on the equations' twins: code 8 when one is missing, and
        // the run stops)
        step_error = gpu ? odeSolver.IterateCUDA() : odeSolver.Iterate();
    } while (!odeSolver.available && !step_error.error_code);
    // a step stopped on a device fault puts its clock back to its start: a shift it made on the
    // device (lost with it) is not counted either
    if (gpu && step_error.error_code == ERRCODE_GPU_CRIT && gpu_fault()) odeSolver.moving_mesh_dwshift = dwshift_before;
}

ErrorRecord SuperMesh::JudgeHeldStep(bool at_rest)
{
    if (!odeSolver.StepAwaitsJudgement()) return ErrorRecord("SuperMesh::JudgeHeldStep");
    const bool gpu = cudaEnabled;
    if (gpu) select_process_device();
    // (a module whose field was read alone since the run may have been left uninitialised)
    const ErrorRecord initialized = gpu ? InitializeAllModules_CUDA() : InitializeAllModules();
    if (initialized.error_code) {
        // no fields to judge the step with: the trial is taken back unjudged rather than let stand
        odeSolver.TakeBackHeldStep(gpu);
        odeSolver.RestAfterRejection();
        return ErrorRecord("SuperMesh::JudgeHeldStep");
    }
    // the judgement as the run's next step makes it (a step that fails there is undone)
    if (gpu) compute_fields_cuda();
    else ComputeFields();
    // (accepted, the fields are of the state that stands)
    fields_stand = true;
    ErrorRecord judged = gpu ? odeSolver.JudgeStepCUDA() : odeSolver.JudgeStep();
    if (!judged.error_code && !odeSolver.available) {
        // Rejected: the solver rests as after a completed step until the next step takes the
        // trial again; at rest, the state put back has its own fields and energies, not the trial's.
        odeSolver.RestAfterRejection();
        fields_stand = false;
        // (as a read makes them: the state put back keeps the transport solution it held, as it
        // does in a run that takes the step again without a stop)
        if (at_rest) ComputeFieldsForRead();
    }
    return judged;
}

void SuperMesh::ComputeFieldsCUDA()
{
    select_process_device();
    compute_fields_cuda();
}

void SuperMesh::compute_fields_cuda()
{
    for (int i = 0; i < pMesh.size(); i++) pMesh[i]->PrepareNewIterationCUDA();
    for (int i = 0; i < pMesh.size(); i++) pMesh[i]->UpdateModules_CUDA();
    for (int i = 0; i < pSMod.size(); i++)
        if (pSMod[i]->pModuleCUDA && (!fields_at_rest || pSMod.get_id_from_index(i).x != MOD_SHEAT))
            pSMod[i]->pModuleCUDA->UpdateField();
}

void SuperMesh::AdvanceTimeCUDA(const std::function<bool()>& judged) { advance_time(true, judged); }

void SuperMesh::UpdateTransportSolver()
{
    for (int i = 0; i < pMesh.size(); i++) pMesh[i]->UpdateTransportSolver();
    if (Modules* stransport = FindSuperMeshModule(MOD_STRANSPORT)) (void)stransport->UpdateField();
}

void SuperMesh::UpdateTransportSolverCUDA()
{
    for (int i = 0; i < pMesh.size(); i++) pMesh[i]->UpdateTransportSolverCUDA();
    Modules* stransport = FindSuperMeshModule(MOD_STRANSPORT);
    if (stransport && stransport->pModuleCUDA) stransport->pModuleCUDA->UpdateField();
}

namespace {

// The energy density of a mesh's own modules as the total counts it: the layer parts of the
// multilayered super-mesh demag are left out, since the super-mesh module's energy is their sum
// weighted by the layers' volumes (on the CPU a layer's field update adds nothing to its mesh's
// sum either).
double mesh_energy_for_total(const MeshBase& mesh)
{
    double sum = 0.0;
    for (int i = 0; i < mesh.pMod.size(); i++)
        if (mesh.pMod[i] && mesh.pMod.get_id_from_index(i).x != MOD_SDEMAG_DEMAG) sum += mesh.pMod[i]->GetEnergy();
    return sum;
}

} // namespace

double SuperMesh::GetTotalEnergyDensity()
{
    if (!pSuperMeshCUDA) return total_energy_density;
    if ((int)mesh_energy_weights.size() != pMesh.size()) return total_energy_density;

    double total = 0.0;
    for (int i = 0; i < pMesh.size(); i++) total += mesh_energy_for_total(*pMesh[i]) * mesh_energy_weights[i];
    for (int i = 0; i < pSMod.size(); i++) total += pSMod[i]->GetEnergy();
    total_energy_density = total;
    return total_energy_density;
}

void SuperMesh::Iterate_MonteCarlo(double acceptance_rate)
{
    odeSolver.BeginStepAfterRest();
    // a Monte Carlo step moves the magnetisation without a rate
    odeSolver.dmdt_measured = false;
    fields_stand = false;
    for (int i = 0; i < pMesh.size(); i++) pMesh[i]->Iterate_MonteCarlo(acceptance_rate);
    odeSolver.iteration++;
    odeSolver.stageiteration++;
    odeSolver.available = true;
}

void SuperMesh::Iterate_MonteCarloCUDA(double acceptance_rate)
{
    odeSolver.BeginStepAfterRest();
    odeSolver.dmdt_measured = false;
    fields_stand = false;
    for (int i = 0; i < pMesh.size(); i++) pMesh[i]->Iterate_MonteCarlo_CUDA(acceptance_rate);
    odeSolver.iteration++;
    odeSolver.stageiteration++;
    odeSolver.available = true;
}

ErrorRecord SuperMesh::Set_MonteCarlo_Serial(bool status, std::string meshName)
{
    ErrorRecord error("SuperMesh::Set_MonteCarlo_Serial");
    const bool all = meshName == superMeshHandle && !contains(meshName);
    if (!all && !contains(meshName)) return error.set_error(ERRCODE_INCORRECTNAME);
    if (cudaEnabled && status) return error.set_error(ERRCODE_INCORRECTCONFIG);
    if (all)
        for (int i = 0; i < pMesh.size(); i++) pMesh[i]->mc_parallel = !status;
    else (*this)[meshName]->mc_parallel = !status;
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::Set_MonteCarlo_Constrained(bool status, DBL3 direction, std::string meshName)
{
    ErrorRecord error("SuperMesh::Set_MonteCarlo_Constrained");
    const bool all = meshName == superMeshHandle && !contains(meshName);
    if (!all && !contains(meshName)) return error.set_error(ERRCODE_INCORRECTNAME);
    const bool nonzero = std::fabs(direction.x) >= 1e-12 || std::fabs(direction.y) >= 1e-12 || std::fabs(direction.z) >= 1e-12;
    const DBL3 applied = status && nonzero ? direction : DBL3();
    if (all)
        for (int i = 0; i < pMesh.size(); i++) pMesh[i]->Set_MonteCarlo_Constrained(applied);
    else (*this)[meshName]->Set_MonteCarlo_Constrained(applied);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::Set_MonteCarlo_Disabled(bool status, std::string meshName)
{
    ErrorRecord error("SuperMesh::Set_MonteCarlo_Disabled");
    if (!contains(meshName)) return error.set_error(ERRCODE_INCORRECTNAME);
    (*this)[meshName]->mc_disabled = status;
    return ErrorRecord(error);
}
