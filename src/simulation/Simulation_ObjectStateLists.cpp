// Refresh rules of the program, equation, grid and list objects: start-up flags and update
// status, super-mesh modules and equations, time steps, cell sizes of the meshes' grids, the
// output-data settings and list, the stages, the material parameters of a mesh and the display
// choices.

#include "atomistic/Atom_Mesh.h"
#include "meshes/Mesh.h"
#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"
#include "transport/SHeat.h"

using namespace object_state;

namespace {

// auxId holds the status last shown, so a refresh with the same status returns before it touches
// text or colour.
void version_status(const Simulation& sim, Props& p, Access& o, Change& c)
{
    // Indexed by status + 1, because the statuses start at -1: -1 picks the checking text, 0 the
    // failed connection, 1 updated and 2 the new version.
    static const char* const texts[] = {" checking for updates... ", " couldn't connect ", " updated ", " new version available - click here "};
    // Runs parallel to the texts: an entry added to one table needs its partner here, and the
    // range test below has to grow with both.
    static const FLT4 colours[] = {gray, gray, green, red};
    const int status = sim.versionStatus;
    if (status == p.auxId) return;
    // Stored before the range test, so a status outside -1 to 2 is answered once and then counts
    // as already shown, instead of being reported at each refresh.
    p.auxId = status;
    // a status this build does not know keeps the text it had
    if (status >= -1 && status <= 2) {
        o.set_text(texts[status + 1]);
        o.set_background(colours[status + 1]);
    }
    answer(c, p, IOREFRESH_NONE);
}

// a time step that follows the equation time step while linked
void linked_time_step(double step, bool linked, const Simulation& sim, Props& p, Access& o, Change& c)
{
    // While linked, the step passed in is ignored. The comparison in value_text is between
    // formatted texts, so a step that changes without altering its text counts as no change.
    value_text(ValueToTextWithUnit(linked ? sim.SMesh.GetTimeStep() : step, "s"), p, o, c);
}

// The text "N/A" in textId doubles as the record that the heat module was absent at the last
// refresh; no separate flag is kept.
void heat_time_step(const Simulation& sim, Props& p, Access& o, Change& c)
{
    // A null pointer stays null through the cast, so a module that is absent and one of another
    // type both take the "N/A" branch.
    const auto* sheat = dynamic_cast<const SHeat*>(sim.SMesh.FindSuperMeshModule(MOD_SHEAT));
    if (!sheat) {
        if (p.textId == "N/A") return;
        p.textId = "N/A";
        o.set_text(" N/A ");
        o.set_background(gray);
        answer(c, p, IOREFRESH_NONE);
        return;
    }
    // Has to be read before value_text, which overwrites textId and with it the trace of the "N/A"
    // state.
    const bool wasNotAvailable = p.textId == "N/A";
    value_text(ValueToTextWithUnit(sheat->get_heat_dT(), "s"), p, o, c);
    // The background is restored only on the way out of "N/A"; a mere change of value leaves the
    // colour alone.
    if (wasNotAvailable) o.set_background(green);
}

// the electric super-mesh rectangle or cell size; "N/A" on red while the rectangle is empty
template <bool rect>
void electric_super_mesh(const Simulation& sim, Props& p, Access& o, Change& c)
{
    // Both instantiations are judged by the rectangle: the cell size object also shows "N/A" while
    // the rectangle is empty, whatever cell size is stored.
    const Rect r = sim.SMesh.GetSuperMeshRect_ES();
    // Coordinates are compared with a tolerance, not with exact zero: 1e-13 counts as zero, while
    // a corner at 5e-9 does not.
    auto zero = [](const DBL3& v) { return std::abs(v.x) < 1e-12 && std::abs(v.y) < 1e-12 && std::abs(v.z) < 1e-12; };
    // Both corners must be near zero. A rectangle from the origin to (1e-7, 1e-7, 1e-8) has a zero
    // start but a real end, so it is shown as a value.
    if (zero(r.s) && zero(r.e)) {
        if (p.textId == "N/A") return;
        p.textId = "N/A";
        o.set_text(" N/A ");
        o.set_background(red);
        answer(c, p, IOREFRESH_NONE);
        return;
    }
    const std::string text = rect ? ValueToTextWithUnit(r, "m") : ValueToTextWithUnit(sim.SMesh.GetSuperMeshCellsize_ES(), "m");
    // value_text makes the same test, but returning here also skips setting the background below
    // when nothing has changed.
    if (text == p.textId) return;
    value_text(text, p, o, c);
    o.set_background(green);
}

// The cell size of one of a mesh's grids: the value while the grid holds cells, else "N/A" on
// red; auxId caches which of the two is shown.
template <typename Available, typename Cellsize>
void grid_cellsize(const Simulation& sim, Props& p, Access& o, Change& c, Available available, Cellsize cellsize)
{
    // minorId names the mesh by id, not by position, so the object keeps to its mesh when others
    // are added or removed before it.
    const int index = mesh_index_from_id(sim, p.minorId);
    if (index < 0) {
        answer(c, p, IOREFRESH_DELETELINE);
        return;
    }
    MeshBase& mesh = *sim.SMesh.pMesh[index];
    // With auxId there are four cases: value shown and cells gone gives "N/A"; value shown and
    // cells present compares texts; "N/A" shown and cells back restores the value; "N/A" shown and
    // still no cells does nothing. The cellsize callback therefore runs only when available
    // returned true.
    const bool has = available(mesh);
    if (p.auxId != 0 && !has) {
        p.textId = "N/A";
        p.auxId = 0;
        o.set_text(" N/A ");
        o.set_background(red);
        answer(c, p, IOREFRESH_NONE);
    }
    else if (p.auxId != 0) value_text(ValueToTextWithUnit(cellsize(mesh), "m"), p, o, c);
    else if (has) {
        p.textId = ValueToTextWithUnit(cellsize(mesh), "m");
        // Without this the next refresh would take the restoring branch again and report a change
        // each time.
        p.auxId = 1;
        o.set_text(" " + p.textId + " ");
        o.set_background(green);
        answer(c, p, IOREFRESH_NONE);
    }
}

// These two predicates also guard a cast: the cell size callbacks paired with them cast the mesh
// to Mesh or Atom_Mesh, which is valid only because the kind of mesh is tested here first.
bool micromagnetic_with_cells(MeshBase& m) { return !m.is_atomistic() && m.MagneticComputationEnabled(); }
bool atomistic_with_cells(MeshBase& m) { return m.is_atomistic() && m.MagneticComputationEnabled(); }

// the value of a display setting of two numbers
void pair_setting(const DBL2& value, Props& p, Access& o, Change& c) { value_text(ValueToText(value), p, o, c); }

// An output-data entry: rewritten in place when another entry stands at its position or its
// text changed, then part of a listing that grows and shrinks at its end.
void output_data_entry(const Simulation& sim, Props& p, Access& o, Change& c)
{
    // auxId is a position in the list and minorId the id of the entry last shown there. With three
    // entries, deleting the first makes the objects at 0 and 1 take over the texts of the entries
    // that moved up, while the object at 2 is now past the end and deletes its line.
    const vector_lut<DatumConfig>& list = SimulationSharedData::saveDataList;
    const int position = p.auxId;
    if (position >= 0 && position <= list.last()) {
        const std::string text = sim.MakeDatumText(position);
        // The id is compared as well as the text, since two entries may read the same; minorId
        // must follow the entry that now stands at this position.
        if (list.get_id_from_index(position).y != p.minorId || text != p.textId) {
            p.minorId = list.get_id_from_index(position).y;
            p.textId = text;
            o.set_text(" " + text + " ");
            // the refresh action stays: a tail of the listing still takes the entries added
            c.changed = true;
        }
    }
    // Runs after the rewrite and also for a position outside the list. It may replace the refresh
    // action, but it does not clear the change flag set above.
    list_continuation(sim, position, list.last(), IOKIND_OUTPUT_DATA, p, c);
}

// stages are kept under major id 0: the minor id names a stage
int stage_position(int stageId) { return SimulationSharedData::simStages.get_index_from_id(LUTId(0, stageId)); }

// A stage: its whole line is rebuilt when another stage stands at its position or its text
// changed; the schedule listing grows and shrinks at its end.
void stage(const Simulation& sim, Props& p, Access&, Change& c)
{
    const vector_lut<StageConfig>& stages = SimulationSharedData::simStages;
    const int position = p.auxId;
    // The range is tested first, so the id and the text are looked up only for a position that
    // exists.
    if (position >= 0 && position <= stages.last() && (stages.get_id_from_index(position).y != p.minorId || sim.MakeStageText(position) != p.textId)) {
        const ListingLineBuilder builder = listing_line_builder(IOKIND_STAGE);
        // With no builder nothing is cached or answered, so the mismatch remains and the next
        // refresh tries again.
        if (!builder) return;
        // The cached id and text are not updated here: the whole line, this object included, gives
        // way to the one built for the position.
        c.lines = builder(sim, position) + "\n";
        answer(c, p, IOREFRESH_REPLACELINE);
        return;
    }
    // Reached when the line is up to date or the position lies outside the list; a line being
    // replaced has already returned.
    list_continuation(sim, position, stages.last(), IOKIND_STAGE, p, c);
}

void stage_value(const Simulation&, Props& p, Access& o, Change& c)
{
    // The stage is looked up by id, so the value follows its stage when the schedule is reordered.
    // An id no longer found changes nothing here; removing or rebuilding lines is left to the
    // stage rule.
    const int position = stage_position(p.minorId);
    if (position < 0) return;
    value_text(SimulationSharedData::simStages[position].get_value_string(), p, o, c);
}

void stage_stop(const Simulation& sim, Props& p, Access& o, Change& c)
{
    // Unlike the stage value, this object is tied to a position, so it shows the stop condition of
    // whichever stage stands there. A position out of range leaves the object as it is.
    if (p.auxId < 0 || p.auxId >= SimulationSharedData::simStages.size()) return;
    value_text(sim.MakeStageStopText(p.auxId), p, o, c);
}

// A save condition on a stage's line: green with its value for the stage's condition, red with
// its name alone for the others (refreshAction keeps 0 selected, 1 not).
void stage_save_condition(const Simulation& sim, Props& p, Access& o, Change& c)
{
    // minorId is the id of the stage and auxId the save condition this object stands for. When a
    // stage moves from condition A to B, A's object turns red with its bare name and B's turns
    // green with its value.
    const int position = stage_position(p.minorId);
    if (position < 0) return;
    const StageConfig& stage = SimulationSharedData::simStages[position];
    if (stage.dsave_type() != p.auxId) {
        // Already shown as not selected: the bare name does not depend on the stage, so there is
        // nothing to compare.
        if (p.refreshAction == 1) return;
        o.set_background(red);
        p.textId = sim.saveConditionTable.get_key_from_id(p.auxId);
        o.set_text(" " + p.textId + " ");
        p.refreshAction = 1;
        // The flag is set directly, not through answer, which would overwrite refreshAction and
        // lose the selected state kept there.
        c.changed = true;
        return;
    }
    // Only the colour and the state are switched here; the text still holds the bare name and is
    // brought up to date by the comparison below.
    if (p.refreshAction == 1) {
        o.set_background(green);
        p.refreshAction = 0;
        c.changed = true;
    }
    // auxId is an id in the table of conditions, while the text maker takes an index, hence the
    // conversion.
    const std::string text = sim.MakeStageSaveText(position, sim.saveConditionTable.get_index_from_id(p.auxId));
    if (text == p.textId) return;
    p.textId = text;
    o.set_text(" " + text + " ");
    c.changed = true;
}

// A material parameter of a mesh: textId holds the mesh name, a tab and the text shown; a
// renamed or deleted mesh deletes the line.
template <int kind>
void mesh_parameter(const Simulation& sim, Props& p, Access& o, Change& c)
{
    const size_t tab = p.textId.find('\t');
    // Without a tab the whole of textId is taken as the name and the shown text counts as empty,
    // so the first refresh that yields a non-empty text fills it in.
    const std::string name = p.textId.substr(0, tab);
    const std::string shown = tab == std::string::npos ? std::string() : p.textId.substr(tab + 1);
    const int index = mesh_index_from_id(sim, p.auxId);
    // The index is tested before the name is looked up. For a textId of "m1", a tab and "5", a
    // mesh renamed to "m2" no longer matches "m1", and the line goes.
    if (index < 0 || sim.SMesh.GetMeshNameByIndex(index) != name) {
        answer(c, p, IOREFRESH_DELETELINE);
        return;
    }
    const MeshBase& mesh = *sim.SMesh.pMesh[index];
    std::string text;
    bool coloured = false;
    // kind is a template argument, so each instantiation keeps just its own source of text;
    // coloured stays false for the plain value.
    if constexpr (kind == IOKIND_MESH_PARAM) text = sim.MakeMeshParamText(index, p.minorId);
    else if constexpr (kind == IOKIND_MESH_PARAM_TEMP) {
        text = mesh.get_meshparam_t_scaling_info(p.minorId);
        coloured = mesh.is_param_temperature_dependent(p.minorId);
    }
    else {
        text = mesh.get_meshparam_s_scaling_info(p.minorId);
        coloured = mesh.is_param_spatially_varying(p.minorId);
    }
    if (text != shown) {
        // The name goes back in front of the new text, or the next refresh could not tell a
        // renamed mesh and would delete the line.
        p.textId = name + "\t" + text;
        o.set_text(" " + text + " ");
        answer(c, p, IOREFRESH_NONE);
        // The plain value keeps whatever background it has; colour carries meaning only for the
        // two dependence kinds.
        if (kind != IOKIND_MESH_PARAM) o.set_background(coloured ? green : red);
    }
    else if (kind == IOKIND_MESH_PARAM_TEMP) o.set_background(coloured ? green : red);
}

void mesh_display(const Simulation& sim, Props& p, Access& o, Change&)
{
    const int index = mesh_index_from_id(sim, p.auxId);
    // A deleted mesh changes nothing here, unlike in the rules that delete their line.
    if (index < 0) return;
    const MeshBase& mesh = *sim.SMesh.pMesh[index];
    // The foreground is tested first, so a quantity shown both in front and behind is green.
    // Quantity 0 is kept out of the background test, so a background setting of 0 turns no object
    // orange.
    if (mesh.displayedPhysicalQuantity == p.minorId) o.set_background(green);
    else if (mesh.displayedBackgroundPhysicalQuantity == p.minorId && p.minorId != 0) o.set_background(orange);
    else o.set_background(red);
}

// a cached mode in auxId shown by a word; a mode without a word keeps the text
void mode_text(int mode, const char* const* texts, int count, Props& p, Access& o, Change& c)
{
    if (mode == p.auxId) return;
    // Cached even when the mode has no word, so such a mode is answered once and not at each
    // refresh.
    p.auxId = mode;
    // count must not exceed the length of texts. The range test comes before the element is read,
    // and a null element marks a mode without a word.
    if (mode >= 0 && mode < count && texts[mode]) o.set_text(texts[mode]);
    answer(c, p, IOREFRESH_NONE);
}

// The position in the table is the mode number, 0 for full up to 5 for magnitude; both users pass
// 6 as the count, which has to change with the table.
const char* const vectorModes[] = {" full ", " X ", " Y ", " Z ", " direction ", " magnitude "};

// Built once, by a lambda called on the spot during static initialisation, and constant from then
// on. A new kind of object needs its entry here to be part of this table.
const ObjectStateRules list_rules = [] {
    ObjectStateRules r;
    r.push_back({IOKIND_VERSION_STATUS, version_status});
    r.push_back({IOKIND_START_CHECK_UPDATES, [](const Simulation& sim, Props& p, Access& o, Change& c) { flag_rule(sim.start_check_updates, p, o, c); }});
    r.push_back({IOKIND_START_SCRIPTSERVER, [](const Simulation& sim, Props& p, Access& o, Change& c) { flag_rule(sim.start_scriptserver, p, o, c); }});
    // No state is cached: the colour is set at each refresh and no change is reported. The two
    // equation rules below work the same way.
    r.push_back({IOKIND_SMESH_MODULE, [](const Simulation& sim, Props& p, Access& o, Change&) {
                     o.set_background(sim.SMesh.HasSuperMeshModule(p.minorId) ? green : red);
                 }});
    // auxId is the mesh and minorId the module, so the module number last seen is cached as text
    // in textId. If the mesh now displays module 3, the object with minorId 3 turns orange and the
    // others red.
    r.push_back({IOKIND_DISPLAY_MODULE, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     const int index = mesh_index_from_id(sim, p.auxId);
                     if (index < 0) {
                         // Only the object is removed, not its line, which may also hold objects
                         // of other meshes.
                         answer(c, p, IOREFRESH_REMOVEOBJECT);
                         return;
                     }
                     const int shown = sim.SMesh.pMesh[index]->Module_Heff_Display;
                     if (std::to_string(shown) == p.textId) return;
                     p.textId = std::to_string(shown);
                     o.set_background(shown == p.minorId ? orange : red);
                 }});
    r.push_back({IOKIND_ODE, [](const Simulation& sim, Props& p, Access& o, Change&) {
                     int equation;
                     sim.SMesh.GetODE(equation);
                     o.set_background(equation == p.minorId ? green : red);
                 }});
    r.push_back({IOKIND_ATOM_ODE, [](const Simulation& sim, Props& p, Access& o, Change&) {
                     int equation;
                     sim.SMesh.GetAtomODE(equation);
                     o.set_background(equation == p.minorId ? green : red);
                 }});
    r.push_back({IOKIND_HEAT_DT, heat_time_step});
    r.push_back({IOKIND_STOCH_DT, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     linked_time_step(sim.SMesh.GetStochTimeStep(), sim.SMesh.GetLink_dTstoch(), sim, p, o, c);
                 }});
    r.push_back({IOKIND_SPEEDUP_DT, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     linked_time_step(sim.SMesh.GetSpeedupTimeStep(), sim.SMesh.GetLink_dTspeedup(), sim, p, o, c);
                 }});
    r.push_back({IOKIND_E_SMESH_RECT, electric_super_mesh<true>});
    r.push_back({IOKIND_E_SMESH_CELLSIZE, electric_super_mesh<false>});
    r.push_back({IOKIND_FM_SMESH_CELLSIZE, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     value_text(ValueToTextWithUnit(sim.SMesh.GetSuperMeshCellsize_FM(), "m"), p, o, c);
                 }});
    r.push_back({IOKIND_FM_CELLSIZE, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     grid_cellsize(sim, p, o, c, [](MeshBase& m) { return m.MagneticComputationEnabled(); }, [](MeshBase& m) { return m.h; });
                 }});
    r.push_back({IOKIND_E_CELLSIZE, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     grid_cellsize(sim, p, o, c, [](MeshBase& m) { return m.ElectricComputationEnabled(); }, [](MeshBase& m) { return m.h_e; });
                 }});
    r.push_back({IOKIND_T_CELLSIZE, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     grid_cellsize(sim, p, o, c, [](MeshBase& m) { return m.ThermalComputationEnabled(); }, [](MeshBase& m) { return m.h_t; });
                 }});
    r.push_back({IOKIND_M_CELLSIZE, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     grid_cellsize(sim, p, o, c, [](MeshBase& m) { return m.MechanicalComputationEnabled(); }, [](MeshBase& m) { return m.h_m; });
                 }});
    // The cast to Mesh relies on micromagnetic_with_cells, which turns atomistic meshes away
    // before the cell size is asked for.
    r.push_back({IOKIND_S_CELLSIZE, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     grid_cellsize(sim, p, o, c, micromagnetic_with_cells, [](MeshBase& m) { return static_cast<Mesh&>(m).h_s; });
                 }});
    r.push_back({IOKIND_MACROCELL_SIZE, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     grid_cellsize(sim, p, o, c, atomistic_with_cells, [](MeshBase& m) { return static_cast<Atom_Mesh&>(m).h_dm; });
                 }});
    r.push_back({IOKIND_LINK_S_CELLSIZE, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     const int index = mesh_index_from_id(sim, p.minorId);
                     if (index < 0) {
                         answer(c, p, IOREFRESH_DELETELINE);
                         return;
                     }
                     MeshBase* mesh = sim.SMesh.pMesh[index];
                     // The atomistic test must stay ahead of the cast below, as link_stochastic is
                     // read through Mesh. A negative auxId opts the object out; flag_rule itself
                     // would treat it as an on state.
                     if (p.auxId < 0 || mesh->is_atomistic()) return;
                     flag_rule(static_cast<Mesh*>(mesh)->link_stochastic, p, o, c);
                 }});
    r.push_back({IOKIND_DIRECTORY, [](const Simulation& sim, Props& p, Access& o, Change& c) { value_text(sim.directory, p, o, c); }});
    r.push_back({IOKIND_SAVE_FILE, [](const Simulation& sim, Props& p, Access& o, Change& c) { value_text(sim.savedataFile, p, o, c); }});
    r.push_back({IOKIND_IMAGE_FILE_BASE, [](const Simulation& sim, Props& p, Access& o, Change& c) { value_text(sim.imageSaveFileBase, p, o, c); }});
    // the two switches cache their flag in minorId
    r.push_back({IOKIND_DATA_SAVE_SWITCH, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     // flag_rule compares and stores the flag in auxId. Swapping lends it minorId
                     // for the call, and the second swap puts both back, also when the flag was
                     // unchanged.
                     std::swap(p.minorId, p.auxId);
                     flag_rule(sim.saveDataFlag, p, o, c);
                     std::swap(p.minorId, p.auxId);
                 }});
    r.push_back({IOKIND_IMAGE_SAVE_SWITCH, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     std::swap(p.minorId, p.auxId);
                     // Has to stay between the two swaps; called outside them it would compare
                     // with and overwrite auxId.
                     flag_rule(sim.saveImageFlag, p, o, c);
                     std::swap(p.minorId, p.auxId);
                 }});
    r.push_back({IOKIND_OUTPUT_DATA, output_data_entry});
    r.push_back({IOKIND_STAGE, stage});
    r.push_back({IOKIND_STAGE_VALUE, stage_value});
    r.push_back({IOKIND_STAGE_STOP, stage_stop});
    r.push_back({IOKIND_DATA_SAVE, stage_save_condition});
    r.push_back({IOKIND_MESH_PARAM, mesh_parameter<IOKIND_MESH_PARAM>});
    r.push_back({IOKIND_MESH_PARAM_TEMP, mesh_parameter<IOKIND_MESH_PARAM_TEMP>});
    r.push_back({IOKIND_MESH_PARAM_VAR, mesh_parameter<IOKIND_MESH_PARAM_VAR>});
    r.push_back({IOKIND_MESH_DISPLAY, mesh_display});
    r.push_back({IOKIND_SMESH_DISPLAY, [](const Simulation& sim, Props& p, Access& o, Change&) {
                     o.set_background(sim.SMesh.displayedPhysicalQuantity == p.minorId ? green : red);
                 }});
    r.push_back({IOKIND_DUAL_DISPLAY_TRANSPARENCY,
                 [](const Simulation& sim, Props& p, Access& o, Change& c) { pair_setting(sim.displayTransparency, p, o, c); }});
    r.push_back({IOKIND_DISPLAY_THRESHOLDS, [](const Simulation& sim, Props& p, Access& o, Change& c) { pair_setting(sim.displayThresholds, p, o, c); }});
    r.push_back({IOKIND_DISPLAY_THRESHOLD_TRIGGER, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     // Modes 0 and 4 have no word: switching to one updates the cached mode and
                     // reports a change, but the earlier text stays.
                     static const char* const texts[] = {nullptr, " X ", " Y ", " Z ", nullptr, " magnitude "};
                     mode_text(sim.displayThresholdTrigger, texts, 6, p, o, c);
                 }});
    r.push_back({IOKIND_MESH_VECREP, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     // minorId names the mesh here, which leaves auxId free for the mode that
                     // mode_text caches.
                     const int index = mesh_index_from_id(sim, p.minorId);
                     if (index < 0) return;
                     mode_text(sim.SMesh.pMesh[index]->vec3rep, vectorModes, 6, p, o, c);
                 }});
    r.push_back({IOKIND_SMESH_VECREP, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     mode_text(sim.SMesh.vec3rep, vectorModes, 6, p, o, c);
                 }});
    return r;
}();

} // namespace

// Returns a reference to the one table, not a copy. It relies on this file's static initialisation
// having run, so it must not be called from an initialiser that may run earlier.
const ObjectStateRules& object_state_rules_lists() { return list_rules; }
