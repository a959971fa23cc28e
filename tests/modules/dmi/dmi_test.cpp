// The three Dzyaloshinskii-Moriya modules against the exchange module (D = 0), the analytic
// energies of helices and cycloids, the surface conditions on uniform states, the display of
// the whole field or the DMI part, coupling across touching meshes and the Monte Carlo energy
// change.

#include "test_units.h"
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/VEC_VC_flags.h"
#include "modules/DMExchange.h"
#include "modules/Exch_6ngbr_Neu.h"
#include "modules/iDMExchange.h"
#include "modules/iDMExchangeCell.h"
#include "modules/module_test_support.h"
#include "modules/viDMExchange.h"

using namespace modtest;

namespace {

constexpr double A = 1.3e-11, D = 3e-3, Ms = 8e5;

enum DMIKind { BULK, INTERFACIAL, VECTOR };

std::unique_ptr<Modules> make_module(DMIKind kind, Mesh* mesh)
{
    if (kind == BULK) return std::make_unique<DMExchange>(mesh);
    if (kind == INTERFACIAL) return std::make_unique<iDMExchange>(mesh);
    return std::make_unique<viDMExchange>(mesh);
}

std::vector<DBL3> heff_of(const Mesh& mesh, bool second = false)
{
    const VEC<DBL3>& H = second ? mesh.Heff2 : mesh.Heff;
    return std::vector<DBL3>(H.data(), H.data() + H.linear_size());
}

double max_norm(const std::vector<DBL3>& v)
{
    double s = 0;
    for (const DBL3& x : v) s = std::max(s, x.norm());
    return s;
}

class DMITest : public ModuleTest {
protected:
    std::unique_ptr<ModuleTestMesh> film(DBL3 cells, DBL3 h, int type = MESHTYPE_FERROMAGNETIC)
    {
        auto mesh = make_mesh("m" + std::to_string(owner.meshes.size()), Rect(DBL3(), DBL3(cells.x * h.x, cells.y * h.y, cells.z * h.z)), h, type);
        set_param(mesh->A, A);
        set_param(mesh->D, D);
        set_param(mesh->Ms, Ms);
        return mesh;
    }
};

TEST_F(DMITest, ZeroDGivesTheExchangeField)
{
    for (int type : {MESHTYPE_FERROMAGNETIC, MESHTYPE_ANTIFERROMAGNETIC}) {
        auto mesh = film(DBL3(6, 5, 4), DBL3(2 * nm), type);
        set_param(mesh->D, 0.0);
        set_param(mesh->D_AFM, DBL2(0.0, 0.0));
        set_param(mesh->Ah, DBL2(-1e5, -1e5));
        set_param(mesh->Anh, DBL2(2e-12, 2e-12));
        mesh->set_M_random(rng);
        if (type == MESHTYPE_ANTIFERROMAGNETIC) mesh->set_M_random(rng, true);
        Exch_6ngbr_Neu ex(mesh.get());
        ASSERT_FALSE(ex.Initialize());
        const double e_ex = update_alone(*mesh, ex);
        const std::vector<DBL3> H_ex = heff_of(*mesh), H2_ex = heff_of(*mesh, true);
        const double scale = max_norm(H_ex);
        for (DMIKind kind : {BULK, INTERFACIAL, VECTOR}) {
            auto dm = make_module(kind, mesh.get());
            ASSERT_FALSE(dm->Initialize());
            const double e = update_alone(*mesh, *dm);
            EXPECT_NEAR(e, e_ex, 1e-12 * std::fabs(e_ex)) << kind << " type " << type;
            for (size_t i = 0; i < H_ex.size(); i++) {
                ASSERT_LT(relative_difference(mesh->Heff[i], H_ex[i], scale), 1e-12) << kind << " cell " << i;
                if (type == MESHTYPE_ANTIFERROMAGNETIC) {
                    ASSERT_LT(relative_difference(mesh->Heff2[i], H2_ex[i], scale), 1e-12);
                }
            }
        }
        owner.meshes.clear();
    }
}

// On a film one cell thick with periodic in-plane axes, a spiral of wave number k along its axis
// has the energy density 2A(1 − cos kh)/h² ∓ D sin(kh)/h, the sign by its chirality.
TEST_F(DMITest, SpiralsHaveTheAnalyticEnergyAndEnergyChange)
{
    const double h = 2 * nm, L = 32 * nm;
    struct Case {
        DMIKind kind;
        bool along_y;
        DBL3 Ddir;
        std::function<DBL3(double)> spiral;  // of the phase k·x (k·y)
    };
    const std::vector<Case> cases = {
        {BULK, false, DBL3(0, 0, 1), [](double p) { return DBL3(0, std::cos(p), std::sin(p)); }},
        {INTERFACIAL, false, DBL3(0, 0, 1), [](double p) { return DBL3(std::sin(p), 0, std::cos(p)); }},
        {VECTOR, false, DBL3(0, 0, 1), [](double p) { return DBL3(std::sin(p), 0, std::cos(p)); }},
        {VECTOR, true, DBL3(1, 0, 0), [](double p) { return DBL3(-std::sin(p), std::cos(p), 0); }},
    };
    for (const Case& c : cases) {
        for (int chirality : {+1, -1}) {
            auto mesh = film(DBL3(16, 16, 1), DBL3(h));
            ASSERT_FALSE(mesh->Set_Magnetic_PBC(INT3(1, 1, 0)));
            set_param(mesh->D_dir, c.Ddir);
            const double k = chirality * 2 * M_PI * 3 / L;
            mesh->set_M([&](DBL3 r) { return c.spiral(k * (c.along_y ? r.y : r.x)) * Ms; });
            auto dm = make_module(c.kind, mesh.get());
            ASSERT_FALSE(dm->Initialize());
            const double e = update_alone(*mesh, *dm);
            const double kh = std::fabs(k) * h;
            const double expected = 2 * A * (1 - std::cos(kh)) / (h * h) - chirality * D * std::sin(kh) / h;
            EXPECT_NEAR(e, expected, 1e-9 * std::fabs(expected)) << c.kind << " chirality " << chirality;
            expect_energy_change_matches(*mesh, *dm, true, rng);
            owner.meshes.clear();
        }
    }
}

TEST_F(DMITest, EnergyChangeOfRandomStatesWithPeriodicAxes)
{
    for (DMIKind kind : {BULK, INTERFACIAL, VECTOR}) {
        auto mesh = film(DBL3(5, 4, 3), DBL3(2 * nm));
        ASSERT_FALSE(mesh->Set_Magnetic_PBC(INT3(1, 1, 1)));
        set_param(mesh->D_dir, DBL3(0.3, -0.5, 0.8));
        mesh->set_M_random(rng);
        auto dm = make_module(kind, mesh.get());
        ASSERT_FALSE(dm->Initialize());
        expect_energy_change_matches(*mesh, *dm, true, rng);
        // a zero trial moment gives the cell's present energy, not nothing
        EXPECT_NE(dm->GetEnergyChange(7, DBL3()), 0.0);
        owner.meshes.clear();
    }
}

TEST_F(DMITest, UniformStateFeelsOnlyTheSurfaceCondition)
{
    const DBL3 h(2 * nm, 3 * nm, 2.5 * nm);
    const double Mx = 6e5, eta = D / (2 * A), cex = 2 * A / (mu0 * Ms * Ms), cdm = -2 * D / (mu0 * Ms * Ms);

    // interfacial: x faces get H_ex.z = ±c_ex η Mx / h.x and H_dm.x = −c_dm η Mx / 2
    for (DMIKind kind : {INTERFACIAL, VECTOR}) {
        auto mesh = film(DBL3(5, 4, 3), h);
        mesh->set_M([&](DBL3) { return DBL3(Mx, 0, 0); });
        auto dm = make_module(kind, mesh.get());
        ASSERT_FALSE(dm->Initialize());
        update_alone(*mesh, *dm);
        for (int k = 0; k < 3; k++)
            for (int j = 0; j < 4; j++)
                for (int i = 0; i < 5; i++) {
                    const DBL3 H = mesh->Heff[mesh->M.index(i, j, k)];
                    DBL3 expected;
                    if (i == 0) expected = DBL3(-cdm * eta * Mx / 2, 0, cex * eta * Mx / h.x);
                    if (i == 4) expected = DBL3(-cdm * eta * Mx / 2, 0, -cex * eta * Mx / h.x);
                    ASSERT_LT(relative_difference(H, expected, cdm * eta * Mx), 1e-12) << kind << " " << i << " " << j << " " << k;
                }
        owner.meshes.clear();
    }

    // along Ddir = x (and twice that: the matrix doubles, and the DMI vector with it), M along
    // z, two layers: only the cells of the z faces on an x or y face
    for (double s : {1.0, 2.0}) {
        const double Mz = 7e5;
        auto mesh = film(DBL3(5, 4, 2), h);
        set_param(mesh->D_dir, DBL3(s, 0, 0));
        mesh->set_M([&](DBL3) { return DBL3(0, 0, Mz); });
        viDMExchange dm(mesh.get());
        ASSERT_FALSE(dm.Initialize());
        update_alone(*mesh, dm);
        for (int k = 0; k < 2; k++)
            for (int j = 0; j < 4; j++)
                for (int i = 0; i < 5; i++) {
                    const bool edge = i == 0 || i == 4 || j == 0 || j == 3;
                    DBL3 expected;
                    if (edge) expected = DBL3((k == 0 ? 1 : -1) * s * cex * eta * Mz / h.z, 0, -s * s * cdm * eta * Mz / 2);
                    ASSERT_LT(relative_difference(mesh->Heff[mesh->M.index(i, j, k)], expected, cdm * eta * Mz), 1e-12)
                        << i << " " << j << " " << k;
                }
        // one cell thick: nothing anywhere
        owner.meshes.clear();
        auto thin = film(DBL3(5, 4, 1), h);
        set_param(thin->D_dir, DBL3(s, 0, 0));
        thin->set_M([&](DBL3) { return DBL3(0, 0, Mz); });
        viDMExchange dm1(thin.get());
        ASSERT_FALSE(dm1.Initialize());
        update_alone(*thin, dm1);
        EXPECT_EQ(max_norm(heff_of(*thin)), 0.0);
        owner.meshes.clear();
    }

    // bulk: interior cells get nothing; a cell on a face gets a field unless M is along its normal
    {
        auto mesh = film(DBL3(5, 4, 3), h);
        mesh->set_M([&](DBL3) { return DBL3(Mx, 0, 0); });
        DMExchange dm(mesh.get());
        ASSERT_FALSE(dm.Initialize());
        update_alone(*mesh, dm);
        EXPECT_EQ(mesh->Heff[mesh->M.index(2, 2, 1)].norm(), 0.0);
        EXPECT_EQ(mesh->Heff[mesh->M.index(0, 2, 1)].norm(), 0.0);  // x face: M along its normal
        EXPECT_GT(mesh->Heff[mesh->M.index(2, 0, 1)].norm(), 0.0);
        EXPECT_GT(mesh->Heff[mesh->M.index(2, 2, 0)].norm(), 0.0);
        owner.meshes.clear();
    }
}

TEST_F(DMITest, VectorFormAlongZIsTheInterfacialFormAndScalesWithDdir)
{
    auto mesh = film(DBL3(6, 5, 3), DBL3(2 * nm));
    mesh->set_M_random(rng);
    mesh->Module_Heff_Display = MOD_IDMEXCHANGE;
    iDMExchange idm(mesh.get());
    ASSERT_FALSE(idm.Initialize());
    const double e_i = update_alone(*mesh, idm);
    const std::vector<DBL3> H_i = heff_of(*mesh);
    std::vector<DBL3> Hdm_i(idm.Module_Heff.data(), idm.Module_Heff.data() + idm.Module_Heff.linear_size());

    mesh->Module_Heff_Display = MOD_VIDMEXCHANGE;
    viDMExchange vdm(mesh.get());
    ASSERT_FALSE(vdm.Initialize());
    EXPECT_NEAR(update_alone(*mesh, vdm), e_i, 1e-14 * std::fabs(e_i));
    for (size_t i = 0; i < H_i.size(); i++) {
        ASSERT_LT(relative_difference(mesh->Heff[i], H_i[i], max_norm(H_i)), 1e-14) << i;
        ASSERT_LT(relative_difference(vdm.Module_Heff[i], Hdm_i[i], max_norm(H_i)), 1e-14) << i;
    }

    // Ddir of length 2: the DMI part of the in-plane interior cells doubles (the boundary
    // matrices double too: see the uniform states)
    set_param(mesh->D_dir, DBL3(0, 0, 2));
    update_alone(*mesh, vdm);
    for (int k = 0; k < 3; k++)
        for (int j = 1; j < 4; j++)
            for (int i = 1; i < 5; i++) {
                const int c = mesh->M.index(i, j, k);
                ASSERT_LT(relative_difference(vdm.Module_Heff[c], Hdm_i[c] * 2.0, max_norm(Hdm_i)), 1e-14) << c;
            }
}

TEST_F(DMITest, DisplayShowsTheWholeFieldForExchangeAndTheDMIPartOtherwise)
{
    struct Case {
        DMIKind kind;
        int id;
    };
    for (Case c : {Case{BULK, MOD_DMEXCHANGE}, Case{INTERFACIAL, MOD_IDMEXCHANGE}, Case{VECTOR, MOD_VIDMEXCHANGE}}) {
        // periodic on every axis: no surface condition, so the exchange part is the exchange field
        auto mesh = film(DBL3(5, 4, 3), DBL3(2 * nm));
        ASSERT_FALSE(mesh->Set_Magnetic_PBC(INT3(1, 1, 1)));
        mesh->set_M_random(rng);
        ASSERT_FALSE(mesh->AddModule(c.id));
        Modules* dm = mesh->GetModule(c.id);
        ASSERT_NE(dm, nullptr);

        // the exchange field alone, for the DMI part
        Exch_6ngbr_Neu ex(mesh.get());
        ASSERT_FALSE(ex.Initialize());
        update_alone(*mesh, ex);
        const std::vector<DBL3> H_ex = heff_of(*mesh);

        // the field shown alone (no energy shown) is written: the total for "exchange"
        mesh->Module_Heff_Display = MOD_EXCHANGE;
        ASSERT_FALSE(dm->Initialize());
        ASSERT_EQ(dm->Module_Heff.linear_size(), mesh->M.linear_size());
        ASSERT_EQ(dm->Module_energy.linear_size(), 0u);
        update_alone(*mesh, *dm);
        for (size_t i = 0; i < H_ex.size(); i++) ASSERT_EQ(dm->Module_Heff[i], mesh->Heff[i]) << c.kind;
        EXPECT_GT(dm->GetTorque(Rect()).norm(), 0.0);

        // the module's own id: the DMI part, and its energy when the energy is shown
        mesh->Module_Heff_Display = c.id;
        mesh->Module_Energy_Display = c.id;
        ASSERT_FALSE(dm->Initialize());
        update_alone(*mesh, *dm);
        const double scale = max_norm(heff_of(*mesh));
        for (size_t i = 0; i < H_ex.size(); i++) {
            const DBL3 Hdm = mesh->Heff[i] - H_ex[i];
            ASSERT_LT(relative_difference(dm->Module_Heff[i], Hdm, scale), 1e-12) << c.kind << " " << i;
            ASSERT_NEAR(dm->Module_energy[i], -mu0 / 2 * (mesh->M[i] * dm->Module_Heff[i]), 1e-9 * mu0 * Ms * scale);
        }
        mesh->DelModule(c.id);
        owner.meshes.clear();
    }
}

class DMICouplingTest : public DMITest {
protected:
    // One mesh against the same cells split into two touching meshes along an axis (0 x, 2 z),
    // with a spiral continuous across: every cell of the two parts has the whole mesh's field.
    void expect_split_equals_whole(DMIKind kind, int axis, int cells_first, int cells_total)
    {
        owner.meshes.clear();
        const double h = 2 * nm;
        DBL3 whole_size(6 * nm, 4 * nm, 6 * nm);
        auto along = [axis](DBL3& v) -> double& { return axis == 0 ? v.x : v.z; };
        along(whole_size) = cells_total * h;
        DBL3 first_end = whole_size, second_start;
        along(first_end) = cells_first * h;
        along(second_start) = cells_first * h;

        const double k = 2 * M_PI / (cells_total * h) * 1.5, q = 2 * M_PI / (6 * nm);
        auto state = [&](DBL3 r) {
            const double p = k * along(r) + q * (axis == 0 ? r.z : r.x);
            return DBL3(std::cos(p), std::sin(p) * 0.6, std::sin(p) * 0.8 + 0.1 * std::cos(q * r.y)) * Ms;
        };

        auto whole = std::make_unique<ModuleTestMesh>(Rect(DBL3(), whole_size), DBL3(h), nullptr);
        set_param(whole->A, A);
        set_param(whole->D, D);
        set_param(whole->Ms, Ms);
        whole->set_M(state);
        auto dm_whole = make_module(kind, whole.get());
        ASSERT_FALSE(dm_whole->Initialize());
        update_alone(*whole, *dm_whole);

        auto m1 = make_mesh("m1", Rect(DBL3(), first_end), DBL3(h));
        auto m2 = make_mesh("m2", Rect(second_start, whole_size), DBL3(h));
        for (ModuleTestMesh* m : {m1.get(), m2.get()}) {
            set_param(m->A, A);
            set_param(m->D, D);
            set_param(m->Ms, Ms);
            m->exchange_coupling = true;
            const DBL3 origin = m->meshRect.s;
            m->set_M([&](DBL3 r) { return state(r + origin); });
        }
        auto dm1 = make_module(kind, m1.get()), dm2 = make_module(kind, m2.get());
        ASSERT_FALSE(dm1->Initialize());
        ASSERT_FALSE(dm2->Initialize());
        update_alone(*m1, *dm1);
        update_alone(*m2, *dm2);

        const double scale = max_norm(heff_of(*whole));
        for (ModuleTestMesh* m : {m1.get(), m2.get()}) {
            const SZ3 n = m->n;
            const INT3 offset(std::lround(m->meshRect.s.x / h), 0, std::lround(m->meshRect.s.z / h));
            for (int kk = 0; kk < (int)n.z; kk++)
                for (int j = 0; j < (int)n.y; j++)
                    for (int i = 0; i < (int)n.x; i++) {
                        const DBL3 H = m->Heff[m->M.index(i, j, kk)];
                        const DBL3 Hw = whole->Heff[whole->M.index(i + offset.x, j, kk + offset.z)];
                        ASSERT_LT(relative_difference(H, Hw, scale), 1e-10)
                            << "kind " << kind << " axis " << axis << " cell " << i << " " << j << " " << kk;
                    }
        }
        owner.meshes.clear();
    }
};

TEST_F(DMICouplingTest, TouchingMeshesActLikeOneMesh)
{
    for (DMIKind kind : {BULK, INTERFACIAL}) {
        expect_split_equals_whole(kind, 0, 5, 12);
        expect_split_equals_whole(kind, 2, 4, 10);
    }
}

TEST_F(DMICouplingTest, InnerCellOutsideTheMeshGivesOnlyTheExchangePart)
{
    // a primary one cell thick along x: no inner cell, so no DMI correction (and no crash)
    auto m1 = film(DBL3(1, 3, 2), DBL3(2 * nm));
    auto m2 = make_mesh("m2", Rect(DBL3(2 * nm, 0, 0), DBL3(8 * nm, 6 * nm, 4 * nm)), DBL3(2 * nm));
    for (ModuleTestMesh* m : {m1.get(), m2.get()}) {
        set_param(m->A, A);
        set_param(m->D, D);
        set_param(m->Ms, Ms);
        m->exchange_coupling = true;
    }
    m1->set_M([](DBL3) { return DBL3(Ms, 0, 0); });
    m2->set_M([](DBL3 r) { return DBL3(std::cos(r.x * 1e8), std::sin(r.x * 1e8), 0) * Ms; });
    iDMExchange with(m1.get());
    ASSERT_FALSE(with.Initialize());
    update_alone(*m1, with);
    const std::vector<DBL3> H_with = heff_of(*m1);

    set_param(m1->D, 0.0);
    iDMExchange without(m1.get());
    ASSERT_FALSE(without.Initialize());
    update_alone(*m1, without);
    // only the surface conditions of the free faces differ: along x there is none to apply
    for (size_t i = 0; i < H_with.size(); i++) {
        const DBL3 d = H_with[i] - m1->Heff[i];
        EXPECT_NEAR(d.z, 0.0, 1e-6 * H_with[i].norm()) << i;
    }
}

TEST_F(DMICouplingTest, VectorFormMarksNoContacts)
{
    auto m1 = film(DBL3(4, 3, 2), DBL3(2 * nm));
    auto m2 = make_mesh("m2", Rect(DBL3(8 * nm, 0, 0), DBL3(16 * nm, 6 * nm, 4 * nm)), DBL3(2 * nm));
    m1->exchange_coupling = m2->exchange_coupling = true;
    m1->set_M_random(rng);
    viDMExchange vdm(m1.get());
    ASSERT_FALSE(vdm.Initialize());
    for (size_t i = 0; i < m1->M.linear_size(); i++) ASSERT_FALSE(m1->M.is_cmbnd((int)i)) << i;

    // the field is that of the mesh standing alone
    update_alone(*m1, vdm);
    const std::vector<DBL3> H_coupled = heff_of(*m1);
    m1->exchange_coupling = false;
    update_alone(*m1, vdm);
    for (size_t i = 0; i < H_coupled.size(); i++) ASSERT_EQ(H_coupled[i], m1->Heff[i]);
}

TEST_F(DMITest, TwoSublatticeSurfaceConditionWithEtaOne)
{
    // |η| = 1 keeps the sub-lattice's own moment with D/(4A); otherwise M − η Mo with D/(2A(1 − η²))
    const DBL3 MA(1, 2, 3), MB(-2, 0.5, 1);
    const dmi_cell::AFMBoundary<double> one = dmi_cell::afm_boundary(D, A, 2 * A, MA, MB);
    EXPECT_DOUBLE_EQ(one.k, D / (4 * A));
    EXPECT_EQ(one.V, MA);
    const dmi_cell::AFMBoundary<double> half = dmi_cell::afm_boundary(D, A, A, MA, MB);
    EXPECT_DOUBLE_EQ(half.k, D / (2 * A * 0.75));
    EXPECT_EQ(half.V, MA - MB * 0.5);

    // through the module: uniform antiparallel sub-lattices on the x faces, Anh = 2A
    auto mesh = film(DBL3(4, 3, 1), DBL3(2 * nm), MESHTYPE_ANTIFERROMAGNETIC);
    set_param(mesh->A_AFM, DBL2(A, A));
    set_param(mesh->Anh, DBL2(2 * A, 2 * A));
    set_param(mesh->Ah, DBL2(0.0, 0.0));
    set_param(mesh->D_AFM, DBL2(D, D));
    set_param(mesh->Ms_AFM, DBL2(Ms, Ms));
    mesh->set_M([](DBL3) { return DBL3(Ms, 0, 0); });
    mesh->set_M([](DBL3) { return DBL3(0, Ms, 0); }, true);
    iDMExchange dm(mesh.get());
    ASSERT_FALSE(dm.Initialize());
    update_alone(*mesh, dm);
    // at the −x face: LA.z = k Ms / h with k = D/(4A); B along y has no condition at that face
    const double kk = D / (4 * A), h = 2 * nm;
    const double cex = 2 * A / (mu0 * Ms * Ms);
    const double Hz = cex * kk * Ms / h;
    EXPECT_NEAR(mesh->Heff[mesh->M.index(0, 1, 0)].z, Hz, 1e-9 * cex * kk * Ms / h);
}

TEST_F(DMITest, RegisteredAndExclusive)
{
    auto mesh = film(DBL3(3, 3, 1), DBL3(2 * nm));
    ASSERT_FALSE(mesh->AddModule(MOD_EXCHANGE));
    ASSERT_FALSE(mesh->AddModule(MOD_IDMEXCHANGE));
    EXPECT_FALSE(mesh->IsModuleSet(MOD_EXCHANGE));
    EXPECT_NE(dynamic_cast<iDMExchange*>(mesh->GetModule(MOD_IDMEXCHANGE)), nullptr);
    ASSERT_FALSE(mesh->AddModule(MOD_DMEXCHANGE));
    EXPECT_NE(dynamic_cast<DMExchange*>(mesh->GetModule(MOD_DMEXCHANGE)), nullptr);
    ASSERT_FALSE(mesh->AddModule(MOD_VIDMEXCHANGE));
    EXPECT_NE(dynamic_cast<viDMExchange*>(mesh->GetModule(MOD_VIDMEXCHANGE)), nullptr);
    EXPECT_FALSE(mesh->IsModuleSet(MOD_DMEXCHANGE));
    DMExchange bulk(mesh.get());
    iDMExchange interfacial(mesh.get());
    viDMExchange vector(mesh.get());
    EXPECT_EQ(bulk.schema_mismatch("DMExchange"), "");
    EXPECT_EQ(interfacial.schema_mismatch("iDMExchange"), "");
    EXPECT_EQ(vector.schema_mismatch("viDMExchange"), "");
}

}  // namespace
