#include "meshes/SimulationSharedData.h"

#include "materials/MeshParamsTables.h"
#include "meshes/MeshDefs.h"
#include "meshes/ModuleTable.h"

SimulationSharedData::SimulationSharedData(bool fill)
{
    if (fill) fill_tables();
}

const std::vector<int>& SimulationSharedData::table_list(const vector_lut<std::vector<int>>& table, int meshType)
{
    static const std::vector<int> none;
    int index = table.get_index_from_id(meshType);
    return index >= 0 ? table[index] : none;
}

bool SimulationSharedData::list_holds(const std::vector<int>& list, int id)
{
    for (int v : list)
        if (v == id) return true;
    return false;
}

std::vector<std::pair<std::string, double>> SimulationSharedData::userconstant_pairs()
{
    std::vector<std::pair<std::string, double>> pairs;
    pairs.reserve(userConstants.size());
    for (int i = 0; i < userConstants.size(); i++) pairs.emplace_back(userConstants.get_key_from_index(i), userConstants[i]);
    return pairs;
}

void SimulationSharedData::fill_tables()
{
    // a second simulation object (there is one per process) finds them filled
    if (!temperatureDependenceTypes.empty()) return;

    temperatureDependenceTypes.push_back("none", 0);
    temperatureDependenceTypes.push_back("array", 1);
    temperatureDependenceTypes.push_back("equation", 2);

    struct Generator {
        const char* name;
        const char* defaults;
        int id;
    };
    const Generator generators[] = {
        {"none", "", 0},
        {"mask", "0, 1; pngfile", 1},
        {"shape", "shape", 17},
        {"ovf2", "ovf2file", 16},
        {"equation", "1", 15},
        {"random", "0.9, 1.1; 1", 2},
        {"jagged", "0.9, 1.1; 20nm; 1", 3},
        {"defects", "0.9, 1.1; 20nm, 50nm; 100nm; 1", 7},
        {"faults", "0.9, 1.1; 50nm, 100nm; -20, 20; 100nm; 1", 8},
        {"vor2D", "0.9, 1.1; 40nm; 1", 9},
        {"vor3D", "0.9, 1.1; 40nm; 1", 10},
        {"vorbnd2D", "0.9, 1.1; 40nm; 1", 11},
        {"vorbnd3D", "0.9, 1.1; 40nm; 1", 12},
        {"vorrot2D", "70, 110; -45, 45; 40nm; 1", 13},
        {"vorrot3D", "70, 110; -45, 45; 40nm; 1", 14},
        {"abl_pol", "0.25, 0.25; 0, 0; 0, 0; 0, 1, 1", 4},
        {"abl_tanh", "0.25, 0.25; 0, 0; 0, 0; 0, 1, 10.0", 5},
        {"abl_exp", "0.25, 0.25; 0, 0; 0, 0; 0, 1, 10.0", 6},
    };
    for (const auto& g : generators) spatialGenerators.push_back(g.name, g.defaults, g.id);

    struct Display {
        int id;
        const char* handle;
        const char* unit;
    };
    // in the order the tables list them
    const Display displays[] = {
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
    for (const auto& d : displays) displayUnits.push_back(d.unit, d.id);
    for (const auto& d : displays) displayHandles.push_back(d.handle, d.id);

    exclusiveModules = module_exclusive_groups();
    superMeshExclusiveModules = {{MOD_SDEMAG, MOD_DEMAG_N, MOD_DEMAG}};
    superMeshLinkedModules = {{MOD_STRANSPORT, MOD_TRANSPORT}, {MOD_SHEAT, MOD_HEAT}};

    const std::vector<int> fm_modules = {MOD_DEMAG_N,   MOD_DEMAG,     MOD_SDEMAG_DEMAG, MOD_EXCHANGE,  MOD_DMEXCHANGE,
                                         MOD_IDMEXCHANGE, MOD_VIDMEXCHANGE, MOD_SURFEXCHANGE, MOD_ZEEMAN, MOD_MOPTICAL,
                                         MOD_MELASTIC,  MOD_ROUGHNESS, MOD_ANIUNI,       MOD_ANICUBI,   MOD_ANIBI,
                                         MOD_ANITENS,   MOD_TRANSPORT, MOD_HEAT,         MOD_SOTFIELD};
    const std::vector<int> fm_display = {MOD_DEMAG_N,  MOD_DEMAG,     MOD_SDEMAG_DEMAG, MOD_EXCHANGE,    MOD_DMEXCHANGE,
                                         MOD_IDMEXCHANGE, MOD_VIDMEXCHANGE, MOD_SURFEXCHANGE, MOD_ZEEMAN, MOD_MOPTICAL,
                                         MOD_MELASTIC, MOD_ROUGHNESS, MOD_ANIUNI,       MOD_ANICUBI,     MOD_ANIBI,
                                         MOD_ANITENS,  MOD_SOTFIELD,  MOD_STFIELD};
    const std::vector<int> afm_modules = {MOD_DEMAG_N,   MOD_DEMAG,  MOD_SDEMAG_DEMAG, MOD_EXCHANGE, MOD_DMEXCHANGE,
                                          MOD_IDMEXCHANGE, MOD_VIDMEXCHANGE, MOD_SURFEXCHANGE, MOD_ZEEMAN, MOD_MOPTICAL,
                                          MOD_ANIUNI,    MOD_ANICUBI, MOD_ANIBI,       MOD_ANITENS,  MOD_TRANSPORT,
                                          MOD_HEAT,      MOD_SOTFIELD, MOD_ROUGHNESS};
    const std::vector<int> afm_display = {MOD_DEMAG_N,   MOD_DEMAG,  MOD_SDEMAG_DEMAG, MOD_EXCHANGE, MOD_DMEXCHANGE,
                                          MOD_IDMEXCHANGE, MOD_VIDMEXCHANGE, MOD_SURFEXCHANGE, MOD_ZEEMAN, MOD_MOPTICAL,
                                          MOD_ANIUNI,    MOD_ANICUBI, MOD_ANIBI,       MOD_ANITENS,  MOD_SOTFIELD,
                                          MOD_ROUGHNESS};
    const std::vector<int> atom_modules = {MOD_DEMAG_N,  MOD_DEMAG,       MOD_DIPOLEDIPOLE, MOD_EXCHANGE, MOD_DMEXCHANGE,
                                           MOD_IDMEXCHANGE, MOD_VIDMEXCHANGE, MOD_SURFEXCHANGE, MOD_ZEEMAN, MOD_MOPTICAL,
                                           MOD_ANIUNI,   MOD_ANICUBI,     MOD_ANIBI,        MOD_ANITENS,  MOD_HEAT};
    std::vector<int> atom_display(atom_modules.begin(), atom_modules.end() - 1);

    meshAllowedModules.push_back({MOD_SDEMAG, MOD_STRAYFIELD, MOD_STRANSPORT, MOD_OERSTED, MOD_SHEAT}, MESHTYPE_SUPERMESH);
    meshAllowedModules.push_back(fm_modules, MESHTYPE_FERROMAGNETIC);
    meshDisplayModules.push_back(fm_display, MESHTYPE_FERROMAGNETIC);
    meshAllowedModules.push_back(afm_modules, MESHTYPE_ANTIFERROMAGNETIC);
    meshDisplayModules.push_back(afm_display, MESHTYPE_ANTIFERROMAGNETIC);
    meshAllowedModules.push_back({MOD_TRANSPORT, MOD_HEAT}, MESHTYPE_DIPOLE);
    meshDisplayModules.push_back({}, MESHTYPE_DIPOLE);
    meshAllowedModules.push_back({MOD_TRANSPORT, MOD_HEAT}, MESHTYPE_METAL);
    meshDisplayModules.push_back({}, MESHTYPE_METAL);
    meshAllowedModules.push_back({MOD_HEAT}, MESHTYPE_INSULATOR);
    meshDisplayModules.push_back({}, MESHTYPE_INSULATOR);
    meshAllowedModules.push_back(atom_modules, MESHTYPE_ATOMCUBIC);
    meshDisplayModules.push_back(atom_display, MESHTYPE_ATOMCUBIC);

    meshAllowedDisplay.push_back({0, 1, 2, 3}, MESHTYPE_SUPERMESH);
    meshAllowedDisplay.push_back({0, 4, 5, 28, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 16, 17, 22, 23},
                                 MESHTYPE_FERROMAGNETIC);
    meshAllowedDisplay.push_back({0, 4, 18, 19, 5, 20, 21, 28, 29, 6, 7, 8, 15, 16, 17, 22, 23}, MESHTYPE_ANTIFERROMAGNETIC);
    meshAllowedDisplay.push_back({0, 4, 6, 7, 8, 9, 10, 11, 12, 15, 16}, MESHTYPE_DIPOLE);
    meshAllowedDisplay.push_back({0, 6, 7, 8, 9, 10, 11, 12, 15, 16}, MESHTYPE_METAL);
    meshAllowedDisplay.push_back({0, 15, 16}, MESHTYPE_INSULATOR);
    meshAllowedDisplay.push_back({0, 27, 5, 28, 15, 16, 22, 23}, MESHTYPE_ATOMCUBIC);

    // the parameter lists and their listing flags are the parameter tables' own
    const auto& lists = params_for_meshtype();
    for (int i = 0; i < lists.size(); i++) meshParameters.push_back(lists[i], lists.get_id_from_index(i).x);
    const auto& props = params_enabled_props();
    for (int i = 0; i < props.size(); i++) paramEnabledProperties.push_back(props[i], props.get_id_from_index(i).x);
}
