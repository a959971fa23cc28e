// Ferromagnetic mesh: construction with its default modules, saving and loading, and the
// configuration messages.

#include "fmesh_test_support.h"

using namespace fmeshtest;

namespace {
const Rect film(DBL3(), DBL3(40e-9, 20e-9, 10e-9));
}

TEST_F(FMeshTest, NewMeshIsMagnetisedAlongMinusXWithZeemanDemagExchange)
{
    FMesh mesh(film, DBL3(5e-9), &fowner);
    EXPECT_EQ(mesh.error_on_create.error_code, 0);
    EXPECT_EQ(mesh.meshType, MESHTYPE_FERROMAGNETIC);
    EXPECT_EQ(mesh.displayedPhysicalQuantity, MESHDISPLAY_MAGNETIZATION);
    EXPECT_EQ(module_ids(mesh), std::vector<int>({MOD_ZEEMAN, MOD_DEMAG, MOD_EXCHANGE}));
    EXPECT_EQ(mesh.n, SZ3(8, 4, 2));
    ASSERT_EQ(mesh.M.linear_size(), 64u);
    EXPECT_EQ(mesh.M.get_nonempty_cells(), 64);
    for (size_t i = 0; i < mesh.M.linear_size(); i++) ASSERT_EQ(mesh.M[i], DBL3(-8e5, 0, 0));
    EXPECT_EQ(mesh.Heff.linear_size(), 64u);
    EXPECT_EQ(equation_of(mesh).messages, std::vector<int>({CONFIGCHANGE_SIMULATIONLOADED}));
    EXPECT_EQ(mesh.saved_member_names().size(), 102u);
    EXPECT_EQ(mesh.schema_mismatch("FMesh"), "");
}

TEST_F(FMeshTest, FailingDefaultModuleStopsTheRest)
{
    module_config().fail_on_create = {MOD_EXCHANGE};
    FMesh mesh(film, DBL3(5e-9), &fowner);
    EXPECT_EQ(mesh.error_on_create.error_code, ERRCODE_OUTOFMEMORY);
    EXPECT_EQ(joined(mesh.error_on_create), "Mesh::AddModule > TestModule");
    EXPECT_EQ(module_ids(mesh), std::vector<int>({MOD_DEMAG}));
}

TEST_F(FMeshTest, SaveLoadSaveIsByteIdenticalAndLoadRestoresInvariants)
{
    FMesh mesh(film, DBL3(5e-9), &fowner);
    mesh.SetBaseTemperature(300.0);
    mesh.SetCurieTemperature(700.0, true);
    mesh.SetMagAngle(90, 45, Rect(DBL3(), DBL3(20e-9, 20e-9, 10e-9)));
    mesh.M.delrect(Rect(DBL3(30e-9, 0, 0), DBL3(40e-9, 10e-9, 10e-9)));
    mesh.move_mesh_trigger = true;
    mesh.skyShift.dia_mul = 3.0;
    mesh.mc_cone_angledeg = 12.0;
    // a saved list where the applied field stands last
    mesh.pMod.move(0, 2);
    ASSERT_EQ(module_ids(mesh), std::vector<int>({MOD_DEMAG, MOD_EXCHANGE, MOD_ZEEMAN}));
    const std::string first = saved(mesh);

    FMesh loaded(&fowner);
    ASSERT_TRUE(load(loaded, first));
    EXPECT_EQ(module_ids(loaded), std::vector<int>({MOD_ZEEMAN, MOD_DEMAG, MOD_EXCHANGE}));
    EXPECT_EQ(loaded.Heff.linear_size(), loaded.M.linear_size());
    EXPECT_TRUE(bitwise_equal(loaded.M, mesh.M));
    // the tables follow the loaded Curie temperature: me(T/Tc) at the base temperature
    EXPECT_DOUBLE_EQ(loaded.pCurieWeiss->evaluate(300.0 / 700.0), mesh.pCurieWeiss->evaluate(300.0 / 700.0));
    EXPECT_TRUE(loaded.Ms.is_t_equation_set());

    ASSERT_EQ(loaded.UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED).error_code, 0);
    EXPECT_TRUE(bitwise_equal(loaded.M, mesh.M));
    // the order of the modules changed; saved again in the original order, the bytes agree
    loaded.pMod.move(0, 2);
    EXPECT_TRUE(saved(loaded) == first);
}

TEST_F(FMeshTest, LoadedMeshWithoutCurieTemperatureHasReducedTables)
{
    FMesh mesh(film, DBL3(5e-9), &fowner);
    const std::string text = saved(mesh);
    FMesh loaded(&fowner);
    ASSERT_TRUE(load(loaded, text));
    // Curie temperature 1 and no field: me(0) = 1, me(1) = 0, alpha1 = 1 - t/3 and 2t/3
    EXPECT_NEAR(loaded.pCurieWeiss->evaluate(0.0), 1.0, 1e-12);
    EXPECT_NEAR(loaded.pCurieWeiss->evaluate(1.2), 0.0, 1e-9);
    EXPECT_NEAR(loaded.pAlpha1->evaluate(0.5), 1.0 - 0.5 / 3.0, 1e-12);
    EXPECT_NEAR(loaded.pAlpha1->evaluate(1.5), 1.0, 1e-12);
}

TEST_F(FMeshTest, CellCountsAndFittedCellSize)
{
    FMesh mesh(Rect(DBL3(), DBL3(20e-9, 20e-9, 1e-9)), DBL3(3e-9), &fowner);
    EXPECT_EQ(mesh.n, SZ3(7, 7, 1));
    EXPECT_DOUBLE_EQ(mesh.h.x, 20e-9 / 7);
    // thinner than half a cell: one cell of the thickness
    EXPECT_DOUBLE_EQ(mesh.h.z, 1e-9);
    EXPECT_EQ(mesh.M.n, mesh.n);
}

TEST_F(FMeshTest, ValueMessagesLeaveGridsAndReachModulesAndEquation)
{
    FMesh mesh(film, DBL3(5e-9), &fowner);
    mesh.SetRandomMag(3);
    const VEC_VC<DBL3> before = mesh.M;
    for (int msg : {CONFIGCHANGE_PARAMVALUE, CONFIGCHANGE_PARAMDEPENDENCE}) {
        mesh.n = SZ3(1, 1, 1);  // a value message must not recompute the counts
        ASSERT_EQ(mesh.UpdateConfiguration(msg).error_code, 0);
        EXPECT_EQ(mesh.n, SZ3(1, 1, 1));
        mesh.n = SZ3(8, 4, 2);
        EXPECT_TRUE(bitwise_equal(mesh.M, before));
        EXPECT_EQ(test_module(mesh, 2)->messages.back(), msg);
        EXPECT_EQ(equation_of(mesh).messages.back(), msg);
    }
}

TEST_F(FMeshTest, RectangleMessageKeepsOrResamplesM)
{
    FMesh mesh(film, DBL3(5e-9), &fowner);
    mesh.SetRandomMag(5);
    const VEC_VC<DBL3> before = mesh.M;
    ASSERT_EQ(mesh.UpdateConfiguration(CONFIGCHANGE_MESHRECT).error_code, 0);
    EXPECT_TRUE(bitwise_equal(mesh.M, before));

    // left half along +x, right half along -x; doubled cell size keeps the two domains
    mesh.M.setrect(Rect(DBL3(), DBL3(20e-9, 20e-9, 10e-9)), DBL3(8e5, 0, 0));
    mesh.M.setrect(Rect(DBL3(20e-9, 0, 0), DBL3(40e-9, 20e-9, 10e-9)), DBL3(-8e5, 0, 0));
    mesh.h = DBL3(10e-9);
    ASSERT_EQ(mesh.UpdateConfiguration(CONFIGCHANGE_MESHRECT).error_code, 0);
    EXPECT_EQ(mesh.n, SZ3(4, 2, 1));
    EXPECT_EQ(mesh.M.n, SZ3(4, 2, 1));
    EXPECT_EQ(mesh.M[0], DBL3(8e5, 0, 0));
    EXPECT_EQ(mesh.M[3], DBL3(-8e5, 0, 0));
    EXPECT_EQ(mesh.Heff.n, SZ3(4, 2, 1));
}

TEST_F(FMeshTest, MagnetisationMessageFillsZeroMsScaling)
{
    FMesh mesh(film, DBL3(5e-9), &fowner);
    ASSERT_EQ(mesh.set_meshparam_var(PARAM_MS, 2, "0.9, 1.1; 7").error_code, 0);
    ASSERT_EQ(mesh.Ms.s_scaling.linear_size(), mesh.M.linear_size());
    mesh.M.delrect(Rect(DBL3(), DBL3(5e-9, 5e-9, 5e-9)));  // cell 0 empty
    mesh.M[5] = DBL3(0, 4e5, 0);
    mesh.Ms.s_scaling[0] = 0.0;
    mesh.Ms.s_scaling[5] = 0.0;
    const double other = mesh.Ms.s_scaling[6];
    ASSERT_EQ(mesh.UpdateConfiguration(CONFIGCHANGE_MAGNETISATION).error_code, 0);
    EXPECT_EQ(mesh.Ms.s_scaling[0], 0.0);
    EXPECT_DOUBLE_EQ(mesh.Ms.s_scaling[5], 0.5);
    EXPECT_EQ(mesh.Ms.s_scaling[6], other);
}

TEST_F(FMeshTest, ModuleErrorStopsLaterModulesAndEquation)
{
    register_module(MOD_DEMAG, "Demag", [](MeshBase* m) -> Modules* { return new FailingConfigModule(m, MOD_DEMAG); });
    FMesh mesh(film, DBL3(5e-9), &fowner);
    ASSERT_EQ(module_ids(mesh), std::vector<int>({MOD_ZEEMAN, MOD_DEMAG, MOD_EXCHANGE}));
    const size_t eq_before = equation_of(mesh).messages.size();
    const size_t ex_before = test_module(mesh, 2)->messages.size();
    ErrorRecord e = mesh.UpdateConfiguration(CONFIGCHANGE_MODULEADDED);
    EXPECT_EQ(e.error_code, ERRCODE_INCORRECTMODCONFIG);
    EXPECT_EQ(joined(e), "FMesh() > FailingConfigModule");
    EXPECT_EQ(test_module(mesh, 0)->messages.back(), CONFIGCHANGE_MODULEADDED);
    EXPECT_EQ(test_module(mesh, 2)->messages.size(), ex_before);
    EXPECT_EQ(equation_of(mesh).messages.size(), eq_before);
}

TEST_F(FMeshTest, ValueOnlyMessagesAndGpuSwitch)
{
    FMesh mesh(film, DBL3(5e-9), &fowner);
    fowner.add("fm", &mesh);
    ASSERT_EQ(mesh.SetBaseTemperatureEquation("300 + Ss", 0).error_code, 0);
    ASSERT_TRUE(mesh.T_equation.is_set());
    const size_t eq_messages = equation_of(mesh).messages.size();
    mesh.UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    EXPECT_FALSE(mesh.T_equation.is_set());
    EXPECT_EQ(test_module(mesh, 0)->value_messages, std::vector<int>({CONFIGCHANGE_NEWSTAGE}));
    EXPECT_EQ(equation_of(mesh).messages.size(), eq_messages);

    // no GPU twin on this machine: the switch reaches the equation and the modules only
    ErrorRecord e = mesh.SetGPUState(false);
    EXPECT_EQ(e.error_code, 0);
    EXPECT_EQ(equation_of(mesh).gpu_states, std::vector<bool>({false}));
    EXPECT_EQ(mesh.pMeshBaseCUDA, nullptr);
    EXPECT_EQ(mesh.mesh_context("FMesh"), "FMesh(fm)");
}

TEST_F(FMeshTest, UnusedSkyrmionTracksArePrunedOnConfiguration)
{
    FMesh mesh(film, DBL3(5e-9), &fowner);
    const Rect a(DBL3(), DBL3(20e-9, 20e-9, 10e-9)), b(DBL3(20e-9, 0, 0), DBL3(40e-9, 20e-9, 10e-9));
    mesh.GetSkyrmionShift(a);
    mesh.GetSkyrmionShift(b);
    ASSERT_EQ(mesh.skyShift.skyTrack_Id.size(), 2u);
    fowner.output_data = {{DATA_SKYPOS, b}, {1, a}};
    mesh.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE);
    ASSERT_EQ(mesh.skyShift.skyTrack_Id.size(), 1u);
    EXPECT_EQ(mesh.skyShift.skyTrack_Id[0], DBL2(20e-9, 0));
}
