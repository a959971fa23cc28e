// The class-wide tables, checked without any simulation object: they are constant data from
// process start.

#include "meshes/MeshDefs.h"
#include "meshes/SimulationSharedData.h"

#include <gtest/gtest.h>

#include <set>

#include "tables_test_support.h"

namespace {

using SSD = SimulationSharedData;

// the ids from..to inclusive
std::vector<int> span(int from, int to)
{
    // Both ends are included, so span(47, 47) gives the single id 47. A from above to gives an
    // empty vector, because the loop body does not run.
    std::vector<int> v;
    for (int i = from; i <= to; i++) v.push_back(i);
    return v;
}

} // namespace

// rows_of reads a table by index and pairs each id with its item, so comparing the whole vector
// fixes ids, texts and filling order at once.
TEST(SharedTables, GeneratorsAndTemperatureKinds)
{
    using Names = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(rows_of(SSD::temperatureDependenceTypes), (Names{{0, "none"}, {1, "array"}, {2, "equation"}}));

    struct Row {
        const char* key;
        const char* defaults;
        int id;
    };
    // Rows stand in filling order, which differs from id order: "shape" is at index 2 with id 17,
    // while id 2 belongs to "random" at index 5. The ids still cover 0 to 17 without a gap.
    const Row expected[] = {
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
    const auto& g = SSD::spatialGenerators;
    // ASSERT ends the test on a wrong size. With EXPECT, the loop below would run on and could
    // read past the 18 expected rows.
    ASSERT_EQ(g.size(), 18);
    for (int i = 0; i < g.size(); i++) {
        EXPECT_EQ(g.get_key_from_index(i), expected[i].key);
        EXPECT_EQ(g[i], expected[i].defaults);
        EXPECT_EQ(g.get_id_from_index(i).x, expected[i].id);
    }
    // A lookup by key answers with the id and not the position: "ovf2" sits at index 3 but gives
    // 16.
    EXPECT_EQ(g.get_id_from_key("ovf2"), 16);
}

TEST(SharedTables, DisplayHandlesAndUnitsInPushOrder)
{
    // order maps a table index to a display id, while handles and units below are indexed by that
    // id. For i = 7 the id is order[7] = 27, so the row must hold "mu" with the unit "muB".
    const std::vector<int> order = {0, 1, 2, 3, 4, 18, 19, 27, 5, 20, 21, 28, 29, 6, 7,
                                    8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 16, 17, 22, 23};
    const char* handles[30] = {"Nothing", "Hdemag", "HOe", "Hstray", "M",    "Heff",  "Jc",     "V",         "elC",
                               "S",       "Jsx",    "Jsy", "Jsz",    "Ts",   "Tsi",   "Temp",   "ParamVar",  "Roughness",
                               "M2",      "M12",    "Heff2", "Heff12", "Cust_V", "Cust_S", "u",  "S_d",       "S_od",
                               "mu",      "Ed",     "Ed2"};
    const char* units[30] = {"",    "A/m", "A/m", "A/m", "A/m", "A/m",  "A/m2", "V",   "S/m", "A/m",
                             "A/s", "A/s", "A/s", "A/ms", "A/ms", "K",  "",     "",    "A/m", "A/m",
                             "A/m", "A/m", "",    "",    "m",    "",    "",     "muB", "J/m3", "J/m3"};
    ASSERT_EQ(SSD::displayHandles.size(), 30);
    ASSERT_EQ(SSD::displayUnits.size(), 30);
    for (int i = 0; i < 30; i++) {
        int id = order[i];
        // Handles and units are separate tables read with the same index, so a quantity has to be
        // pushed at the same place in both.
        EXPECT_EQ(SSD::displayHandles.get_id_from_index(i).x, id);
        EXPECT_EQ(SSD::displayUnits.get_id_from_index(i).x, id);
        EXPECT_EQ(SSD::displayHandles[i], handles[id]) << id;
        EXPECT_EQ(SSD::displayUnits[i], units[id]) << id;
    }
}

TEST(SharedTables, ModuleGroups)
{
    using Groups = std::vector<std::vector<int>>;
    // Groups and the ids inside them are compared in order. Each module id in the fm, afm and atom
    // lists of the next test occurs in exactly one group here, if need be in a group of its own
    // such as {7}.
    EXPECT_EQ(SSD::exclusiveModules,
              (Groups{{1, 2, 19, 22}, {4, 5, 6, 26}, {7}, {9, 10, 24, 25}, {20}, {8}, {21}, {11}, {15}, {17}, {23}, {18}}));
    // In the simulation's module names, id 3 is "sdemag", set against 1 "demag_N" and 2 "demag".
    // The linked pairs below join 12 "stransport" to 11 "transport" and 16 "sheat" to 15 "heat".
    EXPECT_EQ(SSD::superMeshExclusiveModules, (Groups{{3, 1, 2}}));
    EXPECT_EQ(SSD::superMeshLinkedModules, (Groups{{12, 11}, {16, 15}}));
}

TEST(SharedTables, ModulesAndDisplayPerMeshType)
{
    using Lists = std::vector<std::pair<int, std::vector<int>>>;
    // The three lists are not simple subsets of one another: afm lacks 20 and 23 and has 18 at its
    // end, and atom holds 22 where the others hold 19.
    const std::vector<int> fm = {1, 2, 19, 4, 5, 6, 26, 7, 8, 21, 20, 18, 9, 10, 24, 25, 11, 15, 17, 23};
    const std::vector<int> afm = {1, 2, 19, 4, 5, 6, 26, 7, 8, 21, 9, 10, 24, 25, 11, 15, 17, 18};
    const std::vector<int> atom = {1, 2, 22, 4, 5, 6, 26, 7, 8, 21, 9, 10, 24, 25, 15};
    EXPECT_EQ(rows_of(SSD::meshAllowedModules),
              (Lists{{0, {3, 14, 12, 13, 16}}, {1, fm}, {5, afm}, {2, {11, 15}}, {3, {11, 15}}, {4, {15}}, {7, atom}}));
    // These rows repeat the allowed modules in the same order without 11 and 15, which empties the
    // rows of types 2, 3 and 4. Type 0 has no row at all.
    EXPECT_EQ(rows_of(SSD::meshDisplayModules),
              (Lists{{1, {1, 2, 19, 4, 5, 6, 26, 7, 8, 21, 20, 18, 9, 10, 24, 25, 17, 23}},
                     {5, {1, 2, 19, 4, 5, 6, 26, 7, 8, 21, 9, 10, 24, 25, 17, 18}},
                     {2, {}},
                     {3, {}},
                     {4, {}},
                     {7, {1, 2, 22, 4, 5, 6, 26, 7, 8, 21, 9, 10, 24, 25}}}));
    // The ids are those of displayHandles, so the row of type 4 reads "Nothing", "Temp",
    // "ParamVar". Each row starts with 0, the "Nothing" choice.
    EXPECT_EQ(rows_of(SSD::meshAllowedDisplay),
              (Lists{{0, {0, 1, 2, 3}},
                     {1, {0, 4, 5, 28, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 16, 17, 22, 23}},
                     {5, {0, 4, 18, 19, 5, 20, 21, 28, 29, 6, 7, 8, 15, 16, 17, 22, 23}},
                     {2, {0, 4, 6, 7, 8, 9, 10, 11, 12, 15, 16}},
                     {3, {0, 6, 7, 8, 9, 10, 11, 12, 15, 16}},
                     {4, {0, 15, 16}},
                     {7, {0, 27, 5, 28, 15, 16, 22, 23}}}));

    // every module that can be displayed can also be added
    for (int i = 0; i < SSD::meshDisplayModules.size(); i++) {
        int type = SSD::meshDisplayModules.get_id_from_index(i).x;
        // This compares the two tables with each other and not with literals, so it still guards
        // the rule after both expected lists have been edited.
        for (int id : SSD::meshDisplayModules[i])
            EXPECT_TRUE(SSD::list_holds(SSD::table_list(SSD::meshAllowedModules, type), id)) << type << " " << id;
    }
    // STfield belongs to ferromagnetic meshes only
    for (int type : {0, 2, 3, 4, 5, 7}) EXPECT_FALSE(SSD::list_holds(SSD::table_list(SSD::meshAllowedModules, type), MOD_STFIELD));
    // Code that loops over the super mesh's display modules relies on getting an empty list here.
    EXPECT_TRUE(SSD::table_list(SSD::meshDisplayModules, MESHTYPE_SUPERMESH).empty());
}

// The lists are the parameter tables' own (their tests hold the dipole and materials-database
// rows); here the lists the meshes of each kind read through the shared data.
TEST(SharedTables, ParameterListsPerMeshType)
{
    using List = std::vector<int>;
    auto list = [](int type) { return SSD::table_list(SSD::meshParameters, type); };
    EXPECT_EQ(list(MESHTYPE_FERROMAGNETIC),
              (List{0,  1,  2,  3,  4,  5,  79, 6,  7,  8,  9,  75, 10, 11, 72, 35, 36, 12, 34, 61, 14, 15, 16, 17, 18, 47,
                    20, 33, 69, 70, 71, 19, 22, 23, 24, 25, 26, 29, 45, 46, 27, 28, 30, 31, 48, 49, 50, 32, 52, 53, 37, 38}));
    EXPECT_EQ(list(MESHTYPE_ANTIFERROMAGNETIC),
              (List{39, 40, 41, 3,  42, 54, 43, 44, 80, 81, 79, 56, 57, 6,  7,  59, 60, 76, 10, 11,
                    72, 35, 58, 55, 34, 61, 14, 16, 17, 20, 33, 71, 30, 31, 32, 52, 53, 37, 38}));
    EXPECT_EQ(list(MESHTYPE_METAL), (List{14, 18, 47, 20, 21, 22, 25, 26, 30, 31, 32, 52, 53, 37, 38}));
    EXPECT_EQ(list(MESHTYPE_INSULATOR), (List{30, 31, 32}));
    EXPECT_EQ(list(MESHTYPE_ATOMCUBIC),
              (List{0, 62, 63, 3, 64, 65, 79, 78, 66, 74, 77, 67, 68, 73, 34, 61, 14, 30, 31, 32, 52, 53, 37, 38}));
    // key 0 is the materials database's list, not a super-mesh parameter set
    EXPECT_FALSE(list(0).empty());
    EXPECT_EQ(list(0).front(), 0);
}

TEST(SharedTables, ParameterProperties)
{
    std::set<int> both, spatial_only, temperature_only, neither = {3, 13};
    // Only the first element names std::pair; the other braces are converted to the same type.
    // Both ends count, so {0, 2} and {4, 9} leave out id 3, which is in neither.
    for (auto range : {std::pair{0, 2}, {4, 9}, {14, 34}, {39, 46}, {48, 50}, {52, 55}, {59, 61}, {75, 76}, {80, 80}})
        for (int id : span(range.first, range.second)) both.insert(id);
    for (auto range : {std::pair{10, 11}, {35, 38}, {47, 47}, {56, 58}, {62, 68}, {71, 74}, {77, 79}, {81, 81}})
        for (int id : span(range.first, range.second)) spatial_only.insert(id);
    temperature_only = {12, 69, 70};

    const auto& props = SSD::paramEnabledProperties;
    ASSERT_EQ(props.size(), 81);
    // Ids run from 0 to 81, which is 82 values, and the table has 81 rows because 51 is skipped.
    for (int id = 0; id <= 81; id++) {
        if (id == 51) continue;
        ASSERT_TRUE(props.is_id_set(LUTId(id, 0))) << id;
        // The first flag is temperature and the second is spatial variation: id 12 gives {true,
        // false} and id 10 gives {false, true}.
        std::pair<bool, bool> expected = both.count(id)             ? std::pair{true, true}
                                         : spatial_only.count(id)   ? std::pair{false, true}
                                         : temperature_only.count(id) ? std::pair{true, false}
                                                                      : std::pair{false, false};
        // The chain above takes the first set that matches and treats an id in no set as {false,
        // false}. Requiring exactly one match exposes overlapping ranges and forgotten ids.
        EXPECT_TRUE(both.count(id) + spatial_only.count(id) + temperature_only.count(id) + neither.count(id) == 1) << id;
        EXPECT_EQ(props.get_by_major_id(id), expected) << id;
    }
    EXPECT_FALSE(props.is_id_set(LUTId(51, 0)));
}
