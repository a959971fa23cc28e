// Simple-cubic atomistic mesh: construction, grids and cell sizes, the module list, the
// configuration messages, saving and loading, the moving-mesh test and dipole coupling.

#include <cmath>

#include "atom_test_support.h"
#include "meshes/AdjustCellsize.h"
#include "meshes/DipoleMesh.h"

using namespace atomtest;

namespace {
const Rect film_20x20x1(DBL3(), DBL3(20e-9, 20e-9, 1e-9));
}

TEST_F(AtomTest, NewMeshHasFittedGridsMomentsAndDefaultModules)
{
    Atom_Mesh_Cubic mesh(film_20x20x1, DBL3(0.5e-9), &aowner);
    ASSERT_EQ(mesh.error_on_create.error_code, 0);
    EXPECT_TRUE(mesh.is_atomistic());
    EXPECT_EQ(mesh.GetMeshType(), MESHTYPE_ATOMCUBIC);
    // 20 nm / 0.5 nm gives 40 cells along x and y, and 1 nm / 0.5 nm gives 2 along z: 3200 cells,
    // the count used for the volume below.
    EXPECT_EQ(mesh.n, SZ3(40, 40, 2));
    EXPECT_EQ(mesh.M1.n, SZ3(40, 40, 2));
    EXPECT_EQ(mesh.Heff1.linear_size(), mesh.M1.linear_size());
    EXPECT_EQ(mesh.M1[0], DBL3(-2.22, 0, 0));
    EXPECT_EQ(mesh.GetAverageMoment(Rect()), DBL3(-2.22, 0, 0));
    EXPECT_EQ(module_ids(mesh), std::vector<int>({MOD_ZEEMAN, MOD_DEMAG, MOD_EXCHANGE}));
    EXPECT_EQ(mesh.displayedPhysicalQuantity, MESHDISPLAY_MOMENT);
    // The demagnetising grid has its own 5 nm cells: 20 / 5 = 4 along x and y. Along z, 1 / 5
    // would round to 0, so one cell is kept and its size becomes the full 1 nm.
    EXPECT_EQ(mesh.n_dm, SZ3(4, 4, 1));
    EXPECT_NEAR(mesh.h_dm.x, 5e-9, 1e-21);
    EXPECT_NEAR(mesh.h_dm.z, 1e-9, 1e-21);
    EXPECT_DOUBLE_EQ(mesh.GetMagneticVolume(), 3200 * std::pow(0.5e-9, 3));

    // 0.3 nm on 1 nm: the nearest whole count, 3 cells of 1/3 nm
    Atom_Mesh_Cubic fine(Rect(DBL3(), DBL3(1e-9)), DBL3(0.3e-9), &aowner);
    EXPECT_EQ(fine.n, SZ3(3, 3, 3));
    EXPECT_NEAR(fine.h.x, 1e-9 / 3, 1e-24);
}

TEST_F(AtomTest, FailingDefaultModuleStopsTheRest)
{
    module_config().fail_on_create = {MOD_EXCHANGE};
    Atom_Mesh_Cubic mesh(film_20x20x1, DBL3(0.5e-9), &aowner);
    EXPECT_EQ(mesh.error_on_create.error_code, ERRCODE_OUTOFMEMORY);
    EXPECT_EQ(joined(mesh.error_on_create), "Atom_Mesh::AddModule > TestModule");
    // Demag alone is left, so it is added before exchange, and the applied field, which would have
    // come later, is never tried. In an intact mesh the applied field still stands first, because
    // it is put at the front when added.
    EXPECT_EQ(module_ids(mesh), std::vector<int>({MOD_DEMAG}));
}

TEST(AtomCellFitting, LimitAndRounding)
{
    struct Case {
        Rect rect;
        DBL3 h;
        bool clamp, min_two;
        SZ3 n;
        double hx;
    };
    // With the limit on, the longest side sets the scale: 4 um in 2048 cells gives 1.953125 nm,
    // and the same size along z gives 512 cells although 1000 would have been within the limit.
    // Without it, 10 nm / 3 nm = 3.33 rounds to 3, and 10 / 40 is raised to 1 cell. One zero
    // component discards the whole requested size, leaving two cells along each axis. The last
    // case raises the single z cell to two.
    const Case cases[] = {
        {Rect(DBL3(), DBL3(4e-6, 4e-6, 1e-6)), DBL3(1e-9), true, false, SZ3(2048, 2048, 512), 1.953125e-9},
        {Rect(DBL3(), DBL3(4e-6, 4e-6, 1e-6)), DBL3(1e-9), false, false, SZ3(4000, 4000, 1000), 1e-9},
        {Rect(DBL3(), DBL3(10e-9)), DBL3(3e-9), false, false, SZ3(3, 3, 3), 10e-9 / 3},
        {Rect(DBL3(), DBL3(10e-9)), DBL3(40e-9), false, false, SZ3(1, 1, 1), 10e-9},
        {Rect(DBL3(), DBL3(10e-9)), DBL3(0.0, 1e-9, 1e-9), false, false, SZ3(2, 2, 2), 5e-9},
        {Rect(DBL3(), DBL3(10e-9, 10e-9, 1e-9)), DBL3(1e-9), false, true, SZ3(10, 10, 2), 1e-9},
    };
    for (const Case& c : cases) {
        // The cell size is both input and output, so a copy is passed and the case keeps the
        // requested value.
        DBL3 h = c.h;
        SZ3 n;
        AdjustCellsizeToRect(c.rect, h, n, c.clamp, c.min_two);
        EXPECT_EQ(n, c.n);
        EXPECT_NEAR(h.x, c.hx, c.hx * 1e-12);
    }
}

TEST_F(AtomTest, BadRectanglesAndCellSizesChangeNothing)
{
    Atom_Mesh_Cubic mesh(film_20x20x1, DBL3(0.5e-9), &aowner);
    aowner.add("a", &mesh);
    const double nan = std::nan("");
    const Rect bad[] = {
        Rect(DBL3(), DBL3(40e-9, 20e-9, 0.0)),                  // a plane
        Rect(DBL3(), DBL3(40e-9, 0.0, 0.0)),                    // a line
        Rect(DBL3(10e-9, 10e-9, 10e-9), DBL3()),                // every end before its start
        Rect(DBL3(0, 0, 5e-9), DBL3(40e-9, 20e-9, 0.0)),        // one negative extent
        Rect(DBL3(), DBL3(nan, 20e-9, 1e-9)),
    };
    // The rectangle is compared after each refusal, so a setter that stored the value before
    // checking it would be caught at the first bad case.
    for (const Rect& r : bad) {
        ErrorRecord e = mesh.SetMeshRect(r);
        EXPECT_EQ(e.error_code, ERRCODE_INCORRECTVALUE);
        EXPECT_EQ(joined(e), "Atom_Mesh::SetMeshRect");
        EXPECT_EQ(mesh.meshRect, film_20x20x1);
    }
    // The bad component is always x, with valid y and z, so a check has to look at the components
    // one by one. Infinity needs its own case because it passes a plain "greater than zero" test.
    for (DBL3 h : {DBL3(-1e-9, 1e-9, 1e-9), DBL3(nan, 1e-9, 1e-9), DBL3(INFINITY, 1e-9, 1e-9)}) {
        EXPECT_EQ(mesh.SetMeshCellsize(h).error_code, ERRCODE_INCORRECTVALUE);
        EXPECT_EQ(mesh.SetMeshTCellsize(h).error_code, ERRCODE_INCORRECTVALUE);
        EXPECT_EQ(mesh.Set_Demag_Cellsize(h).error_code, ERRCODE_INCORRECTVALUE);
    }
    // Nine refused calls, three sizes through three setters, must have left the grids as they were
    // built.
    EXPECT_EQ(mesh.h, DBL3(0.5e-9));
    EXPECT_EQ(mesh.n_dm, SZ3(4, 4, 1));
    EXPECT_EQ(mesh.M1.n, SZ3(40, 40, 2));
}

TEST_F(AtomTest, CellSizesAreRefittedAndReachTheArrays)
{
    Atom_Mesh_Cubic mesh(film_20x20x1, DBL3(0.5e-9), &aowner);
    aowner.add("a", &mesh);
    ASSERT_EQ(mesh.SetMeshCellsize(DBL3(3e-9, 3e-9, 1e-9)).error_code, 0);
    // 20 nm / 3 nm = 6.67 rounds to 7 cells, so the size actually used is 20/7 = 2.857 nm and not
    // the 3 nm asked for.
    EXPECT_EQ(mesh.M1.n, SZ3(7, 7, 1));
    EXPECT_NEAR(mesh.M1.h.x, 20e-9 / 7, 1e-21);
    // the one-cell-thick mesh still has two cells along z on its thermal and electric grids
    ASSERT_EQ(mesh.SetMeshTCellsize(DBL3(1e-9)).error_code, 0);
    EXPECT_EQ(mesh.n_t, SZ3(20, 20, 2));
    ASSERT_EQ(mesh.SetMeshECellsize(DBL3(5e-9)).error_code, 0);
    EXPECT_EQ(mesh.n_e, SZ3(4, 4, 2));
    ASSERT_EQ(mesh.Set_Demag_Cellsize(DBL3(2e-9, 2e-9, 1e-9)).error_code, 0);
    EXPECT_EQ(mesh.Get_Demag_Cellsize(), DBL3(2e-9, 2e-9, 1e-9));
    // The demagnetising grid has no two-cell minimum: 1 nm / 1 nm stays a single cell along z,
    // unlike the thermal and electric grids above.
    EXPECT_EQ(mesh.n_dm, SZ3(10, 10, 1));
}

TEST_F(AtomTest, ModuleListKeepsGroupsAndAppliedFieldFirst)
{
    Atom_Mesh_Cubic mesh(film_20x20x1, DBL3(0.5e-9), &aowner);
    // A module already in the list is refused with the silent code, while an id with no registered
    // creator, such as transport here or 0, gives a name error.
    EXPECT_EQ(mesh.AddModule(MOD_DEMAG).error_code, ERRCODE_INCORRECTACTION_SILENT);
    EXPECT_EQ(mesh.AddModule(MOD_TRANSPORT).error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(mesh.AddModule(0).error_code, ERRCODE_INCORRECTNAME);
    ASSERT_EQ(mesh.AddModule(MOD_DEMAG_N).error_code, 0);
    ASSERT_EQ(mesh.AddModule(MOD_DMEXCHANGE).error_code, 0);
    ASSERT_EQ(mesh.AddModule(MOD_ANIUNI).error_code, 0);
    // A newcomer removes the member of its own group and goes to the end. Demag_N takes out demag:
    // zeeman, exchange, demag_N. DMExchange takes out exchange: zeeman, demag_N, dmexchange.
    // Anisotropy has no rival here and is appended.
    EXPECT_EQ(module_ids(mesh), std::vector<int>({MOD_ZEEMAN, MOD_DEMAG_N, MOD_DMEXCHANGE, MOD_ANIUNI}));
    ASSERT_EQ(mesh.AddModule(MOD_DEMAG).error_code, 0);
    // Adding demag back removes demag_N from the second place and appends demag, so the
    // replacement does not inherit the old position.
    EXPECT_EQ(module_ids(mesh), std::vector<int>({MOD_ZEEMAN, MOD_DMEXCHANGE, MOD_ANIUNI, MOD_DEMAG}));
    EXPECT_TRUE(mesh.IsDemagEnabled());
    mesh.DelModule(MOD_ZEEMAN);
    // Another module is brought to the front while the applied field is absent, so that adding it
    // again has to displace that module.
    mesh.pMod.move(2, 0);
    ASSERT_EQ(mesh.AddModule(MOD_ZEEMAN).error_code, 0);
    EXPECT_EQ(mesh.pMod.get_id_from_index(0).x, MOD_ZEEMAN);
}

TEST_F(AtomTest, ConfigurationKeepsMomentsAndStopsAtTheFirstError)
{
    Atom_Mesh_Cubic mesh(film_20x20x1, DBL3(0.5e-9), &aowner);
    aowner.add("a", &mesh);
    // Random moments differ from cell to cell, so a moment that lands in the wrong cell shows up
    // in the comparisons below.
    mesh.SetRandomMag(3);
    const VEC_VC<DBL3> before = mesh.M1;
    // an unchanged grid keeps every moment bit for bit
    ASSERT_EQ(mesh.UpdateConfiguration(CONFIGCHANGE_MESHRECT).error_code, 0);
    EXPECT_TRUE(bitwise_equal(mesh.M1, before));

    // a larger rectangle maps the old moments onto the new cells (each old cell onto two
    // along x here): none is refilled with -mu_s
    ASSERT_EQ(mesh.SetMeshRect(Rect(DBL3(), DBL3(40e-9, 20e-9, 1e-9))).error_code, 0);
    // The cell size stays 0.5 nm, so twice the length means twice the cells along x. New cell i
    // takes old cell i / 2: cells 4 and 5 both hold the moment of old cell 2.
    EXPECT_EQ(mesh.M1.n, SZ3(80, 40, 2));
    int kept = 0;
    for (int k = 0; k < 2; k++)
        for (int j = 0; j < 40; j++)
            for (int i = 0; i < 80; i++) kept += mesh.M1[i + (j + k * 40) * 80] == before[i / 2 + (j + k * 40) * 40];
    // 80 x 40 x 2 = 6400, that is, every new cell matches its source.
    EXPECT_EQ(kept, 6400);
    EXPECT_EQ(mesh.Heff1.n, SZ3(80, 40, 2));

    // modules in list order, then the equation; the first error stops the chain
    RecordingEquation& ode = equation_of(mesh);
    // The resize above has already sent messages to the equation; they are dropped so that the
    // final check sees only the failing call.
    ode.messages.clear();
    register_module(MOD_ANIUNI, "Atom_Anisotropy_Uniaxial",
                    [](MeshBase* m) -> Modules* { return new FailingConfigModule(m, MOD_ANIUNI); });
    // Adding succeeds even though this module refuses every configuration: the failure appears
    // only once the mesh is configured.
    ASSERT_EQ(mesh.AddModule(MOD_ANIUNI).error_code, 0);
    ASSERT_EQ(mesh.AddModule(MOD_DEMAG_N).error_code, 0);
    // Demag_N has displaced demag, so the list is zeeman, exchange, anisotropy, demag_N. Index 3
    // is therefore the module right after the failing one.
    TestModule* after = test_module(mesh, 3);
    after->messages.clear();
    ErrorRecord e = mesh.UpdateConfiguration(CONFIGCHANGE_MODULEADDED);
    EXPECT_EQ(e.error_code, ERRCODE_INCORRECTMODCONFIG);
    EXPECT_EQ(joined(e), "Atom_Mesh_Cubic(a) > FailingConfigModule");
    EXPECT_TRUE(after->messages.empty());
    EXPECT_TRUE(ode.messages.empty());
}

TEST_F(AtomTest, StageAndConstantMessages)
{
    // This replaces the creator registered by the fixture and has to come before the mesh, whose
    // constructor already creates the applied-field module.
    register_module(MOD_ZEEMAN, "Atom_Zeeman", [](MeshBase* m) -> Modules* { return new RecordingZeeman(m, MOD_ZEEMAN); });
    Atom_Mesh_Cubic mesh(film_20x20x1, DBL3(0.5e-9), &aowner);
    // the base temperature reaches the applied field's equation constant
    mesh.SetBaseTemperature(20.0);
    EXPECT_EQ(dynamic_cast<RecordingZeeman*>(mesh.pMod[0])->Tb, 20.0);
    EXPECT_EQ(mesh.GetAverageTemperature(Rect()), 20.0);
    ASSERT_EQ(mesh.SetBaseTemperatureEquation("300 + t", 1).error_code, 0);
    // The false argument sets the temperature without dropping the equation, which the next line
    // confirms.
    mesh.SetBaseTemperature(150.0, false);
    ASSERT_TRUE(mesh.T_equation.is_set());
    // A new stage drops the temperature equation but keeps the last temperature, 150 K.
    mesh.UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    EXPECT_FALSE(mesh.T_equation.is_set());
    EXPECT_EQ(mesh.base_temperature, 150.0);
    // Value messages are recorded apart from configuration messages, and the temperature calls
    // above added none to this list.
    EXPECT_EQ(test_module(mesh, 0)->value_messages, std::vector<int>({CONFIGCHANGE_NEWSTAGE}));
}

TEST_F(AtomTest, PrepareNewIterationZeroesTheFieldOnlyWithoutAppliedField)
{
    Atom_Mesh_Cubic mesh(film_20x20x1, DBL3(0.5e-9), &aowner);
    mesh.Heff1.set(DBL3(1, 2, 3));
    mesh.PrepareNewIteration();
    // The old value survives because the mesh leaves the field array alone while an applied-field
    // module is in the list. Once that module is deleted, the mesh has to zero the array itself,
    // or contributions would pile up from one iteration to the next.
    EXPECT_EQ(mesh.Heff1[17], DBL3(1, 2, 3));
    mesh.DelModule(MOD_ZEEMAN);
    mesh.PrepareNewIteration();
    EXPECT_EQ(mesh.Heff1[17], DBL3());
}

TEST_F(AtomTest, SaveLoadSaveIsByteIdentical)
{
    Atom_Mesh_Cubic mesh(film_20x20x1, DBL3(0.5e-9), &aowner);
    EXPECT_EQ(mesh.schema_mismatch("Atom_Mesh_Cubic"), "");
    // The count is fixed, so adding or removing a saved member fails here until the number is
    // updated along with it.
    EXPECT_EQ(mesh.saved_member_names().size(), 61u);
    mesh.SetRandomMag(7);
    // Empties a corner of 10 x 10 x 2 cells, so the round trip covers the shape as well as the
    // values.
    mesh.M1.delrect(Rect(DBL3(), DBL3(5e-9, 5e-9, 1e-9)));
    mesh.grel.set_value(1.5);
    mesh.Js.set_value(-3e-21);
    mesh.mu_s.set_value(1.7);
    mesh.move_mesh_trigger = true;
    mesh.mc_cone_angledeg = 12.0;
    mesh.SetBaseTemperature(40.0);
    ASSERT_EQ(mesh.Set_Demag_Cellsize(DBL3(2e-9, 2e-9, 1e-9)).error_code, 0);
    // a saved list where the applied field stands last
    mesh.pMod.move(0, 2);
    const std::string first = saved(mesh);

    // This constructor gives a mesh without grids or moments; all of them have to come from the
    // loaded text.
    Atom_Mesh_Cubic loaded(&aowner);
    // without moments there are no periodic flags to set
    loaded.Set_Magnetic_PBC(INT3(2, 0, 0));
    EXPECT_EQ(loaded.Get_Magnetic_PBC(), INT3());
    ASSERT_TRUE(load(loaded, first));
    // Loading puts the applied field first again, whatever its place in the saved list.
    EXPECT_EQ(module_ids(loaded), std::vector<int>({MOD_ZEEMAN, MOD_DEMAG, MOD_EXCHANGE}));
    EXPECT_EQ(loaded.Heff1.linear_size(), loaded.M1.linear_size());
    EXPECT_TRUE(bitwise_equal(loaded.M1, mesh.M1));
    EXPECT_EQ(loaded.grel.current_value, 1.5);
    EXPECT_EQ(loaded.Js.current_value, -3e-21);
    EXPECT_EQ(loaded.n_dm, SZ3(10, 10, 1));
    EXPECT_EQ(loaded.displayedPhysicalQuantity, MESHDISPLAY_MOMENT);
    // The configuration pass after loading must not remap or refill moments that already fit their
    // grid.
    ASSERT_EQ(loaded.UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED).error_code, 0);
    EXPECT_TRUE(bitwise_equal(loaded.M1, mesh.M1));
    // The same move as before saving restores the saved order; without it the two texts would
    // differ in the module list alone.
    loaded.pMod.move(0, 2);
    EXPECT_TRUE(saved(loaded) == first);
}

TEST_F(AtomTest, MovingMeshTestUsesTenPercentStrips)
{
    Atom_Mesh_Cubic mesh(Rect(DBL3(), DBL3(100e-9, 1e-9, 1e-9)), DBL3(1e-9), &aowner);
    ASSERT_EQ(mesh.n.x, 100u);
    mesh.M1.set(DBL3());
    for (int i = 0; i < 10; i++) mesh.M1[i] = DBL3(1, 0, 0);
    mesh.M1[10] = DBL3(-100, 0, 0);
    // The trigger is still off, so the result is zero whatever the moments are.
    EXPECT_EQ(mesh.CheckMoveMesh(), 0.0);
    mesh.SetMoveMeshTrigger(true);
    // the strip is cells 0..9: cell 10 lies in the inner half, which points against it
    EXPECT_DOUBLE_EQ(mesh.CheckMoveMesh(), 1e-9);
    // skyrmion mode: the inner half counts reversed, so it lines up with the strip
    aowner.antisymmetric = false;
    EXPECT_DOUBLE_EQ(mesh.CheckMoveMesh(), 1e-9);

    // the shift moves the inner 80 % by whole cells and leaves the end strips
    for (int i = 0; i < 100; i++) mesh.M1[i] = DBL3(i, 0, 0);
    // Every moment now carries its own cell index, so a shifted cell shows where its content came
    // from.
    mesh.MoveMesh(1e-9);
    EXPECT_EQ(mesh.M1[5], DBL3(5, 0, 0));
    EXPECT_EQ(mesh.M1[95], DBL3(95, 0, 0));
    EXPECT_NE(mesh.M1[50], DBL3(50, 0, 0));
    // Cell 50 must hold 49 or 51: the shift is exactly one cell, and its direction is left open.
    // Cells 5 and 95 lie in the end strips 0..9 and 90..99.
    EXPECT_NEAR(std::fabs(mesh.M1[50].x - 50), 1.0, 1e-12);
}

TEST_F(AtomTest, DipoleCouplingOnlyAcrossAFace)
{
    Atom_Mesh_Cubic mesh(Rect(DBL3(), DBL3(4e-9, 4e-9, 2e-9)), DBL3(1e-9), &aowner);
    // The dipole starts at z = 2 nm, exactly where the mesh ends, so the two share a face. With 4
    // x 4 cells per layer, index 16 is the first cell of the top layer.
    DipoleMesh above(Rect(DBL3(0, 0, 2e-9), DBL3(4e-9, 4e-9, 4e-9)), DBL3(1e-9), &aowner);
    aowner.add("a", &mesh);
    aowner.add("d", &above);
    above.M.set(DBL3(0, 0, 5e5));
    mesh.CoupleToDipoles(true);
    // the top layer turns along the dipole keeping its length, and is skipped
    EXPECT_EQ(mesh.M1[0 + 16], DBL3(0, 0, 2.22));
    EXPECT_TRUE(mesh.M1.is_skipcell(16));
    EXPECT_EQ(mesh.M1[0], DBL3(-2.22, 0, 0));
    EXPECT_FALSE(mesh.M1.is_skipcell(0));
    mesh.CoupleToDipoles(false);
    EXPECT_FALSE(mesh.M1.is_skipcell(16));

    // a dipole without magnetisation gives no direction: skipped cells keep their moments
    mesh.SetMagAngle(90, 90, Rect());
    above.M.set(DBL3());
    mesh.CoupleToDipoles(true);
    EXPECT_TRUE(mesh.M1.is_skipcell(16));
    EXPECT_NEAR(mesh.M1[16].y, 2.22, 1e-15);
    mesh.CoupleToDipoles(false);

    // an overlap in a volume is no contact
    DipoleMesh inside(Rect(DBL3(), DBL3(2e-9, 2e-9, 2e-9)), DBL3(1e-9), &aowner);
    // Takes the first dipole off the owner's list and leaves the mesh, so the overlapping dipole
    // is the only one considered.
    aowner.meshes.pop_back();
    aowner.add("i", &inside);
    inside.M.set(DBL3(5e5, 0, 0));
    mesh.CoupleToDipoles(true);
    EXPECT_FALSE(mesh.M1.is_skipcell(0));
    // The dipole points along x; coupling would have turned this moment and left y near 0.
    EXPECT_NEAR(mesh.M1[0].y, 2.22, 1e-15);
}

TEST_F(AtomTest, FailedParameterMapsStillReachModulesAndEquation)
{
    Atom_Mesh_Cubic mesh(film_20x20x1, DBL3(0.5e-9), &aowner);
    aowner.add("a", &mesh);
    ASSERT_EQ(mesh.set_meshparam_var(PARAM_ELC, 2, "0.9, 1.1; 1").error_code, 0);
    RecordingEquation& ode = equation_of(mesh);
    ode.messages.clear();
    // Index 2 is exchange, the last of the default modules, so a message found there has passed
    // down the list.
    test_module(mesh, 2)->messages.clear();
    // an electric grid far too fine for the conductivity's map
    ErrorRecord e = mesh.SetMeshECellsize(DBL3(1e-17));
    EXPECT_EQ(e.error_code, ERRCODE_OUTOFMEMORY);
    // they hear the new grids, then the old ones put back
    for (const std::vector<int>* messages : {&test_module(mesh, 2)->messages, &ode.messages}) {
        EXPECT_FALSE(messages->empty());
        // The messages are not counted, but both passes must carry the same code: putting the old
        // grids back is announced as a rectangle change too.
        for (int m : *messages) EXPECT_EQ(m, CONFIGCHANGE_MESHRECT);
    }
    // The moments' grid is untouched by the failed change of the electric grid.
    EXPECT_EQ(mesh.M1.n, SZ3(40, 40, 2));
}
