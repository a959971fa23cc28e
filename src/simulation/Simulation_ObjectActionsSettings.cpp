// What actions on the console objects of kinds 61 to 144 do: material parameters, display
// choices, moving mesh, electrodes and the transport solver, temperatures, program settings,
// the script server, convolution, step control, boundaries, user constants, tracking, Monte
// Carlo, shapes and the mesh window's rendering settings.

#include "commands/CommandTable.h"
#include "core/ShapeSpec.h"
#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectActions.h"
#include "simulation/Simulation_ObjectText.h"
#include "text/StringUtils.h"
#include "transport/STransport.h"

namespace console_object_actions {

namespace {

// For rows that do not tell the two buttons apart.
bool either(const Call& c) { return press(c) || right(c); }

// edge-trimmed, every ", " and "; " a blank
std::string blank_separated(const std::string& text)
{
    // Separators count just when a blank follows: "1, 2; 3" becomes "1 2 3", while "1,2" stays as
    // it is.
    std::string t = TrimEdgeBlanks(text);
    ReplaceAll(t, ", ", " ");
    ReplaceAll(t, "; ", " ");
    return t;
}
// edge-trimmed, every ":" and ";" erased
std::string colon_free(const std::string& text) { return EraseAll(TrimEdgeBlanks(text), ":", ";"); }
// edge-trimmed, every "," erased
std::string comma_free(const std::string& text) { return EraseAll(TrimEdgeBlanks(text), ","); }

// a toggle on a left or right press, the state in auxId
void switch_row(Call& c, int command)
{
    if (either(c)) toggle(c, command, c.p.auxId != 0);
}
// the same, nothing while the setting does not apply (negative auxId)
void applicable_switch_row(Call& c, int command)
{
    if (c.p.auxId >= 0) switch_row(c, command);
}

// The mesh of auxId and the handle of the parameter minorId there.
struct Parameter {
    // The name asked for and the handle found. The handle stays empty when there is no mesh to
    // ask.
    std::string mesh, handle;
    // Borrowed from the mesh list, not owned, and null when the list is empty, so callers test it
    // before use. It need not be the mesh named above.
    const MeshBase* base = nullptr;
};
Parameter parameter(const Call& c)
{
    Parameter p;
    p.mesh = c.mesh_name(c.p.auxId);
    // When the name is not in the list, the first mesh answers for the handle, while p.mesh keeps
    // the name as it was. The command then still carries the name that was asked for.
    p.base = c.sim.SMesh.contains(p.mesh) ? c.sim.SMesh[p.mesh] : (c.sim.SMesh.size() ? c.sim.SMesh.pMesh[0] : nullptr);
    if (p.base) p.handle = p.base->get_meshparam_handle(c.p.minorId);
    return p;
}

void param_value(Call& c)
{
    if (dbl(c)) c.answer(OUTCOME_POPUPEDITBOX);
    else if (edited(c)) {
        // Only the part after the first ": " is used. The handle comes from the row's own id, so
        // changing the name in the box changes nothing, and a text without ": " sets nothing.
        const std::vector<std::string> pieces = SplitText(c.source, ": ");
        const Parameter p = parameter(c);
        if (pieces.size() >= 2) c.issue(CMDCODE_SETPARAM, arguments(p.mesh, p.handle, pieces[1]));
    }
}

void param_temperature(Call& c)
{
    const Parameter p = parameter(c);
    // Decides which of two commands an edit sends. It is read at the time of the action, so the
    // row follows a change between equation and array.
    const bool equation = p.base && p.base->is_param_t_equation_set(c.p.minorId);
    if (dbl(c)) {
        // The box stays shut for a parameter with neither an equation nor an array, as there is
        // nothing to edit yet. Dropping a dependence type on the row, handled below, is the way to
        // give it one.
        if (equation || (p.base && p.base->is_param_temperature_dependent(c.p.minorId))) c.answer(OUTCOME_POPUPEDITBOX);
    }
    else if (edited(c)) {
        const std::vector<std::string> pieces = SplitText(TrimEdgeBlanks(c.source), ":");
        // Exactly one colon is accepted. An equation or array text containing another would be cut
        // short, so the whole edit is dropped instead.
        if (pieces.size() != 2) return;
        if (equation) c.issue(CMDCODE_SETPARAMTEMPEQUATION, arguments(p.mesh, p.handle, pieces[1]));
        else c.issue(CMDCODE_SETPARAMTEMPARRAY, arguments(p.mesh, p.handle, TrimEdgeBlanks(pieces[1])));
    }
    else if (right(c)) c.issue(CMDCODE_CLEARPARAMSTEMP, arguments(p.mesh, p.handle));
    else if (c.action == WINACTION_DROPONSOURCE && c.p.interactingId.x == IOKIND_TEMP_DEP_TYPE) {
        // The id of the dropped type selects the action: 0 clears the dependence, 1 asks for an
        // array without giving values, 2 sets an equation with the text "1" to start from. Any
        // other id does nothing.
        switch (c.p.interactingId.y) {
        case 0: c.issue(CMDCODE_CLEARPARAMSTEMP, arguments(p.mesh, p.handle)); break;
        case 1: c.issue(CMDCODE_SETPARAMTEMPARRAY, arguments(p.mesh, p.handle)); break;
        case 2: c.issue(CMDCODE_SETPARAMTEMPEQUATION, arguments(p.mesh, p.handle, "1")); break;
        default: break;
        }
    }
}

void param_variation(Call& c)
{
    const Parameter p = parameter(c);
    if (press(c)) c.issue(CMDCODE_SETDISPLAYEDPARAMSVAR, arguments(p.mesh, p.handle));
    else if (dbl(c)) c.answer(OUTCOME_POPUPEDITBOX);
    else if (edited(c)) {
        const bool equation = p.base && p.base->is_param_s_equation_set(c.p.minorId);
        // No handle is passed, unlike in the branches around it: the edited text itself begins
        // with the name. For an equation the colon goes but commas stay, so "name: f(x, y)" is
        // sent as "name f(x, y)".
        c.issue(CMDCODE_SETPARAMVAR, arguments(p.mesh, equation ? colon_free(c.source) : condition_text(c.source)));
    }
    else if (right(c)) c.issue(CMDCODE_CLEARPARAMSVAR, arguments(p.mesh, p.handle));
    else if (c.action == WINACTION_DROPONSOURCE && c.p.interactingId.x == IOKIND_VAR_GENERATOR) {
        // The dropped object carries just the id of the generator; its name and default arguments
        // are the key in the shared table.
        const std::string generator = SimulationSharedData::spatialGenerators.get_key_from_id(c.p.interactingId.y);
        c.issue(CMDCODE_SETPARAMVAR, arguments(p.mesh, p.handle, EraseAll(generator, ";", ",")));
    }
}

// two values "a, b" edited: the command with both
void pair_edit(Call& c, int command)
{
    if (dbl(c)) c.answer(OUTCOME_POPUPEDITBOX);
    else if (edited(c)) {
        // The blank after the comma is part of the separator, so "0.5, 1" is sent as two values
        // while "0.5,1" is one piece and sends nothing.
        const std::vector<std::string> pieces = SplitText(TrimEdgeBlanks(c.source), ", ");
        if (pieces.size() == 2) c.issue(command, arguments(pieces[0], pieces[1]));
    }
}

// the trigger types in the cycle 1, 2, 3, 5, stepping by step
int next_trigger(int current, int step)
{
    int value = current;
    // Six tries cover all remainders modulo 6 for the steps 1 and 5 used below, so the loop finds
    // a valid type for them. The 1 after the loop is for steps that stay on an invalid remainder,
    // such as 6 from 4.
    for (int n = 0; n < 6; n++) {
        // The second modulo keeps the value within 0 to 5 for negative input too. From 3 with step
        // 1 the value 4 is passed over and 5 returned; from 1 with step 5, one step back, 0 is
        // passed over and 5 returned.
        value = ((value + step) % 6 + 6) % 6;
        if (value == 1 || value == 2 || value == 3 || value == 5) return value;
    }
    return 1;
}

// May be null when the super-mesh has no transport solver; solver_config below tests for that.
const STransport* transport(const Call& c) { return super_mesh_transport(c.sim); }

// a mesh temperature value of minorId: 10 edits, 43 sets, 4 sets the shown value again
void temperature_row(Call& c, int command, bool applies = true)
{
    // Where the setting does not apply, every action is dropped, an edit included, not just the
    // opening of the box.
    if (!applies) return;
    const std::string mesh = c.mesh_name(c.p.minorId);
    if (dbl(c)) c.answer(OUTCOME_POPUPEDITBOX);
    else if (edited(c)) c.issue(command, arguments(TrimEdgeBlanks(c.source), mesh));
    else if (right(c)) c.issue(command, arguments(c.p.textId, mesh));
}

// a value of minorId's mesh edited after the value
void mesh_value_edit(Call& c, int command)
{
    // Like temperature_row but with no right press and no condition on applying. The value goes
    // before the mesh name in both.
    if (dbl(c)) c.answer(OUTCOME_POPUPEDITBOX);
    else if (edited(c)) c.issue(command, arguments(TrimEdgeBlanks(c.source), c.mesh_name(c.p.minorId)));
}

// One of the four step-control values edited: the other three go with it as they are set,
// written exactly so that they read back unchanged.
void step_control(Call& c, int which)
{
    if (dbl(c)) c.answer(OUTCOME_POPUPEDITBOX);
    if (!edited(c)) return;
    // The order is the command's argument order and also the meaning of which: 0 is the error
    // limit, 1 to 3 are the x, y and z of the limits. For which = 2 the list is error, x, typed
    // text, z.
    std::vector<std::string> values = {argument(c.sim.SMesh.GetStepErrorLimit())};
    const DBL3 limits = c.sim.SMesh.GetStepSizeLimits();
    for (double v : {limits.x, limits.y, limits.z}) values.push_back(argument(v));
    // The typed text replaces its value unparsed, so a bad number is left for the command to
    // judge. which must lie within 0 to 3, as the index is not checked.
    values[which] = comma_free(c.source);
    c.issue(CMDCODE_ASTEPCTRL, values);
}

// periodic boundary conditions along an axis, of a mesh (minorId) or of the super-mesh
void pbc_row(Call& c, const std::string& name, const char* axis)
{
    // A press acts just on an axis that is off and switches it on with 10; the box opens just on
    // one that is on. A right press sends 0 for the axis in any state. Axis and number travel as
    // one text, such as "x 10".
    if (press(c) && c.p.auxId == 0) c.issue(CMDCODE_PBC, arguments(name, std::string(axis) + " 10"));
    else if (dbl(c) && c.p.auxId > 0) c.answer(OUTCOME_POPUPEDITBOX);
    else if (edited(c)) c.issue(CMDCODE_PBC, arguments(name, axis, TrimEdgeBlanks(c.source)));
    else if (right(c)) c.issue(CMDCODE_PBC, arguments(name, std::string(axis) + " 0"));
}

// The axis is a template argument so that each instance is a plain function of a Call, as a row
// needs. Axis indexes the array below and must be 0, 1 or 2.
template <int Axis>
void mesh_pbc(Call& c)
{
    static const char* const axes[] = {"x", "y", "z"};
    pbc_row(c, c.mesh_name(c.p.minorId), axes[Axis]);
}
template <int Axis>
void smesh_pbc(Call& c)
{
    static const char* const axes[] = {"x", "y", "z"};
    pbc_row(c, c.sim.SMesh.superMeshHandle, axes[Axis]);
}

// A user constant edited as "name: value": a new name is taken together with its value, as one
// command-slot job; a value the command refuses brings the old name back.
void user_constant(Call& c)
{
    Simulation& sim = c.sim;
    // The row knows its constant by position. The name read here is what the job later compares
    // with, to notice that the list has moved on.
    const std::string oldName = sim.userConstants.get_key_from_index(c.p.minorId);
    if (right(c)) c.issue(CMDCODE_DELEQUATIONCONSTANT, arguments(oldName));
    else if (dbl(c)) c.answer(OUTCOME_POPUPEDITBOX);
    else if (edited(c)) {
        const std::vector<std::string> pieces = SplitText(no_blanks(c.source), ":");
        if (pieces.size() != 2) return;
        const std::string newName = pieces[0];
        // Parsed here rather than left to the command, because the job needs the number to see
        // whether the command took it.
        const double value = TextToValue<double>(TextWithUnit(pieces[1], ""));
        // Without a new name there is nothing to rename or take back, so the plain command is
        // enough.
        if (newName == oldName) {
            c.issue(CMDCODE_EQUATIONCONSTANTS, arguments(newName, value));
            return;
        }
        const int position = c.p.minorId;
        const std::string line = sim.MakeConsoleCommandLine(CMDCODE_EQUATIONCONSTANTS, arguments(newName, value));
        // (the job holds the command mutex: the command runs once it gave it back)
        if (!sim.LaunchConsoleJob([&sim, position, oldName, newName, value, line] {
                auto& constants = sim.userConstants;
                // The list may have changed before the job runs. If the position now holds another
                // constant, or the new name is already taken, nothing is renamed and no command
                // runs.
                if (constants.get_key_from_index(position) != oldName || constants.has_key(newName)) return;
                // Renaming comes before the command so that the command finds the new name in
                // place and changes its value; the other way round it would meet a name that is
                // not there.
                constants.rename_key(oldName, newName);
                // ExecuteCommand needs this mutex, so running it while the job still holds it
                // would block. It is taken again straight afterwards, because the job was started
                // with it held and must end that way.
                sim.commandMutex.unlock();
                sim.ExecuteCommand(line);
                sim.commandMutex.lock();
                // The position is looked up afresh, since others could change the constants while
                // the mutex was free.
                const int now = constants.get_index_from_key(newName);
                // A stored value different from the requested one means that the command refused
                // it. Renaming back then leaves the constant with its old name and old value.
                if (now >= 0 && constants[now] != value) constants.rename_key(newName, oldName);
            }))
            return;
    }
}

void shape_method(Call& c)
{
    if (!either(c)) return;
    ShapeSpec spec;
    const int method = spec.set_method(c.p.textId);
    // The four methods follow each other in a ring, so 3 goes on to 0. A text that set_method does
    // not know gives a negative number and starts the ring at 0.
    ShapeSpec next(method < 0 ? 0 : (method + 1) % 4);
    c.issue(CMDCODE_SHAPE_METHOD, arguments(next.get_method_name()));
}

template <int Which>
void render_threshold(Call& c)
{
    if (dbl(c)) c.answer(OUTCOME_POPUPEDITBOX);
    else if (edited(c)) {
        // The command sets all three thresholds together, so the current ones are read first and
        // just the one chosen by Which is replaced. With 10, 20, 30 and 25 typed for Which = 1,
        // the command gets "10, 25, 30".
        VAL3<int> t = c.sim.TD->MeshWindow().GetRenderThresholds();
        const int value = TextToValue<int>(TextWithUnit(TrimEdgeBlanks(c.source), ""));
        (Which == 0 ? t.x : Which == 1 ? t.y : t.z) = value;
        c.issue(CMDCODE_DISPLAYRENDERTHRESHOLDS, arguments(ValueToText(t.x) + ", " + ValueToText(t.y) + ", " + ValueToText(t.z)));
    }
}

// the charge and spin solvers' pairs (error, timeout): the edited one as typed, the other exact
template <bool Spin, bool Timeout>
void solver_config(Call& c)
{
    // Spin selects the solver and its command, Timeout selects which half of the pair was edited.
    // The four rows are the four combinations.
    if (dbl(c)) c.answer(OUTCOME_POPUPEDITBOX);
    if (!edited(c)) return;
    const STransport* t = transport(c);
    // Without a transport solver the half that was not edited goes out as 0.
    const double error = t ? (Spin ? t->s_errorMax : t->errorMaxLaplace) : 0.0;
    const int iterations = t ? (Spin ? t->s_maxIterations : t->maxLaplaceIterations) : 0;
    const std::string text = TrimEdgeBlanks(c.source);
    // The error comes first and the timeout second in either command. An edited error of 1e-6 with
    // 1000 iterations set is sent as 1e-6 1000.
    c.issue(Spin ? CMDCODE_SSOLVERCONFIG : CMDCODE_TSOLVERCONFIG,
            Timeout ? arguments(error, text) : arguments(text, iterations));
}

const RowTable parameters_and_physics = {
    {IOKIND_MESH_PARAM, param_value},
    {IOKIND_MESH_PARAM_TEMP, param_temperature},
    {IOKIND_MESH_PARAM_VAR, param_variation},
    {IOKIND_TEMP_DEP_TYPE,
     [](Call& c) {
         // A press brings up the text box that is then dragged; the drop itself is handled by the
         // parameter's row in param_temperature.
         if (press(c)) c.answer(OUTCOME_POPUPTEXTBOX);
     }},
    {IOKIND_VAR_GENERATOR,
     [](Call& c) {
         if (press(c)) c.answer(OUTCOME_POPUPTEXTBOX);
     }},
    {IOKIND_MESH_DISPLAY,
     [](Call& c) {
         // The left button chooses what the mesh displays and the right one what lies behind it,
         // from the same text.
         if (press(c)) c.issue(CMDCODE_DISPLAY, arguments(c.p.textId, c.mesh_name(c.p.auxId)));
         else if (right(c)) c.issue(CMDCODE_DISPLAYBACKGROUND, arguments(c.p.textId, c.mesh_name(c.p.auxId)));
     }},
    {IOKIND_SMESH_DISPLAY,
     [](Call& c) {
         if (press(c)) c.issue(CMDCODE_DISPLAY, arguments(c.p.textId, c.sim.SMesh.superMeshHandle));
     }},
    {IOKIND_DUAL_DISPLAY_TRANSPARENCY, [](Call& c) { pair_edit(c, CMDCODE_DISPLAYTRANSPARENCY); }},
    {IOKIND_DISPLAY_THRESHOLDS,
     [](Call& c) {
         // A right press sends two zeros. The remaining actions go to pair_edit, which has no
         // branch for the right button.
         if (right(c)) c.issue(CMDCODE_DISPLAYTHRESHOLDS, arguments(0, 0));
         else pair_edit(c, CMDCODE_DISPLAYTHRESHOLDS);
     }},
    {IOKIND_DISPLAY_THRESHOLD_TRIGGER,
     [](Call& c) {
         // Step 5 is one step back modulo 6, so the right button walks the same cycle in reverse.
         if (press(c)) c.issue(CMDCODE_DISPLAYTHRESHOLDTRIGGER, arguments(next_trigger(c.p.auxId, 1)));
         else if (right(c)) c.issue(CMDCODE_DISPLAYTHRESHOLDTRIGGER, arguments(next_trigger(c.p.auxId, 5)));
     }},
    {IOKIND_MESH_VECREP,
     [](Call& c) {
         // Cycles through 0 to 5 in both directions: left takes 5 to 0, right takes 0 to 5. Here
         // the mesh name comes before the value.
         if (press(c)) c.issue(CMDCODE_VECREP, arguments(c.mesh_name(c.p.minorId), (c.p.auxId + 1) % 6));
         else if (right(c)) c.issue(CMDCODE_VECREP, arguments(c.mesh_name(c.p.minorId), (c.p.auxId + 5) % 6));
     }},
    {IOKIND_SMESH_VECREP,
     [](Call& c) {
         if (press(c)) c.issue(CMDCODE_VECREP, arguments(c.sim.SMesh.superMeshHandle, (c.p.auxId + 1) % 6));
         else if (right(c)) c.issue(CMDCODE_VECREP, arguments(c.sim.SMesh.superMeshHandle, (c.p.auxId + 5) % 6));
     }},
    {IOKIND_MOVING_MESH,
     [](Call& c) {
         // A right press switches the moving mesh off; a name typed in the box sets which mesh it
         // follows.
         if (right(c)) c.issue(CMDCODE_MOVINGMESH, arguments(false));
         else edit(c, CMDCODE_MOVINGMESH, TrimEdgeBlanks);
     }},
    {IOKIND_MOVING_MESH_SYMMETRY, [](Call& c) { switch_row(c, CMDCODE_MOVINGMESHASYM); }},
    {IOKIND_MOVING_MESH_THRESHOLD, [](Call& c) { edit(c, CMDCODE_MOVINGMESHTHRESH, TrimEdgeBlanks); }},
    {IOKIND_ELECTRODE_RECT,
     [](Call& c) {
         if (right(c)) c.issue(CMDCODE_DELELECTRODE, arguments(c.p.auxId));
         else edit(c, CMDCODE_SETELECTRODERECT, blank_separated, arguments(c.p.auxId));
     }},
    {IOKIND_ELECTRODE_POTENTIAL,
     [](Call& c) {
         // The potential row has its electrode in minorId, whereas the rectangle row above has it
         // in auxId.
         if (right(c)) c.issue(CMDCODE_DELELECTRODE, arguments(c.p.minorId));
         else edit(c, CMDCODE_SETELECTRODEPOTENTIAL, TrimEdgeBlanks, arguments(c.p.minorId));
     }},
    {IOKIND_ELECTRODE_GROUND,
     [](Call& c) {
         if (either(c)) c.issue(CMDCODE_DESIGNATEGROUND, arguments(c.p.minorId));
     }},
    {IOKIND_POWER_SUPPLY,
     [](Call& c) {
         if (!either(c)) return;
         // Switches between the two kinds of supply by setting the other quantity to zero: a
         // nonzero auxId sends a potential of 0, a zero one a current of 0.
         if (c.p.auxId != 0) c.issue(CMDCODE_SETPOTENTIAL, arguments(0));
         else c.issue(CMDCODE_SETCURRENT, arguments(0));
     }},
    {IOKIND_TSOLVER_ERROR_V, solver_config<false, false>},
    {IOKIND_TSOLVER_TIMEOUT_V, solver_config<false, true>},
    {IOKIND_TSOLVER_ERROR_S, solver_config<true, false>},
    {IOKIND_TSOLVER_TIMEOUT_S, solver_config<true, true>},
    {IOKIND_SOR_DAMPING, [](Call& c) { edit(c, CMDCODE_SETSORDAMPING, blank_separated); }},
    {IOKIND_BASE_TEMPERATURE, [](Call& c) { temperature_row(c, CMDCODE_TEMPERATURE); }},
    {IOKIND_AMBIENT_TEMPERATURE, [](Call& c) { temperature_row(c, CMDCODE_AMBIENT, c.p.auxId != 0); }},
    {IOKIND_ROBIN_ALPHA, [](Call& c) { temperature_row(c, CMDCODE_ROBINALPHA, c.p.auxId != 0); }},
    {IOKIND_INSULATING_SIDE,
     [](Call& c) {
         // Sends the opposite of the state: 0 sends true, a positive auxId false. A negative one
         // means that the side does not apply and sends nothing.
         if (either(c) && c.p.auxId >= 0) c.issue(CMDCODE_INSULATINGSIDE, arguments(c.p.textId, c.p.auxId == 0, c.mesh_name(c.p.minorId)));
     }},
    {IOKIND_CURIE_TEMPERATURE, [](Call& c) { mesh_value_edit(c, CMDCODE_CURIETEMPERATURE); }},
    {IOKIND_MATERIAL_CURIE_TEMPERATURE, [](Call& c) { mesh_value_edit(c, CMDCODE_MATCURIETEMPERATURE); }},
    {IOKIND_ATOMIC_MOMENT, [](Call& c) { mesh_value_edit(c, CMDCODE_ATOMICMOMENT); }},
    {IOKIND_ATOMIC_MOMENT_AFM, [](Call& c) { mesh_value_edit(c, CMDCODE_ATOMICMOMENT); }},
    {IOKIND_TAU, [](Call& c) { mesh_value_edit(c, CMDCODE_TAU); }},
    {IOKIND_TEMPERATURE_MODEL,
     [](Call& c) {
         // With two models both buttons swap them: 1 % 2 + 1 is 2 and 2 % 2 + 1 is 1, and the
         // right button reaches the same results by stepping down and wrapping.
         if (press(c)) c.issue(CMDCODE_TMODEL, arguments(c.p.auxId % 2 + 1, c.mesh_name(c.p.minorId)));
         else if (right(c)) c.issue(CMDCODE_TMODEL, arguments(c.p.auxId > 1 ? c.p.auxId - 1 : 2, c.mesh_name(c.p.minorId)));
     }},
};

// Kept apart from the table above and returned by its own function. Rows whose auxId can be
// negative use applicable_switch_row, the others switch_row.
const RowTable program_settings = {
    {IOKIND_CUDA_STATE, [](Call& c) { applicable_switch_row(c, CMDCODE_CUDA); }},
    {IOKIND_CUDA_DEVICE,
     [](Call& c) {
         if (either(c)) c.issue(CMDCODE_SELECTCUDADEVICE, arguments(c.p.minorId));
     }},
    {IOKIND_SCALE_RECTS, [](Call& c) { switch_row(c, CMDCODE_SCALEMESHRECTS); }},
    {IOKIND_COUPLE_TO_DIPOLES, [](Call& c) { switch_row(c, CMDCODE_COUPLETODIPOLES); }},
    {IOKIND_ERROR_LOG, [](Call& c) { switch_row(c, CMDCODE_ERRORLOG); }},
    {IOKIND_THREADS,
     [](Call& c) {
         if (right(c)) c.issue(CMDCODE_THREADS, arguments(0));
         else edit(c, CMDCODE_THREADS, comma_free);
     }},
    {IOKIND_SERVER_PORT, [](Call& c) { edit(c, CMDCODE_SERVERPORT, comma_free); }},
    // the box opens on the mask: left as it is, it sets nothing; a new password goes as typed,
    // its edge blanks aside (commas may be part of it)
    {IOKIND_SERVER_PASSWORD,
     [](Call& c) {
         if (edited(c) && TrimEdgeBlanks(c.source) == object_text::password_mask) return;
         edit(c, CMDCODE_SERVERPASSWORD, TrimEdgeBlanks);
     }},
    {IOKIND_SERVER_SLEEP, [](Call& c) { edit(c, CMDCODE_SERVERSLEEPMS, comma_free); }},
    {IOKIND_EXCHANGE_COUPLED_MESHES,
     [](Call& c) {
         if (either(c)) c.issue(CMDCODE_EXCHANGECOUPLEDMESHES, arguments(c.p.auxId == 0, c.mesh_name(c.p.minorId)));
     }},
    {IOKIND_ROUGHNESS_REFINEMENT,
     [](Call& c) {
         // The box opens just while auxId is nonzero. The edited text is not checked against it
         // again.
         if (dbl(c) && c.p.auxId != 0) c.answer(OUTCOME_POPUPEDITBOX);
         else if (edited(c)) c.issue(CMDCODE_REFINEROUGHNESS, arguments(comma_free(c.source), c.mesh_name(c.p.minorId)));
     }},
    {IOKIND_MULTICONV, [](Call& c) { applicable_switch_row(c, CMDCODE_MULTICONVOLUTION); }},
    {IOKIND_MULTICONV_2D,
     [](Call& c) {
         // Either button steps forward through 0, 1, 2 and back to 0; a negative auxId sends
         // nothing.
         if (either(c) && c.p.auxId >= 0) c.issue(CMDCODE_2DMULTICONVOLUTION, arguments((c.p.auxId + 1) % 3));
     }},
    {IOKIND_MULTICONV_DEFAULT_N, [](Call& c) { applicable_switch_row(c, CMDCODE_NCOMMONSTATUS); }},
    {IOKIND_MULTICONV_COMMON_N,
     [](Call& c) {
         if (dbl(c) && c.p.auxId >= 0) c.answer(OUTCOME_POPUPEDITBOX);
         else if (edited(c)) c.issue(CMDCODE_NCOMMON, arguments(comma_free(c.source)));
     }},
    {IOKIND_GPU_KERNELS, [](Call& c) { switch_row(c, CMDCODE_GPUKERNELS); }},
    {IOKIND_MATERIALS_DB, [](Call& c) { edit(c, CMDCODE_MATERIALSDATABASE, TrimEdgeBlanks); }},
    {IOKIND_ASTEP_ERR_FAIL, [](Call& c) { step_control(c, 0); }},
    {IOKIND_ASTEP_DT_INCR, [](Call& c) { step_control(c, 1); }},
    {IOKIND_ASTEP_DT_MIN, [](Call& c) { step_control(c, 2); }},
    {IOKIND_ASTEP_DT_MAX, [](Call& c) { step_control(c, 3); }},
    {IOKIND_PBC_X, mesh_pbc<0>},
    {IOKIND_PBC_Y, mesh_pbc<1>},
    {IOKIND_PBC_Z, mesh_pbc<2>},
    {IOKIND_SMESH_PBC_X, smesh_pbc<0>},
    {IOKIND_SMESH_PBC_Y, smesh_pbc<1>},
    {IOKIND_SMESH_PBC_Z, smesh_pbc<2>},
    {IOKIND_INDIVIDUAL_SHAPE, [](Call& c) { switch_row(c, CMDCODE_INDIVIDUALSHAPE); }},
    {IOKIND_STATIC_TSOLVER, [](Call& c) { switch_row(c, CMDCODE_STATICTRANSPORTSOLVER); }},
    {IOKIND_TSOLVER_STATUS, [](Call& c) { switch_row(c, CMDCODE_DISABLETRANSPORTSOLVER); }},
    {IOKIND_IMAGE_CROPPING, [](Call& c) { edit(c, CMDCODE_IMAGECROPPING, comma_free); }},
    {IOKIND_USER_CONSTANT, user_constant},
    {IOKIND_SKYPOS_MUL,
     [](Call& c) {
         if (dbl(c)) {
             // The shown text is parsed for its number, and the box opens just for a value above
             // zero.
             if (TextToValue<double>(TextWithUnit(c.p.textId, "")) > 0) c.answer(OUTCOME_POPUPEDITBOX);
         }
         else if (edited(c)) c.issue(CMDCODE_SKYPOSDMUL, arguments(TrimEdgeBlanks(c.source), c.mesh_name(c.p.minorId)));
     }},
    {IOKIND_DWPOS_COMPONENT,
     [](Call& c) {
         // Steps through -1, 0, 1, 2 and round again. The state is shifted up by one for the
         // modulo and down again at the end: from 2, (2 + 2) % 4 is 0, which gives -1; from -1 it
         // is 1, which gives 0.
         if (either(c)) c.issue(CMDCODE_DWPOSCOMPONENT, arguments(((c.p.auxId + 2) % 4 + 4) % 4 - 1));
     }},
    {IOKIND_MC_COMPUTATION_TYPE,
     [](Call& c) {
         if (either(c)) c.issue(CMDCODE_MCSERIAL, arguments(c.p.auxId == 0, c.mesh_name(c.p.minorId)));
     }},
    {IOKIND_MC_ALGORITHM_TYPE,
     [](Call& c) {
         const std::string mesh = c.mesh_name(c.p.minorId);
         if (right(c)) {
             // A right press turns the constraint on along x from state 0, and off from state 1 by
             // sending a zero direction. In any other state it does nothing.
             if (c.p.auxId == 0) c.issue(CMDCODE_MCCONSTRAIN, arguments(DBL3(1, 0, 0), mesh));
             else if (c.p.auxId == 1) c.issue(CMDCODE_MCCONSTRAIN, arguments(DBL3(0, 0, 0), mesh));
         }
         else if (dbl(c) && c.p.auxId == 1) c.answer(OUTCOME_POPUPEDITBOX);
         else if (edited(c) && c.p.auxId == 1) c.issue(CMDCODE_MCCONSTRAIN, arguments(TrimEdgeBlanks(c.source), mesh));
     }},
    {IOKIND_MC_STATUS,
     [](Call& c) {
         if (either(c)) c.issue(CMDCODE_MCDISABLE, arguments(c.p.auxId == 0, c.mesh_name(c.p.minorId)));
     }},
    {IOKIND_MC_COMPUTEFIELDS, [](Call& c) { switch_row(c, CMDCODE_MCCOMPUTEFIELDS); }},
    {IOKIND_SHAPE_ROTATION, [](Call& c) { edit(c, CMDCODE_SHAPE_ROTATION, TrimEdgeBlanks); }},
    {IOKIND_SHAPE_REPETITIONS, [](Call& c) { edit(c, CMDCODE_SHAPE_REPETITIONS, TrimEdgeBlanks); }},
    {IOKIND_SHAPE_DISPLACEMENT, [](Call& c) { edit(c, CMDCODE_SHAPE_DISPLACEMENT, TrimEdgeBlanks); }},
    {IOKIND_SHAPE_METHOD, shape_method},
    {IOKIND_DISPLAY_DETAIL, [](Call& c) { edit(c, CMDCODE_DISPLAYDETAIL, no_blanks); }},
    {IOKIND_RENDER_THRESHOLD_1, render_threshold<0>},
    {IOKIND_RENDER_THRESHOLD_2, render_threshold<1>},
    {IOKIND_RENDER_THRESHOLD_3, render_threshold<2>},
};

} // namespace

// Two accessors serve this source file, each returning a reference to a table that lives as long
// as the program. As with the lists, they are to be used once static initialisation is over.
const RowTable& rows_parameters_and_physics() { return parameters_and_physics; }
const RowTable& rows_program_settings() { return program_settings; }

} // namespace console_object_actions
