// Interactive object texts of the program, its equations and its data settings: version status,
// start-up options, modules, equations and methods, time steps, speed-up, output data names,
// files and switches.

#include <climits>

#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"

using namespace object_text;

namespace {

using P = std::vector<std::string>;
using R = std::optional<ObjectTextParts>;

// Shorthand for objects whose text is known in advance. Without the last two arguments the aux
// text is empty and the colour green.
ObjectTextParts fixed(const char* text, int minorId, int auxId, const char* auxText = "", FLT4 colour = io_colour::green())
{
    return ObjectTextParts{text, minorId, auxId, auxText, colour};
}

// the name under an id of a name table; nothing when the table has no such id
R table_name(const vector_lut<std::string>& table, const std::string& idText, int minorId, int auxId, bool nameAsAux)
{
    int id = read_int(idText);
    // The id is checked first, so an id the table lacks yields no object and the lookup below runs
    // only for an entry that exists.
    if (!table.is_id_set(LUTId(id, 0))) return std::nullopt;
    const std::string& name = table.get_by_major_id(id);
    // INT_MIN stands for "use the id itself", since -1 is an ordinary value here. For id 5, the
    // arguments (INT_MIN, -1) give minor id 5 and aux id -1, while (-1, INT_MIN), used for the
    // evaluation method, give minor id -1 and aux id 5.
    return ObjectTextParts{name, minorId == INT_MIN ? id : minorId, auxId == INT_MIN ? id : auxId, nameAsAux ? name : "",
                           io_colour::green()};
}

// p[0] is the row of the mesh and p[1] the id of the module. Either one failing its lookup gives
// no object.
R module_of_mesh(const Simulation& sim, const P& p, const char* auxText)
{
    std::string name;
    int meshId;
    if (!mesh_at(sim, read_int(p[0]), name, meshId)) return std::nullopt;
    // The module id becomes the minor id and the mesh id the aux id, the other way round from the
    // mesh name objects, where the mesh id is the minor id.
    R o = table_name(sim.moduleNameTable, p[1], INT_MIN, meshId, false);
    // Set afterwards because table_name can put only the name or nothing there. The display module
    // kind passes "0", the plain module kind an empty text.
    if (o) o->auxText = auxText;
    return o;
}

// Shared by the shown and the available data. The handle found under the id is both the shown text
// and the aux text, in gray.
R output_name(const Simulation& sim, const P& p)
{
    int id = read_int(p[0]);
    std::string handle = sim.outputQuantityTable.get_key_from_id(id);
    return ObjectTextParts{handle, id, 0, handle, io_colour::gray()};
}

// The path or file name is kept exactly as the caller wrote it, in the shown text and in the aux
// text.
R parameter_text(const Simulation&, const P& p) { return ObjectTextParts{p[0], 0, 0, p[0], io_colour::green()}; }

// The time step kinds start from a fixed "0" and their links from "On" with aux id 1, without
// reading the simulation. Kinds that use p need the caller to supply it.
const ObjectTextMakers program_makers = {
    {IOKIND_VERSION_STATUS, [](const Simulation&, const P&) -> R { return fixed("Checking for updates...", 0, -1, "", io_colour::gray()); }},
    {IOKIND_START_CHECK_UPDATES, [](const Simulation&, const P& p) -> R { return on_off(read_int(p[0]) != 0, -1); }},
    {IOKIND_START_SCRIPTSERVER, [](const Simulation&, const P& p) -> R { return on_off(read_int(p[0]) != 0, -1); }},
    {IOKIND_MODULE, [](const Simulation& sim, const P& p) -> R { return module_of_mesh(sim, p, ""); }},
    {IOKIND_SMESH_MODULE, [](const Simulation& sim, const P& p) -> R { return table_name(sim.moduleNameTable, p[0], INT_MIN, -1, false); }},
    {IOKIND_DISPLAY_MODULE, [](const Simulation& sim, const P& p) -> R { return module_of_mesh(sim, p, "0"); }},
    {IOKIND_ODE, [](const Simulation& sim, const P& p) -> R { return table_name(sim.equationNameTable, p[0], INT_MIN, -1, false); }},
    {IOKIND_ATOM_ODE, [](const Simulation& sim, const P& p) -> R { return table_name(sim.atomEquationNameTable, p[0], INT_MIN, -1, false); }},
    {IOKIND_ODE_DT, [](const Simulation&, const P&) -> R { return fixed("0", 0, 0, "0"); }},
    {IOKIND_HEAT_DT, [](const Simulation&, const P&) -> R { return fixed("0", 0, 0, "0"); }},
    {IOKIND_STOCH_DT, [](const Simulation&, const P&) -> R { return fixed("0", 0, 0, "0"); }},
    {IOKIND_LINK_STOCH_DT, [](const Simulation&, const P&) -> R { return fixed("On", 0, 1); }},
    {IOKIND_SPEEDUP_DT, [](const Simulation&, const P&) -> R { return fixed("0", 0, 0, "0"); }},
    {IOKIND_LINK_SPEEDUP_DT, [](const Simulation&, const P&) -> R { return fixed("On", 0, 1); }},
    {IOKIND_ODE_EVAL, [](const Simulation& sim, const P& p) -> R { return table_name(sim.evalMethodNameTable, p[0], -1, INT_MIN, true); }},
    {IOKIND_SPEEDUP, [](const Simulation&, const P&) -> R { return fixed(" None ", 0, 0); }},
    {IOKIND_SHOWDATA, output_name},
    {IOKIND_AVAILABLE_DATA, output_name},
    {IOKIND_DIRECTORY, parameter_text},
    {IOKIND_SAVE_FILE, parameter_text},
    {IOKIND_IMAGE_FILE_BASE, parameter_text},
    {IOKIND_DATA_SAVE_SWITCH, [](const Simulation&, const P&) -> R { return fixed("On", -1, -1); }},
    {IOKIND_IMAGE_SAVE_SWITCH, [](const Simulation&, const P&) -> R { return fixed("Off", -1, -1); }},
};

} // namespace

// Gives access to the file's private table by reference; no copy is made.
const ObjectTextMakers& object_text_makers_program() { return program_makers; }
