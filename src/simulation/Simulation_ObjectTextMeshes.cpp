// Interactive object texts of meshes and the super-mesh: mesh names in the per-mesh listings,
// rectangles and cell sizes, periodic boundaries, the display choices and the moving mesh.

#include "meshes/Mesh.h"
#include "modules/Roughness.h"
#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"

using namespace object_text;

namespace {

using P = std::vector<std::string>;
using R = std::optional<ObjectTextParts>;

// The text is a position in the mesh list, not a mesh id. Positions run from 0 to size() - 1: with
// two meshes, "0" and "1" find one, while "2" and "-1" give nullptr. Callers turn nullptr into
// std::nullopt, which stands for no object.
MeshBase* mesh_from(const Simulation& sim, const std::string& indexText)
{
    int index = read_int(indexText);
    if (index < 0 || index >= sim.SMesh.size()) return nullptr;
    return sim.SMesh.pMesh[index];
}

// a mesh name object: aux id 1 lets the listing grow by meshes added later
template <int auxId>
R mesh_name(const Simulation& sim, const P& p)
{
    std::string name;
    int meshId;
    // p[0] is the row of the mesh in the listing. meshId has no value before this call, so nothing
    // may be built from it when mesh_at returns false.
    if (!mesh_at(sim, read_int(p[0]), name, meshId)) return std::nullopt;
    // The minor id is the id of the mesh and not its row, and the name goes in twice, as the shown
    // text and as the aux text.
    return ObjectTextParts{name, meshId, auxId, name, io_colour::green()};
}

// Serves more than lengths: temperatures, moments and couplings come through here too. The text is
// stored both as the shown text and as the aux text, so the two start out equal.
ObjectTextParts length_value(const std::string& text, int minorId, int auxId)
{
    return ObjectTextParts{text, minorId, auxId, text, io_colour::green()};
}
// The minor id still identifies the mesh when there is no value to show. The aux id is the
// caller's mark for this state: 0 beside the 1 of a present value, or -1 for the linked cell size.
ObjectTextParts not_available(int minorId, int auxId, FLT4 colour = io_colour::red())
{
    return ObjectTextParts{"N/A", minorId, auxId, "N/A", colour};
}

// a cell size shown while the mesh has the computation it belongs to
template <typename Condition, typename Cellsize>
R cellsize_of(const Simulation& sim, const P& p, Condition condition, Cellsize cellsize)
{
    MeshBase* mesh = mesh_from(sim, p[0]);
    if (!mesh) return std::nullopt;
    // The condition is tested before the cell size is read, because the cellsize function may
    // depend on it: the one for h_s casts to Mesh. The aux id tells the two outcomes apart, 0 for
    // "N/A" and 1 for a value.
    if (!condition(*mesh)) return not_available(mesh->get_id(), 0);
    return length_value(ValueToTextWithUnit(cellsize(*mesh), "m"), mesh->get_id(), 1);
}

// Both tests are needed: the first asks whether there is anything magnetic to show, the second
// keeps atomistic meshes away from code that casts to Mesh.
bool micromagnetic_mesh(MeshBase& m) { return m.MagneticComputationEnabled() && !m.is_atomistic(); }

R pbc_of_mesh(const Simulation& sim, const P& p)
{
    MeshBase* mesh = mesh_from(sim, p[0]);
    if (!mesh) return std::nullopt;
    // The mesh is looked up just for its id. The text "0", the aux id 0 and the red colour are the
    // same for x, y and z, as the three kinds share this maker.
    return ObjectTextParts{"0", mesh->get_id(), 0, "", io_colour::red()};
}

// The caller's text is passed through unparsed, and both ids are -1 because no mesh is looked up.
R caller_text(const Simulation&, const P& p) { return ObjectTextParts{p[0], -1, -1, p[0], io_colour::green()}; }

// A value of the mesh's heat module: the heat solver does not exist yet, so every mesh reads as
// one without it (the value 0).
template <int unitIndex>
R heat_value(const Simulation& sim, const P& p)
{
    // Indexed by the template argument: 0 gives K for the ambient temperature, 1 gives W/m2K for
    // IOKIND_ROBIN_ALPHA. The index is not checked, so a further instantiation needs its own entry
    // here.
    static const char* const units[] = {"K", "W/m2K"};
    MeshBase* mesh = mesh_from(sim, p[0]);
    if (!mesh) return std::nullopt;
    return length_value(ValueToTextWithUnit(0.0, units[unitIndex]), mesh->get_id(), 1);
}

} // namespace

// the four Tc couplings tau11, tau22, tau12, tau21 as plain numbers
std::string tau_text(const Mesh& mesh)
{
    // The tau_ii pair goes first: tau_ii = (1, 2) with tau_ij = (3, 4) is written in the order 1,
    // 2, 3, 4.
    const DBL2 ii = mesh.tau_ii.current_value, ij = mesh.tau_ij.current_value;
    return ValueToText(DBL4(ii.x, ii.y, ij.x, ij.y));
}

// the roughness refinement of a mesh as three numbers; empty without a roughness module
std::string roughness_refine_text(MeshBase& mesh)
{
    // The empty string is a signal to the caller: the maker for the roughness refinement tests for
    // it and shows a gray "N/A" in place of the numbers.
    if (!mesh.IsModuleSet(MOD_ROUGHNESS)) return std::string();
    // The modules are searched by type. For a module of another type the cast gives a null pointer
    // and the search goes on; the first Roughness found supplies the value.
    for (int i = 0; i < mesh.pMod.size(); i++)
        if (const Roughness* roughness = dynamic_cast<const Roughness*>(mesh.pMod[i])) return ValueToText(roughness->refine);
    // Reached when the module counts as set but the list holds no Roughness object; the caller
    // sees the same empty answer as without the module.
    return std::string();
}

namespace {

// Neither the simulation nor the parameters are read, so the three super-mesh directions share one
// fixed object. It is a gray "N/A", where the direction of a single mesh starts as a red "0".
R smesh_pbc(const Simulation&, const P&) { return ObjectTextParts{"N/A", 0, 0, "", io_colour::gray()}; }

// A Curie temperature, moment or coupling of a micromagnetic mesh; "N/A" for an atomistic one.
template <typename Value>
R micromagnetic_value(const Simulation& sim, const P& p, Value value)
{
    MeshBase* mesh = mesh_from(sim, p[0]);
    if (!mesh) return std::nullopt;
    // This test has to come before the cast below: static_cast checks nothing at run time, and the
    // value function reads members of Mesh.
    if (mesh->is_atomistic()) return not_available(mesh->get_id(), 0);
    return length_value(value(static_cast<const Mesh&>(*mesh)), mesh->get_id(), 1);
}

// a Monte Carlo setting of a mesh, built in a fixed first state the refresher corrects
template <int auxId, bool on>
R monte_carlo(const Simulation& sim, const P& p, const char* text)
{
    // The template arguments fix the aux id and the colour. The status kind uses <1, false> and so
    // starts red with aux id 1; the computation and algorithm kinds use <0, true> and start green
    // with aux id 0.
    MeshBase* mesh = mesh_from(sim, p[0]);
    if (!mesh) return std::nullopt;
    return ObjectTextParts{text, mesh->get_id(), auxId, "", on ? io_colour::green() : io_colour::red()};
}

// Each entry pairs an object kind with a function that takes the simulation and the caller's
// parameters and returns the parts, or std::nullopt for no object. The makers index p directly, so
// the caller must supply what a kind reads: p[0] where a mesh is looked up, and p[1] as well for
// an insulating side.
const ObjectTextMakers mesh_makers = {
    {IOKIND_MESH_FOR_PARAMS, mesh_name<0>},
    {IOKIND_MESH_FOR_PARAMS_TEMP, mesh_name<0>},
    {IOKIND_MESH_FOR_PARAMS_VAR, mesh_name<0>},
    {IOKIND_MESH_FOR_MODULES, mesh_name<1>},
    {IOKIND_MESH_FOR_DISPLAY_MODULES, mesh_name<1>},
    {IOKIND_MESH_FOR_MESHLIST, mesh_name<1>},
    {IOKIND_MESH_FOR_DISPLAY, mesh_name<1>},
    {IOKIND_MESH_FOR_TEMPERATURE, mesh_name<1>},
    {IOKIND_MESH_FOR_HEAT_BOUNDARIES, mesh_name<1>},
    {IOKIND_MESH_FOR_CURIE, mesh_name<1>},
    {IOKIND_MESH_FOR_TEMP_MODEL, mesh_name<1>},
    {IOKIND_MESH_FOR_PBC, mesh_name<1>},
    {IOKIND_MESH_FOR_EXCHANGE_COUPLING, mesh_name<1>},
    {IOKIND_MESH_FOR_STOCH_CELLSIZE, mesh_name<1>},
    {IOKIND_MESH_FOR_MACROCELL, mesh_name<1>},
    {IOKIND_MESH_FOR_SKYPOS_MUL, mesh_name<1>},
    {IOKIND_MESH_FOR_MONTE_CARLO, mesh_name<1>},
    {IOKIND_FM_SMESH_RECT, [](const Simulation& sim, const P&) -> R { return length_value(ValueToTextWithUnit(sim.SMesh.sMeshRect_fm, "m"), 0, 0); }},
    {IOKIND_E_SMESH_RECT, [](const Simulation& sim, const P&) -> R { return length_value(ValueToTextWithUnit(sim.SMesh.sMeshRect_e, "m"), 0, 0); }},
    {IOKIND_FM_SMESH_CELLSIZE, [](const Simulation& sim, const P&) -> R { return length_value(ValueToTextWithUnit(sim.SMesh.h_fm, "m"), 0, 0); }},
    {IOKIND_E_SMESH_CELLSIZE, [](const Simulation& sim, const P&) -> R { return length_value(ValueToTextWithUnit(sim.SMesh.h_e, "m"), 0, 0); }},
    {IOKIND_MESH_RECT,
     [](const Simulation& sim, const P& p) -> R {
         MeshBase* mesh = mesh_from(sim, p[0]);
         if (!mesh) return std::nullopt;
         // The rectangle does not depend on what the mesh computes, so there is no condition and
         // no "N/A" case. The aux id is 0, not the 1 that a present cell size gets.
         return length_value(ValueToTextWithUnit(mesh->meshRect, "m"), mesh->get_id(), 0);
     }},
    {IOKIND_FM_CELLSIZE,
     [](const Simulation& sim, const P& p) -> R {
         // Only the magnetic computation is asked about, so an atomistic mesh that has it shows
         // its h too, unlike the h_s kind below.
         return cellsize_of(sim, p, [](MeshBase& m) { return m.MagneticComputationEnabled(); }, [](MeshBase& m) { return m.h; });
     }},
    {IOKIND_E_CELLSIZE,
     [](const Simulation& sim, const P& p) -> R {
         // The electric, thermal and mechanical kinds follow one pattern, a computation test
         // paired with its own cell size (h_e, h_t, h_m). Keep the pairs matched, or a size would
         // show while its computation is off.
         return cellsize_of(sim, p, [](MeshBase& m) { return m.ElectricComputationEnabled(); }, [](MeshBase& m) { return m.h_e; });
     }},
    {IOKIND_T_CELLSIZE,
     [](const Simulation& sim, const P& p) -> R {
         return cellsize_of(sim, p, [](MeshBase& m) { return m.ThermalComputationEnabled(); }, [](MeshBase& m) { return m.h_t; });
     }},
    {IOKIND_M_CELLSIZE,
     [](const Simulation& sim, const P& p) -> R {
         return cellsize_of(sim, p, [](MeshBase& m) { return m.MechanicalComputationEnabled(); }, [](MeshBase& m) { return m.h_m; });
     }},
    {IOKIND_S_CELLSIZE,
     [](const Simulation& sim, const P& p) -> R {
         // The cast to Mesh relies on micromagnetic_mesh having turned atomistic meshes away; a
         // weaker condition here would make it invalid.
         return cellsize_of(sim, p, micromagnetic_mesh, [](MeshBase& m) { return static_cast<Mesh&>(m).h_s; });
     }},
    {IOKIND_LINK_S_CELLSIZE,
     [](const Simulation& sim, const P& p) -> R {
         MeshBase* mesh = mesh_from(sim, p[0]);
         if (!mesh) return std::nullopt;
         // A link that does not apply carries aux id -1, where the cell sizes use 0; a link that
         // is on carries 1.
         if (!micromagnetic_mesh(*mesh)) return not_available(mesh->get_id(), -1);
         return ObjectTextParts{"On", mesh->get_id(), 1, "", io_colour::green()};
     }},
    // atomistic meshes do not exist yet: every mesh reads as one without a macrocell
    {IOKIND_MACROCELL_SIZE,
     [](const Simulation& sim, const P& p) -> R {
         MeshBase* mesh = mesh_from(sim, p[0]);
         if (!mesh) return std::nullopt;
         return not_available(mesh->get_id(), 0);
     }},
    {IOKIND_DISPLAY_THRESHOLD_TRIGGER, [](const Simulation&, const P&) -> R { return ObjectTextParts{"Z", -1, 3, "", io_colour::green()}; }},
    {IOKIND_SMESH_VECREP, [](const Simulation&, const P&) -> R { return ObjectTextParts{"full", 0, 0, "", io_colour::green()}; }},
    {IOKIND_MOVING_MESH,
     [](const Simulation& sim, const P&) -> R {
         // The trigger id is asked for only once a moving mesh is known to be set. Without one the
         // object is a red "None" with aux id 0; with one it shows the mesh name with aux id 1.
         if (!sim.SMesh.IsMovingMeshSet()) return ObjectTextParts{"None", -1, 0, "", io_colour::red()};
         // This is a mesh id, not a position, so it cannot index pMesh. The loop below compares
         // ids and takes the key at the matching position; the name stays empty if no mesh carries
         // the id.
         int id = sim.SMesh.GetMovingMeshTriggerId();
         std::string name;
         for (int i = 0; i < sim.SMesh.size(); i++)
             if (sim.SMesh.pMesh[i]->get_id() == id) name = sim.SMesh.GetMeshKey(i);
         return ObjectTextParts{name, id, 1, name, io_colour::green()};
     }},
    {IOKIND_MOVING_MESH_SYMMETRY, [](const Simulation&, const P&) -> R { return ObjectTextParts{"Antisymmetric", 0, 1, "", io_colour::green()}; }},
    {IOKIND_MOVING_MESH_THRESHOLD, [](const Simulation&, const P&) -> R { return ObjectTextParts{"0", 0, 0, "0", io_colour::green()}; }},
    {IOKIND_DUAL_DISPLAY_TRANSPARENCY, caller_text},
    {IOKIND_DISPLAY_THRESHOLDS, caller_text},
    {IOKIND_MESH_VECREP,
     [](const Simulation& sim, const P& p) -> R {
         MeshBase* mesh = mesh_from(sim, p[0]);
         if (!mesh) return std::nullopt;
         // Starts with the same text as the super-mesh kind, but with the id of the mesh where
         // that one has 0.
         return ObjectTextParts{"full", mesh->get_id(), 0, "", io_colour::green()};
     }},
    {IOKIND_BASE_TEMPERATURE,
     [](const Simulation& sim, const P& p) -> R {
         MeshBase* mesh = mesh_from(sim, p[0]);
         if (!mesh) return std::nullopt;
         return length_value(ValueToTextWithUnit(static_cast<Mesh*>(mesh)->base_temperature, "K"), mesh->get_id(), -1);
     }},
    {IOKIND_AMBIENT_TEMPERATURE, heat_value<0>},
    {IOKIND_ROBIN_ALPHA, heat_value<1>},
    {IOKIND_INSULATING_SIDE,
     [](const Simulation& sim, const P& p) -> R {
         MeshBase* mesh = mesh_from(sim, p[0]);
         if (!mesh) return std::nullopt;
         // p[1] names the side. A side "x" shows as "x: No" while the aux text keeps "x" alone, so
         // the side can be read back without taking the shown text apart.
         return ObjectTextParts{p[1] + ": No", mesh->get_id(), 0, p[1], io_colour::green()};
     }},
    {IOKIND_TEMPERATURE_MODEL,
     [](const Simulation& sim, const P& p) -> R {
         MeshBase* mesh = mesh_from(sim, p[0]);
         if (!mesh) return std::nullopt;
         return ObjectTextParts{" 1TM ", mesh->get_id(), 1, "", io_colour::green()};
     }},
    {IOKIND_CURIE_TEMPERATURE,
     [](const Simulation& sim, const P& p) -> R {
         // T_Curie is a plain member, whereas the material Curie temperature and the atomic
         // moments below are read through current_value.
         return micromagnetic_value(sim, p, [](const Mesh& m) { return ValueToTextWithUnit(m.T_Curie, "K"); });
     }},
    {IOKIND_MATERIAL_CURIE_TEMPERATURE,
     [](const Simulation& sim, const P& p) -> R {
         return micromagnetic_value(sim, p, [](const Mesh& m) { return ValueToTextWithUnit(m.T_Curie_material.current_value, "K"); });
     }},
    {IOKIND_ATOMIC_MOMENT,
     [](const Simulation& sim, const P& p) -> R {
         return micromagnetic_value(sim, p, [](const Mesh& m) { return ValueToTextWithUnit(m.atomic_moment.current_value, "uB"); });
     }},
    {IOKIND_ATOMIC_MOMENT_AFM,
     [](const Simulation& sim, const P& p) -> R {
         return micromagnetic_value(sim, p, [](const Mesh& m) { return ValueToTextWithUnit(m.atomic_moment_AFM.current_value, "uB"); });
     }},
    {IOKIND_TAU,
     [](const Simulation& sim, const P& p) -> R {
         return micromagnetic_value(sim, p, [](const Mesh& m) { return tau_text(m); });
     }},
    {IOKIND_ROUGHNESS_REFINEMENT,
     [](const Simulation& sim, const P& p) -> R {
         // a name that no mesh has names nothing: no object (never another mesh in its place)
         MeshBase* mesh = sim.SMesh[p[0]];
         // Here p[0] is a mesh name and not a position, so the lookup goes through the super-mesh
         // by name and not through mesh_from.
         if (!mesh) return std::nullopt;
         const std::string refine = roughness_refine_text(*mesh);
         // Built by hand because not_available would leave the aux id 0 but default to red; a
         // missing roughness module is shown in gray.
         if (refine.empty()) return ObjectTextParts{"N/A", mesh->get_id(), 0, "N/A", io_colour::gray()};
         return ObjectTextParts{refine, mesh->get_id(), 1, refine, io_colour::green()};
     }},
    {IOKIND_SKYPOS_MUL,
     [](const Simulation& sim, const P& p) -> R {
         MeshBase* mesh = mesh_from(sim, p[0]);
         if (!mesh) return std::nullopt;
         return length_value(ValueToText(mesh->Get_skypos_dmul()), mesh->get_id(), -1);
     }},
    {IOKIND_MC_COMPUTATION_TYPE, [](const Simulation& sim, const P& p) -> R { return monte_carlo<0, true>(sim, p, " Parallel "); }},
    {IOKIND_MC_ALGORITHM_TYPE, [](const Simulation& sim, const P& p) -> R { return monte_carlo<0, true>(sim, p, " Classical "); }},
    {IOKIND_MC_STATUS, [](const Simulation& sim, const P& p) -> R { return monte_carlo<1, false>(sim, p, " Disabled "); }},
    {IOKIND_PBC_X, pbc_of_mesh},
    {IOKIND_PBC_Y, pbc_of_mesh},
    {IOKIND_PBC_Z, pbc_of_mesh},
    {IOKIND_SMESH_PBC_X, smesh_pbc},
    {IOKIND_SMESH_PBC_Y, smesh_pbc},
    {IOKIND_SMESH_PBC_Z, smesh_pbc},
};

} // namespace

// The table is private to this file and handed out by reference, without a copy. Static objects of
// different files are initialised in no fixed order, so do not call this from the initialiser of a
// static object elsewhere.
const ObjectTextMakers& object_text_makers_meshes() { return mesh_makers; }
