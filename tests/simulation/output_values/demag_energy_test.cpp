// The demagnetising energy density of the output data on atomistic meshes, beside the
// micromagnetic one.
//
// A uniformly magnetised cube has the demagnetising factor 1/3 on every axis, so its energy
// density is mu0/2 N M^2 = mu0 M^2 / 6 whether its magnetisation is a continuum (micromagnetic
// demag, atomistic macrocell demag) or the moments' density muB mu_s / V. Two point dipoles m at
// distance r have the energy -mu0 m^2 / (4 pi r^3) (3 cos^2 theta - 1), theta the angle between
// the moments and the line joining them.

#include <cmath>

#include "../output_test_support.h"
#include "atomistic/Atom_Mesh_Cubic.h"

using outputtest::OutputTest;

namespace {

constexpr double MU0 = 4e-7 * M_PI;
constexpr double MUB = 9.27400968e-24;

class DemagEnergyTest : public OutputTest {
protected:
    // an atomistic mesh "atoms" of n cells of size h, all moments mu_s along u, with the one
    // long-range module given and no other module that has an energy; macrocells of h_dm (0: h)
    Atom_Mesh_Cubic& atoms(SZ3 n, double h, DBL3 u, double mu_s, int module, double h_dm = 0.0)
    {
        SMesh().AddMesh("atoms", MESHTYPE_ATOMCUBIC, Rect(DBL3(0, 0, 200e-9), DBL3(n) * h + DBL3(0, 0, 200e-9)));
        MeshBase* m = SMesh()["atoms"];
        EXPECT_TRUE(m);
        EXPECT_FALSE(m->SetMeshCellsize(DBL3(h)));
        auto& a = dynamic_cast<Atom_Mesh_Cubic&>(*m);
        EXPECT_FALSE(a.Set_Demag_Cellsize(DBL3(h_dm > 0.0 ? h_dm : h)));
        for (int id : {MOD_EXCHANGE, MOD_ANIUNI, MOD_DEMAG, MOD_DEMAG_N, MOD_DIPOLEDIPOLE}) {
            if (a.IsModuleSet(id)) {
                EXPECT_FALSE(SMesh().DelModule("atoms", id));
            }
        }
        EXPECT_FALSE(SMesh().AddModule("atoms", module));
        a.mu_s.set_value(mu_s);
        for (size_t i = 0; i < a.M1.linear_size(); i++) a.M1[i] = u.normalized() * mu_s;
        return a;
    }
    SuperMesh& SMesh() { return sim->SMesh; }
    double e_demag(const std::string& name, Rect rect = Rect())
    {
        const double value = sim->GetDataValue(DatumConfig(DATUM_E_DEMAG, name, rect));
        return value;
    }
    // a new simulation for every case of a table but the first
    void next_case(bool& fresh)
    {
        if (!fresh) {
            TearDown();
            SetUp();
        }
        fresh = false;
    }
    void compute()
    {
        ASSERT_FALSE(SMesh().InitializeAllModules());
        SMesh().ComputeFields();
    }
};

} // namespace

TEST_F(DemagEnergyTest, UniformCubeHasOneThirdAtomisticAndMicromagnetic)
{
    // 2 nm cube of 0.25 nm cells beside a 20 nm micromagnetic cube of 2.5 nm cells
    const double mu_s = 2.0, h = 0.25e-9;
    const double M = MUB * mu_s / (h * h * h);
    const DBL3 u(1, 2, 3);
    atoms(SZ3(8, 8, 8), h, u, mu_s, MOD_DEMAG);
    ASSERT_FALSE(SMesh().SetMeshRect(outputtest::MESH, Rect(DBL3(), DBL3(20e-9)), nullptr));
    ASSERT_FALSE(fm().SetMeshCellsize(DBL3(2.5e-9)));
    if (!fm().IsModuleSet(MOD_DEMAG)) {
        ASSERT_FALSE(SMesh().AddModule(outputtest::MESH, MOD_DEMAG));
    }
    for (int id : {MOD_EXCHANGE, MOD_ANIUNI}) {
        if (fm().IsModuleSet(id)) {
            ASSERT_FALSE(SMesh().DelModule(outputtest::MESH, id));
        }
    }
    ASSERT_FALSE(SMesh().set_meshparam_value(outputtest::MESH, "Ms", std::to_string(M)));
    for (size_t i = 0; i < fm().M.linear_size(); i++) fm().M[i] = u.normalized() * M;
    compute();

    const double expected = MU0 * M * M / 6;
    EXPECT_NEAR(e_demag("atoms"), expected, 1e-6 * expected);
    EXPECT_NEAR(e_demag(outputtest::MESH), expected, 1e-6 * expected);
}

TEST_F(DemagEnergyTest, DipoleDipoleCubeWithAndWithoutMacrocells)
{
    // Point dipoles of a uniformly magnetised cube of a simple cubic lattice: the dipole tensor is
    // traceless and the cube has cubic symmetry, so the energy vanishes. One macrocell over the
    // whole cube is a uniformly magnetised cuboid: the continuum value mu0 M^2 / 6.
    const double mu_s = 2.0, h = 0.25e-9;
    const double M = MUB * mu_s / (h * h * h);
    const double scale = MU0 * M * M;
    const struct {
        double h_dm, expected;
    } cases[] = {{h, 0.0}, {8 * h, scale / 6}};
    bool fresh = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.h_dm);
        next_case(fresh);
        atoms(SZ3(8, 8, 8), h, DBL3(1, 2, 3), mu_s, MOD_DIPOLEDIPOLE, c.h_dm);
        compute();
        EXPECT_NEAR(e_demag("atoms"), c.expected, 1e-6 * scale);
    }
}

TEST_F(DemagEnergyTest, PointDipolePairsHaveTheDipoleEnergy)
{
    const double mu_s = 3.0, h = 0.3e-9;
    const double m = MUB * mu_s;
    // moments along the joining line (theta 0) and across it (theta 90 degrees)
    const struct {
        SZ3 n;
        DBL3 u;
        double angular;
    } cases[] = {
        {SZ3(2, 1, 1), DBL3(1, 0, 0), 2.0},
        {SZ3(2, 1, 1), DBL3(0, 0, 1), -1.0},
        {SZ3(1, 1, 2), DBL3(0, 0, 1), 2.0},
        {SZ3(1, 2, 1), DBL3(1, 0, 0), -1.0},
    };
    bool fresh = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angular);
        next_case(fresh);
        atoms(c.n, h, c.u, mu_s, MOD_DIPOLEDIPOLE);
        // over the first moment's cell as well (relative to the mesh): each moment holds half the
        // pair's energy
        const Rect first(DBL3(0, 0, 0), DBL3(h));
        saveList().push_back(DatumConfig(DATUM_E_DEMAG, "atoms", first), DATUM_E_DEMAG);
        compute();
        const double pair = -MU0 * m * m / (4 * M_PI * h * h * h) * c.angular;
        const double expected = pair / (2 * h * h * h);
        EXPECT_NEAR(e_demag("atoms"), expected, 1e-6 * std::fabs(expected));
        EXPECT_NEAR(e_demag("atoms", first), expected, 1e-6 * std::fabs(expected));
    }
}

TEST_F(DemagEnergyTest, TotalEnergyDensityHoldsTheAtomisticDemagEnergy)
{
    // the atomistic mesh alone with only its demag-type module: the total is its demag energy
    // (a film: in a cube of a simple cubic lattice the dipole sums of uniform moments cancel)
    const double mu_s = 2.0, h = 0.25e-9;
    const double M = MUB * mu_s / (h * h * h);
    bool fresh = true;
    for (int module : {MOD_DEMAG, MOD_DIPOLEDIPOLE}) {
        SCOPED_TRACE(module);
        next_case(fresh);
        atoms(SZ3(8, 8, 2), h, DBL3(0, 0, 1), mu_s, module);
        ASSERT_FALSE(SMesh().DelMesh(outputtest::MESH));
        compute();
        const double e = e_demag("atoms");
        EXPECT_GT(std::fabs(e), 1e-3 * MU0 * M * M);
        const double total = sim->GetDataValue(DatumConfig(DATUM_E_TOTAL, "", Rect()));
        EXPECT_NEAR(total, e, 1e-9 * std::fabs(e));
    }
}
