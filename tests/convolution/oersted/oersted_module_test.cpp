// The Oersted module on a small owner: the electric super-mesh it keeps, the field of a finite
// rod against Biot-Savart, the field on both sub-lattices, and the reuse of the stored field
// between current changes.

#include "test_units.h"
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "convolution/Oersted.h"
#include "meshes/MetalMesh.h"
#include "meshes/base/mesh_test_support.h"

namespace {

using meshtest::TestMagMesh;


// An owner with an electric super-mesh and a magnetic super-mesh rectangle, as the super-mesh
// keeps them; the Oersted module rewrites the electric grid through it.
class GridOwner : public meshtest::TestOwner {
public:
    SZ3 n_e;
    DBL3 h_e = DBL3(5 * nm);
    Rect rect_e, rect_fm;
    bool transport_recalculated = false;

    SZ3 Get_n_e() const override { return n_e; }
    DBL3 Get_h_e() const override { return h_e; }
    Rect Get_sMeshRect_e() const override { return rect_e; }
    Rect Get_sMeshRect_fm() const override { return rect_fm; }
    void Set_ElectricGrid(SZ3 n, DBL3 h, Rect r) override
    {
        n_e = n;
        h_e = h;
        rect_e = r;
    }
    bool TransportSolutionRecalculated() const override { return transport_recalculated; }

    // the electric grid of the conductors alone, before the module widens it
    void set_electric(const Rect& r, DBL3 h)
    {
        rect_e = r;
        h_e = h;
        n_e = get_n_from_h_and_rect(h, r);
    }
};

class OerstedTest : public meshtest::MeshTest {
protected:
    GridOwner grid;
    std::vector<std::unique_ptr<MeshBase>> meshes;

    MetalMesh& add_conductor(const Rect& r, DBL3 J, double conductivity)
    {
        auto m = std::make_unique<MetalMesh>(r, DBL3(5 * nm), &grid);
        MetalMesh& mesh = *m;
        if (conductivity > 0.0) {
            EXPECT_TRUE(mesh.elC.assign(mesh.h_e, mesh.meshRect, conductivity));
            EXPECT_TRUE(mesh.E.assign(mesh.h_e, mesh.meshRect, J / conductivity));
        }
        else {
            EXPECT_TRUE(mesh.E.assign(mesh.h_e, mesh.meshRect, J));
        }
        grid.add("metal" + std::to_string(meshes.size()), m.get());
        meshes.push_back(std::move(m));
        return mesh;
    }

    TestMagMesh& add_magnet(const Rect& r, bool afm = false)
    {
        auto m = std::make_unique<TestMagMesh>(r, DBL3(5 * nm), &grid, afm,
                                               afm ? MESHTYPE_ANTIFERROMAGNETIC : MESHTYPE_FERROMAGNETIC);
        TestMagMesh& mesh = *m;
        grid.rect_fm = grid.rect_fm.is_null() ? r : Rect(DBL3(std::min(grid.rect_fm.s.x, r.s.x), std::min(grid.rect_fm.s.y, r.s.y), std::min(grid.rect_fm.s.z, r.s.z)),
                                                           DBL3(std::max(grid.rect_fm.e.x, r.e.x), std::max(grid.rect_fm.e.y, r.e.y), std::max(grid.rect_fm.e.z, r.e.z)));
        grid.add("magnet" + std::to_string(meshes.size()), m.get());
        meshes.push_back(std::move(m));
        return mesh;
    }

    void TearDown() override
    {
        grid.meshes.clear();
        meshes.clear();
        meshtest::MeshTest::TearDown();
    }
};

TEST_F(OerstedTest, SavedClassMatchesSchema)
{
    Oersted oe(&grid);
    EXPECT_EQ(oe.schema_mismatch("Oersted"), "");
}

// The electric super-mesh grows to cover the magnetic one, with at least two cells per axis.
TEST_F(OerstedTest, ElectricSuperMeshCoversMagneticOne)
{
    struct Case {
        Rect conductor, magnet;
        Rect rect_e;
        SZ3 n_e;
        DBL3 h_e;
    };
    const Case cases[] = {
        // magnet beside the conductor: the union
        {Rect(DBL3(0), DBL3(100 * nm, 50 * nm, 10 * nm)), Rect(DBL3(0, 60 * nm, 0), DBL3(100 * nm, 80 * nm, 10 * nm)),
         Rect(DBL3(0), DBL3(100 * nm, 80 * nm, 10 * nm)), SZ3(20, 16, 2), DBL3(5 * nm, 5 * nm, 5 * nm)},
        // a flat geometry: 2 cells along z, h_e.z halved
        {Rect(DBL3(0), DBL3(100 * nm, 100 * nm, 5 * nm)), Rect(DBL3(0), DBL3(100 * nm, 100 * nm, 5 * nm)),
         Rect(DBL3(0), DBL3(100 * nm, 100 * nm, 5 * nm)), SZ3(20, 20, 2), DBL3(5 * nm, 5 * nm, 2.5 * nm)},
    };
    for (const Case& c : cases) {
        grid = GridOwner();
        add_conductor(c.conductor, DBL3(1e12, 0, 0), 1.0);
        add_magnet(c.magnet);
        grid.set_electric(c.conductor, DBL3(5 * nm));
        Oersted oe(&grid);
        EXPECT_FALSE(oe.error_on_create);
        EXPECT_EQ(grid.rect_e, c.rect_e);
        EXPECT_EQ(grid.n_e, c.n_e);
        EXPECT_NEAR(grid.h_e.z, c.h_e.z, 1e-20);
        EXPECT_NEAR(grid.h_e.x, c.h_e.x, 1e-20);
        EXPECT_EQ(oe.n, c.n_e);
        EXPECT_EQ(oe.oersted_field.size(), c.n_e);
        EXPECT_FALSE(oe.Initialize());
        grid.meshes.clear();
        meshes.clear();
    }
}

TEST_F(OerstedTest, InitializeNeedsElectricAndMagneticSuperMesh)
{
    for (bool with_electric : {false, true}) {
        grid = GridOwner();
        if (with_electric) {
            add_conductor(Rect(DBL3(0), DBL3(20 * nm, 20 * nm, 10 * nm)), DBL3(1e12, 0, 0), 1.0);
            grid.set_electric(Rect(DBL3(0), DBL3(20 * nm, 20 * nm, 10 * nm)), DBL3(5 * nm));
        }
        Oersted oe(&grid);
        ErrorRecord error = oe.Initialize();
        EXPECT_EQ(error.error_code, ERRCODE_INCORRECTMODCONFIG) << with_electric;
        ASSERT_FALSE(error.context_texts.empty());
        EXPECT_EQ(error.context_texts[0], "Oersted");
        EXPECT_FALSE(oe.initialized);
        grid.meshes.clear();
        meshes.clear();
    }
}

// A rod of 81 x 3 x 3 cells of 5 nm with J = 1e12 A/m^2 along its axis: in the midplane, 60 nm
// from the axis, H = I L / (4 pi r sqrt(r^2 + L^2/4)) along the right-hand direction.
TEST_F(OerstedTest, FiniteRodMatchesBiotSavart)
{
    const double L = 405 * nm, w = 15 * nm, r = 60 * nm, J = 1e12;
    const double I = J * w * w;
    const double expected = I * L / (4 * M_PI * r * std::sqrt(r * r + L * L / 4));
    ASSERT_NEAR(expected, 572.24, 0.01);

    for (int axis = 0; axis < 3; axis++) {
        grid = GridOwner();
        // rod along `axis`; the probe cell lies at +60 nm along the next axis, in the midplane
        auto along = [&](double a, double b, double c) {
            // (a along the rod, b along the next axis, c along the one after)
            DBL3 v;
            double* p[3] = {&v.x, &v.y, &v.z};
            *p[axis] = a;
            *p[(axis + 1) % 3] = b;
            *p[(axis + 2) % 3] = c;
            return v;
        };
        const Rect rod(DBL3(0), along(L, w, w));
        const Rect probe(along(200 * nm, 7.5 * nm + r - 2.5 * nm, 5 * nm), along(205 * nm, 7.5 * nm + r + 2.5 * nm, 10 * nm));
        // the z rod's conductor has no conductivity array: E itself is the current density
        add_conductor(rod, along(J, 0, 0), axis == 2 ? 0.0 : 2.5e6);
        TestMagMesh& magnet = add_magnet(probe);
        grid.set_electric(rod, DBL3(5 * nm));

        Oersted oe(&grid);
        ASSERT_FALSE(oe.error_on_create);
        ASSERT_FALSE(oe.Initialize());
        EXPECT_TRUE(oe.initialized);
        magnet.Heff.set(DBL3());
        EXPECT_EQ(oe.UpdateField(), 0.0);

        const DBL3 H = magnet.Heff[0];
        // the right-hand direction is the third axis (x along the rod, +y from it: +z)
        const DBL3 dir = along(0, 0, 1);
        EXPECT_NEAR(H * dir, expected, 1e-3 * expected) << axis;
        EXPECT_NEAR((H - dir * (H * dir)).norm(), 0.0, 1e-3 * expected) << axis;
        grid.meshes.clear();
        meshes.clear();
    }
}

TEST_F(OerstedTest, BothSublatticesReceiveTheField)
{
    add_conductor(Rect(DBL3(0), DBL3(40 * nm, 10 * nm, 10 * nm)), DBL3(1e12, 0, 0), 1.0);
    TestMagMesh& magnet = add_magnet(Rect(DBL3(0, 20 * nm, 0), DBL3(40 * nm, 30 * nm, 10 * nm)), true);
    grid.set_electric(Rect(DBL3(0), DBL3(40 * nm, 10 * nm, 10 * nm)), DBL3(5 * nm));
    Oersted oe(&grid);
    ASSERT_FALSE(oe.Initialize());
    magnet.Heff.set(DBL3());
    magnet.Heff2.set(DBL3());
    oe.UpdateField();
    ASSERT_GT(magnet.Heff[0].norm(), 1.0);
    for (size_t i = 0; i < magnet.Heff.linear_size(); i++) EXPECT_EQ(magnet.Heff[i], magnet.Heff2[i]);
}

// Between current changes the stored field is spread again without a convolution: a changed E
// shows only after a configuration change or a step in which the transport solver recalculated.
TEST_F(OerstedTest, StoredFieldIsReusedUntilTheCurrentCanHaveChanged)
{
    MetalMesh& metal = add_conductor(Rect(DBL3(0), DBL3(40 * nm, 10 * nm, 10 * nm)), DBL3(1e12, 0, 0), 1.0);
    TestMagMesh& magnet = add_magnet(Rect(DBL3(0, 20 * nm, 0), DBL3(40 * nm, 30 * nm, 10 * nm)));
    grid.set_electric(Rect(DBL3(0), DBL3(40 * nm, 10 * nm, 10 * nm)), DBL3(5 * nm));
    Oersted oe(&grid);
    ASSERT_FALSE(oe.Initialize());

    auto field_now = [&]() {
        magnet.Heff.set(DBL3());
        EXPECT_EQ(oe.UpdateField(), 0.0);
        return magnet.Heff[3];
    };
    const DBL3 H1 = field_now();
    ASSERT_GT(H1.norm(), 1.0);

    metal.E.set(DBL3(2e12, 0, 0));
    EXPECT_EQ(field_now(), H1);  // no transport module: stored field

    oe.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE);
    const DBL3 H2 = field_now();  // recomputed once after the configuration change
    EXPECT_NEAR((H2 - H1 * 2.0).norm(), 0.0, 1e-9 * H1.norm());

    // with a transport module: recomputed only in the steps it reports a recalculation
    grid.supermesh_modules.push_back(new meshtest::TestModule(nullptr, MOD_STRANSPORT), MOD_STRANSPORT);
    metal.E.set(DBL3(3e12, 0, 0));
    EXPECT_EQ(field_now(), H2);
    grid.transport_recalculated = true;
    EXPECT_NEAR((field_now() - H1 * 3.0).norm(), 0.0, 1e-9 * H1.norm());
}

// A conducting mesh deleted: the structural message empties the transfer lists (nothing reads the
// deleted arrays, even before the next initialisation), and the next initialisation gives the
// field of the remaining conductor alone.
TEST_F(OerstedTest, DeletedConductorLeavesTheFieldOfTheOthers)
{
    const Rect wire(DBL3(0), DBL3(40 * nm, 10 * nm, 10 * nm)), gone(DBL3(0, 40 * nm, 0), DBL3(40 * nm, 50 * nm, 10 * nm));
    const Rect magnet_rect(DBL3(0, 20 * nm, 0), DBL3(40 * nm, 30 * nm, 10 * nm));
    const Rect electric(DBL3(0), DBL3(40 * nm, 50 * nm, 10 * nm));
    const DBL3 J(1e12, 0, 0);

    // reference: the wire alone on the same electric grid
    add_conductor(wire, J, 1.0);
    TestMagMesh& ref_magnet = add_magnet(magnet_rect);
    grid.set_electric(electric, DBL3(5 * nm));
    DBL3 H_wire;
    {
        Oersted oe(&grid);
        ASSERT_FALSE(oe.Initialize());
        ref_magnet.Heff.set(DBL3());
        oe.UpdateField();
        H_wire = ref_magnet.Heff[3];
    }
    ASSERT_GT(H_wire.norm(), 1.0);
    grid.meshes.clear();
    meshes.clear();
    grid = GridOwner();

    add_conductor(wire, J, 1.0);
    TestMagMesh& magnet = add_magnet(magnet_rect);
    add_conductor(gone, J * 3.0, 2.0);
    grid.set_electric(electric, DBL3(5 * nm));
    Oersted oe(&grid);
    ASSERT_FALSE(oe.Initialize());
    magnet.Heff.set(DBL3());
    oe.UpdateField();
    ASSERT_GT((magnet.Heff[3] - H_wire).norm(), 0.1 * H_wire.norm());  // the second conductor counts

    // deleted as the super-mesh deletes a mesh: out of the list, destroyed, then the message
    grid.meshes.pop_back();
    meshes.pop_back();
    ASSERT_FALSE(oe.UpdateConfiguration(CONFIGCHANGE_MESHDELETED));
    EXPECT_FALSE(oe.initialized);
    EXPECT_TRUE(oe.oersted_field.transfer.mesh_in.empty());
    EXPECT_TRUE(oe.oersted_field.transfer.mesh_out.empty());
    EXPECT_TRUE(oe.oersted_field.transfer.mesh_in_multiplier.empty());
    magnet.Heff.set(DBL3(1, 2, 3));
    oe.UpdateField();  // no lists: nothing gathered, nothing spread
    EXPECT_EQ(magnet.Heff[3], DBL3(1, 2, 3));

    ASSERT_FALSE(oe.Initialize());
    EXPECT_TRUE(oe.initialized);
    magnet.Heff.set(DBL3());
    oe.UpdateField();
    EXPECT_NEAR((magnet.Heff[3] - H_wire).norm(), 0.0, 1e-9 * H_wire.norm());

    // a value message keeps the lists and the kernel
    oe.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE);
    EXPECT_TRUE(oe.initialized);
    EXPECT_EQ(oe.oersted_field.transfer.mesh_in.size(), 1u);
}

}  // namespace
