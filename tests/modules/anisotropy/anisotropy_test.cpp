// Anisotropy fields against −(1/μ0) ∂ε/∂M by central differences of the energy densities as
// the physics defines them, special directions, the tensorial terms and their text form, and the
// Monte Carlo energy change.

#include "test_units.h"
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "modules/Anisotropy_Biaxial.h"
#include "modules/Anisotropy_Cubic.h"
#include "modules/Anisotropy_Tensorial.h"
#include "modules/Anisotropy_Uniaxial.h"
#include "modules/module_test_support.h"

using namespace modtest;

namespace {


// One parameter set feeds both sides of a comparison: apply() writes it to the mesh the modules
// read, and the eps functions take it directly. The axes are used as given, without normalising,
// so an axis longer than 1 scales its direction cosine in the reference formulas too.
struct Params {
    double Ms, K1, K2, K3;
    DBL3 ea1, ea2, ea3;
    std::vector<DBL4> Kt;
};

// the energy densities as functions of M
double eps_uniaxial(const Params& p, const DBL3& M)
{
    // The cosine divides by the constant Ms, not by the length of M, so the energy is a plain
    // polynomial in the three components of M and its gradient also has a part along M.
    const double a = M * p.ea1 / p.Ms, s = 1 - a * a;
    return p.K1 * s + p.K2 * s * s;
}
double eps_biaxial(const Params& p, const DBL3& M)
{
    // Only the first axis carries the uniaxial K1 term; K2 weighs the product of the squared
    // cosines on the other two.
    const double a = M * p.ea1 / p.Ms, b = M * p.ea2 / p.Ms, c = M * p.ea3 / p.Ms;
    return p.K1 * (1 - a * a) + p.K2 * b * b * c * c;
}
double eps_cubic(const Params& p, const DBL3& M)
{
    const double a = M * p.ea1 / p.Ms, b = M * p.ea2 / p.Ms, c = M * p.ea3 / p.Ms;
    return p.K1 * (a * a * b * b + b * b * c * c + a * a * c * c) + p.K2 * a * a * b * b * c * c;
}
double eps_tensorial(const Params& p, const DBL3& M)
{
    const double a = M * p.ea1 / p.Ms, b = M * p.ea2 / p.Ms, c = M * p.ea3 / p.Ms;
    double e = 0;
    for (const DBL4& t : p.Kt) {
        // Each term is (coefficient, power of a, power of b, power of c). The cast truncates the
        // sum of powers: 1.5 + 1 + 0 = 2.5 becomes order 2 and picks K1. Orders other than 2, 4
        // and 6 take the coefficient itself as the energy density, so (3e3, 1, 0, 0) adds 3e3 a.
        const int order = (int)(t.y + t.z + t.t);
        const double C = order == 2 ? t.x * p.K1 : order == 4 ? t.x * p.K2 : order == 6 ? t.x * p.K3 : t.x;
        // std::pow(0, 0) is 1, so an axis with power 0 drops out even when its cosine is zero. A
        // fractional power needs a non-negative cosine, otherwise the result is NaN.
        e += C * std::pow(a, t.y) * std::pow(b, t.z) * std::pow(c, t.t);
    }
    return e;
}

// Pairs a module with its reference energy so that one loop can check all four. make returns a
// bare new pointer, and the caller has to take ownership.
struct Kind {
    const char* name;
    std::function<Modules*(Mesh*)> make;
    double (*eps)(const Params&, const DBL3&);
};

const Kind kinds[] = {
    {"Anisotropy_Uniaxial", [](Mesh* m) -> Modules* { return new Anisotropy_Uniaxial(m); }, eps_uniaxial},
    {"Anisotropy_Biaxial", [](Mesh* m) -> Modules* { return new Anisotropy_Biaxial(m); }, eps_biaxial},
    {"Anisotropy_Cubic", [](Mesh* m) -> Modules* { return new Anisotropy_Cubic(m); }, eps_cubic},
    {"Anisotropy_Tensorial", [](Mesh* m) -> Modules* { return new Anisotropy_Tensorial(m); }, eps_tensorial},
};

class AnisotropyTest : public ModuleTest {
protected:
    std::unique_ptr<ModuleTestMesh> mesh;

    // Writes through mesh, so a test must create the mesh first. Kt and Kt2 get the same list.
    void apply(const Params& p)
    {
        set_param(mesh->Ms, p.Ms);
        set_param(mesh->K1, p.K1);
        set_param(mesh->K2, p.K2);
        set_param(mesh->K3, p.K3);
        set_param(mesh->mcanis_ea1, p.ea1);
        set_param(mesh->mcanis_ea2, p.ea2);
        set_param(mesh->mcanis_ea3, p.ea3);
        mesh->Kt = mesh->Kt2 = p.Kt;
    }

    // random unnormalised M, non-orthogonal axes of other lengths than 1
    Params general_params()
    {
        // The six terms reach every choice of constant in eps_tensorial: order 2 (K1), two of
        // order 4 (K2), order 6 (K3) and two of order 1 that use their bare coefficient.
        return Params{6e5, 3e4, -2e4, 1.5e4, DBL3(1.0, 0.2, 0.1), DBL3(-0.3, 0.9, 0.2), DBL3(0.2, 0.4, 1.1),
                      {DBL4(-1, 2, 0, 0), DBL4(0.5, 1, 1, 2), DBL4(2, 2, 2, 0), DBL4(3e3, 1, 0, 0), DBL4(1.5, 2, 2, 2), DBL4(0.7, 0, 0, 1)}};
    }
};

TEST_F(AnisotropyTest, FieldIsMinusTheEnergyGradient)
{
    mesh = make_mesh("m", Rect(DBL3(), DBL3(6, 4, 2) * nm), DBL3(2 * nm));
    const Params p = general_params();
    apply(p);
    mesh->set_M_random(rng);
    mesh->Module_Energy_Display = 0;
    for (const Kind& kind : kinds) {
        std::unique_ptr<Modules> module(kind.make(mesh.get()));
        ASSERT_FALSE(module->Initialize()) << kind.name;
        const double e = update_alone(*mesh, *module);

        double e_sum = 0;
        for (size_t c = 0; c < mesh->M.linear_size(); c++) {
            const DBL3 M = mesh->M[c];
            e_sum += kind.eps(p, M);
            // The truncation error of a central difference goes with (d / Ms)² = 1e-8, which stays
            // below the 1e-6 allowed for the field.
            const double d = 1e-4 * p.Ms;
            DBL3 grad;
            for (int axis = 0; axis < 3; axis++) {
                DBL3 step;
                (axis == 0 ? step.x : axis == 1 ? step.y : step.z) = d;
                const double g = (kind.eps(p, M + step) - kind.eps(p, M - step)) / (2 * d);
                (axis == 0 ? grad.x : axis == 1 ? grad.y : grad.z) = g;
            }
            const DBL3 H_expected = grad * (-1.0 / mu0);
            // The added 1.0 keeps the scale above zero in a cell whose expected field vanishes.
            EXPECT_LT(relative_difference(mesh->Heff[c], H_expected, H_expected.norm() + 1.0), 1e-6) << kind.name << " cell " << c;
        }
        // The module's energy is compared with the mean density over the cells. The tolerance
        // follows the sum instead, so with six cells it is 6e-12 of the mean.
        EXPECT_NEAR(e, e_sum / mesh->M.linear_size(), 1e-12 * std::fabs(e_sum)) << kind.name;
    }
}

TEST_F(AnisotropyTest, EnergyChangeIsTheChangeOfTheMeshEnergy)
{
    mesh = make_mesh("m", Rect(DBL3(), DBL3(6, 4, 2) * nm), DBL3(2 * nm));
    apply(general_params());
    mesh->set_M_random(rng);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<Modules> module(kind.make(mesh.get()));
        ASSERT_FALSE(module->Initialize());
        expect_energy_change_matches(*mesh, *module, false, rng);
        // a zero trial moment gives the present energy, an empty cell nothing
        const double V = 8 * nm * nm * nm;
        // The result is an energy in joules, not a density, hence the factor V, the volume of a 2
        // nm cube. The 1e-40 keeps the tolerance positive if the cell's energy happens to be zero.
        EXPECT_NEAR(module->GetEnergyChange(3, DBL3()), kind.eps(general_params(), mesh->M[3]) * V, 1e-12 * std::fabs(kind.eps(general_params(), mesh->M[3]) * V) + 1e-40);
    }
}

TEST_F(AnisotropyTest, SpecialDirections)
{
    mesh = make_mesh("m", Rect(DBL3(), DBL3(2, 2, 2) * nm), DBL3(2 * nm));
    const double Ms = 8e5, K1 = 4e4, K2 = 9e3;
    apply(Params{Ms, K1, K2, 0.0, DBL3(1, 0, 0), DBL3(0, 1, 0), DBL3(0, 0, 1), {}});
    const double r3 = 1 / std::sqrt(3.0);

    // cubic body diagonal: ε = K1/3 + K2/27, H = −(2/(μ0 Ms))(2K1/(3√3) + K2/(9√3))(1, 1, 1)
    mesh->set_M([&](DBL3) { return DBL3(r3, r3, r3) * Ms; });
    Anisotropy_Cubic cubic(mesh.get());
    ASSERT_FALSE(cubic.Initialize());
    // Each squared cosine is 1/3, so the three pair products sum to 3 · 1/9 = 1/3 and the triple
    // product is 1/27: 13333.3 + 333.3 = 13666.7 here.
    EXPECT_NEAR(update_alone(*mesh, cubic), K1 / 3 + K2 / 27, 1e-12 * K1);
    // Negative for positive K1 and K2: the field opposes M, the body diagonal being a hard
    // direction.
    const double Hc = -(2 / (mu0 * Ms)) * (2 * K1 / (3 * std::sqrt(3.0)) + K2 / (9 * std::sqrt(3.0)));
    EXPECT_LT(relative_difference(mesh->Heff[0], DBL3(Hc, Hc, Hc), std::fabs(Hc)), 1e-12);

    // uniaxial along and perpendicular to the axis
    Anisotropy_Uniaxial uni(mesh.get());
    ASSERT_FALSE(uni.Initialize());
    mesh->set_M([&](DBL3) { return DBL3(Ms, 0, 0); });
    // With a = 1 the factor 1 − a² is zero and both terms vanish, so the tolerance has to be
    // absolute.
    EXPECT_NEAR(update_alone(*mesh, uni), 0.0, 1e-9);
    // K2 is absent because its derivative keeps a factor 1 − a², which is zero along the axis.
    EXPECT_LT(relative_difference(mesh->Heff[0], DBL3(2 * K1 / (mu0 * Ms), 0, 0), K1 / (mu0 * Ms)), 1e-12);
    // M changes without another Initialize, so the module has to read the moments at each update.
    mesh->set_M([&](DBL3) { return DBL3(0, Ms, 0); });
    EXPECT_NEAR(update_alone(*mesh, uni), K1 + K2, 1e-9);
    // Every term of the gradient carries a factor a, which is zero here, so the energy is at its
    // maximum but there is no field.
    EXPECT_LT(mesh->Heff[0].norm(), 1e-9);
}

TEST_F(AnisotropyTest, TwoSublatticesAntiparallelMatchTheFerromagnet)
{
    mesh = make_mesh("m", Rect(DBL3(), DBL3(4, 2, 2) * nm), DBL3(2 * nm));
    auto afm = make_mesh("a", Rect(DBL3(), DBL3(4, 2, 2) * nm), DBL3(2 * nm), MESHTYPE_ANTIFERROMAGNETIC);
    const Params p = general_params();
    apply(p);
    set_param(afm->Ms_AFM, DBL2(p.Ms, p.Ms));
    set_param(afm->K1_AFM, DBL2(p.K1, p.K1));
    set_param(afm->K2_AFM, DBL2(p.K2, p.K2));
    set_param(afm->K3_AFM, DBL2(p.K3, p.K3));
    set_param(afm->mcanis_ea1, p.ea1);
    set_param(afm->mcanis_ea2, p.ea2);
    set_param(afm->mcanis_ea3, p.ea3);
    afm->Kt = afm->Kt2 = p.Kt;
    mesh->set_M_random(rng);
    // Both meshes have the same rectangle and cell size, so index i is the same cell in each.
    for (size_t i = 0; i < mesh->M.linear_size(); i++) {
        afm->M[i] = mesh->M[i];
        afm->M2[i] = -mesh->M[i];
    }
    for (const Kind& kind : kinds) {
        std::unique_ptr<Modules> fm_module(kind.make(mesh.get())), afm_module(kind.make(afm.get()));
        ASSERT_FALSE(fm_module->Initialize());
        ASSERT_FALSE(afm_module->Initialize());
        const double e_fm = update_alone(*mesh, *fm_module), e_afm = update_alone(*afm, *afm_module);
        for (size_t i = 0; i < mesh->M.linear_size(); i++) {
            EXPECT_LT(relative_difference(afm->Heff[i], mesh->Heff[i], mesh->Heff[i].norm() + 1.0), 1e-12) << kind.name;
        }
        // the energy is even in M for every term but the odd tensorial ones
        if (std::string(kind.name) != "Anisotropy_Tensorial") {
            // Both sub-lattices have the energy of the ferromagnet, and the result must equal it
            // once; a plain sum over the two would give twice as much.
            EXPECT_NEAR(e_afm, e_fm, 1e-12 * std::fabs(e_fm)) << kind.name;
        }
    }
}

TEST_F(AnisotropyTest, TensorialTermsTakeTheirConstantByOrder)
{
    mesh = make_mesh("m", Rect(DBL3(), DBL3(2, 2, 2) * nm), DBL3(2 * nm));
    const double Ms = 8e5, K1 = 4e4;
    apply(Params{Ms, K1, 0.0, 0.0, DBL3(1, 0, 0), DBL3(0, 1, 0), DBL3(0, 0, 1), {DBL4(-1, 2, 0, 0)}});
    mesh->set_M([&](DBL3) { return DBL3(0.6, 0.8, 0.0) * Ms; });
    Anisotropy_Tensorial tens(mesh.get());
    Anisotropy_Uniaxial uni(mesh.get());
    ASSERT_FALSE(tens.Initialize());
    ASSERT_FALSE(uni.Initialize());
    // d = −1, n1 = 2: the uniaxial K1 field, an energy lower by K1
    const double e_tens = update_alone(*mesh, tens);
    // Copied because the next update overwrites the mesh's shared Heff.
    const DBL3 H_tens = mesh->Heff[0];
    const double e_uni = update_alone(*mesh, uni);
    EXPECT_LT(relative_difference(H_tens, mesh->Heff[0], mesh->Heff[0].norm()), 1e-12);
    // With a = 0.6 the tensorial term gives −4e4 · 0.36 = −14400 and the uniaxial one 4e4 · 0.64 =
    // 25600, which differ by K1 = 40000. A constant offset leaves the field unchanged.
    EXPECT_NEAR(e_tens, e_uni - K1, 1e-9);

    // powers summing to 2.5 take K1
    mesh->Kt = {DBL4(2, 1.5, 1, 0)};
    // The third cosine is zero but has power 0, so it contributes a factor 1. Neither this change
    // of the list nor the clearing below is followed by an Initialize here.
    EXPECT_NEAR(update_alone(*mesh, tens), 2 * K1 * std::pow(0.6, 1.5) * 0.8, 1e-9);
    // an empty list: nothing
    mesh->Kt.clear();
    EXPECT_EQ(update_alone(*mesh, tens), 0.0);
    EXPECT_EQ(mesh->Heff[0].norm(), 0.0);
}

TEST_F(AnisotropyTest, TensorialTermsFromTextAndBack)
{
    mesh = make_mesh("m", Rect(DBL3(), DBL3(2, 2, 2) * nm), DBL3(2 * nm));
    std::vector<DBL4> terms;
    // Seven tokens give five terms: 0x2 and x-1 are dropped without an error. A missing
    // coefficient or power counts as 1, a bare number has all powers 0, and the letters may come
    // in any order.
    ASSERT_FALSE(read_tensorial_anisotropy_terms("-x2  2x1y1 3 0x2 x-1 y 1.5z3x", terms));
    const std::vector<DBL4> expected = {DBL4(-1, 2, 0, 0), DBL4(2, 1, 1, 0), DBL4(3, 0, 0, 0), DBL4(1, 0, 1, 0), DBL4(1.5, 1, 0, 3)};
    EXPECT_EQ(terms, expected);

    ASSERT_FALSE(mesh->set_tensorial_anisotropy(terms));
    EXPECT_EQ(mesh->Kt, expected);
    EXPECT_EQ(mesh->Kt2, expected);
    const std::string text = mesh->get_tensorial_anisotropy_string();
    // The text form spells out every coefficient and power, including those the input left
    // implicit, and must read back to the same terms.
    EXPECT_EQ(text, "-1x2y0z0 2x1y1z0 3x0y0z0 1x0y1z0 1.5x1y0z3");
    std::vector<DBL4> again;
    ASSERT_FALSE(read_tensorial_anisotropy_terms(text, again));
    EXPECT_EQ(again, expected);

    for (const char* bad : {"2xq", "abc", "2x1.5", "1e5x2y"}) {
        // Starts filled so that a refused string that clears or partly overwrites the output is
        // noticed.
        std::vector<DBL4> kept = expected;
        // The last string is the valid one, showing that an exponent in the coefficient is
        // accepted. Fractional powers such as 2x1.5 are refused as text, although a list set
        // directly on the mesh may hold them.
        const bool is_bad = std::string(bad) != "1e5x2y";
        EXPECT_EQ(read_tensorial_anisotropy_terms(bad, kept).error_code, is_bad ? ERRCODE_INCORRECTVALUE : 0) << bad;
        if (is_bad) {
            EXPECT_EQ(kept, expected) << bad;
        }
    }
}

TEST_F(AnisotropyTest, ConfigurationMessagesAndSchema)
{
    mesh = make_mesh("m", Rect(DBL3(), DBL3(2, 2, 2) * nm), DBL3(2 * nm));
    Anisotropy_Tensorial tens(mesh.get());
    Anisotropy_Cubic cubic(mesh.get());
    ASSERT_FALSE(tens.Initialize());
    ASSERT_FALSE(cubic.Initialize());
    // A changed parameter value leaves the tensorial module initialised but resets the cubic one;
    // only the changed dependence below resets the tensorial module.
    tens.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE);
    cubic.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE);
    EXPECT_TRUE(tens.initialized);
    EXPECT_FALSE(cubic.initialized);
    tens.UpdateConfiguration(CONFIGCHANGE_PARAMDEPENDENCE);
    EXPECT_FALSE(tens.initialized);

    EXPECT_EQ(tens.schema_mismatch("Anisotropy_Tensorial"), "");
    EXPECT_EQ(cubic.schema_mismatch("Anisotropy_Cubic"), "");
    EXPECT_EQ(Anisotropy_Uniaxial(mesh.get()).schema_mismatch("Anisotropy_Uniaxial"), "");
    EXPECT_EQ(Anisotropy_Biaxial(mesh.get()).schema_mismatch("Anisotropy_Biaxial"), "");
    for (int id : {MOD_ANIUNI, MOD_ANICUBI, MOD_ANIBI, MOD_ANITENS}) {
        ASSERT_FALSE(mesh->AddModule(id)) << id;
        // Looked up straight after its own AddModule, so the check does not depend on whether the
        // modules can be set together.
        EXPECT_NE(mesh->GetModule(id), nullptr) << id;
    }
}

}  // namespace
