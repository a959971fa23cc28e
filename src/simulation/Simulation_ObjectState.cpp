// The state refresher of interactive console objects: the frame with its lock rule, the rules
// shared by several kinds (list continuation, mesh-name lines, value texts, on/off flags) and the
// rules by kind, reached through the table of kinds.

#include <algorithm>
#include <map>
#include <mutex>

#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"
#include "text/TextToValue.h"
#include "text/TextWithUnit.h"
#include "ui/StateAccess.h"
#include "ui/TerminalDisplay.h"

namespace {
std::mutex builderMutex;
std::map<int, ListingLineBuilder>& builders()
{
    static std::map<int, ListingLineBuilder> table;
    return table;
}
} // namespace

namespace object_state {

void answer(Change& change, Props& p, int action)
{
    change.changed = true;
    p.refreshAction = action;
}

int mesh_index_from_id(const Simulation& sim, int meshId)
{
    // The objects of a line mostly name one mesh: the position last found is tried first. Ids
    // are unique, so a mesh there with the id is the one, whatever changed in between.
    thread_local int last = 0;
    const int count = sim.SMesh.size();
    if (last < count && sim.SMesh.pMesh[last]->get_id() == meshId) return last;
    for (int i = 0; i < count; i++)
        if (sim.SMesh.pMesh[i]->get_id() == meshId) return last = i;
    return -1;
}

// A listing that grows or shrinks at its end: the object on the last line marks itself; when
// items follow it later their lines are inserted after it; an item gone past the end deletes
// its line.
// (the line builder is fetched only when lines are to be made: an unchanged object builds nothing)
void list_continuation(const Simulation& sim, int position, int last, int builderKind, Props& p, Change& change)
{
    if (position == last) {
        p.refreshAction = IOREFRESH_LISTTAIL;
        return;
    }
    if (position > last) {
        answer(change, p, IOREFRESH_DELETELINE);
        return;
    }
    if (p.refreshAction != IOREFRESH_LISTTAIL) return;
    const ListingLineBuilder builder = listing_line_builder(builderKind);
    if (!builder) return;
    for (int i = position + 1; i <= last; i++) change.lines += builder(sim, i) + "\n";
    answer(change, p, IOREFRESH_INSERTLINES);
}

void flag_rule(bool on, Props& p, Access& object, Change& change, const char* onText, const char* offText, bool onGreen)
{
    const FLT4 green = io_colour::green(), red = io_colour::red();
    flag_change(on, p, object, change, onText, offText, onGreen ? &green : &red, onGreen ? &red : &green);
}

void flag_change(bool on, Props& p, Access& object, Change& change, const char* onText, const char* offText,
                 const FLT4* onColour, const FLT4* offColour)
{
    if ((p.auxId != 0) == on) return;
    p.auxId = on ? 1 : 0;
    if (const char* text = on ? onText : offText) object.set_text(std::string(" ") + text + " ");
    if (const FLT4* colour = on ? onColour : offColour) object.set_background(*colour);
    answer(change, p, IOREFRESH_NONE);
}

void value_text(const std::string& text, Props& p, Access& object, Change& change)
{
    if (text == p.textId) return;
    p.textId = text;
    object.set_text(" " + text + " ");
    answer(change, p, IOREFRESH_NONE);
}

void number_update(int value, Props& p, Access& object, Change& change)
{
    if (value == p.auxId) return;
    p.auxId = value;
    object.set_text(" " + std::to_string(value) + " ");
    answer(change, p, IOREFRESH_NONE);
}

void numeric_update(double value, Props& p, Access& object, Change& change, const char* unit)
{
    // the text as this rule writes it, or another text of the same number, is up to date
    const std::string text = ValueToText(value);
    if (text == p.textId || TextToValue<double>(TextWithUnit(p.textId, unit)) == value) return;
    p.textId = text;
    object.set_text(" " + p.textId + " ");
    answer(change, p, IOREFRESH_NONE);
}

} // namespace object_state

using namespace object_state;

namespace {

// The mesh name heading a per-mesh listing line: green for the focused mesh, red for others; a
// renamed mesh rebuilds its line, a deleted one deletes it, meshes added later extend the listing.
void mesh_name_line(const Simulation& sim, Props& p, Access& object, Change& change, int builderKind)
{
    int index = mesh_index_from_id(sim, p.minorId);
    if (index < 0) {
        answer(change, p, IOREFRESH_DELETELINE);
        return;
    }
    std::string name = sim.SMesh.GetMeshKey(index);
    if (name == p.textId) object.set_background(name == sim.SMesh.GetMeshFocus() ? io_colour::green() : io_colour::red());
    else {
        p.textId = name;
        object.set_text(" " + name + " ");
        if (const ListingLineBuilder builder = listing_line_builder(builderKind)) {
            change.lines = builder(sim, index) + "\n";
            answer(change, p, IOREFRESH_REPLACELINE);
        }
        else answer(change, p, IOREFRESH_NONE);
        return;
    }
    if (p.auxId != 0) list_continuation(sim, index, sim.SMesh.size() - 1, builderKind, p, change);
}

void mesh_name_rule(const Simulation& sim, Props& p, Access& object, Change& change)
{
    // the parameter listings are not rebuilt for a renamed mesh: its lines go
    if (p.majorId <= IOKIND_MESH_FOR_PARAMS_VAR) {
        int index = mesh_index_from_id(sim, p.minorId);
        if (index >= 0 && sim.SMesh.GetMeshKey(index) != p.textId) {
            answer(change, p, IOREFRESH_DELETELINE);
            return;
        }
    }
    mesh_name_line(sim, p, object, change, p.majorId);
}

void mesh_rect(const Simulation& sim, Props& p, Access& object, Change& change)
{
    int index = mesh_index_from_id(sim, p.minorId);
    if (index < 0) {
        answer(change, p, IOREFRESH_DELETELINE);
        return;
    }
    value_text(ValueToTextWithUnit(sim.SMesh.pMesh[index]->meshRect, "m"), p, object, change);
}

bool method_allowed_by(const Simulation& sim, int equation, int method)
{
    if (!sim.allowedEvalTable.is_id_set(LUTId(equation, 0))) return false;
    const std::vector<int>& allowed = sim.allowedEvalTable.get_by_major_id(equation);
    return std::find(allowed.begin(), allowed.end(), method) != allowed.end();
}

// An evaluation method: grey while either current equation disallows it, else green for the
// method in use and red for the others. The equation pair last tested is kept in minorId, the
// availability in refreshAction (0 available, 1 not); the colour alone changes, never the line.
void evaluation_method(const Simulation& sim, Props& p, Access& object, Change&)
{
    int equation, method, atomEquation;
    sim.SMesh.GetODEAndEvaluation(equation, method);
    sim.SMesh.GetAtomODE(atomEquation);
    const int key = 100 * atomEquation + equation;
    if (key != p.minorId) {
        p.minorId = key;
        const bool available = method_allowed_by(sim, equation, p.auxId) && method_allowed_by(sim, atomEquation, p.auxId);
        p.refreshAction = available ? 0 : 1;
        if (!available) object.set_background(io_colour::gray());
    }
    if (p.refreshAction == 0) object.set_background(method == p.auxId ? io_colour::green() : io_colour::red());
}

// a module of a mesh: green while the mesh holds it, red otherwise; a deleted mesh removes it
void mesh_module(const Simulation& sim, Props& p, Access& object, Change& change)
{
    int index = mesh_index_from_id(sim, p.auxId);
    if (index < 0) {
        answer(change, p, IOREFRESH_REMOVEOBJECT);
        return;
    }
    MeshBase* mesh = sim.SMesh.pMesh[index];
    if (mesh->IsModuleSet(p.minorId)) object.set_background(io_colour::green());
    // a demag module the multilayered convolution of the super-mesh stands in for
    else if (p.minorId == MOD_DEMAG && sim.SMesh.HasSuperMeshModule(MOD_SDEMAG) && mesh->exclude_from_multiconvdemag)
        object.set_background(io_colour::orange());
    else object.set_background(io_colour::red());
}

const char* const passwordMask = "********";

// The password object keeps no password: whether one is set (textId the mask or empty) and the
// number of password changes it last showed (auxId). Every password shows the same mask.
void server_password(const Simulation& sim, Props& p, Access& object, Change& change)
{
    const bool set = !sim.server_pwd.empty();
    const std::string cached = set ? passwordMask : "";
    if (p.textId == cached && p.auxId == sim.serverPasswordChanges) return;
    p.textId = cached;
    p.auxId = sim.serverPasswordChanges;
    object.set_text(set ? std::string(" ") + passwordMask + " " : "  ");
    answer(change, p, IOREFRESH_NONE);
}

const ObjectStateRules common_rules = [] {
    ObjectStateRules r;
    for (int kind = IOKIND_MESH_FOR_PARAMS; kind <= IOKIND_MESH_FOR_MONTE_CARLO; kind++) r.push_back({kind, mesh_name_rule});
    r.push_back({IOKIND_MODULE, mesh_module});
    r.push_back({IOKIND_ODE_EVAL, evaluation_method});
    r.push_back({IOKIND_MESH_RECT, mesh_rect});
    r.push_back({IOKIND_ODE_DT, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     value_text(ValueToTextWithUnit(sim.SMesh.GetTimeStep(), "s"), p, o, c);
                 }});
    r.push_back({IOKIND_LINK_STOCH_DT, [](const Simulation& sim, Props& p, Access& o, Change& c) { flag_rule(sim.SMesh.GetLink_dTstoch(), p, o, c); }});
    r.push_back({IOKIND_LINK_SPEEDUP_DT,
                 [](const Simulation& sim, Props& p, Access& o, Change& c) { flag_rule(sim.SMesh.GetLink_dTspeedup(), p, o, c); }});
    r.push_back({IOKIND_SPEEDUP, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     static const char* const levels[] = {" None ", " Step ", " Linear ", " Quadratic ", " Cubic ", " Quartic ", " Quintic "};
                     const int level = sim.SMesh.GetEvaluationSpeedup();
                     if (level == p.auxId) return;
                     p.auxId = level;
                     // a level this build does not know keeps the text it had
                     if (level >= 0 && level <= 6) o.set_text(levels[level]);
                     answer(c, p, IOREFRESH_NONE);
                 }});
    r.push_back({IOKIND_MOVING_MESH_SYMMETRY, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     const bool on = sim.SMesh.IsMovingMeshAntisymmetric();
                     if ((p.auxId != 0) == on) return;
                     p.auxId = on ? 1 : 0;
                     o.set_text(on ? " Antisymmetric " : " Symmetric ");
                     answer(c, p, IOREFRESH_NONE);
                 }});
    r.push_back({IOKIND_FM_SMESH_RECT, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     value_text(ValueToTextWithUnit(sim.SMesh.sMeshRect_fm, "m"), p, o, c);
                 }});
    r.push_back({IOKIND_CUDA_STATE, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     if (p.auxId >= 0) flag_rule(sim.cudaEnabled, p, o, c);
                 }});
    r.push_back({IOKIND_CUDA_DEVICE, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     const bool selected = sim.cudaDeviceSelect == p.minorId;
                     if ((p.auxId == 1 && !selected) || (p.auxId == 0 && selected)) {
                         p.auxId = selected ? 1 : 0;
                         o.set_background(selected ? io_colour::green() : io_colour::red());
                         answer(c, p, IOREFRESH_NONE);
                     }
                 }});
    r.push_back({IOKIND_SCALE_RECTS, [](const Simulation& sim, Props& p, Access& o, Change& c) { flag_rule(sim.SMesh.scale_rects, p, o, c); }});
    r.push_back({IOKIND_COUPLE_TO_DIPOLES,
                 [](const Simulation& sim, Props& p, Access& o, Change& c) { flag_rule(sim.SMesh.coupled_dipoles, p, o, c); }});
    r.push_back({IOKIND_ERROR_LOG, [](const Simulation& sim, Props& p, Access& o, Change& c) { flag_rule(sim.log_errors, p, o, c); }});
    r.push_back({IOKIND_THREADS, [](const Simulation& sim, Props& p, Access& o, Change& c) { number_update(sim.OmpThreads, p, o, c); }});
    r.push_back({IOKIND_SERVER_SLEEP,
                 [](const Simulation& sim, Props& p, Access& o, Change& c) { number_update(sim.server_recv_sleep_ms, p, o, c); }});
    r.push_back({IOKIND_SERVER_PORT, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     if (std::to_string(p.auxId) == sim.server_port) return;
                     p.auxId = object_text::read_int(sim.server_port);
                     o.set_text(" " + std::to_string(p.auxId) + " ");
                     answer(c, p, IOREFRESH_NONE);
                 }});
    r.push_back({IOKIND_SERVER_PASSWORD, server_password});
    r.push_back({IOKIND_STATIC_TSOLVER,
                 [](const Simulation& sim, Props& p, Access& o, Change& c) { flag_rule(sim.static_transport_solver, p, o, c); }});
    r.push_back({IOKIND_TSOLVER_STATUS, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     flag_rule(sim.disabled_transport_solver, p, o, c, "Disabled", "Enabled", false);
                 }});
    return r;
}();

} // namespace

const ObjectStateRules& object_state_rules() { return common_rules; }

void set_listing_line_builder(int kind, ListingLineBuilder builder)
{
    std::lock_guard<std::mutex> lock(builderMutex);
    if (builder) builders()[kind] = std::move(builder);
    else builders().erase(kind);
}

ListingLineBuilder listing_line_builder(int kind)
{
    std::lock_guard<std::mutex> lock(builderMutex);
    auto found = builders().find(kind);
    return found == builders().end() ? listing_builtin_line_builder(kind) : found->second;
}

namespace plain_marker {

bool plain_console(const Simulation& sim)
{
    const auto* terminal = dynamic_cast<const TerminalDisplay*>(sim.TD.get());
    return terminal && !terminal->IsColour();
}

void mark_set_state(int kind, InteractiveTextAccess& object)
{
    // the colour that means set for each kind of a listing with a legend
    FLT4 set;
    switch (kind) {
    case IOKIND_MODULE:
    case IOKIND_SMESH_MODULE:
    case IOKIND_ODE:
    case IOKIND_ATOM_ODE:
    case IOKIND_ODE_EVAL:
    case IOKIND_MESH_FOR_MESHLIST:
    case IOKIND_DATA_SAVE:
    case IOKIND_CUDA_DEVICE: set = io_colour::green(); break;
    case IOKIND_DISPLAY_MODULE: set = io_colour::orange(); break;
    default: return;
    }
    // (a colour read back from markup text holds its components to six digits)
    const FLT4 shown = object.background();
    auto near = [](float a, float b) { return a - b < 1e-3f && b - a < 1e-3f; };
    if (!near(shown.x, set.x) || !near(shown.y, set.y) || !near(shown.z, set.z) || !near(shown.t, set.t)) return;
    // " demag " becomes " *demag ": the marker stands before the name, inside the object's blanks
    const std::string& text = object.text();
    const size_t at = text.empty() || text[0] != ' ' ? 0 : 1;
    object.set_text(text.substr(0, at) + mark + text.substr(at));
}

std::string legend(const Simulation& sim, const std::string& coloured, const std::string& plain)
{
    return plain_console(sim) ? plain : coloured;
}

} // namespace plain_marker

InteractiveObjectStateChange Simulation::RefreshInteractiveObject(InteractiveObjectProperties& properties,
                                                                  InteractiveTextAccess& object)
{
    InteractiveObjectStateChange change;
    const IOKindEntry* entry = iokind_entry(properties.majorId);
    if (!entry || !entry->refresh) return change;
    if (StateLockMark::held()) {
        entry->refresh(*this, properties, object, change);
        return change;
    }
    // a drawing of its own: the state only while no command or run-loop iteration changes it
    std::unique_lock<std::mutex> lock(commandMutex, std::try_to_lock);
    if (!lock.owns_lock()) return change;
    StateLockMark mark;
    entry->refresh(*this, properties, object, change);
    return change;
}
