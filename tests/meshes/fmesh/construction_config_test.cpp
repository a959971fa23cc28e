// Ferromagnetic mesh: construction with its default modules, saving and loading, and the
// configuration messages.
// (what both magnetic kinds share is tested in afm/magnetic_kinds_test.cpp)

#include "fmesh_test_support.h"
#include "meshes/base/film_test_support.h"

using namespace fmeshtest;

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

// Arrays of a new size that pass the memory check (it weighs lower bounds) but cannot be had
// when the mesh is configured: the old size is put back and configured again, and the change is
// refused as out of memory (code 5, not the critical code that reloads a file).
TEST_F(FMeshTest, ConfigurationOutOfMemoryPutsTheOldSizeBack)
{
    class RunningOutOwner : public FMeshOwner {
    public:
        int failures = 1;
        ErrorRecord UpdateConfiguration(int cfgMessage) override
        {
            ErrorRecord error = FMeshOwner::UpdateConfiguration(cfgMessage);
            if (failures-- > 0) {
                ErrorRecord memory(std::string("RunningOutOwner"));
                return memory.set_error(ERRCODE_OUTOFMEMORY_CRIT);
            }
            return error;
        }
    } owner;
    FMesh mesh(film, DBL3(5e-9), &owner);
    owner.add("film", &mesh);
    mesh.M.setnonempty(DBL3(0, 8e5, 0));
    const SZ3 n = mesh.n;

    owner.failures = 1;
    const ErrorRecord error = mesh.SetMeshCellsize(DBL3(2.5e-9));
    EXPECT_EQ(error.error_code, ERRCODE_OUTOFMEMORY);
    EXPECT_EQ(mesh.h, DBL3(5e-9));
    EXPECT_EQ(mesh.n, n);
    EXPECT_EQ(mesh.M.n, n);
    EXPECT_EQ(mesh.Heff.n, n);
    EXPECT_EQ(mesh.M[0], DBL3(0, 8e5, 0));

    // when the old size cannot be had either, the critical error stands
    owner.failures = 2;
    EXPECT_EQ(mesh.SetMeshCellsize(DBL3(2.5e-9)).error_code, ERRCODE_OUTOFMEMORY_CRIT);
}
