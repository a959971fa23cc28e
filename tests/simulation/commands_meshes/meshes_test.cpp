// Commands that add, replace, delete, rename and resize meshes and set their cell sizes.

#include "mesh_command_support.h"

using namespace meshcmdtest;

TEST_F(MeshCommandTest, AddMeshMakesWholeCellsAndKeepsTheFocus)
{
    for (const char* line : {"addmesh film 0 0 0 100nm 100nm 10nm", "addmesh film2 100nm 100nm 10nm"}) {
        console(line);
        const std::string name = SplitText(line, " ")[1];
        ASSERT_TRUE(sm().contains(name)) << line;
        EXPECT_EQ(sm()[name]->GetMeshSize(), SZ3(20, 20, 2)) << line;
        EXPECT_EQ(sm()[name]->GetMeshCellsize(), DBL3(5e-9)) << line;
        expect_rect_near(sm()[name]->GetMeshRect(), nm_rect(0, 0, 0, 100, 100, 10));
        EXPECT_EQ(sm()[name]->GetMeshType(), MESHTYPE_FERROMAGNETIC);
    }
    EXPECT_EQ(sm().GetMeshFocus(), "permalloy");

    // each kind of the family
    const std::pair<const char*, int> kinds[] = {{"addafmesh af", MESHTYPE_ANTIFERROMAGNETIC},
                                                 {"adddipole dp", MESHTYPE_DIPOLE},
                                                 {"addconductor cu", MESHTYPE_METAL},
                                                 {"addinsulator ox", MESHTYPE_INSULATOR}};
    double x = 200;
    for (const auto& [command, kind] : kinds) {
        const std::string name = SplitText(command, " ")[1];
        console(std::string(command) + " " + std::to_string(x) + "nm 0 0 " + std::to_string(x + 20) + "nm 20nm 10nm");
        ASSERT_TRUE(sm().contains(name)) << command;
        EXPECT_EQ(sm()[name]->GetMeshType(), kind) << command;
        x += 40;
    }

    // refused: a name in use, the super-mesh handle, rectangles beyond the bounds
    const int before = sm().size();
    EXPECT_TRUE(fails_with("addmesh film 0 0 0 20nm 20nm 10nm", ERRCODE_INCORRECTNAME));
    EXPECT_TRUE(fails_with("addmesh supermesh 0 0 0 20nm 20nm 10nm", ERRCODE_INCORRECTNAME));
    EXPECT_TRUE(fails_with("addmesh big 0 0 0 1.5 20nm 10nm", ERRCODE_OUTOFBOUNDS));
    EXPECT_TRUE(fails_with("addmesh thin 0 0 0 20nm 20nm 0.01nm", ERRCODE_OUTOFBOUNDS));
    EXPECT_EQ(sm().size(), before);
}

TEST_F(MeshCommandTest, SetMeshLeavesOneMeshUnderTheRequestedName)
{
    add("m1_1", MESHTYPE_METAL, nm_rect(100, 0, 0, 120, 20, 10));
    console("renamemesh permalloy m1");
    sim->AddSaveDataEntry(DATUM_AVM, "m1", Rect());
    sim->AddSaveDataEntry(DATUM_AVM, "m1_1", Rect());
    sim->AddDataBoxEntry(DatumConfig(DATUM_AVM, "m1_1", Rect()));
    const int oldId = sm()["m1"]->get_id();

    console("setmesh m1 0 0 0 40nm 20nm 5nm");
    EXPECT_EQ(mesh_names(), Strings{"m1"});
    EXPECT_EQ(sm().GetMeshFocus(), "m1");
    EXPECT_NE(sm()["m1"]->get_id(), oldId);
    expect_rect_near(sm()["m1"]->GetMeshRect(), nm_rect(0, 0, 0, 40, 20, 5));
    // the entries of the deleted meshes are gone
    for (int i = 0; i < SimulationSharedData::saveDataList.size(); i++)
        EXPECT_NE(SimulationSharedData::saveDataList[i].meshName, "m1_1");
    EXPECT_EQ(sim->dataBoxList.size(), 0);

    // a failed creation leaves the meshes as they were
    EXPECT_TRUE(fails_with("setmesh supermesh 0 0 0 40nm 20nm 5nm", ERRCODE_INCORRECTNAME));
    EXPECT_EQ(mesh_names(), Strings{"m1"});
}

TEST_F(MeshCommandTest, DelMeshMovesTheFocusAndKeepsOneMesh)
{
    add("a", MESHTYPE_FERROMAGNETIC, nm_rect(100, 0, 0, 120, 20, 10));
    add("b", MESHTYPE_FERROMAGNETIC, nm_rect(200, 0, 0, 220, 20, 10));
    ASSERT_FALSE(sm().SetMeshFocus("b"));
    sim->AddSaveDataEntry(DATUM_AVM, "b", Rect());

    console("delmesh b");
    EXPECT_EQ(mesh_names(), (Strings{"permalloy", "a"}));
    EXPECT_EQ(sm().GetMeshFocus(), "permalloy");
    EXPECT_EQ(SimulationSharedData::saveDataList.size(), 0);

    EXPECT_TRUE(fails_with("delmesh nosuch", ERRCODE_INCORRECTNAME));
    console("delmesh a");
    EXPECT_TRUE(fails_with("delmesh permalloy", ERRCODE_INCORRECTACTION));
    EXPECT_EQ(mesh_names(), Strings{"permalloy"});
    // without a name nothing at all is printed
    EXPECT_EQ(console("delmesh"), "");
}

TEST_F(MeshCommandTest, RenameMeshAndWhatFollowsIt)
{
    add("a", MESHTYPE_FERROMAGNETIC, nm_rect(100, 0, 0, 120, 20, 10));
    sim->AddStage(STAGE_HXYZ, "a");
    sim->AddSaveDataEntry(DATUM_AVM, "a", Rect());

    console("renamemesh a b c");
    EXPECT_TRUE(sm().contains("bc"));
    EXPECT_FALSE(sm().contains("a"));
    const auto& stages = SimulationSharedData::simStages;
    EXPECT_EQ(stages[stages.size() - 1].get_meshname(), "bc");
    EXPECT_EQ(SimulationSharedData::saveDataList[0].meshName, "bc");

    // one name renames the focused mesh
    console("renamemesh film");
    EXPECT_EQ(sm().GetMeshFocus(), "film");
    EXPECT_EQ(mesh_names(), (Strings{"film", "bc"}));

    EXPECT_TRUE(fails_with("renamemesh bc supermesh", ERRCODE_INCORRECTNAME));
    EXPECT_TRUE(fails_with("renamemesh bc film", ERRCODE_INCORRECTNAME));
    EXPECT_TRUE(fails_with("renamemesh nosuch x", ERRCODE_INCORRECTNAME));
    EXPECT_EQ(mesh_names(), (Strings{"film", "bc"}));

    // the listing is printed only with the print flag
    EXPECT_NE(console("mesh").find("bc"), std::string::npos);
    EXPECT_TRUE(script("*mesh").empty());
    EXPECT_EQ(console("~mesh"), "");
}

TEST_F(MeshCommandTest, MeshRectMovesAndScalesTheOthersOnlyWhenAsked)
{
    add("b", MESHTYPE_FERROMAGNETIC, nm_rect(80, 0, 0, 120, 40, 10));
    sim->AddSaveDataEntry(DATUM_AVM, "permalloy", nm_rect(0, 0, 0, 40, 40, 10));
    // the entry just added follows the construction's default entries
    const int entry = SimulationSharedData::saveDataList.size() - 1;

    console("meshrect 0 0 0 40nm 40nm 10nm");
    expect_rect_near(sm()["permalloy"]->GetMeshRect(), nm_rect(0, 0, 0, 40, 40, 10));
    expect_rect_near(sm()["b"]->GetMeshRect(), nm_rect(80, 0, 0, 120, 40, 10));
    // the output entry's box followed the mesh (halved along x and y)
    expect_rect_near(SimulationSharedData::saveDataList[entry].rectangle, nm_rect(0, 0, 0, 20, 20, 10));

    console("scalemeshrects 1");
    EXPECT_EQ(script("*scalemeshrects"), Strings{"1"});
    // the named mesh is doubled along x and moved by 10 nm: every other rectangle follows
    // new = (old - old start) * (new size / old size) + new start, per axis
    console("meshrect permalloy 10nm 0 0 90nm 40nm 10nm");
    expect_rect_near(sm()["permalloy"]->GetMeshRect(), nm_rect(10, 0, 0, 90, 40, 10));
    expect_rect_near(sm()["b"]->GetMeshRect(), nm_rect(10 + 80 * 2, 0, 0, 10 + 120 * 2, 40, 10));

    // a script reads a rectangle by naming the mesh only
    const std::vector<double> r = numbers("meshrect b");
    ASSERT_EQ(r.size(), 6u);
    EXPECT_NEAR(r[0], 170e-9, 1e-15);
    EXPECT_NEAR(r[3], 250e-9, 1e-15);
}

TEST_F(MeshCommandTest, CellSizesOfMeshesAndSuperMesh)
{
    add("film", MESHTYPE_FERROMAGNETIC, nm_rect(100, 0, 0, 140, 40, 40));
    console("cellsize 5nm 5nm 2nm film");
    EXPECT_EQ(sm()["film"]->GetMeshCellsize(), DBL3(5e-9, 5e-9, 2e-9));
    EXPECT_EQ(sm()["film"]->GetMeshSize(), SZ3(8, 8, 20));
    EXPECT_EQ(sm()["permalloy"]->GetMeshCellsize(), DBL3(5e-9));

    // one number for all three; the focused mesh without a name; its value read back
    console("cellsize 2nm");
    EXPECT_EQ(sm()["permalloy"]->GetMeshSize(), SZ3(40, 40, 5));
    const std::vector<double> h = numbers("cellsize");
    ASSERT_EQ(h.size(), 3u);
    for (double v : h) EXPECT_NEAR(v, 2e-9, 1e-18);
    EXPECT_TRUE(script("*cellsize").size() == 3 && out.str().empty());

    // the bound of each component
    EXPECT_TRUE(fails_with("cellsize 2e-11", ERRCODE_OUTOFBOUNDS));
    EXPECT_TRUE(script("*cellsize 2.5e-11 2nm 2nm").size() == 3);

    // the stochastic cell follows the magnetic one until scellsize sets its own
    console("cellsize film 10nm");
    EXPECT_EQ(mesh("film").GetMeshSCellsize(), DBL3(10e-9));
    console("scellsize film 20nm");
    console("cellsize film 5nm");
    EXPECT_EQ(mesh("film").GetMeshSCellsize(), DBL3(20e-9));

    // the other grids and the super-mesh
    const std::pair<const char*, DBL3 (MeshBase::*)() const> grids[] = {{"ecellsize", &MeshBase::GetMeshECellsize},
                                                                         {"tcellsize", &MeshBase::GetMeshTCellsize},
                                                                         {"mcellsize", &MeshBase::GetMeshMCellsize}};
    for (const auto& [command, get] : grids) {
        console(std::string(command) + " film 10nm");
        EXPECT_EQ((sm()["film"]->*get)(), DBL3(10e-9)) << command;
    }
    console("delmesh film");
    console("fmscellsize 2nm");
    EXPECT_EQ(sm().GetSuperMeshCellsize_FM(), DBL3(2e-9));
    EXPECT_EQ(numbers("fmscellsize"), (std::vector<double>{2e-9, 2e-9, 2e-9}));
}

// A command that names a mesh no mesh has is refused with the name error and acts on no other
// mesh in its place: neither the first mesh nor the focused one changes.
TEST_F(MeshCommandTest, CommandsNamingAMissingMeshActOnNoOtherMesh)
{
    add("second", MESHTYPE_FERROMAGNETIC, nm_rect(100, 0, 0, 180, 80, 10));
    ASSERT_FALSE(sm().set_meshparam_value("second", "Ms", "5e5"));
    ASSERT_FALSE(sm().SetMagAngle("second", 90.0, 90.0));
    const DBL3 m_permalloy = mesh("permalloy").GetAverageMagnetization(Rect());
    const DBL3 m_second = mesh("second").GetAverageMagnetization(Rect());

    for (const char* line : {"copyparams nosuch second", "copyparams permalloy nosuch", "copymeshdata nosuch second",
                             "copymeshdata second nosuch", "renamemesh nosuch third", "delmesh nosuch"}) {
        EXPECT_TRUE(fails_with(line, ERRCODE_INCORRECTNAME)) << line;
        EXPECT_EQ(mesh_names(), (Strings{"permalloy", "second"})) << line;
        EXPECT_DOUBLE_EQ(mesh("permalloy").Ms.value_at_0K, 8e5) << line;
        EXPECT_DOUBLE_EQ(mesh("second").Ms.value_at_0K, 5e5) << line;
        EXPECT_EQ(mesh("permalloy").GetAverageMagnetization(Rect()), m_permalloy) << line;
        EXPECT_EQ(mesh("second").GetAverageMagnetization(Rect()), m_second) << line;
    }
}

// A size whose arrays cannot be had (on any machine these tests run on) is refused before
// anything is allocated or changed: the error is not critical, so nothing is reloaded and the
// user's set-up stays as it was.
TEST_F(MeshCommandTest, SizesWhoseArraysCannotBeHadAreRefusedWithTheSetUpKept)
{
    // the user's set-up: equation, stages, output data, output file
    for (const char* line : {"setode LLGStatic SDesc", "addstage Relax", "adddata time", "adddata <M>", "savedatafile mine"})
        console(line);
    const char* shown[] = {"meshrect", "cellsize", "ode", "stages", "data", "savedatafile", "mesh"};
    auto state = [&] {
        std::vector<Strings> values;
        for (const char* command : shown) values.push_back(script(std::string("*") + command));
        return values;
    };
    const std::vector<Strings> before = state();
    const Strings meshes = mesh_names();

    const char* refused[] = {
        "meshrect 1e-3 1e-3 1e-3",      // 2048 x 2048 x 512 cells of the default mesh
        "setmesh x 1 1 1",              // a new mesh of as many cells
        "addmesh big 0 0 0 1 1 1",
        "cellsize 2.5e-11",             // 3200 x 3200 x 400 cells
    };
    for (const char* line : refused) {
        const Strings returned = script("*" + std::string(line));
        ASSERT_EQ(returned.size(), 1u) << line;
        EXPECT_EQ(returned[0].rfind(message_of(ERRCODE_OUTOFMEMORY), 0), 0u) << line << ": " << returned[0];
        // the info names the mesh and its cell count
        EXPECT_NE(returned[0].find(" cells ("), std::string::npos) << returned[0];
        EXPECT_EQ(out.str().find("Loading simulation"), std::string::npos) << line << ": " << out.str();
        EXPECT_EQ(state(), before) << line;
        EXPECT_EQ(mesh_names(), meshes) << line;
    }
    EXPECT_NE(script("*setmesh x 1 1 1")[0].find("mesh x : 2147483648 cells (2048 x 2048 x 512)"), std::string::npos);
    // the mesh still runs as before
    EXPECT_EQ(sm()["permalloy"]->GetMeshSize(), SZ3(16, 16, 2));
    EXPECT_TRUE(script("*meshrect 0 0 0 40nm 40nm 10nm").size() == 6);
    EXPECT_EQ(sm()["permalloy"]->GetMeshSize(), SZ3(8, 8, 2));
    // an electric grid without the transport module allocates nothing: a fine one is kept
    EXPECT_EQ(script("*ecellsize 2.5e-11").size(), 3u);
}
