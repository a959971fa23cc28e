// Exchange field against the analytic fields of uniform and helical states, the variable-length
// form, the two-sub-lattice couplings, coupling across touching meshes and the Monte Carlo
// energy change.

#include "test_units.h"
#include <gtest/gtest.h>

#include <cmath>

#include "core/VEC_VC_flags.h"
#include "modules/Exch_6ngbr_Neu.h"
#include "modules/module_test_support.h"

using namespace modtest;

namespace {


// Adds nothing to ModuleTest; it gives these tests their own suite name and serves as the base of
// the coupling fixture further down.
class ExchangeTest : public ModuleTest {};

// helix M = Ms (cos kx, sin kx, 0)
std::function<DBL3(DBL3)> helix_x(double Ms, double k) { return [=](DBL3 r) { return DBL3(std::cos(k * r.x), std::sin(k * r.x), 0.0) * Ms; }; }

TEST_F(ExchangeTest, UniformMagnetisationGivesNoFieldAnywhere)
{
    auto mesh = make_mesh("m", Rect(DBL3(), DBL3(12, 10, 8) * nm), DBL3(2 * nm));
    // Three unequal components of mixed sign, so a leftover difference in one component cannot
    // hide behind another.
    mesh->set_M([](DBL3) { return DBL3(3e5, -4e5, 6e5); });
    // The module keeps working on the mesh it is given, and its destructor still clears flags in
    // mesh->M, so it is declared after the mesh and destroyed before it.
    Exch_6ngbr_Neu ex(mesh.get());
    ASSERT_FALSE(ex.Initialize());
    // The energy is held to exactly zero, since neighbour differences of equal values cancel
    // without rounding, while the field below gets a small tolerance.
    EXPECT_EQ(update_alone(*mesh, ex), 0.0);
    for (size_t i = 0; i < mesh->Heff.linear_size(); i++) EXPECT_LT(mesh->Heff[i].norm(), 1e-9) << i;
    // nothing shown, no output: no display arrays and no torque
    EXPECT_EQ(ex.Module_Heff.linear_size(), 0u);
    EXPECT_TRUE(ex.GetTorque(Rect()).is_null());
}

TEST_F(ExchangeTest, PeriodicHelixHasTheAnalyticFieldAndEnergy)
{
    // Ms and A are not written to the mesh here; they have to equal the values the mesh starts
    // with, because the expected field and energy are computed from them.
    const double h = 2 * nm, Ms = 8e5, A = 1.3e-11;
    auto mesh = make_mesh("m", Rect(DBL3(), DBL3(32, 4, 4) * nm), DBL3(h));
    ASSERT_FALSE(mesh->Set_Magnetic_PBC(INT3(1, 0, 0)));
    for (int periods : {1, 3}) {
        // A whole number of turns fits the 16 cells, so the helix runs on smoothly through the
        // periodic seam and no cell is special. One period turns M by 22.5 degrees per cell, three
        // periods by 67.5.
        const double k = 2 * M_PI * periods / (32 * nm);
        mesh->set_M(helix_x(Ms, k));
        // Asking for the display makes the module fill Module_Heff, which is compared below;
        // without it the array stays empty, as the uniform test checks.
        mesh->Module_Heff_Display = MOD_EXCHANGE;
        Exch_6ngbr_Neu ex(mesh.get());
        ASSERT_FALSE(ex.Initialize());
        const double e = update_alone(*mesh, ex);

        // Magnitude of the second difference of a cosine over h², not the continuum k². For three
        // periods it is 1.235/h² where k² would be 1.388/h², about 12% more, far outside the
        // tolerance of 1e-10.
        const double lap = 2 * (1 - std::cos(k * h)) / (h * h);
        const double e_expected = A * lap;  // 2A(1 − cos kh)/h²
        EXPECT_NEAR(e, e_expected, 1e-10 * e_expected);
        for (size_t i = 0; i < mesh->M.linear_size(); i++) {
            // The Laplacian of the helix is -lap times M, hence the minus sign. Putting this field
            // into -(μ0/2) M·H cancels μ0 and Ms² and leaves the A * lap expected above.
            const DBL3 H_expected = mesh->M[i] * (-(2 * A / (mu0 * Ms * Ms)) * lap);
            ASSERT_LT(relative_difference(mesh->Heff[i], H_expected, H_expected.norm()), 1e-10) << i;
            ASSERT_LT(relative_difference(ex.Module_Heff[i], H_expected, H_expected.norm()), 1e-10) << i;
        }
    }
}

// The field in every cell is 2A/(μ0 Ms²) times VEC_VC's own Laplacian, bit for bit, whichever way
// the loop takes the cell (a row in one pass or cell by cell), and the energy is the mean of
// -(μ0/2) M·H: films one cell thick and blocks, free surfaces, holes, periodic axes, the
// field and energy shown, A varying from cell to cell.
TEST_F(ExchangeTest, FieldIsTheLaplacianOfEveryCellWhateverItsNeighbours)
{
    struct Case {
        const char* name;
        DBL3 size;  // in cells of 2.5 nm x 2.5 nm x 3 nm
        INT3 pbc;
        bool hole, show_field, show_energy, A_map;
    };
    // Rows of two cells have no cell with both x neighbours and rows of three have exactly one,
    // which are the limits for a loop that treats row ends apart from the interior. The 300-cell
    // rows do the opposite and make the interior long.
    const Case cases[] = {
        {"film", DBL3(20, 10, 1), INT3(), false, false, false, false},
        {"block", DBL3(9, 6, 5), INT3(), false, false, false, false},
        {"film with a hole", DBL3(20, 10, 1), INT3(), true, false, false, false},
        {"block with a hole", DBL3(9, 6, 5), INT3(), true, false, false, false},
        {"film periodic along x and y", DBL3(20, 10, 1), INT3(1, 1, 0), false, false, false, false},
        {"block periodic along y and z", DBL3(9, 6, 5), INT3(0, 1, 1), false, false, false, false},
        {"rows of two cells", DBL3(2, 5, 3), INT3(), false, false, false, false},
        {"rows of three cells", DBL3(3, 5, 3), INT3(), false, false, false, false},
        {"film, field shown", DBL3(20, 10, 1), INT3(), true, true, false, false},
        {"block, field and energy shown", DBL3(9, 6, 5), INT3(), false, true, true, false},
        {"block, A varying", DBL3(9, 6, 5), INT3(), true, false, false, true},
        {"film of long rows, A varying", DBL3(300, 3, 1), INT3(), false, true, false, true},
    };
    // The z step differs from x and y, so a mix-up of the axis spacings changes the result.
    const DBL3 h(2.5 * nm, 2.5 * nm, 3 * nm);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a mesh with the same name over the same space, so the list is emptied
        // first to keep an earlier one from lingering beside it.
        owner.meshes.clear();
        auto mesh = make_mesh("m", Rect(DBL3(), DBL3(c.size.x * h.x, c.size.y * h.y, c.size.z * h.z)), h);
        if (c.pbc != INT3()) {
            ASSERT_FALSE(mesh->Set_Magnetic_PBC(c.pbc));
        }
        if (c.hole) {
            // Cuts cells 1 and 2 along x and y through the full thickness: 4 of the film's 200
            // cells, or 20 of the block's 270. The hole touches no side face, so cells on all four
            // sides of it gain a free surface.
            ASSERT_FALSE(mesh->delrect(Rect(DBL3(1 * h.x, 1 * h.y, 0), DBL3(3 * h.x, 3 * h.y, c.size.z * h.z))));
        }
        if (c.A_map) {
            ASSERT_EQ(mesh->A.set_s_scaling(h, mesh->meshRect, MATPSDEP_RANDOM, "0.5 1.5 3").error_code, 0);
        }
        mesh->set_M_random(rng);
        if (c.hole) {
            // Guards the case itself: had the random fill put moments back into the hole, the test
            // would pass without meeting an empty cell.
            ASSERT_LT(mesh->M.get_nonempty_cells(), (int)mesh->M.linear_size());
        }
        if (c.show_field) mesh->Module_Heff_Display = MOD_EXCHANGE;
        if (c.show_energy) mesh->Module_Energy_Display = MOD_EXCHANGE;
        Exch_6ngbr_Neu ex(mesh.get());
        ASSERT_FALSE(ex.Initialize());
        const double e = update_alone(*mesh, ex);

        const VEC_VC<DBL3>& M = mesh->M;
        double sum = 0.0;
        for (int idx = 0; idx < (int)M.linear_size(); idx++) {
            if (M.is_empty(idx)) {
                // Empty cells must hold exactly zero field, and they are left out of both the sum
                // and the count of the mean.
                ASSERT_EQ(mesh->Heff[idx], DBL3()) << idx;
                continue;
            }
            // Start again from the mesh-wide values for every cell, so nothing carries over from
            // the previous one; the next call then puts in the cell's own A and Ms where they
            // vary.
            double A = mesh->A.current_value, Ms = mesh->Ms.current_value;
            mesh->update_parameters_mcoarse(idx, mesh->A, A, mesh->Ms, Ms);
            // The factor is formed as one number and then applied to the Laplacian. Rounding
            // depends on this grouping, so rearranging the expression, though equal on paper, can
            // break the exact comparisons below.
            const DBL3 H = M.delsq_neu(idx) * (2 * A / (mu0 * Ms * Ms));
            ASSERT_EQ(mesh->Heff[idx].x, H.x) << idx;
            ASSERT_EQ(mesh->Heff[idx].y, H.y) << idx;
            ASSERT_EQ(mesh->Heff[idx].z, H.z) << idx;
            if (c.show_field) {
                ASSERT_EQ(ex.Module_Heff[idx], mesh->Heff[idx]) << idx;
            }
            // M[idx] * H is the dot product, so this is an energy per volume; the half is there
            // because each pair of neighbours is counted from both of its cells.
            const double density = -(mu0 / 2) * (M[idx] * H);
            if (c.show_energy) {
                EXPECT_NEAR(ex.Module_energy[idx], density, 1e-12 * std::fabs(density)) << idx;
            }
            sum += density;
        }
        // Divides by the non-empty cells, 196 rather than 200 for the film with a hole. The
        // comparison has a tolerance because the order of summation may differ from the module's.
        const double mean = sum / M.get_nonempty_cells();
        EXPECT_NEAR(e, mean, 1e-12 * std::fabs(mean));
    }
}

TEST_F(ExchangeTest, VariableLengthFormOnlyAboveZeroKelvinWithCurieTemperature)
{
    // |M| = m0 + b x along z: ∇²M vanishes inside, ∇²|M|² = 2 b², so H = −k b²/|M| M̂ there
    const double h = 2 * nm, Ms = 8e5, A = 1.3e-11, m0 = 4e5, b = 1e5 / (2 * nm);
    auto mesh = make_mesh("m", Rect(DBL3(), DBL3(20, 2, 2) * nm), DBL3(h));
    mesh->set_M([=](DBL3 r) { return DBL3(0, 0, m0 + b * r.x); });
    Exch_6ngbr_Neu ex(mesh.get());
    ASSERT_FALSE(ex.Initialize());
    const double k = 2 * A / (mu0 * Ms * Ms);

    struct Case {
        double Tb, Tc;
        bool varlen;
    };
    // The extra term needs both a temperature above zero and a Curie temperature above zero, so
    // each is switched off once. Initialize ran only once before the loop, so the update has to
    // read both values afresh each time.
    for (Case c : {Case{0.0, 500.0, false}, Case{300.0, 0.0, false}, Case{300.0, 500.0, true}}) {
        mesh->base_temperature = c.Tb;
        mesh->T_Curie = c.Tc;
        update_alone(*mesh, ex);
        // Cells 0 and 9 are skipped: they have a neighbour on one side only, so their Laplacian
        // does not vanish and the formula does not apply.
        for (int i = 1; i < 9; i++) {
            // M points along +z, so M.z is its length. The tolerance is scaled by k b²/m0, about
            // 2e5 A/m, which allows roughly 2e-4 A/m and also serves the cases that expect zero.
            const double Hz_expected = c.varlen ? -k * b * b / mesh->M[i].z : 0.0;
            EXPECT_NEAR(mesh->Heff[i].z, Hz_expected, 1e-9 * k * b * b / m0) << "Tb " << c.Tb << " Tc " << c.Tc << " cell " << i;
        }
    }
}

TEST_F(ExchangeTest, TwoSublatticeHomogeneousCoupling)
{
    auto mesh = make_mesh("m", Rect(DBL3(), DBL3(6, 4, 2) * nm), DBL3(2 * nm), MESHTYPE_ANTIFERROMAGNETIC);
    const DBL2 Ah = mesh->Ah.current_value, Ms = mesh->Ms_AFM.current_value;
    // The sign test at the end of this test relies on a negative Ah, so a changed default stops
    // here.
    ASSERT_LT(Ah.x, 0.0);
    Exch_6ngbr_Neu ex(mesh.get());
    ASSERT_FALSE(ex.Initialize());

    // uniform antiparallel sub-lattices: no field at all
    mesh->set_M([&](DBL3) { return DBL3(0, 0, Ms.x); });
    // The second argument true sends the state to the second sub-lattice, whose field is Heff2.
    mesh->set_M([&](DBL3) { return DBL3(0, 0, -Ms.y); }, true);
    EXPECT_NEAR(update_alone(*mesh, ex), 0.0, 1e-12);
    for (size_t i = 0; i < mesh->Heff.linear_size(); i++) EXPECT_LT(mesh->Heff[i].norm() + mesh->Heff2[i].norm(), 1e-6);

    // uniform, 60 degrees apart: H_A lies along the part of M_B transverse to M_A, against it for Ah < 0
    const DBL3 MA = DBL3(0, 0, 1) * Ms.x, MB = DBL3(std::sin(M_PI / 3), 0, std::cos(M_PI / 3)) * Ms.y;
    mesh->set_M([&](DBL3) { return MA; });
    mesh->set_M([&](DBL3) { return MB; }, true);
    update_alone(*mesh, ex);
    const double q = 1 / (mu0 * Ms.x * Ms.y);
    // M_A lies along z, so the transverse part of M_B is simply its x component, 0.866 Ms.y. For
    // H_B the projection of M_A on M_B, 0.5 Ms.x long, is taken off, which leaves a vector of
    // length 0.866 Ms.x.
    const DBL3 HA_expected = DBL3(MB.x, 0, 0) * (4 * Ah.x * q), HB_expected = (MA - MB.normalized() * (MA * MB.normalized())) * (4 * Ah.y * q);
    for (size_t i = 0; i < mesh->Heff.linear_size(); i++) {
        EXPECT_LT(relative_difference(mesh->Heff[i], HA_expected, HA_expected.norm()), 1e-12);
        EXPECT_LT(relative_difference(mesh->Heff2[i], HB_expected, HB_expected.norm()), 1e-12);
    }
    EXPECT_LT(mesh->Heff[0].x, 0.0);
}

TEST_F(ExchangeTest, TwoSublatticeHelixCouplesThroughAnh)
{
    // both sub-lattices on the same periodic helix: H_A = (2A/(μ0 Ms²) + Anh/(μ0 Ms Ms)) ∇²M, no Ah term
    const double h = 2 * nm;
    auto mesh = make_mesh("m", Rect(DBL3(), DBL3(24, 2, 2) * nm), DBL3(h), MESHTYPE_ANTIFERROMAGNETIC);
    ASSERT_FALSE(mesh->Set_Magnetic_PBC(INT3(1, 0, 0)));
    const DBL2 A = mesh->A_AFM.current_value, Anh = mesh->Anh.current_value, Ms = mesh->Ms_AFM.current_value;
    const double k = 2 * M_PI / (24 * nm);
    mesh->set_M(helix_x(Ms.x, k));
    // Same k and same phase keep the two sub-lattices parallel in every cell, so the transverse
    // part that Ah acts on is zero.
    mesh->set_M(helix_x(Ms.y, k), true);
    Exch_6ngbr_Neu ex(mesh.get());
    ASSERT_FALSE(ex.Initialize());
    const double e = update_alone(*mesh, ex);
    // Here lap carries its own minus sign, unlike in the single-lattice helix test. Twelve cells
    // per turn give 30 degrees per cell and lap = -0.268/h².
    const double lap = -2 * (1 - std::cos(k * h)) / (h * h);
    const double cA = (2 * A.x / (mu0 * Ms.x * Ms.x) + Anh.x / (mu0 * Ms.x * Ms.y)) * lap;
    for (size_t i = 0; i < mesh->M.linear_size(); i++) {
        const DBL3 H_expected = mesh->M[i] * cA;
        ASSERT_LT(relative_difference(mesh->Heff[i], H_expected, H_expected.norm()), 1e-10) << i;
    }
    EXPECT_NEAR(e, -(mu0 / 2) * cA * Ms.x * Ms.x, 1e-10 * std::fabs(e));
}

TEST_F(ExchangeTest, EnergyChangeIsTheChangeOfTheMeshEnergy)
{
    for (bool periodic : {false, true}) {
        owner.meshes.clear();
        auto mesh = make_mesh("m", Rect(DBL3(), DBL3(10, 8, 6) * nm), DBL3(2 * nm));
        if (periodic) {
            ASSERT_FALSE(mesh->Set_Magnetic_PBC(INT3(1, 1, 0)));
        }
        mesh->set_M_random(rng);
        mesh->Module_Energy_Display = MOD_EXCHANGE;
        Exch_6ngbr_Neu ex(mesh.get());
        ASSERT_FALSE(ex.Initialize());
        expect_energy_change_matches(*mesh, ex, true, rng);

        // a zero trial moment: twice the cell's present energy
        update_alone(*mesh, ex);
        const double V = 8 * nm * nm * nm;
        // Module_energy holds -(μ0/2) M·H per volume, so doubling it and multiplying by the cell
        // volume V gives the full -μ0 M·H V of the moment in its neighbours' field. Cell 7 of this
        // 5 x 4 x 3 mesh is (2, 1, 0), inside along x and y and on the bottom face.
        EXPECT_NEAR(ex.GetEnergyChange(7, DBL3()), 2 * ex.Module_energy[7] * V, 1e-12 * std::fabs(ex.Module_energy[7] * V));
    }
}

TEST_F(ExchangeTest, AnyConfigurationMessageUninitialises)
{
    auto mesh = make_mesh("m", Rect(DBL3(), DBL3(4, 4, 4) * nm), DBL3(2 * nm));
    Exch_6ngbr_Neu ex(mesh.get());
    EXPECT_EQ(ex.schema_mismatch("Exch_6ngbr_Neu"), "");
    for (int message : {CONFIGCHANGE_PARAMVALUE, CONFIGCHANGE_MESHSHAPE, CONFIGCHANGE_MODULEADDED}) {
        // Initialised again for each message; otherwise the flag would still be false from the
        // previous pass and the check after UpdateConfiguration would prove nothing.
        ASSERT_FALSE(ex.Initialize());
        EXPECT_TRUE(ex.initialized);
        ex.UpdateConfiguration(message);
        EXPECT_FALSE(ex.initialized) << message;
    }
}

TEST_F(ExchangeTest, RegisteredForTheMeshes)
{
    auto mesh = make_mesh("m", Rect(DBL3(), DBL3(4, 4, 4) * nm), DBL3(2 * nm));
    ASSERT_FALSE(mesh->AddModule(MOD_EXCHANGE));
    // dynamic_cast gives null both for a null pointer and for a module of another type, so one
    // check covers both.
    EXPECT_NE(dynamic_cast<Exch_6ngbr_Neu*>(mesh->GetModule(MOD_EXCHANGE)), nullptr);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Coupling across touching meshes

class ExchangeCouplingTest : public ExchangeTest {
protected:
    // Field of a continuous helix along one axis, computed with the state split over two touching
    // meshes (the first one `cells_first` cells long along the axis) and in one mesh of the union.
    void expect_split_equals_whole(int axis, int cells_first, int cells_total)
    {
        owner.meshes.clear();
        const double h = 2 * nm;
        DBL3 whole_size(6 * nm, 4 * nm, 4 * nm), first_end = whole_size;
        // Returns a reference, so the same helper reads a component and assigns to it, and one
        // body serves every axis.
        auto along = [axis](DBL3& v) -> double& { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
        along(whole_size) = cells_total * h;
        // Copied again only now, after the length along the axis is set, so both boxes share the
        // same cross-section; just the axis component is then shortened.
        first_end = whole_size;
        along(first_end) = cells_first * h;
        DBL3 second_start;
        along(second_start) = cells_first * h;

        // One and a half turns over the whole length, 45 degrees per cell for 12 cells, so the
        // state is not symmetric under exchanging the two parts.
        const double k = 2 * M_PI / (cells_total * h) * 1.5;
        // 0.6² + 0.8² = 1, so the length of M is 8e5 everywhere while all three components vary.
        auto state = [&](DBL3 r) { return DBL3(std::cos(k * along(r)), std::sin(k * along(r)) * 0.6, std::sin(k * along(r)) * 0.8) * 8e5; };

        // This mesh fills the same space as m1 and m2 together. It is built directly rather than
        // through make_mesh to keep it apart from them, and the contact counts of one below depend
        // on that.
        auto whole = std::make_unique<ModuleTestMesh>(Rect(DBL3(), whole_size), DBL3(h), nullptr);
        whole->set_M(state);
        Exch_6ngbr_Neu ex_whole(whole.get());
        ASSERT_FALSE(ex_whole.Initialize());
        update_alone(*whole, ex_whole);

        auto m1 = make_mesh("m1", Rect(DBL3(), first_end), DBL3(h));
        auto m2 = make_mesh("m2", Rect(second_start, whole_size), DBL3(h));
        for (ModuleTestMesh* m : {m1.get(), m2.get()}) {
            m->exchange_coupling = true;
            // set_M passes positions measured from the mesh's own corner, so the corner is added
            // back to make the helix continue across the contact.
            const DBL3 origin = m->meshRect.s;
            m->set_M([&](DBL3 r) { return state(r + origin); });
        }
        Exch_6ngbr_Neu ex1(m1.get()), ex2(m2.get());
        // Both meshes are filled and both modules initialised before either update, because each
        // field depends on the moments on the other side of the contact.
        ASSERT_FALSE(ex1.Initialize());
        ASSERT_FALSE(ex2.Initialize());
        ASSERT_EQ(ex1.get_contacts().size(), 1u);
        ASSERT_EQ(ex2.get_contacts().size(), 1u);
        update_alone(*m1, ex1);
        update_alone(*m2, ex2);

        // Differences are measured against the largest field in the whole mesh; dividing by a
        // cell's own field would magnify rounding where that field is small.
        double scale = 0;
        for (size_t i = 0; i < whole->Heff.linear_size(); i++) scale = std::max(scale, whole->Heff[i].norm());
        for (ModuleTestMesh* m : {m1.get(), m2.get()}) {
            const SZ3 n = m->n;
            // Rounded rather than truncated, since a quotient such as 10 nm / 2 nm may come out
            // just under 5 and would then shift every comparison by one cell.
            const INT3 offset(std::lround(m->meshRect.s.x / h), std::lround(m->meshRect.s.y / h), std::lround(m->meshRect.s.z / h));
            for (int kk = 0; kk < (int)n.z; kk++)
                for (int j = 0; j < (int)n.y; j++)
                    for (int i = 0; i < (int)n.x; i++) {
                        const DBL3 H = m->Heff[i + (j + kk * (int)n.y) * (int)n.x];
                        // Shifts the local cell to its place in the union: with five cells in the
                        // first mesh, cell (0, 0, 0) of the second is (5, 0, 0) of the whole.
                        const DBL3 Hw = whole->Heff[whole->M.index(i + offset.x, j + offset.y, kk + offset.z)];
                        ASSERT_LT(relative_difference(H, Hw, scale), 1e-10) << "axis " << axis << " cell " << i << " " << j << " " << kk;
                    }
        }
        owner.meshes.clear();
    }
};

TEST_F(ExchangeCouplingTest, TouchingMeshesActLikeOneMesh)
{
    expect_split_equals_whole(0, 5, 12);
    expect_split_equals_whole(2, 4, 10);
}

TEST_F(ExchangeCouplingTest, PrimaryOneCellThickAlongTheNormal)
{
    // The single cell has the contact on one side and a free surface on the other, with no second
    // cell of its own mesh behind it along the normal.
    expect_split_equals_whole(0, 1, 8);
    expect_split_equals_whole(2, 1, 6);
}

TEST_F(ExchangeCouplingTest, SwitchedOffAfterOnLeavesFreeSurfaces)
{
    const double h = 2 * nm;
    auto m1 = make_mesh("m1", Rect(DBL3(), DBL3(10, 4, 4) * nm), DBL3(h));
    auto m2 = make_mesh("m2", Rect(DBL3(10, 0, 0) * nm, DBL3(20, 4, 4) * nm), DBL3(h));
    auto lone = std::make_unique<ModuleTestMesh>(Rect(DBL3(), DBL3(10, 4, 4) * nm), DBL3(h), nullptr);
    for (ModuleTestMesh* m : {m1.get(), m2.get(), lone.get()}) {
        m->exchange_coupling = true;
        // Positions are local, so the helix starts over in m2 and M jumps at the contact. A
        // coupling left switched on would therefore change the field of m1's last cells
        // noticeably.
        m->set_M(helix_x(8e5, 2 * M_PI / (20 * nm)));
    }
    Exch_6ngbr_Neu ex1(m1.get()), ex_lone(lone.get());
    ASSERT_FALSE(ex1.Initialize());
    ASSERT_FALSE(ex_lone.Initialize());
    EXPECT_EQ(ex1.get_contacts().size(), 1u);

    m1->exchange_coupling = false;
    // Clearing the switch alone is not what is tested: this second Initialize has to drop the
    // contact found by the first and remove its flags from M.
    ASSERT_FALSE(ex1.Initialize());
    EXPECT_TRUE(ex1.get_contacts().empty());
    update_alone(*m1, ex1);
    update_alone(*lone, ex_lone);
    for (size_t i = 0; i < m1->M.linear_size(); i++) {
        EXPECT_EQ(m1->M.ngbrFlags[i] & NGBR_CMBND, 0) << i;
        // With a scale of 1.0 the bound is an absolute one, 1e-9 A/m.
        ASSERT_LT(relative_difference(m1->Heff[i], lone->Heff[i], 1.0), 1e-9) << i;
    }
}

TEST_F(ExchangeCouplingTest, NoCompositeMediaBitsWhereNothingCouples)
{
    // a ferromagnetic mesh touching an antiferromagnetic one: no coupling, so free surfaces
    const double h = 2 * nm;
    auto fm = make_mesh("fm", Rect(DBL3(), DBL3(10, 4, 4) * nm), DBL3(h));
    auto afm = make_mesh("afm", Rect(DBL3(10, 0, 0) * nm, DBL3(20, 4, 4) * nm), DBL3(h), MESHTYPE_ANTIFERROMAGNETIC);
    // Coupling is on in both meshes, so the differing mesh types are the only reason left for
    // finding no contact.
    fm->exchange_coupling = afm->exchange_coupling = true;
    fm->set_M(helix_x(8e5, 2 * M_PI / (20 * nm)));
    auto lone = std::make_unique<ModuleTestMesh>(Rect(DBL3(), DBL3(10, 4, 4) * nm), DBL3(h), nullptr);
    lone->set_M(helix_x(8e5, 2 * M_PI / (20 * nm)));

    Exch_6ngbr_Neu ex_fm(fm.get()), ex_afm(afm.get()), ex_lone(lone.get());
    ASSERT_FALSE(ex_fm.Initialize());
    ASSERT_FALSE(ex_afm.Initialize());
    ASSERT_FALSE(ex_lone.Initialize());
    EXPECT_TRUE(ex_fm.get_contacts().empty());
    EXPECT_TRUE(ex_afm.get_contacts().empty());
    update_alone(*fm, ex_fm);
    update_alone(*lone, ex_lone);
    for (size_t i = 0; i < fm->M.linear_size(); i++) {
        EXPECT_EQ(fm->M.ngbrFlags[i] & NGBR_CMBND, 0);
        // One index serves both meshes because each has 5 x 2 x 2 cells.
        EXPECT_EQ(afm->M.ngbrFlags[i] & NGBR_CMBND, 0);
        ASSERT_LT(relative_difference(fm->Heff[i], lone->Heff[i], 1.0), 1e-9) << i;
    }
}

TEST_F(ExchangeCouplingTest, DeletedModuleTakesItsBitsAlong)
{
    auto m1 = make_mesh("m1", Rect(DBL3(), DBL3(10, 4, 4) * nm), DBL3(2 * nm));
    auto m2 = make_mesh("m2", Rect(DBL3(10, 0, 0) * nm, DBL3(20, 4, 4) * nm), DBL3(2 * nm));
    m1->exchange_coupling = m2->exchange_coupling = true;
    {
        Exch_6ngbr_Neu ex1(m1.get());
        ASSERT_FALSE(ex1.Initialize());
        int marked = 0;
        // Counts cells flagged for a contact on their +x side; the touching face is 2 x 2 cells,
        // hence the 4 expected.
        for (size_t i = 0; i < m1->M.linear_size(); i++) marked += (m1->M.ngbrFlags[i] & NGBR_CMBND_PX) != 0;
        EXPECT_EQ(marked, 4);
    }
    // The module is gone but the mesh and its flags live on, so flags left behind would make later
    // operators on M treat the face as coupled.
    for (size_t i = 0; i < m1->M.linear_size(); i++) EXPECT_EQ(m1->M.ngbrFlags[i] & NGBR_CMBND, 0);
}

}  // namespace
