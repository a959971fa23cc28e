// The simulation schedule: stages, addstage, setstage, delstage, editstage, editstagevalue,
// editstagestop, editdatasave.
//
// A name that is in no table (stage type, stop or save condition, mesh) gives code 18 and an
// index outside the schedule code 17, besides the help, so that a script client learns that
// nothing changed.

#include "simulation/CommandInterpreter.h"
#include "simulation/CommandText.h"
#include "simulation/Simulation.h"

namespace {

// A stage index that must name a stage: false (help, code 17) when it does not.
bool stage_index_ok(Simulation& sim, CommandCall& call, int index)
{
    const int count = sim.simStages.size();
    if (index >= 0 && index < count) return true;
    print_help(sim, call);
    call.fail(ERRCODE_OUTOFBOUNDS, "Stage index " + ValueToText(index) + ", stages 0 to " + ValueToText(count - 1));
    return false;
}

// The id of a name of a table: -1 (help, code 18) for a name the table does not hold, which is
// named with the names of the table nearest to it (kind says what the names are), or (code 15)
// for a word after the name.
template <typename Table>
int table_id(Simulation& sim, CommandCall& call, const Table& table, const std::string& name, const std::string& kind)
{
    if (table.has_key(name)) return table.get_id_from_key(name);
    print_help(sim, call);
    const size_t blank = name.find(' ');
    if (blank != std::string::npos && table.has_key(name.substr(0, blank))) {
        call.fail(ERRCODE_PARAMMISMATCH_SILENT, "one field too many: \"" + SplitText(name.substr(blank + 1), " ").front() + "\"");
        return -1;
    }
    std::vector<std::string> names;
    for (int i = 0; i < table.size(); i++) names.push_back(table.get_key_from_index(i));
    call.fail(ERRCODE_INCORRECTNAME, UnknownNameText(name, kind, names, "stages"));
    return -1;
}

// The stage type of addstage, setstage and editstage, with a mesh name that names a mesh or the
// super-mesh: the type id, or -1 (help, code 18).
int stage_type_for_mesh(Simulation& sim, CommandCall& call, const std::string& meshName, const std::string& typeName)
{
    if (refuse_misspelt_mesh_name(sim, call, ERRCODE_INCORRECTNAME,
                                  [&](const std::string& word) { return sim.stageTypeTable.has_key(word); })) {
        print_help(sim, call);
        return -1;
    }
    if (!sim.SMesh.contains(meshName) && meshName != sim.SMesh.superMeshHandle) {
        print_help(sim, call);
        call.fail(ERRCODE_INCORRECTNAME, meshName);
        return -1;
    }
    return table_id(sim, call, sim.stageTypeTable, typeName, "stage type");
}


void stages(Simulation& sim, CommandCall& call)
{
    if (call.print) sim.ListStages();
    call.return_values(sim.simStages.size());
}

void addstage(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, true);
    std::string meshName, typeName;
    if (call.parse(meshName, typeName)) return print_help(sim, call);
    const int type = stage_type_for_mesh(sim, call, meshName, typeName);
    if (type < 0) return;
    sim.AddStage(type, meshName);
    sim.RefreshScreen();
}

void setstage(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, true);
    std::string meshName, typeName;
    if (call.parse(meshName, typeName)) return print_help(sim, call);
    const int type = stage_type_for_mesh(sim, call, meshName, typeName);
    if (type < 0) return;
    call.error = sim.SetSingleStage(type, meshName, true);
    sim.RefreshScreen();
}

void delstage(Simulation& sim, CommandCall& call)
{
    int index = 0;
    if (call.parse(index)) return print_help(sim, call);
    if (index == -1) {
        call.error = sim.SetSingleStage(STAGE_RELAX, sim.SMesh.GetMeshFocus(), false);
    }
    else if (index < sim.simStages.size() && sim.simStages.size() >= 2) call.error = sim.DeleteStage(index);
    else {
        // the schedule keeps at least one stage
        call.fail(ERRCODE_INCORRECTACTION, "Stage index " + ValueToText(index) + " of " + ValueToText(sim.simStages.size()) + " stages");
    }
    sim.RefreshScreen();
}

void editstage(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, true);
    std::string meshName, typeName;
    int index = 0;
    if (call.parse(meshName, index, typeName)) return print_help(sim, call);
    const int type = stage_type_for_mesh(sim, call, meshName, typeName);
    if (type < 0 || !stage_index_ok(sim, call, index)) return;
    sim.SetStageType(index, type, meshName);
    sim.RefreshScreen();
}

void editstagevalue(Simulation& sim, CommandCall& call)
{
    int index = 0;
    std::string value;
    if (call.parse(index, value)) {
        if (call.fields.size() == 1 && !call.refusal)
            call.error.context_texts.push_back(call.name + " needs a value after the stage index");
        return print_help(sim, call);
    }
    if (!stage_index_ok(sim, call, index)) return;
    // a stage that holds no value takes none: the text would be dropped without a word
    if (!sim.simStages[index].value().holds_value()) {
        call.fail(ERRCODE_PARAMMISMATCH_SILENT, "stage " + std::to_string(index) + " (" +
                                                    sim.stageTypeTable.get_key_from_id(sim.simStages[index].stage_type()) +
                                                    ") takes no value: \"" + value + "\" is one field too many");
        return print_help(sim, call);
    }
    // a file stage left without values keeps the operation's record (file not opened or not read)
    // a vector in brackets, as the commands take it ("(0, 0, 100kA/m)"); equations keep theirs
    call.error = sim.EditStageValue(index, sim.simStages[index].value().reads_numbers() ? WithoutValueBrackets(value) : value);
    // a value the stage has no form for: which stage, and its present value as an example of the form
    if (call.error == ERRCODE_INCORRECTVALUE && !call.error.context_texts.empty()) {
        const StageConfig& stage = sim.simStages[index];
        std::string& text = call.error.context_texts.front();
        text = "\"" + value + "\" is no value of stage " + std::to_string(index) + " (" +
               sim.stageTypeTable.get_key_from_id(stage.stage_type()) + ")";
        const std::string present = stage.get_value_string();
        const std::string& unit = stage.stage_descriptor().unit;
        text += present.empty() ? std::string(", which takes none")
                                : (unit.empty() ? std::string() : ", whose numbers are in " + unit + " (with an optional unit prefix)") +
                                      "; its present value is " + present;
    }
    sim.RefreshScreen();
}

// An edit of a stage's condition that was taken: none, or the record of a file stage whose
// file gives no samples (codes 21 and 22), which keeps the edit. Any other record is a refusal,
// which left the stage as it was.
bool condition_edit_taken(const ErrorRecord& error)
{
    return !error || error == ERRCODE_FILE_OPEN || error == ERRCODE_FILE_LOAD;
}

// editstagestop and editdatasave: index (negative: every stage), condition, optional value; the
// condition countCondition takes a count of iterations. edit(i, id, value) edits stage i and
// returns its record; taken(i, id) follows for every stage of a line that was taken whole and
// whose own edit gave no error.
//
// A line is taken whole or not at all: when the edit of one stage is refused, every stage edited
// before it in the line is put back as it was, and the refusal is the answer. A line taken with
// a file stage left without samples answers with that stage's record (the first such).
template <typename Table, typename Edit, typename Taken>
void edit_condition(Simulation& sim, CommandCall& call, const Table& conditions, const std::string& kind, int countCondition,
                    Edit edit, Taken taken)
{
    int index = 0;
    std::string condition, value;
    if (call.parse_ran_out(index, condition, value)) {
        call.error.reset_codes();
        value.clear();
        call.parse(index, condition);
    }
    if (call.error) return print_help(sim, call);

    const int id = table_id(sim, call, conditions, condition, kind);
    if (id < 0) return;
    if (index >= 0 && !stage_index_ok(sim, call, index)) return;

    const int first = index >= 0 ? index : 0;
    const int last = index >= 0 ? index : sim.simStages.size() - 1;
    std::vector<StageConfig> before;
    for (int i = first; i <= last; i++) before.push_back(sim.simStages[i]);
    std::vector<bool> clean;
    ErrorRecord refusal, status;
    for (int i = first; i <= last; i++) {
        ErrorRecord error = edit(i, id, value);
        if (!condition_edit_taken(error)) {
            for (int j = first; j < i; j++) sim.simStages[j] = before[j - first];
            refusal = error;
            clean.clear();
            break;
        }
        if (error && !status) status = error;
        clean.push_back(!error);
    }
    call.error = refusal ? refusal : status;
    for (int i = first; i < first + static_cast<int>(clean.size()); i++)
        if (clean[i - first]) taken(i, id);
    // a count of iterations refused: why, in place of the bare refusal
    int count = 0;
    if (call.error == ERRCODE_PARAMMISMATCH_SILENT && id == countCondition && !call.error.context_texts.empty())
        if (const ParseRefusal refused = WholeNumberRefusal(ReadWholeNumberAs(value, count), value))
            call.error.context_texts.front() = refused.text() + ": " + condition + " takes a whole number of iterations";
    sim.RefreshScreen();
}

void editstagestop(Simulation& sim, CommandCall& call)
{
    edit_condition(
        sim, call, sim.stopConditionTable, "stop condition", STAGESTOP_ITERATIONS,
        // a file stage left without values keeps the operation's record
        [&](int i, int id, const std::string& value) { return sim.EditStageStop(i, id, value); },
        [&](int i, int id) {
            // A threshold of 0 is met only by a state without any torque (one exactly along its
            // field): a damped motion comes ever closer to it without reaching it. Taken, and said.
            const StageConfig& stage = sim.simStages[i];
            if (call.print && (id == STAGESTOP_MXH || id == STAGESTOP_DMDT) && stage.stop_condition() == id &&
                stage.get_stopvalue<double>() == 0.0)
                sim.TD->PrintNotice("Stage " + ValueToText(i) + ": " + sim.stopConditionTable.get_key_from_id(id) +
                                    " 0 is met only by a state without any torque; a relaxing magnetisation comes ever closer to "
                                    "it without reaching it, and the stage may run until stopped. A small positive threshold ends it.");
        });
}

void editdatasave(Simulation& sim, CommandCall& call)
{
    edit_condition(
        sim, call, sim.saveConditionTable, "save condition", DATASAVE_ITER,
        [&](int i, int id, const std::string& value) { return sim.EditDataSave(i, id, value); }, [](int, int) {});
}

} // namespace

void add_stage_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_STAGES] = stages;
    handlers[CMDCODE_ADDSTAGE] = addstage;
    handlers[CMDCODE_SETSTAGE] = setstage;
    handlers[CMDCODE_DELSTAGE] = delstage;
    handlers[CMDCODE_EDITSTAGE] = editstage;
    handlers[CMDCODE_EDITSTAGEVALUE] = editstagevalue;
    handlers[CMDCODE_EDITSTAGESTOP] = editstagestop;
    handlers[CMDCODE_EDITDATASAVE] = editdatasave;
}
