// Console listings of meshes, modules, equations and display choices: each builds one marked-up
// text of interactive objects and prints it with one PrintMarkup. The per-mesh line builders are
// also the refresher's: they rebuild a renamed mesh's line and add the lines of meshes added later.

#include <string>

#include "meshes/MeshDefs.h"
#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"

namespace {

using listing_markup::white;

// The list of a mesh type in one of the per-type tables; empty for a type the table lacks.
const std::vector<int>& type_list(const vector_lut<std::vector<int>>& table, int meshType)
{
    // The function returns a reference, so the empty fallback has to outlive the call. Without
    // static, the caller would iterate over a destroyed vector.
    static const std::vector<int> none;
    // The table is asked about the id first, so get_by_major_id runs only for a mesh type that has
    // an entry. The mesh type is the major id and the minor id is 0.
    return table.is_id_set(LUTId(meshType, 0)) ? table.get_by_major_id(meshType) : none;
}

using listing_markup::anchor;

// A mesh line's items: one object per listed id that the name table holds, each anchored at its
// list position + 1 (a skipped id leaves its number unused).
template <typename Make>
std::string anchored_items(const std::vector<int>& ids, Make make)
{
    std::string text;
    for (int j = 0; j < (int)ids.size(); j++) {
        const std::string object = make(ids[j]);
        // An empty text from make means there is nothing to show, so neither anchor nor object is
        // written, yet j still advances. With ids {7, 9, 12} and an empty text for 9, the line
        // gets anchors 1 and 3, and 12 keeps the number of its place in the list.
        if (object.empty()) continue;
        // Numbering starts at 1 because the callers have already used number 0 for the label in
        // front of the items.
        text += anchor("sa", j + 1) + object + "</c> ";
    }
    return text;
}

// Looks through the groups of superMeshLinkedModules one by one and stops at the first match.
// ListModules uses the answer to keep such modules off the supermesh line.
bool module_in_pairing_table(int module)
{
    for (const std::vector<int>& group : SimulationSharedData::superMeshLinkedModules)
        for (int id : group)
            if (id == module) return true;
    return false;
}

} // namespace

// Writes the supermesh rectangles and cell sizes first, then one line per mesh in index order.
// With no meshes the loop adds nothing, and the header and supermesh line are still printed.
void Simulation::ListMeshes()
{
    const std::string& sm = SMesh.superMeshHandle;
    std::string text = std::string(white) + "Available meshes " +
                       plain_marker::legend(*this, "([tc0,0.5,0,1/tc]green [tc1,1,1,1/tc]in focus)", "(* in focus)") + " :\n";
    text += "</c>Magnetic <b>" + sm + "</b> " + MakeInteractiveObjectText(IOKIND_FM_SMESH_RECT);
    text += "</c> with cell " + MakeInteractiveObjectText(IOKIND_FM_SMESH_CELLSIZE);
    text += "</c> Electric <b>" + sm + "</b> " + MakeInteractiveObjectText(IOKIND_E_SMESH_RECT);
    text += "</c> with cell " + MakeInteractiveObjectText(IOKIND_E_SMESH_CELLSIZE) + "\n";
    // The line builder returns its text without a line break, since the same text also serves to
    // rebuild a single line. The listing adds the break itself.
    for (int p = 0; p < SMesh.size(); p++) text += ListMeshLine(p) + "\n";
    TD->PrintMarkup(text);
}

// The six objects share the index p and differ only in their kind. Anchors sa0 to sa4 stand before
// the five items that follow the mesh object, so a rebuilt line has the same columns as its
// neighbours.
std::string Simulation::ListMeshLine(int p) const
{
    return "Mesh " + MakeInteractiveObjectText(IOKIND_MESH_FOR_MESHLIST, p) + "</c> [sa0/sa]with rectangle " +
           MakeInteractiveObjectText(IOKIND_MESH_RECT, p) + "</c> [sa1/sa]Magnetic cell " +
           MakeInteractiveObjectText(IOKIND_FM_CELLSIZE, p) + "</c> [sa2/sa]Electric cell " +
           MakeInteractiveObjectText(IOKIND_E_CELLSIZE, p) + "</c> [sa3/sa]Thermal cell " +
           MakeInteractiveObjectText(IOKIND_T_CELLSIZE, p) + "</c> [sa4/sa]Mechanical cell " +
           MakeInteractiveObjectText(IOKIND_M_CELLSIZE, p) + "</c>";
}

// The supermesh line is written in place because its objects take a module id alone. The mesh
// lines need a mesh index as well and come from ListModulesLine.
void Simulation::ListModules()
{
    std::string text = std::string(white) + "Available modules " +
                       plain_marker::legend(*this, "([tc0,0.5,0,1/tc]green [tc1,1,1,1/tc]added, [tc1,0,0,1/tc]red [tc1,1,1,1/tc]not added)",
                                            "(* added, unmarked not added)") +
                       " :\n";
    text += std::string(white) + "<b>" + SMesh.superMeshHandle + "</b> [a0/a]modules ";
    for (int module : type_list(SimulationSharedData::meshAllowedModules, MESHTYPE_SUPERMESH)) {
        // This filter applies to the supermesh line only. ListModulesLine does not consult the
        // pairing table, so a module left out here can still appear on the line of a mesh that
        // allows it.
        if (module_in_pairing_table(module)) continue;
        text += MakeInteractiveObjectText(IOKIND_SMESH_MODULE, module) + "</c> ";
    }
    text += "</c>\n";
    for (int p = 0; p < SMesh.size(); p++) text += ListModulesLine(p) + "\n";
    TD->PrintMarkup(text);
}

std::string Simulation::ListModulesLine(int p) const
{
    // An index outside the mesh list gives an empty text. The test has to come before pMesh is
    // read for the type.
    if (p < 0 || p >= SMesh.size()) return std::string();
    const int type = SMesh.pMesh[p]->GetMeshType();
    return std::string(white) + MakeInteractiveObjectText(IOKIND_MESH_FOR_MODULES, p) + "</c> [sa0/sa]modules " +
           anchored_items(type_list(SimulationSharedData::meshAllowedModules, type), [&](int module) {
               // Returning an empty text for a module without a name makes anchored_items skip it,
               // while the modules behind it keep their numbers.
               if (!moduleNameTable.is_id_set(LUTId(module, 0))) return std::string();
               return MakeInteractiveObjectText(IOKIND_MODULE, p, module);
           });
}

// Walks three tables by position and turns each position into an id, since the objects are made
// from ids. No entry is filtered out, so equations and methods that cannot be used at the moment
// are listed too.
void Simulation::ListODEs()
{
    std::string text = std::string(white) + "Available ODEs and associated evaluation methods " +
                       plain_marker::legend(*this,
                                            "([tc0,0.5,0,1/tc]green [tc1,1,1,1/tc]set, [tc1,0,0,1/tc]red [tc1,1,1,1/tc]not set, "
                                            "[tc0.5,0.5,0.5,1/tc]gray [tc1,1,1,1/tc]not available)",
                                            "(* set, unmarked not set or not available)") +
                       " : \n";
    text += std::string(white) + "Set Micromagnetic Equation: ";
    // Anchors count from 0 here because no label on this line uses sa0: the third equation gets
    // sa2. The atomistic equations below start again from 0 on their own line.
    for (int i = 0; i < equationNameTable.size(); i++)
        text += std::string(white) + anchor("sa", i) + MakeInteractiveObjectText(IOKIND_ODE, equationNameTable.get_id_from_index(i).x) + "</c> ";
    text += "\n" + std::string(white) + "Set Atomistic Equation: ";
    for (int i = 0; i < atomEquationNameTable.size(); i++)
        text += std::string(white) + anchor("sa", i) +
                MakeInteractiveObjectText(IOKIND_ATOM_ODE, atomEquationNameTable.get_id_from_index(i).x) + "</c> ";
    text += "\n" + std::string(white) + "Evaluation:   ";
    for (int i = 0; i < evalMethodNameTable.size(); i++)
        text += std::string(white) + MakeInteractiveObjectText(IOKIND_ODE_EVAL, evalMethodNameTable.get_id_from_index(i).x) + "</c> ";
    text += "\n" + std::string(white) + "Time Step: " + MakeInteractiveObjectText(IOKIND_ODE_DT) + "</c>";
    TD->PrintMarkup(text);
}

// The thresholds and the transparency are held once in SimulationSharedData, not per mesh, so they
// are printed once above the supermesh and mesh lines.
void Simulation::ListDisplayOptions()
{
    std::string text = std::string(white) + "Mesh display thresholds (minimum, maximum) : " +
                       MakeInteractiveObjectText(IOKIND_DISPLAY_THRESHOLDS, ValueToText(SimulationSharedData::displayThresholds)) +
                       "</c>[tc1,1,1,1/tc] For vectors trigger on: " + MakeInteractiveObjectText(IOKIND_DISPLAY_THRESHOLD_TRIGGER) +
                       "</c>\n";
    text += std::string(white) + "Dual mesh display transparency (foreground, background) : " +
            MakeInteractiveObjectText(IOKIND_DUAL_DISPLAY_TRANSPARENCY, ValueToText(SimulationSharedData::displayTransparency)) +
            "</c>\n";
    text += std::string(white) + "<b>" + SMesh.superMeshHandle + "</b> [a0/a]display options ";
    const std::vector<int>& quantities = type_list(SimulationSharedData::meshAllowedDisplay, MESHTYPE_SUPERMESH);
    // Anchor a0 already belongs to the words "display options", so three quantities get a1, a2 and
    // a3.
    for (int j = 0; j < (int)quantities.size(); j++)
        text += anchor("a", j + 1) + MakeInteractiveObjectText(IOKIND_SMESH_DISPLAY, quantities[j]) + "</c> ";
    text += " (Vector display: " + MakeInteractiveObjectText(IOKIND_SMESH_VECREP) + "</c>)\n";
    for (int p = 0; p < SMesh.size(); p++) text += ListDisplayOptionsLine(p) + "\n";
    TD->PrintMarkup(text);
}

std::string Simulation::ListDisplayOptionsLine(int p) const
{
    if (p < 0 || p >= SMesh.size()) return std::string();
    const int type = SMesh.pMesh[p]->GetMeshType();
    // Unlike the module lines, this one consults no name table: a quantity is skipped only when
    // its object text comes back empty.
    return MakeInteractiveObjectText(IOKIND_MESH_FOR_DISPLAY, p) + "</c> [sa0/sa]display options " +
           anchored_items(type_list(SimulationSharedData::meshAllowedDisplay, type),
                          [&](int quantity) { return MakeInteractiveObjectText(IOKIND_MESH_DISPLAY, p, quantity); }) +
           " (Vector display: " + MakeInteractiveObjectText(IOKIND_MESH_VECREP, p) + "</c>)";
}

void Simulation::ListDisplayModules()
{
    std::string text = std::string(white) + "Modules for effective field display " +
                       plain_marker::legend(*this, "([tc1,0.5,0,1/tc]orange [tc1,1,1,1/tc]selected, [tc1,0,0,1/tc]red [tc1,1,1,1/tc]not selected)",
                                            "(* selected, unmarked not selected)") +
                       " :\n";
    for (int p = 0; p < SMesh.size(); p++) text += ListDisplayModulesLine(p) + "\n";
    TD->PrintMarkup(text);
}

// Has the shape of ListModulesLine but takes its ids from meshDisplayModules, so the two lines of
// one mesh may offer different modules.
std::string Simulation::ListDisplayModulesLine(int p) const
{
    if (p < 0 || p >= SMesh.size()) return std::string();
    const int type = SMesh.pMesh[p]->GetMeshType();
    return std::string(white) + MakeInteractiveObjectText(IOKIND_MESH_FOR_DISPLAY_MODULES, p) + "</c> [sa0/sa]modules " +
           anchored_items(type_list(SimulationSharedData::meshDisplayModules, type), [&](int module) {
               if (!moduleNameTable.is_id_set(LUTId(module, 0))) return std::string();
               return MakeInteractiveObjectText(IOKIND_DISPLAY_MODULE, p, module);
           });
}

// Finds the line builder that belongs to an object kind. For the builders in this file, that kind
// is the one of the object that opens the line, so changing a line's first object means changing
// its case here as well.
ListingLineBuilder listing_builtin_line_builder(int kind)
{
    using Member = std::string (Simulation::*)(int) const;
    // One pointer type covers all the builders, which works only while each is a const member that
    // takes one int and returns a std::string.
    Member member = nullptr;
    switch (kind) {
    case IOKIND_MESH_FOR_PARAMS: member = &Simulation::ListMeshParamsLine; break;
    case IOKIND_MESH_FOR_PARAMS_TEMP: member = &Simulation::ListMeshParamsTemperatureLine; break;
    case IOKIND_MESH_FOR_PARAMS_VAR: member = &Simulation::ListMeshParamsVariationLine; break;
    case IOKIND_MESH_FOR_MODULES: member = &Simulation::ListModulesLine; break;
    case IOKIND_MESH_FOR_DISPLAY_MODULES: member = &Simulation::ListDisplayModulesLine; break;
    case IOKIND_MESH_FOR_MESHLIST: member = &Simulation::ListMeshLine; break;
    case IOKIND_MESH_FOR_DISPLAY: member = &Simulation::ListDisplayOptionsLine; break;
    case IOKIND_MESH_FOR_PBC: member = &Simulation::ListPBCLine; break;
    case IOKIND_MESH_FOR_EXCHANGE_COUPLING: member = &Simulation::ListExchangeCoupledMeshesLine; break;
    case IOKIND_MESH_FOR_TEMPERATURE: member = &Simulation::ListMeshTemperatureLine; break;
    case IOKIND_MESH_FOR_HEAT_BOUNDARIES: member = &Simulation::ListHeatBoundariesLine; break;
    case IOKIND_MESH_FOR_CURIE: member = &Simulation::ListCurieAndMomentLine; break;
    case IOKIND_MESH_FOR_TEMP_MODEL: member = &Simulation::ListTemperatureModelLine; break;
    case IOKIND_MESH_FOR_STOCH_CELLSIZE: member = &Simulation::ListStochasticCellsizeLine; break;
    case IOKIND_MESH_FOR_MACROCELL: member = &Simulation::ListMacrocellLine; break;
    case IOKIND_MESH_FOR_SKYPOS_MUL: member = &Simulation::ListSkyposMultiplierLine; break;
    case IOKIND_MESH_FOR_MONTE_CARLO: member = &Simulation::ListMonteCarloLine; break;
    case IOKIND_ELECTRODE_RECT: member = &Simulation::ListElectrodeLine; break;
    case IOKIND_USER_CONSTANT: member = &Simulation::ListEquationConstantLine; break;
    // The index does not count meshes here: ListDataSaveLine takes a position in the output data
    // list and ListStageLine a position in the schedule. The caller has to count in the list that
    // goes with the kind.
    case IOKIND_OUTPUT_DATA: member = &Simulation::ListDataSaveLine; break;
    case IOKIND_STAGE: member = &Simulation::ListStageLine; break;
    // A kind without a case leaves here with a default-constructed builder, so member is set
    // whenever the lambda below is made.
    default: return ListingLineBuilder();
    }
    // The member pointer is captured by value because the lambda outlives this call. The
    // Simulation arrives with each call, so the builder keeps no reference to one.
    return [member](const Simulation& sim, int index) { return (sim.*member)(index); };
}
