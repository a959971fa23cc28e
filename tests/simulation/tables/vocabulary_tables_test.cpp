/*
 * Checks the tables of names, ids, units and flags that a Simulation fills when it is built, and
 * the shared state it starts from. The VocabularyTables tests read one Simulation, built once for
 * the suite with the user folders pointed into a temporary directory. Tables are compared row by
 * row in filling order, so moving an entry fails as surely as renaming it. The last test stands
 * apart and builds two simulations in turn, to show that static state changed under the first does
 * not reach the second.
 */
#include "simulation/Simulation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>

#include "../user_folders_test_support.h"
#include "tables_test_support.h"

namespace {

// The tests share one Simulation and only read it, so they can run in any order or alone. A test
// that changed it would affect those that run after it.
class VocabularyTables : public ::testing::Test {
protected:
    // The members are static because SetUpTestSuite is static and runs once, before any fixture
    // object exists. Plain pointers let the teardown choose the moment and order of destruction.
    static inline Simulation* sim = nullptr;
    static inline std::filesystem::path dir;
    static inline TestUserFolders* folders = nullptr;
    static void SetUpTestSuite()
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir = std::filesystem::path(::testing::TempDir()) / ("vocabulary_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        // This has to come before the Simulation, whose construction already reads the start-up
        // options and writes the default simulation file through these folder settings.
        folders = new TestUserFolders(dir);
        sim = new Simulation();
    }
    static void TearDownTestSuite()
    {
        // Teardown runs in reverse: the simulation goes while the folder settings still point into
        // dir, then the settings, and the directory last, when neither object is left to use it.
        delete sim;
        sim = nullptr;
        delete folders;
        folders = nullptr;
        std::filesystem::remove_all(dir);
    }
};

} // namespace

TEST_F(VocabularyTables, OutputQuantitiesInFillingOrder)
{
    // components is the number of values in the quantity, for example 4 for "skypos" and 2 for
    // "I". Each row marked meshless is boxless too, while "Ha" and "MCparams" are boxless only.
    struct Row {
        const char* handle;
        int id;
        const char* label;
        const char* unit;
        int components;
        bool meshless, boxless;
    };
    const bool Y = true, N = false;
    // The handle identifies a quantity and the label does not: "dwpos_x", "dwpos_y" and "dwpos_z"
    // share one label under the ids 45, 46 and 47.
    const Row expected[] = {
        {"sstep", 1, "Stage, Step : ", "", 2, Y, Y},
        {"time", 2, "Time : ", "s", 1, Y, Y},
        {"stime", 3, "Stage time : ", "s", 1, Y, Y},
        {"iter", 4, "Iterations : ", "", 1, Y, Y},
        {"siter", 5, "Stage Iterations : ", "", 1, Y, Y},
        {"dt", 6, "ODE dT : ", "s", 1, Y, Y},
        {"heat_dT", 32, "heat dT : ", "s", 1, Y, Y},
        {"mxh", 7, "|mxh| : ", "", 1, Y, Y},
        {"dmdt", 34, "|dm/dt| : ", "", 1, Y, Y},
        {"Ha", 9, "Applied Field : ", "A/m", 3, N, Y},
        {"<M>", 8, "<M> : ", "A/m", 3, N, N},
        {"<M>th", 59, "<M>th : ", "A/m", 3, N, N},
        {"<M2>", 36, "<M2> : ", "A/m", 3, N, N},
        {"|M|mm", 44, "|M|mm : ", "A/m", 2, N, N},
        {"Mx_mm", 41, "Mx_mm : ", "A/m", 2, N, N},
        {"My_mm", 42, "My_mm : ", "A/m", 2, N, N},
        {"Mz_mm", 43, "Mz_mm : ", "A/m", 2, N, N},
        {"MCparams", 48, "MCparams : ", "", 2, N, Y},
        {"<Jc>", 10, "<Jc> : ", "A/m^2", 3, N, N},
        {"<Jsx>", 11, "<Jsx> : ", "A/s", 3, N, N},
        {"<Jsy>", 12, "<Jsy> : ", "A/s", 3, N, N},
        {"<Jsz>", 13, "<Jsz> : ", "A/s", 3, N, N},
        {"<mxdmdt>", 50, "<mxdmdt> : ", "1/s", 3, N, N},
        {"<dmdt>", 51, "<dmdt> : ", "1/s", 3, N, N},
        {"<mxdmdt2>", 52, "<mxdmdt2> : ", "1/s", 3, N, N},
        {"<dmdt2>", 53, "<dmdt2> : ", "1/s", 3, N, N},
        {"<V>", 14, "<V> : ", "V", 1, N, N},
        {"<S>", 15, "<S> : ", "A/m", 3, N, N},
        {"<elC>", 16, "<elC> : ", "S/m", 1, N, N},
        {"<T>", 31, "<Temperature> : ", "K", 1, N, N},
        {"<T_l>", 38, "<Temperature_l> : ", "K", 1, N, N},
        {"V", 17, "Potential : ", "V", 1, Y, Y},
        {"I", 18, "I, Net I : ", "A", 2, Y, Y},
        {"R", 19, "Resistance : ", "Ohm", 1, Y, Y},
        {"e_demag", 20, "Demag e : ", "J/m3", 1, N, N},
        {"e_exch", 21, "Exchange e : ", "J/m3", 1, N, N},
        {"t_exch", 55, "Exchange torque : ", "au", 3, N, N},
        {"e_surfexch", 22, "Surface exchange e : ", "J/m3", 1, N, N},
        {"t_surfexch", 54, "Surface exchange torque : ", "au", 3, N, N},
        {"e_zee", 23, "Zeeman e : ", "J/m3", 1, N, N},
        {"t_zee", 56, "Zeeman torque : ", "au", 3, N, N},
        {"e_mo", 49, "Magneto-optical e : ", "J/m3", 1, N, N},
        {"e_mel", 37, "Magnetoelastic e : ", "J/m3", 1, N, N},
        {"e_anis", 24, "Anisotropy e : ", "J/m3", 1, N, N},
        {"t_anis", 57, "Anisotropy torque : ", "au", 3, N, N},
        {"e_rough", 25, "Roughness e : ", "J/m3", 1, N, N},
        {"e_total", 33, "Total e : ", "J/m3", 1, Y, Y},
        {"dwshift", 26, "DW shift : ", "m", 1, Y, Y},
        {"dwpos_x", 45, "DW (pos, width) : ", "m", 2, N, N},
        {"dwpos_y", 46, "DW (pos, width) : ", "m", 2, N, N},
        {"dwpos_z", 47, "DW (pos, width) : ", "m", 2, N, N},
        {"skyshift", 27, "Skyrmion shift : ", "m", 2, N, N},
        {"skypos", 35, "Skyrmion (pos, dia) : ", "m", 4, N, N},
        {"Q_topo", 40, "Topological Charge : ", "", 1, N, N},
        {"v_iter", 28, "V Solver Iterations : ", "", 1, Y, Y},
        {"s_iter", 29, "S Solver Iterations : ", "", 1, Y, Y},
        {"ts_err", 30, "Transport Solver Error : ", "", 1, Y, Y},
        {"commbuf", 58, "Command Buffer : ", "", 1, Y, Y},
    };
    const auto& table = sim->outputQuantityTable;
    // The ids run from 1 to 59 with 39 left out, which makes 58 rows. A new quantity needs a row
    // above at its filling position and a higher count here.
    ASSERT_EQ(table.size(), 58);
    for (int i = 0; i < table.size(); i++) {
        const Row& r = expected[i];
        // Adds the handle to each failure message of this pass, since the checks below would
        // otherwise not say which row failed.
        SCOPED_TRACE(r.handle);
        EXPECT_EQ(table.get_key_from_index(i), r.handle);
        EXPECT_EQ(table.get_id_from_index(i).x, r.id);
        EXPECT_EQ(table[i].label, r.label);
        EXPECT_EQ(table[i].unit, r.unit);
        EXPECT_EQ(table[i].components, r.components);
        EXPECT_EQ(table[i].meshless, r.meshless);
        EXPECT_EQ(table[i].boxless, r.boxless);
    }
    EXPECT_FALSE(table.is_id_set(LUTId(39, 0)));
    // the handle "V" and the stage type "V" are separate tables
    EXPECT_EQ(table.get_id_from_key("V"), DATUM_POTENTIAL);
    // The same key "V" gives 17 in the quantity table and 5 in the stage table, so an id means
    // nothing without its table.
    EXPECT_EQ(sim->stageTypeTable.get_id_from_key("V"), STAGE_V);
}

TEST_F(VocabularyTables, ModuleEquationAndMethodNames)
{
    using Names = std::vector<std::pair<int, std::string>>;
    // Ids 1 to 26 occur once each, apart from 19. The last five rows, from "sdemag" to "Oersted",
    // are the ids that the shared tables allow for mesh type 0.
    EXPECT_EQ(rows_of(sim->moduleNameTable),
              (Names{{1, "demag_N"},       {2, "demag"},       {4, "exchange"},   {5, "DMexchange"}, {6, "iDMexchange"},
                     {26, "viDMexchange"}, {7, "surfexchange"}, {8, "Zeeman"},    {21, "moptical"},  {9, "aniuni"},
                     {10, "anicubi"},      {24, "anibi"},      {25, "anitens"},   {20, "melastic"},  {11, "transport"},
                     {15, "heat"},         {17, "SOTfield"},   {23, "STfield"},   {18, "roughness"}, {22, "dipoledipole"},
                     {3, "sdemag"},        {14, "strayfield"}, {12, "stransport"}, {16, "sheat"},   {13, "Oersted"}}));
    // Id 19 does occur in the shared module lists, so this table of names does not cover every
    // module id.
    EXPECT_FALSE(sim->moduleNameTable.is_id_set(LUTId(19, 0)));

    // The ids 0 to 12 are all used, but 12 stands second, so a position in this table cannot serve
    // as an equation id.
    EXPECT_EQ(rows_of(sim->equationNameTable),
              (Names{{0, "LLG"},
                     {12, "LLGStatic"},
                     {1, "LLG-STT"},
                     {2, "LLB"},
                     {3, "LLB-STT"},
                     {4, "sLLG"},
                     {5, "sLLG-STT"},
                     {6, "sLLB"},
                     {7, "sLLB-STT"},
                     {8, "LLG-SA"},
                     {9, "sLLG-SA"},
                     {10, "LLB-SA"},
                     {11, "sLLB-SA"}}));
    // A lookup from name back to id: "LLGStatic" is at index 1 and must give 12.
    EXPECT_EQ(sim->equationNameTable.get_id_from_value("LLGStatic"), 12);
    // The atomistic table keeps the ids and names of the full one and leaves out the six whose
    // name contains "LLB", so an equation id means the same in both tables.
    EXPECT_EQ(rows_of(sim->atomEquationNameTable),
              (Names{{0, "LLG"}, {12, "LLGStatic"}, {1, "LLG-STT"}, {4, "sLLG"}, {5, "sLLG-STT"}, {8, "LLG-SA"}, {9, "sLLG-SA"}}));
    EXPECT_EQ(rows_of(sim->evalMethodNameTable),
              (Names{{0, "Euler"},
                     {1, "TEuler"},
                     {7, "AHeun"},
                     {2, "RK4"},
                     {3, "ABM"},
                     {5, "RK23"},
                     {4, "RKF45"},
                     {10, "RKF56"},
                     {8, "RKCK45"},
                     {9, "RKDP54"},
                     {6, "SDesc"}}));
}

TEST_F(VocabularyTables, EvaluationMethodsPerEquation)
{
    // Ids from evalMethodNameTable, in the order the lists must have: every method except 6,
    // "SDesc".
    const std::vector<int> deterministic = {0, 1, 7, 2, 3, 5, 4, 10, 8, 9};
    std::vector<int> with_descent = deterministic;
    // "SDesc" is added at the end because the order is compared as well. Only equation 12,
    // "LLGStatic", gets this longer list.
    with_descent.push_back(6);
    // Euler, TEuler, AHeun and RK4, for the six equations whose name starts with a small "s".
    const std::vector<int> stochastic = {0, 1, 7, 2};
    using Lists = std::vector<std::pair<int, std::vector<int>>>;
    EXPECT_EQ(rows_of(sim->allowedEvalTable),
              (Lists{{0, deterministic},
                     {12, with_descent},
                     {1, deterministic},
                     {2, deterministic},
                     {3, deterministic},
                     {8, deterministic},
                     {10, deterministic},
                     {4, stochastic},
                     {5, stochastic},
                     {6, stochastic},
                     {7, stochastic},
                     {9, stochastic},
                     {11, stochastic}}));
    using Ids = std::vector<std::pair<int, int>>;
    // Each default has to be in the allowed list of the same equation: 4 "RKF45" for the
    // deterministic ones, 6 "SDesc" for 12 and 7 "AHeun" for the stochastic ones. Dropping a
    // method from a list above may therefore call for a new default.
    EXPECT_EQ(rows_of(sim->defaultEvalTable), (Ids{{0, 4},
                                                   {12, 6},
                                                   {1, 4},
                                                   {2, 4},
                                                   {3, 4},
                                                   {8, 4},
                                                   {10, 4},
                                                   {4, 7},
                                                   {5, 7},
                                                   {6, 7},
                                                   {7, 7},
                                                   {9, 7},
                                                   {11, 7}}));
}

TEST_F(VocabularyTables, StageTypesAndConditions)
{
    struct Row {
        const char* name;
        int id;
        const char* unit;
        bool meshless, invisible;
    };
    const bool Y = true, N = false;
    // The invisible flag is set on the five "equation_seq" types alone. Equation and file types
    // have an empty unit even where the plain type has one, as with "V" in volts and "Vequation".
    const Row expected[] = {
        {"Relax", 0, "", Y, N},          {"Hxyz", 1, "A/m", N, N},        {"Hxyz_seq", 2, "A/m", N, N},
        {"Hpolar_seq", 3, "A/m", N, N},  {"Hfmr", 4, "A/m", N, N},        {"Hequation", 17, "", N, N},
        {"Hequation_seq", 18, "", N, Y}, {"Hfile", 27, "", N, N},         {"V", 5, "V", Y, N},
        {"V_seq", 6, "V", Y, N},         {"Vequation", 19, "", Y, N},     {"Vequation_seq", 20, "", Y, Y},
        {"Vfile", 28, "", Y, N},         {"I", 9, "A", Y, N},             {"I_seq", 10, "A", Y, N},
        {"Iequation", 21, "", Y, N},     {"Iequation_seq", 22, "", Y, Y}, {"Ifile", 29, "", Y, N},
        {"T", 13, "K", N, N},            {"T_seq", 14, "K", N, N},        {"Tequation", 23, "", N, N},
        {"Tequation_seq", 24, "", N, Y}, {"Tfile", 30, "", N, N},         {"Q", 15, "W/m3", N, N},
        {"Q_seq", 16, "W/m3", N, N},     {"Qequation", 25, "", N, N},     {"Qequation_seq", 26, "", N, Y},
        {"Qfile", 31, "", N, N},         {"Sunif", 32, "Pa", N, N},       {"MonteCarlo", 33, "", Y, N},
    };
    const auto& stages = sim->stageTypeTable;
    ASSERT_EQ(stages.size(), 30);
    for (int i = 0; i < stages.size(); i++) {
        const Row& r = expected[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(stages.get_key_from_index(i), r.name);
        EXPECT_EQ(stages.get_id_from_index(i).x, r.id);
        // The id is held twice, as the row's id in the table and inside the descriptor, and the
        // two must agree for a descriptor to be usable without its table.
        EXPECT_EQ(stages[i].stageSetting, r.id);
        EXPECT_EQ(stages[i].unit, r.unit);
        EXPECT_EQ(stages[i].meshless, r.meshless);
        EXPECT_EQ(stages[i].invisible, r.invisible);
    }
    // With these four gaps the ids 0 to 33 give the 30 rows counted above.
    for (int unused : {7, 8, 11, 12}) EXPECT_FALSE(stages.is_id_set(LUTId(unused, 0))) << unused;

    struct Condition {
        const char* name;
        int id;
        const char* unit;
    };
    // Position and id part here: index 3 is "dmdt" with id 4, and index 4 is "time" with id 3.
    const Condition stops[] = {{"nostop", 0, ""}, {"iter", 1, ""}, {"mxh", 2, ""},     {"dmdt", 4, ""},
                               {"time", 3, "s"},  {"mxh_iter", 5, ""}, {"dmdt_iter", 6, ""}};
    ASSERT_EQ(sim->stopConditionTable.size(), 7);
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(sim->stopConditionTable.get_key_from_index(i), stops[i].name);
        EXPECT_EQ(sim->stopConditionTable.get_id_from_index(i).x, stops[i].id);
        // The stored item reports its own condition, which must equal the id it is filed under.
        EXPECT_EQ(sim->stopConditionTable[i].stopCondition(), stops[i].id);
        EXPECT_EQ(sim->stopConditionTable[i].unit, stops[i].unit);
    }
    // Here the ids do follow the positions. Names shared with the stop conditions have other ids:
    // "iter" is 3 here and 1 there, "time" is 4 here and 3 there.
    const Condition saves[] = {{"none", 0, ""}, {"stage", 1, ""}, {"step", 2, ""}, {"iter", 3, ""}, {"time", 4, "s"}};
    ASSERT_EQ(sim->saveConditionTable.size(), 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(sim->saveConditionTable.get_key_from_index(i), saves[i].name);
        EXPECT_EQ(sim->saveConditionTable.get_id_from_index(i).x, saves[i].id);
        EXPECT_EQ(sim->saveConditionTable[i].dataSaveType(), saves[i].id);
        EXPECT_EQ(sim->saveConditionTable[i].unit, saves[i].unit);
    }
}

TEST_F(VocabularyTables, ConstructionStartsTheScheduleAndCommandTable)
{
    // ASSERT guards the access to element 0 below, which would be out of range on an empty
    // schedule.
    ASSERT_EQ(SimulationSharedData::simStages.size(), 1);
    const StageConfig& first = SimulationSharedData::simStages[0];
    EXPECT_EQ(first.stage_type(), STAGE_RELAX);
    // The empty mesh name fits the "Relax" row, which is marked meshless.
    EXPECT_TRUE(first.get_meshname().empty());
    EXPECT_EQ(first.stop_condition(), STAGESTOP_MXH);
    // A bare count of the commands: adding or removing one means changing this number.
    EXPECT_EQ(sim->commandTable.size(), 315);
}

// A second simulation of the same process starts from the shared state's starting values.
TEST(SimulationLifetime, NewSimulationResetsSharedState)
{
    const std::filesystem::path dir = FreshTestFolder("lifetime");
    std::optional<TestUserFolders> folders(dir);
    {
        // The inner scope destroys the first simulation before the second is built, so the two
        // never live together. What is set below are static members, which outlive the object.
        Simulation first;
        first.AddStage(STAGE_T, "m");
        first.AddSaveDataEntry(DATUM_TIME, std::string(), Rect());
        // The values set here differ from the starting ones, (1, 3) against (0, 0), or the checks
        // below would pass without any reset.
        SimulationSharedData::stage_step = INT2(1, 3);
        SimulationSharedData::cudaEnabled = true;
        SimulationSharedData::userConstants.push_back(2.0, "two");
        SimulationSharedData::displayThresholdTrigger = 1;
    }
    // Nothing is reset by hand between the two. The checks do not tell whether the end of the
    // first or the start of the second restores the state, only that it is restored by now.
    Simulation second;
    // The stage added to the first simulation must not survive, as it would raise this count above
    // the one starting stage.
    EXPECT_EQ(SimulationSharedData::simStages.size(), 1);
    EXPECT_EQ(SimulationSharedData::stage_step, INT2(0, 0));
    EXPECT_FALSE(SimulationSharedData::cudaEnabled);
    EXPECT_TRUE(SimulationSharedData::userConstants.empty());
    EXPECT_EQ(SimulationSharedData::displayThresholdTrigger, 3);
    // The first simulation did not touch this value, so the line checks the starting value and not
    // a reset.
    EXPECT_EQ(SimulationSharedData::displayTransparency, DBL2(0.7, 1.0));
    // the default output data only
    EXPECT_EQ(SimulationSharedData::saveDataList.size(), 5);
    folders.reset();
    std::filesystem::remove_all(dir);
}
