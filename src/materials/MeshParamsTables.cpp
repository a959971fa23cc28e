/*
 * Holds two compile-time parameter tables, one micromagnetic and one atomistic, and answers
 * lookups by id from them. Control starts in the small public functions: id lookups scan a table
 * through find_in, while the mesh-type lists are written as handles and turned into ids by ids_of.
 * Both keyed results are built from the tables on first call, kept in function-local statics and
 * handed out by reference. An id may occur in both tables, and one handle may stand for different
 * ids in each, so every lookup has to name its table.
 */
#include "materials/MeshParamsTables.h"

#include <array>

namespace {

// The form decides how many of a row's three default numbers count. STa is P with {0.6, 0.4, 0},
// so its value is (0.6, 0.4) and the last 0 is only filler; STp is V and uses all three of {0, 0,
// 1}.
constexpr int S = MESHPARAMFORM_SCALAR;
constexpr int P = MESHPARAMFORM_PAIR;
constexpr int V = MESHPARAMFORM_VECTOR;
// The kind is set row by row and does not follow from a parameter's neighbours: density is MEC
// although thermK and shc on either side of it are THE.
constexpr int MAG = PARAMTYPE_MAGNETIC;
constexpr int ELE = PARAMTYPE_ELECTRIC;
constexpr int THE = PARAMTYPE_THERMAL;
constexpr int MEC = PARAMTYPE_MECHANICAL;

// id, handle, form, default, unit, kind, hidden, T listed, S listed, saved as
constexpr std::array<MeshParamInfo, 70> micromagnetic = {{
    {0, "grel", S, {1, 0, 0}, "", MAG, false, true, true, "grel"},
    {1, "damping", S, {0.02, 0, 0}, "", MAG, false, true, true, "alpha"},
    {2, "Ms", S, {800000, 0, 0}, "A/m", MAG, false, true, true, "Ms"},
    {3, "Nxy", P, {0, 0, 0}, "", MAG, false, false, false, "Nxy"},
    {4, "A", S, {1.3e-11, 0, 0}, "J/m", MAG, false, true, true, "A"},
    {5, "D", S, {0.003, 0, 0}, "J/m2", MAG, false, true, true, "D"},
    {6, "J1", S, {-0.001, 0, 0}, "J/m2", MAG, false, true, true, "J1"},
    {7, "J2", S, {0, 0, 0}, "J/m2", MAG, false, true, true, "J2"},
    {8, "K1", S, {10000, 0, 0}, "J/m3", MAG, false, true, true, "K1"},
    {9, "K2", S, {0, 0, 0}, "J/m3", MAG, false, true, true, "K2"},
    {10, "ea1", V, {1, 0, 0}, "", MAG, false, false, true, "mcanis_ea1"},
    {11, "ea2", V, {0, 1, 0}, "", MAG, false, false, true, "mcanis_ea2"},
    {12, "susrel", S, {1, 0, 0}, "As2/kg", MAG, false, true, false, "susrel"},
    {13, "susprel", S, {1, 0, 0}, "As2/kg", MAG, false, false, false, "susprel"},
    {14, "elC", S, {7e6, 0, 0}, "S/m", ELE, false, true, true, "elecCond"},
    {15, "amr", S, {0, 0, 0}, "%", ELE, false, true, true, "amrPercentage"},
    {16, "P", S, {0.4, 0, 0}, "", ELE, false, true, true, "P"},
    {17, "beta", S, {0.04, 0, 0}, "", ELE, false, true, true, "beta"},
    {18, "De", S, {0.01, 0, 0}, "m2/s", ELE, false, true, true, "De"},
    {19, "betaD", S, {0.5, 0, 0}, "", ELE, false, true, true, "betaD"},
    {20, "SHA", S, {0.1, 0, 0}, "", ELE, false, true, true, "SHA"},
    {21, "iSHA", S, {0.1, 0, 0}, "", ELE, false, true, true, "iSHA"},
    {22, "l_sf", S, {1e-8, 0, 0}, "m", ELE, false, true, true, "l_sf"},
    {23, "l_J", S, {2e-9, 0, 0}, "m", ELE, false, true, true, "l_ex"},
    {24, "l_phi", S, {4e-9, 0, 0}, "m", ELE, false, true, true, "l_ph"},
    {25, "Gi", P, {1e15, 1e14, 0}, "S/m2", ELE, false, true, true, "Gi"},
    {26, "Gmix", P, {1e15, 1e14, 0}, "S/m2", ELE, false, true, true, "Gmix"},
    {27, "ts_eff", S, {1, 0, 0}, "", ELE, false, true, true, "ts_eff"},
    {28, "tsi_eff", S, {1, 0, 0}, "", ELE, false, true, true, "tsi_eff"},
    {29, "pump_eff", S, {0, 0, 0}, "", ELE, false, true, true, "pump_eff"},
    {30, "thermK", S, {46.4, 0, 0}, "W/mK", THE, false, true, true, "thermCond"},
    {31, "density", S, {8740, 0, 0}, "kg/m3", MEC, false, true, true, "density"},
    {32, "shc", S, {430, 0, 0}, "J/kgK", THE, false, true, true, "shc"},
    {33, "flST", S, {0, 0, 0}, "", ELE, false, true, true, "flSOT"},
    {34, "cHa", S, {1, 0, 0}, "", MAG, false, true, true, "cHA"},
    {35, "Tc", S, {870, 0, 0}, "K", MAG, true, false, true, "T_Curie_material"},
    {36, "muB", S, {1, 0, 0}, "uB", MAG, true, false, true, "atomic_moment"},
    {37, "cT", S, {1, 0, 0}, "", THE, false, false, true, "cT"},
    {38, "Q", S, {0, 0, 0}, "W/m3", THE, false, false, true, "Q"},
    {39, "grel_AFM", P, {1, 1, 0}, "", MAG, false, true, true, "grel_AFM"},
    {40, "damping_AFM", P, {0.02, 0.02, 0}, "", MAG, false, true, true, "alpha_AFM"},
    {41, "Ms_AFM", P, {800000, 800000, 0}, "A/m", MAG, false, true, true, "Ms_AFM"},
    {42, "A_AFM", P, {1.3e-11, 1.3e-11, 0}, "J/m", MAG, false, true, true, "A_AFM"},
    {43, "Anh", P, {-1e-11, -1e-11, 0}, "J/m", MAG, false, true, true, "Anh"},
    {44, "D_AFM", P, {0.003, 0.003, 0}, "J/m2", MAG, false, true, true, "D_AFM"},
    {45, "cpump_eff", S, {0, 0, 0}, "", ELE, false, true, true, "cpump_eff"},
    {46, "the_eff", S, {0, 0, 0}, "", ELE, false, true, true, "the_eff"},
    {47, "n", S, {1.8e29, 0, 0}, "m-3", ELE, false, false, true, "n_density"},
    {48, "MEc", P, {8e6, 8e6, 0}, "J/m3", MEC, false, true, true, "MEc"},
    {49, "Ym", S, {1.13e11, 0, 0}, "Pa", MEC, false, true, true, "Ym"},
    {50, "Pr", S, {0.3, 0, 0}, "", MEC, false, true, true, "Pr"},
    {52, "shc_e", S, {40, 0, 0}, "J/kgK", THE, false, true, true, "shc_e"},
    {53, "G_e", S, {1e18, 0, 0}, "W/m3K", THE, false, true, true, "G_e"},
    {54, "Ah", P, {-1e7, -1e7, 0}, "J/m3", MAG, false, true, true, "Ah"},
    {55, "susrel_AFM", P, {1, 1, 0}, "As2/kg", MAG, false, true, true, "susrel_AFM"},
    {56, "tau_ii", P, {0.5, 0.5, 0}, "", MAG, true, false, true, "tau_ii"},
    {57, "tau_ij", P, {0.5, 0.5, 0}, "", MAG, true, false, true, "tau_ij"},
    {58, "muB_AFM", P, {1, 1, 0}, "uB", MAG, true, false, true, "atomic_moment_AFM"},
    {59, "K1_AFM", P, {100000, 100000, 0}, "J/m3", MAG, false, true, true, "K1_AFM"},
    {60, "K2_AFM", P, {0, 0, 0}, "J/m3", MAG, false, true, true, "K2_AFM"},
    {61, "Hmo", S, {0, 0, 0}, "A/m", MAG, false, true, true, "cHmo"},
    {69, "STq", P, {1, 0, 0}, "", ELE, false, true, false, "STq"},
    {70, "STa", P, {0.6, 0.4, 0}, "", ELE, false, true, false, "STa"},
    {71, "STp", V, {0, 0, 1}, "", ELE, false, false, true, "STp"},
    {72, "ea3", V, {0, 0, 1}, "", MAG, false, false, true, "mcanis_ea3"},
    {75, "K3", S, {0, 0, 0}, "J/m3", MAG, false, true, true, "K3"},
    {76, "K3_AFM", P, {0, 0, 0}, "J/m3", MAG, false, true, true, "K3_AFM"},
    {79, "Ddir", V, {0, 0, 1}, "", MAG, false, false, true, "D_dir"},
    {80, "Dh", S, {0, 0, 0}, "J/m3", MAG, false, true, true, "Dh"},
    {81, "dh_dir", V, {1, 0, 0}, "", MAG, false, false, true, "dh_dir"},
}};

// grel and Js are not among the members an atomistic mesh saves: no saved name
constexpr std::array<MeshParamInfo, 24> atomistic = {{
    {0, "grel", S, {1, 0, 0}, "", MAG, false, true, true, ""},
    {3, "Nxy", P, {0, 0, 0}, "", MAG, false, false, false, "Nxy"},
    {14, "elC", S, {7e6, 0, 0}, "S/m", ELE, false, true, true, "elecCond"},
    {30, "thermK", S, {46.4, 0, 0}, "W/mK", THE, false, true, true, "thermCond"},
    {31, "density", S, {8740, 0, 0}, "kg/m3", MEC, false, true, true, "density"},
    {32, "shc", S, {430, 0, 0}, "J/kgK", THE, false, true, true, "shc"},
    {34, "cHa", S, {1, 0, 0}, "", MAG, false, true, true, "cHA"},
    {37, "cT", S, {1, 0, 0}, "", THE, false, false, true, "cT"},
    {38, "Q", S, {0, 0, 0}, "W/m3", THE, false, false, true, "Q"},
    {52, "shc_e", S, {40, 0, 0}, "J/kgK", THE, false, true, true, "shc_e"},
    {53, "G_e", S, {1e18, 0, 0}, "W/m3K", THE, false, true, true, "G_e"},
    {61, "cHmo", S, {0, 0, 0}, "", MAG, false, true, true, "cHmo"},
    {62, "damping", S, {0.02, 0, 0}, "", MAG, false, false, true, "alpha"},
    {63, "mu_s", S, {2.22, 0, 0}, "muB", MAG, false, false, true, "mu_s"},
    {64, "J", S, {7.05e-21, 0, 0}, "J", MAG, false, false, true, "J"},
    {65, "D", S, {5e-23, 0, 0}, "J", MAG, false, false, true, "D"},
    {66, "K1", S, {5.65e-25, 0, 0}, "J", MAG, false, false, true, "K1"},
    {67, "ea1", V, {1, 0, 0}, "", MAG, false, false, true, "mcanis_ea1"},
    {68, "ea2", V, {0, 1, 0}, "", MAG, false, false, true, "mcanis_ea2"},
    {73, "ea3", V, {0, 0, 1}, "", MAG, false, false, true, "mcanis_ea3"},
    {74, "K2", S, {0, 0, 0}, "J", MAG, false, false, true, "K2"},
    {77, "K3", S, {0, 0, 0}, "J", MAG, false, false, true, "K3"},
    {78, "Js", S, {-1e-21, 0, 0}, "J", MAG, false, false, true, ""},
    {79, "Ddir", V, {0, 0, 1}, "", MAG, false, false, true, "D_dir"},
}};

// Returns a pointer into the table itself, not a copy, so the table must outlive the caller's use
// of it. That holds for the two constexpr tables at namespace scope; a temporary array passed here
// would leave the pointer dangling.
template <std::size_t N>
const MeshParamInfo* find_in(const std::array<MeshParamInfo, N>& table, int id)
{
    // An id is not a row position, so the table has to be scanned. Micromagnetic ids run 0 to 50
    // and then skip to 52, which puts id 52 at position 51; in the atomistic table id 14 is at
    // position 2.
    for (const MeshParamInfo& info : table)
        if (info.id == id) return &info;
    // Null is an ordinary answer: id 51 is in neither table, and id 62 is found only in the
    // atomistic one.
    return nullptr;
}

// ids of a list given by handle, looked up in the table that holds them
template <std::size_t N>
std::vector<int> ids_of(const std::array<MeshParamInfo, N>& table, std::initializer_list<const char*> handles)
{
    // The result follows the order of the handles, not that of the table, and a handle given twice
    // would give its id twice.
    std::vector<int> ids;
    // A handle the table lacks adds nothing and raises no error, so a misspelt one just makes the
    // list shorter. Each array's declared size must also match its rows: a spare element would
    // have a null handle, from which std::string must not be built.
    for (const char* handle : handles)
        for (const MeshParamInfo& info : table)
            if (std::string(info.handle) == handle) {
                ids.push_back(info.id);
                // Leaves only the scan of the table; the outer loop goes on with the next handle.
                // Handles are unique within a table, so the first match is the one wanted.
                break;
            }
    return ids;
}

}  // namespace

// The span views the static table without copying it, so it stays valid for the whole run and its
// entries are read-only.
std::span<const MeshParamInfo> micromagnetic_param_infos() { return micromagnetic; }
std::span<const MeshParamInfo> atomistic_param_infos() { return atomistic; }

// The choice of table matters even for a shared id: 61 is "Hmo" in A/m here, but "cHmo" with an
// empty unit in the atomistic table.
const MeshParamInfo* find_micromagnetic_param_info(int id) { return find_in(micromagnetic, id); }
const MeshParamInfo* find_atomistic_param_info(int id) { return find_in(atomistic, id); }

// The reference stays the same from call to call, so callers share one object and need no copy of
// it.
const vector_lut<std::vector<int>>& params_for_meshtype()
{
    // The lambda runs once, on the first call, and the language makes concurrent first calls wait
    // for it. The tables it reads are constexpr, so it also works when called during static
    // initialisation.
    static const vector_lut<std::vector<int>> lists = [] {
        vector_lut<std::vector<int>> l;
        // The order is deliberate and differs from id order: Ddir (79) follows D (5), and K3 (75)
        // follows K2 (9). Sorting by id would change the order in which the parameters are
        // handled.
        l.push_back(ids_of(micromagnetic, {"grel",   "damping",  "Ms",        "Nxy",     "A",       "D",      "Ddir",
                                           "J1",     "J2",       "K1",        "K2",      "K3",      "ea1",    "ea2",
                                           "ea3",    "Tc",       "muB",       "susrel",  "cHa",     "Hmo",    "elC",
                                           "amr",    "P",        "beta",      "De",      "n",       "SHA",    "flST",
                                           "STq",    "STa",      "STp",       "betaD",   "l_sf",    "l_J",    "l_phi",
                                           "Gi",     "Gmix",     "pump_eff",  "cpump_eff", "the_eff", "ts_eff", "tsi_eff",
                                           "thermK", "density",  "MEc",       "Ym",      "Pr",      "shc",    "shc_e",
                                           "G_e",    "cT",       "Q"}),
                    MESHPARAMLIST_FERROMAGNETIC);
        // Takes the two-valued rows where they exist, such as Ms_AFM (41) for Ms (2), but keeps
        // scalar rows such as J1, J2 and Tc.
        l.push_back(ids_of(micromagnetic,
                           {"grel_AFM", "damping_AFM", "Ms_AFM", "Nxy",    "A_AFM",      "Ah",      "Anh",    "D_AFM",
                            "Dh",       "dh_dir",      "Ddir",   "tau_ii", "tau_ij",     "J1",      "J2",     "K1_AFM",
                            "K2_AFM",   "K3_AFM",      "ea1",    "ea2",    "ea3",        "Tc",      "muB_AFM", "susrel_AFM",
                            "cHa",      "Hmo",         "elC",    "P",      "beta",       "SHA",     "flST",   "STp",
                            "thermK",   "density",     "shc",    "shc_e",  "G_e",        "cT",      "Q"}),
                    MESHPARAMLIST_ANTIFERROMAGNETIC);
        // Ms and Tc are the only magnetic entries; the rest are electric, thermal and density.
        l.push_back(ids_of(micromagnetic, {"Ms", "Tc", "elC", "amr", "P", "De", "n", "betaD", "l_sf", "l_J", "l_phi",
                                           "Gi", "Gmix", "thermK", "density", "shc", "shc_e", "G_e", "cT", "Q"}),
                    MESHPARAMLIST_DIPOLE);
        // Has no entry of magnetic kind.
        l.push_back(ids_of(micromagnetic, {"elC", "De", "n", "SHA", "iSHA", "l_sf", "Gi", "Gmix", "thermK", "density",
                                           "shc", "shc_e", "G_e", "cT", "Q"}),
                    MESHPARAMLIST_METAL);
        // Gives the ids 30, 31 and 32.
        l.push_back(ids_of(micromagnetic, {"thermK", "density", "shc"}), MESHPARAMLIST_INSULATOR);
        // Not a subset of the ferromagnetic list, since it also has iSHA. Tc and muB are included
        // although their rows are marked hidden: that flag plays no part in building the lists.
        l.push_back(ids_of(micromagnetic, {"grel", "damping", "Ms",   "A",     "D",     "J1",   "J2",   "K1",
                                           "K2",   "ea1",     "ea2",  "Tc",    "muB",   "elC",  "amr",  "P",
                                           "beta", "De",      "betaD", "SHA",  "iSHA",  "flST", "l_sf", "l_J",
                                           "l_phi", "Gi",     "Gmix", "thermK", "density", "shc"}),
                    MESHPARAMLIST_MATERIALSDB);
        // These handles must be looked up in the atomistic table. "damping" is 62 there but 1 in
        // the micromagnetic one, and "D" is 65 against 5, so the other table would give valid ids
        // of the wrong parameters. All 24 rows are used, in a different order.
        l.push_back(ids_of(atomistic, {"grel", "damping", "mu_s", "Nxy", "J",   "D",      "Ddir",    "Js",
                                       "K1",   "K2",      "K3",   "ea1", "ea2", "ea3",    "cHa",     "cHmo",
                                       "elC",  "thermK",  "density", "shc", "shc_e", "G_e", "cT",    "Q"}),
                    MESHPARAMLIST_ATOMCUBIC);
        return l;
    }();
    return lists;
}

// Returns a copy, so a caller may change its list without touching the shared one.
std::vector<int> params_for_meshtype(int meshtype)
{
    const vector_lut<std::vector<int>>& lists = params_for_meshtype();
    // Turns the key into a position, which is what the subscript below takes. A key without a
    // list, such as 6, must be caught by the sign test before it is used as an index.
    const int index = lists.get_index_from_id(meshtype);
    return index >= 0 ? lists[index] : std::vector<int>();
}

// Covers both tables with one entry per id: 70 micromagnetic ones and the 11 found only in the
// atomistic table, 81 in all.
const vector_lut<std::pair<bool, bool>>& params_enabled_props()
{
    static const vector_lut<std::pair<bool, bool>> props = [] {
        vector_lut<std::pair<bool, bool>> p;
        // Needs no duplicate check, as ids are unique within this table. The first flag of a pair
        // is for temperature, the second for space: susrel (12) gives (true, false), Ddir (79)
        // gives (false, true). A shared id takes its flags from here, so a change to them must be
        // made in both tables.
        for (const MeshParamInfo& info : micromagnetic) p.push_back({info.tdep_listed, info.sdep_listed}, info.id);
        // the atomistic-only ids; the shared ids carry the same flags in both tables
        for (const MeshParamInfo& info : atomistic)
            if (!find_in(micromagnetic, info.id)) p.push_back({info.tdep_listed, info.sdep_listed}, info.id);
        return p;
    }();
    return props;
}
