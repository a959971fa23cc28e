// Spin transport across a normal-metal/ferromagnet contact with interface conductances: the 3x3
// algebra of the contact step, the interface conductance functions against the maps they stand
// for, the potential step reducing to the continuous one, the interface resistance of a stack,
// and the interfacial torque against the interfacial field.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "transport/transport_test_support.h"

namespace {

using transporttest::TransportTest;
using modtest::ModuleTestMesh;
using modtest::set_param;
using transporttest::GAMMA;
using transporttest::MUB_E;

constexpr double HBAR_E = 6.5821194172e-16;

double max_entry_difference(const DBL33& A, const DBL33& B)
{
    const DBL33 d = mat33_difference(A, B);
    return std::max({std::fabs(d.x.x), std::fabs(d.x.y), std::fabs(d.x.z), std::fabs(d.y.x), std::fabs(d.y.y), std::fabs(d.y.z),
                     std::fabs(d.z.x), std::fabs(d.z.y), std::fabs(d.z.z)});
}

TEST(ThreeByThreeAlgebra, ProductInverseAndSingularBound)
{
    const DBL33 A(DBL3(2.0, -1.0, 0.5), DBL3(0.3, 3.0, -1.2), DBL3(-0.7, 0.4, 1.5));
    const DBL33 B(DBL3(1.0, 2.0, -3.0), DBL3(0.0, -1.5, 0.25), DBL3(4.0, 0.5, 1.0));
    const DBL3 v(0.3, -1.7, 2.2);
    const DBL3 lhs = mat33_apply(mat33_product(A, B), v), rhs = mat33_apply(A, mat33_apply(B, v));
    EXPECT_LT((lhs - rhs).norm(), 1e-12 * rhs.norm());
    // the product is not commutative for these: the order of the rows and columns matters
    EXPECT_GT(max_entry_difference(mat33_product(A, B), mat33_product(B, A)), 0.1);
    EXPECT_LT(max_entry_difference(mat33_product(A, mat33_inverse(A)), mat33_identity<double>()), 1e-12);
    EXPECT_LT(max_entry_difference(mat33_product(mat33_inverse(B), B), mat33_identity<double>()), 1e-12);

    // singular, and a determinant at and just above the bound
    const DBL33 S(DBL3(1, 2, 3), DBL3(2, 4, 6), DBL3(0, 1, 1));
    EXPECT_EQ(max_entry_difference(mat33_inverse(S), DBL33()), 0.0);
    const double bound = 9.999999960041972e-13;
    const DBL33 D_at(DBL3(bound, 0, 0), DBL3(0, 1, 0), DBL3(0, 0, 1));
    EXPECT_EQ(max_entry_difference(mat33_inverse(D_at), DBL33()), 0.0);
    const DBL33 D_above(DBL3(2 * bound, 0, 0), DBL3(0, 1, 0), DBL3(0, 0, 1));
    EXPECT_NEAR(mat33_inverse(D_above).x.x, 1.0 / (2 * bound), 1e-3 / bound);
}

// a ferromagnetic test mesh whose equation of motion gives a set dM/dt everywhere
class MovingMesh : public ModuleTestMesh {
public:
    DBL3 Mdot;
    using ModuleTestMesh::ModuleTestMesh;
    DBL3 dMdt(int) override { return Mdot; }
};

class SpinInterfaceTest : public TransportTest {
protected:
    void spin_equation(bool on)
    {
        owner.sa_equation = on;
        EXPECT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_EQUATION).error_code);
    }
    void solve_all(STransport& st, double V)
    {
        for (Transport* t : st.meshTransports) EXPECT_FALSE(t->Initialize().error_code);
        solve(st, V);
    }
};

TEST_F(SpinInterfaceTest, InterfaceFunctionsAreTheMapsOfTheConductances)
{
    // ferromagnet below x = 20 nm, metal above: the metal is the top mesh, the shift has zero
    // y and z components (counted as non-negative)
    MovingMesh* fm = new MovingMesh(Rect(DBL3(), DBL3(20e-9, 10e-9, 10e-9)), DBL3(5e-9), &owner);
    meshes.emplace_back(fm);
    owner.add("f", fm);
    MetalMesh& nm = metal(Rect(DBL3(20e-9, 0, 0), DBL3(40e-9, 10e-9, 10e-9)), DBL3(5e-9), 3e6);
    Transport& tf = transport(*fm);
    Transport& tn = transport(nm);
    STransport& st = stransport();
    spin_equation(true);
    ASSERT_EQ(tf.spinSolverKind, SPINSOLVE_FERROMAGNET);
    const CMBNDInfo& contact = st.contactLists[0][0];
    ASSERT_EQ(contact.mesh_idx.y, 0u);

    const double Ms = fm->Ms.current_value;
    const DBL3 m = DBL3(0.3, -0.5, 0.8).normalized();
    fm->set_M([&](DBL3) { return m * Ms; });
    fm->V.set(0.25);
    nm.V.set(0.1);
    const double dV = 0.15;
    set_param(fm->Gi, DBL2(7e14, 7e13));  // not used: the metal is on top
    set_param(fm->Gmix, DBL2(0, 0));

    const int c1 = fm->V.index(3, 1, 1), c2 = fm->V.index(2, 1, 1);
    const DBL3 p1 = fm->V.cellidx_to_position(c1) + (contact.hshift_primary + contact.hshift_secondary) * 0.5 + (fm->V.rect.s - nm.V.rect.s);
    const DBL3 d = contact.hshift_secondary, stencil = fm->V.h;
    auto call = [&](auto fn) { return (st.*fn)(c1, c2, p1, d, stencil, tn, tf); };

    struct Case { DBL2 Gi, Gmix; double pump_eff; DBL3 Mdot; };
    const Case cases[] = {
        {DBL2(1e15, 2e14), DBL2(5e14, 3e13), 0.0, DBL3(1e9, 2e9, -1e9)},
        {DBL2(4e14, 4e14), DBL2(5e14, 3e13), 0.0, DBL3()},           // equal conductances: no spin source
        {DBL2(1e15, 2e14), DBL2(5e14, 3e13), 1.0, DBL3()},           // a magnet at rest pumps nothing
        {DBL2(1e15, 2e14), DBL2(5e14, 3e13), 0.7, DBL3(1e9, 2e9, -1e9) * (1.0 / 3e9)},
    };
    for (const Case& c : cases) {
        set_param(nm.Gi, c.Gi);
        set_param(nm.Gmix, c.Gmix);
        set_param(fm->pump_eff, c.pump_eff);
        fm->Mdot = c.Mdot * Ms;
        const double Gu = c.Gi.x, Gd = c.Gi.y, Gr = c.Gmix.x, Gim = c.Gmix.y;

        EXPECT_DOUBLE_EQ(call(&STransport::B_func_V), -(Gu + Gd));
        const DBL3 jF = call(&STransport::A_func_S_Ferromagnet), jN = call(&STransport::A_func_S_NormalMetal);
        const DBL3 j_expected = m * (dV * (Gu - Gd) * MUB_E);
        EXPECT_LT((jF - j_expected).norm(), 1e-12 * (Gu + Gd) * MUB_E * dV);
        // the pumped current: pump_eff (muB/e)(hbar/e)(Gr m x dm/dt + Gi dm/dt)
        const DBL3 mdot = c.Mdot;
        const DBL3 pumped = ((m ^ mdot) * Gr + mdot * Gim) * (c.pump_eff * MUB_E * HBAR_E);
        EXPECT_LT(((jF - jN) - pumped).norm(), 1e-9 * pumped.norm() + 1e-12 * (Gu + Gd) * MUB_E * dV);
        if (c.pump_eff == 0.0 || c.Mdot == DBL3()) {
            EXPECT_EQ(jF, jN);
        }
        if (Gu == Gd) {
            EXPECT_EQ(jF, DBL3());
            EXPECT_EQ(call(&STransport::A_func_V), 0.0);
        }

        // the matrices act on vectors as the maps they stand for
        const DBL33 BF = call(&STransport::B_func_S_Ferromagnet), BN = call(&STransport::B_func_S_NormalMetal);
        for (const DBL3& v : {DBL3(1.3, -0.2, 0.7), DBL3(-2.1, 0.9, 3.3), DBL3(0.0, 1.0, 0.0)}) {
            const DBL3 f = m * (-MUB_E * (Gu + Gd) * (m * v));
            const DBL3 nmap = f + (((v ^ m) ^ m) * Gr + (v ^ m) * Gim) * (2 * MUB_E);
            const double scale = MUB_E * (Gu + Gd + Gr + Gim) * v.norm();
            EXPECT_LT((mat33_apply(BF, v) - f).norm(), 1e-12 * scale);
            EXPECT_LT((mat33_apply(BN, v) - nmap).norm(), 1e-12 * scale);
        }
    }

    // the potential's spin flux source: (Gu - Gd)(e/muB) m . (De S / sigma jump)
    set_param(nm.Gi, DBL2(1e15, 2e14));
    fm->S.set(DBL3(1e3, 2e3, -4e3));
    nm.S.set(DBL3());
    double De = fm->De.current_value;
    const double expected = (1e15 - 2e14) * (1.0 / MUB_E) * (m * DBL3(1e3, 2e3, -4e3)) * De / fm->elC[c1];
    EXPECT_NEAR(call(&STransport::A_func_V), expected, 1e-9 * std::fabs(expected));
}

TEST_F(SpinInterfaceTest, PotentialStepWithoutInterfaceConductanceIsTheContinuousStep)
{
    ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(20e-9, 10e-9, 10e-9)), DBL3(5e-9));
    MetalMesh& nm = metal(Rect(DBL3(20e-9, 0, 0), DBL3(40e-9, 10e-9, 10e-9)), DBL3(2.5e-9), 3e6);
    Transport& tf = transport(fm);
    Transport& tn = transport(nm);
    STransport& st = stransport();
    spin_equation(true);
    for (size_t i = 0; i < fm.V.linear_size(); i++) fm.V[i] = std::sin(0.3 * i + 0.1);
    for (size_t i = 0; i < nm.V.linear_size(); i++) nm.V[i] = std::cos(0.2 * i);
    const CMBNDInfo& contact = st.contactLists[0][0];

    struct Side {
        const Transport& t;
        double a_func_sec(DBL3 p, DBL3 d, DBL3 s) const { return t.CMBND_SpinV_FluxSource_Sec(p, d, s); }
        double a_func_pri(int c1, int c2, DBL3 d) const { return t.CMBND_SpinV_FluxSource_Pri(c1, c2, d); }
        double b_func_sec(DBL3 p, DBL3 d, DBL3 s) const { return t.CMBND_SpinV_Coefficient_Sec(p, d, s); }
        double b_func_pri(int c1, int c2) const { return t.CMBND_SpinV_Coefficient_Pri(c1, c2); }
        double diff2_sec(DBL3 p, DBL3 s, DBL3 d) const { return t.CMBND_SpinV_SecondDerivative_Sec(p, s, d); }
        double diff2_pri(int c, DBL3 d) const { return t.CMBND_SpinV_SecondDerivative_Pri(c, d); }
        DBL3 bdiff(int) const { return DBL3(); }
    };
    struct NoConductance {
        double A_func(int, int, DBL3, DBL3, DBL3) const { return 42.0; }
        double B_func(int, int, DBL3, DBL3, DBL3) const { return 0.0; }
    };
    VEC_VC<double> V_cont = fm.V;
    V_cont.set_cmbnd_continuous<Transport>(nm.V, contact, &Transport::CMBND_SpinV_FluxSource_Sec, &Transport::CMBND_SpinV_FluxSource_Pri,
                                           &Transport::CMBND_SpinV_Coefficient_Sec, &Transport::CMBND_SpinV_Coefficient_Pri,
                                           &Transport::CMBND_SpinV_SecondDerivative_Sec, &Transport::CMBND_SpinV_SecondDerivative_Pri, tn,
                                           tf, true);
    const VEC_VC<double> V0 = fm.V;
    fm.V.set_cmbnd_continuousflux(nm.V, contact, Side{tn}, Side{tf}, NoConductance{});
    int changed = 0;
    for (size_t i = 0; i < fm.V.linear_size(); i++) {
        EXPECT_EQ(fm.V[i], V_cont[i]) << i;
        changed += fm.V[i] != V0[i];
    }
    EXPECT_GT(changed, 0);
}

TEST_F(SpinInterfaceTest, InterfaceResistanceAndSpinAccumulationOfAStack)
{
    // ferromagnet/metal bar along x, cross section A; with spin sources off and Gup = Gdown the
    // stack resistance is the bulk one plus 1 / (A (Gup + Gdown))
    const double x1 = 20e-9, x2 = 40e-9, w = 4e-9, A = w * w;
    ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(x1, w, w)), DBL3(2e-9, 2e-9, 2e-9));
    MetalMesh& nm = metal(Rect(DBL3(x1, 0, 0), DBL3(x2, w, w)), DBL3(2e-9, 2e-9, 2e-9), 3e6);
    fm.set_M([&](DBL3) { return DBL3(fm.Ms.current_value, 0, 0); });
    for (Mesh* m : {(Mesh*)&fm, (Mesh*)&nm})
        for (auto* p : {&m->SHA, &m->iSHA, &m->betaD, &m->cpump_eff, &m->the_eff}) set_param(*p, 0.0);
    transport(fm);
    transport(nm);
    STransport& st = stransport();
    x_electrodes(st, Rect(DBL3(), DBL3(x2, w, w)));
    spin_equation(true);
    st.SetChargeSolverConfig(1e-12, 20000);
    st.SetSpinSolverConfig(1e-12, 20000);
    st.SetSORDamping(DBL2(1.6, 1.6));
    const double R_bulk = x1 / (7e6 * A) + (x2 - x1) / (3e6 * A);

    set_param(fm.P, 0.0);
    const double G = 2e14;
    set_param(nm.Gi, DBL2(G, G));
    solve_all(st, 0.01);
    EXPECT_NEAR(st.GetResistance(), R_bulk + 1.0 / (A * 2 * G), 0.01 * R_bulk);

    // with the interface alone polarising the current (P = 0 in the bulk), swapping the two
    // conductances reverses S and keeps the resistance
    auto run = [&](DBL2 Gi) {
        set_param(nm.Gi, Gi);
        fm.S.set(DBL3());
        nm.S.set(DBL3());
        solve_all(st, 0.01);
        for (int k = 0; k < 20; k++) st.SolvePoisson_Spin();
        return std::make_pair(st.GetResistance(), nm.S[nm.S.index(1, 0, 0)]);
    };
    const auto [R1, S1] = run(DBL2(6e14, 2e14));
    const auto [R2, S2] = run(DBL2(2e14, 6e14));
    ASSERT_GT(S1.norm(), 0.0);
    EXPECT_NEAR(R1, R2, 1e-3 * R1);
    EXPECT_LT((S1 + S2).norm(), 1e-6 * S1.norm());
}

TEST_F(SpinInterfaceTest, LargeInterfaceConductancesApproachTheContinuousContact)
{
    // equal conductivity and diffusion constant on both sides
    const double x1 = 20e-9, x2 = 40e-9, w = 4e-9;
    ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(x1, w, w)), DBL3(2e-9, 2e-9, 2e-9));
    MetalMesh& nm = metal(Rect(DBL3(x1, 0, 0), DBL3(x2, w, w)), DBL3(2e-9, 2e-9, 2e-9), 7e6);
    fm.set_M([&](DBL3) { return DBL3(0, fm.Ms.current_value, 0); });
    for (Mesh* m : {(Mesh*)&fm, (Mesh*)&nm}) {
        for (auto* p : {&m->SHA, &m->iSHA, &m->betaD, &m->cpump_eff, &m->the_eff}) set_param(*p, 0.0);
        set_param(m->De, 1e-2);
    }
    set_param(fm.P, 0.5);
    transport(fm);
    transport(nm);
    STransport& st = stransport();
    x_electrodes(st, Rect(DBL3(), DBL3(x2, w, w)));
    spin_equation(true);
    st.SetChargeSolverConfig(1e-12, 20000);
    st.SetSpinSolverConfig(1e-12, 20000);
    st.SetSORDamping(DBL2(1.6, 1.6));
    auto run = [&](DBL2 Gi, DBL2 Gmix) {
        set_param(nm.Gi, Gi);
        set_param(nm.Gmix, Gmix);
        fm.S.set(DBL3());
        nm.S.set(DBL3());
        solve_all(st, 0.01);
        for (int k = 0; k < 20; k++) st.SolvePoisson_Spin();
        return std::make_pair(nm.S[nm.S.index(1, 0, 0)], fm.S[fm.S.index(5, 0, 0)]);
    };
    const auto [Sn0, Sf0] = run(DBL2(1e15, 1e15), DBL2());  // continuous
    ASSERT_GT(Sn0.norm(), 0.0);
    double previous = 1e300;
    for (double G : {1e15, 1e16, 1e17}) {
        const auto [Sn, Sf] = run(DBL2(G, G), DBL2(G, 0.0));
        const double dev = (Sn - Sn0).norm() + (Sf - Sf0).norm();
        EXPECT_LT(dev, previous) << G;
        previous = dev;
    }
    EXPECT_LT(previous, 0.02 * Sn0.norm());
}

TEST_F(SpinInterfaceTest, SingularSpinSystemSetsTheBoundaryCellToZero)
{
    ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(20e-9, 10e-9, 10e-9)), DBL3(5e-9));
    MetalMesh& nm = metal(Rect(DBL3(20e-9, 0, 0), DBL3(40e-9, 10e-9, 10e-9)), DBL3(5e-9), 3e6);
    transport(fm);
    transport(nm);
    STransport& st = stransport();
    spin_equation(true);
    fm.S.set(DBL3(1, 2, 3));
    nm.S.set(DBL3(4, 5, 6));
    // no coupling on the primary side and no interface conductance: the 3x3 system is singular
    struct Side {
        DBL3 a_func_sec(DBL3, DBL3, DBL3) const { return DBL3(1, 1, 1); }
        DBL3 a_func_pri(int, int, DBL3) const { return DBL3(1, 1, 1); }
        double b_func_sec(DBL3, DBL3, DBL3) const { return -1.0; }
        double b_func_pri(int, int) const { return 0.0; }
        DBL3 diff2_sec(DBL3, DBL3, DBL3) const { return DBL3(); }
        DBL3 diff2_pri(int, DBL3) const { return DBL3(); }
        double factor_sec(DBL3, DBL3) const { return 1.0; }
        double factor_pri(int) const { return 1.0; }
    };
    struct Interface {
        DBL3 A_func_pri(int, int, DBL3, DBL3, DBL3) const { return DBL3(); }
        DBL3 A_func_sec(int, int, DBL3, DBL3, DBL3) const { return DBL3(); }
        DBL33 B_func_pri(int, int, DBL3, DBL3, DBL3) const { return DBL33(); }
        DBL33 B_func_sec(int, int, DBL3, DBL3, DBL3) const { return DBL33(); }
    };
    fm.S.set_cmbnd_discontinuous(nm.S, st.contactLists[0][0], Side{}, Side{}, Interface{});
    for (int i = 0; i < (int)fm.S.n.x; i++)
        for (int j = 0; j < (int)fm.S.n.y; j++) {
            const DBL3 v = fm.S[fm.S.index(i, j, 0)];
            EXPECT_EQ(v, i == (int)fm.S.n.x - 1 ? DBL3() : DBL3(1, 2, 3)) << i;
        }
}

TEST_F(SpinInterfaceTest, InterfacialTorqueIsThatOfTheInterfacialField)
{
    ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(20e-9, 10e-9, 10e-9)), DBL3(5e-9));
    MetalMesh& nm = metal(Rect(DBL3(20e-9, 0, 0), DBL3(40e-9, 10e-9, 10e-9)), DBL3(5e-9), 3e6);
    Transport& tf = transport(fm);
    Transport& tn = transport(nm);
    STransport& st = stransport();
    spin_equation(true);
    const double Ms = fm.Ms.current_value;
    fm.set_M([&](DBL3 p) { return DBL3(std::cos(p.y / 6e-9), std::sin(p.y / 6e-9), 0.3).normalized() * Ms; });
    for (size_t i = 0; i < fm.S.linear_size(); i++) fm.S[i] = DBL3(1e3, -2e3, 5e2) * (1.0 + 0.1 * i);
    nm.S.set(DBL3(-3e2, 1e2, 4e2));
    set_param(fm.grel, 1.3);
    set_param(fm.tsi_eff, 0.8);

    struct Case { DBL2 g_metal; double tsi_eff; bool field; };
    const Case cases[] = {
        {DBL2(1e15, 1e14), 0.8, true},
        {DBL2(), 0.8, false},         // the top mesh has no mixing conductance
        {DBL2(1e15, 1e14), 0.0, false},
    };
    for (const Case& c : cases) {
        set_param(nm.Gmix, c.g_metal);
        set_param(fm.tsi_eff, c.tsi_eff);
        fm.Heff.set(DBL3());
        // every contact listed, from both sides: the ferromagnet's field comes once
        st.CalculateSAInterfaceField();
        const VEC<DBL3>& Tsi = st.GetInterfacialSpinTorque(&tf);
        ASSERT_EQ(Tsi.linear_size(), fm.M.linear_size());
        for (int i = 0; i < (int)fm.M.n.x; i++)
            for (int j = 0; j < (int)fm.M.n.y; j++)
                for (int k = 0; k < (int)fm.M.n.z; k++) {
                    const int idx = fm.M.index(i, j, k);
                    const DBL3 H = fm.Heff[idx], M = fm.M[idx];
                    if (!c.field || i != (int)fm.M.n.x - 1) {
                        EXPECT_EQ(H, DBL3()) << i;
                        EXPECT_EQ(Tsi[idx], DBL3()) << i;
                        continue;
                    }
                    ASSERT_GT(H.norm(), 0.0);
                    const DBL3 T = (M ^ H) * (-GAMMA * 1.3);
                    EXPECT_LT((Tsi[idx] - T).norm(), 1e-9 * T.norm()) << j << " " << k;
                }
        (void)tn;
    }
}

}  // namespace

namespace {

// The interfacial field acts on the magnetic cells in front of the ferromagnet's electric
// boundary cells, from the jump of the spin potential read in the electric cells next to the
// interface on both sides, whatever the magnetic cell size along the normal. With S linear
// along the normal, the extrapolations of those cells give the values at the interface exactly:
// the field is the mixing conductances' map of that jump, with magnetic cells of 5 nm as with
// cells of 1 nm under electric cells of 5 nm.
class InterfacialFieldTest : public SpinInterfaceTest, public ::testing::WithParamInterface<double> {};

TEST_P(InterfacialFieldTest, ReadsTheElectricCellsNextToTheInterface)
{
    const double hx = GetParam();
    {
        ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(20e-9, 10e-9, 10e-9)), DBL3(hx, 5e-9, 5e-9));
        fm.h_e = DBL3(5e-9);
        ASSERT_FALSE(fm.UpdateConfiguration(CONFIGCHANGE_MESHRECT).error_code);
        MetalMesh& nm = metal(Rect(DBL3(20e-9, 0, 0), DBL3(40e-9, 10e-9, 10e-9)), DBL3(5e-9), 3e6);
        transport(fm);
        transport(nm);
        STransport& st = stransport();
        spin_equation(true);
        ASSERT_EQ(fm.S.n, INT3(4, 2, 2));
        const double Ms = fm.Ms.current_value;
        const DBL3 m = DBL3(0.48, 0.6, 0.64);
        fm.set_M([&](DBL3) { return m * Ms; });
        // linear in x on each side, with a jump at x = 20 nm
        const DBL3 aF(1e3, -2e3, 5e2), bF(3e10, 1e10, -2e10), aN(-3e2, 1e2, 4e2), bN(-1e10, 2e10, 1e10);
        for (int i = 0; i < (int)fm.S.linear_size(); i++) fm.S[i] = aF + bF * fm.S.cellidx_to_position(i).x;
        for (int i = 0; i < (int)nm.S.linear_size(); i++) nm.S[i] = aN + bN * (20e-9 + nm.S.cellidx_to_position(i).x);
        const DBL2 G(1e15, 1e14);
        set_param(nm.Gmix, G);
        set_param(fm.grel, 1.3);
        fm.Heff.set(DBL3());
        st.CalculateSAInterfaceField();

        const double E_MUB_T = 17275.98606522281;
        const double alphaF = E_MUB_T * fm.De.current_value / 7e6, alphaN = E_MUB_T * nm.De.current_value / 3e6;
        const DBL3 dmu = (aF + bF * 20e-9) * alphaF - (aN + bN * 20e-9) * alphaN;
        const double c = 1.1590188e-4 / hx / (-GAMMA * 1.3 * Ms) * fm.tsi_eff.current_value;
        const DBL3 H = ((m ^ dmu) * G.x + dmu * G.y) * c;
        // the magnetic cell holding the centre of the last electric cell (17.5 nm)
        const int front = static_cast<int>(17.5e-9 / hx);
        for (int i = 0; i < (int)fm.M.n.x; i++)
            for (int j = 0; j < (int)fm.M.n.y; j++)
                for (int k = 0; k < (int)fm.M.n.z; k++) {
                    const DBL3 Hc = fm.Heff[fm.M.index(i, j, k)];
                    if (i != front) EXPECT_EQ(Hc, DBL3()) << i;
                    else EXPECT_LT((Hc - H).norm(), 1e-9 * H.norm()) << j << " " << k;
                }
    }
}

INSTANTIATE_TEST_SUITE_P(MagneticCellAlongTheNormal, InterfacialFieldTest, ::testing::Values(5e-9, 1e-9),
                         [](const ::testing::TestParamInfo<double>& info) { return info.param > 2e-9 ? std::string("AsTheElectric") : std::string("Finer"); });

}  // namespace
