/*
 * Serves the lookup tables and shared settings that meshes and commands consult: which modules and
 * displayed quantities each mesh type allows, and the handles and units of those quantities. Each
 * table built here is a function-local static, filled on the first call and returned by constant
 * reference afterwards, so no start-up order is needed between source files. Other accessors pass
 * on tables kept by the module table and the material parameters. The settings are separate from
 * the tables, and reset_shared_state puts them back to their starting values without touching any
 * table.
 */
#include "meshes/SimulationSharedData.h"

#include "materials/MatPTables.h"
#include "materials/MeshParamsTables.h"
#include "meshes/MeshDefs.h"
#include "meshes/ModuleTable.h"

namespace shared_tables {

const vector_lut<std::string>& temperature_dependence_types()
{
    static const vector_lut<std::string> table = [] {
        vector_lut<std::string> t;
        for (int id : {MATPTDEP_NONE, MATPTDEP_ARRAY, MATPTDEP_EQUATION}) t.push_back(temperature_dependence_name(id), id);
        return t;
    }();
    return table;
}

const vector_key_lut<std::string>& spatial_generators()
{
    // The leading :: in the loop below picks the global function of the same name; without it the
    // call would come back to this one while its static is still being built.
    static const vector_key_lut<std::string> table = [] {
        vector_key_lut<std::string> t;
        for (const auto& g : ::spatial_generators()) t.push_back(g.name, g.default_arguments, g.id);
        return t;
    }();
    return table;
}

namespace {

// Handle and unit sit in one row so that the two tables built from these rows hold the same ids in
// the same order.
struct DisplayRow {
    int id;
    const char* handle;
    const char* unit;
};

// in the order of the display listings
constexpr DisplayRow display_rows[] = {
    {MESHDISPLAY_NONE, "Nothing", ""},
    {MESHDISPLAY_HDEMAG, "Hdemag", "A/m"},
    {MESHDISPLAY_HOE, "HOe", "A/m"},
    {MESHDISPLAY_HSTRAY, "Hstray", "A/m"},
    {MESHDISPLAY_MAGNETIZATION, "M", "A/m"},
    {MESHDISPLAY_MAGNETIZATION2, "M2", "A/m"},
    {MESHDISPLAY_MAGNETIZATION12, "M12", "A/m"},
    {MESHDISPLAY_MOMENT, "mu", "muB"},
    {MESHDISPLAY_EFFECTIVEFIELD, "Heff", "A/m"},
    {MESHDISPLAY_EFFECTIVEFIELD2, "Heff2", "A/m"},
    {MESHDISPLAY_EFFECTIVEFIELD12, "Heff12", "A/m"},
    {MESHDISPLAY_ENERGY, "Ed", "J/m3"},
    {MESHDISPLAY_ENERGY2, "Ed2", "J/m3"},
    {MESHDISPLAY_CURRDENSITY, "Jc", "A/m2"},
    {MESHDISPLAY_VOLTAGE, "V", "V"},
    {MESHDISPLAY_ELCOND, "elC", "S/m"},
    {MESHDISPLAY_SACCUM, "S", "A/m"},
    {MESHDISPLAY_JSX, "Jsx", "A/s"},
    {MESHDISPLAY_JSY, "Jsy", "A/s"},
    {MESHDISPLAY_JSZ, "Jsz", "A/s"},
    {MESHDISPLAY_TS, "Ts", "A/ms"},
    {MESHDISPLAY_TSI, "Tsi", "A/ms"},
    {MESHDISPLAY_TEMPERATURE, "Temp", "K"},
    {MESHDISPLAY_UDISP, "u", "m"},
    {MESHDISPLAY_STRAINDIAG, "S_d", ""},
    {MESHDISPLAY_STRAINODIAG, "S_od", ""},
    {MESHDISPLAY_PARAMVAR, "ParamVar", ""},
    {MESHDISPLAY_ROUGHNESS, "Roughness", ""},
    {MESHDISPLAY_CUSTOM_VEC, "Cust_V", ""},
    {MESHDISPLAY_CUSTOM_SCA, "Cust_S", ""},
};

// The field argument picks which text of a row is stored, and the row's id becomes the key, so a
// new quantity needs one new row and no change here.
template <typename Field>
vector_lut<std::string> display_table(Field field)
{
    vector_lut<std::string> t;
    for (const auto& d : display_rows) t.push_back(field(d), d.id);
    return t;
}

// The lists per mesh type, in the order the listings show the types: the super-mesh (0) first,
// then ferromagnetic, antiferromagnetic, dipole, metal, insulator, atomistic.
struct MeshTypeLists {
    // The super-mesh gets no entry in display_modules, while dipole, metal and insulator meshes
    // get an empty list there; through table_list both cases read as an empty list.
    vector_lut<std::vector<int>> allowed_modules, display_modules, allowed_display;
};

const MeshTypeLists& mesh_type_lists()
{
    static const MeshTypeLists lists = [] {
        MeshTypeLists l;
        // STfield (23) is a ferromagnetic module: it can be added there, and displayed
        const std::vector<int> fm_modules = {MOD_DEMAG_N,    MOD_DEMAG,        MOD_SDEMAG_DEMAG, MOD_EXCHANGE,
                                             MOD_DMEXCHANGE, MOD_IDMEXCHANGE,  MOD_VIDMEXCHANGE, MOD_SURFEXCHANGE,
                                             MOD_ZEEMAN,     MOD_MOPTICAL,     MOD_MELASTIC,     MOD_ROUGHNESS,
                                             MOD_ANIUNI,     MOD_ANICUBI,      MOD_ANIBI,        MOD_ANITENS,
                                             MOD_TRANSPORT,  MOD_HEAT,         MOD_SOTFIELD,     MOD_STFIELD};
        // The ferromagnetic modules without MOD_TRANSPORT and MOD_HEAT. The list is written out
        // separately, so a module added above has to be added here as well if it is to be
        // displayed.
        const std::vector<int> fm_display = {MOD_DEMAG_N,    MOD_DEMAG,       MOD_SDEMAG_DEMAG, MOD_EXCHANGE,
                                             MOD_DMEXCHANGE, MOD_IDMEXCHANGE, MOD_VIDMEXCHANGE, MOD_SURFEXCHANGE,
                                             MOD_ZEEMAN,     MOD_MOPTICAL,    MOD_MELASTIC,     MOD_ROUGHNESS,
                                             MOD_ANIUNI,     MOD_ANICUBI,     MOD_ANIBI,        MOD_ANITENS,
                                             MOD_SOTFIELD,   MOD_STFIELD};
        // Compared with the ferromagnetic list, MOD_MELASTIC and MOD_STFIELD are absent and
        // MOD_ROUGHNESS stands last.
        const std::vector<int> afm_modules = {MOD_DEMAG_N,      MOD_DEMAG,      MOD_SDEMAG_DEMAG, MOD_EXCHANGE,
                                              MOD_DMEXCHANGE,   MOD_IDMEXCHANGE, MOD_VIDMEXCHANGE, MOD_SURFEXCHANGE,
                                              MOD_ZEEMAN,       MOD_MOPTICAL,   MOD_ANIUNI,       MOD_ANICUBI,
                                              MOD_ANIBI,        MOD_ANITENS,    MOD_TRANSPORT,    MOD_HEAT,
                                              MOD_SOTFIELD,     MOD_ROUGHNESS};
        const std::vector<int> afm_display = {MOD_DEMAG_N,    MOD_DEMAG,       MOD_SDEMAG_DEMAG, MOD_EXCHANGE,
                                              MOD_DMEXCHANGE, MOD_IDMEXCHANGE, MOD_VIDMEXCHANGE, MOD_SURFEXCHANGE,
                                              MOD_ZEEMAN,     MOD_MOPTICAL,    MOD_ANIUNI,       MOD_ANICUBI,
                                              MOD_ANIBI,      MOD_ANITENS,     MOD_SOTFIELD,     MOD_ROUGHNESS};
        // MOD_DIPOLEDIPOLE stands where the micromagnetic lists have MOD_SDEMAG_DEMAG. MOD_HEAT
        // has to stay last, because the display list is cut from the end of this one.
        const std::vector<int> atom_modules = {MOD_DEMAG_N,    MOD_DEMAG,       MOD_DIPOLEDIPOLE, MOD_EXCHANGE,
                                               MOD_DMEXCHANGE, MOD_IDMEXCHANGE, MOD_VIDMEXCHANGE, MOD_SURFEXCHANGE,
                                               MOD_ZEEMAN,     MOD_MOPTICAL,    MOD_ANIUNI,       MOD_ANICUBI,
                                               MOD_ANIBI,      MOD_ANITENS,     MOD_HEAT};
        // Drops the last entry: 15 modules give 14 displayable ones, without MOD_HEAT. A module
        // appended after MOD_HEAT would be dropped in its place.
        const std::vector<int> atom_display(atom_modules.begin(), atom_modules.end() - 1);

        l.allowed_modules.push_back({MOD_SDEMAG, MOD_STRAYFIELD, MOD_STRANSPORT, MOD_OERSTED, MOD_SHEAT}, MESHTYPE_SUPERMESH);
        l.allowed_modules.push_back(fm_modules, MESHTYPE_FERROMAGNETIC);
        l.display_modules.push_back(fm_display, MESHTYPE_FERROMAGNETIC);
        l.allowed_modules.push_back(afm_modules, MESHTYPE_ANTIFERROMAGNETIC);
        l.display_modules.push_back(afm_display, MESHTYPE_ANTIFERROMAGNETIC);
        l.allowed_modules.push_back({MOD_TRANSPORT, MOD_HEAT}, MESHTYPE_DIPOLE);
        l.display_modules.push_back({}, MESHTYPE_DIPOLE);
        l.allowed_modules.push_back({MOD_TRANSPORT, MOD_HEAT}, MESHTYPE_METAL);
        l.display_modules.push_back({}, MESHTYPE_METAL);
        l.allowed_modules.push_back({MOD_HEAT}, MESHTYPE_INSULATOR);
        l.display_modules.push_back({}, MESHTYPE_INSULATOR);
        l.allowed_modules.push_back(atom_modules, MESHTYPE_ATOMCUBIC);
        l.display_modules.push_back(atom_display, MESHTYPE_ATOMCUBIC);

        // The display lists are plain numbers, unlike the module lists above, so the compiler ties
        // them to no constant and a renumbering must be carried over by hand.
        l.allowed_display.push_back({0, 1, 2, 3}, MESHTYPE_SUPERMESH);
        l.allowed_display.push_back({0, 4, 5, 28, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 16, 17, 22, 23},
                                    MESHTYPE_FERROMAGNETIC);
        l.allowed_display.push_back({0, 4, 18, 19, 5, 20, 21, 28, 29, 6, 7, 8, 15, 16, 17, 22, 23}, MESHTYPE_ANTIFERROMAGNETIC);
        l.allowed_display.push_back({0, 4, 6, 7, 8, 9, 10, 11, 12, 15, 16}, MESHTYPE_DIPOLE);
        l.allowed_display.push_back({0, 6, 7, 8, 9, 10, 11, 12, 15, 16}, MESHTYPE_METAL);
        l.allowed_display.push_back({0, 15, 16}, MESHTYPE_INSULATOR);
        l.allowed_display.push_back({0, 27, 5, 28, 15, 16, 22, 23}, MESHTYPE_ATOMCUBIC);
        return l;
    }();
    return lists;
}

}  // namespace

const vector_lut<std::string>& display_units()
{
    static const vector_lut<std::string> table = display_table([](const DisplayRow& d) { return d.unit; });
    return table;
}

const vector_lut<std::string>& display_handles()
{
    static const vector_lut<std::string> table = display_table([](const DisplayRow& d) { return d.handle; });
    return table;
}

std::string display_handle_of(int quantity)
{
    const auto& table = display_handles();
    // The id is tested before the lookup, so an unknown quantity gives an empty string and
    // get_by_major_id is not asked for a missing entry.
    return table.is_id_set(LUTId(quantity, 0)) ? table.get_by_major_id(quantity) : std::string();
}

std::string display_unit_of(int quantity)
{
    const auto& table = display_units();
    // An empty result does not prove the quantity unknown: rows such as "Roughness" have an empty
    // unit too. An empty handle does, since every row has one.
    return table.is_id_set(LUTId(quantity, 0)) ? table.get_by_major_id(quantity) : std::string();
}

const std::vector<std::vector<int>>& supermesh_exclusive_modules()
{
    // The group mixes levels: the super-mesh module MOD_SDEMAG comes first, followed by the mesh
    // modules it excludes. MOD_SDEMAG_DEMAG is not among them.
    static const std::vector<std::vector<int>> table = {{MOD_SDEMAG, MOD_DEMAG_N, MOD_DEMAG}};
    return table;
}

const std::vector<std::vector<int>>& supermesh_linked_modules()
{
    // In each pair the super-mesh module comes first and its counterpart within the meshes second,
    // so the order inside a pair carries meaning.
    static const std::vector<std::vector<int>> table = {{MOD_STRANSPORT, MOD_TRANSPORT}, {MOD_SHEAT, MOD_HEAT}};
    return table;
}

const vector_lut<std::vector<int>>& mesh_allowed_modules() { return mesh_type_lists().allowed_modules; }
const vector_lut<std::vector<int>>& mesh_display_modules() { return mesh_type_lists().display_modules; }
const vector_lut<std::vector<int>>& mesh_allowed_display() { return mesh_type_lists().allowed_display; }

// Forwarded by reference, not copied, so the groups have one definition, in the module table.
const std::vector<std::vector<int>>& mesh_exclusive_modules() { return module_exclusive_groups(); }
const vector_lut<std::vector<int>>& mesh_parameters() { return params_for_meshtype(); }
const vector_lut<std::pair<bool, bool>>& param_enabled_properties() { return params_enabled_props(); }

}  // namespace shared_tables

// The reference is writable: assigning through it changes the very string that
// matp_working_directory hands out.
std::string& shared_working_directory() { return matp_working_directory(); }

// The flag has no effect, because the tables fill themselves on first use.
SimulationSharedData::SimulationSharedData(bool /*fill*/) {}

// Covers the GPU selection and memory figures, the stage and step, the directory, the user
// constants, and the display and transport settings. User constants are emptied, so names defined
// earlier no longer resolve.
void SimulationSharedData::reset_shared_state()
{
    cudaEnabled = false;
    cudaDeviceSelect = 0;
    cudaDeviceList.clear();
    gpuMemFree_MB = gpuMemTotal_MB = 0;
    cpuMemFree_MB = cpuMemTotal_MB = 0;
    stage_step = INT2(0, 0);
    directory.clear();
    userConstants.clear();
    displayTransparency = DBL2(0.7, 1.0);
    displayThresholds = DBL2(0.0, 0.0);
    displayThresholdTrigger = 3;
    shape_change_individual = false;
    static_transport_solver = false;
    disabled_transport_solver = false;
}

const std::vector<int>& SimulationSharedData::table_list(const vector_lut<std::vector<int>>& table, int meshType)
{
    // A static empty list gives the returned reference something lasting to refer to when the mesh
    // type has no entry.
    static const std::vector<int> none;
    int index = table.get_index_from_id(meshType);
    // The index is a position in the table, not the mesh type, so the id must be translated first.
    return index >= 0 ? table[index] : none;
}

bool SimulationSharedData::list_holds(const std::vector<int>& list, int id)
{
    // A plain scan that suits these short lists. An empty list gives false, so with table_list a
    // mesh type without an entry allows nothing.
    for (int v : list)
        if (v == id) return true;
    return false;
}

std::vector<std::pair<std::string, double>> SimulationSharedData::userconstant_pairs()
{
    // The pairs are copies in table order, so later changes to the user constants do not reach a
    // list already handed out.
    std::vector<std::pair<std::string, double>> pairs;
    pairs.reserve(userConstants.size());
    for (int i = 0; i < userConstants.size(); i++) pairs.emplace_back(userConstants.get_key_from_index(i), userConstants[i]);
    return pairs;
}
