// Refresh rules of the moving mesh, transport, heat and program option objects and of the step
// control, boundary, shape, Monte Carlo and render objects. A per-mesh object whose mesh is gone
// keeps what it shows.

#include <cmath>

#include "meshes/HeatBase.h"
#include "meshes/Mesh.h"
#include "platform/Memory.h"
#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"
#include "transport/STransport.h"

using namespace object_state;

namespace {

// Objects hold a mesh id, while pMesh is ordered by index, so the id is looked up afresh at each
// call. A negative index comes back as null, and callers have to test for that before using the
// mesh.
MeshBase* mesh_of(const Simulation& sim, int meshId)
{
    const int index = mesh_index_from_id(sim, meshId);
    return index < 0 ? nullptr : sim.SMesh.pMesh[index];
}

// The module flag is tested first as the cheap way out. It does not tell where the module sits in
// pMod, so the entries are then tried with dynamic_cast and the first that is a HeatBase is
// returned. Null stands for no heat module.
const HeatBase* heat_of(const MeshBase& mesh)
{
    if (!mesh.IsModuleSet(MOD_HEAT)) return nullptr;
    for (int i = 0; i < mesh.pMod.size(); i++)
        if (const HeatBase* heat = dynamic_cast<const HeatBase*>(mesh.pMod[i])) return heat;
    return nullptr;
}

// Changes text and colour but leaves auxId and textId as they are. The caller has to record the
// "not available" state in p before calling, otherwise the next refresh would find the same
// difference again.
void show_not_available(Props& p, Access& o, Change& c, FLT4 colour)
{
    o.set_text(" N/A ");
    o.set_background(colour);
    answer(c, p, IOREFRESH_NONE);
}

// the texts of several numbers read back and compared component by component
template <typename V>
bool differs(const std::string& shown, const V& value, const char* unit = "")
{
    // The shown text is turned back into a V, so the test is on numbers and not on how they are
    // spelled.
    const V read = TextToValue<V>(TextWithUnit(shown, unit));
    // Reading V as an array of doubles requires a type made of nothing but doubles. A V of 24
    // bytes, for example, gives 24 / 8 = 3 passes of the loop, and a plain double gives one. An
    // integer triple must not be passed here.
    const double* a = reinterpret_cast<const double*>(&read);
    const double* b = reinterpret_cast<const double*>(&value);
    // The tolerance is absolute, not relative: one component that is off by more than 1e-12 makes
    // the whole value count as changed.
    for (size_t i = 0; i < sizeof(V) / sizeof(double); i++)
        if (std::abs(a[i] - b[i]) > 1e-12) return true;
    return false;
}

// The object remembers three things: auxId is 1 while the moving mesh is on, minorId is the id of
// the trigger mesh, and textId is the name last shown. A trigger id without a mesh gives an empty
// name.
void moving_mesh(const Simulation& sim, Props& p, Access& o, Change& c)
{
    const bool on = sim.SMesh.IsMovingMeshSet();
    const int trigger = sim.SMesh.GetMovingMeshTriggerId();
    MeshBase* mesh = mesh_of(sim, trigger);
    const std::string name = mesh ? sim.SMesh.GetMeshNameByIndex(mesh_index_from_id(sim, trigger)) : std::string();
    // Off before and off now returns at once. On before and on now returns if the name is also the
    // same, so a renamed trigger mesh, or a trigger moved to a mesh of another name, is redrawn
    // although auxId stays 1.
    if ((p.auxId != 0) == on && (!on || name == p.textId)) return;
    p.auxId = on ? 1 : 0;
    if (on) {
        p.minorId = trigger;
        p.textId = name;
        o.set_text(" " + name + " ");
        o.set_background(green);
    }
    else {
        // Switching off drops the stored id and name too, so that no trigger mesh stays attached
        // to an object that reads "None".
        p.minorId = -1;
        p.textId.clear();
        o.set_text(" None ");
        o.set_background(red);
    }
    answer(c, p, IOREFRESH_NONE);
}

// An electrode's rectangle heads its line: a line whose position now holds another electrode is
// rebuilt, the listing grows and shrinks at its end.
void electrode_rect(const Simulation& sim, Props& p, Access& o, Change& c)
{
    // Here auxId is the line's position in the listing and minorId the id of the electrode it was
    // built for. Without a super-mesh transport the count is 0 and the search below leaves
    // position at -1.
    const STransport* transport = super_mesh_transport(sim);
    const int count = transport ? transport->GetNumberofElectrodes() : 0;
    int position = -1;
    for (int i = 0; i < count && position < 0; i++)
        if (transport->GetElectrodeId(i) == p.minorId) position = i;
    // Take electrodes with ids 4, 7 and 9 and remove 7. The line at position 1 still carries id 7,
    // which is now found nowhere, and 1 <= 2 - 1 holds, so it is rebuilt for electrode 9. The line
    // at position 2 fails 2 <= 1 and is left to list_continuation.
    if (p.auxId <= count - 1 && position != p.auxId) {
        const ListingLineBuilder builder = listing_line_builder(IOKIND_ELECTRODE_RECT);
        // If no builder is found for this kind of line, the object stays unchanged and nothing is
        // answered.
        if (!builder) return;
        c.lines = builder(sim, p.auxId) + "\n";
        answer(c, p, IOREFRESH_REPLACELINE);
        return;
    }
    // The last valid position is passed as count - 1, which is -1 when there are no electrodes.
    list_continuation(sim, p.auxId, count - 1, IOKIND_ELECTRODE_RECT, p, c);
    // A change to the listing goes first. The rectangle is compared only when the listing had
    // nothing to answer, so the two results do not overwrite each other in c.
    if (c.changed) return;
    value_text(ValueToTextWithUnit(electrode_info(sim, p.auxId).first, "m"), p, o, c);
}

// The ambient temperature or Robin coefficient of a mesh's heat module: "N/A" on grey without one.
template <bool ambient>
void heat_value(const Simulation& sim, Props& p, Access& o, Change& c)
{
    MeshBase* mesh = mesh_of(sim, p.minorId);
    if (!mesh) return;
    const HeatBase* heat = heat_of(*mesh);
    const std::string text = heat ? (ambient ? ValueToTextWithUnit(heat->T_ambient, "K") : ValueToTextWithUnit(heat->alpha_boundary, "W/m2K"))
                                  : std::string();
    // auxId tells whether a heat module was present at the last refresh. If that flipped, text and
    // colour are both redrawn in this branch; if it did not, the last line of the function
    // compares the value alone.
    if ((p.auxId != 0) != (heat != nullptr)) {
        p.auxId = heat ? 1 : 0;
        if (!heat) {
            show_not_available(p, o, c, gray);
            return;
        }
        // The text is written without comparing it to textId. While "N/A" is on screen textId
        // still holds the old value, so a module that returns with the same number would look
        // unchanged and "N/A" would stay.
        p.textId = text;
        o.set_text(" " + text + " ");
        o.set_background(green);
        answer(c, p, IOREFRESH_NONE);
        return;
    }
    if (heat) value_text(text, p, o, c);
}

// textId names the side and stays fixed, while auxId holds the state: -1 without a heat module,
// otherwise the insulation flag last shown.
void insulating_side(const Simulation& sim, Props& p, Access& o, Change& c)
{
    MeshBase* mesh = mesh_of(sim, p.minorId);
    if (!mesh) return;
    const HeatBase* heat = heat_of(*mesh);
    // This lambda dereferences heat, so it may be called only after heat was found to be non-null,
    // as the calls below do. A side name that matches none of the six gives 0 and is shown as
    // "No".
    auto flag = [&]() -> int {
        const std::string& side = p.textId;
        if (side == "x") return heat->insulate_px;
        if (side == "-x") return heat->insulate_nx;
        if (side == "y") return heat->insulate_py;
        if (side == "-y") return heat->insulate_ny;
        if (side == "z") return heat->insulate_pz;
        if (side == "-z") return heat->insulate_nz;
        return 0;
    };
    // Builds the whole text from the side name, for example " -x: Yes " on red for side "-x" with
    // flag 1, and stores the flag for the next comparison.
    auto show_side = [&](int insulating) {
        p.auxId = insulating;
        o.set_text(" " + p.textId + (insulating ? ": Yes " : ": No "));
        o.set_background(insulating ? red : green);
        answer(c, p, IOREFRESH_NONE);
    };
    // The two tests disagree exactly when the module came or went. With auxId -1 and a module now
    // present, true != false holds and the side is shown; with auxId 0 or 1 and no module, the
    // object goes to grey.
    if ((heat != nullptr) != (p.auxId != -1)) {
        if (!heat) {
            p.auxId = -1;
            show_not_available(p, o, c, gray);
        }
        else show_side(flag());
        return;
    }
    if (heat && flag() != p.auxId) show_side(flag());
}

// A Curie temperature, moment or coupling of a micromagnetic mesh: its value, and grey "N/A"
// while the mesh has no magnetic cells (or, for the moments, is of another type).
template <typename Text, typename Applies>
void micromagnetic_value(const Simulation& sim, Props& p, Access& o, Change& c, Text text, Applies applies)
{
    MeshBase* mesh = mesh_of(sim, p.minorId);
    // The atomistic test has to stay ahead of the cast below. static_cast checks nothing at run
    // time, so an atomistic mesh that got through would be read as a Mesh.
    if (!mesh || mesh->is_atomistic()) return;
    const Mesh& m = static_cast<const Mesh&>(*mesh);
    const bool applicable = applies(*mesh);
    // a new value shows even over "N/A"; the applicability decides the colour
    value_text(text(m), p, o, c);
    // auxId holds the applicability last shown. If it is the same, whatever value_text did above
    // is final; if it flipped, the text or "N/A" is written over that result.
    if (applicable == (p.auxId != 0)) return;
    p.auxId = applicable ? 1 : 0;
    if (applicable) {
        // show_not_available does not touch textId, so the value's text is still at hand here and
        // can be put back when the quantity applies again.
        o.set_text(" " + p.textId + " ");
        o.set_background(green);
        answer(c, p, IOREFRESH_NONE);
    }
    else show_not_available(p, o, c, gray);
}

// These tests are handed to micromagnetic_value as its applies argument. The Curie temperatures
// use has_cells, while the moments and tau depend on the mesh type instead.
bool has_cells(MeshBase& m) { return m.MagneticComputationEnabled(); }
bool ferromagnetic(MeshBase& m) { return m.GetMeshType() == MESHTYPE_FERROMAGNETIC; }
bool antiferromagnetic(MeshBase& m) { return m.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC; }

void temperature_model(const Simulation& sim, Props& p, Access& o, Change& c)
{
    MeshBase* mesh = mesh_of(sim, p.minorId);
    if (!mesh) return;
    const HeatBase* heat = heat_of(*mesh);
    // A mesh without a heat module is given type 0, the same number that selects the "N/A" text
    // below, so one comparison with auxId covers both a changed model and a module that came or
    // went.
    const int type = heat ? heat->Get_TMType() : 0;
    if (type == p.auxId) return;
    p.auxId = type;
    if (type == 0) {
        o.set_text(" N/A ");
        o.set_background(gray);
    }
    else if (type == 1 || type == 2) {
        o.set_text(type == 1 ? " 1TM " : " 2TM ");
        o.set_background(green);
    }
    answer(c, p, IOREFRESH_NONE);
}

// a memory figure in MB, compared with the cached figure widened to 64 bits and kept cut to int:
// the CPU's measured now, the GPU's as the super-mesh last recorded them
template <bool cpu, bool free>
void memory_figure(const Simulation& sim, Props& p, Access& o, Change& c)
{
    unsigned long long figure = 0;
    // The choice is made at compile time, so the GPU variants contain no call to the platform's
    // memory query.
    if constexpr (cpu) {
        const platform::MemoryStatus status = platform::memory_status();
        // The integer division drops the part below a whole MB: 8,589,934,591 bytes, one short of
        // 8192 MB, gives 8191. Changes smaller than that mostly leave the figure alone and cause
        // no redraw.
        figure = (free ? status.available_bytes : status.total_bytes) / (1024 * 1024);
    }
    else figure = free ? sim.gpuMemFree_MB : sim.gpuMemTotal_MB;
    if ((long long)figure == (long long)p.auxId) return;
    p.auxId = (int)(unsigned)figure;
    o.set_text(" " + std::to_string(figure) + " ");
    answer(c, p, IOREFRESH_NONE);
}

// a setting of the super-mesh's multilayered convolution: -1 without it
void convolution_flag(int value, const char* const* texts, int count, Props& p, Access& o, Change& c)
{
    // auxId caches the flag itself, including a negative one, so an object that already shows
    // "N/A" for -1 is not redrawn.
    if (value == p.auxId) return;
    p.auxId = value;
    // The range check protects the index into texts, so count has to equal the length of the array
    // passed. With three texts, value 2 shows the third on green, 0 shows the first on red, and -1
    // or 3 ends in "N/A".
    if (value >= 0 && value < count) {
        o.set_text(texts[value]);
        o.set_background(value == 0 ? red : green);
    }
    else {
        o.set_text(" N/A ");
        o.set_background(gray);
    }
    answer(c, p, IOREFRESH_NONE);
}

template <int component>
void mesh_pbc(const Simulation& sim, Props& p, Access& o, Change& c)
{
    MeshBase* mesh = mesh_of(sim, p.minorId);
    if (!mesh) return;
    // a demag-type module keeps its own periodic images, otherwise the mesh's magnetic ones count
    const bool demag = mesh->IsModuleSet(MOD_DEMAG) || (mesh->is_atomistic() && mesh->IsModuleSet(MOD_DIPOLEDIPOLE));
    // The module is looked at again on each refresh, so adding or removing it can change the
    // number shown even if neither set of images was edited.
    const INT3 v = demag ? sim.SMesh.Get_Demag_PBC_Images(mesh) : mesh->Get_Magnetic_PBC();
    // The template argument picks the axis: 0 is x, 1 is y and anything else z. A count of 10 is
    // shown as " 10 " on green, and 0 on red.
    const int value = component == 0 ? v.x : component == 1 ? v.y : v.z;
    if (value == p.auxId) return;
    p.auxId = value;
    o.set_text(" " + std::to_string(value) + " ");
    o.set_background(value ? green : red);
    answer(c, p, IOREFRESH_NONE);
}

template <int component>
void super_mesh_pbc(const Simulation& sim, Props& p, Access& o, Change& c)
{
    // minorId is no mesh id here. It is 0 while "N/A" is shown and 1 while a number is shown;
    // auxId holds the number.
    const bool sdemag = sim.SMesh.HasSuperMeshModule(MOD_SDEMAG);
    if (p.minorId != 0 && !sdemag) {
        p.auxId = 0;
        p.minorId = 0;
        show_not_available(p, o, c, gray);
        return;
    }
    // Reached without the module only if "N/A" is already on screen, so there is nothing to
    // redraw.
    if (!sdemag) return;
    // The null mesh argument asks for the super-mesh's own images, where mesh_pbc passes the mesh
    // it is about.
    const INT3 v = sim.SMesh.Get_Demag_PBC_Images(nullptr);
    const int value = component == 0 ? v.x : component == 1 ? v.y : v.z;
    // Comparing auxId alone is not enough. After "N/A" it is 0, so a module that comes back with 0
    // images would look unchanged; minorId being 0 forces the redraw.
    if (value == p.auxId && p.minorId != 0) return;
    p.minorId = 1;
    p.auxId = value;
    o.set_text(" " + std::to_string(value) + " ");
    o.set_background(value ? green : red);
    answer(c, p, IOREFRESH_NONE);
}

// a user constant: rewritten when the list's entry at its position changed; the listing grows
// and shrinks at its end
void user_constant(const Simulation& sim, Props& p, Access& o, Change& c)
{
    // auxId is the object's position in the list, and minorId the position for which the text was
    // last written.
    const int position = p.auxId, count = SimulationSharedData::userConstants.size();
    if (position >= 0 && position < count) {
        const std::string text = sim.MakeUserConstantText(position);
        // Testing minorId as well as the text means that an object whose position has changed is
        // written even if both entries read the same.
        if (p.minorId != position || text != p.textId) {
            p.minorId = position;
            p.textId = text;
            o.set_text(" " + text + " ");
            // the refresh action stays: a tail of the listing still takes the constants added
            c.changed = true;
        }
    }
    // This runs after a rewrite too, so one refresh can renew the text and also extend or shorten
    // the listing. A position beyond the end skips the rewrite and comes straight here.
    list_continuation(sim, position, count - 1, IOKIND_USER_CONSTANT, p, c);
}

// The skyrmion-tracking diameter multiplier: grey "N/A" (auxId -1) while it is 0, the value on
// green otherwise.
void skypos_multiplier(const Simulation& sim, Props& p, Access& o, Change& c)
{
    MeshBase* mesh = mesh_of(sim, p.minorId);
    if (!mesh) return;
    const double d = mesh->Get_skypos_dmul();
    if (d == 0.0) {
        // Both marks must be in place before the refresh is skipped; if one of them is missing,
        // the "N/A" state is written again in full.
        if (p.auxId == -1 && p.textId == "N/A") return;
        p.auxId = -1;
        p.textId = "N/A";
        show_not_available(p, o, c, gray);
        return;
    }
    // Coming back from "N/A" needs its own branch, because the colour has to change together with
    // the text and "N/A" is not a number to compare with.
    if (p.textId == "N/A") {
        p.textId = ValueToText(d);
        o.set_text(" " + p.textId + " ");
        o.set_background(green);
        answer(c, p, IOREFRESH_NONE);
        return;
    }
    // The comparison is made on the printed text, so a change too small to alter the printed
    // number ends here.
    if (ValueToText(d) == p.textId) return;
    numeric_update(d, p, o, c);
}

template <int setting>
void monte_carlo(const Simulation& sim, Props& p, Access& o, Change& c)
{
    MeshBase* mesh = mesh_of(sim, p.minorId);
    // A negative auxId takes the object out of the refresh, whatever the mesh says.
    if (!mesh || p.auxId < 0) return;
    // The label for a true flag comes first in flag_change, so mc_parallel is negated: parallel
    // off gives true and with it "Serial".
    if constexpr (setting == 0) flag_change(!mesh->mc_parallel, p, o, c, "Serial", "Parallel", nullptr, nullptr);
    else if constexpr (setting == 1) {
        const bool constrained = mesh->mc_constrain;
        // An unchanged classical state returns without a look at the direction; an unchanged
        // constrained state returns only if cmc_n matches the text. The order matters: on a switch
        // from "Classical" the auxId test already fails, so that word is not parsed as a vector.
        if ((p.auxId != 0) == constrained && (!constrained || !differs(p.textId, mesh->cmc_n))) return;
        p.auxId = constrained ? 1 : 0;
        p.textId = constrained ? ValueToText(mesh->cmc_n) : "Classical";
        o.set_text(" " + p.textId + " ");
        answer(c, p, IOREFRESH_NONE);
    }
    else flag_change(mesh->mc_disabled, p, o, c, "Disabled", "Enabled", &red, &green);
}

template <typename V>
void vector_setting(const V& value, Props& p, Access& o, Change& c, const char* unit = "")
{
    // Because differs compares numbers, a text that is spelled differently but means the same
    // value is kept as it stands. The unit has to be the same one the text was written with.
    if (!differs(p.textId, value, unit)) return;
    p.textId = *unit ? ValueToTextWithUnit(value, unit) : ValueToText(value);
    o.set_text(" " + p.textId + " ");
    answer(c, p, IOREFRESH_NONE);
}

// Null if there is no display or it has no mesh window. The display rules below then leave their
// objects as they are.
const TavikMeshWindow* mesh_window(const Simulation& sim) { return sim.TD ? sim.TD->ptMeshWin : nullptr; }

// The table is filled once, by a lambda run during static initialisation, and is constant from
// then on. An entry pairs a kind of object with the function that refreshes it, so a new kind
// needs an entry here to be covered by this table.
const ObjectStateRules option_rules = [] {
    ObjectStateRules r;
    r.push_back({IOKIND_MOVING_MESH, moving_mesh});
    r.push_back({IOKIND_MOVING_MESH_THRESHOLD, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     value_text(ValueToText(sim.SMesh.GetMovingMeshThreshold()), p, o, c);
                 }});
    r.push_back({IOKIND_ELECTRODE_RECT, electrode_rect});
    r.push_back({IOKIND_ELECTRODE_POTENTIAL, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     value_text(ValueToTextWithUnit(electrode_info(sim, p.minorId).second, "V"), p, o, c);
                 }});
    // Without a transport the test is false, so the electrode is shown as not being the ground.
    // The texts are passed as null because only the colours carry this state.
    r.push_back({IOKIND_ELECTRODE_GROUND, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     const STransport* t = super_mesh_transport(sim);
                     flag_change(t && t->GetGroundElectrodeIndex() == p.minorId, p, o, c, nullptr, nullptr, &green, &red);
                 }});
    r.push_back({IOKIND_POWER_SUPPLY, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     const STransport* t = super_mesh_transport(sim);
                     flag_change(t && t->constant_current_source, p, o, c, "constant current", "constant voltage", nullptr, nullptr);
                 }});
    // The solver settings from here to the damping fall back to zero or to a default-built value
    // when the super-mesh has no transport, rather than being skipped.
    r.push_back({IOKIND_TSOLVER_ERROR_V, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     const STransport* t = super_mesh_transport(sim);
                     numeric_update(t ? t->errorMaxLaplace : 0.0, p, o, c);
                 }});
    r.push_back({IOKIND_TSOLVER_TIMEOUT_V, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     const STransport* t = super_mesh_transport(sim);
                     number_update(t ? t->maxLaplaceIterations : 0, p, o, c);
                 }});
    r.push_back({IOKIND_TSOLVER_ERROR_S, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     const STransport* t = super_mesh_transport(sim);
                     numeric_update(t ? t->s_errorMax : 0.0, p, o, c);
                 }});
    r.push_back({IOKIND_TSOLVER_TIMEOUT_S, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     const STransport* t = super_mesh_transport(sim);
                     number_update(t ? t->s_maxIterations : 0, p, o, c);
                 }});
    r.push_back({IOKIND_SOR_DAMPING, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     const STransport* t = super_mesh_transport(sim);
                     value_text(ValueToText(t ? t->GetSORDamping() : DBL2()), p, o, c);
                 }});
    r.push_back({IOKIND_BASE_TEMPERATURE, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     if (MeshBase* mesh = mesh_of(sim, p.minorId)) value_text(ValueToTextWithUnit(mesh->base_temperature, "K"), p, o, c);
                 }});
    r.push_back({IOKIND_AMBIENT_TEMPERATURE, heat_value<true>});
    r.push_back({IOKIND_ROBIN_ALPHA, heat_value<false>});
    r.push_back({IOKIND_INSULATING_SIDE, insulating_side});
    r.push_back({IOKIND_CURIE_TEMPERATURE, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     micromagnetic_value(sim, p, o, c, [](const Mesh& m) { return ValueToTextWithUnit(m.T_Curie, "K"); }, has_cells);
                 }});
    // This rule reads current_value of a material parameter, whereas the one above reads the plain
    // member T_Curie; the two can differ and have separate objects.
    r.push_back({IOKIND_MATERIAL_CURIE_TEMPERATURE, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     micromagnetic_value(
                         sim, p, o, c, [](const Mesh& m) { return ValueToTextWithUnit(m.T_Curie_material.current_value, "K"); }, has_cells);
                 }});
    r.push_back({IOKIND_ATOMIC_MOMENT, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     micromagnetic_value(
                         sim, p, o, c, [](const Mesh& m) { return ValueToTextWithUnit(m.atomic_moment.current_value, "uB"); }, ferromagnetic);
                 }});
    r.push_back({IOKIND_ATOMIC_MOMENT_AFM, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     micromagnetic_value(
                         sim, p, o, c, [](const Mesh& m) { return ValueToTextWithUnit(m.atomic_moment_AFM.current_value, "uB"); },
                         antiferromagnetic);
                 }});
    r.push_back({IOKIND_TAU, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     micromagnetic_value(sim, p, o, c, [](const Mesh& m) { return tau_text(m); }, antiferromagnetic);
                 }});
    r.push_back({IOKIND_TEMPERATURE_MODEL, temperature_model});
    r.push_back({IOKIND_GPU_FREE_MEMORY, memory_figure<false, true>});
    r.push_back({IOKIND_GPU_TOTAL_MEMORY, memory_figure<false, false>});
    r.push_back({IOKIND_CPU_FREE_MEMORY, memory_figure<true, true>});
    r.push_back({IOKIND_CPU_TOTAL_MEMORY, memory_figure<true, false>});
    // As with the Monte Carlo rules, a negative auxId keeps the object from being refreshed.
    r.push_back({IOKIND_EXCHANGE_COUPLED_MESHES, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     MeshBase* mesh = mesh_of(sim, p.minorId);
                     if (!mesh || p.auxId < 0) return;
                     flag_rule(mesh->GetMeshExchangeCoupling(), p, o, c);
                 }});
    r.push_back({IOKIND_ROUGHNESS_REFINEMENT, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     MeshBase* mesh = mesh_of(sim, p.minorId);
                     if (!mesh) return;
                     const std::string refine = roughness_refine_text(*mesh);
                     // An empty text means that the mesh has no refinement to show, and auxId
                     // remembers which of the two cases is on screen.
                     const bool has = !refine.empty();
                     if (has != (p.auxId != 0)) {
                         p.auxId = has ? 1 : 0;
                         if (!has) {
                             show_not_available(p, o, c, red);
                             return;
                         }
                         // Written directly for the same reason as in heat_value: textId may still
                         // hold this very text from before "N/A" was shown.
                         p.textId = refine;
                         o.set_text(" " + refine + " ");
                         o.set_background(green);
                         answer(c, p, IOREFRESH_NONE);
                     }
                     if (has) value_text(refine, p, o, c);
                 }});
    r.push_back({IOKIND_MULTICONV, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     static const char* const texts[] = {" Off ", " On "};
                     convolution_flag(sim.SMesh.GetMultilayerConvolutionFlag(), texts, 2, p, o, c);
                 }});
    r.push_back({IOKIND_MULTICONV_2D, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     static const char* const texts[] = {" Off ", " 2D meshes ", " 2D layered "};
                     convolution_flag(sim.SMesh.GetForce2DConvolutionFlag(), texts, 3, p, o, c);
                 }});
    r.push_back({IOKIND_MULTICONV_DEFAULT_N, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     static const char* const texts[] = {" Off ", " On "};
                     convolution_flag(sim.SMesh.GetUseDefaultNFlag(), texts, 2, p, o, c);
                 }});
    r.push_back({IOKIND_MULTICONV_COMMON_N, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     const SZ3 n = sim.SMesh.GetCommonCellCount();
                     const std::string text = ValueToText(n);
                     // textId keeps the text of the cell count even while "N/A" is on screen, so a
                     // count that stays zero returns here and is not redrawn.
                     if (text == p.textId) return;
                     p.textId = text;
                     // All three components must be zero for "N/A"; a count with a single non-zero
                     // component is shown as a number.
                     const bool zero = n.x == 0 && n.y == 0 && n.z == 0;
                     p.auxId = zero ? -1 : 0;
                     o.set_text(zero ? " N/A " : " " + text + " ");
                     o.set_background(zero ? gray : green);
                     answer(c, p, IOREFRESH_NONE);
                 }});
    // the materials database's file name as it is, no conversion
    r.push_back({IOKIND_MATERIALS_DB,
                 [](const Simulation& sim, Props& p, Access& o, Change& c) { value_text(sim.materialsDB.mdbFile, p, o, c); }});
    r.push_back({IOKIND_GPU_KERNELS, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     const int on = sim.SMesh.kernel_initialize_on_gpu ? 1 : 0;
                     if (on == p.auxId) return;
                     p.auxId = on;
                     o.set_text(on ? " On " : " Off ");
                     o.set_background(on ? green : red);
                     answer(c, p, IOREFRESH_NONE);
                 }});
    r.push_back({IOKIND_ASTEP_ERR_FAIL,
                 [](const Simulation& sim, Props& p, Access& o, Change& c) { numeric_update(sim.SMesh.GetStepErrorLimit(), p, o, c); }});
    // The step sizes come from one triple: x feeds this object, y the minimum and z the maximum
    // below.
    r.push_back({IOKIND_ASTEP_DT_INCR,
                 [](const Simulation& sim, Props& p, Access& o, Change& c) { numeric_update(sim.SMesh.GetStepSizeLimits().x, p, o, c, "s"); }});
    r.push_back({IOKIND_ASTEP_DT_MIN,
                 [](const Simulation& sim, Props& p, Access& o, Change& c) { numeric_update(sim.SMesh.GetStepSizeLimits().y, p, o, c, "s"); }});
    r.push_back({IOKIND_ASTEP_DT_MAX,
                 [](const Simulation& sim, Props& p, Access& o, Change& c) { numeric_update(sim.SMesh.GetStepSizeLimits().z, p, o, c, "s"); }});
    r.push_back({IOKIND_PBC_X, mesh_pbc<0>});
    r.push_back({IOKIND_PBC_Y, mesh_pbc<1>});
    r.push_back({IOKIND_PBC_Z, mesh_pbc<2>});
    r.push_back({IOKIND_SMESH_PBC_X, super_mesh_pbc<0>});
    r.push_back({IOKIND_SMESH_PBC_Y, super_mesh_pbc<1>});
    r.push_back({IOKIND_SMESH_PBC_Z, super_mesh_pbc<2>});
    r.push_back({IOKIND_INDIVIDUAL_SHAPE,
                 [](const Simulation& sim, Props& p, Access& o, Change& c) { flag_rule(sim.shape_change_individual, p, o, c); }});
    r.push_back({IOKIND_IMAGE_CROPPING, [](const Simulation& sim, Props& p, Access& o, Change& c) { vector_setting(sim.image_cropping, p, o, c); }});
    r.push_back({IOKIND_USER_CONSTANT, user_constant});
    r.push_back({IOKIND_SKYPOS_MUL, skypos_multiplier});
    r.push_back({IOKIND_DWPOS_COMPONENT, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     static const char* const texts[] = {" Auto ", " x ", " y ", " z "};
                     const int v = sim.SMesh.dwpos_component;
                     if (v == p.auxId) return;
                     p.auxId = v;
                     // The texts start at -1, hence the shift: -1 picks " Auto " at index 0 and 2
                     // picks " z " at index 3. The check keeps the index within the four texts.
                     if (v >= -1 && v <= 2) o.set_text(texts[v + 1]);
                     answer(c, p, IOREFRESH_NONE);
                 }});
    r.push_back({IOKIND_MC_COMPUTATION_TYPE, monte_carlo<0>});
    r.push_back({IOKIND_MC_ALGORITHM_TYPE, monte_carlo<1>});
    r.push_back({IOKIND_MC_STATUS, monte_carlo<2>});
    r.push_back({IOKIND_MC_COMPUTEFIELDS, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     flag_change(sim.SMesh.computefields_if_MC, p, o, c, "Enabled", "Disabled", &green, &red);
                 }});
    r.push_back({IOKIND_SHAPE_ROTATION, [](const Simulation& sim, Props& p, Access& o, Change& c) { vector_setting(sim.shape_rotation, p, o, c); }});
    r.push_back({IOKIND_SHAPE_REPETITIONS, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     const std::string text = ValueToText(sim.shape_repetitions);
                     // The repetitions are integers, so they are compared exactly as an INT3;
                     // differs would read their bytes as doubles.
                     if (TextToValue<INT3>(TextWithUnit(p.textId, "")) == sim.shape_repetitions) return;
                     value_text(text, p, o, c);
                 }});
    r.push_back({IOKIND_SHAPE_DISPLACEMENT,
                 [](const Simulation& sim, Props& p, Access& o, Change& c) { vector_setting(sim.shape_displacement, p, o, c, "m"); }});
    r.push_back({IOKIND_SHAPE_METHOD, [](const Simulation& sim, Props& p, Access& o, Change& c) { value_text(sim.shape_method, p, o, c); }});
    r.push_back({IOKIND_DISPLAY_DETAIL, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     if (const TavikMeshWindow* w = mesh_window(sim)) value_text(ValueToTextWithUnit(w->GetDetailLevel(), "m"), p, o, c);
                 }});
    // The three thresholds are the components x, y and z of one triple, read from the window on
    // each refresh.
    r.push_back({IOKIND_RENDER_THRESHOLD_1, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     if (const TavikMeshWindow* w = mesh_window(sim)) number_update(w->GetRenderThresholds().x, p, o, c);
                 }});
    r.push_back({IOKIND_RENDER_THRESHOLD_2, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     if (const TavikMeshWindow* w = mesh_window(sim)) number_update(w->GetRenderThresholds().y, p, o, c);
                 }});
    r.push_back({IOKIND_RENDER_THRESHOLD_3, [](const Simulation& sim, Props& p, Access& o, Change& c) {
                     if (const TavikMeshWindow* w = mesh_window(sim)) number_update(w->GetRenderThresholds().z, p, o, c);
                 }});
    return r;
}();

} // namespace

// Hands out a reference to the table itself, not a copy, and it stays valid for the whole run.
// Callers have to wait until static initialisation is over, since its order between source files
// is not fixed.
const ObjectStateRules& object_state_rules_options() { return option_rules; }
