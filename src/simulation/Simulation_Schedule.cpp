// Stage progression: which position of the schedule is current, when a step or stage ends, what
// is applied at a new step, and when a data row is saved during a step. Runs on the run-loop
// thread inside an iteration (or on the command thread at the start of a run), with the command
// mutex held, so schedule edits never interleave with it.

#include <cmath>

#include "meshes/HeatBase.h"
#include "modules/MElastic.h"
#include "modules/ZeemanBase.h"
#include "simulation/Simulation.h"
#include "transport/STransport.h"

namespace {

// iterations of a stage step after which a torque or dM/dt stop not yet met is reported
constexpr int STAGE_STUCK_ITERATIONS = 1000000;

// the super-mesh transport module the voltage and current stages drive; null without it
STransport* stage_transport(const SuperMesh& smesh)
{
    return dynamic_cast<STransport*>(smesh.FindSuperMeshModule(MOD_STRANSPORT));
}

// The equation of an equation-sequence stage: its text after the first ":" (the step count's),
// the whole text when it has none.

std::string sequence_equation(const StageConfig& stage)
{
    if (const StringSequence* sequence = stage.value().value_as<StringSequence>()) {
        const std::string& text = sequence->sequence_text;
        const size_t colon = text.find(':');
        return colon == std::string::npos ? text : text.substr(colon + 1);
    }
    return stage.get_value<std::string>(0);
}

// Whether the stop condition of the stage holds for the solver's present state.
bool stop_condition_holds(const StageConfig& stage, SuperMesh& SMesh)
{
    switch (stage.stop_condition()) {
    case STAGESTOP_ITERATIONS:
        return SMesh.GetStageIteration() >= stage.get_stopvalue<int>();
    case STAGESTOP_MXH:
        return SMesh.Get_mxh() <= stage.get_stopvalue<double>();
    case STAGESTOP_TIME: {
        // within a hundredth of a time step short of the stop time, or past it: of the step that
        // reached the stage time when shorter than the next (the solver ends a step on the stop
        // time unless it ends short of it by more than that)
        const double last = SMesh.odeSolver.dT_last, next = SMesh.GetTimeStep();
        const double step = last > 0.0 && last < next ? last : next;
        return stage.get_stopvalue<double>() - SMesh.GetStageTime() < 0.01 * step;
    }
    case STAGESTOP_DMDT:
        return SMesh.Get_dmdt() <= stage.get_stopvalue<double>();
    case STAGESTOP_MXH_ITER: {
        const DBL2 limit = stage.get_stopvalue<DBL2>();
        return SMesh.Get_mxh() <= limit.x || (double)SMesh.GetStageIteration() >= limit.y;
    }
    case STAGESTOP_DMDT_ITER: {
        const DBL2 limit = stage.get_stopvalue<DBL2>();
        return SMesh.Get_dmdt() <= limit.x || (double)SMesh.GetStageIteration() >= limit.y;
    }
    default:
        return false;
    }
}

bool stage_stops_on_monitors(int stop)
{
    return stop == STAGESTOP_MXH || stop == STAGESTOP_DMDT || stop == STAGESTOP_MXH_ITER || stop == STAGESTOP_DMDT_ITER;
}

} // namespace

INT2 Simulation::RepairStageStep()
{
    if (stage_step.x < 0 || stage_step.x >= simStages.size()) stage_step = INT2(0, 0);
    if (stage_step.y < 0 || stage_step.y > simStages[stage_step.x].get_stage_steps()) stage_step.y = 0;
    return stage_step;
}

void Simulation::CheckStageEnd()
{
    // stages deleted during the run: the last one is current
    if (stage_step.x >= simStages.size()) stage_step.x = simStages.last();
    const StageConfig& stage = simStages[stage_step.x];
    if (stop_condition_holds(stage, SMesh)) {
        GoToNextStageStep();
        return;
    }

    // A stage on the torque or dM/dt that has not met its threshold after many iterations is
    // said so once (it goes on: the user decides).
    if (SMesh.GetStageIteration() != STAGE_STUCK_ITERATIONS) return;
    const int stop = stage.stop_condition();
    const bool on_mxh = stop == STAGESTOP_MXH || stop == STAGESTOP_MXH_ITER;
    if (!on_mxh && stop != STAGESTOP_DMDT && stop != STAGESTOP_DMDT_ITER) return;
    const bool bounded = stop == STAGESTOP_MXH_ITER || stop == STAGESTOP_DMDT_ITER;
    const double threshold = bounded ? stage.get_stopvalue<DBL2>().x : stage.get_stopvalue<double>();
    const std::string monitor = on_mxh ? "mxh" : "dmdt";
    const double reached = on_mxh ? SMesh.Get_mxh() : SMesh.Get_dmdt();
    TD->PrintWarning("Stage " + ValueToText(stage_step.x) + " (" + stageTypeTable.get_key_from_id(stage.stage_type()) +
                     ") has not reached " + monitor + " " + ValueToText(threshold) + " after " +
                     ValueToText(STAGE_STUCK_ITERATIONS) + " iterations: " + monitor + " = " + ValueToText(reached) +
                     ". The stage goes on.");
}

void Simulation::GoToNextStageStep()
{
    if (static_transport_solver) {
        // a transport solver held static is iterated once at the end of each step
        static_transport_solver = false;
        if (cudaEnabled) SMesh.UpdateTransportSolverCUDA();
        else SMesh.UpdateTransportSolver();
        static_transport_solver = true;
    }

    const StageConfig& stage = simStages[stage_step.x];
    const int steps = stage.get_stage_steps();
    const int saveCondition = stage.dsave_type();

    // a value that cannot be applied stops the run there, shown
    auto apply = [this] {
        if (ErrorRecord error = ApplyStageValue()) {
            errorReporter.show_error(error, true);
            halt_run(true);
        }
    };

    if (stage_step.y < steps) {
        if (saveCondition == DATASAVE_STEP) SaveData();
        stage_step.y++;
        apply();
        return;
    }

    // The stage's last step has ended. The row its "iter" or "time" condition asks for at this
    // iteration is saved now, under its own condition and position: the next test is the next
    // stage's (a stage saving every 10 iterations that ends at iteration 40 ends with the row of
    // 40, whatever the next stage saves), and that test makes no second row of this iteration.
    if (saveCondition == DATASAVE_STAGE || saveCondition == DATASAVE_STEP) SaveData();
    const long long rowsBefore = dataRowsMade;
    const IterRowMark iterMarkBefore = iterRowMark;
    const SaveTestRecord recordBefore = saveTestRecord;
    if (saveCondition == DATASAVE_ITER || saveCondition == DATASAVE_TIME) TestSaveCondition();
    const bool endRowSaved = dataRowsMade != rowsBefore;
    // without a row the next stage's test decides on this iteration as it would have
    if (!endRowSaved) {
        iterRowMark = iterMarkBefore;
        saveTestRecord = recordBefore;
    }

    if (stage_step.x + 1 < simStages.size()) {
        stage_step = INT2(stage_step.x + 1, 0);
        apply();
        // (the iteration's row is saved: the next stage's "time" rows go on from its time 0)
        const StageConfig& next = simStages[stage_step.x];
        if (endRowSaved && next.dsave_type() == DATASAVE_TIME)
            timeRowMark = TimeRowMark{true, next.get_dsavevalue<double>(), 0.0, SMesh.GetStageTime()};
        warn_unstable_time_step(false);
        return;
    }

    // past the last stage: the run ends here, resting on the last step of the last stage (a run
    // after it finds the schedule ended, as after a stage of one value)
    stage_step = INT2(stage_step.x, steps);
    // a run that stops at its first iteration because the schedule was already over did nothing
    // the user asked for: said once, with the way out
    if (scheduleEndedAtStart && SMesh.GetIteration() <= iterationAtRunStart + 1)
        TD->PrintNotice("The schedule had already ended: the stop condition of its last stage held when the run started, "
                        "so the run stopped after one iteration. Use reset to start the schedule again.");
    scheduleEndedAtStart = false;
    halt_run();
}

bool Simulation::schedule_ended_before_run()
{
    // (the position was repaired: it lies inside the schedule)
    const StageConfig& stage = simStages[stage_step.x];
    const bool at_beginning = stage_step == INT2(0, 0) && SMesh.GetStageIteration() == 0;
    if (at_beginning || stage_step.x != simStages.last() || stage_step.y < stage.get_stage_steps()) return false;
    const int stop = stage.stop_condition();
    const bool bounded = stop == STAGESTOP_MXH_ITER || stop == STAGESTOP_DMDT_ITER;
    if (bounded && (double)SMesh.GetStageIteration() >= stage.get_stopvalue<DBL2>().y) return true;
    // A torque or dM/dt condition is of the state as it stands, which may have changed since the
    // last step (a field, the magnetisation): its monitors are measured for it first. Where they
    // cannot be measured at rest the run's first iteration decides.
    if (stage_stops_on_monitors(stop))
        if (stage.stage_type() == STAGE_MONTECARLO || !measure_monitors_at_rest(true)) return false;
    return stop_condition_holds(stage, SMesh);
}

Simulation::TransportDrive Simulation::transport_drive()
{
    TransportDrive drive;
    const STransport* st = stage_transport(SMesh);
    if (!st) return drive;
    drive.valid = true;
    drive.potentials = st->electrode_potentials;
    drive.constant_current = st->constant_current_source;
    if (drive.constant_current) drive.current = st->current;
    if (st->V_equation.is_set()) drive.V_equation = st->V_equation.text_equation;
    if (st->I_equation.is_set()) drive.I_equation = st->I_equation.text_equation;
    return drive;
}

bool Simulation::measure_monitors_at_rest(bool solve_drive)
{
    // A potential or current set since: the solution held (and the field and current it gives)
    // is of the drive before until a completed step solves it, which is what the run's first
    // step would do first.
    if (solve_drive && transportDriveAtRest.valid && !(transport_drive() == transportDriveAtRest)) {
        if (cudaEnabled) SMesh.UpdateTransportSolverCUDA();
        else SMesh.UpdateTransportSolver();
        SMesh.FieldsOutOfDate();
    }
    const bool measured = SMesh.MeasureMonitorsAtRest();
    // (after the solve: a constant current sets the potential that carries it)
    transportDriveAtRest = transport_drive();
    return measured;
}

void Simulation::print_run_notices()
{
    // (the position was repaired: it lies inside the schedule)
    const StageConfig& stage = simStages[stage_step.x];
    const bool at_beginning = stage_step == INT2(0, 0) && SMesh.GetStageIteration() == 0;
    const bool on_last_step = stage_step.x == simStages.last() && stage_step.y >= stage.get_stage_steps();
    // A torque or dM/dt condition is measured again at the first iteration (the field may have
    // changed since): whether the schedule had ended is told when that iteration ends the run.
    scheduleEndedAtStart = !at_beginning && on_last_step && stop_condition_holds(stage, SMesh);
    iterationAtRunStart = SMesh.GetIteration();

    // the device's transport solves stop short of a tolerance below their float floor: told once
    // a run
    if (cudaEnabled)
        if (const auto* st = dynamic_cast<const STransport*>(SMesh.FindSuperMeshModule(MOD_STRANSPORT)))
            if (st->tolerance_below_device_floor())
                TD->PrintNotice("The transport solver's tolerance (charge " + ValueToText(st->errorMaxLaplace) + ", spin " +
                                ValueToText(st->s_errorMax) + ") lies below what the GPU's single-precision iterations reach (about " +
                                ValueToText(STransport::device_sor_floor) +
                                "): each solve on the GPU ends when its error no longer falls, and ts_err shows the error reached.");

    if (saveDataFlag) {
        bool saves = false;
        for (int i = 0; i < simStages.size() && !saves; i++) saves = simStages[i].dsave_type() != DATASAVE_NONE;
        if (!saves)
            TD->PrintNotice("Data saving is on, but no stage has a save condition: this run writes no data row to " +
                            savedataFile + ". Set one with editdatasave.");
    }
}

std::vector<MeshBase*> Simulation::stage_meshes(const std::string& meshName) const
{
    std::vector<MeshBase*> meshes;
    if (SMesh.contains(meshName)) meshes.push_back(SMesh[meshName]);
    else if (meshName == SMesh.superMeshHandle)
        for (int i = 0; i < SMesh.size(); i++) meshes.push_back(SMesh.pMesh[i]);
    return meshes;
}

ErrorRecord Simulation::ApplyStageValue()
{
    // every step begins afresh on the solver, whatever the stage type, and saves the rows of its
    // "time" condition from its stage time 0
    SMesh.BeginStageODE();
    timeRowMark = TimeRowMark();
    return apply_stage_value();
}

bool Simulation::schedule_begun() const
{
    return !(stage_step == INT2(0, 0) && SMesh.GetStageIteration() == 0 && SMesh.GetIteration() == 0);
}

ErrorRecord Simulation::file_stage_without_values() const
{
    ErrorRecord error("Simulation::file_stage_without_values");
    for (int i = std::max(0, stage_step.x); i < simStages.size(); i++)
        if (is_file_stage(simStages[i].stage_type()) && simStages[i].get_stage_steps() < 0) {
            error = simStages[i].file_stage_status();
            error.context_texts.insert(error.context_texts.begin(), "stage " + std::to_string(i) + " (" +
                                                                        stageTypeTable.get_key_from_id(simStages[i].stage_type()) +
                                                                        ") holds no values of its file");
            return error;
        }
    return error;
}

ErrorRecord Simulation::apply_stage_value()
{
    ErrorRecord error("Simulation::ApplyStageValue");
    const StageConfig& stage = simStages[std::min(stage_step.x, simStages.last())];
    const int step = stage_step.y;
    const int type = stage.stage_type();

    // a file stage that holds no values of its file applies none (not a zero it never read)
    if (is_file_stage(type) && stage.get_stage_steps() < 0) {
        error = stage.file_stage_status();
        return error;
    }

    // The records of the equation calls are gathered and returned (an equation that does not
    // parse leaves no field, temperature or source the user asked for); a mesh without the
    // module concerned is passed over. Stages of the transport and heat modules apply nothing
    // without those modules.
    switch (type) {
    case STAGE_HXYZ:
    case STAGE_HXYZ_SEQ:
    case STAGE_HPOLAR_SEQ:
    case STAGE_HFMR:
    case STAGE_HFILE: {
        const DBL3 field = stage.get_value<DBL3>(step);
        for (MeshBase* mesh : stage_meshes(stage.get_meshname())) mesh->CallOnModuleOfType(&ZeemanBase::SetField, field);
        break;
    }
    case STAGE_HEQUATION:
        for (MeshBase* mesh : stage_meshes(stage.get_meshname()))
            error += mesh->CallOnModuleOfType(&ZeemanBase::SetFieldEquation, stage.get_value<std::string>(step), 0);
        break;
    case STAGE_HEQUATION_SEQ:
        for (MeshBase* mesh : stage_meshes(stage.get_meshname()))
            error += mesh->CallOnModuleOfType(&ZeemanBase::SetFieldEquation, sequence_equation(stage), step);
        break;
    case STAGE_T:
    case STAGE_T_SEQ:
    case STAGE_TFILE: {
        const double temperature = stage.get_value<double>(step);
        for (MeshBase* mesh : stage_meshes(stage.get_meshname())) mesh->SetBaseTemperature(temperature, true);
        break;
    }
    case STAGE_TEQUATION:
        for (MeshBase* mesh : stage_meshes(stage.get_meshname()))
            error += mesh->SetBaseTemperatureEquation(stage.get_value<std::string>(step), 0);
        break;
    case STAGE_TEQUATION_SEQ:
        for (MeshBase* mesh : stage_meshes(stage.get_meshname())) error += mesh->SetBaseTemperatureEquation(sequence_equation(stage), step);
        break;
    case STAGE_QEQUATION:
        for (MeshBase* mesh : stage_meshes(stage.get_meshname()))
            error += mesh->CallOnModuleOfType(&HeatBase::SetQEquation, stage.get_value<std::string>(step), 0);
        break;
    case STAGE_QEQUATION_SEQ:
        for (MeshBase* mesh : stage_meshes(stage.get_meshname()))
            error += mesh->CallOnModuleOfType(&HeatBase::SetQEquation, sequence_equation(stage), step);
        break;
    case STAGE_Q:
    case STAGE_Q_SEQ:
    case STAGE_QFILE: {
        const double Q = stage.get_value<double>(step);
        for (MeshBase* mesh : stage_meshes(stage.get_meshname())) mesh->Q.set_value(Q);
        break;
    }
    case STAGE_SUNIF: {
        const DBL3 stress = stage.get_value<DBL3>(step);
        for (MeshBase* mesh : stage_meshes(stage.get_meshname())) mesh->CallOnModuleOfType(&MElastic::SetUniformStress, stress);
        break;
    }
    case STAGE_V:
    case STAGE_V_SEQ:
    case STAGE_VFILE:
        if (STransport* st = stage_transport(SMesh)) st->SetPotential_Command(stage.get_value<double>(step), true);
        break;
    case STAGE_I:
    case STAGE_I_SEQ:
    case STAGE_IFILE:
        if (STransport* st = stage_transport(SMesh)) st->SetCurrent(stage.get_value<double>(step), true);
        break;
    case STAGE_VEQUATION:
        if (STransport* st = stage_transport(SMesh)) error += st->SetPotentialEquation(stage.get_value<std::string>(step), 0);
        break;
    case STAGE_VEQUATION_SEQ:
        if (STransport* st = stage_transport(SMesh)) error += st->SetPotentialEquation(sequence_equation(stage), step);
        break;
    case STAGE_IEQUATION:
        if (STransport* st = stage_transport(SMesh)) error += st->SetCurrentEquation(stage.get_value<std::string>(step), 0);
        break;
    case STAGE_IEQUATION_SEQ:
        if (STransport* st = stage_transport(SMesh)) error += st->SetCurrentEquation(sequence_equation(stage), step);
        break;
    default:
        // Relax, Monte Carlo (its value is read at every iteration), the voltage and current
        // stages without the transport module, and the heat-source stages of modules not present
        break;
    }
    return error;
}

void Simulation::TestSaveCondition() { test_save_condition(SMesh.GetIteration()); }

void Simulation::test_save_condition(int now)
{
    const StageConfig& stage = simStages[std::min(stage_step.x, simStages.last())];
    record_save_test();
    const long long rows_before = dataRowsMade;

    // the iteration tested before this one, whatever the condition tested there
    const IterRowMark last = iterRowMark;
    iterRowMark = IterRowMark{true, now};

    switch (stage.dsave_type()) {
    case DATASAVE_ITER: {
        // the global iteration count, so that rows stay evenly spaced across steps
        const int every = stage.get_dsavevalue<int>();
        if (every <= 0) break;
        // A multiple passed since the last test (an iteration tested already saves no second
        // row); a clock set back, or no test before, leaves the count alone to tell.
        bool save = now % every == 0;
        if (last.valid && now >= last.iteration) save = now / every > last.iteration / every;
        if (save) SaveData();
        break;
    }
    case DATASAVE_TIME: {
        const double T = stage.get_dsavevalue<double>();
        const double t = SMesh.GetStageTime();
        // a zero interval saves at every iteration
        if (!(T > 0.0)) {
            SaveData();
            break;
        }
        // the multiple of T the stage time has reached; a stage time short of a multiple by less
        // than 1e-4 T counts as that multiple
        const double k = std::floor(t / T + 1e-4);
        TimeRowMark& mark = timeRowMark;
        bool save = k > mark.multiple;
        // The first test of a step (stage time 0), or of a state that did not follow from the
        // last one tested (another interval, a loaded or reset clock): a row when the stage time
        // lies within 0.99 of a time step after a multiple, the step that reached it unknown.
        if (!mark.valid || mark.interval != T || t < mark.stagetime) save = !(t - k * T >= 0.99 * SMesh.GetTimeStep());
        mark = TimeRowMark{true, T, k, t};
        if (save) SaveData();
        break;
    }
    default:
        break;
    }
    saveTestRecord.iter_after = iterRowMark;
    saveTestRecord.time_after = timeRowMark;
    saveTestRecord.row_made = dataRowsMade != rows_before;
}

namespace {

// the interval of an "iter" or "time" save condition (0 for the others)
double save_interval(const StageConfig& stage)
{
    if (stage.dsave_type() == DATASAVE_ITER) return stage.get_dsavevalue<int>();
    if (stage.dsave_type() == DATASAVE_TIME) return stage.get_dsavevalue<double>();
    return 0.0;
}

} // namespace

void Simulation::record_save_test()
{
    SaveTestRecord& record = saveTestRecord;
    const StageConfig& stage = simStages[std::min(stage_step.x, simStages.last())];
    record.valid = true;
    record.stage_step = stage_step;
    record.condition = stage.dsave_type();
    record.interval = save_interval(stage);
    record.directory = directory;
    record.file = savedataFile;
    // (a test is made at every iteration: the list is copied only when it has changed)
    if (!same_data_columns(record.columns)) record.columns.assign(saveDataList.begin(), saveDataList.end());
    record.rows_discarded = false;
    record.iter_before = iterRowMark;
    record.time_before = timeRowMark;
}

bool Simulation::save_test_stands() const
{
    const SaveTestRecord& record = saveTestRecord;
    const StageConfig& stage = simStages[std::min(stage_step.x, simStages.last())];
    if (!record.valid || record.rows_discarded) return false;
    const bool same_rows = record.directory == directory && record.file == savedataFile && same_data_columns(record.columns);
    // the row the test made of that state stands in the file of now, under the columns of now:
    // whatever the save condition says now, a second row would repeat it
    if (record.row_made && same_rows) return true;
    return same_rows && record.stage_step == stage_step && record.condition == stage.dsave_type() &&
           record.interval == save_interval(stage);
}

void Simulation::test_save_condition_again()
{
    const SaveTestRecord& record = saveTestRecord;
    auto same_iter = [](const IterRowMark& a, const IterRowMark& b) { return a.valid == b.valid && a.iteration == b.iteration; };
    auto same_time = [](const TimeRowMark& a, const TimeRowMark& b) {
        return a.valid == b.valid && a.interval == b.interval && a.multiple == b.multiple && a.stagetime == b.stagetime;
    };
    // The test is made at the iteration count it was made at (the step rejected since counted
    // one, which belongs to the step taken again). A mark set since (by a new step, or a count
    // set before the run) stays, and the test is then one of the count of now.
    int now = SMesh.GetIteration();
    if (record.valid && same_iter(iterRowMark, record.iter_after)) {
        iterRowMark = record.iter_before;
        now = record.iter_after.iteration;
    }
    if (record.valid && same_time(timeRowMark, record.time_after)) timeRowMark = record.time_before;
    test_save_condition(now);
}
