#pragma once

// Interactive console objects: the kinds, what a kind's text maker hands the markup writer, and
// the one table by kind (name, number of parameters, text maker) that the text builder and the
// state refresher share. The makers live in Simulation_ObjectText*.cpp, one file per family.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Rect.h"
#include "core/VAL.h"
#include "ui/InteractiveObjectState.h"

class Simulation;

enum IOKIND_ {
    IOKIND_VERSION_STATUS = 0,
    IOKIND_START_CHECK_UPDATES = 1,
    IOKIND_START_SCRIPTSERVER = 2,
    IOKIND_MODULE = 4,
    IOKIND_SMESH_MODULE = 5,
    IOKIND_DISPLAY_MODULE = 6,
    IOKIND_ODE = 7,
    IOKIND_ATOM_ODE = 8,
    IOKIND_ODE_DT = 9,
    IOKIND_HEAT_DT = 10,
    IOKIND_STOCH_DT = 11,
    IOKIND_LINK_STOCH_DT = 12,
    IOKIND_SPEEDUP_DT = 13,
    IOKIND_LINK_SPEEDUP_DT = 14,
    IOKIND_ODE_EVAL = 15,
    IOKIND_MESH_FOR_PARAMS = 16,
    IOKIND_MESH_FOR_PARAMS_TEMP = 17,
    IOKIND_MESH_FOR_PARAMS_VAR = 18,
    IOKIND_MESH_FOR_MODULES = 19,
    IOKIND_MESH_FOR_DISPLAY_MODULES = 20,
    IOKIND_MESH_FOR_MESHLIST = 21,
    IOKIND_MESH_FOR_DISPLAY = 22,
    IOKIND_MESH_FOR_TEMPERATURE = 23,
    IOKIND_MESH_FOR_HEAT_BOUNDARIES = 24,
    IOKIND_MESH_FOR_CURIE = 25,
    IOKIND_MESH_FOR_TEMP_MODEL = 26,
    IOKIND_MESH_FOR_PBC = 27,
    IOKIND_MESH_FOR_EXCHANGE_COUPLING = 28,
    IOKIND_MESH_FOR_STOCH_CELLSIZE = 29,
    IOKIND_MESH_FOR_MACROCELL = 30,
    IOKIND_MESH_FOR_SKYPOS_MUL = 31,
    IOKIND_MESH_FOR_MONTE_CARLO = 32,
    IOKIND_FM_SMESH_RECT = 33,
    IOKIND_E_SMESH_RECT = 34,
    IOKIND_FM_SMESH_CELLSIZE = 35,
    IOKIND_E_SMESH_CELLSIZE = 36,
    IOKIND_MESH_RECT = 37,
    IOKIND_FM_CELLSIZE = 38,
    IOKIND_E_CELLSIZE = 39,
    IOKIND_T_CELLSIZE = 40,
    IOKIND_M_CELLSIZE = 41,
    IOKIND_S_CELLSIZE = 42,
    IOKIND_LINK_S_CELLSIZE = 43,
    IOKIND_MACROCELL_SIZE = 44,
    IOKIND_SPEEDUP = 45,
    IOKIND_SHOWDATA = 46,
    IOKIND_AVAILABLE_DATA = 47,
    IOKIND_DIRECTORY = 48,
    IOKIND_SAVE_FILE = 49,
    IOKIND_IMAGE_FILE_BASE = 50,
    IOKIND_DATA_SAVE_SWITCH = 51,
    IOKIND_IMAGE_SAVE_SWITCH = 52,
    IOKIND_OUTPUT_DATA = 53,
    IOKIND_STAGE_TYPE = 54,
    IOKIND_STAGE = 55,
    IOKIND_STAGE_VALUE = 56,
    IOKIND_STAGE_STOP = 57,
    IOKIND_DATA_SAVE = 58,
    IOKIND_STAGE_STOP_ALL = 59,
    IOKIND_DATA_SAVE_ALL = 60,
    IOKIND_MESH_PARAM = 61,
    IOKIND_MESH_PARAM_TEMP = 62,
    IOKIND_MESH_PARAM_VAR = 63,
    IOKIND_TEMP_DEP_TYPE = 64,
    IOKIND_VAR_GENERATOR = 65,
    IOKIND_MESH_DISPLAY = 66,
    IOKIND_SMESH_DISPLAY = 67,
    IOKIND_DUAL_DISPLAY_TRANSPARENCY = 68,
    IOKIND_DISPLAY_THRESHOLDS = 69,
    IOKIND_DISPLAY_THRESHOLD_TRIGGER = 70,
    IOKIND_MESH_VECREP = 71,
    IOKIND_SMESH_VECREP = 72,
    IOKIND_MOVING_MESH = 73,
    IOKIND_MOVING_MESH_SYMMETRY = 74,
    IOKIND_MOVING_MESH_THRESHOLD = 75,
    IOKIND_ELECTRODE_RECT = 76,
    IOKIND_ELECTRODE_POTENTIAL = 77,
    IOKIND_ELECTRODE_GROUND = 78,
    IOKIND_POWER_SUPPLY = 79,
    IOKIND_TSOLVER_ERROR_V = 80,
    IOKIND_TSOLVER_TIMEOUT_V = 81,
    IOKIND_TSOLVER_ERROR_S = 82,
    IOKIND_TSOLVER_TIMEOUT_S = 83,
    IOKIND_SOR_DAMPING = 84,
    IOKIND_BASE_TEMPERATURE = 85,
    IOKIND_AMBIENT_TEMPERATURE = 86,
    IOKIND_ROBIN_ALPHA = 87,
    IOKIND_INSULATING_SIDE = 88,
    IOKIND_CURIE_TEMPERATURE = 89,
    IOKIND_MATERIAL_CURIE_TEMPERATURE = 90,
    IOKIND_ATOMIC_MOMENT = 91,
    IOKIND_ATOMIC_MOMENT_AFM = 92,
    IOKIND_TAU = 93,
    IOKIND_TEMPERATURE_MODEL = 94,
    IOKIND_CUDA_STATE = 95,
    IOKIND_CUDA_DEVICE = 96,
    IOKIND_GPU_FREE_MEMORY = 97,
    IOKIND_GPU_TOTAL_MEMORY = 98,
    IOKIND_CPU_FREE_MEMORY = 99,
    IOKIND_CPU_TOTAL_MEMORY = 100,
    IOKIND_SCALE_RECTS = 101,
    IOKIND_COUPLE_TO_DIPOLES = 102,
    IOKIND_ERROR_LOG = 103,
    IOKIND_THREADS = 104,
    IOKIND_SERVER_PORT = 105,
    IOKIND_SERVER_PASSWORD = 106,
    IOKIND_SERVER_SLEEP = 107,
    IOKIND_EXCHANGE_COUPLED_MESHES = 108,
    IOKIND_ROUGHNESS_REFINEMENT = 109,
    IOKIND_MULTICONV = 110,
    IOKIND_MULTICONV_2D = 111,
    IOKIND_MULTICONV_DEFAULT_N = 112,
    IOKIND_MULTICONV_COMMON_N = 113,
    IOKIND_GPU_KERNELS = 114,
    IOKIND_MATERIALS_DB = 115,
    IOKIND_ASTEP_ERR_FAIL = 116,
    IOKIND_ASTEP_DT_INCR = 117,
    IOKIND_ASTEP_DT_MIN = 118,
    IOKIND_ASTEP_DT_MAX = 119,
    IOKIND_PBC_X = 120,
    IOKIND_PBC_Y = 121,
    IOKIND_PBC_Z = 122,
    IOKIND_SMESH_PBC_X = 123,
    IOKIND_SMESH_PBC_Y = 124,
    IOKIND_SMESH_PBC_Z = 125,
    IOKIND_INDIVIDUAL_SHAPE = 126,
    IOKIND_STATIC_TSOLVER = 127,
    IOKIND_TSOLVER_STATUS = 128,
    IOKIND_IMAGE_CROPPING = 129,
    IOKIND_USER_CONSTANT = 130,
    IOKIND_SKYPOS_MUL = 131,
    IOKIND_DWPOS_COMPONENT = 132,
    IOKIND_MC_COMPUTATION_TYPE = 133,
    IOKIND_MC_ALGORITHM_TYPE = 134,
    IOKIND_MC_STATUS = 135,
    IOKIND_MC_COMPUTEFIELDS = 136,
    IOKIND_SHAPE_ROTATION = 137,
    IOKIND_SHAPE_REPETITIONS = 138,
    IOKIND_SHAPE_DISPLACEMENT = 139,
    IOKIND_SHAPE_METHOD = 140,
    IOKIND_DISPLAY_DETAIL = 141,
    IOKIND_RENDER_THRESHOLD_1 = 142,
    IOKIND_RENDER_THRESHOLD_2 = 143,
    IOKIND_RENDER_THRESHOLD_3 = 144,
    IOKIND_NUMBER = 145
};

// the three background colours of interactive objects
namespace io_colour {
inline FLT4 green() { return FLT4(0.0f, 128.0f / 255.0f, 0.0f, 1.0f); }
inline FLT4 red() { return FLT4(1.0f, 0.0f, 0.0f, 1.0f); }
inline FLT4 gray() { return FLT4(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f); }
// the refresher's second kind of selection
inline FLT4 orange() { return FLT4(1.0f, 165.0f / 255.0f, 0.0f, 1.0f); }
} // namespace io_colour

// One object as its maker describes it; an empty aux text becomes the displayed text.
struct ObjectTextParts {
    std::string text;
    int minorId = 0;
    int auxId = 0;
    std::string auxText;
    FLT4 colour = io_colour::green();
};

// A kind's maker: the object for the parameter texts (already counted), or nothing when they name
// nothing (an index past a list, an id no table holds).
using ObjectTextMaker = std::optional<ObjectTextParts> (*)(const Simulation& sim, const std::vector<std::string>& p);

// A kind's refresh rule: brings a printed object up to date with the state (read only on a thread
// that holds the command mutex); objects of kinds without a rule keep what they were printed with.
using ObjectStateRule = void (*)(const Simulation& sim, InteractiveObjectProperties& properties, InteractiveTextAccess& object,
                                 InteractiveObjectStateChange& change);

struct IOKindEntry {
    int kind = -1;
    const char* name = "";
    // 0: no count test, parameters ignored
    int parameters = 0;
    ObjectTextMaker make = nullptr;
    ObjectStateRule refresh = nullptr;
};

// The entry of a kind, nullptr outside the table (and for the unused value 3).
const IOKindEntry* iokind_entry(int kind);

// The makers of one family, by kind; the table collects every family's list.
using ObjectTextMakers = std::vector<std::pair<int, ObjectTextMaker>>;
const ObjectTextMakers& object_text_makers_program();
const ObjectTextMakers& object_text_makers_meshes();
const ObjectTextMakers& object_text_makers_settings();
const ObjectTextMakers& object_text_makers_lists();
using ObjectStateRules = std::vector<std::pair<int, ObjectStateRule>>;
const ObjectStateRules& object_state_rules();
const ObjectStateRules& object_state_rules_lists();
const ObjectStateRules& object_state_rules_options();

// The line builders of the listings, by the kind of the object that heads or ends their lines:
// the marked-up text of the listing's line for one item (a mesh index, a list position), no line
// end. The listings register theirs; a kind without one grows and renames no lines.
using ListingLineBuilder = std::function<std::string(const Simulation& sim, int index)>;
// (a builder set replaces the listing's own one until it is set to null again)
void set_listing_line_builder(int kind, ListingLineBuilder builder);
ListingLineBuilder listing_line_builder(int kind);
// the listings' own line builders by kind (Simulation_Listings.cpp); null for other kinds
ListingLineBuilder listing_builtin_line_builder(int kind);

// the markup the console listings share: a white line start, the end of an object followed by
// white text, and an anchor (a tag holding a number)
namespace listing_markup {
inline constexpr const char* white = "[tc1,1,1,1/tc]";
inline constexpr const char* next = "</c>[tc1,1,1,1/tc]";
inline std::string anchor(const char* tag, int number) { return std::string("[") + tag + std::to_string(number) + "/" + tag + "]"; }
} // namespace listing_markup

// Plain console output (the terminal console writing to a log or a pipe) shows no colours: there
// the objects whose state colour says set, added, in focus or selected carry a plain marker
// before their text, and the listings' legends name the marker instead of the colours.
namespace plain_marker {
inline constexpr const char* mark = "*";
// the console shows no colours
bool plain_console(const Simulation& sim);
// the object of the kind marked when its background is the colour of its set state (after its
// refresh rule set that colour)
void mark_set_state(int kind, InteractiveTextAccess& object);
// a legend for a heading: the coloured one, or on a plain console the plain one
std::string legend(const Simulation& sim, const std::string& coloured, const std::string& plain);
} // namespace plain_marker

// helpers the makers share
namespace object_text {
// what the password object shows for every password: neither its characters nor its length
inline constexpr const char* password_mask = "********";
int read_int(const std::string& text);
double read_double(const std::string& text);
ObjectTextParts on_off(bool on, int minorId, const char* onText = "On", const char* offText = "Off");
// the name and meshId of the mesh at a position of the mesh list; false past the list
bool mesh_at(const Simulation& sim, int index, std::string& name, int& meshId);
} // namespace object_text

class Mesh;
class MeshBase;
// texts the mesh makers and their refresh rules share
std::string tau_text(const Mesh& mesh);
std::string roughness_refine_text(MeshBase& mesh);
// the first super-mesh module that is the transport solver; null without one
class STransport;
const STransport* super_mesh_transport(const Simulation& sim);
// the rectangle and potential of an electrode; zeros without the solver or the electrode
std::pair<Rect, double> electrode_info(const Simulation& sim, int index);

// the patterns the refresh rules share
namespace object_state {
using Props = InteractiveObjectProperties;
// the colours of the state texts
inline const FLT4 green = io_colour::green(), red = io_colour::red(), gray = io_colour::gray(), orange = io_colour::orange();
using Access = InteractiveTextAccess;
using Change = InteractiveObjectStateChange;
// a change for the display to act on, with its refresh action
void answer(Change& change, Props& p, int action);
// the position of the mesh with the id; -1 when no mesh has it
int mesh_index_from_id(const Simulation& sim, int meshId);
// the object at a position of a listing that may grow at its end or lose its last items; the
// listing's lines are made by the line builder registered for builderKind
void list_continuation(const Simulation& sim, int position, int last, int builderKind, Props& p, Change& change);
// the value text cached in textId against the current one; the text shown between blanks
void value_text(const std::string& text, Props& p, Access& object, Change& change);
// the flag cached in auxId against the current one: " On " on green, " Off " on red
void flag_rule(bool on, Props& p, Access& object, Change& change, const char* onText = "On", const char* offText = "Off",
               bool onGreen = true);
// the same with the texts and colours given: a null text or colour leaves that unchanged
void flag_change(bool on, Props& p, Access& object, Change& change, const char* onText, const char* offText,
                 const FLT4* onColour, const FLT4* offColour);
// the number cached in auxId against the current one
void number_update(int value, Props& p, Access& object, Change& change);
// textId read back as a number against the current value, rewritten plainly when they differ
void numeric_update(double value, Props& p, Access& object, Change& change, const char* unit = "");
} // namespace object_state
