// Atomistic interaction modules: fields, energies and the one-moment energy changes.

#include <cmath>

#include "atom_modules_support.h"
#include "atomistic/Atom_Zeeman.h"
#include "atomistic/Atom_iDMExchange.h"

using namespace atomtest;

namespace {

// parameters away from every special value: DMI on, two anisotropy constants, skewed
// non-unit axes, a vector DMI axis of another length, an applied and a magneto-optical field
void general_parameters(Atom_Mesh_Cubic& mesh)
{
    mesh.D.set_value(2e-22);
    set_param(mesh.D_dir, DBL3(0.3, -0.5, 1.2));
    mesh.K1.set_value(4e-23);
    mesh.K2.set_value(-1.5e-23);
    mesh.K3.set_value(0.7e-23);
    set_param(mesh.mcanis_ea1, DBL3(1.0, 0.2, -0.1));
    set_param(mesh.mcanis_ea2, DBL3(0.1, 0.9, 0.3));
    set_param(mesh.mcanis_ea3, DBL3(-0.2, 0.1, 1.3));
    mesh.Kt = {DBL4(-1.0, 2, 0, 0), DBL4(0.5, 2, 2, 0), DBL4(2e-23, 1, 1, 1), DBL4(0.3, 2, 2, 2), DBL4(1e-23, 0, 0, 0)};
    mesh.cHmo.set_value(3e5);
    set_param(mesh.Nxy, DBL2(0.2, 0.35));
    mesh.mu_s.set_value(1.7);
}

const int all_modules[] = {MOD_EXCHANGE, MOD_DMEXCHANGE, MOD_IDMEXCHANGE, MOD_VIDMEXCHANGE, MOD_ANIUNI, MOD_ANIBI,
                           MOD_ANICUBI,  MOD_ANITENS,    MOD_ZEEMAN,      MOD_MOPTICAL,     MOD_DEMAG_N};

bool exchange_like(int id) { return id == MOD_EXCHANGE || id == MOD_DMEXCHANGE || id == MOD_IDMEXCHANGE || id == MOD_VIDMEXCHANGE; }

}  // namespace

// The Monte Carlo rests on this: the energy change of one moment is exactly the change of the
// module's own total energy, and the zero-moment call is the moment's energy.
TEST_F(AtomModulesTest, EnergyChangeIsTheChangeOfTheFieldEnergy)
{
    for (int id : all_modules) {
        SCOPED_TRACE(module_handle(id));
        auto mesh = make_mesh(4, 3, 3, {id});
        general_parameters(*mesh);
        mesh->M1.delrect(Rect(DBL3(0.3e-9, 0.3e-9, 0.3e-9), DBL3(0.6e-9, 0.6e-9, 0.6e-9)));
        mesh->M1.delrect(Rect(DBL3(0.9e-9, 0.6e-9, 0.0), DBL3(1.2e-9, 0.9e-9, 0.3e-9)));
        randomise(*mesh, 7);
        if (id == MOD_ZEEMAN) dynamic_cast<ZeemanBase*>(mesh->pMod[0])->SetField(DBL3(2e6, -1e6, 3e6));
        // the display arrays show the module's own field and energy (exchange itself for the DMI family)
        mesh->Module_Heff_Display = exchange_like(id) ? MOD_EXCHANGE : id;
        mesh->Module_Energy_Display = id;

        const double V = 0.3e-9 * 0.3e-9 * 0.3e-9;
        for (int idx : {0, 5, 13, 22, 35}) {
            SCOPED_TRACE(idx);
            ASSERT_TRUE(mesh->M1.is_not_empty(idx));
            const double E0 = evaluate(*mesh);
            const double cell_energy = mesh->pMod[0]->Module_energy[idx] * V;
            const double present = energy_change(*mesh, idx, DBL3());
            // exchange and DMI: the whole bond energy, twice the cell's half share
            EXPECT_NEAR(present, exchange_like(id) ? 2.0 * cell_energy : cell_energy, 1e-9 * std::fabs(present) + 1e-40);

            const DBL3 m_new = DBL3(std::sin(idx + 1.0), std::cos(3.0 * idx), 0.4).normalized() * mesh->mu_s.current_value;
            const double dE = energy_change(*mesh, idx, m_new);
            mesh->M1[idx] = m_new;
            const double E1 = evaluate(*mesh);
            EXPECT_NEAR(dE, E1 - E0, 1e-9 * (std::fabs(dE) + std::fabs(E0)) + 1e-40);
        }
        // an empty cell has no energy change
        EXPECT_EQ(energy_change(*mesh, 4 + 12 + 1, DBL3(1, 0, 0)), 0.0);
    }
}

TEST_F(AtomModulesTest, ZeroTestOfTheTrialMoment)
{
    auto mesh = make_mesh(3, 3, 1, {MOD_EXCHANGE});
    randomise(*mesh, 3);
    Modules& ex = *mesh->pMod[0];
    // (2e-12, 0, 0) is a direction, below 1e-12 in single precision is the zero moment
    EXPECT_DOUBLE_EQ(ex.GetEnergyChange(4, DBL3(2e-12, 0, 0)), ex.GetEnergyChange(4, DBL3(5, 0, 0)));
    EXPECT_DOUBLE_EQ(ex.GetEnergyChange(4, DBL3(0, -9e-13, 9e-13)), ex.GetEnergyChange(4, DBL3()));
    EXPECT_NE(ex.GetEnergyChange(4, DBL3(2e-12, 0, 0)), ex.GetEnergyChange(4, DBL3()));
    // the present moment itself, of any length: no change
    EXPECT_NEAR(ex.GetEnergyChange(4, mesh->M1[4] * 3.0), 0.0, 1e-35);
}

TEST_F(AtomModulesTest, ExchangeFieldCountsTheNeighbours)
{
    auto mesh = make_mesh(4, 4, 4, {MOD_EXCHANGE});
    mesh->SetMagAngle(90, 0, Rect());
    evaluate(*mesh);
    // 6 J / (μ0 μB mu_s) at the defaults
    const double unit = 1.634970737e9 / 6.0;
    auto count = [](int i) { return (i > 0) + (i < 3); };
    for (int k = 0; k < 4; k++)
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++) {
                const int idx = i + 4 * (j + 4 * k);
                const DBL3 H = mesh->Heff1[idx];
                EXPECT_NEAR(H.x, unit * (count(i) + count(j) + count(k)), 1e-9 * unit) << i << j << k;
                EXPECT_NEAR(H.y, 0.0, 1e-6);
            }
    EXPECT_NEAR(mesh->Heff1[1 + 4 * (1 + 4 * 1)].x, 1.634970737e9, 1.0);

    // periodic along x: the row ends are neighbours
    ASSERT_EQ(mesh->Set_Magnetic_PBC(INT3(1, 0, 0)).error_code, 0);
    evaluate(*mesh);
    EXPECT_NEAR(mesh->Heff1[0 + 4 * (1 + 4 * 1)].x, 6.0 * unit, 1e-9 * unit);
    EXPECT_NEAR(mesh->Heff1[3].x, 4.0 * unit, 1e-9 * unit);

    // the field is inversely proportional to the moment; a zero moment has no field
    mesh->mu_s.set_value(2.22 * 2.0);
    evaluate(*mesh);
    EXPECT_NEAR(mesh->Heff1[1 + 4 * (1 + 4 * 1)].x, 1.634970737e9 / 2.0, 1.0);
    mesh->mu_s.set_value(0.0);
    evaluate(*mesh);
    EXPECT_EQ(mesh->Heff1[1 + 4 * (1 + 4 * 1)], DBL3());
}

TEST_F(AtomModulesTest, ExchangeOfAnIsolatedCellAndAnEmptyMesh)
{
    auto mesh = make_mesh(3, 3, 3, {MOD_EXCHANGE});
    mesh->M1.delrect(Rect(DBL3(), DBL3(0.9e-9, 0.9e-9, 0.9e-9)));
    mesh->M1.setrect(Rect(DBL3(0.3e-9), DBL3(0.6e-9)), DBL3(0, 0, 2.22));
    EXPECT_EQ(evaluate(*mesh), 0.0);
    EXPECT_EQ(mesh->Heff1[13], DBL3());
    mesh->M1.delrect(Rect(DBL3(), DBL3(0.9e-9, 0.9e-9, 0.9e-9)));
    EXPECT_EQ(evaluate(*mesh), 0.0);
}

TEST_F(AtomModulesTest, DMIFamily)
{
    auto field = [&](int id, auto setup) {
        auto mesh = make_mesh(4, 3, 3, {id});
        setup(*mesh);
        randomise(*mesh, 11);
        evaluate(*mesh);
        return mesh;
    };
    auto none = [](Atom_Mesh_Cubic&) {};
    auto no_dmi = [](Atom_Mesh_Cubic& m) { m.D.set_value(0.0); };
    const auto ex = field(MOD_EXCHANGE, none);
    const auto iex = field(MOD_IDMEXCHANGE, none);
    for (int id : {MOD_DMEXCHANGE, MOD_IDMEXCHANGE, MOD_VIDMEXCHANGE}) {
        const auto d0 = field(id, no_dmi);
        for (int idx = 0; idx < 36; idx++) EXPECT_NEAR((d0->Heff1[idx] - ex->Heff1[idx]).norm(), 0.0, 1e-6) << id;
    }
    // Ddir = z is the interfacial module; twice its length doubles the DM field
    const auto vz = field(MOD_VIDMEXCHANGE, [](Atom_Mesh_Cubic& m) { set_param(m.D_dir, DBL3(0, 0, 1)); });
    const auto v2 = field(MOD_VIDMEXCHANGE, [](Atom_Mesh_Cubic& m) { set_param(m.D_dir, DBL3(0, 0, 2)); });
    for (int idx = 0; idx < 36; idx++) {
        const DBL3 dm = iex->Heff1[idx] - ex->Heff1[idx];
        EXPECT_NEAR((vz->Heff1[idx] - iex->Heff1[idx]).norm(), 0.0, 1e-6);
        EXPECT_NEAR((v2->Heff1[idx] - ex->Heff1[idx] - dm * 2.0).norm(), 0.0, 1e-6);
        EXPECT_NEAR(vz->pMod[0]->GetEnergyChange(idx, DBL3(1, 2, 3)), iex->pMod[0]->GetEnergyChange(idx, DBL3(1, 2, 3)), 1e-30);
    }

    // the DM field of an axis: a chain along that axis feels none of it, and the interfacial
    // module none from ±z neighbours
    for (auto [nx, ny, nz, dir] : {std::tuple{4, 1, 1, DBL3(1, 0, 0)}, std::tuple{1, 4, 1, DBL3(0, 1, 0)}, std::tuple{1, 1, 4, DBL3(0, 0, 1)}}) {
        auto mesh = make_mesh(nx, ny, nz, {MOD_VIDMEXCHANGE});
        set_param(mesh->D_dir, dir);
        randomise(*mesh, 5);
        evaluate(*mesh);
        auto mesh0 = make_mesh(nx, ny, nz, {MOD_EXCHANGE});
        mesh0->M1 = mesh->M1;
        evaluate(*mesh0);
        for (int idx = 0; idx < 4; idx++) EXPECT_NEAR((mesh->Heff1[idx] - mesh0->Heff1[idx]).norm(), 0.0, 1e-6) << dir.x << dir.y;
    }

    // a uniform state: the bulk DM sum vanishes inside, at the -x surface it is x × s of the +x neighbour
    auto chain = make_mesh(3, 1, 1, {MOD_DMEXCHANGE});
    chain->M1.setnonempty(DBL3(0, 0, 2.22));
    chain->J.set_value(0.0);
    evaluate(*chain);
    const double k = chain->D.current_value / (2.22 * MUB_MU0);
    EXPECT_NEAR((chain->Heff1[0] - DBL3(0, -1, 0) * k).norm(), 0.0, 1e-6 * k);
    EXPECT_NEAR(chain->Heff1[1].norm(), 0.0, 1e-6 * k);
    EXPECT_NEAR((chain->Heff1[2] - DBL3(0, 1, 0) * k).norm(), 0.0, 1e-6 * k);
}

// H = −(1/(μ0 μB)) ∂E/∂m of the module's own energy, for skewed non-unit axes
TEST_F(AtomModulesTest, AnisotropyFieldIsTheEnergyGradient)
{
    for (int id : {MOD_ANIUNI, MOD_ANIBI, MOD_ANICUBI, MOD_ANITENS}) {
        SCOPED_TRACE(module_handle(id));
        auto mesh = make_mesh(1, 1, 1, {id});
        general_parameters(*mesh);
        const DBL3 m0 = DBL3(0.3, -0.7, 0.5).normalized() * 1.7;
        mesh->M1[0] = m0;
        evaluate(*mesh);
        const DBL3 H = mesh->Heff1[0];
        const double V = mesh->GetMagneticVolume(), d = 1e-6;
        DBL3 grad;
        for (int c = 0; c < 3; c++) {
            DBL3 dm;
            (c == 0 ? dm.x : c == 1 ? dm.y : dm.z) = d;
            mesh->M1[0] = m0 + dm;
            mesh->pMod[0]->Initialize();
            const double Ep = mesh->pMod[0]->UpdateField() * V;
            mesh->M1[0] = m0 - dm;
            const double Em = mesh->pMod[0]->UpdateField() * V;
            (c == 0 ? grad.x : c == 1 ? grad.y : grad.z) = (Ep - Em) / (2 * d);
        }
        const DBL3 expected = grad * (-1.0 / MUB_MU0);
        EXPECT_NEAR((H - expected).norm(), 0.0, 1e-6 * expected.norm());
        EXPECT_GT(expected.norm(), 0.0);
    }
}

TEST_F(AtomModulesTest, AnisotropyEnergies)
{
    auto mesh = make_mesh(1, 1, 1, {MOD_ANIUNI});
    mesh->K2.set_value(2e-25);
    const double K1 = mesh->K1.current_value, K2 = 2e-25, mu = mesh->mu_s.current_value;
    Modules* m = mesh->pMod[0];
    // along the easy axis: no energy, the field along it; perpendicular: K1 + K2 and no field
    mesh->M1[0] = DBL3(mu, 0, 0);
    EXPECT_NEAR(evaluate(*mesh), 0.0, 1e-40);
    EXPECT_NEAR(mesh->Heff1[0].x, 2 * K1 / (mu * MUB_MU0), 1e-6);
    EXPECT_NEAR(m->GetEnergyChange(0, DBL3()), 0.0, 1e-40);
    EXPECT_NEAR(m->GetEnergyChange(0, DBL3(0, 1, 0)), K1 + K2, 1e-38);
    mesh->M1[0] = DBL3(0, 0, mu);
    EXPECT_NEAR(evaluate(*mesh), K1 + K2, 1e-38);
    EXPECT_EQ(mesh->Heff1[0], DBL3());
    EXPECT_NEAR(m->GetEnergyChange(0, DBL3()), K1 + K2, 1e-38);

    // cubic along a body diagonal: K1/3 + K2/27
    auto cubic = make_mesh(1, 1, 1, {MOD_ANICUBI});
    cubic->K2.set_value(2e-25);
    cubic->M1[0] = DBL3(1, 1, 1).normalized() * mu;
    EXPECT_NEAR(evaluate(*cubic), K1 / 3 + K2 / 27, 1e-38);
    cubic->M1[0] = DBL3(0, mu, 0);
    EXPECT_NEAR(evaluate(*cubic), 0.0, 1e-40);
    EXPECT_EQ(cubic->Heff1[0], DBL3());

    // tensorial: the order picks K1, K2, K3 or the coefficient alone; x^0 = 1
    auto tens = make_mesh(1, 1, 1, {MOD_ANITENS});
    tens->K1.set_value(1e-23);
    tens->K2.set_value(2e-23);
    tens->K3.set_value(3e-23);
    tens->M1[0] = DBL3(0, 0, mu);
    EXPECT_EQ(evaluate(*tens), 0.0);
    EXPECT_EQ(tens->Heff1[0], DBL3());
    const DBL3 s = DBL3(0.6, 0.0, 0.8);
    tens->M1[0] = s * mu;
    const double a = 0.6, c = 0.8;
    const struct {
        DBL4 term;
        double e;
    } cases[] = {{DBL4(-1, 2, 0, 0), -1e-23 * a * a}, {DBL4(2, 2, 0, 2), 2 * 2e-23 * a * a * c * c},
                 {DBL4(1, 4, 0, 0), 2e-23 * a * a * a * a}, {DBL4(1, 2, 0, 4), 3e-23 * a * a * c * c * c * c},
                 {DBL4(5e-24, 1, 0, 2), 5e-24 * a * c * c}, {DBL4(7e-24, 0, 0, 0), 7e-24}, {DBL4(1, 0, 2, 0), 0.0}};
    for (const auto& k : cases) {
        tens->Kt = {k.term};
        EXPECT_NEAR(evaluate(*tens), k.e, 1e-12 * std::fabs(k.e) + 1e-45) << k.term.x << " " << k.term.y << k.term.z << k.term.t;
        EXPECT_NEAR(tens->pMod[0]->GetEnergyChange(0, DBL3()), k.e, 1e-12 * std::fabs(k.e) + 1e-45);
    }
    tens->Kt = {DBL4(7e-24, 0, 0, 0)};
    evaluate(*tens);
    EXPECT_EQ(tens->Heff1[0], DBL3());
}

TEST_F(AtomModulesTest, AppliedField)
{
    auto mesh = make_mesh(3, 2, 1, {MOD_ZEEMAN, MOD_EXCHANGE});
    ASSERT_EQ(mesh->pMod.get_id_from_index(0).x, MOD_ZEEMAN);
    auto* zee = dynamic_cast<Atom_Zeeman*>(mesh->pMod[0]);
    mesh->M1.setnonempty(DBL3(2, 0, 0));
    mesh->M1.delrect(Rect(DBL3(), DBL3(0.3e-9)));
    zee->SetField(DBL3(1e5, 0, 0));
    mesh->J.set_value(0.0);
    const double V = 0.027e-27;
    // the energy density whatever the number of moments; every cell gets the field, empty ones too
    evaluate(*mesh);
    EXPECT_NEAR(zee->GetEnergy(), -2.33081285440068e-24 / V, 1e-12 * 2.33081285440068e-24 / V);
    for (int i = 0; i < 6; i++) EXPECT_EQ(mesh->Heff1[i], DBL3(1e5, 0, 0));
    // the field is assigned, not added: a second evaluation gives the same
    evaluate(*mesh);
    EXPECT_EQ(mesh->Heff1[0], DBL3(1e5, 0, 0));
    EXPECT_NEAR(zee->GetEnergyChange(1, DBL3()), -MUB_MU0 * 2e5, 1e-35);
    EXPECT_NEAR(zee->GetEnergyChange(1, DBL3(0, 2, 0)), MUB_MU0 * 2e5, 1e-35);
    EXPECT_EQ(zee->GetEnergyChange(0, DBL3(0, 2, 0)), 0.0);

    // an array wins over Ha and takes no cHa; an equation wins over both and takes cHa
    mesh->cHA.set_value(2.0);
    zee->Havec.assign(mesh->h, mesh->meshRect, DBL3(0, 3e4, 0));
    evaluate(*mesh);
    EXPECT_EQ(mesh->Heff1[3], DBL3(0, 3e4, 0));
    ASSERT_EQ(zee->SetFieldEquation("1e3, 2e3 * x / Lx, 5", 0).error_code, 0);
    EXPECT_EQ(zee->Havec.linear_size(), 0u);
    evaluate(*mesh);
    EXPECT_NEAR((mesh->Heff1[2] - DBL3(2e3, 4e3 * 2.5 / 3.0, 10)).norm(), 0.0, 1e-9);
    EXPECT_NEAR(zee->GetEnergyChange(2, DBL3()), -MUB_MU0 * 2 * 2e3, 1e-35);
    // a new stage removes the equation
    mesh->UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    EXPECT_FALSE(zee->H_equation.is_set());
    EXPECT_EQ(zee->GetField(), DBL3(1e5, 0, 0));
    evaluate(*mesh);
    EXPECT_EQ(mesh->Heff1[2], DBL3(2e5, 0, 0));
    // a zero applied field has no energy change
    zee->SetField(DBL3(1e-13, 0, 0));
    EXPECT_EQ(zee->GetEnergyChange(2, DBL3()), 0.0);
    // a field in every cell even without moments
    auto empty = make_mesh(2, 1, 1, {MOD_ZEEMAN});
    empty->M1.delrect(Rect(DBL3(), DBL3(0.6e-9, 0.3e-9, 0.3e-9)));
    dynamic_cast<ZeemanBase*>(empty->pMod[0])->SetField(DBL3(0, 0, 7));
    EXPECT_EQ(evaluate(*empty), 0.0);
    EXPECT_EQ(empty->Heff1[1], DBL3(0, 0, 7));
}

TEST_F(AtomModulesTest, DemagFactorsAndMagnetoOpticalField)
{
    auto mesh = make_mesh(2, 1, 1, {MOD_DEMAG_N});
    const DBL3 m(1.0, -2.0, 1.5);
    mesh->M1.setnonempty(m);
    const double V = 0.027e-27, c = 9.27400968e-24 / V;
    evaluate(*mesh);
    EXPECT_NEAR((mesh->Heff1[0] - DBL3(0, 0, -c * m.z)).norm(), 0.0, 1e-9 * c);
    // the thin-film energy density (μ0/2) Mz²
    EXPECT_NEAR(mesh->pMod[0]->GetEnergy(), 1.256637061435916e-6 / 2 * (c * m.z) * (c * m.z), 1e-9 * c * c * 1e-6);
    set_param(mesh->Nxy, DBL2(1.0 / 3, 1.0 / 3));
    evaluate(*mesh);
    EXPECT_NEAR((mesh->Heff1[1] + m * (c / 3)).norm(), 0.0, 1e-9 * c);
    const double E = mesh->pMod[0]->GetEnergyChange(0, DBL3());
    EXPECT_GT(E, 0.0);
    EXPECT_NEAR(mesh->pMod[0]->GetEnergyChange(0, m * 2.0), 3.0 * E, 1e-12 * E);

    auto mo = make_mesh(2, 1, 1, {MOD_MOPTICAL});
    Modules* module = mo->pMod[0];
    mo->M1.setnonempty(DBL3(0, 0, 2));
    mo->M1.delrect(Rect(DBL3(), DBL3(0.3e-9)));
    EXPECT_EQ(evaluate(*mo), 0.0);
    mo->cHmo.set_value(1e5);
    mo->Module_Heff_Display = MOD_MOPTICAL;
    mo->Module_Energy_Display = MOD_MOPTICAL;
    EXPECT_LT(evaluate(*mo), 0.0);
    EXPECT_EQ(mo->Heff1[0], DBL3(0, 0, 1e5));
    EXPECT_EQ(module->Module_Heff[0], DBL3(0, 0, 1e5));
    EXPECT_EQ(module->Module_energy[0], 0.0);
    const double e1 = module->GetEnergyChange(1, DBL3(1e-13, 0, 0));
    EXPECT_NEAR(e1, -MUB_MU0 * 1e5 * 2, 1e-40);
    EXPECT_EQ(module->GetEnergyChange(1, DBL3(0, 0, 2)), 0.0);
    EXPECT_NEAR(module->GetEnergyChange(1, DBL3(0, 0, 4)), e1, 1e-40);
    // the value message keeps it initialised, a rectangle change does not
    ASSERT_TRUE(module->initialized);
    module->UpdateConfiguration(CONFIGCHANGE_PARAMVALUE);
    EXPECT_TRUE(module->initialized);
    module->UpdateConfiguration(CONFIGCHANGE_MESHRECT);
    EXPECT_FALSE(module->initialized);
}

TEST_F(AtomModulesTest, ModulesAreMadeByIdAndLoadedByName)
{
    auto mesh = make_mesh(2, 2, 1, {MOD_ZEEMAN, MOD_EXCHANGE, MOD_ANIUNI});
    dynamic_cast<ZeemanBase*>(mesh->pMod[0])->SetField(DBL3(1, 2, 3));
    // one of each exclusive group: the DMI module replaces exchange
    ASSERT_EQ(mesh->AddModule(MOD_IDMEXCHANGE).error_code, 0);
    EXPECT_FALSE(mesh->IsModuleSet(MOD_EXCHANGE));
    const std::string text = saved(*mesh);
    Atom_Mesh_Cubic loaded(&aowner);
    ASSERT_TRUE(load(loaded, text));
    ASSERT_EQ(loaded.UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED).error_code, 0);
    ASSERT_TRUE(loaded.IsModuleSet(MOD_IDMEXCHANGE));
    ASSERT_TRUE(loaded.IsModuleSet(MOD_ANIUNI));
    auto* zee = dynamic_cast<Atom_Zeeman*>(loaded.pMod[0]);
    ASSERT_NE(zee, nullptr);
    EXPECT_EQ(zee->Ha, DBL3(1, 2, 3));
    EXPECT_NE(dynamic_cast<Atom_iDMExchange*>(loaded.pMod[loaded.pMod.get_index_from_id(LUTId(MOD_IDMEXCHANGE, 0))]), nullptr);
}
