// Spin transport on test meshes: the spin-accumulation solve against the charge solve and against
// analytic profiles (spin Hall accumulation in a metal film, spin injection from a ferromagnet),
// the per-mesh terms of both equations, the contact steps, the bulk spin-accumulation field and
// torque, and the spin display quantities.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "transport/TransportCell.h"
#include "transport/transport_test_support.h"

namespace {

using transporttest::TransportTest;
using modtest::ModuleTestMesh;
using modtest::set_param;
using transporttest::GAMMA;
using transporttest::MUB_E;

// a ferromagnetic test mesh whose equation of motion gives dM/dt = dmdt(position of the cell)
class PumpedMesh : public ModuleTestMesh {
public:
    std::function<DBL3(DBL3)> dmdt = [](DBL3) { return DBL3(); };
    using ModuleTestMesh::ModuleTestMesh;
    DBL3 dMdt(int idx) override { return dmdt(M.cellidx_to_position(idx)); }
};

class SpinTransportTest : public TransportTest {
protected:
    void spin_equation(bool on)
    {
        owner.sa_equation = on;
        EXPECT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_EQUATION).error_code);
    }
    // every module initialised (fixed sources sized), then the potential applied and solved
    void solve_all(STransport& st, double V)
    {
        for (Transport* t : st.meshTransports) EXPECT_FALSE(t->Initialize().error_code);
        solve(st, V);
    }
    static double max_abs(const VEC_VC<DBL3>& v)
    {
        double m = 0.0;
        for (size_t i = 0; i < v.linear_size(); i++) m = std::max(m, v[i].norm());
        return m;
    }
};

//////////////////////////////////////////////////////////////////////////////////////////////////
// The solve loop

TEST_F(SpinTransportTest, WithoutSpinTermsTheSpinSolveIsTheChargeSolve)
{
    // a ferromagnet and a metal in contact along x; every spin parameter that couples V and S is 0,
    // and the contact is continuous (no interface conductances, which add a resistance)
    ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(40e-9, 10e-9, 10e-9)), DBL3(5e-9));
    MetalMesh& nm = metal(Rect(DBL3(40e-9, 0, 0), DBL3(80e-9, 10e-9, 10e-9)), DBL3(5e-9), 3e6);
    for (Mesh* m : {(Mesh*)&fm, (Mesh*)&nm}) {
        for (auto* p : {&m->SHA, &m->iSHA, &m->P, &m->betaD, &m->cpump_eff, &m->the_eff}) set_param(*p, 0.0);
        set_param(m->Gmix, DBL2());
        transport(*m);
    }
    STransport& st = stransport();
    x_electrodes(st, Rect(DBL3(), DBL3(80e-9, 10e-9, 10e-9)));
    st.SetChargeSolverConfig(1e-12, 5000);

    solve_all(st, 1.0);
    const VEC_VC<double> V_charge = fm.V, V2_charge = nm.V;
    const DBL2 I_charge = st.CalculateElectrodeCurrents();
    const double R_charge = st.GetResistance();
    ASSERT_GT(R_charge, 0.0);

    spin_equation(true);
    ASSERT_EQ(st.meshTransports[0]->spinSolverKind, SPINSOLVE_FERROMAGNET);
    ASSERT_EQ(st.meshTransports[1]->spinSolverKind, SPINSOLVE_NORMALMETAL);
    fm.V.set(0.0);
    nm.V.set(0.0);
    st.potential = 0.0;
    solve_all(st, 1.0);
    // no fixed potential source without betaD, pumping or topological terms
    EXPECT_EQ(st.meshTransports[0]->fixedSource_V.linear_size(), 0u);
    for (size_t i = 0; i < fm.V.linear_size(); i++) EXPECT_NEAR(fm.V[i], V_charge[i], 1e-9);
    for (size_t i = 0; i < nm.V.linear_size(); i++) EXPECT_NEAR(nm.V[i], V2_charge[i], 1e-9);
    const DBL2 I_spin = st.CalculateElectrodeCurrents();
    EXPECT_NEAR(I_spin.x, I_charge.x, 1e-9 * std::fabs(I_charge.x));
    EXPECT_NEAR(st.GetResistance(), R_charge, 1e-9 * R_charge);
    EXPECT_EQ(max_abs(fm.S) + max_abs(nm.S), 0.0);
    EXPECT_TRUE(st.recalculate_solution);
}

TEST_F(SpinTransportTest, WithNoMeshInTheSpinSolverThePotentialLoopIsTheChargeLoop)
{
    ModuleTestMesh& a = mesh(Rect(DBL3(), DBL3(40e-9, 10e-9, 10e-9)), DBL3(5e-9));
    ModuleTestMesh& b = mesh(Rect(DBL3(40e-9, 0, 0), DBL3(80e-9, 10e-9, 10e-9)), DBL3(5e-9), MESHTYPE_FERROMAGNETIC, 2e6);
    transport(a);
    transport(b);
    STransport& st = stransport();
    x_electrodes(st, Rect(DBL3(), DBL3(80e-9, 10e-9, 10e-9)));
    solve_all(st, 1.0);
    const VEC_VC<double> Va = a.V, Vb = b.V;
    const int charge_iterations = st.charge_iterations;

    // the contact step of the spin solver equals the charge step on the same values
    for (size_t i = 0; i < a.V.linear_size(); i++) a.V[i] += 0.01 * std::sin(0.7 * i);
    VEC_VC<double> Va_perturbed = a.V;
    const VEC_VC<double> Vb_before = b.V;
    st.SetCMBND_Charge();
    const VEC_VC<double> Va_charge_step = a.V;
    a.V = Va_perturbed;
    // (the step of a reads the boundary cells of b, which the charge step wrote after a's)
    b.V = Vb_before;
    st.set_cmbnd_spintransport_V();
    for (size_t i = 0; i < a.V.linear_size(); i++) EXPECT_EQ(a.V[i], Va_charge_step[i]);

    // the spin solve from the same start: the same passes, one spin pass with error 0
    a.V = Va;
    b.V = Vb;
    st.recalculate_solution = false;
    st.SolvePoisson_Spin();
    EXPECT_GE(st.charge_iterations, 1);
    EXPECT_LE(st.charge_iterations, charge_iterations);
    for (size_t i = 0; i < a.V.linear_size(); i++) EXPECT_NEAR(a.V[i], Va[i], 1e-6);
    EXPECT_EQ(st.spin_iterations, 1);
    EXPECT_EQ(st.GetEnergy(), 0.0);
    EXPECT_TRUE(st.recalculate_solution);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Terms of the two equations

TEST_F(SpinTransportTest, MetalSpinEquationRelaxesBySpinFlipAndCarriesSpinHallTermsOnlyWithSHA)
{
    MetalMesh& nm = metal(Rect(DBL3(), DBL3(20e-9, 10e-9, 10e-9)), DBL3(2.5e-9), 5e6);
    set_param(nm.l_sf, 4e-9);
    set_param(nm.De, 2e-3);
    Transport& t = transport(nm);
    stransport();
    spin_equation(true);
    ASSERT_EQ(t.spinSolverKind, SPINSOLVE_NORMALMETAL);
    for (size_t i = 0; i < nm.S.linear_size(); i++) nm.S[i] = DBL3(std::sin(0.3 * i), std::cos(0.2 * i), 0.1 * i);
    // a field with a curl: E = (y, 0, 0) x 1e9 V/m per m, so -curl E = (0, 0, 1e9)
    for (size_t i = 0; i < nm.E.linear_size(); i++) nm.E[i] = DBL3(1e9 * nm.E.cellidx_to_position((int)i).y, 0, 0);
    const int corner = 0, inside = nm.S.index(3, 2, 2);

    struct Case { double SHA; bool fixed_source; };
    for (const Case c : {Case{0.0, false}, Case{0.2, true}}) {
        set_param(nm.SHA, c.SHA);
        ASSERT_FALSE(t.Initialize().error_code);
        EXPECT_EQ(t.fixedSource_S.linear_size() != 0, c.fixed_source);
        t.PrimeSpinSolver_Spin();
        const double K = c.SHA * 5e6 * MUB_E / 2e-3;
        for (int idx : {corner, inside}) {
            const DBL3 S = nm.S[idx];
            const DBL3 F = t.SpinPoissonRHS(idx);
            const DBL3 expected = S / (4e-9 * 4e-9) + DBL3(0, 0, K * 1e9);
            EXPECT_LT((F - expected).norm(), 1e-9 * expected.norm()) << c.SHA << " " << idx;
        }
        // the spin Hall boundary derivative: row k is K (E x k)
        const DBL3 E = nm.E[corner];
        const DBL33 b = t.bdiff_S(corner);
        EXPECT_LT((b.x - DBL3(0, E.z, -E.y) * K).norm() + (b.y - DBL3(-E.z, 0, E.x) * K).norm() + (b.z - DBL3(E.y, -E.x, 0) * K).norm(),
                  1e-6 * (K * E.norm() + 1.0));
    }
}

TEST_F(SpinTransportTest, InverseSpinHallAngleActsInMetalsOnly)
{
    ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(20e-9, 10e-9, 10e-9)), DBL3(2.5e-9));
    MetalMesh& nm = metal(Rect(DBL3(0, 0, 20e-9), DBL3(20e-9, 10e-9, 30e-9)), DBL3(2.5e-9));
    for (Mesh* m : {(Mesh*)&fm, (Mesh*)&nm}) {
        set_param(m->iSHA, 0.3);
        set_param(m->betaD, 0.0);
        transport(*m);
    }
    stransport();
    spin_equation(true);
    for (Mesh* m : {(Mesh*)&fm, (Mesh*)&nm}) {
        for (size_t i = 0; i < m->S.linear_size(); i++) m->S[i] = DBL3(0, 1e3 * std::sin(0.4 * i), 2e3 * std::cos(0.3 * i));
        for (size_t i = 0; i < m->V.linear_size(); i++) m->V[i] = 1e-3 * m->V.cellidx_to_position((int)i).x / 20e-9;
    }
    Transport& tf = transport(fm);
    Transport& tn = transport(nm);
    const int edge = 0;
    // ferromagnet: no boundary value, the charge right-hand side, E = -grad V
    EXPECT_EQ(tf.bdiff_V(edge), DBL3());
    EXPECT_EQ(tf.SpinChargePoissonRHS(edge), tf.ChargePoissonRHS(edge));
    tf.CalculateElectricField();
    EXPECT_EQ(fm.E[edge], fm.V.grad_neu(edge) * -1.0);
    // metal: the boundary value (e/muB) iSHA De / sigma curl S, and E takes it at its faces
    const DBL3 b = tn.bdiff_V(edge);
    const DBL3 expected = nm.S.curl_neu(edge) * (17275.98606522281 * 0.3 * nm.De.current_value / 7e6);
    EXPECT_LT((b - expected).norm(), 1e-12 * expected.norm());
    ASSERT_GT(b.norm(), 0.0);
    tn.CalculateElectricField();
    EXPECT_EQ(nm.E[edge], nm.V.grad_nneu(edge, b) * -1.0);
    EXPECT_NE(nm.E[edge], nm.V.grad_neu(edge) * -1.0);
}

TEST_F(SpinTransportTest, PumpingAndTopologicalTermsUseInPlaneDerivativesOnly)
{
    // M and dM/dt vary along z only: no pumping or topological term, whatever the thickness;
    // the same variation along x gives both
    struct Case { int axis; bool expect_terms; };
    for (const Case c : {Case{2, false}, Case{0, true}}) {
        PumpedMesh* fm = new PumpedMesh(Rect(DBL3(), DBL3(20e-9, 20e-9, 20e-9)), DBL3(2.5e-9), &owner);
        owner.add("p", fm);
        auto coord = [c](DBL3 p) { return c.axis == 0 ? p.x : p.z; };
        const double Ms = fm->Ms.current_value;
        fm->set_M([&](DBL3 p) {
            const double a = coord(p) / 7e-9;
            return DBL3(std::cos(a), std::sin(a) * 0.6, std::sin(a) * 0.8) * Ms;
        });
        fm->dmdt = [&, Ms](DBL3 p) { return DBL3(-std::sin(coord(p) / 5e-9), 0.3, std::cos(coord(p) / 5e-9)) * (1e9 * Ms); };
        set_param(fm->betaD, 0.0);
        set_param(fm->cpump_eff, 1.0);
        set_param(fm->the_eff, 1.0);
        set_param(fm->P, 0.5);
        transport(*fm);
        stransport();
        spin_equation(true);
        Transport& t = transport(*fm);
        ASSERT_FALSE(t.Initialize().error_code);
        t.PrimeSpinSolver_Charge();
        fm->E.set(DBL3(1e7, 2e7, 3e7));
        t.PrimeSpinSolver_Spin();

        double pumping = 0.0, topo = 0.0, polarised = 0.0;
        for (size_t i = 0; i < fm->V.linear_size(); i++) {
            pumping = std::max(pumping, std::fabs(t.fixedSource_V[i]));
            topo = std::max(topo, t.topoFactor_V[i].norm());
        }
        // the S source keeps its polarised-current part, -(E . grad) m, which sees z
        const DBL3 E = fm->E[0];
        for (size_t i = 0; i < fm->V.linear_size(); i++) {
            const int j = (int)i;
            const DBL33 gm = fm->M.grad_neu(j) * (1.0 / Ms);
            const DBL3 part = (gm.x * E.x + gm.y * E.y + gm.z * E.z) * (-0.5 * 7e6 * MUB_E / fm->De.current_value);
            polarised = std::max(polarised, (t.fixedSource_S[i] - part).norm());
        }
        if (c.expect_terms) {
            EXPECT_GT(pumping, 0.0);
            EXPECT_GT(topo, 0.0);
            EXPECT_GT(polarised, 0.0);
        }
        else {
            EXPECT_EQ(pumping, 0.0);
            EXPECT_EQ(topo, 0.0);
            EXPECT_LT(polarised, 1e-9 * t.fixedSource_S[0].norm() + 1e-30);
        }
        owner.supermesh_modules.clear_delete();
        owner.meshes.clear();
        delete fm;
    }
}

TEST_F(SpinTransportTest, ContactWithAMeshOutsideTheSpinSolverTakesNoSpinStep)
{
    ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(20e-9, 10e-9, 10e-9)), DBL3(2.5e-9));
    ModuleTestMesh& afm = mesh(Rect(DBL3(20e-9, 0, 0), DBL3(40e-9, 10e-9, 10e-9)), DBL3(2.5e-9), MESHTYPE_ANTIFERROMAGNETIC);
    transport(fm);
    transport(afm);
    STransport& st = stransport();
    spin_equation(true);
    ASSERT_EQ(transport(afm).spinSolverKind, SPINSOLVE_NONE);
    ASSERT_FALSE(st.contactLists[0].empty());
    for (size_t i = 0; i < fm.S.linear_size(); i++) fm.S[i] = DBL3(1, 2, 3) * std::sin(0.1 * i + 0.2);
    const VEC_VC<DBL3> S0 = fm.S;
    st.set_cmbnd_spintransport_S();
    for (size_t i = 0; i < fm.S.linear_size(); i++) EXPECT_EQ(fm.S[i], S0[i]);
}

TEST_F(SpinTransportTest, InterfaceConductancesAreThoseOfTheTopMeshBetweenAMetalAndAFerromagnet)
{
    // the metal lies on top of the ferromagnet (larger z)
    ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(20e-9, 10e-9, 10e-9)), DBL3(5e-9));
    MetalMesh& nm = metal(Rect(DBL3(0, 0, 10e-9), DBL3(20e-9, 10e-9, 20e-9)), DBL3(5e-9));
    transport(fm);
    transport(nm);
    STransport& st = stransport();
    spin_equation(true);
    ASSERT_EQ(st.contactLists.size(), 2u);
    struct Case { DBL2 g_metal, g_ferromagnet; bool uses; };
    const Case cases[] = {
        {DBL2(1e15, 1e14), DBL2(), true},
        {DBL2(), DBL2(1e15, 1e14), false},
        {DBL2(0, 1e14), DBL2(1e15, 1e14), true},
        {DBL2(), DBL2(), false},
    };
    for (const Case& c : cases) {
        set_param(nm.Gmix, c.g_metal);
        set_param(fm.Gmix, c.g_ferromagnet);
        // the same answer from either side of the contact
        for (const auto& list : st.contactLists) {
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(st.UsesInterfaceConductances(list[0]), c.uses) << c.g_metal.x << " " << c.g_ferromagnet.x;
        }
    }
    // only between a metal and a ferromagnet in the spin solver
    set_param(nm.Gmix, DBL2(1e15, 1e14));
    spin_equation(false);
    EXPECT_FALSE(st.UsesInterfaceConductances(st.contactLists[0][0]));
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Analytic profiles

TEST_F(SpinTransportTest, SpinHallAccumulationInAMetalFilm)
{
    // a film of thickness d with E along x and free faces:
    // S_y(z) = -K E l sinh((z - d/2)/l) / cosh(d/(2l)), K = SHA sigma (muB/e) / De; the z-flowing
    // spin-y current vanishes at the faces and is -SHA sigma (muB/e) E (1 - 1/cosh(d/(2l))) inside
    const double L = 16e-9, W = 4e-9, d = 30e-9, hz = 1e-9, sigma = 5e6, De = 5e-3, l = 5e-9, SHA = 0.1, Vapp = 0.016;
    MetalMesh& nm = metal(Rect(DBL3(), DBL3(L, W, d)), DBL3(2e-9, 2e-9, hz), sigma);
    set_param(nm.SHA, SHA);
    set_param(nm.iSHA, 0.0);
    set_param(nm.De, De);
    set_param(nm.l_sf, l);
    transport(nm);
    STransport& st = stransport();
    x_electrodes(st, nm.meshRect);
    spin_equation(true);
    st.SetSpinSolverConfig(1e-10, 20000);
    st.SetSORDamping(DBL2(1.4, 1.8));
    solve_all(st, Vapp);
    ASSERT_LT(st.spin_iterations, 20000);

    const double E = Vapp / L;   // the ground at x = 0: E points along -x... take it from the solve
    const double Ex = nm.E[nm.E.index(4, 0, 15)].x;
    ASSERT_NEAR(std::fabs(Ex), E, 1e-3 * E);
    const double K = SHA * sigma * MUB_E / De;
    const double S_scale = K * std::fabs(Ex) * l;
    for (int k = 0; k < 30; k++) {
        const double z = (k + 0.5) * hz;
        const double expected = -K * Ex * l * std::sinh((z - d / 2) / l) / std::cosh(d / (2 * l));
        EXPECT_NEAR(nm.S[nm.S.index(4, 1, k)].y, expected, 0.02 * S_scale) << k;
    }
    const VEC<DBL3>& Jz = transport(nm).GetSpinCurrent(2);
    ASSERT_EQ(Jz.linear_size(), nm.S.linear_size());
    const double J_centre = -SHA * sigma * MUB_E * Ex * (1.0 - 1.0 / std::cosh(d / (2 * l)));
    EXPECT_NEAR(0.5 * (Jz[nm.S.index(4, 1, 14)].y + Jz[nm.S.index(4, 1, 15)].y), J_centre, 0.02 * std::fabs(J_centre));
    // at the faces the spin current is small against the bulk value
    EXPECT_LT(std::fabs(Jz[nm.S.index(4, 1, 0)].y), 0.2 * std::fabs(J_centre));
    EXPECT_LT(std::fabs(Jz[nm.S.index(4, 1, 29)].y), 0.2 * std::fabs(J_centre));
}

TEST_F(SpinTransportTest, SpinInjectedFromAFerromagnetDecaysAlongM)
{
    // ferromagnet (m along y) then metal along x, current along x through a continuous contact
    // ("Gmix" 0 on the metal, the mesh on top): S in the metal is parallel to m and decays as
    // cosh((x_end - x)/l_sf) toward the free end; reversing the current reverses S. With S parallel
    // to m both sides relax by spin flip alone: continuity of S and of the spin current
    // -(muB/e) P Jc m - De dS/dx at the contact give S_y = B cosh((x_end - x)/l) in the metal,
    // B = -(muB/e) P Jc / (De (sinh(d_N/l) / l + cosh(d_N/l) tanh(d_F/l_F) / l_F)) (one De on both sides)
    const double h = 1e-9, l = 8e-9, x1 = 20e-9, x2 = 60e-9;
    ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(x1, 4e-9, 4e-9)), DBL3(h, 2e-9, 2e-9));
    MetalMesh& nm = metal(Rect(DBL3(x1, 0, 0), DBL3(x2, 4e-9, 4e-9)), DBL3(h, 2e-9, 2e-9));
    fm.set_M([&](DBL3) { return DBL3(0, fm.Ms.current_value, 0); });
    set_param(nm.Gmix, DBL2());
    set_param(nm.SHA, 0.0);
    set_param(nm.iSHA, 0.0);
    set_param(nm.l_sf, l);
    set_param(fm.betaD, 0.0);
    transport(fm);
    transport(nm);
    STransport& st = stransport();
    x_electrodes(st, Rect(DBL3(), DBL3(x2, 4e-9, 4e-9)));
    spin_equation(true);
    ASSERT_FALSE(st.UsesInterfaceConductances(st.contactLists[0][0]));
    st.SetSpinSolverConfig(1e-10, 20000);
    st.SetSORDamping(DBL2(1.4, 1.8));

    DBL3 S_first;
    for (double Vapp : {0.01, -0.01}) {
        solve_all(st, Vapp);
        ASSERT_LT(st.spin_iterations, 20000);
        const DBL3 S_in = nm.S[nm.S.index(2, 1, 1)];
        ASSERT_GT(S_in.norm(), 0.0);
        // parallel to m
        EXPECT_LT(std::hypot(S_in.x, S_in.z), 1e-6 * S_in.norm());
        // the decay toward the free end
        for (int i : {5, 15, 25}) {
            const double x = x1 + (i + 0.5) * h, xr = x1 + 2.5 * h;
            const double ratio = nm.S[nm.S.index(i, 1, 1)].y / S_in.y;
            EXPECT_NEAR(ratio, std::cosh((x2 - x) / l) / std::cosh((x2 - xr) / l), 0.02) << i;
        }
        const double Jc = nm.elC[0] * nm.E[nm.E.index(20, 1, 1)].x;
        const double De = nm.De.current_value, lF = fm.l_sf.current_value, dN = x2 - x1;
        const double B = -MUB_E * fm.P.current_value * Jc /
                         (De * (std::sinh(dN / l) / l + std::cosh(dN / l) * std::tanh(x1 / lF) / lF));
        EXPECT_NEAR(S_in.y, B * std::cosh((x2 - x1 - 2.5 * h) / l), 0.03 * std::fabs(S_in.y));
        if (Vapp > 0) S_first = S_in;
        else EXPECT_NEAR(S_in.y, -S_first.y, 1e-3 * S_first.norm());
    }
}

TEST_F(SpinTransportTest, SpinSolveThroughADomainWallConvergesAtEveryDamping)
{
    // a transverse wall (m turning from +x to -x through +y over 10 nm) carrying a current: the
    // precession term S x m / l_J^2 rotates the spin accumulation. Taken at the old S in each
    // pass it made the smooth modes grow at the default damping (the solve went to NaN); taken
    // in each cell's own equation the pass converges up to a damping of 1.17 for any material
    // (on these cells it diverged from about 1.4 on, which the ferromagnet's pass no longer
    // takes), and every damping the setting allows reaches the same solution
    const double L = 100e-9, x0 = 50e-9, width = 10e-9;
    ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(L, 4e-9, 4e-9)), DBL3(2.5e-9, 2e-9, 2e-9));
    fm.set_M([&](DBL3 r) {
        const double theta = 2.0 * std::atan(std::exp((r.x - x0) / width));
        return DBL3(std::cos(theta), std::sin(theta), 0.0) * fm.Ms.current_value;
    });
    transport(fm);
    STransport& st = stransport();
    x_electrodes(st, Rect(DBL3(), DBL3(L, 4e-9, 4e-9)));
    spin_equation(true);
    st.SetSpinSolverConfig(1e-9, 5000);

    std::vector<DBL3> reference;
    for (double damping : {0.5, 0.2, 1.0, 1.4, 1.9}) {
        st.SetSORDamping(DBL2(1.4, damping));
        fm.S.set(DBL3());
        solve_all(st, 0.01);
        ASSERT_LT(st.spin_iterations, 5000) << damping;
        ASSERT_TRUE(std::isfinite(max_abs(fm.S))) << damping;
        // the wall's rotating accumulation has a component out of the plane of m
        const DBL3 S_wall = fm.S[fm.S.index(20, 1, 1)];
        EXPECT_GT(std::fabs(S_wall.z), 1e-3 * S_wall.norm()) << damping;
        if (reference.empty()) {
            for (size_t i = 0; i < fm.S.linear_size(); i++) reference.push_back(fm.S[i]);
            continue;
        }
        for (size_t i = 0; i < fm.S.linear_size(); i++)
            ASSERT_LT((fm.S[i] - reference[i]).norm(), 1e-4 * max_abs(fm.S)) << damping << " cell " << i;
    }
}

TEST_F(SpinTransportTest, SpinInjectedAcrossTheContactFollowsMInEveryDirection)
{
    // ferromagnet then metal along x, current along x, through a continuous contact and through
    // interface conductances. Without spin Hall terms the equations are the same in every spin
    // direction: S for m along x or z is the solution for m along y turned with m. The spin
    // components across m at the contact (the rounding of the start, and with the spin Hall
    // terms a steady part) meet the ferromagnet's precession S x m / l_J^2, which taken at the
    // old S in the contact step grew each pass until the solve went to inf/NaN.
    const double w = 10e-9, x1 = 20e-9, x2 = 60e-9;
    ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(x1, w, w)), DBL3(5e-9));
    MetalMesh& nm = metal(Rect(DBL3(x1, 0, 0), DBL3(x2, w, w)), DBL3(5e-9));
    transport(fm);
    transport(nm);
    STransport& st = stransport();
    x_electrodes(st, Rect(DBL3(), DBL3(x2, w, w)));
    spin_equation(true);
    st.SetSpinSolverConfig(1e-9, 20000);
    const double metal_SHA = nm.SHA.current_value, metal_iSHA = nm.iSHA.current_value;

    // S of both meshes along the bar (first row of cells), after a solve from S = 0
    auto run = [&](DBL3 m, double damping) {
        fm.set_M([&](DBL3) { return m * fm.Ms.current_value; });
        fm.S.set(DBL3());
        nm.S.set(DBL3());
        st.SetSORDamping(DBL2(1.4, damping));
        solve_all(st, 0.01);
        EXPECT_LT(st.spin_iterations, 20000) << m.x << m.y << m.z << " " << damping;
        std::vector<DBL3> S;
        for (int i = 0; i < static_cast<int>(fm.S.n.x); i++) S.push_back(fm.S[fm.S.index(i, 0, 0)]);
        for (int i = 0; i < static_cast<int>(nm.S.n.x); i++) S.push_back(nm.S[nm.S.index(i, 0, 0)]);
        for (const DBL3& v : S) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        return S;
    };
    struct Contact { const char* name; DBL2 Gi, Gmix; };
    const Contact contacts[] = {{"continuous", DBL2(1e15, 1e14), DBL2()}, {"interface", DBL2(1e15, 1e14), DBL2(1e15, 1e14)}};
    for (const Contact& c : contacts) {
        SCOPED_TRACE(c.name);
        set_param(nm.Gi, c.Gi);
        set_param(nm.Gmix, c.Gmix);
        ASSERT_EQ(st.UsesInterfaceConductances(st.contactLists[0][0]), c.Gmix.x != 0.0);
        set_param(nm.SHA, 0.0);
        set_param(nm.iSHA, 0.0);
        const std::vector<DBL3> ref = run(DBL3(0, 1, 0), 1.0);
        double largest = 0.0;
        for (const DBL3& v : ref) largest = std::max(largest, v.norm());
        ASSERT_GT(largest, 0.0);
        for (const DBL3& m : {DBL3(1, 0, 0), DBL3(0, 0, 1), DBL3(0.6, 0.8, 0), DBL3(0.48, 0.6, 0.64)})
            for (double damping : {0.5, 1.0}) {
                const std::vector<DBL3> S = run(m, damping);
                for (size_t i = 0; i < S.size(); i++)
                    ASSERT_LT((S[i] - m * ref[i].y).norm(), 1e-4 * largest) << m.x << m.y << m.z << " " << damping << " cell " << i;
            }
        // the metal's spin Hall terms add S across m; every damping reaches the same solution
        set_param(nm.SHA, metal_SHA);
        set_param(nm.iSHA, metal_iSHA);
        for (const DBL3& m : {DBL3(0, 1, 0), DBL3(1, 0, 0)}) {
            const std::vector<DBL3> S1 = run(m, 1.0), S2 = run(m, 0.5);
            for (size_t i = 0; i < S1.size(); i++) ASSERT_LT((S1[i] - S2[i]).norm(), 1e-4 * largest) << m.x << " cell " << i;
        }
    }
}

TEST_F(SpinTransportTest, SpinDiffusionCurrentKeepsTheChargeCurrentConserved)
{
    // with betaD the charge current of the ferromagnet carries the spin-diffusion term
    // (e/muB) betaD De (dS/dx . m); solved to self-consistency, the current through every cross
    // section of the ferromagnet/metal bar is the same (to the first-order error of the contact
    // step in the cell size: 1.1% at 1 nm, 0.6% at 0.5 nm). iSHA of the ferromagnet is 0: its
    // inverse spin Hall flux acts at the contact alone, with no bulk term to carry it.
    const double h = 1e-9, x1 = 20e-9, x2 = 50e-9;
    ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(x1, 4e-9, 4e-9)), DBL3(h, 2e-9, 2e-9));
    MetalMesh& nm = metal(Rect(DBL3(x1, 0, 0), DBL3(x2, 4e-9, 4e-9)), DBL3(h, 2e-9, 2e-9), 3e6);
    fm.set_M([&](DBL3) { return DBL3(fm.Ms.current_value, 0, 0); });
    set_param(nm.Gmix, DBL2());
    set_param(nm.SHA, 0.0);
    set_param(nm.iSHA, 0.0);
    set_param(fm.betaD, 0.8);
    set_param(fm.iSHA, 0.0);
    set_param(fm.P, 0.6);
    transport(fm);
    transport(nm);
    STransport& st = stransport();
    x_electrodes(st, Rect(DBL3(), DBL3(x2, 4e-9, 4e-9)));
    spin_equation(true);
    st.SetChargeSolverConfig(1e-12, 20000);
    st.SetSpinSolverConfig(1e-12, 20000);
    st.SetSORDamping(DBL2(1.6, 1.8));
    solve_all(st, 0.01);
    // the potential equation takes S of the previous solve: solve again until nothing changes
    for (int k = 0; k < 30; k++) st.SolvePoisson_Spin();

    // the slice average of Jc.x, and of its ohmic part -sigma dV/dx
    auto slice_current = [](Transport& t, int i, bool ohmic = false) {
        const VEC_VC<DBL3>& Jc = t.GetChargeCurrent();
        const Mesh& m = *t.pMesh;
        double sum = 0.0;
        for (int j = 0; j < (int)Jc.n.y; j++)
            for (int k = 0; k < (int)Jc.n.z; k++) {
                const int idx = Jc.index(i, j, k);
                sum += ohmic ? -m.elC[idx] * m.V.grad_neu(idx).x : Jc[idx].x;
            }
        return sum / (Jc.n.y * Jc.n.z);
    };
    Transport& tf = transport(fm);
    Transport& tn = transport(nm);
    const double J_metal = slice_current(tn, 15);
    ASSERT_GT(std::fabs(J_metal), 0.0);
    // the spin-diffusion term is a visible part of the current near the contact
    EXPECT_GT(std::fabs(slice_current(tf, 17, true) - slice_current(tf, 17)), 0.05 * std::fabs(J_metal));
    for (int i : {3, 10, 17}) EXPECT_NEAR(slice_current(tf, i), J_metal, 0.02 * std::fabs(J_metal)) << "ferromagnet " << i;
    for (int i : {2, 10, 25}) EXPECT_NEAR(slice_current(tn, i), J_metal, 0.02 * std::fabs(J_metal)) << "metal " << i;
}

// The default spin diffusion of a ferromagnet (betaD 0.5, P 0.4) beside a metal, electric cells
// of 5 nm along the current, through a continuous contact and through the metal's interface conductances: solved
// again and again at fixed M, S and the resistance settle (they grew by a factor of 2 and more a
// solve at the contact cell), and the charge current is conserved along the bar.
class SpinDiffusionBesideAMetal : public SpinTransportTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SpinDiffusionBesideAMetal, SettlesFromSolveToSolve)
{
    const bool mixing = GetParam();
    {
        // a film 20 nm wide and 4 nm thick (electric cells of 2 nm across it)
        const double x1 = 30e-9, x2 = 60e-9, wy = 20e-9, wz = 4e-9;
        ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(x1, wy, wz)), DBL3(5e-9, 5e-9, 2e-9));
        MetalMesh& nm = metal(Rect(DBL3(x1, 0, 0), DBL3(x2, wy, wz)), DBL3(5e-9, 5e-9, 2e-9));
        fm.set_M([&](DBL3) { return DBL3(fm.Ms.current_value, 0, 0); });
        if (!mixing) set_param(nm.Gmix, DBL2());
        transport(fm);
        transport(nm);
        STransport& st = stransport();
        x_electrodes(st, Rect(DBL3(), DBL3(x2, wy, wz)));
        spin_equation(true);
        ASSERT_EQ(st.UsesInterfaceConductances(st.contactLists[0][0]), mixing);
        solve_all(st, 0.01);
        double R = 0.0, S = 0.0;
        for (int k = 0; k < 40; k++) {
            st.SolvePoisson_Spin();
            if (k == 29) R = st.GetResistance(), S = max_abs(fm.S);
        }
        ASSERT_GT(S, 0.0);
        EXPECT_NEAR(st.GetResistance(), R, 1e-4 * R);
        EXPECT_NEAR(max_abs(fm.S), S, 1e-3 * S);
        // the current through each cross section of the bar, against the metal's
        auto slice_current = [](Transport& t, int i) {
            const VEC_VC<DBL3>& Jc = t.GetChargeCurrent();
            double sum = 0.0;
            for (int j = 0; j < (int)Jc.n.y; j++)
                for (int k = 0; k < (int)Jc.n.z; k++) sum += Jc[Jc.index(i, j, k)].x;
            return sum / (Jc.n.y * Jc.n.z);
        };
        const double J = slice_current(transport(nm), 3);
        ASSERT_GT(std::fabs(J), 0.0);
        for (int i : {1, 3, 5}) EXPECT_NEAR(slice_current(transport(fm), i), J, 0.05 * std::fabs(J)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Contact, SpinDiffusionBesideAMetal, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "InterfaceConductances" : "Continuous"); });

// A spin solve stopped by its iteration limit above its tolerance tells the run, once, until a
// solve reaches the tolerance again; one that reaches it tells nothing.
TEST_F(SpinTransportTest, SpinSolveStoppedByItsLimitTellsTheRunOnce)
{
    ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(20e-9, 10e-9, 10e-9)), DBL3(5e-9));
    MetalMesh& nm = metal(Rect(DBL3(20e-9, 0, 0), DBL3(40e-9, 10e-9, 10e-9)), DBL3(5e-9));
    fm.set_M([&](DBL3) { return DBL3(fm.Ms.current_value, 0, 0); });
    transport(fm);
    transport(nm);
    STransport& st = stransport();
    x_electrodes(st, Rect(DBL3(), DBL3(40e-9, 10e-9, 10e-9)));
    spin_equation(true);
    solve_all(st, 0.01);
    owner.notices.clear();
    struct Step { double tolerance; int iterations; std::size_t told; };
    const Step steps[] = {{1e-12, 3, 1}, {1e-12, 3, 1}, {1.0, 200, 1}, {1e-12, 3, 2}};
    for (const Step& s : steps) {
        st.SetSpinSolverConfig(s.tolerance, s.iterations);
        // a completed step solves again
        (void)st.UpdateField();
        EXPECT_EQ(owner.notices.size(), s.told) << s.tolerance;
    }
    ASSERT_FALSE(owner.notices.empty());
    EXPECT_NE(owner.notices[0].find("3 iterations"), std::string::npos) << owner.notices[0];
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Bulk spin-accumulation field and torque

TEST_F(SpinTransportTest, BulkFieldAndTorque)
{
    ModuleTestMesh& fm = mesh(Rect(DBL3(), DBL3(20e-9, 10e-9, 10e-9)), DBL3(5e-9));
    Transport& t = transport(fm);
    stransport();
    spin_equation(true);
    const double Ms = fm.Ms.current_value;
    fm.set_M([&](DBL3 p) { return DBL3(std::cos(p.x / 6e-9), std::sin(p.x / 6e-9), 0.2).normalized() * Ms; });

    struct Case { double grel, ts_eff; bool parallel_S; bool field; };
    const Case cases[] = {
        {1.0, 1.0, false, true},
        {2.0, 0.7, false, true},
        {1.0, 1.0, true, true},    // S parallel to m: a field parallel to m
        {0.0, 1.0, false, false},  // no field where grel is 0
        {1.0, 0.0, false, false},  // nor with ts_eff 0
    };
    for (const Case& c : cases) {
        set_param(fm.grel, c.grel);
        set_param(fm.ts_eff, c.ts_eff);
        for (size_t i = 0; i < fm.S.linear_size(); i++) fm.S[i] = c.parallel_S ? DBL3() : DBL3(1e3, -2e3, 5e2);
        // the electric grid is the magnetic one here: S parallel to m cell by cell
        ASSERT_EQ(fm.S.linear_size(), fm.M.linear_size());
        if (c.parallel_S)
            for (size_t i = 0; i < fm.M.linear_size(); i++) fm.S[i] = fm.M[i] * (3e3 / Ms);
        fm.Heff.set(DBL3());
        t.CalculateSAField();
        const VEC<DBL3>& Ts = t.GetSpinTorque();
        ASSERT_EQ(Ts.linear_size(), fm.M.linear_size());
        for (size_t i = 0; i < fm.M.linear_size(); i++) {
            const DBL3 H = fm.Heff[i], M = fm.M[i];
            if (!c.field) {
                EXPECT_EQ(H, DBL3());
                continue;
            }
            ASSERT_GT(H.norm(), 0.0);
            if (c.parallel_S) {
                EXPECT_LT((H ^ M).norm(), 1e-9 * H.norm() * M.norm());
            }
            const DBL3 expected_T = (M ^ H) * (-GAMMA * c.grel);
            // on the scale of |M| |H| (S parallel to m leaves both at rounding level)
            const double scale = GAMMA * c.grel * M.norm() * H.norm();
            EXPECT_LT((Ts[i] - expected_T).norm(), 1e-9 * scale) << c.grel << " " << i;
        }
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Display quantities

TEST_F(SpinTransportTest, DisplayQuantities)
{
    PumpedMesh* fm = new PumpedMesh(Rect(DBL3(), DBL3(20e-9, 20e-9, 10e-9)), DBL3(2.5e-9), &owner);
    owner.add("p", fm);
    MetalMesh& nm = metal(Rect(DBL3(0, 0, 10e-9), DBL3(20e-9, 20e-9, 20e-9)), DBL3(2.5e-9), 4e6);
    set_param(nm.iSHA, 0.0);
    transport(*fm);
    Transport& tn = transport(nm);
    stransport();

    // no spin display without a spin equation
    EXPECT_EQ(tn.GetSpinCurrent(0).linear_size(), 0u);
    spin_equation(true);
    Transport& tf = transport(*fm);
    const double Ms = fm->Ms.current_value;
    fm->set_M([&](DBL3 p) { return DBL3(std::cos(p.x / 6e-9), std::sin(p.y / 6e-9), 0.3).normalized() * Ms; });
    fm->dmdt = [Ms](DBL3 p) { return DBL3(std::sin(p.y / 4e-9), 0.2, std::cos(p.x / 4e-9)) * (1e9 * Ms); };
    for (Mesh* m : {(Mesh*)fm, (Mesh*)&nm})
        for (size_t i = 0; i < m->V.linear_size(); i++) {
            const DBL3 p = m->V.cellidx_to_position((int)i);
            m->V[i] = 1e-3 * std::sin(p.x / 7e-9) + 1e-3 * p.y / 20e-9;
            m->S[i] = DBL3(std::sin(0.3 * i), 1.0, std::cos(0.2 * i)) * 1e3;
        }
    tf.CalculateElectricField();
    tn.CalculateElectricField();

    // a metal without iSHA shows Jc = -sigma grad V exactly; its spin torque is zero
    const VEC_VC<DBL3>& Jc = tn.GetChargeCurrent();
    for (int i = 0; i < (int)nm.V.linear_size(); i++) EXPECT_EQ(Jc[i], nm.V.grad_neu(i) * -4e6);
    const VEC<DBL3>& Ts = tn.GetSpinTorque();
    for (size_t i = 0; i < Ts.linear_size(); i++) EXPECT_EQ(Ts[i], DBL3());

    // Jsz holds no topological or pumping terms; Jsx does
    set_param(fm->betaD, 0.0);
    set_param(fm->cpump_eff, 0.0);
    set_param(fm->the_eff, 0.0);
    ASSERT_FALSE(tf.Initialize().error_code);
    const VEC<DBL3> Jz0 = tf.GetSpinCurrent(2), Jx0 = tf.GetSpinCurrent(0);
    set_param(fm->cpump_eff, 2.0);
    set_param(fm->the_eff, 3.0);
    (void)tf.UpdateConfiguration(CONFIGCHANGE_EQUATION);
    ASSERT_FALSE(tf.Initialize().error_code);
    tf.PrimeSpinSolver_Charge();
    const VEC<DBL3> Jz1 = tf.GetSpinCurrent(2), Jx1 = tf.GetSpinCurrent(0);
    double dz = 0.0, dx = 0.0;
    for (size_t i = 0; i < Jz0.linear_size(); i++) {
        dz = std::max(dz, (Jz1[i] - Jz0[i]).norm());
        dx = std::max(dx, (Jx1[i] - Jx0[i]).norm());
    }
    EXPECT_EQ(dz, 0.0);
    EXPECT_GT(dx, 0.0);

    // averages over a rectangle outside the mesh are zero; inside they are not
    const Rect outside(DBL3(100e-9, 0, 0), DBL3(120e-9, 5e-9, 5e-9));
    EXPECT_EQ(tf.GetAverageSpinCurrent(0, outside), DBL3());
    EXPECT_EQ(tf.GetAverageSpinTorque(outside), DBL3());
    EXPECT_GT(tf.GetAverageSpinCurrent(0, Rect()).norm(), 0.0);

    // back to an equation without spin accumulation: S and the spin display are freed
    spin_equation(false);
    EXPECT_EQ(fm->S.linear_size() + nm.S.linear_size(), 0u);
    EXPECT_EQ(tf.spinDisplay.linear_size() + tn.spinDisplay.linear_size(), 0u);
    EXPECT_EQ(tf.GetAverageSpinCurrent(0, Rect()), DBL3());
    owner.supermesh_modules.clear_delete();
    owner.meshes.clear();
    delete fm;
}

}  // namespace
