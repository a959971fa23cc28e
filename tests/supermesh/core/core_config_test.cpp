/*
 * Checks how a SuperMesh starts out, answers lookups, derives its grids from the mesh rectangles
 * and passes configuration messages on. Most tests change a fresh SuperMesh and then read its
 * public fields, or the messages that recording meshes and modules have kept. Setup steps send
 * messages too, so the tests clear the records or note a count before the step they measure. Some
 * tests alter a field directly, without telling the SuperMesh, to find out whether a later call
 * recomputes what depends on it.
 */
#include <sstream>

#include "test_units.h"
#include "supermesh/supermesh_test_support.h"

using namespace smtest;

TEST_F(SuperMeshTest, NewSuperMeshHoldsTheDefaultMeshAndSettings)
{
    SuperMesh sm;
    // Asserted rather than expected, because the next line reads the entry at index 0.
    ASSERT_EQ(sm.size(), 1);
    EXPECT_EQ(sm.GetMeshKey(0), "permalloy");
    EXPECT_EQ(sm["permalloy"]->GetMeshType(), MESHTYPE_FERROMAGNETIC);
    EXPECT_EQ(sm["permalloy"]->GetMeshRect(), box(80 * nm, 80 * nm, 10 * nm));
    EXPECT_EQ(sm["permalloy"]->GetMeshCellsize(), DBL3(5 * nm));
    EXPECT_EQ(sm.activeMeshName, "permalloy");
    EXPECT_EQ(sm.superMeshHandle, "supermesh");
    EXPECT_EQ(sm.h_fm, DBL3(5 * nm));
    EXPECT_EQ(sm.h_e, DBL3(5 * nm));
    EXPECT_EQ(sm.cone_angle_minmax, DBL2(1, 180));
    EXPECT_EQ(sm.dwpos_component, -1);
    EXPECT_TRUE(sm.kernel_initialize_on_gpu);
    EXPECT_FALSE(sm.scale_rects || sm.coupled_dipoles || sm.computefields_if_MC || sm.demag_in_MonteCarlo);
    int eq = -1, method = -1;
    sm.GetODEAndEvaluation(eq, method);
    EXPECT_EQ(eq, ODE_LLG);
    EXPECT_EQ(method, EVAL_RKF45);
    sm.GetAtomODEAndEvaluation(eq, method);
    EXPECT_EQ(eq, ODE_LLG);
    EXPECT_EQ(method, EVAL_RKF45);
    EXPECT_EQ(sm.pSuperMeshCUDA, nullptr);

    // the grids over the default mesh
    EXPECT_EQ(sm.sMeshRect_fm, box(80 * nm, 80 * nm, 10 * nm));
    EXPECT_EQ(sm.sMeshRect, box(80 * nm, 80 * nm, 10 * nm));
    // 80 nm / 5 nm = 16 cells in x and y, and 10 nm / 5 nm = 2 in z.
    EXPECT_EQ(sm.n_fm, SZ3(16, 16, 2));
    EXPECT_TRUE(sm.sMeshRect_e.is_null());
    // Even with a null electric rectangle the count is 2 on each axis, not 0.
    EXPECT_EQ(sm.n_e, SZ3(2, 2, 2));

    EXPECT_EQ(sm.schema_mismatch("SuperMesh"), "");
    EXPECT_EQ(sm.odeSolver.schema_mismatch("ODECommon"), "");
    EXPECT_EQ(sm.atom_odeSolver.schema_mismatch("Atom_ODECommon"), "");
}

TEST_F(SuperMeshTest, LookupsOfUnknownNamesAndIds)
{
    SuperMesh sm;
    // An ErrorRecord tests as true when it holds an error, so ASSERT_FALSE means that the call
    // succeeded.
    ASSERT_FALSE(sm.AddMesh("second", MESHTYPE_METAL, box(10 * nm, 10 * nm, 10 * nm)));
    // an unknown name (or a name in another case) finds no mesh, never another mesh in its place
    EXPECT_EQ(sm["nosuch"], nullptr);
    EXPECT_EQ(sm["Permalloy"], nullptr);
    EXPECT_EQ(sm[""], nullptr);
    EXPECT_EQ(sm.first_mesh(), sm["permalloy"]);
    EXPECT_FALSE(sm.contains("nosuch"));
    EXPECT_FALSE(sm.contains("Permalloy"));
    EXPECT_EQ(sm.GetMeshNameFromId(sm["second"]->get_id()), "second");
    EXPECT_EQ(sm.GetMeshNameFromId(-5), "");
    EXPECT_EQ(sm.FindSuperMeshModule(-1), nullptr);
    EXPECT_EQ(sm.FindSuperMeshModule(1000), nullptr);
    EXPECT_EQ(sm.FindSuperMeshModule(MOD_SDEMAG), nullptr);
    // With no MOD_SDEMAG module present these three flags read -1, which keeps "no module"
    // distinct from a flag that is off. Once the module has been added below, the first of them
    // reads 0.
    EXPECT_EQ(sm.GetMultilayerConvolutionFlag(), -1);
    EXPECT_EQ(sm.GetForce2DConvolutionFlag(), -1);
    EXPECT_EQ(sm.GetUseDefaultNFlag(), -1);
    EXPECT_EQ(sm.GetCommonCellCount(), SZ3());
    ASSERT_FALSE(sm.AddModule("supermesh", MOD_SDEMAG));
    EXPECT_NE(sm.FindSuperMeshModule(MOD_SDEMAG), nullptr);
    EXPECT_EQ(sm.GetMultilayerConvolutionFlag(), 0);
}

TEST_F(SuperMeshTest, SuperMeshGrids)
{
    // One row: the meshes to build, the cell size to request, and the expected grid. rect_fm spans
    // the magnetic meshes only, while rect_all spans all meshes; h_fm_after is the requested size
    // once adjusted to fit a whole number of cells.
    struct Case {
        const char* what;
        std::vector<std::pair<int, Rect>> meshes;  // replacing the default mesh
        DBL3 h_fm;
        Rect rect_fm;
        SZ3 n_fm;
        DBL3 h_fm_after;
        Rect rect_all;
    };
    // In the first row 80 / 3 = 26.67 gives 27 cells and 10 / 3 = 3.33 gives 3, so counts go to
    // the nearest whole number and the cell becomes 80/27 by 80/27 by 10/3 nm. In the gap row the
    // union reaches from z = 0 to 30 nm, so the empty layer between 10 and 20 nm is counted in the
    // 6 cells. Without a magnetic mesh the rectangle is null, the count is 1 per axis and the
    // requested size stays.
    const Case cases[] = {
        {"3 nm cells", {{1, box(80 * nm, 80 * nm, 10 * nm)}}, DBL3(3 * nm), box(80 * nm, 80 * nm, 10 * nm), SZ3(27, 27, 3),
         DBL3(80 * nm / 27, 80 * nm / 27, 10 * nm / 3), box(80 * nm, 80 * nm, 10 * nm)},
        {"union with a gap",
         {{1, box(100 * nm, 50 * nm, 10 * nm)}, {1, Rect(DBL3(0, 0, 20 * nm), DBL3(50 * nm, 100 * nm, 30 * nm))}},
         DBL3(5 * nm), box(100 * nm, 100 * nm, 30 * nm), SZ3(20, 20, 6), DBL3(5 * nm), box(100 * nm, 100 * nm, 30 * nm)},
        {"a metal mesh enlarges only the whole rectangle",
         {{1, box(40 * nm, 40 * nm, 10 * nm)}, {MESHTYPE_METAL, Rect(DBL3(40 * nm, 0, 0), DBL3(80 * nm, 40 * nm, 10 * nm))}},
         DBL3(5 * nm), box(40 * nm, 40 * nm, 10 * nm), SZ3(8, 8, 2), DBL3(5 * nm), box(80 * nm, 40 * nm, 10 * nm)},
        {"no magnetic mesh", {{MESHTYPE_METAL, box(40 * nm, 40 * nm, 10 * nm)}}, DBL3(4 * nm), Rect(), SZ3(1, 1, 1),
         DBL3(4 * nm), box(40 * nm, 40 * nm, 10 * nm)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SuperMesh sm;
        for (size_t i = 0; i < c.meshes.size(); i++)
            ASSERT_FALSE(sm.AddMesh("m" + std::to_string(i), c.meshes[i].first, c.meshes[i].second));
        // The default mesh goes only after the new ones are in, so the SuperMesh is never without
        // a mesh, and its 80 nm rectangle does not enter the expected unions.
        ASSERT_FALSE(sm.DelMesh("permalloy"));
        ASSERT_FALSE(sm.SetFMSMeshCellsize(c.h_fm));
        EXPECT_EQ(sm.sMeshRect_fm, c.rect_fm);
        EXPECT_EQ(sm.n_fm, c.n_fm);
        EXPECT_EQ(sm.h_fm, c.h_fm_after);
        EXPECT_EQ(sm.sMeshRect, c.rect_all);
        // a second update over unchanged meshes keeps the adjusted size
        ASSERT_FALSE(sm.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE));
        // 80/27 nm divides 80 nm into 27 cells again, so repeated updates must not let the size
        // drift.
        EXPECT_EQ(sm.h_fm, c.h_fm_after);
    }
}

TEST_F(SuperMeshTest, ElectricGridHasAtLeastTwoCellsPerAxis)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("metal", MESHTYPE_METAL, box(10 * nm, 10 * nm, 1 * nm)));
    MeshBase* metal = sm["metal"];
    // V is filled directly, which the SuperMesh does not notice, so the update on the next line is
    // needed before the electric grid is read.
    ASSERT_TRUE(metal->V.assign(DBL3(5 * nm, 5 * nm, 1 * nm), metal->meshRect, 0.0));
    ASSERT_FALSE(sm.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE));
    EXPECT_EQ(sm.sMeshRect_e, box(10 * nm, 10 * nm, 1 * nm));
    // From the default 5 nm cell, x and y give 10 / 5 = 2. In z, 1 / 5 = 0.2 is raised to 2 cells,
    // which makes the cell 0.5 nm high.
    EXPECT_EQ(sm.n_e, SZ3(2, 2, 2));
    EXPECT_EQ(sm.h_e, DBL3(5 * nm, 5 * nm, 0.5 * nm));
}

TEST_F(SuperMeshTest, CellSizeSettersRefuseZeroOrNegativeSizes)
{
    SuperMesh sm;
    // Each size has one bad axis, a different one each time. NAN matters because it compares false
    // with everything: a check for h <= 0 would let it through, while one that demands h > 0
    // refuses it.
    for (DBL3 h : {DBL3(0, 5 * nm, 5 * nm), DBL3(5 * nm, -1 * nm, 5 * nm), DBL3(5 * nm, 5 * nm, NAN)}) {
        EXPECT_EQ(sm.SetFMSMeshCellsize(h).error_code, ERRCODE_INCORRECTVALUE);
        EXPECT_EQ(sm.SetESMeshCellsize(h).error_code, ERRCODE_INCORRECTVALUE);
    }
    // A refused size must leave the previous sizes and the grid as they were.
    EXPECT_EQ(sm.h_fm, DBL3(5 * nm));
    EXPECT_EQ(sm.h_e, DBL3(5 * nm));
    EXPECT_EQ(sm.n_fm, SZ3(16, 16, 2));
}

TEST_F(SuperMeshTest, ConfigurationReachesSolversMeshesModulesInOrderAndStopsAtTheFirstError)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("b", MESHTYPE_FERROMAGNETIC, box(20 * nm, 20 * nm, 5 * nm)));
    ASSERT_FALSE(sm.AddMesh("c", MESHTYPE_FERROMAGNETIC, box(20 * nm, 20 * nm, 5 * nm)));
    ASSERT_FALSE(sm.AddModule("supermesh", MOD_OERSTED));
    ASSERT_FALSE(sm.AddModule("supermesh", MOD_STRAYFIELD));

    // Adding the meshes and modules has already logged events, so the log is emptied first.
    events().clear();
    ASSERT_FALSE(sm.UpdateConfiguration(CONFIGCHANGE_MESHSHAPE));
    // Meshes come first, in the order they were added, then the super-mesh modules. The last
    // number follows the message: 5 here, 7 for CONFIGCHANGE_MESHADDED below.
    const std::vector<std::string> order = {"mesh permalloy 5", "mesh b 5", "mesh c 5", "smod 13 5", "smod 14 5"};
    EXPECT_EQ(events(), order);

    // the second mesh fails: the third and the super-mesh modules are not told; grids and memory still update
    mesh_failures().config_error["b"] = ERRCODE_OUTOFMEMORY;
    // The warning comes from the mesh ahead of the failing one, so it must be kept without ending
    // the round before "b" is reached.
    mesh_failures().config_warning["permalloy"] = WARNCODE_CELLSIZE;
    // Widens "c" behind the SuperMesh's back. As "c" is not reached after the failure, a whole
    // rectangle 200 nm long can only come from the grids being rebuilt regardless.
    sm["c"]->meshRect = Rect(DBL3(0, 0, 0), DBL3(200 * nm, 20 * nm, 5 * nm));
    // Zeroed so that a positive value afterwards proves the memory figures were refreshed.
    SimulationSharedData::cpuMemTotal_MB = 0;
    const int couples = rec(sm, "c")->couple_calls;
    events().clear();
    ErrorRecord e = sm.UpdateConfiguration(CONFIGCHANGE_MESHADDED);
    EXPECT_EQ(e.error_code, ERRCODE_OUTOFMEMORY);
    // Guards the three index reads that follow. The context lists the outer object first, then the
    // mesh that warned, then the one that failed.
    ASSERT_GE(e.context_texts.size(), 3u);
    EXPECT_EQ(e.context_texts[0], "SuperMesh");
    EXPECT_EQ(e.context_texts[1], "RecMesh(permalloy)");
    EXPECT_EQ(e.context_texts[2], "RecMesh(b)");
    EXPECT_EQ(events(), (std::vector<std::string>{"mesh permalloy 7", "mesh b 7"}));
    EXPECT_EQ(rec(sm, "c")->couple_calls, couples);  // no dipole coupling after a failure
    EXPECT_EQ(sm.sMeshRect.e.x, 200 * nm);
    EXPECT_GT(SimulationSharedData::cpuMemTotal_MB, 0u);

    // a warning alone does not stop the hand-on
    mesh_failures().config_error.clear();
    // The warning for "permalloy" is still set; only the error has been removed.
    ErrorRecord warned = sm.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE);
    EXPECT_EQ(warned.error_code, 0) << warned.info();
    EXPECT_EQ(warned.warning_code, WARNCODE_CELLSIZE);
    EXPECT_EQ(smod(sm, MOD_OERSTED)->messages.back(), CONFIGCHANGE_PARAMVALUE);
}

TEST_F(SuperMeshTest, DipoleCouplingFollowsStructuralMessagesOnly)
{
    SuperMesh sm;
    sm.coupled_dipoles = true;
    RecMesh* m = rec(sm, "permalloy");
    // Compared as a difference, since creating the SuperMesh may already have coupled the mesh.
    const int before = m->couple_calls;
    ASSERT_FALSE(sm.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE));
    EXPECT_EQ(m->couple_calls, before);
    ASSERT_FALSE(sm.UpdateConfiguration(CONFIGCHANGE_MESHADDED));
    EXPECT_EQ(m->couple_calls, before + 1);
    EXPECT_TRUE(m->couple_status);
}

TEST_F(SuperMeshTest, ValueMessagesReachMeshesAndModulesButNotSolversOrGrids)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddModule("supermesh", MOD_SHEAT));
    sm.odeSolver.evalStep = 3;  // a full update would reset the solver's step position
    // The rectangle grows to 400 nm without notice. If the stage message rebuilt the grids, the
    // end of sMeshRect would move from 80 to 400 nm.
    sm["permalloy"]->meshRect = box(400 * nm, 80 * nm, 10 * nm);
    SimulationSharedData::cpuMemTotal_MB = 0;
    const size_t mesh_messages = rec(sm, "permalloy")->messages.size();
    sm.BeginStageODE();
    // Value messages are recorded apart from configuration messages. The mesh must have exactly
    // one of the former, and its count of the latter must not change.
    EXPECT_EQ(rec(sm, "permalloy")->value_messages, std::vector<int>{CONFIGCHANGE_NEWSTAGE});
    EXPECT_EQ(smod(sm, MOD_SHEAT)->value_messages, std::vector<int>{CONFIGCHANGE_NEWSTAGE});
    EXPECT_EQ(rec(sm, "permalloy")->messages.size(), mesh_messages);
    EXPECT_EQ(sm.sMeshRect.e.x, 80 * nm);
    EXPECT_EQ(SimulationSharedData::cpuMemTotal_MB, 0u);
    sm["permalloy"]->meshRect = box(80 * nm, 80 * nm, 10 * nm);
}

TEST_F(SuperMeshTest, EachOperationSendsItsMessageOnce)
{
    SuperMesh sm;
    // Kept across the whole table, so it relies on the rename to "py" leaving the same mesh object
    // in place.
    RecMesh* m = rec(sm, "permalloy");
    struct Op {
        const char* what;
        std::function<ErrorRecord()> run;
        std::vector<int> expected;
    };
    // The rows share one SuperMesh and depend on their order: after the rename the mesh is
    // addressed as "py", and the module and mesh that are deleted were added by the row before.
    // Setters without a result return an empty ErrorRecord to fit the common signature. An empty
    // expected list means that the operation must send nothing.
    const Op ops[] = {
        {"set ODE", [&] { return sm.SetODE(ODE_LLG, EVAL_RK4); }, {CONFIGCHANGE_EQUATION}},
        {"set method", [&] { return sm.SetODEEval(EVAL_RKF45); }, {CONFIGCHANGE_EQUATION}},
        {"set atomistic ODE", [&] { return sm.SetAtomisticODE(ODE_SLLG, EVAL_RKF45); }, {CONFIGCHANGE_EQUATION}},
        {"cell size", [&] { return sm.SetFMSMeshCellsize(DBL3(4 * nm)); }, {CONFIGCHANGE_SUPERMESHCELLSIZE}},
        {"speed-up out of range", [&] { sm.SetEvaluationSpeedup(7); return ErrorRecord(); }, {CONFIGCHANGE_DEMAGOPTIONS}},
        {"trigger", [&] { sm.SetMoveMeshTrigger(true, "permalloy"); return ErrorRecord(); }, {CONFIGCHANGE_MOVINGMESHTRIGGER}},
        {"magnetisation", [&] { return sm.SetMagAngle("", 90, 0); }, {CONFIGCHANGE_MAGNETISATION}},
        {"flower", [&] { return sm.SetMagFlower("permalloy", 1, DBL3(), 10 * nm, 10 * nm); }, {}},
        {"rename", [&] { return sm.RenameMesh("permalloy", "py"); }, {}},
        {"focus", [&] { return sm.SetMeshFocus("py"); }, {}},
        {"add module", [&] { return sm.AddModule("py", MOD_ANIUNI); }, {CONFIGCHANGE_MODULEADDED}},
        {"delete module", [&] { return sm.DelModule("py", MOD_ANIUNI); }, {CONFIGCHANGE_MODULEDELETED}},
        {"add mesh", [&] { return sm.AddMesh("x", MESHTYPE_METAL, box(5 * nm, 5 * nm, 5 * nm)); }, {CONFIGCHANGE_MESHADDED}},
        {"delete mesh", [&] { return sm.DelMesh("x"); }, {CONFIGCHANGE_MESHDELETED}},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.what);
        m->messages.clear();
        EXPECT_FALSE(op.run());
        // Compares the whole list, so a message sent twice fails just as a missing one does.
        EXPECT_EQ(m->messages, op.expected);
    }
    // The 7 sent in the table has left the speed-up at 0, although its message was still passed
    // on. -1 gives 0 as well, while 3 is accepted as it is.
    EXPECT_EQ(sm.GetEvaluationSpeedup(), 0);
    sm.SetEvaluationSpeedup(-1);
    EXPECT_EQ(sm.GetEvaluationSpeedup(), 0);
    sm.SetEvaluationSpeedup(3);
    EXPECT_EQ(sm.GetEvaluationSpeedup(), 3);
}

TEST_F(SuperMeshTest, MoveMeshTriggerOfAnUnknownNameSetsNone)
{
    SuperMesh sm;
    sm.SetMoveMeshTrigger(true, "nosuch");
    // Asks both the SuperMesh and the mesh itself, so that an unknown name cannot quietly fall
    // back to the default mesh.
    EXPECT_FALSE(sm.IsMovingMeshSet());
    EXPECT_FALSE(sm["permalloy"]->GetMoveMeshTrigger());
}
