// Commands of atomistic meshes: adding and setting them, the cell sizes, the micromagnetic
// estimates, their output data and their part of a simulation file.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../user_folders_test_support.h"
#include "atomistic/Atom_Mesh.h"
#include "meshes/Mesh.h"
#include "simulation/Simulation.h"
#include "text/StringUtils.h"
#include "ui/TerminalDisplay.h"

namespace {

using Strings = std::vector<std::string>;

// Runs commands on a whole Simulation and checks the atomistic meshes, replies and errors that
// result. Each test starts from a new simulation, which already holds the micromagnetic mesh
// permalloy, and works in a folder of its own. The tests send a line either as typed, reading what
// the display printed, or as a script command, reading the strings it returns. Both ways empty the
// one shared stream first, so printed text belongs to the last line run. Meshes are looked up
// again by name at each use, because commands delete and replace them.
class AtomisticCommandTest : public ::testing::Test {
protected:
    // Must stay ahead of folders, which is built from it: members are initialised in the order of
    // declaration.
    std::filesystem::path dir = fresh_test_folder("atomcmd");
    TestUserFolders folders{dir};
    std::ostringstream out;
    Simulation* sim = nullptr;

    void SetUp() override
    {
        sim = new Simulation();
        sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
        sim->log_errors = false;
        SimulationSharedData::directory = dir.string() + "/";
    }
    void TearDown() override
    {
        // The simulation goes while the stream its display prints to still exists, and before its
        // folder is removed.
        delete sim;
        SetTextPrecision(6);
        std::filesystem::remove_all(dir);
    }

    std::string console(const std::string& line)
    {
        out.str("");
        sim->ExecuteCommand(line);
        return out.str();
    }
    Strings script(const std::string& line)
    {
        out.str("");
        return sim->ExecuteScriptCommand(line);
    }
    // An error reply is no number: std::stod throws on it, so the test fails there.
    std::vector<double> numbers(const std::string& command)
    {
        std::vector<double> values;
        for (const std::string& text : script("*" + command)) values.push_back(std::stod(text));
        return values;
    }
    // Compares only the start of the reply, so details may follow the message, but exactly one
    // string must come back.
    bool fails_with(const std::string& line, int code)
    {
        const Strings returned = script("*" + line);
        return returned.size() == 1 && returned[0].rfind("ERROR : " + ErrorReporter::error_message(code), 0) == 0;
    }
    // Null for a mesh that is not atomistic, so a true result checks the kind as well as the name.
    Atom_Mesh* atom(const std::string& name) { return dynamic_cast<Atom_Mesh*>(sim->SMesh[name]); }
};

}  // namespace

TEST_F(AtomisticCommandTest, AddAndSetAtomisticMeshes)
{
    console("addameshcubic a 2nm 2nm 1nm");
    ASSERT_TRUE(atom("a"));
    EXPECT_EQ(atom("a")->GetMeshType(), MESHTYPE_ATOMCUBIC);
    // At the 0.2 nm cell the rectangle holds 2 / 0.2 = 10 cells along x and y and 1 / 0.2 = 5
    // along z.
    EXPECT_EQ(atom("a")->GetMeshSize(), SZ3(10, 10, 5));
    EXPECT_NEAR(atom("a")->GetMeshCellsize().x, 0.2e-9, 1e-24);
    EXPECT_EQ(sim->SMesh.GetMeshFocus(), "permalloy");
    const std::string meshes = console("mesh");
    const size_t line = meshes.find("Mesh  a  ");
    ASSERT_NE(line, std::string::npos) << meshes;
    // The cell size must stand on the mesh's own line, before its line break. If it is missing,
    // find gives npos, the largest value, and the check fails too.
    EXPECT_LT(meshes.find("Magnetic cell  200pm, 200pm, 200pm", line), meshes.find('\n', line)) << meshes;

    console("setameshcubic permalloy 4nm 4nm 1nm");
    // Setting a mesh replaces all the others, so a is gone as well, and an atomistic mesh now
    // bears the old name.
    ASSERT_EQ(sim->SMesh.size(), 1);
    EXPECT_EQ(sim->SMesh.GetMeshName(0), "permalloy");
    EXPECT_EQ(sim->SMesh.GetMeshFocus(), "permalloy");
    ASSERT_TRUE(atom("permalloy"));
    EXPECT_EQ(atom("permalloy")->GetMeshSize(), SZ3(20, 20, 5));
}

TEST_F(AtomisticCommandTest, CellSizeCommandsOfAtomisticMeshes)
{
    console("addameshcubic a 2nm 2nm 1nm");
    // the macrocell size, fitted to the rectangle, is returned
    const std::vector<double> h_dm = numbers("dmcellsize a 0.3nm");
    // 2 nm / 0.3 nm = 6.67 becomes 7 macrocells along x, and 1 nm / 0.3 nm = 3.33 becomes 3 along
    // z.
    ASSERT_EQ(h_dm.size(), 3u);
    // (returned as text with six significant digits)
    EXPECT_NEAR(h_dm[0], 2e-9 / 7, 1e-15);
    EXPECT_NEAR(h_dm[2], 1e-9 / 3, 1e-15);
    EXPECT_TRUE(fails_with("dmcellsize a 0.01nm", ERRCODE_OUTOFBOUNDS));
    // a micromagnetic mesh: nothing changes, no error, nothing returned
    EXPECT_TRUE(script("*dmcellsize permalloy 1nm").empty());
    EXPECT_EQ(console("dmcellsize permalloy 1nm").find("ERROR"), std::string::npos);

    // scellsize on an atomistic mesh: the help only
    const std::string help = console("scellsize a 1nm");
    EXPECT_EQ(help.find("ERROR"), std::string::npos);
    EXPECT_NE(help.find("scellsize"), std::string::npos);
    EXPECT_TRUE(script("*scellsize a 1nm").empty());

    const std::vector<double> h = numbers("cellsize a 0.5nm");
    ASSERT_EQ(h.size(), 3u);
    EXPECT_NEAR(h[0], 0.5e-9, 1e-22);
    // a flat rectangle is refused and the mesh keeps its own
    const Strings refused = script("*meshrect a 0 0 0 2nm 2nm 0");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].rfind("ERROR", 0), 0u);
    EXPECT_EQ(atom("a")->GetMeshRect(), Rect(DBL3(), DBL3(2e-9, 2e-9, 1e-9)));
}

TEST_F(AtomisticCommandTest, EstimatesOfAtomisticMeshesOnly)
{
    console("addameshcubic a 1nm 1nm 1nm");
    // One moment now fills a cell of 1e-27 m^3, so 1 muB gives 9.27400968e-24 / 1e-27 = 9274.00968
    // A/m.
    console("cellsize a 1nm");
    atom("a")->mu_s.set_value(1.0);
    const std::string shown = console("showms a");
    EXPECT_NE(shown.find("Ms = "), std::string::npos);
    const std::vector<double> ms = numbers("showms a");
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_NEAR(ms[0], 9.27400968e3, 1e-2);
    ASSERT_EQ(numbers("showtc a").size(), 1u);

    EXPECT_TRUE(fails_with("showtc permalloy", ERRCODE_NOTATOMISTIC));
    // With no name given the command takes the mesh in focus, still permalloy since adding a mesh
    // leaves the focus alone.
    EXPECT_TRUE(fails_with("showk", ERRCODE_NOTATOMISTIC));
    // a stray word after the name names no mesh
    EXPECT_TRUE(fails_with("showa a stray", ERRCODE_INCORRECTNAME));
    // the Curie temperature of a micromagnetic mesh, refused for an atomistic one by name
    EXPECT_TRUE(fails_with("curietemperature a 300", ERRCODE_INCORRECTNAME));
}

TEST_F(AtomisticCommandTest, OutputDataGivesMomentsAsMagnetisation)
{
    console("addameshcubic a 2nm 2nm 1nm");
    console("cellsize a 0.5nm");
    atom("a")->mu_s.set_value(2.0);
    console("setangle a 0 0");
    // 2 muB per (0.5 nm)^3
    const DBL3 M = sim->GetDataValue(DatumConfig(DATUM_AVM, "a", Rect())).convert_to<DBL3>();
    EXPECT_NEAR(M.x, 0.0, 1e-9);
    // 2 x 9.27400968e-24 / 1.25e-28 = 148384.15488 A/m, all of it along z because the polar angle
    // set is 0.
    EXPECT_NEAR(M.z, 148384.15488, 1e-6);
    const DBL2 mz = sim->GetDataValue(DatumConfig(DATUM_MZMINMAX, "a", Rect())).convert_to<DBL2>();
    // The moments are uniform, so the minimum and the maximum are the same value.
    EXPECT_NEAR(mz.x, 148384.15488, 1e-6);
    EXPECT_NEAR(mz.y, 148384.15488, 1e-6);
    const DBL2 m = sim->GetDataValue(DatumConfig(DATUM_MMINMAX, "a", Rect())).convert_to<DBL2>();
    EXPECT_NEAR(m.y, 148384.15488, 1e-6);
    EXPECT_EQ(sim->GetDataValue(DatumConfig(DATUM_AVM2, "a", Rect())).convert_to<DBL3>(), DBL3());
}

TEST_F(AtomisticCommandTest, SimulationFileKeepsAtomisticMeshes)
{
    console("addameshcubic a 2nm 2nm 1nm");
    console("dmcellsize a 1nm");
    console("random a");
    // A copy, not a reference: the mesh it comes from is deleted before the comparison.
    const VEC_VC<DBL3> before = atom("a")->M1;
    console("savesim atoms");
    console("delmesh a");
    // Without the mesh gone first, the checks below could pass on moments that were never loaded.
    ASSERT_FALSE(atom("a"));
    console("loadsim atoms");
    ASSERT_TRUE(atom("a"));
    EXPECT_EQ(atom("a")->Get_Demag_Cellsize(), DBL3(1e-9));
    // Equal sizes are required before the loop indexes both arrays. The moments are then compared
    // exactly, so the file may not round them.
    ASSERT_EQ(atom("a")->M1.linear_size(), before.linear_size());
    for (size_t i = 0; i < before.linear_size(); i++) ASSERT_EQ(atom("a")->M1[i], before[i]);
}

TEST_F(AtomisticCommandTest, StochasticCellsOfMicromagneticMeshesOnly)
{
    console("addameshcubic a 2nm 2nm 1nm");
    EXPECT_TRUE(fails_with("linkstochastic a 0", ERRCODE_INCORRECTNAME));
    // for every mesh: the atomistic one is passed over
    const Strings all = script("*linkstochastic supermesh 0");
    // The empty case is tested first, since all[0] needs an element.
    EXPECT_TRUE(all.empty() || all[0].rfind("ERROR", 0) != 0);
    EXPECT_FALSE(dynamic_cast<Mesh*>(sim->SMesh["permalloy"])->GetLinkStochastic());
}
