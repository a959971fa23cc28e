// Magneto-elastic module: the mechanical grid, Hooke's law under a uniform stress, the field of a
// cubic crystal, the energy change, the saved stress and the strain files.

#include "test_units.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "modules/MElastic.h"
#include "modules/module_test_support.h"
#include "services/OVF2.h"
#include "state/StateText.h"

using namespace modtest;

namespace {


// Runs the magneto-elastic module on small meshes and checks what it leaves in the mesh. A uniform
// stress, a strain file or a displacement file fills strain_diag and strain_odiag on the
// mechanical grid, and UpdateField turns those strains into Heff and an energy density. The module
// works on arrays held by the mesh, so a test sets the mechanical cell size h_m first, creates the
// module next and applies the stress or strain last. The fixture adds a scratch directory for the
// files to the mesh and registration set-up of ModuleTest.
class MElasticTest : public ModuleTest {
protected:
    std::filesystem::path dir;
    void SetUp() override
    {
        ModuleTest::SetUp();
        // The process id keeps test processes that run at the same time out of each other's files.
        dir = std::filesystem::temp_directory_path() / ("tavik_melastic_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        ModuleTest::TearDown();
    }
    // The rectangle starts at the origin and follows from n and h: 2 x 2 x 1 cells of 4 nm span 8
    // x 8 x 4 nm. The checks are EXPECT because ASSERT returns without a value and cannot be used
    // in a function returning a string.
    std::string write_vec(const std::string& name, DBL3 value, SZ3 n, DBL3 h)
    {
        VEC<DBL3> v;
        EXPECT_TRUE(v.assign(h, Rect(DBL3(), DBL3(n.x * h.x, n.y * h.y, n.z * h.z)), value));
        const std::string path = (dir / name).string();
        OVF2 ovf2;
        EXPECT_FALSE(ovf2.Write_OVF2_VEC(path, v, "bin8", 1.0));
        return path;
    }
};

TEST_F(MElasticTest, UniformStressGivesHookesStrainInEveryMechanicalCell)
{
    // Ym and Pr are never handed to the mesh, so they have to equal the values its parameters
    // start with.
    const double sigma = 2e8, Ym = 1.13e11, Pr = 0.3;
    // 3 nm along z with 5 nm mechanical cells: still two cells
    auto mesh = make_mesh("m", Rect(DBL3(), DBL3(20, 10, 3) * nm), DBL3(1 * nm));
    mesh->h_m = DBL3(5 * nm);
    MElastic me(mesh.get());
    ASSERT_FALSE(me.error_on_create);
    // h_m is a request that is fitted to the mesh: 20/5 and 10/5 give 4 and 2 cells, while along z
    // the 3 nm are split in two, which changes h_m.z from 5 to 1.5 nm.
    EXPECT_EQ(mesh->n_m, SZ3(4, 2, 2));
    EXPECT_NEAR(mesh->h_m.z, 1.5 * nm, 1e-20);
    me.SetUniformStress(DBL3(sigma, 0, 0));
    for (size_t c = 0; c < mesh->strain_diag.linear_size(); c++) {
        // Stress along x alone: e_xx = 2e8 / 1.13e11 = 1.77e-3, and the two transverse strains are
        // -0.3 times that, -5.3e-4.
        ASSERT_NEAR(mesh->strain_diag[c].x, sigma / Ym, 1e-12 * sigma / Ym) << c;
        ASSERT_NEAR(mesh->strain_diag[c].y, -Pr * sigma / Ym, 1e-12 * sigma / Ym) << c;
        ASSERT_NEAR(mesh->strain_diag[c].z, -Pr * sigma / Ym, 1e-12 * sigma / Ym) << c;
        ASSERT_LT(mesh->strain_odiag[c].norm(), 1e-12 * sigma / Ym) << c;
    }

    // the stress is saved and read back
    std::ostringstream os(std::ios::binary);
    me.save_state(os);
    // The end marker is written here by the caller, after the module's own entries and before
    // load_state reads the stream.
    os << state_text::END_TYPE << "\n";
    MElastic other(mesh.get());
    std::istringstream is(os.str(), std::ios::binary);
    ASSERT_TRUE(other.load_state(is));
    EXPECT_EQ(other.GetUniformStress(), DBL3(sigma, 0, 0));
    EXPECT_EQ(me.schema_mismatch("MElastic"), "");
}

// A uniform stress on a film with cuts: every cell, whatever its neighbours, takes Hooke's strain,
// and the energy density is B1 m_a^2 e_aa with m along the axis a.
TEST_F(MElasticTest, UniformStressStrainsCellsWithoutNeighboursByHookesLaw)
{
    const double sigma = 1e9, Ym = 1.13e11, Pr = 0.3, B1 = 8e6, Ms = 8e5;
    const double exx = sigma / Ym, eyy = -Pr * sigma / Ym;
    struct Case {
        const char* name;
        std::vector<Rect> cuts;
    };
    // The film has 8 x 4 x 2 cells of 5 nm. The bar keeps 16 of them, and the three cuts of the
    // last case leave only cell 0.
    const Case cases[] = {
        {"no cut", {}},
        // a bar one cell wide along y
        {"bar one cell wide", {Rect(DBL3(0, 5, 0) * nm, DBL3(40, 20, 10) * nm)}},
        // columns 0 and 2 left without a neighbour along x
        {"cells cut free along x", {Rect(DBL3(5, 0, 0) * nm, DBL3(10, 20, 10) * nm), Rect(DBL3(15, 0, 0) * nm, DBL3(20, 20, 10) * nm)}},
        // one cell alone in the film
        {"a single cell", {Rect(DBL3(5, 0, 0) * nm, DBL3(40, 20, 10) * nm), Rect(DBL3(0, 5, 0) * nm, DBL3(5, 20, 10) * nm),
                           Rect(DBL3(0, 0, 5) * nm, DBL3(5, 5, 10) * nm)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = make_mesh("m", Rect(DBL3(), DBL3(40, 20, 10) * nm), DBL3(5 * nm));
        set_param(mesh->Ms, Ms);
        mesh->h_m = DBL3(5 * nm);
        ASSERT_FALSE(mesh->AddModule(MOD_MELASTIC));
        ASSERT_FALSE(mesh->UpdateConfiguration(CONFIGCHANGE_MODULEADDED));
        // The cuts come after the module is in place, so the mechanical arrays have to follow
        // delrect.
        for (const Rect& cut : c.cuts) ASSERT_FALSE(mesh->delrect(cut));
        auto& me = *dynamic_cast<MElastic*>(mesh->GetModule(MOD_MELASTIC));
        me.SetUniformStress(DBL3(sigma, 0, 0));
        // Without this the loop below could pass with no cell checked.
        ASSERT_GT(mesh->u_disp.get_nonempty_cells(), 0);
        for (int i = 0; i < (int)mesh->u_disp.linear_size(); i++) {
            if (mesh->u_disp.is_empty(i)) continue;
            ASSERT_LT((mesh->strain_diag[i] - DBL3(exx, eyy, eyy)).norm(), 1e-12 * exx) << i;
            ASSERT_EQ(mesh->strain_odiag[i], DBL3()) << i;
        }
        ASSERT_FALSE(me.Initialize());
        mesh->set_M([&](DBL3) { return DBL3(Ms, 0, 0); });
        // The expected density holds no cell count, so one number serves all the cuts: 8e6 *
        // 8.85e-3 = 7.08e4 J/m3 with M along x, and -2.12e4 with M along y.
        EXPECT_NEAR(update_alone(*mesh, me), B1 * exx, 1e-9 * B1 * exx);
        mesh->set_M([&](DBL3) { return DBL3(0, Ms, 0); });
        // The tolerance is scaled with exx because eyy is negative and would make it negative.
        EXPECT_NEAR(update_alone(*mesh, me), B1 * eyy, 1e-9 * B1 * exx);
        // The owner was given a raw pointer, so the entry has to go before the mesh is destroyed
        // at the end of this pass.
        owner.meshes.clear();
    }
}

// A slit one magnetic cell wide on a mechanical grid made coarse, then fine: the displacement and
// the strain hold the slit as M does, whichever came first, the slit, the module or the fine grid.
TEST_F(MElasticTest, MechanicalGridTakesTheShapeOfMInEveryOrder)
{
    // The letters start in sorted order, which next_permutation needs to reach all six orders
    // before it returns false.
    std::string order = "CFM";
    do {
        SCOPED_TRACE("order " + order);
        owner.meshes.clear();
        auto mesh = make_mesh("m", Rect(DBL3(), DBL3(50, 20, 10) * nm), DBL3(5 * nm));
        // A coarse cell covers 2 x 2 x 1 magnetic cells. The slit from 20 to 25 nm takes half of
        // the coarse cell from 20 to 30 nm, so only the fine grid can hold its shape.
        mesh->h_m = DBL3(10 * nm, 10 * nm, 5 * nm);
        for (char c : order) {
            if (c == 'C') {
                ASSERT_FALSE(mesh->delrect(Rect(DBL3(20, 0, 0) * nm, DBL3(25, 20, 10) * nm)));
            }
            if (c == 'F') {
                mesh->h_m = DBL3(5 * nm);
                ASSERT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_MESHRECT));
            }
            if (c == 'M') {
                ASSERT_FALSE(mesh->AddModule(MOD_MELASTIC));
                ASSERT_FALSE(mesh->UpdateConfiguration(CONFIGCHANGE_MODULEADDED));
            }
        }
        // Both grids now have 10 x 4 x 2 cells, so one index means the same place in each.
        ASSERT_EQ(mesh->u_disp.linear_size(), mesh->M.linear_size());
        for (int i = 0; i < (int)mesh->M.linear_size(); i++) {
            ASSERT_EQ(mesh->u_disp.is_empty(i), mesh->M.is_empty(i)) << i;
            ASSERT_EQ(mesh->strain_diag.is_empty(i), mesh->M.is_empty(i)) << i;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    owner.meshes.clear();
}

TEST_F(MElasticTest, FieldOfACubicCrystalAlongTheCoordinateAxes)
{
    const double Ms = 8e5, B1 = 8e6, B2 = 7e6;
    auto mesh = make_mesh("m", Rect(DBL3(), DBL3(8, 8, 4) * nm), DBL3(2 * nm));
    set_param(mesh->Ms, Ms);
    set_param(mesh->MEc, DBL2(B1, B2));
    MElastic me(mesh.get());
    ASSERT_FALSE(me.Initialize());
    EXPECT_EQ(update_alone(*mesh, me), 0.0);  // no strain yet

    const DBL3 d(1e-3, -4e-4, 2e-4), o(3e-4, -2e-4, 5e-4);  // (yz, xz, xy)
    mesh->strain_diag.setnonempty(d);
    mesh->strain_odiag.setnonempty(o);
    // A length other than Ms shows that the field scales with M / Ms and not with the direction
    // alone.
    const double m1 = 0.8;
    mesh->set_M([&](DBL3) { return DBL3(m1 * Ms, 0, 0); });
    const double e = update_alone(*mesh, me);
    // With m along x only e_xx, e_xy (o.z) and e_xz (o.y) act. H.x = -2 * 8e6 * 0.8 * 1e-3 / (mu0
    // * 8e5), about -1.27e4 A/m.
    const DBL3 H = DBL3(B1 * m1 * d.x, B2 * m1 * o.z, B2 * m1 * o.y) * (-2 / (mu0 * Ms));
    for (size_t c = 0; c < mesh->Heff.linear_size(); c++) ASSERT_LT(relative_difference(mesh->Heff[c], H, H.norm()), 1e-12);
    // The energy is quadratic in m, hence the half: the result is B1 m1^2 e_xx = 8e6 * 0.64 * 1e-3
    // = 5120 J/m3.
    EXPECT_NEAR(e, -mu0 / 2 * m1 * Ms * H.x, 1e-12 * std::fabs(e));

    // the energy change, trial moments with their own length
    mesh->set_M_random(rng);
    expect_energy_change_matches(*mesh, me, false, rng);
}

TEST_F(MElasticTest, RemovingTheModuleFreesTheMechanicalArrays)
{
    auto mesh = make_mesh("m", Rect(DBL3(), DBL3(8, 8, 4) * nm), DBL3(2 * nm));
    ASSERT_FALSE(mesh->AddModule(MOD_MELASTIC));
    EXPECT_GT(mesh->strain_diag.linear_size(), 0u);
    EXPECT_TRUE(mesh->MechanicalComputationEnabled());
    mesh->DelModule(MOD_MELASTIC);
    EXPECT_EQ(mesh->u_disp.linear_size(), 0u);
    EXPECT_EQ(mesh->strain_diag.linear_size(), 0u);
    EXPECT_EQ(mesh->strain_odiag.linear_size(), 0u);
}

TEST_F(MElasticTest, StrainFilesAreAppliedWholeOrNotAtAll)
{
    auto mesh = make_mesh("m", Rect(DBL3(), DBL3(8, 8, 4) * nm), DBL3(2 * nm));
    mesh->h_m = DBL3(2 * nm);
    MElastic me(mesh.get());
    me.SetUniformStress(DBL3(1e8, 0, 0));
    // The stress makes this strain non-zero, so a failed load that cleared the arrays would show
    // as well.
    const DBL3 d0 = mesh->strain_diag[0], o0 = mesh->strain_odiag[0];

    const std::string diag = write_vec("diag.ovf", DBL3(1e-3, 2e-3, 3e-3), SZ3(2, 2, 1), DBL3(4 * nm));
    const std::string missing = (dir / "missing.ovf").string();
    // The good file stands first here and second in the next call: neither may be applied before
    // both are read.
    EXPECT_TRUE(me.SetStrainFromOVF2(diag, missing));
    EXPECT_TRUE(me.SetStrainFromOVF2(missing, diag));
    EXPECT_TRUE(me.SetDisplacementFromOVF2(missing));
    for (size_t c = 0; c < mesh->strain_diag.linear_size(); c++) {
        ASSERT_EQ(mesh->strain_diag[c], d0);
        ASSERT_EQ(mesh->strain_odiag[c], o0);
    }

    const std::string odiag = write_vec("odiag.ovf", DBL3(4e-3, 5e-3, 6e-3), SZ3(1, 1, 1), DBL3(8 * nm, 8 * nm, 4 * nm));
    // The files have cells of 4 nm and 8 nm, so their values have to be carried over to the 2 nm
    // mechanical cells.
    ASSERT_FALSE(me.SetStrainFromOVF2(diag, odiag));
    for (size_t c = 0; c < mesh->strain_diag.linear_size(); c++) {
        ASSERT_EQ(mesh->strain_diag[c], DBL3(1e-3, 2e-3, 3e-3));
        ASSERT_EQ(mesh->strain_odiag[c], DBL3(4e-3, 5e-3, 6e-3));
    }

    // a linear displacement from a file: uniform strain, faces included
    VEC<DBL3> u;
    ASSERT_TRUE(u.assign(DBL3(2 * nm), Rect(DBL3(), DBL3(8, 8, 4) * nm), DBL3()));
    for (int c = 0; c < (int)u.linear_size(); c++) {
        const DBL3 r = u.cellidx_to_position(c);
        // The constant shift adds no strain. Between neighbours along x the displacement grows by
        // 2e-12 m over 2 nm, which is 1e-3.
        u[c] = DBL3(1e-3 * r.x + 1e-12, 0, 0);
    }
    OVF2 ovf2;
    const std::string disp = (dir / "disp.ovf").string();
    ASSERT_FALSE(ovf2.Write_OVF2_VEC(disp, u, "bin8", 1.0));
    ASSERT_FALSE(me.SetDisplacementFromOVF2(disp));
    for (size_t c = 0; c < mesh->strain_diag.linear_size(); c++) ASSERT_NEAR(mesh->strain_diag[c].x, 1e-3, 1e-12) << c;
}

}  // namespace
