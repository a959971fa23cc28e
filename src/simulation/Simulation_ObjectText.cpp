/*
 * Builds the markup text of one interactive console object from a kind number and its parameter
 * texts. A fixed list of kinds is joined once with the makers and refresh rules of the families
 * into a table indexed by kind, and iokind_entry is the way into it.
 * MakeInteractiveObjectTextFromTexts looks the kind up, checks the number of parameters, runs the
 * maker and hands the parts it returns to MakeInteractiveObjectMarkup. A step that fails gives an
 * empty string. The object_text functions are small helpers for the makers.
 */
#include "simulation/Simulation_ObjectText.h"

#include <array>

#include "simulation/Simulation.h"
#include "text/TextToValue.h"
#include "text/TextWithUnit.h"
#include "ui/ConsoleMarkup.h"

namespace {

// Each row gives kind, name and parameter count; make and refresh stay null here and are filled in
// by build_table. The kind must equal its enum value, since it becomes the index into the table.
// The count must cover each parameter the maker reads: the user constant maker reads p[2], so its
// row says 3.
const IOKindEntry kinds[] = {
    {0, "IOKIND_VERSION_STATUS", 0},
    {1, "IOKIND_START_CHECK_UPDATES", 1},
    {2, "IOKIND_START_SCRIPTSERVER", 1},
    {4, "IOKIND_MODULE", 2},
    {5, "IOKIND_SMESH_MODULE", 1},
    {6, "IOKIND_DISPLAY_MODULE", 2},
    {7, "IOKIND_ODE", 1},
    {8, "IOKIND_ATOM_ODE", 1},
    {9, "IOKIND_ODE_DT", 0},
    {10, "IOKIND_HEAT_DT", 0},
    {11, "IOKIND_STOCH_DT", 0},
    {12, "IOKIND_LINK_STOCH_DT", 0},
    {13, "IOKIND_SPEEDUP_DT", 0},
    {14, "IOKIND_LINK_SPEEDUP_DT", 0},
    {15, "IOKIND_ODE_EVAL", 1},
    {16, "IOKIND_MESH_FOR_PARAMS", 1},
    {17, "IOKIND_MESH_FOR_PARAMS_TEMP", 1},
    {18, "IOKIND_MESH_FOR_PARAMS_VAR", 1},
    {19, "IOKIND_MESH_FOR_MODULES", 1},
    {20, "IOKIND_MESH_FOR_DISPLAY_MODULES", 1},
    {21, "IOKIND_MESH_FOR_MESHLIST", 1},
    {22, "IOKIND_MESH_FOR_DISPLAY", 1},
    {23, "IOKIND_MESH_FOR_TEMPERATURE", 1},
    {24, "IOKIND_MESH_FOR_HEAT_BOUNDARIES", 1},
    {25, "IOKIND_MESH_FOR_CURIE", 1},
    {26, "IOKIND_MESH_FOR_TEMP_MODEL", 1},
    {27, "IOKIND_MESH_FOR_PBC", 1},
    {28, "IOKIND_MESH_FOR_EXCHANGE_COUPLING", 1},
    {29, "IOKIND_MESH_FOR_STOCH_CELLSIZE", 1},
    {30, "IOKIND_MESH_FOR_MACROCELL", 1},
    {31, "IOKIND_MESH_FOR_SKYPOS_MUL", 1},
    {32, "IOKIND_MESH_FOR_MONTE_CARLO", 1},
    {33, "IOKIND_FM_SMESH_RECT", 0},
    {34, "IOKIND_E_SMESH_RECT", 0},
    {35, "IOKIND_FM_SMESH_CELLSIZE", 0},
    {36, "IOKIND_E_SMESH_CELLSIZE", 0},
    {37, "IOKIND_MESH_RECT", 1},
    {38, "IOKIND_FM_CELLSIZE", 1},
    {39, "IOKIND_E_CELLSIZE", 1},
    {40, "IOKIND_T_CELLSIZE", 1},
    {41, "IOKIND_M_CELLSIZE", 1},
    {42, "IOKIND_S_CELLSIZE", 1},
    {43, "IOKIND_LINK_S_CELLSIZE", 1},
    {44, "IOKIND_MACROCELL_SIZE", 1},
    {45, "IOKIND_SPEEDUP", 0},
    {46, "IOKIND_SHOWDATA", 1},
    {47, "IOKIND_AVAILABLE_DATA", 1},
    {48, "IOKIND_DIRECTORY", 1},
    {49, "IOKIND_SAVE_FILE", 1},
    {50, "IOKIND_IMAGE_FILE_BASE", 1},
    {51, "IOKIND_DATA_SAVE_SWITCH", 0},
    {52, "IOKIND_IMAGE_SAVE_SWITCH", 0},
    {53, "IOKIND_OUTPUT_DATA", 1},
    {54, "IOKIND_STAGE_TYPE", 1},
    {55, "IOKIND_STAGE", 1},
    {56, "IOKIND_STAGE_VALUE", 1},
    {57, "IOKIND_STAGE_STOP", 1},
    {58, "IOKIND_DATA_SAVE", 2},
    {59, "IOKIND_STAGE_STOP_ALL", 1},
    {60, "IOKIND_DATA_SAVE_ALL", 1},
    {61, "IOKIND_MESH_PARAM", 2},
    {62, "IOKIND_MESH_PARAM_TEMP", 2},
    {63, "IOKIND_MESH_PARAM_VAR", 2},
    {64, "IOKIND_TEMP_DEP_TYPE", 1},
    {65, "IOKIND_VAR_GENERATOR", 1},
    {66, "IOKIND_MESH_DISPLAY", 2},
    {67, "IOKIND_SMESH_DISPLAY", 1},
    {68, "IOKIND_DUAL_DISPLAY_TRANSPARENCY", 1},
    {69, "IOKIND_DISPLAY_THRESHOLDS", 1},
    {70, "IOKIND_DISPLAY_THRESHOLD_TRIGGER", 0},
    {71, "IOKIND_MESH_VECREP", 1},
    {72, "IOKIND_SMESH_VECREP", 0},
    {73, "IOKIND_MOVING_MESH", 0},
    {74, "IOKIND_MOVING_MESH_SYMMETRY", 0},
    {75, "IOKIND_MOVING_MESH_THRESHOLD", 0},
    {76, "IOKIND_ELECTRODE_RECT", 1},
    {77, "IOKIND_ELECTRODE_POTENTIAL", 1},
    {78, "IOKIND_ELECTRODE_GROUND", 1},
    {79, "IOKIND_POWER_SUPPLY", 0},
    {80, "IOKIND_TSOLVER_ERROR_V", 0},
    {81, "IOKIND_TSOLVER_TIMEOUT_V", 0},
    {82, "IOKIND_TSOLVER_ERROR_S", 0},
    {83, "IOKIND_TSOLVER_TIMEOUT_S", 0},
    {84, "IOKIND_SOR_DAMPING", 0},
    {85, "IOKIND_BASE_TEMPERATURE", 1},
    {86, "IOKIND_AMBIENT_TEMPERATURE", 1},
    {87, "IOKIND_ROBIN_ALPHA", 1},
    {88, "IOKIND_INSULATING_SIDE", 2},
    {89, "IOKIND_CURIE_TEMPERATURE", 1},
    {90, "IOKIND_MATERIAL_CURIE_TEMPERATURE", 1},
    {91, "IOKIND_ATOMIC_MOMENT", 1},
    {92, "IOKIND_ATOMIC_MOMENT_AFM", 1},
    {93, "IOKIND_TAU", 1},
    {94, "IOKIND_TEMPERATURE_MODEL", 1},
    {95, "IOKIND_CUDA_STATE", 1},
    {96, "IOKIND_CUDA_DEVICE", 1},
    {97, "IOKIND_GPU_FREE_MEMORY", 1},
    {98, "IOKIND_GPU_TOTAL_MEMORY", 1},
    {99, "IOKIND_CPU_FREE_MEMORY", 1},
    {100, "IOKIND_CPU_TOTAL_MEMORY", 1},
    {101, "IOKIND_SCALE_RECTS", 1},
    {102, "IOKIND_COUPLE_TO_DIPOLES", 1},
    {103, "IOKIND_ERROR_LOG", 1},
    {104, "IOKIND_THREADS", 1},
    {105, "IOKIND_SERVER_PORT", 1},
    {106, "IOKIND_SERVER_PASSWORD", 1},
    {107, "IOKIND_SERVER_SLEEP", 1},
    {108, "IOKIND_EXCHANGE_COUPLED_MESHES", 1},
    {109, "IOKIND_ROUGHNESS_REFINEMENT", 1},
    {110, "IOKIND_MULTICONV", 1},
    {111, "IOKIND_MULTICONV_2D", 1},
    {112, "IOKIND_MULTICONV_DEFAULT_N", 1},
    {113, "IOKIND_MULTICONV_COMMON_N", 1},
    {114, "IOKIND_GPU_KERNELS", 1},
    {115, "IOKIND_MATERIALS_DB", 1},
    {116, "IOKIND_ASTEP_ERR_FAIL", 1},
    {117, "IOKIND_ASTEP_DT_INCR", 1},
    {118, "IOKIND_ASTEP_DT_MIN", 1},
    {119, "IOKIND_ASTEP_DT_MAX", 1},
    {120, "IOKIND_PBC_X", 1},
    {121, "IOKIND_PBC_Y", 1},
    {122, "IOKIND_PBC_Z", 1},
    {123, "IOKIND_SMESH_PBC_X", 0},
    {124, "IOKIND_SMESH_PBC_Y", 0},
    {125, "IOKIND_SMESH_PBC_Z", 0},
    {126, "IOKIND_INDIVIDUAL_SHAPE", 1},
    {127, "IOKIND_STATIC_TSOLVER", 0},
    {128, "IOKIND_TSOLVER_STATUS", 0},
    {129, "IOKIND_IMAGE_CROPPING", 0},
    {130, "IOKIND_USER_CONSTANT", 3},
    {131, "IOKIND_SKYPOS_MUL", 1},
    {132, "IOKIND_DWPOS_COMPONENT", 1},
    {133, "IOKIND_MC_COMPUTATION_TYPE", 1},
    {134, "IOKIND_MC_ALGORITHM_TYPE", 1},
    {135, "IOKIND_MC_STATUS", 1},
    {136, "IOKIND_MC_COMPUTEFIELDS", 1},
    {137, "IOKIND_SHAPE_ROTATION", 1},
    {138, "IOKIND_SHAPE_REPETITIONS", 1},
    {139, "IOKIND_SHAPE_DISPLACEMENT", 1},
    {140, "IOKIND_SHAPE_METHOD", 1},
    {141, "IOKIND_DISPLAY_DETAIL", 1},
    {142, "IOKIND_RENDER_THRESHOLD_1", 1},
    {143, "IOKIND_RENDER_THRESHOLD_2", 1},
    {144, "IOKIND_RENDER_THRESHOLD_3", 1},
};

// The rows go in first because that step assigns whole entries: run after the other two loops, it
// would set their make and refresh pointers back to null. If two families list the same kind, the
// later one wins. The kinds they list must lie in 0 to 144, as the array index is not checked.
std::array<IOKindEntry, IOKIND_NUMBER> build_table()
{
    // Slots start with the default members of IOKindEntry, so one that gets no row keeps kind -1,
    // which iokind_entry uses to recognise it.
    std::array<IOKindEntry, IOKIND_NUMBER> table{};
    for (const IOKindEntry& entry : kinds) table[entry.kind] = entry;
    // Looping over pointers avoids copying the vectors. A kind that no family lists keeps a null
    // maker and yields no text.
    for (const ObjectTextMakers* family :
         {&object_text_makers_program(), &object_text_makers_meshes(), &object_text_makers_settings(), &object_text_makers_lists()})
        for (const auto& [kind, make] : *family) table[kind].make = make;
    for (const ObjectStateRules* family : {&object_state_rules(), &object_state_rules_lists(), &object_state_rules_options()})
        for (const auto& [kind, rule] : *family) table[kind].refresh = rule;
    return table;
}

} // namespace

// The table is built on the first call and lives until the program ends, so the returned pointers
// stay valid. That first call must come after static initialisation, because family lists such as
// list_makers are vectors constructed at start-up in other source files.
const IOKindEntry* iokind_entry(int kind)
{
    static const std::array<IOKindEntry, IOKIND_NUMBER> table = build_table();
    // The range tests come first so that the array is indexed only with 0 to 144. Kind 3 passes
    // them, but its slot still holds -1, so the last test returns nullptr.
    if (kind < 0 || kind >= IOKIND_NUMBER || table[kind].kind != kind) return nullptr;
    return &table[kind];
}

namespace object_text {

// Only a plain number comes back, with no separate sign of failure, so makers test its range
// before using it as an index.
int read_int(const std::string& text) { return TextToValue<int>(TextWithUnit(text, "")); }
double read_double(const std::string& text) { return TextToValue<double>(TextWithUnit(text, "")); }

// The aux id records the state that was printed, which the flag refresh rules compare with the
// current one. The aux text stays empty, so the markup writer fills in the shown text. For
// example, on_off(false, 7) gives Off on red with minor id 7 and aux id 0.
ObjectTextParts on_off(bool on, int minorId, const char* onText, const char* offText)
{
    ObjectTextParts o;
    o.text = on ? onText : offText;
    o.minorId = minorId;
    o.auxId = on ? 1 : 0;
    o.colour = on ? io_colour::green() : io_colour::red();
    return o;
}

// name and meshId are written only on success, so callers must test the result before reading
// them.
bool mesh_at(const Simulation& sim, int index, std::string& name, int& meshId)
{
    if (index < 0 || index >= sim.SMesh.size()) return false;
    name = sim.SMesh.GetMeshNameByIndex(index);
    meshId = sim.SMesh.pMesh[index]->get_id();
    return true;
}

} // namespace object_text

// The head carries kind, minor id, aux id and aux text, separated by commas; the visible part
// follows in white on the given background with a blank on either side. Kind 95 with ids 0 and 1
// and text On therefore puts 95, 0, 1 and On in the head.
std::string Simulation::MakeInteractiveObjectMarkup(std::string text, int kind, int minorId, int auxId, std::string auxText,
                                                    FLT4 colour)
{
    // This copies the text before any escaping, so both copies are escaped exactly once below. It
    // also means an object cannot carry an empty aux text while it shows something.
    if (auxText.empty()) auxText = text;
    // names may hold text that reads like a tag: escaped, so the object ends where it should
    return "[io" + ValueToText(kind) + "," + ValueToText(minorId) + "," + ValueToText(auxId) + "," + markup_escape(auxText) +
           "/io]<b>[or][tc1,1,1,1/tc][bc" + ValueToText((double)colour.x) + "," + ValueToText((double)colour.y) + "," +
           ValueToText((double)colour.z) + "," + ValueToText((double)colour.t) + "/bc] " + markup_escape(text) + " </io>";
}

// An unknown kind, a kind without a maker, a wrong parameter count and a maker that finds nothing
// all give the same empty string, so the caller cannot tell them apart.
std::string Simulation::MakeInteractiveObjectTextFromTexts(int kind, const std::vector<std::string>& texts) const
{
    const IOKindEntry* entry = iokind_entry(kind);
    if (!entry || !entry->make) return std::string();
    // Makers index the texts without looking at the size, so this test keeps p[0] and p[1] within
    // the vector. The match is exact: kind 61 takes two texts, and one or three are refused. A
    // count of 0 lets any number through, so makers of such kinds must not rely on a text being
    // there.
    if (entry->parameters > 0 && (int)texts.size() != entry->parameters) return std::string();
    std::optional<ObjectTextParts> parts = entry->make(*this, texts);
    if (!parts) return std::string();
    return MakeInteractiveObjectMarkup(parts->text, kind, parts->minorId, parts->auxId, parts->auxText, parts->colour);
}
