// Ferromagnetic mesh operations: moving-mesh test, coupling to dipole meshes, domain-wall
// outputs, Curie temperature and atomic moment.

#include "fmesh_test_support.h"
#include "materials/SpecialFunctionTables.h"

using namespace fmeshtest;

namespace {

// sets every cell of column i
void set_column(FMesh& mesh, int i, DBL3 value)
{
    for (size_t jk = 0; jk < mesh.n.y * mesh.n.z; jk++) mesh.M[i + jk * mesh.n.x] = value;
}

}  // namespace

TEST_F(FMeshTest, MoveMeshStripsAreATenthRoundedUp)
{
    // Only the right strip width makes the end strip see +x and the next part -x: one column
    // fewer leaves the end strip empty, one more cancels the inner part.
    struct Case {
        int cells, strip;
    };
    for (Case c : {Case{100, 10}, Case{95, 10}, Case{5, 1}}) {
        FMesh mesh(Rect(DBL3(), DBL3(c.cells * 1e-9, 1e-9, 1e-9)), DBL3(1e-9), &fowner);
        mesh.move_mesh_trigger = true;
        mesh.M.setnonempty(DBL3());
        set_column(mesh, c.strip - 1, DBL3(1, 0, 0));
        set_column(mesh, c.strip, DBL3(-10, 0, 0));
        EXPECT_DOUBLE_EQ(mesh.CheckMoveMesh(), mesh.h.x) << c.cells;
    }
}

TEST_F(FMeshTest, MoveMeshFollowsTheWall)
{
    FMesh mesh(Rect(DBL3(), DBL3(100e-9, 2e-9, 1e-9)), DBL3(1e-9), &fowner);
    EXPECT_EQ(mesh.CheckMoveMesh(), 0.0);  // not the trigger
    mesh.move_mesh_trigger = true;
    auto wall_at = [&](int boundary) {
        for (int i = 0; i < 100; i++) set_column(mesh, i, DBL3(i < boundary ? 8e5 : -8e5, 0, 0));
    };
    wall_at(50);
    EXPECT_EQ(mesh.CheckMoveMesh(), 0.0);
    wall_at(80);
    EXPECT_DOUBLE_EQ(mesh.CheckMoveMesh(), -mesh.h.x);
    wall_at(20);
    EXPECT_DOUBLE_EQ(mesh.CheckMoveMesh(), mesh.h.x);
}

TEST_F(FMeshTest, CoupleToDipolesTurnsOneLayerOnTheTouchingFace)
{
    FMesh fm(Rect(DBL3(), DBL3(40e-9, 20e-9, 10e-9)), DBL3(5e-9), &fowner);
    fowner.add("fm", &fm);
    fm.M[0] = DBL3(0, 3e5, 0);
    fm.M[7] = DBL3(0, 0, -4e5);
    const VEC_VC<DBL3> before = fm.M;

    // overlapping in volume, and meeting only along an edge: nothing happens
    DipoleMesh overlap(Rect(DBL3(30e-9, 0, 0), DBL3(50e-9, 20e-9, 10e-9)), DBL3(5e-9), &fowner);
    DipoleMesh edge(Rect(DBL3(40e-9, 20e-9, 0), DBL3(60e-9, 40e-9, 10e-9)), DBL3(5e-9), &fowner);
    fowner.add("overlap", &overlap);
    fowner.add("edge", &edge);
    fm.CoupleToDipoles(true);
    EXPECT_TRUE(bitwise_equal(fm.M, before));
    for (size_t i = 0; i < fm.M.linear_size(); i++) ASSERT_FALSE(fm.M.is_skipcell((int)i));

    DipoleMesh face(Rect(DBL3(40e-9, 0, 0), DBL3(60e-9, 20e-9, 10e-9)), DBL3(5e-9), &fowner);
    face.SetMagAngle(0, 0, Rect());
    fowner.add("face", &face);
    fm.CoupleToDipoles(true);
    for (size_t idx = 0; idx < fm.M.linear_size(); idx++) {
        const bool last_layer = idx % 8 == 7;
        EXPECT_EQ(fm.M.is_skipcell((int)idx), last_layer) << idx;
        if (last_layer) {
            EXPECT_NEAR(fm.M[idx].z, before[idx].norm(), 1e-9);
            EXPECT_NEAR(fm.M[idx].x, 0.0, 1e-9);
        }
        else
            EXPECT_EQ(fm.M[idx], before[idx]);
    }
    fm.CoupleToDipoles(false);
    for (size_t i = 0; i < fm.M.linear_size(); i++) ASSERT_FALSE(fm.M.is_skipcell((int)i));

    // a dipole without magnetisation gives no direction: the cells are marked, their values stay
    face.M[0] = DBL3();
    fm.M.setnonempty(DBL3(-8e5, 0, 0));
    fm.CoupleToDipoles(true);
    EXPECT_TRUE(fm.M.is_skipcell(7));
    EXPECT_EQ(fm.M[7], DBL3(-8e5, 0, 0));
}

TEST_F(FMeshTest, DomainWallOnAnOffsetMeshWithTheNullRectangle)
{
    constexpr double PI = 3.14159265358979323846;
    FMesh mesh(Rect(DBL3(100e-9, 0, 0), DBL3(200e-9, 4e-9, 2e-9)), DBL3(1e-9), &fowner);
    for (int i = 0; i < 100; i++) {
        const double x = (i + 0.5) * 1e-9;
        set_column(mesh, i, DBL3(-std::tanh(PI * (x - 50e-9) / 10e-9) * 8e5, 0, 0));
    }
    fowner.dwpos_component = 0;
    const DBL2 wall = mesh.Get_dwpos_x(Rect());
    // positions from the first profile point, half a cell in
    EXPECT_NEAR(wall.x, 49.5e-9, 0.5e-9);
    EXPECT_NEAR(wall.y, 10e-9, 0.3e-9);
    // no wall along y
    EXPECT_EQ(mesh.Get_dwpos_y(Rect()), DBL2());
}

TEST_F(FMeshTest, CurieTemperatureSetsAndRemovesTheDefaultDependences)
{
    FMesh mesh(Rect(DBL3(), DBL3(20e-9, 20e-9, 5e-9)), DBL3(5e-9), &fowner);
    mesh.SetBaseTemperature(300.0);
    ASSERT_EQ(mesh.set_meshparam_t_equation(PARAM_HA, "1 + T/Tc", SimulationSharedData::userConstants).error_code, 0);

    mesh.SetCurieTemperature(700.0, true);
    EXPECT_EQ(mesh.T_Curie, 700.0);
    MatP<double, double>* eight[] = {&mesh.Ms, &mesh.P, &mesh.A, &mesh.D, &mesh.K1, &mesh.K2, &mesh.susrel, &mesh.alpha};
    for (auto* p : eight) EXPECT_TRUE(p->is_t_equation_set());
    // mean-field me at t = T/Tc solves me = L(3 me / t)
    const double t = 300.0 / 700.0, me = mesh.pCurieWeiss->evaluate(t);
    EXPECT_NEAR(me, special_functions::langevin(3.0 * me / t), 1e-6);
    EXPECT_LT(me, 1.0);
    EXPECT_NEAR(mesh.Ms.current_value, 8e5 * me, 1e-6);
    EXPECT_NEAR(mesh.A.current_value, 1.3e-11 * me * me, 1e-20);
    EXPECT_NEAR(mesh.K1.current_value, 1e4 * me * me * me, 1e-8);
    EXPECT_NEAR(mesh.alpha.current_value, 0.02 * (1.0 - (300.0 / 700.0) / 3.0), 1e-12);
    // the other equation sees the new Tc
    EXPECT_NEAR(mesh.cHA.get(300.0), 1.0 + 300.0 / 700.0, 1e-12);

    // without defaults: the equations stay and are re-evaluated with the new Tc
    mesh.SetCurieTemperature(500.0, false);
    EXPECT_TRUE(mesh.Ms.is_t_equation_set());
    EXPECT_NEAR(mesh.Ms.current_value, 8e5 * mesh.pCurieWeiss->evaluate(300.0 / 500.0), 1e-6);
    EXPECT_NEAR(mesh.cHA.get(300.0), 1.0 + 300.0 / 500.0, 1e-12);

    mesh.SetCurieTemperature(0.0, true);
    EXPECT_EQ(mesh.T_Curie, 0.0);
    for (auto* p : eight) EXPECT_FALSE(p->is_tdep());
    EXPECT_EQ(mesh.Ms.current_value, 8e5);
    EXPECT_TRUE(mesh.cHA.is_t_equation_set());
}

TEST_F(FMeshTest, AtomicMomentAndAppliedFieldShapeTheTables)
{
    FMesh mesh(Rect(DBL3(), DBL3(20e-9, 20e-9, 5e-9)), DBL3(5e-9), &fowner);
    const std::vector<double> tables_before = mesh.pCurieWeiss->values;
    mesh.SetAtomicMagneticMoment(DBL2(2.0, 0.0));
    EXPECT_EQ(mesh.atomic_moment.current_value, 2.0);
    EXPECT_EQ(mesh.atomic_moment.value_at_0K, 2.0);
    EXPECT_EQ(mesh.T_Curie, 0.0);
    EXPECT_EQ(mesh.pCurieWeiss->values, tables_before);

    mesh.SetCurieTemperature(600.0, true);
    EXPECT_NEAR(mesh.pCurieWeiss->evaluate(1.5), 0.0, 1e-9);
    // a field of 1e6 A/m: the magnetisation survives above Tc
    mesh_module_calls().zeeman_get_field = [](Mesh&) { return DBL3(0, 0, 1e6); };
    mesh.SetAtomicMagneticMoment(DBL2(2.0, 0.0));
    EXPECT_GT(mesh.pCurieWeiss->evaluate(1.5), 1e-4);
    EXPECT_TRUE(mesh.Ms.is_t_equation_set());
}

TEST(SpecialFunctions, CoupledDampingTableOfTheSingleLattice)
{
    Funcs_Special table(0.0, 2, {});
    special_functions::make_alpha(table, DBL2(1, 0), DBL2(0, 0));
    EXPECT_EQ(table.values, std::vector<double>({1, 0.8333333333333334, 0.6666666666666666, 1, 1.3333333333333333}));
    // two sub-lattices: lambda = ((p.x + p.y) + sqrt((p.x - p.y)^2 + 4 q.x q.y)) / 2
    special_functions::make_alpha(table, DBL2(0.5, 0.5), DBL2(0.5, 0.5));
    EXPECT_DOUBLE_EQ(table.values[1], 1.0 - (1.0 / 3.0) * 0.5 * 1.0);
}
