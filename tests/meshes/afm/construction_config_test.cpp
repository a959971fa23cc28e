// Antiferromagnetic mesh: construction with its default modules, saving and loading, and the
// configuration messages.
// (what both magnetic kinds share is tested in afm/magnetic_kinds_test.cpp)

#include "afm_test_support.h"

using namespace afmtest;

TEST_F(AFMeshTest, ModulesOfTheFerromagneticMeshOnlyAreRefused)
{
    AFMesh mesh(film, DBL3(5e-9), &fowner);
    for (int id : {MOD_MELASTIC, MOD_DIPOLEDIPOLE, MOD_STFIELD})
        EXPECT_EQ(mesh.AddModule(id).error_code, ERRCODE_INCORRECTNAME) << id;
}

TEST_F(AFMeshTest, SaveLoadSaveIsByteIdenticalAndLoadRebuildsTheTables)
{
    AFMesh mesh(film, DBL3(5e-9), &fowner);
    mesh.SetBaseTemperature(200.0);
    mesh.SetTcCoupling(DBL2(0.7, 0.4), DBL2(0.3, 0.2));
    mesh.SetAtomicMagneticMoment(DBL2(2.0, 1.5));
    mesh.SetCurieTemperature(500.0, true);
    ASSERT_EQ(mesh.set_meshparam_value(PARAM_J1, "-2e-3").error_code, 0);
    mesh.SetRandomMag(4);
    mesh.M.delrect(Rect(DBL3(30e-9, 0, 0), DBL3(40e-9, 10e-9, 10e-9)));
    mesh.M2.delrect(Rect(DBL3(30e-9, 0, 0), DBL3(40e-9, 10e-9, 10e-9)));
    mesh.move_mesh_trigger = true;
    mesh.exchange_couple_to_meshes = true;
    // a saved list where the applied field stands last
    mesh.pMod.move(0, 2);
    ASSERT_EQ(module_ids(mesh), std::vector<int>({MOD_EXCHANGE, MOD_ANIUNI, MOD_ZEEMAN}));
    const std::string first = saved(mesh);

    AFMesh loaded(&fowner);
    ASSERT_TRUE(load(loaded, first));
    EXPECT_EQ(module_ids(loaded), std::vector<int>({MOD_ZEEMAN, MOD_EXCHANGE, MOD_ANIUNI}));
    EXPECT_EQ(loaded.Heff.linear_size(), loaded.M.linear_size());
    EXPECT_EQ(loaded.Heff2.linear_size(), loaded.M2.linear_size());
    EXPECT_TRUE(bitwise_equal(loaded.M, mesh.M));
    EXPECT_TRUE(bitwise_equal(loaded.M2, mesh.M2));
    EXPECT_EQ(loaded.J1.current_value, -2e-3);
    EXPECT_TRUE(loaded.exchange_couple_to_meshes);
    // the tables follow the loaded Neel temperature, couplings and moments
    for (double t : {0.3, 0.9, 1.4}) {
        EXPECT_DOUBLE_EQ(loaded.pCurieWeiss1->evaluate(t), mesh.pCurieWeiss1->evaluate(t)) << t;
        EXPECT_DOUBLE_EQ(loaded.pCurieWeiss2->evaluate(t), mesh.pCurieWeiss2->evaluate(t)) << t;
        EXPECT_DOUBLE_EQ(loaded.pLongRelSus2->evaluate(t), mesh.pLongRelSus2->evaluate(t)) << t;
        EXPECT_DOUBLE_EQ(loaded.pAlpha2->evaluate(t), mesh.pAlpha2->evaluate(t)) << t;
    }
    EXPECT_TRUE(loaded.Ms_AFM.is_t_equation_set());

    loaded.pMod.move(0, 2);
    EXPECT_TRUE(saved(loaded) == first);
}

TEST_F(AFMeshTest, LoadedMeshWithoutNeelTemperatureHasReducedTables)
{
    AFMesh mesh(film, DBL3(5e-9), &fowner);
    AFMesh loaded(&fowner);
    ASSERT_TRUE(load(loaded, saved(mesh)));
    // Neel temperature 1 and no field, couplings 0.5: both sub-lattices as one mean-field magnet
    for (const Funcs_Special* me : {loaded.pCurieWeiss1.get(), loaded.pCurieWeiss2.get()}) {
        EXPECT_NEAR(me->evaluate(0.0), 1.0, 1e-12);
        EXPECT_NEAR(me->evaluate(1.2), 0.0, 1e-6);
    }
    for (const Funcs_Special* a : {loaded.pAlpha1.get(), loaded.pAlpha2.get()}) {
        EXPECT_NEAR(a->evaluate(0.5), 1.0 - 0.5 / 3.0, 1e-12);
        EXPECT_NEAR(a->evaluate(1.5), 1.0, 1e-12);
    }
}

TEST_F(AFMeshTest, ShapeMessageKeepsSizesAndRectangleMessageResamplesBothSubLattices)
{
    AFMesh mesh(film, DBL3(5e-9), &fowner);
    mesh.n = SZ3(1, 1, 1);  // the shape message must not recompute the counts
    ASSERT_EQ(mesh.UpdateConfiguration(CONFIGCHANGE_MESHSHAPE).error_code, 0);
    EXPECT_EQ(mesh.n, SZ3(1, 1, 1));
    EXPECT_EQ(mesh.M.linear_size(), 64u);
    EXPECT_EQ(mesh.Heff2.linear_size(), 64u);

    // left half along +x, right half along -x in A (B opposite); the upper right quarter empty
    mesh.SetMagAngle(90, 0, Rect(DBL3(), DBL3(20e-9, 20e-9, 10e-9)));
    mesh.SetMagAngle(90, 180, Rect(DBL3(20e-9, 0, 0), DBL3(40e-9, 20e-9, 10e-9)));
    const Rect hole(DBL3(20e-9, 10e-9, 0), DBL3(40e-9, 20e-9, 10e-9));
    mesh.M.delrect(hole);
    mesh.M2.delrect(hole);
    mesh.h = DBL3(10e-9);
    ASSERT_EQ(mesh.UpdateConfiguration(CONFIGCHANGE_MESHRECT).error_code, 0);
    EXPECT_EQ(mesh.n, SZ3(4, 2, 1));
    ASSERT_EQ(mesh.M2.n, SZ3(4, 2, 1));
    EXPECT_NEAR(mesh.M[0].x, 8e5, 1e-6);
    EXPECT_NEAR(mesh.M2[0].x, -8e5, 1e-6);
    EXPECT_NEAR(mesh.M[3].x, -8e5, 1e-6);
    EXPECT_NEAR(mesh.M2[3].x, 8e5, 1e-6);
    EXPECT_FALSE(mesh.M.is_not_empty(7));
    EXPECT_FALSE(mesh.M2.is_not_empty(7));
    EXPECT_TRUE(mesh.M2.is_not_empty(4));
    EXPECT_EQ(mesh.Heff.n, SZ3(4, 2, 1));
    EXPECT_EQ(mesh.Heff2.n, SZ3(4, 2, 1));
}

TEST_F(AFMeshTest, PrepareNewIterationClearsBothFieldsOnlyWithoutTheAppliedField)
{
    AFMesh mesh(film, DBL3(5e-9), &fowner);
    mesh.Heff.set(DBL3(1, 2, 3));
    mesh.Heff2.set(DBL3(4, 5, 6));
    mesh.PrepareNewIteration();
    EXPECT_EQ(mesh.Heff[10], DBL3(1, 2, 3));
    EXPECT_EQ(mesh.Heff2[10], DBL3(4, 5, 6));

    mesh.DelModule(MOD_ZEEMAN);
    mesh.PrepareNewIteration();
    for (size_t i = 0; i < mesh.Heff.linear_size(); i++) {
        ASSERT_EQ(mesh.Heff[i], DBL3());
        ASSERT_EQ(mesh.Heff2[i], DBL3());
    }
}
