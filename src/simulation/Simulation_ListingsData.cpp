// Console listings of the output data, the stage schedule and the material parameters: each
// builds one marked-up text of interactive objects and prints it with one PrintMarkup. The line
// builders of entries, stages and parameter blocks are also the refresher's.

#include <string>

#include "materials/MeshParamDescriptor.h"
#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"

namespace {

using listing_markup::white;

using listing_markup::anchor;

// The order of the enumerators matters: mesh_params_line turns the value into an int, indexes its
// heading and kind tables with it and adds it to IOKIND_MESH_FOR_PARAMS. A new or moved enumerator
// needs the same change in all three.
enum class ParamsListing { values, temperature, variation };

} // namespace

void Simulation::ListDataSaveList()
{
    std::string text = std::string(white) + "Current file for output data : [a0/a]" + MakeInteractiveObjectText(IOKIND_DIRECTORY, directory) +
                       "</c>" + MakeInteractiveObjectText(IOKIND_SAVE_FILE, savedataFile) + "</c>" + white + ". [a1/a]Data save [a2/a]" +
                       MakeInteractiveObjectText(IOKIND_DATA_SAVE_SWITCH) + "</c>\n";
    text += std::string("</c>") + white + "Current file base for images : [sa0/sa]" +
            MakeInteractiveObjectText(IOKIND_IMAGE_FILE_BASE, imageSaveFileBase) + "</c></c>" + white + ". [sa1/sa]Image save [sa2/sa]" +
            MakeInteractiveObjectText(IOKIND_IMAGE_SAVE_SWITCH) + "</c>\n";
    text += std::string("</c>") + white + "List of output data as: dataname (<meshname>, ((box)) :\n";
    for (int p = 0; p < saveDataList.size(); p++) text += ListDataSaveLine(p) + "\n";
    TD->PrintMarkup(text);
}

// The whole line is a single object, and position counts in saveDataList as the loop of
// ListDataSaveList does.
std::string Simulation::ListDataSaveLine(int position) const { return MakeInteractiveObjectText(IOKIND_OUTPUT_DATA, position); }

void Simulation::ListAvailableDatums()
{
    std::string text = std::string(white) + "Add data to output list from the following :\n";
    for (int i = 0; i < outputQuantityTable.size(); i++)
        text += MakeInteractiveObjectText(IOKIND_AVAILABLE_DATA, outputQuantityTable.get_id_from_index(i).x) + "</c> ";
    TD->PrintMarkup(text);
}

// Goes through the same table as ListAvailableDatums, so both offer the same quantities in the
// same order. Only the object kind differs.
void Simulation::ListShowData()
{
    std::string text = std::string(white) + "Choose data to show value for (double-click to show, right click to pin it to data box):\n";
    for (int i = 0; i < outputQuantityTable.size(); i++)
        text += MakeInteractiveObjectText(IOKIND_SHOWDATA, outputQuantityTable.get_id_from_index(i).x) + "</c> ";
    TD->PrintMarkup(text);
}

// Joins the stage lines, the conditions that apply to all stages and the stage types that can be
// added. With an empty schedule the last two parts are still printed, so a first stage can be
// chosen from the listing.
void Simulation::ListStages()
{
    // (the save condition a stage has is marked on a plain console; colours need no legend)
    std::string text = std::string(white) + "Simulation schedule stages" + plain_marker::legend(*this, "", " (* save condition chosen)") + " :\n";
    for (int p = 0; p < simStages.size(); p++) text += ListStageLine(p) + "\n";
    text += std::string("</c>\n") + white + "Stage/step stopping conditions, apply to all stages : ";
    // Stop conditions use the "a" anchors and save conditions the "sa" anchors, both counted from
    // 0 in table order.
    for (int k = 0; k < stopConditionTable.size(); k++)
        text += anchor("a", k) + MakeInteractiveObjectText(IOKIND_STAGE_STOP_ALL, stopConditionTable.get_id_from_index(k).x) + "</c> ";
    text += std::string("\n") + white + "Data saving conditions, apply to all stages : ";
    for (int k = 0; k < saveConditionTable.size(); k++)
        text += anchor("sa", k) + MakeInteractiveObjectText(IOKIND_DATA_SAVE_ALL, saveConditionTable.get_id_from_index(k).x) + "</c> ";
    text += std::string("\n\n") + white + "Add a stage to simulation schedule from the following :\n";
    for (int i = 0; i < stageTypeTable.size(); i++) {
        // Both the flag and the id are taken at table position i, so the type tested is the type
        // listed.
        if (stageTypeTable[i].invisible) continue;
        text += MakeInteractiveObjectText(IOKIND_STAGE_TYPE, stageTypeTable.get_id_from_index(i).x) + "</c> ";
    }
    TD->PrintMarkup(text);
}

std::string Simulation::ListStageLine(int p) const
{
    if (p < 0 || p >= simStages.size()) return std::string();
    std::string text = MakeInteractiveObjectText(IOKIND_STAGE, p);
    // A stage whose value text is empty gets no value object, but sa0 is written in both branches,
    // so the stop and save parts follow it as sa1 and sa2 on each stage line.
    if (!simStages[p].get_value_string().empty()) text += "</c> [sa0/sa]" + MakeInteractiveObjectText(IOKIND_STAGE_VALUE, p);
    else text += "</c>[sa0/sa]";
    text += "</c> [sa1/sa]Stop: " + MakeInteractiveObjectText(IOKIND_STAGE_STOP, p) + "</c> [sa2/sa]Save: ";
    // Each stage line offers the full set of save conditions, so an object needs the stage index
    // and the condition id. The stop part is one object and takes the stage index alone.
    for (int k = 0; k < saveConditionTable.size(); k++)
        text += MakeInteractiveObjectText(IOKIND_DATA_SAVE, p, saveConditionTable.get_id_from_index(k).x) + "</c> ";
    return text;
}

namespace {

// Builds a block of five lines, a heading and one line per parameter group, with no line break at
// the end. One pass over the mesh's parameters sorts them into the groups, so they keep the mesh's
// order within each group.
std::string mesh_params_line(const Simulation& sim, int m, ParamsListing which)
{
    if (m < 0 || m >= sim.SMesh.size()) return std::string();
    static const char* const heads[] = {"Parameters for ", "Parameters temperature dependence for ", "Parameters spatial dependence for "};
    static const int kinds[] = {IOKIND_MESH_PARAM, IOKIND_MESH_PARAM_TEMP, IOKIND_MESH_PARAM_VAR};
    const int w = (int)which;
    // The sum relies on the three heading kinds being consecutive and in enumerator order. For the
    // temperature listing w is 1, which picks the second heading and IOKIND_MESH_PARAM_TEMP, and
    // IOKIND_MESH_FOR_PARAMS + 1 has to be IOKIND_MESH_FOR_PARAMS_TEMP for the block to match its
    // case in listing_builtin_line_builder.
    std::string text = std::string(white) + heads[w] + sim.MakeInteractiveObjectText(IOKIND_MESH_FOR_PARAMS + w, m) + "</c>\n";
    std::string groups[4];
    const MeshBase* mesh = sim.SMesh.pMesh[m];
    const auto& permissions = SimulationSharedData::paramEnabledProperties;
    for (int index = 0; index < mesh->get_num_meshparams(); index++) {
        const int id = mesh->get_meshparam_id_from_index(index);
        const MeshParamDescriptor* descriptor = mesh->get_meshparam_descriptor(id);
        // The null test has to come first, as hidden is read through the pointer.
        if (!descriptor || descriptor->hidden) continue;
        // The two tests below reach get_by_major_id only when this is true. In the entry, first
        // admits a parameter to the temperature listing and second to the variation listing. A
        // parameter without an entry appears in the values listing alone.
        const bool permitted = permissions.is_id_set(LUTId(id, 0));
        if (which == ParamsListing::temperature && !(permitted && permissions.get_by_major_id(id).first)) continue;
        if (which == ParamsListing::variation && !(permitted && permissions.get_by_major_id(id).second)) continue;
        // Keeps the index below within groups: paramType - 1 has to fall between 0 and 3, which
        // relies on the magnetic type being 1 and the mechanical type 4. Parameters of other types
        // are left out.
        if (descriptor->paramType < PARAMTYPE_MAGNETIC || descriptor->paramType > PARAMTYPE_MECHANICAL) continue;
        groups[descriptor->paramType - 1] += sim.MakeInteractiveObjectText(kinds[w], m, id) + "</c> ";
    }
    // The four group names are written even when a group is empty, so the block has the same
    // number of lines for any mesh in range.
    return text + "Magnetic " + groups[0] + "\nElectric " + groups[1] + "\nThermal " + groups[2] + "\nMechanical " + groups[3];
}

} // namespace

// These three members give the shared function the form listing_builtin_line_builder can point to:
// const, with one int.
std::string Simulation::ListMeshParamsLine(int m) const { return mesh_params_line(*this, m, ParamsListing::values); }
std::string Simulation::ListMeshParamsTemperatureLine(int m) const { return mesh_params_line(*this, m, ParamsListing::temperature); }
std::string Simulation::ListMeshParamsVariationLine(int m) const { return mesh_params_line(*this, m, ParamsListing::variation); }

void Simulation::ListMeshParams(const std::string& meshName)
{
    // An unknown mesh name prints nothing, and the index is looked up only for a name that exists.
    if (!SMesh.contains(meshName)) return;
    TD->PrintMarkup(ListMeshParamsLine(SMesh.pMesh.get_index_from_key(meshName)));
}

void Simulation::ListMeshParamsTemperature(const std::string& meshName)
{
    if (!SMesh.contains(meshName)) return;
    // The dependence types are added to the listing only, after the builder's text, so a block
    // rebuilt through the line builder does not contain them.
    std::string text = ListMeshParamsTemperatureLine(SMesh.pMesh.get_index_from_key(meshName));
    text += std::string(white) + "\nAvailable temperature dependence type (drag to param, shift-click for info): ";
    const auto& types = SimulationSharedData::temperatureDependenceTypes;
    for (int i = 0; i < types.size(); i++) text += "</c> " + MakeInteractiveObjectText(IOKIND_TEMP_DEP_TYPE, types.get_id_from_index(i).x);
    TD->PrintMarkup(text);
}

void Simulation::ListMeshParamsVariation(const std::string& meshName)
{
    if (!SMesh.contains(meshName)) return;
    std::string text = ListMeshParamsVariationLine(SMesh.pMesh.get_index_from_key(meshName));
    text += std::string(white) + "\nAvailable spatial variation generators (drag to param, shift-click for info): ";
    const auto& generators = SimulationSharedData::spatialGenerators;
    // The closing mark goes before each object here, so the text ends with the last generator
    // still open.
    for (int i = 0; i < generators.size(); i++)
        text += "</c> " + MakeInteractiveObjectText(IOKIND_VAR_GENERATOR, generators.get_id_from_index(i).x);
    TD->PrintMarkup(text);
}
