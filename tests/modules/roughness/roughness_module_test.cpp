// The roughness module on the magnetic test mesh: no correction without roughness, shape edits
// on the fine shape, the column fill measure, the field of both sub-lattices, the energy change,
// the refinement checks and the saved state.

#include "test_units.h"
#include <gtest/gtest.h>

#include <sstream>

#include "meshes/base/mesh_test_support.h"
#include "modules/Roughness.h"

namespace {

using meshtest::TestMagMesh;

constexpr double MU0 = 1.256637061435916e-6;

class RoughnessTest : public meshtest::MeshTest {
protected:
    void SetUp() override
    {
        meshtest::MeshTest::SetUp();
        register_roughness_module();
    }

    static Roughness* add_roughness(Mesh& mesh)
    {
        EXPECT_FALSE(mesh.AddModule(MOD_ROUGHNESS));
        return dynamic_cast<Roughness*>(mesh.GetModule(MOD_ROUGHNESS));
    }

    static bool all_zero(const VEC<DBL3>& v)
    {
        for (size_t i = 0; i < v.linear_size(); i++)
            if (v[i] != DBL3()) return false;
        return true;
    }
};

TEST_F(RoughnessTest, SavedClassMatchesSchema)
{
    TestMagMesh mesh(Rect(DBL3(0), DBL3(20 * nm, 20 * nm, 10 * nm)), DBL3(5 * nm), &owner);
    Roughness* r = add_roughness(mesh);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->schema_mismatch("Roughness"), "");
}

// Without roughness (new module, refinement (1, 1, 1), after ClearRoughness) F is exactly zero,
// also on a mesh with empty cells.
TEST_F(RoughnessTest, NoRoughnessGivesZeroCorrection)
{
    TestMagMesh mesh(Rect(DBL3(0), DBL3(30 * nm, 20 * nm, 10 * nm)), DBL3(5 * nm), &owner);
    ASSERT_FALSE(mesh.delrect(Rect(DBL3(0), DBL3(10 * nm, 5 * nm, 10 * nm))));
    Roughness* r = add_roughness(mesh);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->refine, INT3(1, 1, 1));
    ASSERT_FALSE(r->Initialize());
    EXPECT_TRUE(all_zero(r->Fmul_diag) && all_zero(r->Fmul_offdiag));

    ASSERT_FALSE(r->SetRefinement(INT3(2, 2, 2)));
    EXPECT_EQ(r->n, SZ3(12, 8, 4));
    ASSERT_FALSE(r->Initialize());
    EXPECT_TRUE(all_zero(r->Fmul_diag) && all_zero(r->Fmul_offdiag));

    // a rough edge: half of a cell column removed in the fine shape only
    ASSERT_FALSE(mesh.delrect(Rect(DBL3(15 * nm, 15 * nm, 0), DBL3(17.5 * nm, 20 * nm, 10 * nm))));
    EXPECT_FALSE(r->initialized);
    ASSERT_FALSE(r->Initialize());
    EXPECT_FALSE(all_zero(r->Fmul_diag));
    EXPECT_FALSE(all_zero(r->Fmul_offdiag));

    r->ClearRoughness();
    ASSERT_FALSE(r->Initialize());
    EXPECT_TRUE(all_zero(r->Fmul_diag) && all_zero(r->Fmul_offdiag));
}

TEST_F(RoughnessTest, FlatFineGridHasNoXzOrYzElements)
{
    TestMagMesh mesh(Rect(DBL3(0), DBL3(40 * nm, 40 * nm, 5 * nm)), DBL3(5 * nm), &owner);
    Roughness* r = add_roughness(mesh);
    ASSERT_FALSE(r->SetRefinement(INT3(4, 4, 1)));
    ASSERT_FALSE(mesh.delrect(Rect(DBL3(12.5 * nm, 0, 0), DBL3(40 * nm, 8.75 * nm, 5 * nm))));
    ASSERT_FALSE(r->Initialize());
    bool xy_nonzero = false;
    for (size_t i = 0; i < r->Fmul_offdiag.linear_size(); i++) {
        EXPECT_EQ(r->Fmul_offdiag[i].y, 0.0);
        EXPECT_EQ(r->Fmul_offdiag[i].z, 0.0);
        xy_nonzero |= r->Fmul_offdiag[i].x != 0.0;
    }
    EXPECT_TRUE(xy_nonzero);
}

// Shape edits go to the fine shape; the mesh shape follows, a newly filled mesh cell starting at
// (-Ms0, 0, 0) and the moments of the other cells kept.
TEST_F(RoughnessTest, ShapeEditsGoToFineShape)
{
    TestMagMesh mesh(Rect(DBL3(0), DBL3(20 * nm, 10 * nm, 10 * nm)), DBL3(5 * nm), &owner);
    mesh.Ms.value_at_0K = 1.1e6;
    Roughness* r = add_roughness(mesh);
    ASSERT_FALSE(r->SetRefinement(INT3(2, 2, 2)));
    mesh.M.set(DBL3(0, 5e5, 0));

    // empty the whole first column of cells, then refill one fine cell of one of its cells
    ASSERT_FALSE(mesh.delrect(Rect(DBL3(0), DBL3(5 * nm, 10 * nm, 10 * nm))));
    EXPECT_EQ(r->Mshape_fine.nonempty_cells, 128 - 32);
    EXPECT_EQ(mesh.M.nonempty_cells, 16 - 4);
    EXPECT_EQ(mesh.M[0], DBL3());
    ASSERT_FALSE(mesh.setrect(Rect(DBL3(0), DBL3(2.5 * nm, 2.5 * nm, 2.5 * nm))));
    EXPECT_EQ(r->Mshape_fine.nonempty_cells, 128 - 31);
    EXPECT_TRUE(mesh.M.is_not_empty(0));
    EXPECT_EQ(mesh.M[0], DBL3(-1.1e6, 0, 0));
    EXPECT_EQ(mesh.M[1], DBL3(0, 5e5, 0));
    EXPECT_EQ(mesh.M.nonempty_cells, 16 - 3);
}

TEST_F(RoughnessTest, ColumnFillMeasure)
{
    struct Case {
        int refine_z;
        double mesh_z;
        // fine layers emptied in the first column (from the top)
        int emptied_top;
        std::vector<double> column;  // values of the first column, bottom to top (empty cells: -1)
    };
    const Case cases[] = {
        {2, 10, 0, {1, 1, 1, 1}},              // full even column
        {3, 5, 0, {1, 2, 2}},                  // odd: m = 1, the upper half reaches (m + 1)/m
        {4, 5, 1, {1, 1, 0.5, -1}},            // top layer gone: half of the upper half filled
        {1, 5, 0, {1}},                        // one fine layer: 1 everywhere
    };
    for (const Case& c : cases) {
        TestMagMesh mesh(Rect(DBL3(0), DBL3(10 * nm, 10 * nm, c.mesh_z * nm)), DBL3(5 * nm), &owner);
        Roughness* r = add_roughness(mesh);
        ASSERT_FALSE(r->SetRefinement(INT3(1, 1, c.refine_z)));
        if (c.emptied_top) {
            const double hz = r->Mshape_fine.h.z;
            ASSERT_FALSE(mesh.delrect(Rect(DBL3(0, 0, c.mesh_z * nm - c.emptied_top * hz), DBL3(5 * nm, 5 * nm, c.mesh_z * nm))));
        }
        else {
            // any edit recalculates the values: one that removes nothing
            ASSERT_FALSE(mesh.delrect(Rect(DBL3(10 * nm, 10 * nm, 0), DBL3(10 * nm, 10 * nm, 0))));
        }
        const VEC_VC<double>& f = r->Mshape_fine;
        ASSERT_EQ(f.n.z, c.column.size());
        for (size_t k = 0; k < c.column.size(); k++) {
            const int idx = (int)(f.n.x * f.n.y * k);
            if (c.column[k] < 0) EXPECT_TRUE(f.is_empty(idx));
            else EXPECT_DOUBLE_EQ(f[idx], c.column[k]) << c.refine_z << " layer " << k;
        }
        mesh.pMod.clear_delete();
    }
}

// On a two-sublattice mesh both sub-lattices get the field of their average; the energy and the
// energy change follow the field formula.
TEST_F(RoughnessTest, FieldEnergyAndEnergyChange)
{
    for (bool afm : {false, true}) {
        TestMagMesh mesh(Rect(DBL3(0), DBL3(20 * nm, 20 * nm, 10 * nm)), DBL3(5 * nm), &owner, afm,
                         afm ? MESHTYPE_ANTIFERROMAGNETIC : MESHTYPE_FERROMAGNETIC);
        Roughness* r = add_roughness(mesh);
        ASSERT_FALSE(r->SetRefinement(INT3(2, 2, 2)));
        // empties cell (0, 0, 1) and roughens its neighbours
        ASSERT_FALSE(mesh.delrect(Rect(DBL3(0, 0, 5 * nm), DBL3(7.5 * nm, 5 * nm, 10 * nm))));
        ASSERT_TRUE(mesh.M.is_empty(16));
        ASSERT_FALSE(r->Initialize());

        for (size_t i = 0; i < mesh.M.linear_size(); i++) {
            if (mesh.M.is_empty((int)i)) continue;
            mesh.M[i] = DBL3(3e5, -2e5 + 1e4 * i, 4e5);
            if (afm) mesh.M2[i] = DBL3(-1e5, 2e5, 1e5 * (i % 3));
        }
        mesh.Heff.set(DBL3());
        if (afm) mesh.Heff2.set(DBL3());
        const double e = r->UpdateField();

        double sum = 0.0;
        const int c = 1;  // a cell with a rough neighbour
        const double V = 125 * nm * nm * nm;
        for (size_t i = 0; i < mesh.M.linear_size(); i++) {
            if (mesh.M.is_empty((int)i)) continue;
            const DBL3 d = r->Fmul_diag[i], o = r->Fmul_offdiag[i];
            const DBL3 m = afm ? (mesh.M[i] + mesh.M2[i]) * 0.5 : mesh.M[i];
            const DBL3 H(d.x * m.x + o.x * m.y + o.y * m.z, o.x * m.x + d.y * m.y + o.z * m.z, o.y * m.x + o.z * m.y + d.z * m.z);
            EXPECT_NEAR((mesh.Heff[i] - H).norm(), 0.0, 1e-9 * (1 + H.norm()));
            if (afm) {
                EXPECT_EQ(mesh.Heff2[i], mesh.Heff[i]);
            }
            sum += (afm ? mesh.M[i] + mesh.M2[i] : mesh.M[i]) * H * (afm ? 0.5 : 1.0);
        }
        EXPECT_NEAR(e, -MU0 / (2.0 * mesh.M.nonempty_cells) * sum, 1e-9 * std::fabs(e));
        ASSERT_GT(r->Fmul_diag[c].norm(), 0.0);

        if (!afm) {
            auto FM = [&](const DBL3& m) {
                const DBL3 d = r->Fmul_diag[c], o = r->Fmul_offdiag[c];
                return DBL3(d.x * m.x + o.x * m.y + o.y * m.z, o.x * m.x + d.y * m.y + o.z * m.z, o.y * m.x + o.z * m.y + d.z * m.z);
            };
            const DBL3 m = mesh.M[c], trial(1e5, 6e5, -2e5);
            EXPECT_DOUBLE_EQ(r->GetEnergyChange(c, DBL3()), -MU0 * V * (m * FM(m)));
            EXPECT_DOUBLE_EQ(r->GetEnergyChange(c, trial), -MU0 * V * (trial * FM(trial) - m * FM(m)));
            EXPECT_EQ(r->GetEnergyChange(16, trial), 0.0);  // an emptied cell
        }
        mesh.pMod.clear_delete();
    }
}

TEST_F(RoughnessTest, EmptyFineShapeRefusesInitialisation)
{
    TestMagMesh mesh(Rect(DBL3(0), DBL3(10 * nm, 10 * nm, 5 * nm)), DBL3(5 * nm), &owner);
    Roughness* r = add_roughness(mesh);
    ASSERT_FALSE(mesh.delrect(Rect(DBL3(0), DBL3(10 * nm, 10 * nm, 5 * nm))));
    ErrorRecord error = r->Initialize();
    EXPECT_EQ(error.error_code, ERRCODE_INCORRECTCONFIG);
    EXPECT_FALSE(r->initialized);
}

// A refinement below 1, or one whose fine grid cannot be had, is refused with its code and leaves
// the previous refinement and fine grid.
TEST_F(RoughnessTest, RefusedRefinementKeepsPreviousGrid)
{
    TestMagMesh mesh(Rect(DBL3(0), DBL3(20 * nm, 20 * nm, 10 * nm)), DBL3(5 * nm), &owner);
    Roughness* r = add_roughness(mesh);
    ASSERT_FALSE(r->SetRefinement(INT3(2, 3, 2)));
    ASSERT_FALSE(mesh.delrect(Rect(DBL3(0), DBL3(2.5 * nm, 5 * nm, 10 * nm))));
    const SZ3 fine_n = r->Mshape_fine.n;
    const int fine_cells = r->Mshape_fine.nonempty_cells;

    struct Case {
        INT3 value;
        int code;
    };
    for (const Case& c : {Case{INT3(2, 0, 2), ERRCODE_INCORRECTCONFIG}, Case{INT3(-1, 2, 2), ERRCODE_INCORRECTCONFIG},
                          Case{INT3(1000000, 1000000, 1000000), ERRCODE_OUTOFMEMORY_CRIT}}) {
        ErrorRecord error = r->SetRefinement(c.value);
        EXPECT_EQ(error.error_code, c.code) << c.value.x;
        EXPECT_EQ(r->refine, INT3(2, 3, 2));
        EXPECT_EQ(r->Mshape_fine.n, fine_n);
        EXPECT_EQ(r->Mshape_fine.nonempty_cells, fine_cells);
        EXPECT_EQ(r->n, fine_n);
    }
    // a refinement loaded from a file is refused the same way
    r->refine = INT3(0, 1, 1);
    EXPECT_EQ(r->UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED).error_code, ERRCODE_INCORRECTCONFIG);
    EXPECT_EQ(r->refine, INT3(2, 3, 2));
    EXPECT_FALSE(r->Initialize());
}

// "refine" and "Mshape_fine" round trip; the configuration that follows the load sizes the
// convolution for the loaded fine grid. Copying a mesh copies the roughness likewise.
TEST_F(RoughnessTest, SavedStateAndCopy)
{
    const Rect rect(DBL3(0), DBL3(20 * nm, 20 * nm, 10 * nm));
    TestMagMesh mesh(rect, DBL3(5 * nm), &owner);
    Roughness* r = add_roughness(mesh);
    ASSERT_FALSE(r->SetRefinement(INT3(2, 2, 3)));
    ASSERT_FALSE(mesh.delrect(Rect(DBL3(0), DBL3(2.5 * nm, 7.5 * nm, 10 * nm))));

    std::ostringstream os(std::ios::binary);
    r->save_state(os);
    os << state_text::END_TYPE << "\n";

    TestMagMesh other(rect, DBL3(5 * nm), &owner);
    Roughness* loaded = add_roughness(other);
    std::istringstream is(os.str(), std::ios::binary);
    ASSERT_TRUE(loaded->load_state(is));
    EXPECT_EQ(loaded->refine, INT3(2, 2, 3));
    ASSERT_FALSE(loaded->UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED));
    EXPECT_EQ(loaded->n, SZ3(8, 8, 6));
    EXPECT_EQ(loaded->Mshape_fine.nonempty_cells, r->Mshape_fine.nonempty_cells);
    ASSERT_FALSE(loaded->Initialize());

    TestMagMesh copy(rect, DBL3(5 * nm), &owner);
    Roughness* copied = add_roughness(copy);
    ASSERT_FALSE(copy.copy_mesh_data(mesh));
    EXPECT_EQ(copied->refine, INT3(2, 2, 3));
    EXPECT_EQ(copied->Mshape_fine.nonempty_cells, r->Mshape_fine.nonempty_cells);
    for (int i = 0; i < (int)copied->Mshape_fine.linear_size(); i++)
        EXPECT_EQ(copied->Mshape_fine.is_empty(i), r->Mshape_fine.is_empty(i)) << i;
    for (int i = 0; i < (int)copy.M.linear_size(); i++) EXPECT_EQ(copy.M.is_empty(i), mesh.M.is_empty(i)) << i;
}

TEST_F(RoughnessTest, DisplayShowsFineShape)
{
    TestMagMesh mesh(Rect(DBL3(0), DBL3(10 * nm, 10 * nm, 10 * nm)), DBL3(5 * nm), &owner);
    Roughness* r = add_roughness(mesh);
    ASSERT_TRUE(mesh_module_calls().roughness_array);
    EXPECT_EQ(mesh_module_calls().roughness_array(mesh), &r->Mshape_fine);
}

}  // namespace
