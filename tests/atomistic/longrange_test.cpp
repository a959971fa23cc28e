// The long-range fields of atomistic meshes: the macrocell demag field against the micromagnetic
// demag of the macrocell magnetisation, its evaluation speed-up, and the dipole-dipole field
// against direct dipole sums.

#include "atom_modules_support.h"
#include "atomistic/Atom_Demag.h"
#include "core/ConfigChange.h"
#include "demag/Demag.h"
#include "demag/DemagModules.h"

using namespace atomtest;

namespace {

constexpr double MUB = 9.27400968e-24;

// an owner with the super-mesh's speed-up answers
class SpeedupOwner : public AtomOwner {
public:
    int level = 0;
    bool due = true;
    double t = 0.0;
    int GetEvaluationSpeedup() const override { return level; }
    bool IsSpeedupUpdateDue() override { return due; }
    double GetSubStepTime() const override { return t; }
};

class AtomLongRangeTest : public AtomModulesTest {
protected:
    SpeedupOwner sowner;

    std::unique_ptr<Atom_Mesh_Cubic> make(SZ3 n, DBL3 h, std::vector<int> modules)
    {
        auto mesh = std::make_unique<Atom_Mesh_Cubic>(Rect(DBL3(), DBL3(n.x * h.x, n.y * h.y, n.z * h.z)), h, &sowner);
        mesh->pMod.clear_delete();
        for (int id : modules) EXPECT_EQ(mesh->AddModule(id).error_code, 0) << id;
        return mesh;
    }

    // one evaluation of the single module (Heff1 zeroed first); returns its energy density
    static double field_of(Atom_Mesh_Cubic& mesh)
    {
        EXPECT_EQ(mesh.pMod[0]->Initialize().error_code, 0);
        mesh.PrepareNewIteration();
        return mesh.pMod[0]->UpdateField();
    }

    static double max_diff(const VEC<DBL3>& a, const VEC<DBL3>& b)
    {
        double d = 0.0;
        for (size_t i = 0; i < a.linear_size(); i++) d = std::max(d, (a[i] - b[i]).norm());
        return d;
    }
};

Atom_Demag& demag_of(Atom_Mesh_Cubic& mesh) { return *dynamic_cast<Atom_Demag*>(mesh.GetModule(MOD_DEMAG)); }

}  // namespace

TEST_F(AtomLongRangeTest, MacrocellDemagIsTheDemagOfTheMacrocellMagnetisation)
{
    const DBL3 a(0.3e-9);
    auto mesh = make(SZ3(8, 6, 4), a, {MOD_DEMAG});
    ASSERT_FALSE(mesh->Set_Demag_Cellsize(DBL3(0.6e-9)));
    ASSERT_EQ(mesh->n_dm, SZ3(4, 3, 2));
    randomise(*mesh, 5);
    // one empty cell: it counts as no moment
    mesh->M1.delrect(Rect(DBL3(), a));
    mesh->Module_Heff_Display = MOD_DEMAG;
    ASSERT_FALSE(mesh->UpdateConfiguration(CONFIGCHANGE_MESHRECT));
    const double e = field_of(*mesh);
    Atom_Demag& dm = demag_of(*mesh);

    // M = muB sum(m) / V over each macrocell of 2 x 2 x 2 moments
    const VEC<DBL3>& M = dm.macrocell_magnetisation();
    const double Vmacro = 0.6e-9 * 0.6e-9 * 0.6e-9;
    for (size_t c = 0; c < M.linear_size(); c++) {
        const INT3 mc = M.ijk((int)c);
        DBL3 s;
        for (int k = 0; k < 2; k++)
            for (int j = 0; j < 2; j++)
                for (int i = 0; i < 2; i++) s += mesh->M1[INT3(2 * mc.x + i, 2 * mc.y + j, 2 * mc.z + k)];
        EXPECT_LT((M[c] - s * (MUB / Vmacro)).norm(), 1e-9 * M[c].norm() + 1e-6) << c;
    }

    // the micromagnetic demag of a mesh with the macrocell cells and that magnetisation
    register_demag_modules();
    meshtest::TestOwner fowner;
    meshtest::TestMagMesh fm(mesh->meshRect, DBL3(0.6e-9), &fowner, false, MESHTYPE_FERROMAGNETIC);
    ASSERT_FALSE(fm.AddModule(MOD_DEMAG));
    for (size_t c = 0; c < M.linear_size(); c++) fm.M[c] = M[c];
    Modules* fdemag = fm.GetModule(MOD_DEMAG);
    ASSERT_FALSE(fdemag->Initialize());
    fm.Heff.set(DBL3());
    const double e_fm = fdemag->UpdateField();

    double Hmax = 0.0;
    for (size_t c = 0; c < fm.Heff.linear_size(); c++) Hmax = std::max(Hmax, fm.Heff[c].norm());
    EXPECT_LT(max_diff(dm.macrocell_field(), fm.Heff), 1e-12 * Hmax);
    EXPECT_NEAR(e, e_fm, 1e-12 * std::fabs(e_fm));
    // every moment has the field of its macrocell, and the display field is the macrocell field
    for (int i = 0; i < (int)mesh->Heff1.linear_size(); i++) {
        const INT3 c = mesh->M1.ijk(i);
        EXPECT_LT((mesh->Heff1[i] - fm.Heff[INT3(c.x / 2, c.y / 2, c.z / 2)]).norm(), 1e-12 * Hmax) << i;
    }
    EXPECT_LT(max_diff(dm.Module_Heff, fm.Heff), 1e-12 * Hmax);

    // Monte Carlo energy change: the moment in its macrocell field, no factor 1/2
    const int i = 37;
    const INT3 c = mesh->M1.ijk(i);
    const DBL3 H = fm.Heff[INT3(c.x / 2, c.y / 2, c.z / 2)];
    const DBL3 m = mesh->M1[i];
    EXPECT_NEAR(dm.GetEnergyChange(i, DBL3()), -MUB_MU0 * (H * m), 1e-12 * MUB_MU0 * H.norm() * m.norm());
    EXPECT_NEAR(dm.GetEnergyChange(i, -m), 2.0 * MUB_MU0 * (H * m), 1e-12 * MUB_MU0 * H.norm() * m.norm());
}

TEST_F(AtomLongRangeTest, MacrocellDemagConfiguration)
{
    auto mesh = make(SZ3(4, 4, 2), DBL3(0.3e-9), {MOD_DEMAG});
    ASSERT_FALSE(mesh->Set_Demag_Cellsize(DBL3(0.6e-9)));
    Atom_Demag& dm = demag_of(*mesh);
    ASSERT_FALSE(dm.UpdateConfiguration(CONFIGCHANGE_MESHRECT));
    ASSERT_FALSE(dm.Initialize());
    EXPECT_TRUE(dm.initialized);

    // a parameter message keeps the kernels; new macrocells rebuild at the next message
    EXPECT_FALSE(dm.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE));
    EXPECT_TRUE(dm.initialized);
    mesh->h_dm = DBL3(0.3e-9);
    mesh->n_dm = mesh->n;
    EXPECT_FALSE(dm.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE));
    EXPECT_FALSE(dm.initialized);
    ASSERT_FALSE(dm.Initialize());
    EXPECT_EQ(dm.macrocell_magnetisation().size(), mesh->n);

    // with no moment at all the energy is 0
    mesh->M1.set(DBL3());
    EXPECT_EQ(field_of(*mesh), 0.0);

    // periodic images make the moments periodic and uninitialise; removing the module clears them
    EXPECT_FALSE(dm.Set_PBC(INT3(1, 0, 0)));
    EXPECT_FALSE(dm.initialized);
    EXPECT_EQ(mesh->Get_Magnetic_PBC(), INT3(1, 0, 0));
    EXPECT_EQ(dm.Get_PBC(), INT3(1, 0, 0));
    mesh->DelModule(MOD_DEMAG);
    EXPECT_EQ(mesh->Get_Magnetic_PBC(), INT3());
}

TEST_F(AtomLongRangeTest, MacrocellDemagSpeedup)
{
    auto mesh = make(SZ3(6, 4, 2), DBL3(0.3e-9), {MOD_DEMAG});
    ASSERT_FALSE(mesh->Set_Demag_Cellsize(DBL3(0.6e-9)));
    sowner.level = 3;
    ASSERT_FALSE(mesh->UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS));
    randomise(*mesh, 9);
    Atom_Demag& dm = demag_of(*mesh);

    // unchanged moments: stored fields at t = 1, 2, 3, then the extrapolation at t = 4 is the
    // full field, with the energy of the last full evaluation
    for (int k = 1; k <= 3; k++) {
        sowner.t = k;
        field_of(*mesh);
    }
    const VEC<DBL3> full = mesh->Heff1;
    const double e_full = dm.energy;
    sowner.due = false;
    sowner.t = 4.0;
    EXPECT_EQ(field_of(*mesh), e_full);
    double Hmax = 0.0;
    for (size_t i = 0; i < full.linear_size(); i++) Hmax = std::max(Hmax, full[i].norm());
    EXPECT_LT(max_diff(mesh->Heff1, full), 1e-12 * Hmax);

    // a field linear in time (moments scaled as 1, 2, 3) is extrapolated exactly, the self part
    // following the present moments
    const VEC_VC<DBL3> M0 = mesh->M1;
    sowner.due = true;
    for (int k = 1; k <= 3; k++) {
        sowner.t = 3.0 + k;
        for (size_t i = 0; i < M0.linear_size(); i++) mesh->M1[i] = M0[i] * (double)k;
        field_of(*mesh);
    }
    sowner.due = false;
    sowner.t = 7.0;
    for (size_t i = 0; i < M0.linear_size(); i++) mesh->M1[i] = M0[i] * 4.0;
    field_of(*mesh);
    for (size_t i = 0; i < full.linear_size(); i++) EXPECT_LT((mesh->Heff1[i] - full[i] * 4.0).norm(), 1e-9 * Hmax) << i;

    // a configuration message empties the store: evaluations are full until an update is due
    ASSERT_FALSE(dm.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE));
    for (size_t i = 0; i < M0.linear_size(); i++) mesh->M1[i] = M0[i];
    field_of(*mesh);
    EXPECT_LT(max_diff(mesh->Heff1, full), 1e-12 * Hmax);
}
