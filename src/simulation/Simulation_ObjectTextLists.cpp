// Interactive object texts of the program's lists: output-data entries, stages and their
// conditions, the material parameters of a mesh, the vocabularies offered for dragging onto
// them, display quantities and user constants; and the texts these objects share with the
// listings and the state refresher.

#include "meshes/Mesh.h"
#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"

using namespace object_text;

// The line is the position, the quantity name and, where they apply, the mesh and the rectangle.
// Position 2 with a quantity that needs a mesh but no box reads as 2, a point, the name and the
// mesh name in angle brackets.
std::string Simulation::MakeDatumText(int position) const
{
    if (position < 0 || position >= saveDataList.size()) return std::string();
    const DatumConfig& datum = saveDataList[position];
    std::string text = std::to_string(position) + ". " + outputQuantityTable.get_key_from_id(datum.datumId);
    const int index = outputQuantityTable.get_index_from_id(datum.datumId);
    // The specifier table can only be indexed with a valid position, so an id it does not know
    // ends here with the number and whatever name was found.
    if (index < 0) return text;
    const DatumSpecifier& specifier = outputQuantityTable[index];
    // The quantity's specifier decides which suffixes appear, not whether the datum happens to
    // hold a mesh name or rectangle.
    if (!specifier.meshless) text += " <" + datum.meshName + ">";
    if (!specifier.boxless) text += " (" + ValueToTextWithUnit(datum.rectangle, "m") + ")";
    return text;
}

// A stage with an empty mesh name gets no angle brackets, so the line ends after the stage type.
std::string Simulation::MakeStageText(int position) const
{
    if (position < 0 || position >= simStages.size()) return std::string();
    const StageConfig& stage = simStages[position];
    std::string text = std::to_string(position) + ". " + stageTypeTable.get_key_from_id(stage.stage_type());
    if (!stage.get_meshname().empty()) text += " <" + stage.get_meshname() + ">";
    return text;
}

// Unlike the stage line this carries no position number. The colon and value appear only when the
// stop value holds something, so a condition without a value shows its name alone.
std::string Simulation::MakeStageStopText(int position) const
{
    if (position < 0 || position >= simStages.size()) return std::string();
    const StageConfig& stage = simStages[position];
    std::string text = stopConditionTable.get_key_from_id(stage.stop_condition());
    if (stage.stop_value().holds_value()) text += ": " + stage.get_stopvalue_string();
    return text;
}

// The condition comes from its position in the table, not from the stage, while the value comes
// from the stage. A stage position outside the schedule still gives the bare condition name, where
// the stage and stop texts would be empty. conditionPosition is passed on unchecked, so the caller
// keeps it within the table.
std::string Simulation::MakeStageSaveText(int stagePosition, int conditionPosition) const
{
    std::string text = saveConditionTable.get_key_from_index(conditionPosition);
    if (stagePosition < 0 || stagePosition >= simStages.size()) return text;
    const StageConfig& stage = simStages[stagePosition];
    if (stage.dsave_value().holds_value()) text += ": " + stage.get_dsavevalue_string();
    return text;
}

std::string Simulation::MakeMeshParamText(int meshPosition, int paramId) const
{
    if (meshPosition < 0 || meshPosition >= SMesh.size()) return std::string();
    const MeshBase* mesh = SMesh.pMesh[meshPosition];
    const std::string handle = mesh->get_meshparam_handle(paramId);
    // An empty handle means the mesh has no such parameter; returning here avoids asking for its
    // value.
    if (handle.empty()) return std::string();
    return handle + ": " + mesh->get_meshparam_value_text(paramId);
}

std::string Simulation::MakeUserConstantText(int index) const
{
    // a position past the list has no name and no value
    if (index < 0 || index >= userConstants.size()) return ": ";
    return userConstants.get_key_from_index(index) + ": " + ValueToText(userConstants[index]);
}

namespace {

using P = std::vector<std::string>;
using R = std::optional<ObjectTextParts>;

// an entry of a vocabulary table offered for all stages or to add: its name (empty for an id
// the table does not have; the object is still made)
template <typename Table>
R vocabulary_name(const Table& table, const std::string& idText, FLT4 colour)
{
    const int id = read_int(idText);
    const std::string name = table.get_key_from_id(id);
    // The requested id is kept as minor id even when the name is empty, so the object still says
    // which entry was asked for.
    return ObjectTextParts{name, id, 0, name, colour};
}

// index is written even when the result is false, so it may only be used after a true result.
// simStages is reached through the class, which is why no Simulation is needed.
bool stage_at(const std::string& indexText, int& index)
{
    index = read_int(indexText);
    return index >= 0 && index < SimulationSharedData::simStages.size();
}

// The text method is a template argument because a maker must be a plain function pointer, which
// has no place to hold it. One body thus serves both the stage and the stop condition objects.
template <std::string (Simulation::*text)(int) const>
R stage_line_object(const Simulation& sim, const P& p)
{
    int index;
    if (!stage_at(p[0], index)) return std::nullopt;
    const std::string t = (sim.*text)(index);
    // The minor id takes the entry's list id and the aux id its position when printed, so the
    // object carries both.
    return ObjectTextParts{t, SimulationSharedData::simStages.get_id_from_index(index).y, index, t, io_colour::green()};
}

// The index is not checked here; stage_value calls this only after stage_at has accepted it.
std::string stage_value_text(const Simulation&, int index) { return SimulationSharedData::simStages[index].get_value_string(); }

R stage_value(const Simulation& sim, const P& p)
{
    int index;
    if (!stage_at(p[0], index)) return std::nullopt;
    const std::string t = stage_value_text(sim, index);
    return ObjectTextParts{t, SimulationSharedData::simStages.get_id_from_index(index).y, index, t, io_colour::green()};
}

// A material parameter of a mesh: the aux text keeps the mesh name, a tab and the shown text, so
// the refresher can tell a renamed mesh from a changed value.
template <int kind>
R mesh_parameter(const Simulation& sim, const P& p)
{
    const int index = read_int(p[0]), id = read_int(p[1]);
    if (index < 0 || index >= sim.SMesh.size()) return std::nullopt;
    const MeshBase* mesh = sim.SMesh.pMesh[index];
    // Without this test a parameter the mesh lacks would still produce an object, for the value
    // kind one with empty text, since MakeMeshParamText returns that in this case.
    if (mesh->get_meshparam_handle(id).empty()) return std::nullopt;
    std::string text;
    FLT4 colour = io_colour::green();
    // The kind is fixed at compile time, so each of the three makers contains only its own branch.
    // The last branch takes every kind not named above it, so a further kind needs a branch of its
    // own.
    if constexpr (kind == IOKIND_MESH_PARAM) text = sim.MakeMeshParamText(index, id);
    else if constexpr (kind == IOKIND_MESH_PARAM_TEMP) {
        text = mesh->get_meshparam_t_scaling_info(id);
        // Red marks a parameter without temperature dependence; the branch below does the same for
        // one that does not vary in space.
        if (!mesh->is_param_temperature_dependent(id)) colour = io_colour::red();
    }
    else {
        text = mesh->get_meshparam_s_scaling_info(id);
        if (!mesh->is_param_spatially_varying(id)) colour = io_colour::red();
    }
    // The aux id is the mesh's id, not its position in the list. A mesh named film with the text
    // A: 1 gets the aux text film, a tab, A: 1.
    return ObjectTextParts{text, id, mesh->get_id(), sim.SMesh.GetMeshNameByIndex(index) + "\t" + text, colour};
}

// The aux id says whose display the object belongs to: a mesh id for mesh objects, -1 for the
// super-mesh.
R display_name(const std::string& idText, int auxId)
{
    const int id = read_int(idText);
    const vector_lut<std::string>& names = SimulationSharedData::displayHandles;
    if (!names.is_id_set(LUTId(id, 0))) return std::nullopt;
    return ObjectTextParts{names.get_by_major_id(id), id, auxId, names.get_by_major_id(id), io_colour::green()};
}

// build_table reads this list by kind. Makers index p directly, relying on the counts in the kinds
// rows, so one that starts to read a further parameter needs its row's count raised as well.
const ObjectTextMakers list_makers = {
    {IOKIND_OUTPUT_DATA,
     [](const Simulation& sim, const P& p) -> R {
         const int index = read_int(p[0]);
         if (index < 0 || index >= SimulationSharedData::saveDataList.size()) return std::nullopt;
         const std::string t = sim.MakeDatumText(index);
         return ObjectTextParts{t, SimulationSharedData::saveDataList.get_id_from_index(index).y, index, t, io_colour::green()};
     }},
    {IOKIND_STAGE_TYPE, [](const Simulation& sim, const P& p) -> R { return vocabulary_name(sim.stageTypeTable, p[0], io_colour::gray()); }},
    {IOKIND_STAGE, stage_line_object<&Simulation::MakeStageText>},
    {IOKIND_STAGE_VALUE, stage_value},
    {IOKIND_STAGE_STOP, stage_line_object<&Simulation::MakeStageStopText>},
    {IOKIND_DATA_SAVE,
     [](const Simulation& sim, const P& p) -> R {
         const int index = read_int(p[0]), id = read_int(p[1]);
         // Only a negative position is refused, so a save condition can be made for a stage that
         // does not exist. Here the aux id is the condition's id, not a list position, and the
         // text is the bare condition name without the stage's value.
         if (index < 0) return std::nullopt;
         const std::string name = sim.saveConditionTable.get_key_from_id(id);
         // a position past the schedule names no stage: minor id -1
         return ObjectTextParts{name, SimulationSharedData::simStages.get_id_from_index(index).y, id, name, io_colour::green()};
     }},
    {IOKIND_STAGE_STOP_ALL, [](const Simulation& sim, const P& p) -> R { return vocabulary_name(sim.stopConditionTable, p[0], io_colour::gray()); }},
    {IOKIND_DATA_SAVE_ALL, [](const Simulation& sim, const P& p) -> R { return vocabulary_name(sim.saveConditionTable, p[0], io_colour::gray()); }},
    {IOKIND_MESH_PARAM, mesh_parameter<IOKIND_MESH_PARAM>},
    {IOKIND_MESH_PARAM_TEMP, mesh_parameter<IOKIND_MESH_PARAM_TEMP>},
    {IOKIND_MESH_PARAM_VAR, mesh_parameter<IOKIND_MESH_PARAM_VAR>},
    {IOKIND_TEMP_DEP_TYPE,
     [](const Simulation&, const P& p) -> R {
         const int id = read_int(p[0]);
         const vector_lut<std::string>& names = SimulationSharedData::temperatureDependenceTypes;
         // Unlike the entries made by vocabulary_name, an unknown id gives no object at all.
         if (!names.is_id_set(LUTId(id, 0))) return std::nullopt;
         return ObjectTextParts{names.get_by_major_id(id), id, 0, names.get_by_major_id(id), io_colour::green()};
     }},
    {IOKIND_VAR_GENERATOR,
     [](const Simulation&, const P& p) -> R { return vocabulary_name(SimulationSharedData::spatialGenerators, p[0], io_colour::green()); }},
    {IOKIND_MESH_DISPLAY,
     [](const Simulation& sim, const P& p) -> R {
         const int index = read_int(p[0]);
         // The position is tested before pMesh is indexed; the display id in p[1] is checked later
         // by display_name.
         if (index < 0 || index >= sim.SMesh.size()) return std::nullopt;
         return display_name(p[1], sim.SMesh.pMesh[index]->get_id());
     }},
    {IOKIND_SMESH_DISPLAY, [](const Simulation&, const P& p) -> R { return display_name(p[0], -1); }},
    {IOKIND_USER_CONSTANT,
     [](const Simulation& sim, const P& p) -> R {
         // the name and value passed are the caller's copy: the object shows the list's entry
         const int index = read_int(p[2]);
         // Only the third text matters: k, 5 and 2 show whatever entry 2 holds now. Both ids are
         // set to that position, so the object refers to a place in the list and not to a
         // particular constant.
         if (index < 0 || index >= SimulationSharedData::userConstants.size()) return std::nullopt;
         const std::string t = sim.MakeUserConstantText(index);
         return ObjectTextParts{t, index, index, t, io_colour::green()};
     }},
};

} // namespace

// build_table takes the address of the result, so this has to return a reference to the lasting
// list and not a copy.
const ObjectTextMakers& object_text_makers_lists() { return list_makers; }
