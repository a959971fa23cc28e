// Surface exchange between stacked meshes: the contact field and energy of parallel and
// antiparallel layers, gaps and blocking meshes, footprints, columns, cell sizes, the
// biquadratic term as an energy gradient, two-sub-lattice meshes and the energy change.

#include "test_units.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "modules/SurfExchange.h"
#include "modules/SurfExchangeCell.h"
#include "modules/SurfExchange_AFM.h"
#include "modules/module_test_support.h"

using namespace modtest;

namespace {

constexpr double Ms_film = 8e5;

class SurfExchangeTest : public ModuleTest {
protected:
    // Builds a film magnetised along +x and adds the module to it, but does not initialise it.
    // Neighbours are found in Initialize, so a test creates its meshes first and calls Initialize
    // again when the stack changes. A later change of M needs no new Initialize.
    std::unique_ptr<ModuleTestMesh> layer(const std::string& name, Rect r, DBL3 h, int type = MESHTYPE_FERROMAGNETIC)
    {
        auto m = make_mesh(name, r, h, type);
        set_param(m->Ms, Ms_film);
        set_param(m->Ms_AFM, DBL2(Ms_film, Ms_film));
        m->set_M([](DBL3) { return DBL3(Ms_film, 0, 0); });
        // The last argument selects the second sub-lattice, which starts antiparallel to the
        // first.
        if (type == MESHTYPE_ANTIFERROMAGNETIC) m->set_M([](DBL3) { return DBL3(-Ms_film, 0, 0); }, true);
        EXPECT_FALSE(m->AddModule(MOD_SURFEXCHANGE));
        return m;
    }
    // module() and search() give two views of the same object: the general module interface, and
    // the neighbour search with its list of meshes and count of coupled cells. Both need a mesh
    // that already has the module.
    static Modules& module(Mesh& m) { return *m.GetModule(MOD_SURFEXCHANGE); }
    static SurfExchangeBase& search(Mesh& m) { return *dynamic_cast<SurfExchangeBase*>(m.GetModule(MOD_SURFEXCHANGE)); }
};

TEST_F(SurfExchangeTest, ParallelAndAntiparallelLayersInContact)
{
    const double t = 2 * nm, J1 = -0.001;
    auto lower = layer("lower", Rect(DBL3(), DBL3(8 * nm, 6 * nm, t)), DBL3(2 * nm));
    auto upper = layer("upper", Rect(DBL3(0, 0, t), DBL3(8 * nm, 6 * nm, 2 * t)), DBL3(2 * nm));
    set_param(upper->J1, J1);
    // A value 5000 times larger than J1 of the upper mesh, so using the wrong mesh's constant
    // could not pass the checks below.
    set_param(lower->J1, -5.0);  // an interface takes the upper mesh's constants
    ASSERT_NE(dynamic_cast<SurfExchange*>(&module(*lower)), nullptr);

    for (double sign : {1.0, -1.0}) {
        // The lower film keeps +x, so the sign decides between parallel and antiparallel layers.
        upper->set_M([&](DBL3) { return DBL3(sign * Ms_film, 0, 0); });
        for (Mesh* m : {lower.get(), upper.get()}) {
            ASSERT_FALSE(module(*m).Initialize());
            // The interface has 8/2 x 6/2 = 4 x 3 = 12 surface cells, seen from either side.
            EXPECT_EQ(search(*m).get_coupled_cells_count(), 12);
            const double e = update_alone(*m, module(*m));
            // The energy density is -J1 (m·u) / t. For parallel layers and a negative J1 this is
            // +0.001 / 2 nm = 5e5 J/m³, and it changes sign when the upper film is reversed.
            EXPECT_NEAR(e, sign * 0.001 / t, 1e-12 / t);
            // u is the direction of the other film. The field is J1 u / (μ0 Ms t), so a negative
            // J1 points it against the neighbour, with a size of about 5e5 A/m, whatever the
            // direction of the mesh's own moments.
            const DBL3 u = (m == lower.get() ? upper->M[0] : lower->M[0]).normalized();
            for (size_t i = 0; i < m->Heff.linear_size(); i++)
                ASSERT_LT(relative_difference(m->Heff[i], u * (J1 / (mu0 * Ms_film * t)), -J1 / (mu0 * Ms_film * t)), 1e-12);
        }
    }
    EXPECT_EQ(dynamic_cast<SurfExchange&>(module(*lower)).schema_mismatch("SurfExchange"), "");
}

TEST_F(SurfExchangeTest, GapsCoupleUnlessAMeshWithTheModuleLiesBetween)
{
    const DBL3 h(2 * nm);
    auto lower = layer("lower", Rect(DBL3(), DBL3(8 * nm, 6 * nm, 2 * nm)), h);
    auto upper = layer("upper", Rect(DBL3(0, 0, 12 * nm), DBL3(8 * nm, 6 * nm, 14 * nm)), h);
    // Initialises again before reading the list, because the stack differs from one call to the
    // next.
    auto coupled = [&] {
        EXPECT_FALSE(module(*lower).Initialize());
        const auto& above = search(*lower).get_meshes_above();
        return std::find(above.begin(), above.end(), upper.get()) != above.end();
    };
    EXPECT_TRUE(coupled());
    EXPECT_EQ(search(*lower).get_coupled_cells_count(), 12);
    // The same energy as for films in contact: the 10 nm gap does not weaken the coupling.
    EXPECT_NEAR(update_alone(*lower, module(*lower)), 0.001 / (2 * nm), 1e-9);

    // a spacer between them, first without the module, then with it (it then couples itself)
    auto spacer = make_mesh("spacer", Rect(DBL3(2 * nm, 2 * nm, 5 * nm), DBL3(4 * nm, 4 * nm, 7 * nm)), h);
    EXPECT_TRUE(coupled());
    ASSERT_FALSE(spacer->AddModule(MOD_SURFEXCHANGE));
    EXPECT_FALSE(coupled());
    // The spacer covers one 2 x 2 nm cell out of 12, yet the upper film leaves the list
    // altogether. The remaining coupled cell is the one under the spacer.
    EXPECT_EQ(search(*lower).get_coupled_cells_count(), 1);
}

TEST_F(SurfExchangeTest, OverlapsAndEdgeFootprintsNeverCouple)
{
    const DBL3 h(2 * nm);
    auto base = layer("base", Rect(DBL3(), DBL3(8 * nm, 6 * nm, 4 * nm)), h);
    // z ranges overlapping by 1 nm
    auto overlapping = layer("overlapping", Rect(DBL3(0, 0, 3 * nm), DBL3(8 * nm, 6 * nm, 5 * nm)), h);
    // footprint touching along the edge x = 8 nm
    auto edge = layer("edge", Rect(DBL3(8 * nm, 0, 6 * nm), DBL3(16 * nm, 6 * nm, 8 * nm)), h);
    ASSERT_FALSE(module(*base).Initialize());
    // The overlapping mesh starts at 3 nm, below the top of the base at 4 nm, so it does not count
    // as lying above. The edge mesh starts at 6 nm and is listed, although its footprint shares
    // just a line with the base and no cell couples.
    ASSERT_EQ(search(*base).get_meshes_above().size(), 1u);
    EXPECT_EQ(search(*base).get_meshes_above()[0], edge.get());
    EXPECT_EQ(search(*base).get_coupled_cells_count(), 0);
    // With a count of zero the mean energy has to come out as 0, not as a division by zero.
    EXPECT_EQ(update_alone(*base, module(*base)), 0.0);
    for (size_t i = 0; i < base->Heff.linear_size(); i++) ASSERT_EQ(base->Heff[i], DBL3());
}

TEST_F(SurfExchangeTest, FieldFillsTheColumnOfNonEmptySurfaceCells)
{
    const double t = 8 * nm, J1 = -0.002;
    auto lower = layer("lower", Rect(DBL3(), DBL3(4 * nm, 4 * nm, t)), DBL3(2 * nm));
    auto upper = layer("upper", Rect(DBL3(0, 0, t), DBL3(4 * nm, 4 * nm, t + 2 * nm)), DBL3(2 * nm));
    set_param(upper->J1, J1);
    // The upper film points along z and the lower one along x, so the z field checked below can
    // come only from the neighbour's direction.
    upper->set_M([](DBL3) { return DBL3(0, 0, Ms_film); });
    // column (0, 0): a lower cell empty; column (1, 0): the surface cell empty
    lower->M.delrect(Rect(DBL3(0, 0, 2 * nm), DBL3(2 * nm, 2 * nm, 4 * nm)));
    // This empties k = 3, the layer facing the upper film, so column (1, 0) has no surface cell to
    // couple and the count drops from 4 to 3.
    lower->M.delrect(Rect(DBL3(2 * nm, 0, 6 * nm), DBL3(4 * nm, 2 * nm, 8 * nm)));
    ASSERT_FALSE(module(*lower).Initialize());
    EXPECT_EQ(search(*lower).get_coupled_cells_count(), 3);
    update_alone(*lower, module(*lower));
    // The surface coupling is spread over the full thickness of 8 nm, not over one 2 nm cell. The
    // emptied cell k = 1 of column (0, 0) does not shorten the column and receives the field as
    // well.
    const DBL3 H(0, 0, J1 / (mu0 * Ms_film * t));
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(lower->Heff[lower->M.index(0, 0, k)], H) << k;
        EXPECT_EQ(lower->Heff[lower->M.index(1, 0, k)], DBL3()) << k;
        EXPECT_EQ(lower->Heff[lower->M.index(1, 1, k)], H) << k;
    }
}

TEST_F(SurfExchangeTest, FineCellsOverCoarseCells)
{
    auto coarse = layer("coarse", Rect(DBL3(), DBL3(8 * nm, 8 * nm, 4 * nm)), DBL3(4 * nm));
    auto fine = layer("fine", Rect(DBL3(0, 0, 4 * nm), DBL3(8 * nm, 8 * nm, 6 * nm)), DBL3(2 * nm));
    // each coarse cell of the top layer has its own direction
    coarse->set_M([](DBL3 r) { return DBL3(std::cos(r.x * 1e8 + r.y * 3e8), std::sin(r.x * 1e8 + r.y * 3e8), 0) * Ms_film; });
    ASSERT_FALSE(module(*fine).Initialize());
    ASSERT_FALSE(module(*coarse).Initialize());
    EXPECT_EQ(search(*fine).get_coupled_cells_count(), 16);
    EXPECT_EQ(search(*coarse).get_coupled_cells_count(), 4);
    update_alone(*fine, module(*fine));
    const double J1 = fine->J1.current_value, t = 2 * nm;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            // Two fine cells fit along a coarse one, so i = 0, 1 belong to coarse cell 0 and i =
            // 2, 3 to coarse cell 1.
            const DBL3 u = coarse->M[coarse->M.index(i / 2, j / 2, 0)].normalized();
            EXPECT_LT(relative_difference(fine->Heff[fine->M.index(i, j, 0)], u * (J1 / (mu0 * Ms_film * t)), -J1 / (mu0 * Ms_film * t)), 1e-12);
        }
    // the coarse cell couples to the fine cell over its centre, (1, 1) for coarse (0, 0)
    fine->set_M([](DBL3 r) { return DBL3(0, r.x < 4 * nm ? 1 : -1, 0) * Ms_film; });
    update_alone(*coarse, module(*coarse));
    // The field is parallel to J1 u, so its product with J1 has the sign of u.y for either sign of
    // J1. Coarse cell 0 looks at fine cells with +y, coarse cell 1 at fine cells with -y.
    EXPECT_GT(coarse->Heff[coarse->M.index(0, 0, 0)].y * J1, 0.0);
    EXPECT_LT(coarse->Heff[coarse->M.index(1, 0, 0)].y * J1, 0.0);
}

TEST_F(SurfExchangeTest, BiquadraticFieldIsTheEnergyGradient)
{
    using namespace surfexchange_cell;
    const double J1 = -0.001, J2 = 0.0007, t = 3 * nm, d = 1e-6;
    // m is deliberately no unit vector (|m|² = 0.94), so its three components can be varied
    // independently; u is normalised.
    const DBL3 m(0.6, -0.3, 0.7), u = DBL3(0.2, 0.9, -0.4).normalized();
    const Contact<double> c = with_ferromagnet(J1, J2, Ms_film, t, m, u);
    for (int a = 0; a < 3; a++) {
        DBL3 dm;
        (a == 0 ? dm.x : a == 1 ? dm.y : dm.z) = d;
        // Central difference of the energy density. The field must equal -(dE/dm) / (μ0 Ms), which
        // ties the returned H and e to each other for both constants at once.
        const double grad = (with_ferromagnet(J1, J2, Ms_film, t, m + dm, u).e - with_ferromagnet(J1, J2, Ms_film, t, m - dm, u).e) / (2 * d);
        const double H = a == 0 ? c.H.x : a == 1 ? c.H.y : c.H.z;
        EXPECT_NEAR(H, -grad / (mu0 * Ms_film), 1e-7 * std::fabs(J2 / (mu0 * Ms_film * t))) << a;
    }
    // 90°: nothing
    EXPECT_EQ(with_ferromagnet(0.0, J2, Ms_film, t, DBL3(1, 0, 0), DBL3(0, 1, 0)).e, 0.0);
}

TEST_F(SurfExchangeTest, EnergyChangeMatchesTheEnergy)
{
    auto lower = layer("lower", Rect(DBL3(), DBL3(6 * nm, 4 * nm, 2 * nm)), DBL3(2 * nm));
    auto upper = layer("upper", Rect(DBL3(0, 0, 2 * nm), DBL3(6 * nm, 4 * nm, 6 * nm)), DBL3(2 * nm));
    auto top = layer("top", Rect(DBL3(0, 0, 6 * nm), DBL3(6 * nm, 4 * nm, 8 * nm)), DBL3(2 * nm));
    for (ModuleTestMesh* m : {lower.get(), upper.get(), top.get()}) {
        // A biquadratic constant other than zero makes both terms take part in the energy change.
        set_param(m->J2, 0.0004);
        m->set_M_random(rng);
    }
    Modules& mod = module(*upper);
    ASSERT_FALSE(mod.Initialize());
    const int count = search(*upper).get_coupled_cells_count();
    // The middle mesh couples through both faces: 3 x 2 = 6 cells at the bottom and 6 at the top.
    ASSERT_EQ(count, 12);
    const double V = 8e-27, nz = 2;
    const double e0 = update_alone(*upper, mod);
    for (int c : {1, 8, 11}) {  // bottom layer, top layer, top layer (3 x 2 x 2 cells)
        const DBL3 trial = DBL3(0.3, -0.8, 0.5) * 7e5, old = upper->M[c];
        const double dE = mod.GetEnergyChange(c, trial);
        // The change was asked for while the old moment was still in place. The old moment is put
        // back after the update, so e0 stays the reference for the next cell.
        upper->M[c] = trial;
        const double e1 = update_alone(*upper, mod);
        upper->M[c] = old;
        // The module returns a mean energy density over the coupled cells, with the full thickness
        // in the divisor. Multiplying by the 12 coupled cells and the column volume of two cells,
        // V nz = 1.6e-26 m³, turns it into joules.
        EXPECT_NEAR(dE, (e1 - e0) * count * V * nz, 1e-9 * std::fabs(e0) * count * V * nz) << c;
    }
    // a zero trial moment gives the cell's energy
    EXPECT_NE(mod.GetEnergyChange(1, DBL3()), 0.0);
}

TEST_F(SurfExchangeTest, TwoSublatticeMeshOverAFerromagnet)
{
    const double t = 2 * nm;
    auto fm = layer("fm", Rect(DBL3(), DBL3(4 * nm, 4 * nm, t)), DBL3(2 * nm));
    auto afm = layer("afm", Rect(DBL3(0, 0, t), DBL3(4 * nm, 4 * nm, 2 * t)), DBL3(2 * nm), MESHTYPE_ANTIFERROMAGNETIC);
    set_param(afm->J1, -0.001);
    set_param(afm->J2, 0.0);
    Modules& mod = module(*afm);
    ASSERT_NE(dynamic_cast<SurfExchange_AFM*>(&mod), nullptr);
    // Selects this module for both displays before Initialize, since its energy per cell is read
    // below.
    afm->Module_Heff_Display = MOD_SURFEXCHANGE;
    afm->Module_Energy_Display = MOD_SURFEXCHANGE;
    ASSERT_FALSE(mod.Initialize());
    // Sub-lattice A is parallel to the ferromagnet and has 0.001 / t; B has nothing because J2 is
    // 0. The mean over the two is half of A's value, 2.5e5 J/m³.
    EXPECT_NEAR(update_alone(*afm, mod), 0.0005 / t, 1e-12 / t);
    for (size_t i = 0; i < afm->Heff.linear_size(); i++) {
        ASSERT_LT(relative_difference(afm->Heff[i], DBL3(-0.001 / (mu0 * Ms_film * t), 0, 0), 1.0), 1e-9);
        ASSERT_EQ(afm->Heff2[i], DBL3());
        ASSERT_NEAR(mod.Module_energy[i], 0.001 / t, 1e-9);
        ASSERT_EQ(mod.Module_energy2[i], 0.0);
    }
    // On a two-sub-lattice mesh the form with a single trial moment reports no change.
    EXPECT_EQ(mod.GetEnergyChange(0, DBL3(1, 0, 0)), 0.0);

    // the ferromagnet below sees (J1 uA + J2 uB)/(μ0 Ms_film t) with the upper constants
    set_param(afm->J2, 0.0003);
    ASSERT_FALSE(module(*fm).Initialize());
    update_alone(*fm, module(*fm));
    // Here J2 couples linearly to the second sub-lattice instead of acting as a biquadratic
    // constant. With uA = +x and uB = -x the two terms add up to -0.001 - 0.0003 = -0.0013.
    EXPECT_LT(relative_difference(fm->Heff[0], DBL3((-0.001 - 0.0003) / (mu0 * Ms_film * t), 0, 0), 1.0), 1e-9);
}

}  // namespace
