// The Demag module on the magnetic test kind: dimensions and configuration, physics of uniformly
// magnetised prisms, two sub-lattices, display arrays, Monte Carlo, periodic images, saved state.

#include <sstream>

#include "demag/demag_test_support.h"
#include "demag_module_support.h"

using namespace demagmod;
using namespace demag_test;

namespace {

class PBCFailingMesh : public meshtest::TestMagMesh {
public:
    using TestMagMesh::TestMagMesh;
    ErrorRecord Set_Magnetic_PBC(INT3 pbc) override
    {
        ErrorRecord e = Mesh::Set_Magnetic_PBC(pbc);
        return e.set_error(ERRCODE_GPU_CRIT);
    }
};

}  // namespace

TEST_F(DemagModuleTest, TwoOrThreeDimensionalByCellCountAlongZ)
{
    for (size_t nz : {1u, 2u}) {
        auto mesh = make_mesh(downer, SZ3(4, 3, nz), DBL3(2e-9));
        Demag* d = add_demag(*mesh);
        ASSERT_TRUE(d);
        ASSERT_FALSE(d->Initialize());
        EXPECT_TRUE(d->initialized);
        EXPECT_EQ(d->N, SZ3(8, 6, nz == 1 ? 1 : 4));
        EXPECT_EQ(d->Kodiag.get_vector().empty(), nz == 1);
        EXPECT_EQ(d->K2D_odiag.empty(), nz != 1);
    }
}

// Uniform M in a prism: mean field -N M with Aharoni's factors, energy density (mu0/2) Ms^2 sum N_a m_a^2.
TEST_F(DemagModuleTest, UniformPrismMeanFieldAndEnergy)
{
    struct Case {
        SZ3 n;
        DBL3 h;
        DBL3 m;
    } cases[] = {{SZ3(6, 4, 3), DBL3(1e-9, 1.5e-9, 2e-9), DBL3(0.6, 0.0, 0.8)},
                 {SZ3(8, 5, 1), DBL3(2e-9, 2e-9, 1e-9), DBL3(0.0, 0.6, -0.8)},
                 {SZ3(4, 4, 4), DBL3(1e-9), DBL3(1.0, 0.0, 0.0)},
                 {SZ3(4, 4, 4), DBL3(1e-9), DBL3(0.0, 0.0, 1.0)},
                 {SZ3(4, 4, 4), DBL3(1e-9), DBL3(1.0, 1.0, 1.0) / std::sqrt(3.0)}};
    const double Ms = 8e5;
    for (const Case& c : cases) {
        auto mesh = make_mesh(downer, c.n, c.h);
        Demag* d = add_demag(*mesh);
        ASSERT_FALSE(d->Initialize());
        mesh->M.set(c.m * Ms);
        zero(mesh->Heff);
        const double e = d->UpdateField();

        const DBL3 L(c.n.x * c.h.x, c.n.y * c.h.y, c.n.z * c.h.z);
        const DBL3 Nf = prism_factors(L);
        DBL3 mean;
        for (const DBL3& v : mesh->Heff.get_vector()) mean += v / (double)mesh->Heff.linear_size();
        const DBL3 M = c.m * Ms;
        EXPECT_NEAR(mean.x, -Nf.x * M.x, 1e-9 * Ms);
        EXPECT_NEAR(mean.y, -Nf.y * M.y, 1e-9 * Ms);
        EXPECT_NEAR(mean.z, -Nf.z * M.z, 1e-9 * Ms);
        const double expected = MU0 / 2 * Ms * Ms * (Nf.x * c.m.x * c.m.x + Nf.y * c.m.y * c.m.y + Nf.z * c.m.z * c.m.z);
        EXPECT_NEAR(e, expected, 1e-9 * expected);
        if (c.n == SZ3(4, 4, 4)) {
            EXPECT_NEAR(e, MU0 * Ms * Ms / 6, 1e-9 * e);
        }
    }
}

// Message 17 always re-dimensions and uninitialises; other messages keep the kernels of
// unchanged dimensions.
TEST_F(DemagModuleTest, ConfigurationKeepsOrRemakesKernels)
{
    auto mesh = make_mesh(downer, SZ3(4, 4, 2), DBL3(1e-9));
    downer.add("m", mesh.get());
    Demag* d = add_demag(*mesh);
    ASSERT_FALSE(d->Initialize());
    ASSERT_FALSE(d->UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED));
    EXPECT_TRUE(d->initialized);
    ASSERT_FALSE(d->UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS));
    EXPECT_FALSE(d->initialized);
    ASSERT_FALSE(d->Initialize());

    // a new cell size reaches the module as a resizing message
    ASSERT_FALSE(mesh->SetMeshCellsize(DBL3(2e-9, 1e-9, 1e-9)));
    EXPECT_FALSE(d->initialized);
    EXPECT_EQ(d->n, mesh->n);
}

// A set-up that changes the cell size several times plans no transform: the initialisation
// plans those of the size that runs (lengths no other test plans), and the field is then right.
TEST_F(DemagModuleTest, ResizingPlansNothingUntilInitialisation)
{
    auto mesh = make_mesh(downer, SZ3(13, 11, 1), DBL3(7e-9, 7e-9, 1e-9));
    downer.add("m", mesh.get());
    Demag* d = add_demag(*mesh);
    ASSERT_TRUE(d);
    const size_t kept = fftw_line_plans_kept();
    for (const DBL3& h : {DBL3(3.5e-9, 3.5e-9, 1e-9), DBL3(1e-9)}) ASSERT_FALSE(mesh->SetMeshCellsize(h));
    ASSERT_EQ(d->n, SZ3(91, 77, 1));
    EXPECT_EQ(fftw_line_plans_kept(), kept);
    EXPECT_FALSE(d->transforms_planned());

    ASSERT_FALSE(d->Initialize());
    EXPECT_TRUE(d->transforms_planned());
    EXPECT_GT(fftw_line_plans_kept(), kept);

    // uniform M along z in a thin film: the mean field is -N_z M
    const double Ms = 8e5;
    mesh->M.set(DBL3(0.0, 0.0, Ms));
    zero(mesh->Heff);
    d->UpdateField();
    double mean = 0.0;
    for (const DBL3& v : mesh->Heff.get_vector()) mean += v.z / (double)mesh->Heff.linear_size();
    EXPECT_NEAR(mean, -prism_factors(DBL3(91e-9, 77e-9, 1e-9)).z * Ms, 1e-9 * Ms);
}

TEST_F(DemagModuleTest, PeriodicImagesRedimensionAndDeletingTheModuleClearsThem)
{
    auto mesh = make_mesh(downer, SZ3(4, 3, 2), DBL3(1e-9));
    Demag* d = add_demag(*mesh);
    ASSERT_FALSE(d->Initialize());
    ASSERT_FALSE(d->Set_PBC(INT3(5, 0, 2)));
    EXPECT_FALSE(d->initialized);
    EXPECT_EQ(d->N, SZ3(4, 6, 2));
    EXPECT_EQ(d->Get_PBC(), INT3(5, 0, 2));
    EXPECT_EQ(mesh->Get_Magnetic_PBC(), INT3(5, 0, 2));
    ASSERT_FALSE(d->Initialize());
    // self factors of a cube with images along x and z: summed images, negated, below 0 in every component
    EXPECT_LT(d->self_demag_factors.x, 0.0);

    mesh->DelModule(MOD_DEMAG);
    EXPECT_EQ(mesh->Get_Magnetic_PBC(), INT3());
}

TEST_F(DemagModuleTest, SetPBCReportsTheMeshRecord)
{
    Rect r(DBL3(), DBL3(4e-9, 4e-9, 1e-9));
    PBCFailingMesh mesh(r, DBL3(1e-9), &downer);
    Demag* d = add_demag(mesh);
    ErrorRecord e = d->Set_PBC(INT3(1, 0, 0));
    EXPECT_EQ(e.error_code, ERRCODE_GPU_CRIT);
    EXPECT_EQ(e.context_texts.front(), "Demag::Set_PBC");
    EXPECT_EQ(d->N, SZ3(4, 8, 1));  // still re-dimensioned
}

TEST_F(DemagModuleTest, EmptyMeshHasNoEnergyAndEnergyChangeNeedsTheDisplayField)
{
    auto mesh = make_mesh(downer, SZ3(3, 3, 1), DBL3(1e-9));
    Demag* d = add_demag(*mesh);
    ASSERT_FALSE(d->Initialize());
    EXPECT_EQ(d->GetEnergyChange(0, DBL3(0, 0, 8e5)), 0.0);
    ASSERT_FALSE(mesh->delrect(Rect(DBL3(), DBL3(3e-9, 3e-9, 1e-9))));  // empty every cell
    mesh->M.set(DBL3());
    EXPECT_EQ(mesh->M.get_nonempty_cells(), 0);
    EXPECT_EQ(d->UpdateField(), 0.0);
}

// With a Monte Carlo stage both display arrays are kept and the super-mesh flag is set; the
// energy change uses the field of the last full evaluation.
TEST_F(DemagModuleTest, MonteCarloEnergyChange)
{
    downer.monte_carlo_stage = true;
    auto mesh = make_mesh(downer, SZ3(3, 2, 2), DBL3(1e-9));
    Demag* d = add_demag(*mesh);
    ASSERT_FALSE(d->Initialize());
    EXPECT_TRUE(downer.monte_carlo_flag);
    ASSERT_TRUE(d->Module_Heff.linear_size() && d->Module_energy.linear_size());
    mesh->M.set(DBL3(0, 0, 8e5));
    d->UpdateField();
    const DBL3 H = d->Module_Heff[1];
    const double V = 1e-27;
    const DBL3 Mnew(8e5, 0, 0);
    EXPECT_NEAR(d->GetEnergyChange(1, Mnew), -MU0 * V * (H * (Mnew - DBL3(0, 0, 8e5))), 1e-30);
    EXPECT_NEAR(d->GetEnergyChange(1, DBL3()), -MU0 * V * (H * DBL3(0, 0, 8e5)), 1e-30);
    // the energy density array integrates to the module energy
    double mean = 0;
    for (double e : d->Module_energy.get_vector()) mean += e / 12.0;
    EXPECT_NEAR(mean, d->energy, 1e-9 * std::fabs(d->energy));
}

// The field kept for Monte Carlo follows a new cell size of the mesh before any new run: each fine
// cell takes the field of the old cell holding it, and the energy change and the energy density
// array read the new grid's cells.
TEST_F(DemagModuleTest, KeptMonteCarloFieldFollowsANewCellSize)
{
    downer.monte_carlo_stage = true;
    auto mesh = make_mesh(downer, SZ3(2, 2, 1), DBL3(4e-9));
    downer.add("m", mesh.get());
    Demag* d = add_demag(*mesh);
    ASSERT_FALSE(d->Initialize());
    mesh->M.set(DBL3(0, 0, 8e5));
    d->UpdateField();
    const std::vector<DBL3> coarse = d->Module_Heff.get_vector();
    ASSERT_EQ(coarse.size(), 4u);

    ASSERT_FALSE(mesh->SetMeshCellsize(DBL3(1e-9, 1e-9, 4e-9)));
    ASSERT_EQ(mesh->M.linear_size(), 64u);
    ASSERT_EQ(d->Module_Heff.size(), mesh->M.size());
    EXPECT_EQ(d->Module_energy.size(), mesh->M.size());
    const double V = 4e-27;
    const DBL3 Mnew(8e5, 0, 0);
    for (int idx = 0; idx < 64; idx++) {
        const DBL3 H = coarse[(idx % 8) / 4 + 2 * ((idx / 8) / 4)];
        EXPECT_NEAR(d->GetEnergyChange(idx, Mnew), -MU0 * V * (H * (Mnew - mesh->M[idx])), 1e-32) << idx;
        EXPECT_NEAR(d->GetEnergyChange(idx, DBL3()), -MU0 * V * (H * mesh->M[idx]), 1e-32) << idx;
    }

    // a field kept for other cells gives no energy rather than values past its end
    d->Module_Heff.resize(SZ3(2, 2, 1));
    EXPECT_EQ(d->GetEnergyChange(63, Mnew), 0.0);
}

// A displayed demag energy alone (no displayed field) still fills the energy array.
TEST_F(DemagModuleTest, DisplayedEnergyWithoutDisplayedField)
{
    auto mesh = make_mesh(downer, SZ3(3, 3, 1), DBL3(1e-9));
    mesh->Module_Energy_Display = MOD_DEMAG;
    Demag* d = add_demag(*mesh);
    ASSERT_FALSE(d->Initialize());
    EXPECT_EQ(d->Module_Heff.linear_size(), 0u);
    ASSERT_EQ(d->Module_energy.linear_size(), 9u);
    mesh->M.set(DBL3(0, 0, 8e5));
    d->UpdateField();
    for (double e : d->Module_energy.get_vector()) EXPECT_GT(e, 0.0);
}

TEST_F(DemagModuleTest, TwoSublatticesGetTheFieldOfTheAverage)
{
    const SZ3 n(4, 3, 2);
    auto mesh = make_mesh(downer, n, DBL3(1e-9), true);
    Demag* d = add_demag(*mesh);
    ASSERT_FALSE(d->Initialize());
    const std::vector<DBL3> m1 = random_field(n.dim(), 3, 8e5), m2 = random_field(n.dim(), 4, 8e5);
    mesh->M.get_vector() = m1;
    mesh->M2.get_vector() = m2;
    zero(mesh->Heff);
    zero(mesh->Heff2);
    const double e = d->UpdateField();

    auto single = make_mesh(downer, n, DBL3(1e-9));
    Demag* ds = add_demag(*single);
    ASSERT_FALSE(ds->Initialize());
    for (size_t i = 0; i < m1.size(); i++) single->M[i] = (m1[i] + m2[i]) * 0.5;
    zero(single->Heff);
    const double es = ds->UpdateField();
    EXPECT_LT(max_diff(mesh->Heff.get_vector(), single->Heff.get_vector()), 1e-9);
    EXPECT_LT(max_diff(mesh->Heff2.get_vector(), single->Heff.get_vector()), 1e-9);
    EXPECT_NEAR(e, es, 1e-12 * std::fabs(es));
}

TEST_F(DemagModuleTest, FailedStoreSizingLeavesTheModuleUninitialised)
{
    downer.speedup_level = 2;
    auto mesh = make_mesh(downer, SZ3(3, 3, 1), DBL3(1e-9));
    Demag* d = add_demag(*mesh);
    ASSERT_FALSE(d->Initialize());
    EXPECT_TRUE(d->initialized);
    // a rectangle of more cells than an array may hold
    const Rect kept = mesh->meshRect;
    mesh->meshRect = Rect(DBL3(), DBL3(1e-3, 1e-3, 1e-3));
    ErrorRecord e = d->Initialize();
    mesh->meshRect = kept;
    EXPECT_EQ(e.error_code, ERRCODE_OUTOFMEMORY_CRIT);
    EXPECT_EQ(e.context_texts.front(), "Demag");
    EXPECT_FALSE(d->initialized);
}

TEST_F(DemagModuleTest, SavedState)
{
    auto mesh = make_mesh(downer, SZ3(3, 3, 1), DBL3(1e-9));
    Demag* d = add_demag(*mesh);
    EXPECT_EQ(d->schema_mismatch("Demag"), "");
    d->demag_pbc_images = INT3(3, 0, 7);
    std::ostringstream os(std::ios::binary);
    d->save_module_state(os);
    os << state_text::END_TYPE << "\n";
    EXPECT_NE(os.str().find("demag_pbc_images"), std::string::npos);

    Demag loaded(mesh.get());
    std::istringstream is(os.str(), std::ios::binary);
    ASSERT_TRUE(loaded.load_module_state(is));
    EXPECT_EQ(loaded.demag_pbc_images, INT3(3, 0, 7));

    Demag_N dn(mesh.get());
    EXPECT_EQ(dn.schema_mismatch("Demag_N"), "");
    std::ostringstream os2(std::ios::binary);
    dn.save_module_state(os2);
    EXPECT_EQ(os2.str(), "");
}
