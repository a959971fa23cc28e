// Stage editing: building the schedule and changing its stages.

#include "simulation/Simulation.h"
#include "state/StateText.h"

namespace {

// the other form of an equation stage type: plain <-> sequence
int other_equation_form(int stageType) { return is_equation_sequence_stage(stageType) ? stageType - 1 : stageType + 1; }

} // namespace

bool Simulation::make_default_stage(int stageType, const std::string& meshName, StageConfig& stage) const
{
    if (!stageTypeTable.is_id_set(LUTId(stageType, 0))) return false;

    auto make = [&](int stopCondition) {
        stage = StageConfig(stageTypeTable.get_by_major_id(stageType), stopConditionTable.get_by_major_id(stopCondition), meshName);
    };

    switch (stageType) {
    case STAGE_RELAX:
        make(STAGESTOP_MXH);
        stage.set_stopvalue(1e-4);
        return true;
    case STAGE_HXYZ:
    case STAGE_SUNIF:
        make(STAGESTOP_MXH);
        stage.set_value(DBL3(0.0));
        stage.set_stopvalue(1e-4);
        return true;
    case STAGE_HXYZ_SEQ:
        make(STAGESTOP_MXH);
        stage.set_value(Sequence<DBL3>{DBL3(-1e5, 0, 0), DBL3(1e5, 0, 0), 100});
        stage.set_stopvalue(1e-4);
        return true;
    case STAGE_HPOLAR_SEQ:
        make(STAGESTOP_MXH);
        stage.set_value(SequencePolar{DBL3(-1e5, 90, 0), DBL3(1e5, 90, 0), 100});
        stage.set_stopvalue(1e-4);
        return true;
    case STAGE_HFMR:
        make(STAGESTOP_TIME);
        stage.set_value(CosSequence<DBL3>{DBL3(0, 1e6, 0), DBL3(1e3, 0, 0), 20, 100});
        stage.set_stopvalue(5e-11);
        return true;
    case STAGE_V:
    case STAGE_I:
    case STAGE_T:
        make(STAGESTOP_MXH);
        stage.set_value(0.0);
        stage.set_stopvalue(1e-4);
        return true;
    case STAGE_V_SEQ:
        make(STAGESTOP_MXH);
        stage.set_value(Sequence<double>{0.0, 1.0, 10});
        stage.set_stopvalue(1e-4);
        return true;
    case STAGE_I_SEQ:
        make(STAGESTOP_MXH);
        stage.set_value(Sequence<double>{0.0, 1e-3, 10});
        stage.set_stopvalue(1e-4);
        return true;
    case STAGE_T_SEQ:
        make(STAGESTOP_MXH);
        stage.set_value(Sequence<double>{0.0, 300.0, 10});
        stage.set_stopvalue(1e-4);
        return true;
    case STAGE_Q:
        make(STAGESTOP_TIME);
        stage.set_value(1e19);
        stage.set_stopvalue(1e-8);
        return true;
    case STAGE_Q_SEQ:
        make(STAGESTOP_TIME);
        stage.set_value(Sequence<double>{0.0, 1e19, 10});
        stage.set_stopvalue(1e-9);
        return true;
    case STAGE_HEQUATION:
        make(STAGESTOP_MXH);
        stage.set_value(std::string("0, 0, 0"));
        stage.set_stopvalue(1e-4);
        return true;
    case STAGE_HEQUATION_SEQ:
        make(STAGESTOP_MXH);
        stage.set_value(StringSequence("1: 0, 0, 0"));
        stage.set_stopvalue(1e-4);
        return true;
    case STAGE_VEQUATION:
    case STAGE_IEQUATION:
    case STAGE_TEQUATION:
    case STAGE_QEQUATION:
        make(STAGESTOP_MXH);
        stage.set_value(std::string("0"));
        stage.set_stopvalue(1e-4);
        return true;
    case STAGE_VEQUATION_SEQ:
    case STAGE_IEQUATION_SEQ:
    case STAGE_TEQUATION_SEQ:
    case STAGE_QEQUATION_SEQ:
        make(STAGESTOP_MXH);
        stage.set_value(StringSequence("1: 0"));
        stage.set_stopvalue(1e-4);
        return true;
    case STAGE_HFILE:
        make(STAGESTOP_TIME);
        stage.set_value(FileSequence<DBL3>(directory, "file.txt", 1e-9));
        stage.set_stopvalue(1e-9);
        return true;
    case STAGE_VFILE:
    case STAGE_IFILE:
    case STAGE_TFILE:
    case STAGE_QFILE:
        make(STAGESTOP_TIME);
        stage.set_value(FileSequence<double>(directory, "file.txt", 1e-9));
        stage.set_stopvalue(1e-9);
        return true;
    case STAGE_MONTECARLO:
        make(STAGESTOP_ITERATIONS);
        stage.set_value(0.5);
        stage.set_stopvalue(10000);
        return true;
    default: return false;
    }
}

void Simulation::AddStage(int stageType, const std::string& meshName)
{
    StageConfig stage;
    if (!make_default_stage(stageType, meshName, stage)) return;
    simStages.push_back(stage, 0);
}

ErrorRecord Simulation::DeleteStage(int index)
{
    if (!stage_index_valid(index)) return ErrorRecord();
    // (a schedule not begun starts at its first stage, whichever that is)
    const bool begun = schedule_begun();
    simStages.erase(index);
    if (!begun) return ErrorRecord();

    // the stages after the deleted one move down by one, the position with them
    if (index < stage_step.x) {
        stage_step.x--;
        return ErrorRecord();
    }
    if (index > stage_step.x) return ErrorRecord();
    // the stage in progress is gone: the one now in its place begins (the last one past the end)
    return begin_stage_at(std::min(stage_step.x, simStages.last()));
}

ErrorRecord Simulation::begin_stage_at(int index)
{
    // A step of RK23 or RKDP54 still waiting for its judgement (a run goes on) is judged first,
    // as at a stop: the new stage begins from a state that stands, not from a trial no
    // judgement saw (the beginning drops what the method held of it).
    if (step_awaits_judgement())
        if (ErrorRecord judged = SMesh.JudgeHeldStep(!IsSimulationRunning())) return judged;
    stage_step = INT2(index, 0);
    return ApplyStageValue();
}

ErrorRecord Simulation::SetSingleStage(int stageType, const std::string& meshName, bool keepSameType)
{
    const bool begun = schedule_begun();
    const bool kept = keepSameType && simStages[0].stage_type() == stageType;
    if (kept) simStages[0].set_meshname(meshName);
    else {
        const int count = simStages.size();
        AddStage(stageType, meshName);
        if (simStages.size() == count) return ErrorRecord();
        simStages.move(simStages.last(), 0);
    }
    while (simStages.size() >= 2) simStages.erase(1);
    // (stage 0 in progress stays in progress, as a stage replaced by another type does)
    if (!begun || stage_step.x == 0) return ErrorRecord();
    return begin_stage_at(0);
}

void Simulation::SetStageType(int index, int stageType, const std::string& meshName)
{
    if (stage_index_valid(index) && simStages[index].stage_type() == stageType) {
        simStages[index].set_meshname(meshName);
        return;
    }

    int count = simStages.size();
    AddStage(stageType, meshName);
    if (simStages.size() == count) return;

    if (stage_index_valid(index)) {
        simStages.move(simStages.last(), index);
        if (stage_index_valid(index + 1)) simStages.erase(index + 1);
    }
}

void Simulation::SetStageStopCondition(int index, int stopCondition)
{
    if (!stage_index_valid(index) || !stopConditionTable.is_id_set(LUTId(stopCondition, 0))) return;

    StageConfig& stage = simStages[index];
    stage.set_stopcondition(stopConditionTable.get_by_major_id(stopCondition));
    switch (stopCondition) {
    case STAGESTOP_NONE: stage.clear_stopvalue(); break;
    case STAGESTOP_ITERATIONS: stage.set_stopvalue(1000); break;
    case STAGESTOP_MXH: stage.set_stopvalue(1e-4); break;
    case STAGESTOP_TIME: stage.set_stopvalue(1e-8); break;
    case STAGESTOP_DMDT: stage.set_stopvalue(1e-5); break;
    case STAGESTOP_MXH_ITER: stage.set_stopvalue(DBL2(1e-4, 1e4)); break;
    case STAGESTOP_DMDT_ITER: stage.set_stopvalue(DBL2(1e-5, 1e4)); break;
    default: break;
    }
}

void Simulation::SetStageDataSaveCondition(int index, int saveCondition)
{
    if (!stage_index_valid(index) || !saveConditionTable.is_id_set(LUTId(saveCondition, 0))) return;

    StageConfig& stage = simStages[index];
    stage.set_datasavecondition(saveConditionTable.get_by_major_id(saveCondition));
    switch (saveCondition) {
    case DATASAVE_ITER: stage.set_dsavevalue(100); break;
    case DATASAVE_TIME: stage.set_dsavevalue(1e-9); break;
    default: stage.clear_dsavevalue(); break;
    }
}

ErrorRecord Simulation::EditStageValue(int index, const std::string& text)
{
    // equations and file names are saved as they are typed, one per line
    ErrorRecord error = state_text::check_line_safe(text, "Simulation::EditStageValue");
    if (error || !stage_index_valid(index)) return error;

    const int type = simStages[index].stage_type();
    const bool sequence_text = text.find(':') != std::string::npos;
    if (!is_equation_stage(type) || is_equation_sequence_stage(type) == sequence_text) {
        const StageConfig previous = simStages[index];
        if (!simStages[index].set_value_from_text(text)) {
            // a text the stage's value kind has no form for leaves the value as it was
            ErrorRecord refused("\"" + text + "\" is no value of this stage");
            refused.context_texts.push_back("Simulation::EditStageValue");
            return refused.set_error(ERRCODE_INCORRECTVALUE);
        }
        error = simStages[index].file_stage_status();
        // a file refused in place of one the stage has sampled leaves the stage as it was
        if (error && previous.get_stage_steps() >= 0) simStages[index] = previous;
        if (!error) error = apply_edited_value(index);
        return error;
    }

    // an equation stage takes the other form in place, keeping its conditions
    AddStage(other_equation_form(type), simStages[index].get_meshname());
    StageConfig& converted = simStages[simStages.last()];
    converted.set_value_from_text(text);
    converted.copy_conditions_from(simStages[index]);
    simStages.move(simStages.last(), index);
    simStages.erase(index + 1);
    return apply_edited_value(index);
}

ErrorRecord Simulation::apply_edited_value(int index)
{
    // the run applies the value of a stage when it begins: only the stage in progress takes it
    // now, at its step (the last one when the new value has fewer), its counters going on
    if (index != stage_step.x || !schedule_begun()) return ErrorRecord();
    stage_step.y = std::max(0, std::min(stage_step.y, simStages[index].get_stage_steps()));
    SMesh.FieldsOutOfDate();
    return apply_stage_value();
}

ErrorRecord Simulation::EditStageStop(int index, int stopCondition, const std::string& text)
{
    ErrorRecord error("Simulation::EditStageStop");
    if (!stage_index_valid(index)) return error;

    const StageConfig previous = simStages[index];
    if (simStages[index].stop_condition() != stopCondition) SetStageStopCondition(index, stopCondition);
    if (!text.empty()) {
        if (!simStages[index].set_stopvalue_from_text(text)) {
            simStages[index] = previous;
            error.context_texts.insert(error.context_texts.begin(), "\"" + text + "\" is no stop value of this condition");
            return error.set_error(ERRCODE_PARAMMISMATCH_SILENT);
        }
        // |mxh| and |dm/dt| are never negative: a stage waiting for one below a negative
        // threshold would never end
        const int stop = simStages[index].stop_condition();
        const bool on_torque = stop == STAGESTOP_MXH || stop == STAGESTOP_DMDT;
        const bool on_torque_or_count = stop == STAGESTOP_MXH_ITER || stop == STAGESTOP_DMDT_ITER;
        const double threshold = on_torque ? simStages[index].get_stopvalue<double>()
                                 : on_torque_or_count ? simStages[index].get_stopvalue<DBL2>().x
                                                      : 0.0;
        if (threshold < 0.0 || threshold != threshold) {
            simStages[index] = previous;
            error.context_texts.push_back("the stop threshold " + text + " can never be reached");
            return error.set_error(ERRCODE_OUTOFBOUNDS);
        }
    }
    // A Monte Carlo stage moves no clock and computes neither mxh nor dM/dt (they stay at 1):
    // it ends on its iterations alone, or runs until stopped ("nostop")
    const int stop = simStages[index].stop_condition();
    if (simStages[index].stage_type() == STAGE_MONTECARLO &&
        (stop == STAGESTOP_TIME || stop == STAGESTOP_MXH || stop == STAGESTOP_DMDT)) {
        simStages[index] = previous;
        error.context_texts.push_back("a Monte Carlo stage never meets the stop condition " +
                                      stopConditionTable.get_key_from_id(stop) +
                                      ": its sweeps advance no time and compute neither mxh nor dmdt; it stops on iter, "
                                      "mxh_iter or dmdt_iter (on their iterations)");
        return error.set_error(ERRCODE_OUTOFBOUNDS);
    }
    error = simStages[index].file_stage_status();
    // a stop time the stage's file cannot be sampled at leaves the stage with the samples it has
    // and the stop value they were sampled at
    if (error && previous.get_stage_steps() >= 0) simStages[index] = previous;
    return error;
}

ErrorRecord Simulation::EditDataSave(int index, int saveCondition, const std::string& text)
{
    ErrorRecord error("Simulation::EditDataSave");
    if (!stage_index_valid(index)) return error;

    const StageConfig previous = simStages[index];
    if (simStages[index].dsave_type() != saveCondition) SetStageDataSaveCondition(index, saveCondition);
    if (!text.empty()) {
        if (!simStages[index].set_dsavevalue_from_text(text)) {
            simStages[index] = previous;
            error.context_texts.insert(error.context_texts.begin(), "\"" + text + "\" is no save value of this condition");
            return error.set_error(ERRCODE_PARAMMISMATCH_SILENT);
        }
        // a negative interval has no meaning (a negative time would save a row at every iteration)
        const int type = simStages[index].dsave_type();
        const double every = type == DATASAVE_ITER || type == DATASAVE_TIME ? simStages[index].get_dsavevalue<double>() : 0.0;
        if (every < 0.0 || every != every) {
            simStages[index] = previous;
            error.context_texts.push_back("the save interval " + text + " is negative");
            return error.set_error(ERRCODE_OUTOFBOUNDS);
        }
    }
    return error;
}

void Simulation::RenameMeshInStages(const std::string& oldName, const std::string& newName)
{
    for (auto& stage : simStages)
        if (!stage.is_meshless() && stage.get_meshname() == oldName) stage.set_meshname(newName);
}
