// Periodic boundaries, exchange coupling, demag exclusion, stochastic linking, current density,
// and the output and stage queries.

#include "demag/DemagBase.h"
#include "meshes/FMesh.h"
#include "ops_test_support.h"

using namespace opstest;

namespace {

// Walks the module list and returns the first module that derives from DemagBase, or null if there
// is none. The pointer belongs to the mesh.
DemagBase* demag_of(MeshBase* mesh)
{
    for (int i = 0; i < mesh->pMod.size(); i++)
        if (auto* d = dynamic_cast<DemagBase*>(mesh->pMod[i])) return d;
    return nullptr;
}

} // namespace

TEST_F(RealOpsTest, PeriodicImagesGoToTheDemagModuleOrElseToTheMagnetisation)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("film", MESHTYPE_FERROMAGNETIC, nm_rect(0, 100, 0, 80, 180, 10)));
    // The test works whether or not the default mesh starts with a demag module, so the module is
    // added only if it is absent.
    if (!sm["permalloy"]->IsModuleSet(MOD_DEMAG)) {
        ASSERT_FALSE(sm.AddModule("permalloy", MOD_DEMAG));
    }
    // the other mesh computes its demag field from demagnetising factors only
    ASSERT_FALSE(sm.AddModule("film", MOD_DEMAG_N));
    // This confirms that film takes the other route: without MOD_DEMAG its images have to be held
    // by the magnetisation itself.
    ASSERT_FALSE(sm["film"]->IsModuleSet(MOD_DEMAG));

    DemagBase* demag = demag_of(sm["permalloy"]);
    ASSERT_NE(demag, nullptr);
    // Each call sets one axis and keeps the others, so z = 3 followed by x = 10 gives (10, 0, 3).
    ASSERT_FALSE(sm.Set_PBC("permalloy", "z", 3));
    ASSERT_FALSE(sm.Set_PBC("permalloy", "x", 10));
    EXPECT_EQ(demag->Get_PBC(), INT3(10, 0, 3));
    // The mesh must report the same images as its demag module, wherever they are held.
    EXPECT_EQ(sm["permalloy"]->Get_Magnetic_PBC(), INT3(10, 0, 3));

    ASSERT_FALSE(sm.Set_PBC("film", "y", 4));
    EXPECT_EQ(sm["film"]->Get_Magnetic_PBC(), INT3(0, 4, 0));
    // zero images clear the periodicity along that axis only
    ASSERT_FALSE(sm.Set_PBC("permalloy", "x", 0));
    EXPECT_EQ(demag->Get_PBC(), INT3(0, 0, 3));

    // A flag must be exactly one lower-case axis letter. A test of the first character alone would
    // let "xy" through, and the 7 images would then show up in the demag module.
    for (const char* flag : {"xy", "X", "", "-x"}) {
        ErrorRecord e = sm.Set_PBC("permalloy", flag, 7);
        EXPECT_EQ(e.error_code, ERRCODE_INCORRECTVALUE) << flag;
        EXPECT_EQ(demag->Get_PBC(), INT3(0, 0, 3)) << flag;
    }
    EXPECT_EQ(sm.Set_PBC("nomesh", "x", 2).error_code, ERRCODE_INCORRECTNAME);
}

TEST_F(OpsTest, PeriodicImagesForEveryMeshLeaveTheMeshesWithoutMagnetisationAlone)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("B", MESHTYPE_FERROMAGNETIC, nm_rect(100, 0, 0, 180, 80, 10)));
    ASSERT_FALSE(sm.AddMesh("metal", MESHTYPE_METAL, nm_rect(200, 0, 0, 280, 80, 10)));
    // C comes after the metal mesh, so it shows that the walk goes on past a mesh without
    // magnetisation.
    ASSERT_FALSE(sm.AddMesh("C", MESHTYPE_FERROMAGNETIC, nm_rect(300, 0, 0, 380, 80, 10)));
    // B starts with images along z, so the walk along x must turn (0, 0, 2) into (5, 0, 2) and not
    // replace the whole triple.
    ASSERT_FALSE(sm.Set_PBC("B", "z", 2));

    // the walk sets every magnetic mesh and passes the metal without an error
    EXPECT_EQ(sm.Set_PBC("supermesh", "x", 5).error_code, 0);
    EXPECT_EQ(sm["permalloy"]->Get_Magnetic_PBC(), INT3(5, 0, 0));
    EXPECT_EQ(sm["B"]->Get_Magnetic_PBC(), INT3(5, 0, 2));
    EXPECT_EQ(sm["C"]->Get_Magnetic_PBC(), INT3(5, 0, 0));

    // named, the metal is left alone too; an axis that is none is refused on it as on any mesh
    EXPECT_EQ(sm.Set_PBC("metal", "y", 5).error_code, 0);
    EXPECT_EQ(sm.Set_PBC("metal", "w", 5).error_code, ERRCODE_INCORRECTVALUE);
    // A bad axis given for all meshes is an error as well, and the values checked below show that
    // no mesh was changed on the way.
    EXPECT_EQ(sm.Set_PBC("supermesh", "w", 5).error_code, ERRCODE_INCORRECTVALUE);
    for (const char* name : {"permalloy", "C"}) EXPECT_EQ(sm[name]->Get_Magnetic_PBC(), INT3(5, 0, 0)) << name;
    EXPECT_EQ(sm["B"]->Get_Magnetic_PBC(), INT3(5, 0, 2));
}

TEST_F(OpsTest, DemagExclusionIsSetOnMagneticMeshesAndAlwaysAnnounced)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("dip", MESHTYPE_DIPOLE, nm_rect(100, 0, 0, 180, 80, 10)));
    // A dipole mesh is refused with the name error, and its flag must stay as it was.
    EXPECT_EQ(sm.Set_Demag_Exclusion(true, "dip").error_code, ERRCODE_INCORRECTNAME);
    EXPECT_FALSE(sm["dip"]->exclude_from_multiconvdemag);
    EXPECT_EQ(sm.Set_Demag_Exclusion(true, "nomesh").error_code, ERRCODE_INCORRECTNAME);

    RecMesh* m = rec(sm, "permalloy");
    // The second round sets a value that is already in place. The message must still arrive
    // exactly once, so an early return on an unchanged flag would fail here with a count of 0.
    for (int round = 0; round < 2; round++) {
        m->messages.clear();
        ASSERT_FALSE(sm.Set_Demag_Exclusion(true, "permalloy"));
        EXPECT_TRUE(m->exclude_from_multiconvdemag);
        EXPECT_EQ(std::count(m->messages.begin(), m->messages.end(), (int)CONFIGCHANGE_DEMAGOPTIONS), 1) << round;
    }
}

TEST_F(OpsTest, StochasticLinkingSkipsAtomisticMeshesOnlyForTheSuperMesh)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("atoms", MESHTYPE_ATOMCUBIC, nm_rect(100, 0, 0, 120, 20, 2)));
    ASSERT_TRUE(sm["atoms"]->is_atomistic());
    ASSERT_FALSE(sm.AddMesh("metal", MESHTYPE_METAL, nm_rect(200, 0, 0, 280, 80, 10)));
    Mesh* fm = dynamic_cast<Mesh*>(sm["permalloy"]);
    // The link is cut first so that the 10 nm stochastic cell size can differ from the magnetic
    // one. Without that difference, the equality after linking would prove nothing.
    ASSERT_FALSE(sm.SetLinkStochastic(false, "permalloy"));
    ASSERT_FALSE(fm->SetMeshSCellsize(DBL3(10e-9), false));
    ASSERT_NE(fm->GetMeshSCellsize(), fm->GetMeshCellsize());

    // Asked of the super-mesh, the call skips the atomistic and metal meshes without an error.
    // Asked by name, as below, both are refused.
    ASSERT_FALSE(sm.SetLinkStochastic(true, "supermesh"));
    EXPECT_TRUE(fm->GetLinkStochastic());
    EXPECT_EQ(fm->GetMeshSCellsize(), fm->GetMeshCellsize());

    EXPECT_EQ(sm.SetLinkStochastic(true, "atoms").error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(sm.SetLinkStochastic(true, "metal").error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(sm.SetLinkStochastic(true, "nomesh").error_code, ERRCODE_INCORRECTNAME);
}

TEST_F(RealOpsTest, ExchangeCouplingAndCurrentDensityNeedTheirKindOfMesh)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("dip", MESHTYPE_DIPOLE, nm_rect(100, 0, 0, 180, 80, 10)));
    // The dipole mesh added above is the counter-example: the same call on it returns the name
    // error.
    ASSERT_FALSE(sm.Set_ExchangeCoupledMeshes(true, "permalloy"));
    EXPECT_TRUE(sm["permalloy"]->GetMeshExchangeCoupling());
    EXPECT_EQ(sm.Set_ExchangeCoupledMeshes(true, "dip").error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(sm.Set_ExchangeCoupledMeshes(true, "nomesh").error_code, ERRCODE_INCORRECTNAME);

    // no transport module, no electric grid
    EXPECT_EQ(sm.SetEFromJcValue(DBL3(1e12, 0, 0), "permalloy").error_code, ERRCODE_NOTRANSPORT);
    // The name is looked up before the transport module is, so an unknown mesh gives the name
    // error and not ERRCODE_NOTRANSPORT.
    EXPECT_EQ(sm.SetEFromJcValue(DBL3(1e12, 0, 0), "nomesh").error_code, ERRCODE_INCORRECTNAME);
}

TEST_F(OpsTest, OutputAndStageQueriesReadTheLists)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("film", MESHTYPE_FERROMAGNETIC, nm_rect(100, 0, 0, 200, 50, 10)));
    const MeshBase* film = sm["film"];
    const MeshBase* py = sm["permalloy"];
    const int E_DEMAG = 20, OTHER = 22;
    std::vector<OutputDatumEntry> entries;
    std::vector<int> stages;
    // The queries capture the two local vectors by reference, so each later assignment to entries
    // or stages is seen at the next call without setting the queries again.
    sm.runQueries.output_data_entries = [&] { return entries; };
    sm.runQueries.stage_types = [&] { return stages; };

    // Entry rectangles are relative to their mesh: film lies at 100 to 200 nm along x, yet its
    // full extent is written 0 to 100. A null rectangle and a full one both mean the whole mesh,
    // so only a true part satisfies the second query.
    struct Case {
        const char* what;
        OutputDatumEntry entry;
        bool set_film, with_rect_film;
    } cases[] = {
        {"whole mesh (null rectangle)", {E_DEMAG, "film", Rect()}, true, false},
        {"rectangle equal to the mesh", {E_DEMAG, "film", nm_rect(0, 0, 0, 100, 50, 10)}, true, false},
        {"part of the mesh", {E_DEMAG, "film", nm_rect(0, 0, 0, 50, 50, 10)}, true, true},
        {"another quantity", {OTHER, "film", nm_rect(0, 0, 0, 50, 50, 10)}, false, false},
        {"another mesh", {E_DEMAG, "permalloy", nm_rect(0, 0, 0, 50, 50, 10)}, false, false},
        {"a name differing in case", {E_DEMAG, "Film", nm_rect(0, 0, 0, 50, 50, 10)}, false, false},
    };
    for (const Case& c : cases) {
        entries = {c.entry};
        // The first query matches quantity and mesh name and ignores the rectangle. The second
        // also requires the rectangle to be smaller than the mesh, so it cannot be true when the
        // first is false.
        EXPECT_EQ(sm.IsOutputDataSet(E_DEMAG, film), c.set_film) << c.what;
        EXPECT_EQ(sm.IsOutputDataSet_withRect(E_DEMAG, film), c.with_rect_film) << c.what;
    }
    entries = {{E_DEMAG, "permalloy", Rect()}};
    EXPECT_TRUE(sm.IsOutputDataSet(E_DEMAG, py));
    // a mesh that is not listed here
    TestOwner other_owner;
    // The queries take a mesh pointer while entries hold names, so a mesh outside this super-mesh
    // has no name to match and the answer is false.
    TestMagMesh stray(nm_rect(0, 0, 0, 10, 10, 10), DBL3(5e-9), &other_owner);
    EXPECT_FALSE(sm.IsOutputDataSet(E_DEMAG, &stray));

    const int MONTECARLO = 33;
    // With an empty stage list the answer is false. After the next assignment the value stands in
    // the middle of the list, so the whole list has to be searched.
    EXPECT_FALSE(sm.IsStageSet(MONTECARLO));
    stages = {0, 1, MONTECARLO, 1};
    EXPECT_TRUE(sm.IsStageSet(MONTECARLO));
    // a mesh asks through its owner
    EXPECT_TRUE(film->IsStageSet(MONTECARLO));
    // The only entry left asks for E_DEMAG on permalloy, so film differs from it in both quantity
    // and mesh.
    EXPECT_FALSE(film->IsOutputDataSet(OTHER));
}
