// Heat flow in atomistic meshes: the thermal grid and temperature arrays of the heat module, the
// explicit step against analytic results (uniform heating of an insulated mesh, energy of the
// two-temperature model), contacts between meshes, the stability bound, the base temperature
// and the saved state.

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <sstream>

#include "atom_modules_support.h"
#include "atomistic/Atom_Heat.h"
#include "core/ConfigChange.h"
#include "core/VEC_VC_flags.h"
#include "state/StateText.h"
#include "transport/SHeat.h"

namespace {

using atomtest::set_param;

// the owner lets go of its meshes before they are destroyed
struct ForgetMeshes {
    atomtest::AtomOwner& owner;
    ~ForgetMeshes() { owner.meshes.clear(); }
};

class AtomHeatTest : public atomtest::AtomModulesTest {
protected:
    static Atom_Heat& heat(Atom_Mesh& mesh)
    {
        auto* h = dynamic_cast<Atom_Heat*>(mesh.GetModule(MOD_HEAT));
        EXPECT_NE(h, nullptr);
        return *h;
    }
    static void insulate_all(Atom_Heat& h)
    {
        for (const char* side : {"x", "-x", "y", "-y", "z", "-z"}) EXPECT_TRUE(h.SetInsulatingSides(side, true));
    }
    // a mesh of nx x ny x nz cells of 0.3 nm with the heat module and a thermal cell of one moment cell
    std::unique_ptr<Atom_Mesh_Cubic> heated_mesh(int nx, int ny, int nz)
    {
        auto mesh = make_mesh(nx, ny, nz, {MOD_HEAT});
        EXPECT_FALSE(mesh->SetMeshTCellsize(DBL3(0.3e-9)).error_code);
        return mesh;
    }
    static double rho_c_energy(const Atom_Mesh& m)
    {
        const double rho = m.density.current_value, c = m.shc.current_value, ce = m.shc_e.current_value;
        double e = 0.0;
        for (size_t i = 0; i < m.Temp.linear_size(); i++) e += rho * (ce * m.Temp[i] + (c - ce) * m.Temp_l[i]);
        return e;
    }
};

TEST_F(AtomHeatTest, ThermalGridHasAtLeastTwoCellsPerAxisAndGoesWithTheModule)
{
    // one moment cell thick along z: two thermal cells there, each half the thickness
    auto mesh = heated_mesh(4, 3, 1);
    EXPECT_EQ(mesh->n_t, SZ3(4, 3, 2));
    EXPECT_DOUBLE_EQ(mesh->h_t.z, 0.15e-9);
    EXPECT_EQ(mesh->Temp.linear_size(), 24u);
    EXPECT_TRUE(mesh->Temp_l.linear_size() == 0);
    EXPECT_EQ(heat(*mesh).heat_rhs.size(), 24u);
    for (size_t i = 0; i < mesh->Temp.linear_size(); i++) EXPECT_DOUBLE_EQ(mesh->Temp[i], mesh->base_temperature);
    EXPECT_EQ(heat(*mesh).UpdateField(), 0.0);

    // deleting the module takes the temperature arrays with it
    ASSERT_FALSE(heat(*mesh).Set_TMType(2).error_code);
    ASSERT_GT(mesh->Temp_l.linear_size(), 0u);
    mesh->DelModule(MOD_HEAT);
    EXPECT_EQ(mesh->Temp.linear_size(), 0u);
    EXPECT_EQ(mesh->Temp_l.linear_size(), 0u);
}

TEST_F(AtomHeatTest, InsulatedMeshHeatsUniformlyAtQOverRhoC)
{
    auto mesh = heated_mesh(4, 4, 3);
    Atom_Heat& h = heat(*mesh);
    insulate_all(h);
    set_param(mesh->Q, 2e20);
    ASSERT_FALSE(h.Initialize().error_code);
    const double T0 = mesh->Temp[0], dT = 1e-15;
    const double rate = 2e20 / (mesh->density.current_value * mesh->shc.current_value);
    for (int n = 0; n < 10; n++) h.IterateHeatEquation_1TM(dT);
    for (size_t i = 0; i < mesh->Temp.linear_size(); i++) EXPECT_NEAR(mesh->Temp[i], T0 + 10 * dT * rate, 1e-9 * rate * dT) << i;

    // a heat-source equation replaces the parameter; the new stage removes it and Q applies again
    ASSERT_FALSE(h.SetQEquation("5e20", 0).error_code);
    double before = mesh->Temp[5];
    h.IterateHeatEquation_1TM(dT);
    EXPECT_NEAR(mesh->Temp[5] - before, 2.5 * rate * dT, 1e-9 * rate * dT);
    h.UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    EXPECT_FALSE(h.Q_equation.is_set());
    before = mesh->Temp[5];
    h.IterateHeatEquation_1TM(dT);
    EXPECT_NEAR(mesh->Temp[5] - before, rate * dT, 1e-9 * rate * dT);
}

TEST_F(AtomHeatTest, TwoTemperatureModelStartsAtTheElectronTemperatureAndConservesEnergy)
{
    auto mesh = heated_mesh(5, 4, 3);
    Atom_Heat& h = heat(*mesh);
    insulate_all(h);
    for (size_t i = 0; i < mesh->Temp.linear_size(); i++) mesh->Temp[i] = 300.0 + 7.0 * (i % 5) + 3.0 * (i % 3);
    ASSERT_FALSE(h.Set_TMType(2).error_code);
    ASSERT_EQ(mesh->Temp_l.linear_size(), mesh->Temp.linear_size());
    for (size_t i = 0; i < mesh->Temp.linear_size(); i++) EXPECT_EQ(mesh->Temp_l[i], mesh->Temp[i]);

    // electrons hotter than the lattice: they cool, the lattice warms, the energy stays
    for (size_t i = 0; i < mesh->Temp.linear_size(); i++) mesh->Temp[i] += 50.0;
    ASSERT_FALSE(h.Initialize().error_code);
    const double e0 = rho_c_energy(*mesh);
    const double Te0 = mesh->Temp[7], Tl0 = mesh->Temp_l[7];
    const double dT = 0.2 * h.GetStableTimeStep();
    for (int n = 0; n < 20; n++) h.IterateHeatEquation_2TM(dT);
    EXPECT_NEAR(rho_c_energy(*mesh), e0, 1e-12 * e0);
    EXPECT_LT(mesh->Temp[7] - mesh->Temp_l[7], Te0 - Tl0);

    // back to one temperature: the lattice goes
    ASSERT_FALSE(h.Set_TMType(1).error_code);
    EXPECT_EQ(mesh->Temp_l.linear_size(), 0u);
}

TEST_F(AtomHeatTest, ContactCellsStepAsEveryCellAndTheCallbacksKeepEverySource)
{
    auto a = heated_mesh(4, 4, 2);
    auto b = heated_mesh(4, 4, 2);
    aowner.add("a", a.get());
    aowner.add("b", b.get());
    const ForgetMeshes forget{aowner};
    // the owner passes the new rectangle on to its meshes
    ASSERT_FALSE(b->SetMeshRect(Rect(DBL3(0, 0, 0.6e-9), DBL3(1.2e-9, 1.2e-9, 1.2e-9))).error_code);
    Atom_Heat& h = heat(*a);
    ASSERT_FALSE(h.SetQEquation("1e20", 0).error_code);
    SHeat s(&aowner);
    s.set_heat_dT(1e-16);
    ASSERT_FALSE(s.Initialize().error_code);

    // the top layer of a meets b: its cells are contact cells, each with one contact face; the
    // mesh's own step advances them as every other cell (the source heats both)
    const int top = 2 * 4 * 4 - 1, bottom = 0;
    ASSERT_EQ(s.contacts.size(), 2u);
    EXPECT_EQ(s.contacts[0].cells.size(), 16u);
    EXPECT_EQ(s.contacts[0].links.size(), 16u);
    EXPECT_TRUE(std::binary_search(s.contacts[0].cells.begin(), s.contacts[0].cells.end(), top));
    EXPECT_FALSE(std::binary_search(s.contacts[0].cells.begin(), s.contacts[0].cells.end(), bottom));
    const double T_top = a->Temp[top], T_bottom = a->Temp[bottom];
    h.IterateHeatEquation_1TM(1e-15);
    EXPECT_GT(a->Temp[top], T_top);
    EXPECT_GT(a->Temp[bottom], T_bottom);

    // without E and with the parameter Q zero, the equation still enters the contact condition,
    // and so does the electron-lattice term
    const double K = a->thermCond.current_value;
    EXPECT_NEAR(h.CMBND_SecondDerivative_Pri(top), -1e20 / K, 1e-9 * 1e20 / K);
    EXPECT_NEAR(h.CMBND_SecondDerivative_Sec(DBL3(0.6e-9, 0.6e-9, 0.59e-9), a->h_t), -1e20 / K, 1e-9 * 1e20 / K);
    h.UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    EXPECT_EQ(h.CMBND_SecondDerivative_Pri(top), 0.0);
    ASSERT_FALSE(h.Set_TMType(2).error_code);
    a->Temp[top] += 10.0;
    EXPECT_NEAR(h.CMBND_SecondDerivative_Pri(top), a->G_e.current_value * 10.0 / K, 1e-9 * a->G_e.current_value * 10.0 / K);
    EXPECT_EQ(h.CMBND_Coefficient_Pri(top), -K);
}

TEST_F(AtomHeatTest, StepAboveTheStableBoundIsRefusedAndTheBoundIsTheAnalyticOne)
{
    auto mesh = heated_mesh(4, 4, 4);
    Atom_Heat& h = heat(*mesh);
    // cubic cells of side a, interior weight 2 per axis: rho C a^2 / (6 K)
    const double a = 0.3e-9;
    const double bound = mesh->density.current_value * mesh->shc.current_value * a * a / (6.0 * mesh->thermCond.current_value);
    EXPECT_NEAR(h.GetStableTimeStep(), bound, 1e-9 * bound);

    aowner.add("m", mesh.get());
    const ForgetMeshes forget{aowner};
    SHeat s(&aowner);
    s.set_heat_dT(1.01 * bound);
    EXPECT_TRUE(s.Initialize().error_code);
    s.set_heat_dT(0.99 * bound);
    EXPECT_FALSE(s.Initialize().error_code);
}

TEST_F(AtomHeatTest, BaseTemperatureIgnoresAUniformScaling)
{
    auto mesh = heated_mesh(3, 3, 2);
    ASSERT_FALSE(heat(*mesh).Set_TMType(2).error_code);
    set_param(mesh->cT, 2.0);
    mesh->SetBaseTemperature(350.0);
    for (size_t i = 0; i < mesh->Temp.linear_size(); i++) {
        EXPECT_EQ(mesh->Temp[i], 350.0);
        EXPECT_EQ(mesh->Temp_l[i], 350.0);
    }
}

TEST_F(AtomHeatTest, SavedModuleReadsBackUnchanged)
{
    auto a = heated_mesh(3, 3, 2);
    Atom_Heat& ha = heat(*a);
    ASSERT_FALSE(ha.Set_TMType(2).error_code);
    ha.SetAmbientTemperature(123.5);
    ha.SetAlphaBoundary(4.5e6);
    ha.SetInsulatingSides("-x", true);
    ha.SetInsulatingSides("z", true);
    ASSERT_FALSE(ha.SetQEquation("1e17 * sin(t * 1e9) + x / Lx", 0).error_code);
    EXPECT_EQ(ha.schema_mismatch("Atom_Heat"), "");

    std::ostringstream os(std::ios::binary);
    ha.save_state(os);
    os << ha.end_type << "\n";
    auto b = heated_mesh(2, 2, 2);
    Atom_Heat& hb = heat(*b);
    std::istringstream in(os.str(), std::ios::binary);
    ASSERT_TRUE(hb.load_state(in));
    std::ostringstream os2(std::ios::binary);
    hb.save_state(os2);
    os2 << hb.end_type << "\n";
    EXPECT_EQ(os2.str(), os.str());
    EXPECT_EQ(hb.tmtype, 2);
    EXPECT_EQ(hb.GetInsulatingSides(), std::vector<bool>({false, true, false, false, true, false}));
    EXPECT_TRUE(hb.Q_equation.is_set());
}

} // namespace
