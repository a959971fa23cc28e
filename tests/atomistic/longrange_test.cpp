// The long-range fields and couplings of atomistic meshes: the macrocell demag field against the
// micromagnetic demag of the macrocell magnetisation, its evaluation speed-up, the dipole-dipole
// field against direct dipole sums, and the surface exchange of stacked meshes.

#include "atom_modules_support.h"
#include "atomistic/Atom_Demag.h"
#include "atomistic/Atom_DipoleDipole.h"
#include "atomistic/Atom_SurfExchange.h"
#include "core/ConfigChange.h"
#include "demag/Demag.h"
#include "demag/DemagModules.h"

using namespace atomtest;

namespace {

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

// macrocells that do not tile the moment cells go through the overlap transfers
TEST_F(AtomLongRangeTest, MacrocellDemagOnMacrocellsAcrossMomentCells)
{
    const DBL3 a(0.3e-9);
    auto mesh = make(SZ3(8, 6, 4), a, {MOD_DEMAG});
    ASSERT_FALSE(mesh->Set_Demag_Cellsize(DBL3(0.8e-9)));
    ASSERT_EQ(mesh->n_dm, SZ3(3, 2, 2));
    mesh->M1.set(DBL3(0, 0, mesh->mu_s.current_value));
    ASSERT_FALSE(mesh->UpdateConfiguration(CONFIGCHANGE_MESHRECT));
    field_of(*mesh);
    Atom_Demag& dm = demag_of(*mesh);
    // uniform moments: every macrocell holds muB mu_s / V
    const double Mz = MUB * mesh->mu_s.current_value / (a.x * a.y * a.z);
    for (size_t c = 0; c < dm.macrocell_magnetisation().linear_size(); c++)
        EXPECT_NEAR(dm.macrocell_magnetisation()[c].z, Mz, 1e-9 * Mz) << c;

    register_demag_modules();
    meshtest::TestOwner fowner;
    meshtest::TestMagMesh fm(mesh->meshRect, mesh->h_dm, &fowner, false, MESHTYPE_FERROMAGNETIC);
    ASSERT_FALSE(fm.AddModule(MOD_DEMAG));
    for (size_t c = 0; c < fm.M.linear_size(); c++) fm.M[c] = dm.macrocell_magnetisation()[c];
    ASSERT_FALSE(fm.GetModule(MOD_DEMAG)->Initialize());
    fm.Heff.set(DBL3());
    fm.GetModule(MOD_DEMAG)->UpdateField();
    EXPECT_LT(max_diff(dm.macrocell_field(), fm.Heff), 1e-12 * Mz);
    // each moment: a weighted mean of the fields of the macrocells its cell overlaps
    for (int i = 0; i < (int)mesh->Heff1.linear_size(); i++) {
        const Rect cell = mesh->M1.get_cellrect(i);
        DBL3 lo(1e300), hi(-1e300);
        for (int c = 0; c < (int)fm.Heff.linear_size(); c++) {
            const Rect mc = fm.Heff.get_cellrect(c);
            if (std::min(cell.e.x, mc.e.x) <= std::max(cell.s.x, mc.s.x) || std::min(cell.e.y, mc.e.y) <= std::max(cell.s.y, mc.s.y) ||
                std::min(cell.e.z, mc.e.z) <= std::max(cell.s.z, mc.s.z))
                continue;
            const DBL3 H = fm.Heff[c];
            lo = DBL3(std::min(lo.x, H.x), std::min(lo.y, H.y), std::min(lo.z, H.z));
            hi = DBL3(std::max(hi.x, H.x), std::max(hi.y, H.y), std::max(hi.z, H.z));
        }
        const DBL3 H = mesh->Heff1[i];
        const double t = 1e-9 * Mz;
        EXPECT_TRUE(H.x >= lo.x - t && H.x <= hi.x + t && H.y >= lo.y - t && H.y <= hi.y + t && H.z >= lo.z - t && H.z <= hi.z + t)
            << i;
    }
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

    // the saved members follow the schema, and the periodic images are saved
    EXPECT_EQ(dm.schema_mismatch("Atom_Demag"), "");
    Atom_DipoleDipole dd(mesh.get());
    EXPECT_EQ(dd.schema_mismatch("Atom_DipoleDipole"), "");
    Atom_SurfExchange se(mesh.get());
    EXPECT_EQ(se.schema_mismatch("Atom_SurfExchange"), "");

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

namespace {

// the point-dipole field (A/m) at r of a moment m (Bohr magnetons)
DBL3 dipole_field(const DBL3& r, const DBL3& m)
{
    const double rn = r.norm();
    const DBL3 u = r / rn;
    return (u * (3.0 * (u * m)) - m) * (MUB / (4.0 * M_PI * rn * rn * rn));
}

// the displacement index along an axis of n cells: plain without images, else the nearest copy
int nearest(int d, int n, int images)
{
    if (!images) return d;
    d = ((d % n) + n) % n;
    return d <= n / 2 ? d : d - n;
}

// the direct sum of the dipole fields of all other moments (and of every moment's images) at cell a
DBL3 direct_field(const Atom_Mesh_Cubic& mesh, int a, const INT3& im)
{
    const SZ3 n = mesh.n;
    const DBL3 h = mesh.h;
    const INT3 ca = mesh.M1.ijk(a);
    DBL3 H;
    for (int b = 0; b < (int)mesh.M1.linear_size(); b++) {
        const INT3 cb = mesh.M1.ijk(b);
        const int dx = nearest(ca.x - cb.x, (int)n.x, im.x), dy = nearest(ca.y - cb.y, (int)n.y, im.y),
                  dz = nearest(ca.z - cb.z, (int)n.z, im.z);
        for (int l = -im.x; l <= im.x; l++)
            for (int p = -im.y; p <= im.y; p++)
                for (int q = -im.z; q <= im.z; q++) {
                    const DBL3 r((dx + l * (int)n.x) * h.x, (dy + p * (int)n.y) * h.y, (dz + q * (int)n.z) * h.z);
                    if (r.norm() == 0.0) continue;
                    H += dipole_field(r, mesh.M1[b]);
                }
    }
    return H;
}

Atom_DipoleDipole& dipole_of(Atom_Mesh_Cubic& mesh)
{
    return *dynamic_cast<Atom_DipoleDipole*>(mesh.GetModule(MOD_DIPOLEDIPOLE));
}

}  // namespace

TEST_F(AtomLongRangeTest, DipoleFieldIsTheDirectDipoleSum)
{
    struct Case {
        SZ3 n;
        INT3 images;
    } cases[] = {
        {SZ3(5, 4, 3), INT3()},     {SZ3(5, 4, 3), INT3(2, 0, 1)}, {SZ3(6, 5, 1), INT3()},
        {SZ3(6, 5, 1), INT3(0, 0, 3)}, {SZ3(4, 5, 1), INT3(0, 2, 0)}, {SZ3(1, 1, 1), INT3()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n.x << " " << c.n.y << " " << c.n.z << " images " << c.images.x << " "
                                        << c.images.y << " " << c.images.z);
        auto mesh = make(c.n, DBL3(0.3e-9), {MOD_DIPOLEDIPOLE});
        Atom_DipoleDipole& dd = dipole_of(*mesh);
        ASSERT_FALSE(dd.Set_PBC(c.images));
        randomise(*mesh, 3);
        const double e = field_of(*mesh);
        EXPECT_FALSE(dd.UsingMacrocells());

        double Hmax = 1e-300, S = 0.0;
        std::vector<DBL3> direct(mesh->M1.linear_size());
        for (int a = 0; a < (int)direct.size(); a++) {
            direct[a] = direct_field(*mesh, a, c.images);
            Hmax = std::max(Hmax, direct[a].norm());
            S += mesh->M1[a] * direct[a];
        }
        for (int a = 0; a < (int)direct.size(); a++) EXPECT_LT((mesh->Heff1[a] - direct[a]).norm(), 1e-10 * Hmax) << a;
        // a lone moment without images feels nothing
        if (direct.size() == 1 && c.images == INT3()) {
            EXPECT_EQ(mesh->Heff1[0], DBL3());
        }
        // the energy density of the moments in their own field
        const double V = mesh->GetMagneticVolume();
        EXPECT_NEAR(e, -MUB_MU0 / 2.0 * S / V, 1e-10 * std::fabs(MUB_MU0 * Hmax * direct.size() / V) + 1e-300);
    }
}

TEST_F(AtomLongRangeTest, DipoleFieldOnMacrocells)
{
    const DBL3 a(0.3e-9);
    auto mesh = make(SZ3(6, 6, 3), a, {MOD_DIPOLEDIPOLE});
    ASSERT_FALSE(mesh->Set_Demag_Cellsize(a * 3.0));
    Atom_DipoleDipole& dd = dipole_of(*mesh);
    ASSERT_FALSE(dd.UpdateConfiguration(CONFIGCHANGE_MESHRECT));
    randomise(*mesh, 11);
    const double e = field_of(*mesh);
    ASSERT_TRUE(dd.UsingMacrocells());
    ASSERT_EQ(dd.macrocell_field().size(), SZ3(2, 2, 1));

    // each macrocell: the point-dipole fields of the others' summed moments plus the field of a
    // uniformly magnetised cube of its own, -M/3; all 27 moments of a macrocell share it
    const VEC<DBL3>& Mc = dd.macrocell_moments();
    const double L = 3 * a.x, V = L * L * L;
    double S = 0.0, Hmax = 0.0;
    for (int c = 0; c < 4; c++) {
        const INT3 cc = Mc.ijk(c);
        DBL3 sum;
        for (int k = 0; k < 3; k++)
            for (int j = 0; j < 3; j++)
                for (int i = 0; i < 3; i++) sum += mesh->M1[INT3(3 * cc.x + i, 3 * cc.y + j, k)];
        EXPECT_LT((Mc[c] - sum).norm(), 1e-12 * sum.norm());
        DBL3 H = Mc[c] * (-MUB / (3.0 * V));
        for (int o = 0; o < 4; o++)
            if (o != c) H += dipole_field(DBL3((cc.x - Mc.ijk(o).x) * L, (cc.y - Mc.ijk(o).y) * L, 0.0), Mc[o]);
        Hmax = std::max(Hmax, H.norm());
        for (int k = 0; k < 3; k++)
            for (int j = 0; j < 3; j++)
                for (int i = 0; i < 3; i++)
                    EXPECT_LT((mesh->Heff1[INT3(3 * cc.x + i, 3 * cc.y + j, k)] - H).norm(), 1e-10 * H.norm()) << c;
        S += Mc[c] * H;
    }
    // the energy the moments give in the field they are given
    EXPECT_NEAR(e, -MUB_MU0 / 2.0 * S / mesh->GetMagneticVolume(), 1e-10 * std::fabs(e));
    EXPECT_NE(e, 0.0);

    // the macrocell sizes kept and dropped: whole and equal multiples of the cell only
    struct SizeCase {
        DBL3 h, h_dm;
        SZ3 n;
        bool kept;
    } sizes[] = {
        {DBL3(0.1e-9), DBL3(0.7e-9), SZ3(14, 7, 7), true},
        {DBL3(0.3e-9), DBL3(0.9e-9, 0.9e-9, 0.6e-9), SZ3(6, 6, 6), false},
        {DBL3(0.3e-9), DBL3(0.45e-9), SZ3(6, 6, 6), false},
    };
    for (const SizeCase& s : sizes) {
        auto m = make(s.n, s.h, {MOD_DIPOLEDIPOLE});
        ASSERT_FALSE(m->Set_Demag_Cellsize(s.h_dm));
        Atom_DipoleDipole& d = dipole_of(*m);
        ASSERT_FALSE(d.UpdateConfiguration(CONFIGCHANGE_MESHRECT));
        ASSERT_FALSE(d.Initialize());
        EXPECT_EQ(d.UsingMacrocells(), s.kept) << s.h_dm.x << " " << s.h_dm.z;
        if (!s.kept) {
            EXPECT_EQ(m->n_dm, m->n);
        }
    }
}

TEST_F(AtomLongRangeTest, DipoleFieldSpeedupWithoutMacrocells)
{
    auto mesh = make(SZ3(4, 4, 2), DBL3(0.3e-9), {MOD_DIPOLEDIPOLE});
    sowner.level = 2;
    ASSERT_FALSE(mesh->UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS));
    randomise(*mesh, 4);
    const VEC_VC<DBL3> M0 = mesh->M1;
    // moments scaled as 1, 2 at t = 1, 2: the field at t = 3 is that of 3 times the moments
    for (int k = 1; k <= 2; k++) {
        sowner.t = k;
        for (size_t i = 0; i < M0.linear_size(); i++) mesh->M1[i] = M0[i] * (double)k;
        field_of(*mesh);
    }
    const double e2 = dipole_of(*mesh).energy;
    sowner.due = false;
    sowner.t = 3.0;
    for (size_t i = 0; i < M0.linear_size(); i++) mesh->M1[i] = M0[i] * 3.0;
    EXPECT_EQ(field_of(*mesh), e2);
    const VEC<DBL3> extrapolated = mesh->Heff1;
    sowner.level = 0;
    field_of(*mesh);
    EXPECT_LT(max_diff(extrapolated, mesh->Heff1), 1e-10 * mesh->Heff1[0].norm());
}

namespace {

Atom_SurfExchange& surf_of(Atom_Mesh_Cubic& mesh) { return *dynamic_cast<Atom_SurfExchange*>(mesh.GetModule(MOD_SURFEXCHANGE)); }

}  // namespace

TEST_F(AtomLongRangeTest, SurfaceExchangeOfStackedMeshes)
{
    const double a = 0.3e-9;
    auto stacked = [&](double z0, int layers, double Js) {
        auto m = std::make_unique<Atom_Mesh_Cubic>(Rect(DBL3(0, 0, z0), DBL3(4 * a, 3 * a, z0 + layers * a)), DBL3(a), &sowner);
        m->pMod.clear_delete();
        EXPECT_FALSE(m->AddModule(MOD_SURFEXCHANGE));
        set_param(m->Js, Js);
        return m;
    };
    // A below, a gap, the one-layer B, C on B; then a micromagnetic mesh with surface exchange and E above it
    auto A = stacked(0.0, 2, 5e-21), B = stacked(1.0e-9, 1, 3e-21), C = stacked(1.0e-9 + a, 2, 2e-21);
    meshtest::TestMagMesh D(Rect(DBL3(0, 0, 2e-9), DBL3(4 * a, 3 * a, 2.3e-9)), DBL3(a), &sowner, false, MESHTYPE_FERROMAGNETIC);
    ASSERT_FALSE(D.AddModule(MOD_SURFEXCHANGE));
    auto E = stacked(2.5e-9, 1, 7e-21);
    for (auto [name, m] : {std::pair<const char*, MeshBase*>{"A", A.get()}, {"B", B.get()}, {"C", C.get()}, {"D", &D}, {"E", E.get()}})
        sowner.add(name, m);
    for (Atom_Mesh_Cubic* m : {A.get(), B.get(), C.get(), E.get()}) randomise(*m, (unsigned)(m->meshRect.s.z * 1e10) + 1);
    // empty cells: one under C's bottom layer (B's cell 5 keeps only its coupling below), and B's cell 2
    C->M1.delrect(Rect(DBL3(a, a, 0), DBL3(2 * a, 2 * a, a)));
    B->M1.delrect(Rect(DBL3(2 * a, 0, 0), DBL3(3 * a, a, a)));
    B->Module_Heff_Display = MOD_SURFEXCHANGE;
    B->Module_Energy_Display = MOD_SURFEXCHANGE;

    for (Atom_Mesh_Cubic* m : {A.get(), B.get(), C.get(), E.get()}) ASSERT_FALSE(surf_of(*m).Initialize());
    EXPECT_EQ(surf_of(*A).get_meshes_above(), std::vector<Atom_Mesh*>{B.get()});
    EXPECT_TRUE(surf_of(*A).get_meshes_below().empty());
    EXPECT_EQ(surf_of(*B).get_meshes_above(), std::vector<Atom_Mesh*>{C.get()});
    EXPECT_EQ(surf_of(*B).get_meshes_below(), std::vector<Atom_Mesh*>{A.get()});
    // the micromagnetic mesh blocks C and E, and is not coupled itself
    EXPECT_TRUE(surf_of(*C).get_meshes_above().empty());
    EXPECT_TRUE(surf_of(*E).get_meshes_below().empty());
    // 12 cells of B, one empty; one of the others faces an empty cell above
    EXPECT_EQ(surf_of(*B).get_coupled_cells_count(), 11 + 10);
    EXPECT_EQ(surf_of(*A).get_coupled_cells_count(), 11);

    B->PrepareNewIteration();
    const double e = surf_of(*B).UpdateField();
    const double V = a * a * a, mu_s = B->mu_s.current_value;
    double S = 0.0;
    for (int c = 0; c < 12; c++) {
        const DBL3 m = B->M1[c].normalized();
        DBL3 H;
        double ed = 0.0, dE = 0.0;
        if (B->M1.is_not_empty(c)) {
            // the pair above takes C's Js, the pair below B's own
            const int above = c, below = c + 12;
            if (C->M1.is_not_empty(above)) {
                const DBL3 mc = C->M1[above].normalized();
                H += mc * (2e-21 / (MUB_MU0 * mu_s));
                dE += -2e-21 * (m * mc);
            }
            const DBL3 ma = A->M1[below].normalized();
            H += ma * (3e-21 / (MUB_MU0 * mu_s));
            dE += -3e-21 * (m * ma);
            ed = dE / V;
        }
        EXPECT_LT((B->Heff1[c] - H).norm(), 1e-12 * H.norm() + 1e-300) << c;
        EXPECT_LT((surf_of(*B).Module_Heff[c] - H).norm(), 1e-12 * H.norm() + 1e-300) << c;
        EXPECT_NEAR(surf_of(*B).Module_energy[c], ed, 1e-12 * std::fabs(ed)) << c;
        S += ed;
        // Monte Carlo: a zero trial moment gives the present energy, the reversed one twice its change
        EXPECT_NEAR(surf_of(*B).GetEnergyChange(c, DBL3()), dE, 1e-12 * std::fabs(dE)) << c;
        EXPECT_NEAR(surf_of(*B).GetEnergyChange(c, -B->M1[c]), -2.0 * dE, 1e-12 * std::fabs(dE)) << c;
    }
    EXPECT_NEAR(e, S / 21, 1e-12 * std::fabs(S));

    // without the module the micromagnetic mesh no longer blocks; a gap of any height couples
    D.DelModule(MOD_SURFEXCHANGE);
    ASSERT_FALSE(surf_of(*C).Initialize());
    EXPECT_EQ(surf_of(*C).get_meshes_above(), std::vector<Atom_Mesh*>{E.get()});
    // a mesh beside the stack couples to nothing
    auto lone = std::make_unique<Atom_Mesh_Cubic>(Rect(DBL3(5e-9, 0, 0), DBL3(5e-9 + 2 * a, 2 * a, a)), DBL3(a), &sowner);
    lone->pMod.clear_delete();
    ASSERT_FALSE(lone->AddModule(MOD_SURFEXCHANGE));
    ASSERT_FALSE(surf_of(*lone).Initialize());
    lone->PrepareNewIteration();
    EXPECT_EQ(surf_of(*lone).UpdateField(), 0.0);
    EXPECT_EQ(lone->Heff1[0], DBL3());
}
