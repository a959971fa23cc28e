// The demag-factor module: field and energy of fixed factors, two sub-lattices, empty cells,
// Monte Carlo energy change, and agreement with the convolution for a prism's factors.

#include "demag/demag_test_support.h"
#include "demag_module_support.h"

using namespace demagmod;
using namespace demag_test;

namespace {

// A missing or mistyped module comes back as null through the dynamic_cast, and the failed EXPECT
// does not stop the caller.
Demag_N* add_demag_n(Mesh& mesh)
{
    EXPECT_FALSE(mesh.AddModule(MOD_DEMAG_N));
    return dynamic_cast<Demag_N*>(mesh.GetModule(MOD_DEMAG_N));
}

}  // namespace

TEST_F(DemagModuleTest, DemagFactorsField)
{
    struct Case {
        // Only the x and y factors are set; the z factor expected is what remains of a sum of 1,
        // as 1 - 0.1 - 0.25 = 0.65 in the last case.
        DBL2 Nxy;
        DBL3 factors;
    } cases[] = {{DBL2(0, 0), DBL3(0, 0, 1)}, {DBL2(1.0 / 3, 1.0 / 3), DBL3(1.0 / 3, 1.0 / 3, 1.0 / 3)}, {DBL2(0.1, 0.25), DBL3(0.1, 0.25, 0.65)}};
    for (const Case& c : cases) {
        auto mesh = make_mesh(downer, SZ3(3, 2, 1), DBL3(1e-9));
        mesh->Nxy.current_value = c.Nxy;
        Demag_N* d = add_demag_n(*mesh);
        ASSERT_TRUE(d);
        ASSERT_FALSE(d->Initialize());
        const DBL3 m(3e5, -4e5, 5e5);
        mesh->M.set(m);
        zero(mesh->Heff);
        const double e = d->UpdateField();
        for (const DBL3& H : mesh->Heff.get_vector()) {
            EXPECT_NEAR(H.x, -c.factors.x * m.x, 1e-9);
            EXPECT_NEAR(H.y, -c.factors.y * m.y, 1e-9);
            EXPECT_NEAR(H.z, -c.factors.z * m.z, 1e-9);
        }
        const double expected = MU0 / 2 * (c.factors.x * m.x * m.x + c.factors.y * m.y * m.y + c.factors.z * m.z * m.z);
        EXPECT_NEAR(e, expected, 1e-12 * expected);

        // Monte Carlo: the present energy (positive) for a zero trial value, else the change
        const double V = 1e-27;
        // A zero trial value asks for the cell's own energy, so the result is +V * expected and
        // not a change to zero magnetisation.
        EXPECT_NEAR(d->GetEnergyChange(0, DBL3()), V * expected, 1e-12 * V * expected);
        const DBL3 Mnew(0, 0, 8e5);
        // 64e10 is the square of Mnew.z; with factors (0, 0, 1) the change is MU0 / 2 * (64e10 -
        // 25e10) * V.
        const double Enew = MU0 / 2 * c.factors.z * 64e10;
        // The tolerance scales with the larger energy, since the difference of the two loses
        // digits.
        EXPECT_NEAR(d->GetEnergyChange(0, Mnew), V * (Enew - expected), 1e-12 * V * std::max(Enew, expected));
    }
}

TEST_F(DemagModuleTest, DemagFactorsSublatticesAndEmptyCells)
{
    auto mesh = make_mesh(downer, SZ3(3, 2, 1), DBL3(1e-9), true);
    mesh->Nxy.current_value = DBL2(0.2, 0.3);
    Demag_N* d = add_demag_n(*mesh);
    ASSERT_FALSE(d->Initialize());
    mesh->M.set(DBL3(1e5, 2e5, 3e5));
    // M2 is exactly -M, so the average of the sub-lattices is zero and the checks can ask for
    // equality without a tolerance.
    mesh->M2.set(DBL3(-1e5, -2e5, -3e5));
    zero(mesh->Heff);
    zero(mesh->Heff2);
    EXPECT_EQ(d->UpdateField(), 0.0);
    for (const DBL3& H : mesh->Heff.get_vector()) EXPECT_EQ(H, DBL3());
    for (const DBL3& H : mesh->Heff2.get_vector()) EXPECT_EQ(H, DBL3());

    auto empty = make_mesh(downer, SZ3(3, 2, 1), DBL3(1e-9));
    Demag_N* de = add_demag_n(*empty);
    // The rectangle covers the whole mesh, leaving no cell with magnetisation; even a nonzero
    // trial value must then give no energy change.
    ASSERT_FALSE(empty->delrect(Rect(DBL3(), DBL3(3e-9, 2e-9, 1e-9))));
    zero(empty->Heff);
    EXPECT_EQ(de->UpdateField(), 0.0);
    for (const DBL3& H : empty->Heff.get_vector()) EXPECT_EQ(H, DBL3());
    EXPECT_EQ(de->GetEnergyChange(0, DBL3(1e5, 0, 0)), 0.0);
}

// With the factors of a prism, the energy of uniform M equals that of the convolution.
TEST_F(DemagModuleTest, DemagFactorsOfAPrismMatchTheConvolution)
{
    const SZ3 n(6, 4, 2);
    const DBL3 h(1e-9, 1.5e-9, 2e-9);
    // The sides are 6, 6 and 4 nm, so the x and y factors are equal and z differs.
    const DBL3 Nf = prism_factors(DBL3(n.x * h.x, n.y * h.y, n.z * h.z));
    auto a = make_mesh(downer, n, h), b = make_mesh(downer, n, h);
    b->Nxy.current_value = DBL2(Nf.x, Nf.y);
    Demag* d = add_demag(*a);
    Demag_N* dn = add_demag_n(*b);
    ASSERT_FALSE(d->Initialize());
    ASSERT_FALSE(dn->Initialize());
    // The direction has unit length (0.2304 + 0.36 + 0.4096 = 1) and no zero component, so all
    // three factors enter the energy.
    const DBL3 m = DBL3(0.48, 0.6, 0.64) * 8e5;
    a->M.set(m);
    b->M.set(m);
    const double e = d->UpdateField(), en = dn->UpdateField();
    // Energies are compared, not fields: the convolution's field varies from cell to cell, but for
    // uniform M the energy depends only on its mean.
    EXPECT_NEAR(e, en, 1e-9 * e);
}
