// What actions on the console objects of kinds 1 to 60 do: start-up switches, the data box,
// modules, equations and time steps, mesh names, rectangles and cell sizes, output data and the
// stage schedule. Each kind's rows act only on the actions they name.

#include <algorithm>

#include "commands/CommandTable.h"
#include "meshes/MeshDefs.h"
#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectActions.h"
#include "simulation/Simulation_ObjectText.h"
#include "solvers/ODEDefs.h"
#include "text/StringUtils.h"

namespace console_object_actions {

namespace {

// Answers a press with the text-box popup. The rows that can be dragged use it on the press, and
// their later branches handle the drag actions.
void drag_start(Call& c) { c.answer(OUTCOME_POPUPTEXTBOX); }

// Looks the module up by the major part of the id. An id the table does not hold gives an empty
// handle, and the rows below still issue their command with it.
std::string module_handle(const Simulation& sim, int module)
{
    return sim.moduleNameTable.is_id_set(LUTId(module, 0)) ? sim.moduleNameTable.get_by_id(LUTId(module, 0)) : std::string();
}

// The same lookup with the same empty fallback, shared by the equation names and the evaluation
// method names.
std::string vocabulary(const vector_lut<std::string>& table, int id)
{
    return table.is_id_set(LUTId(id, 0)) ? table.get_by_id(LUTId(id, 0)) : std::string();
}

// the clicked equation's default method when the other class's current equation allows it,
// else AHeun
int chosen_method(const Simulation& sim, int equation, int otherEquation)
{
    // An equation without an entry of its own starts from AHeun, so the checks below end at AHeun
    // for it either way.
    const int method =
        sim.defaultEvalTable.is_id_set(LUTId(equation, 0)) ? sim.defaultEvalTable.get_by_id(LUTId(equation, 0)) : (int)EVAL_AHEUN;
    // With no allowed list for the other class's equation there is nothing to check against, so
    // even a clicked equation with its own default gets AHeun.
    if (!sim.allowedEvalTable.is_id_set(LUTId(otherEquation, 0))) return EVAL_AHEUN;
    const std::vector<int>& allowed = sim.allowedEvalTable.get_by_id(LUTId(otherEquation, 0));
    // With a default of 5, an allowed list of 1, 5 returns 5, while a list of 1, 2 returns AHeun.
    return std::find(allowed.begin(), allowed.end(), method) != allowed.end() ? method : (int)EVAL_AHEUN;
}

void equation(Call& c, bool atomistic)
{
    if (!press(c)) return;
    // Both start at -1, the value the lookup in chosen_method sees if a call below leaves its
    // argument untouched.
    int micro = -1, atom = -1;
    c.sim.SMesh.GetODE(micro);
    c.sim.SMesh.GetAtomODE(atom);
    // The method has to suit both classes of equation: the clicked one supplies the default and
    // the current one of the other class supplies the allowed list. Hence an atomistic click
    // passes micro here and a click on the other row passes atom.
    const int method = chosen_method(c.sim, c.p.minorId, atomistic ? micro : atom);
    const std::string name = vocabulary(atomistic ? c.sim.atomEquationNameTable : c.sim.equationNameTable, c.p.minorId);
    c.issue(atomistic ? CMDCODE_SETATOMODE : CMDCODE_SETODE, arguments(name, vocabulary(c.sim.evalMethodNameTable, method)));
}

// the position of the stage with the id, -1 when none has it
int stage_index(const Simulation& sim, int stageId) { return sim.simStages.get_index_from_id(LUTId(0, stageId)); }

void mesh_name(Call& c)
{
    // One function serves a whole range of kinds, so the kind decides what differs: rows from
    // IOKIND_MESH_FOR_MODULES upwards can also be dragged to reorder the meshes, the earlier ones
    // cannot.
    const int kind = c.p.majorId;
    if (press(c)) {
        c.issue(CMDCODE_MESHFOCUS, arguments(c.p.textId));
        if (kind >= IOKIND_MESH_FOR_MODULES) drag_start(c);
    }
    else if (right(c)) c.issue(CMDCODE_DELMESH, arguments(c.p.textId));
    else if (dbl(c)) c.answer(OUTCOME_POPUPEDITBOX);
    else if (edited(c)) c.issue(CMDCODE_RENAMEMESH, arguments(no_blanks(c.source)));
    else if (c.action == WINACTION_DRAGOVERSOURCE && kind >= IOKIND_MESH_FOR_MODULES && c.p.interactingId.x == kind &&
             c.p.interactingId.y != c.p.minorId) {
        // each mesh keeps its name, each list place its id
        const int a = c.p.interactingId.y, b = c.p.minorId;
        Simulation& sim = c.sim;
        sim.LaunchConsoleJob([&sim, a, b] {
            // Ids are turned into positions inside the job, because the list may have changed
            // since the drag. If either mesh is gone the job ends before it has touched anything.
            const int i = object_state::mesh_index_from_id(sim, a), j = object_state::mesh_index_from_id(sim, b);
            if (i < 0 || j < 0) return;
            MeshBase* first = sim.SMesh.pMesh[i];
            MeshBase* second = sim.SMesh.pMesh[j];
            // The ids are swapped first so that they end up back at their old places once the
            // pointers are exchanged below. With A (id 5) at place 0 and B (id 8) at place 1, B
            // takes id 5 and moves to place 0, and A takes id 8 and moves to place 1.
            first->SwapMeshIds(*second);
            // Both names are read before either place is rewritten, since each set_at below also
            // replaces the name stored at its place.
            const std::string firstName = sim.SMesh.pMesh.get_key_from_index(i), secondName = sim.SMesh.pMesh.get_key_from_index(j);
            sim.SMesh.pMesh.set_at(i, second, secondName);
            sim.SMesh.pMesh.set_at(j, first, firstName);
            sim.RefreshScreen();
        });
        c.answer(OUTCOME_CLOSEPOPUP);
    }
}

// The last argument tells focus_then_edit whether auxId is nonzero; the mesh rectangle row, which
// has no such condition, leaves it out.
void cell_size(Call& c, int command) { focus_then_edit(c, command, vector_text, c.p.auxId != 0); }

// the mesh and the box of an entry's text, the box's numbers between blanks; the text keeps the rest
std::pair<std::string, std::string> mesh_and_box(std::string& t)
{
    // The argument is cut down in place, so callers pass a text they own and go on with what is
    // left. From "2.name<m>(0,0,0;8,8,4)" come the mesh "m" and the box "0 0 0 8 8 4", and
    // "2.name" stays behind.
    const std::string mesh = CutLastEnclosed(t, "<", ">");
    std::string box = CutLastEnclosed(t, "(", ")");
    ReplaceAll(box, ",", " ");
    ReplaceAll(box, ";", " ");
    return {mesh, box};
}

// An output-data entry read back from its edited text: "index. name <mesh> (box)". A box left as
// shown (rounded to the text precision) stands for the entry's own rectangle, passed exactly.
void entry_edit(Call& c)
{
    std::string t = no_blanks(c.source);
    auto [mesh, box] = mesh_and_box(t);
    // When the entry no longer exists the index is negative, the comparison is skipped and the box
    // goes out as typed.
    const int index = c.sim.saveDataList.get_index_from_id(LUTId(0, c.p.minorId));
    if (!box.empty() && index >= 0) {
        // The shown text passes through the same blank removal and the same cutting as the edited
        // one, so the two boxes compare equal exactly when the numbers were left alone. A change
        // to one path has to be made in the other as well.
        std::string shown = no_blanks(c.sim.MakeDatumText(index));
        if (mesh_and_box(shown).second == box) {
            const Rect& r = c.sim.saveDataList[index].rectangle;
            box = JoinText(arguments(r.s.x, r.s.y, r.s.z, r.e.x, r.e.y, r.e.z), " ");
        }
    }
    // The split comes after mesh and box have been cut out, because a decimal point in a box such
    // as (0,0,0;1.5,1,1) would add pieces. What remains must be index and name; any other count
    // drops the edit without a command.
    const std::vector<std::string> pieces = SplitText(t, ".");
    if (pieces.size() != 2) return;
    // Trailing arguments that were not given are left off. A box without a mesh takes the last
    // form, with an empty mesh text holding the third place so that the box stays fourth.
    if (mesh.empty() && box.empty()) c.issue(CMDCODE_EDITDATA, arguments(pieces[0], pieces[1]));
    else if (box.empty()) c.issue(CMDCODE_EDITDATA, arguments(pieces[0], pieces[1], mesh));
    else c.issue(CMDCODE_EDITDATA, arguments(pieces[0], pieces[1], mesh, box));
}

// A stage read back from its edited text: "index. type <mesh>".
void stage_edit(Call& c)
{
    std::string t = no_blanks(c.source);
    // The mesh goes first here too, so that a point in its name does not disturb the split. Unlike
    // an output entry, a stage without a mesh still sends the empty text as its third argument.
    const std::string mesh = CutLastEnclosed(t, "<", ">");
    const std::vector<std::string> pieces = SplitText(t, ".");
    if (pieces.size() != 2) return;
    c.issue(CMDCODE_EDITSTAGE, arguments(pieces[0], pieces[1], mesh));
}

void output_entry(Call& c)
{
    // Deleting goes by auxId, while editing and pinning find the entry by its id in minorId. The
    // two numbers are not interchangeable.
    if (press(c)) drag_start(c);
    else if (right(c)) c.issue(CMDCODE_DELDATA, arguments(c.p.auxId));
    else if (dbl(c)) c.answer(OUTCOME_POPUPEDITBOX);
    else if (edited(c)) entry_edit(c);
    else if (c.action == WINACTION_DRAGOVERSOURCE) reorder_by_drag(c, IOKIND_OUTPUT_DATA);
    else if (c.action == WINACTION_DRAGOVEROTHER && over_data_box(c)) {
        const Simulation& sim = c.sim;
        const int index = sim.saveDataList.get_index_from_id(LUTId(0, c.p.minorId));
        if (index >= 0) {
            const DatumConfig& entry = sim.saveDataList[index];
            // The entry stores the id of its quantity, whereas the command takes the handle, which
            // is the key of the quantity table. The way from one to the other leads through the
            // position, and an unknown id gives an empty handle.
            const int quantity = sim.outputQuantityTable.get_index_from_id(LUTId(entry.datumId, 0));
            const std::string handle = quantity >= 0 ? sim.outputQuantityTable.get_key_from_index(quantity) : std::string();
            // the entry's own rectangle, written exactly
            c.issue(CMDCODE_ADDPINNEDDATA, arguments(handle, entry.meshName, entry.rectangle));
        }
        // The popup closes even when the entry was not found, so a drag of a deleted entry still
        // ends.
        c.answer(OUTCOME_CLOSEPOPUP);
    }
}

void stage(Call& c)
{
    if (press(c)) drag_start(c);
    else if (right(c)) c.issue(CMDCODE_DELSTAGE, arguments(c.p.auxId));
    else if (dbl(c)) c.answer(OUTCOME_POPUPEDITBOX);
    else if (edited(c)) stage_edit(c);
    else if (c.action == WINACTION_DRAGOVERSOURCE) reorder_by_drag(c, IOKIND_STAGE);
}

void stage_data_save(Call& c)
{
    const int index = stage_index(c.sim, c.p.minorId);
    // A press sets the condition the row shows, with its colons, commas and semicolons erased. An
    // edited text is converted by condition_text instead.
    if (press(c)) c.issue(CMDCODE_EDITDATASAVE, arguments(index, EraseAll(c.p.textId, ":", ",", ";")));
    else if (dbl(c)) {
        // The box opens just for a condition that holds a value, as the others have nothing to
        // type. The index is tested first because the stage may be gone.
        if (index >= 0 && c.sim.simStages[index].dsave_value().holds_value()) c.answer(OUTCOME_POPUPEDITBOX);
    }
    else if (edited(c)) c.issue(CMDCODE_EDITDATASAVE, arguments(index, condition_text(c.source)));
}

// Pairs each kind with the function that handles it. The mesh-name kinds are missing here and are
// appended in with_mesh_names below.
const RowTable table = {
    {IOKIND_VERSION_STATUS,
     [](Call& c) {
         Simulation& sim = c.sim;
         if (press(c)) sim.LaunchConsoleJob([&sim] { sim.OpenDownloadPage(); });
     }},
    {IOKIND_START_CHECK_UPDATES,
     [](Call& c) {
         if (press(c) || right(c)) toggle(c, CMDCODE_STARTUPUPDATECHECK, c.p.auxId != 0);
     }},
    {IOKIND_START_SCRIPTSERVER,
     [](Call& c) {
         if (press(c) || right(c)) toggle(c, CMDCODE_STARTUPSCRIPTSERVER, c.p.auxId != 0);
     }},
    // a data-box entry
    {3,
     [](Call& c) {
         if (press(c)) drag_start(c);
         else if (right(c)) {
             c.issue(CMDCODE_DELPINNEDDATA, arguments(c.p.auxId));
             // A std::system_error from the launch is swallowed: the delete command has been
             // issued by then, and just this refresh is given up.
             try {
                 c.sim.single_call_launch(&Simulation::RefreshDataBoxAndRedraw, THREADSLOT_COMMAND);
             }
             catch (const std::system_error&) {
             }
         }
         else if (c.action == WINACTION_DRAGOVERSOURCE) reorder_by_drag(c, 3, true);
     }},
    {IOKIND_MODULE,
     [](Call& c) {
         const std::string mesh = c.mesh_name(c.p.auxId), handle = module_handle(c.sim, c.p.minorId);
         if (press(c)) c.issue(CMDCODE_ADDMODULE, arguments(mesh, handle));
         else if (right(c)) {
             // While the super-mesh has its own demagnetisation module, a right press on a mesh's
             // demag row does not delete anything. It flips whether that mesh is excluded from the
             // multi-layered convolution, so a mesh now included sends true.
             if (c.p.minorId == MOD_DEMAG && c.sim.SMesh.HasSuperMeshModule(MOD_SDEMAG)) {
                 const int index = object_state::mesh_index_from_id(c.sim, c.p.auxId);
                 if (index < 0) return;
                 c.issue(CMDCODE_EXCLUDEMULTICONVDEMAG, arguments(!c.sim.SMesh.pMesh[index]->exclude_from_multiconvdemag, mesh));
             }
             else c.issue(CMDCODE_DELMODULE, arguments(mesh, handle));
         }
     }},
    {IOKIND_SMESH_MODULE,
     [](Call& c) {
         const std::string handle = module_handle(c.sim, c.p.minorId);
         if (press(c)) c.issue(CMDCODE_ADDMODULE, arguments(c.sim.SMesh.superMeshHandle, handle));
         else if (right(c)) c.issue(CMDCODE_DELMODULE, arguments(c.sim.SMesh.superMeshHandle, handle));
     }},
    {IOKIND_DISPLAY_MODULE,
     [](Call& c) {
         if (press(c)) c.issue(CMDCODE_DISPLAYMODULE, arguments(module_handle(c.sim, c.p.minorId), c.mesh_name(c.p.auxId)));
         else if (right(c)) c.issue(CMDCODE_DISPLAYMODULE, arguments("none", c.mesh_name(c.p.auxId)));
     }},
    {IOKIND_ODE, [](Call& c) { equation(c, false); }},
    {IOKIND_ATOM_ODE, [](Call& c) { equation(c, true); }},
    {IOKIND_ODE_DT, [](Call& c) { edit(c, CMDCODE_SETDT, no_blanks); }},
    {IOKIND_HEAT_DT, [](Call& c) { edit(c, CMDCODE_SETHEATDT, no_blanks); }},
    {IOKIND_STOCH_DT, [](Call& c) { edit(c, CMDCODE_SETDTSTOCH, no_blanks); }},
    {IOKIND_LINK_STOCH_DT,
     [](Call& c) {
         if (press(c)) toggle(c, CMDCODE_LINKDTSTOCHASTIC, c.p.auxId != 0);
     }},
    {IOKIND_SPEEDUP_DT, [](Call& c) { edit(c, CMDCODE_SETDTSPEEDUP, no_blanks); }},
    {IOKIND_LINK_SPEEDUP_DT,
     [](Call& c) {
         if (press(c)) toggle(c, CMDCODE_LINKDTSPEEDUP, c.p.auxId != 0);
     }},
    {IOKIND_ODE_EVAL,
     [](Call& c) {
         if (press(c)) c.issue(CMDCODE_SETODEEVAL, arguments(c.p.textId));
     }},
    {IOKIND_FM_SMESH_CELLSIZE, [](Call& c) { edit(c, CMDCODE_FMSCELLSIZE, vector_text); }},
    {IOKIND_E_SMESH_CELLSIZE, [](Call& c) { edit(c, CMDCODE_ESCELLSIZE, vector_text); }},
    {IOKIND_MESH_RECT, [](Call& c) { focus_then_edit(c, CMDCODE_MESHRECT, vector_text); }},
    {IOKIND_FM_CELLSIZE, [](Call& c) { cell_size(c, CMDCODE_CELLSIZE); }},
    {IOKIND_E_CELLSIZE, [](Call& c) { cell_size(c, CMDCODE_ECELLSIZE); }},
    {IOKIND_T_CELLSIZE, [](Call& c) { cell_size(c, CMDCODE_TCELLSIZE); }},
    {IOKIND_M_CELLSIZE, [](Call& c) { cell_size(c, CMDCODE_MCELLSIZE); }},
    {IOKIND_S_CELLSIZE, [](Call& c) { cell_size(c, CMDCODE_SCELLSIZE); }},
    {IOKIND_LINK_S_CELLSIZE,
     [](Call& c) {
         // Flips the state: 0 sends 1 and 1 sends 0. A negative auxId sends nothing.
         if (press(c) && c.p.auxId >= 0) c.issue(CMDCODE_LINKSTOCHASTIC, arguments((c.p.auxId + 1) % 2, c.mesh_name(c.p.minorId)));
     }},
    {IOKIND_MACROCELL_SIZE, [](Call& c) { cell_size(c, CMDCODE_DMCELLSIZE); }},
    {IOKIND_SPEEDUP,
     [](Call& c) {
         // Steps through 0 to 6 and wraps: a left press takes 6 to 0, a right press takes 0 to 6.
         // Adding 6 is one step back modulo 7 and keeps the operand of % from going negative.
         if (press(c)) c.issue(CMDCODE_EVALSPEEDUP, arguments((c.p.auxId + 1) % 7));
         else if (right(c)) c.issue(CMDCODE_EVALSPEEDUP, arguments((c.p.auxId + 6) % 7));
     }},
    {IOKIND_SHOWDATA,
     [](Call& c) {
         if (dbl(c)) c.issue(CMDCODE_SHOWDATA, arguments(c.p.textId));
         else if (press(c)) {
             // The press leaves the command on the console line ready to run and also starts a
             // possible drag into the data box, which pin_by_drag below completes.
             c.prefill(CMDCODE_SHOWDATA, arguments(c.p.textId));
             drag_start(c);
         }
         else if (right(c)) c.issue(CMDCODE_ADDPINNEDDATA, arguments(c.p.textId));
         else pin_by_drag(c, arguments(c.p.textId));
     }},
    {IOKIND_AVAILABLE_DATA,
     [](Call& c) {
         if (dbl(c)) c.issue(CMDCODE_ADDDATA, arguments(c.p.textId));
         else if (press(c)) drag_start(c);
         else if (right(c)) c.issue(CMDCODE_ADDPINNEDDATA, arguments(c.p.textId));
         else pin_by_drag(c, arguments(c.p.textId));
     }},
    {IOKIND_DIRECTORY, [](Call& c) { edit(c, CMDCODE_CHDIR, TrimEdgeBlanks); }},
    {IOKIND_SAVE_FILE, [](Call& c) { edit(c, CMDCODE_SAVEDATAFILE, TrimEdgeBlanks); }},
    {IOKIND_IMAGE_FILE_BASE, [](Call& c) { edit(c, CMDCODE_SAVEIMAGEFILE, TrimEdgeBlanks); }},
    {IOKIND_DATA_SAVE_SWITCH,
     [](Call& c) {
         // A left press flips the flag as the simulation holds it, not as the row's auxId recorded
         // it, and a right press switches saving off whatever the state.
         if (press(c)) toggle(c, CMDCODE_SAVEDATAFLAG, c.sim.saveDataFlag);
         else if (right(c)) c.issue(CMDCODE_SAVEDATAFLAG, arguments(false));
     }},
    {IOKIND_IMAGE_SAVE_SWITCH,
     [](Call& c) {
         if (press(c)) toggle(c, CMDCODE_SAVEIMAGEFLAG, c.sim.saveImageFlag);
         else if (right(c)) c.issue(CMDCODE_SAVEIMAGEFLAG, arguments(false));
     }},
    {IOKIND_OUTPUT_DATA, output_entry},
    {IOKIND_STAGE_TYPE,
     [](Call& c) {
         if (dbl(c)) c.issue(CMDCODE_ADDSTAGE, arguments(c.p.textId));
     }},
    {IOKIND_STAGE, stage},
    {IOKIND_STAGE_VALUE, [](Call& c) { edit(c, CMDCODE_EDITSTAGEVALUE, TrimEdgeBlanks, arguments(c.p.auxId)); }},
    {IOKIND_STAGE_STOP, [](Call& c) { edit(c, CMDCODE_EDITSTAGESTOP, condition_text, arguments(c.p.auxId)); }},
    {IOKIND_DATA_SAVE, stage_data_save},
    {IOKIND_STAGE_STOP_ALL,
     [](Call& c) {
         // In place of a stage position this sends -1. A press issues the command at once; a
         // double click puts the same command on the console line to be changed first.
         if (press(c)) c.issue(CMDCODE_EDITSTAGESTOP, arguments(-1, c.p.textId));
         else if (dbl(c)) c.prefill(CMDCODE_EDITSTAGESTOP, arguments(-1, c.p.textId));
     }},
    {IOKIND_DATA_SAVE_ALL,
     [](Call& c) {
         if (press(c)) c.issue(CMDCODE_EDITDATASAVE, arguments(-1, c.p.textId));
         else if (dbl(c)) c.prefill(CMDCODE_EDITDATASAVE, arguments(-1, c.p.textId));
     }},
};

// Copies the table and gives every kind from IOKIND_MESH_FOR_PARAMS to
// IOKIND_MESH_FOR_MONTE_CARLO, both included, the same handler. A new kind numbered inside that
// range would get mesh_name too. It must stay below table, since objects in one source file are
// initialised in order.
const RowTable with_mesh_names = [] {
    RowTable t = table;
    for (int kind = IOKIND_MESH_FOR_PARAMS; kind <= IOKIND_MESH_FOR_MONTE_CARLO; kind++) t.push_back({kind, mesh_name});
    return t;
}();

} // namespace

// Hands out a reference, not a copy. The table is filled during static initialisation, so callers
// should wait until that is over.
const RowTable& rows_schedule_and_meshes() { return with_mesh_names; }

} // namespace console_object_actions
