// Applied field: assignment of the effective field, the sources and the setters that switch
// between them, cHa, equation constants, OVF 2.0 field files, saved state and energy change.

#include "test_units.h"
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "modules/Zeeman.h"
#include "modules/module_test_support.h"
#include "services/OVF2.h"

using namespace modtest;

namespace {


class ZeemanTest : public ModuleTest {
protected:
    std::unique_ptr<ModuleTestMesh> mesh;
    std::filesystem::path dir;

    void SetUp() override
    {
        ModuleTest::SetUp();
        // The user constants are static and outlive a test, so they are emptied to keep them from
        // entering the equations used here.
        SimulationSharedData::userConstants.clear();
        mesh = make_mesh("m", Rect(DBL3(), DBL3(8, 6, 4) * nm), DBL3(2 * nm));
        mesh->set_M_random(rng);
        // The process id in the name keeps test processes running at the same time from deleting
        // each other's field files.
        dir = std::filesystem::temp_directory_path() / ("tavik_zeeman_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        ModuleTest::TearDown();
    }

    // Heff filled with rubbish first: the module must assign it
    double update(Zeeman& z)
    {
        mesh->Heff.set(DBL3(1e9, -1e9, 1e9));
        return z.UpdateField();
    }
    // Reference value: the mean of -μ0 M·H over the non-empty cells. The loop may visit empty
    // cells too, because their moment is zero and adds nothing; the divisor must leave them out.
    double mean_energy(const std::function<DBL3(int)>& H)
    {
        double s = 0;
        for (size_t i = 0; i < mesh->M.linear_size(); i++) s += -mu0 * (mesh->M[i] * H((int)i));
        return s / mesh->M.get_nonempty_cells();
    }
};

TEST_F(ZeemanTest, UniformFieldAssignedInEveryCell)
{
    // Empties one column, 2 of the 24 cells. The field is still expected in these cells, while the
    // energy is averaged over the other 22.
    mesh->delrect(Rect(DBL3(), DBL3(2, 2, 4) * nm));
    Zeeman z(mesh.get());
    ASSERT_FALSE(z.Initialize());
    z.SetField(DBL3(1e4, -2e4, 3e4));
    set_param(mesh->cHA, 0.5);
    const double e = update(z);
    for (size_t i = 0; i < mesh->Heff.linear_size(); i++) ASSERT_EQ(mesh->Heff[i], DBL3(0.5e4, -1e4, 1.5e4)) << i;
    EXPECT_NEAR(e, mean_energy([](int) { return DBL3(0.5e4, -1e4, 1.5e4); }), 1e-12 * std::fabs(e));
}

TEST_F(ZeemanTest, UniformFieldOnAMeshOfManyCellsShownOrNot)
{
    // 1053 cells: more than one run of cells, and a run whose length is no multiple of four
    struct Shown {
        bool field, energy;
    };
    for (Shown shown : {Shown{false, false}, Shown{true, false}, Shown{true, true}}) {
        SCOPED_TRACE(testing::Message() << "field shown " << shown.field << ", energy shown " << shown.energy);
        // The list still refers to the previous mesh, which is destroyed by the assignment below,
        // so it is emptied before a new mesh of the same name is made.
        owner.meshes.clear();
        mesh = make_mesh("m", Rect(DBL3(), DBL3(26, 18, 18) * nm), DBL3(2 * nm));
        mesh->set_M_random(rng);
        // Removes 2 x 2 x 9 = 36 cells, which leaves 1017 in the mean energy.
        mesh->delrect(Rect(DBL3(), DBL3(4, 4, 18) * nm));
        mesh->Module_Heff_Display = shown.field ? MOD_ZEEMAN : MOD_ALL;
        mesh->Module_Energy_Display = shown.energy ? MOD_ZEEMAN : MOD_ALL;
        Zeeman z(mesh.get());
        ASSERT_FALSE(z.Initialize());
        const DBL3 H(3e3, 7e4, -1e4);
        z.SetField(H);
        const double e = update(z);
        for (size_t i = 0; i < mesh->Heff.linear_size(); i++) {
            ASSERT_EQ(mesh->Heff[i], H) << i;
            // The module's own arrays are read just when they were selected for display; Heff and
            // the mean energy have to be the same in all three cases.
            if (shown.field) {
                ASSERT_EQ(z.Module_Heff[i], H) << i;
            }
            if (shown.energy) {
                ASSERT_DOUBLE_EQ(z.Module_energy[i], -mu0 * (mesh->M[i] * H)) << i;
            }
        }
        EXPECT_NEAR(e, mean_energy([&](int) { return H; }), 1e-12 * std::fabs(e));
    }
}

TEST_F(ZeemanTest, TwoSublatticesTakeTheSameField)
{
    auto afm = make_mesh("a", Rect(DBL3(), DBL3(4, 4, 2) * nm), DBL3(2 * nm), MESHTYPE_ANTIFERROMAGNETIC);
    afm->set_M_random(rng);
    afm->set_M_random(rng, true);
    Zeeman z(afm.get());
    ASSERT_FALSE(z.Initialize());
    const DBL3 H(3e4, 1e4, -2e4);
    z.SetField(H);
    // The second field starts with other values as well, so the check fails if the module adds to
    // it or skips it.
    afm->Heff2.set(DBL3(7, 7, 7));
    const double e = z.UpdateField();
    double s = 0;
    for (size_t i = 0; i < afm->M.linear_size(); i++) {
        EXPECT_EQ(afm->Heff[i], H);
        EXPECT_EQ(afm->Heff2[i], H);
        s += (afm->M[i] + afm->M2[i]) * H;
    }
    // The energy is the mean of the two sub-lattices, hence the 2 in the divisor next to the
    // number of non-empty cells.
    EXPECT_NEAR(e, -mu0 * s / (2 * afm->M.get_nonempty_cells()), 1e-12 * std::fabs(e));
}

TEST_F(ZeemanTest, EquationWithPositionTimeAndConstants)
{
    // in the mesh's list, so that the mesh's base temperature reaches the module
    ASSERT_FALSE(mesh->AddModule(MOD_ZEEMAN));
    Zeeman& z = *dynamic_cast<Zeeman*>(mesh->GetModule(MOD_ZEEMAN));
    ASSERT_FALSE(z.Initialize());
    // The stage time is what the equation sees as t, so t * 1e9 contributes 2.
    owner.stage_time = 2e-9;
    mesh->SetBaseTemperature(300.0);
    // The second argument is the step value, available in the text as Ss.
    ASSERT_FALSE(z.SetFieldEquation("x * 1e12 + Lx * 1e12, y / Ly * Tb + t * 1e9, z / Lz + Ss", 2));
    set_param(mesh->cHA, 2.0);
    update(z);
    const DBL3 L = mesh->GetMeshDimensions();
    // Independent evaluation of the equation at the cell centre, doubled by cHa. The index runs
    // over 4 x 3 x 2 cells with x fastest: cell 7 is (3, 1, 0), centred at (7, 3, 1) nm. With Tb =
    // 300 and Ss = 2 it gives (15000, 152, 2.25) before the factor and (30000, 304, 4.5) after it.
    auto H_at = [&](int idx, double Tb, double Ss) {
        const int i = idx % 4, j = (idx / 4) % 3, k = idx / 12;
        const double x = (i + 0.5) * 2 * nm, y = (j + 0.5) * 2 * nm, zz = (k + 0.5) * 2 * nm;
        return DBL3(x * 1e12 + L.x * 1e12, y / L.y * Tb + 2e-9 * 1e9, zz / L.z + Ss) * 2.0;
    };
    for (int i = 0; i < (int)mesh->Heff.linear_size(); i++)
        ASSERT_LT(relative_difference(mesh->Heff[i], H_at(i, 300.0, 2.0), H_at(i, 300.0, 2.0).norm()), 1e-12) << i;

    // the base temperature reaches "Tb"; a later step of a set equation changes only "Ss"
    mesh->SetBaseTemperature(150.0);
    // The new text is not taken over: \"1, 1, 1\" would give 2 in every component after cHa. The
    // expected values follow the first equation with Ss = 5.
    ASSERT_FALSE(z.SetFieldEquation("1, 1, 1", 5));
    update(z);
    EXPECT_LT(relative_difference(mesh->Heff[7], H_at(7, 150.0, 5.0), H_at(7, 150.0, 5.0).norm()), 1e-12);

    // GetField: the equation at the mesh centre, without cHa
    const DBL3 c = L / 2.0;
    // At the centre (4, 3, 2) nm the equation gives (12000, 77, 5.5).
    EXPECT_LT(relative_difference(z.GetField(), DBL3(c.x * 1e12 + L.x * 1e12, 0.5 * 150 + 2, 0.5 + 5), 1e3), 1e-12);

    EXPECT_EQ(z.schema_mismatch("Zeeman"), "");
}

TEST_F(ZeemanTest, SettersSwitchTheSource)
{
    Zeeman z(mesh.get());
    ASSERT_FALSE(z.Initialize());
    set_param(mesh->cHA, 0.5);
    const DBL3 Ha(1e3, 2e3, 3e3);
    z.SetField(Ha);

    // an array ignores cHa
    VEC<DBL3> field(DBL3(2 * nm), mesh->meshRect);
    // Every cell gets its own small whole numbers, which an 8-byte binary file returns exactly, so
    // the comparison can ask for equality.
    for (size_t i = 0; i < field.linear_size(); i++) field[i] = DBL3(i, 2.0 * i, -1.0 * i);
    OVF2 ovf2;
    const std::string file = (dir / "field.ovf").string();
    ASSERT_FALSE(ovf2.Write_OVF2_VEC(file, field, "bin8", 1.0));
    ASSERT_FALSE(z.SetFieldFromOVF2(file));
    update(z);
    for (size_t i = 0; i < field.linear_size(); i++) ASSERT_EQ(mesh->Heff[i], field[i]);
    // The uniform field is kept while the array is in use, and GetField goes on returning it.
    EXPECT_EQ(z.GetField(), Ha);

    // a rejected equation: code 14, the array stays
    ErrorRecord bad = z.SetFieldEquation("1 +* x, 0, 0", 0);
    EXPECT_EQ(bad.error_code, ERRCODE_INCORRECTSTRING);
    EXPECT_EQ(bad.info(), "Zeeman");
    EXPECT_FALSE(z.H_equation.is_set());
    update(z);
    EXPECT_EQ(mesh->Heff[5], field[5]);

    // an equation clears the array and is scaled by cHa; a new stage clears it, Ha takes over
    ASSERT_FALSE(z.SetFieldEquation("4e3, 0, 0", 0));
    EXPECT_EQ(z.Havec.linear_size(), 0u);
    update(z);
    EXPECT_EQ(mesh->Heff[5], DBL3(2e3, 0, 0));
    z.UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    EXPECT_FALSE(z.H_equation.is_set());
    update(z);
    // Ha was never lost while the array and the equation replaced it, so it applies again without
    // another SetField, scaled by cHa = 0.5.
    EXPECT_EQ(mesh->Heff[5], Ha * 0.5);

    // a file that cannot be read: its error, the array cleared, the equation kept
    ASSERT_FALSE(z.SetFieldFromOVF2(file));
    ASSERT_FALSE(z.SetFieldEquation("1, 2, 3", 0));
    ASSERT_FALSE(z.SetFieldFromOVF2(file));
    ASSERT_FALSE(z.SetFieldEquation("1, 2, 3", 0));
    EXPECT_TRUE(z.SetFieldFromOVF2((dir / "missing.ovf").string()));
    EXPECT_EQ(z.Havec.linear_size(), 0u);
    EXPECT_TRUE(z.H_equation.is_set());

    // SetField clears both and refreshes the Curie-temperature set-up when the mesh has one
    mesh->T_Curie = 500.0;
    // Taken just before the call, so the check counts this one SetField and nothing that ran
    // earlier.
    const int setups = mesh->curie_setups;
    z.SetField(Ha);
    EXPECT_FALSE(z.H_equation.is_set());
    EXPECT_EQ(mesh->curie_setups, setups + 1);
}

// A field needs all three components: a text with one or two is refused with code 13 and the
// field in use (equation, array or uniform) stays as it was.
TEST_F(ZeemanTest, EquationWithoutThreeComponentsKeepsThePreviousField)
{
    Zeeman z(mesh.get());
    ASSERT_FALSE(z.Initialize());
    const std::string file = (dir / "field.ovf").string();
    VEC<DBL3> field(DBL3(2 * nm), mesh->meshRect);
    for (size_t i = 0; i < field.linear_size(); i++) field[i] = DBL3(i, -1.0 * i, 3.0);
    OVF2 ovf2;
    ASSERT_FALSE(ovf2.Write_OVF2_VEC(file, field, "bin8", 1.0));

    // Source 0 is the uniform field, 1 an equation and 2 an array from a file.
    for (int source = 0; source < 3; source++) {
        for (const char* text : {"1e5", "1e5, 2e5"}) {
            // Clears the equation and the array of the previous pass, so each pass starts from the
            // uniform field.
            z.SetField(DBL3(7e3, -8e3, 9e3));
            if (source == 1) {
                ASSERT_FALSE(z.SetFieldEquation("x * 1e12, 5e3, t", 0));
            }
            if (source == 2) {
                ASSERT_FALSE(z.SetFieldFromOVF2(file));
            }
            update(z);
            // A copy, because the next update overwrites Heff.
            const std::vector<DBL3> before = mesh->Heff.get_vector();

            ErrorRecord e = z.SetFieldEquation(text, 0);
            // The text can be parsed but has too few components, which is reported as a wrong
            // value, unlike the syntax error that gives ERRCODE_INCORRECTSTRING.
            EXPECT_EQ(e.error_code, ERRCODE_INCORRECTVALUE) << text;
            EXPECT_EQ(e.info(), "Zeeman");
            EXPECT_EQ(z.H_equation.is_set(), source == 1);
            EXPECT_EQ(z.Havec.linear_size(), source == 2 ? field.linear_size() : 0u);
            // Heff is filled with other values before this update, so equality means the earlier
            // source was really evaluated again.
            update(z);
            EXPECT_EQ(mesh->Heff.get_vector(), before) << "source " << source << " text " << text;
        }
    }
}

TEST_F(ZeemanTest, FieldFileOfOtherCellCountsIsResampled)
{
    Zeeman z(mesh.get());
    ASSERT_FALSE(z.Initialize());
    // 2 x 3 x 2 cells of 4 x 2 x 2 nm over the mesh: each mesh cell takes the file cell around it
    VEC<DBL3> coarse(DBL3(4, 2, 2) * nm, mesh->meshRect);
    ASSERT_EQ(coarse.n, SZ3(2, 3, 2));
    for (size_t i = 0; i < coarse.linear_size(); i++) coarse[i] = DBL3(1.0 + i, 0, 0);
    const std::string file = (dir / "coarse.ovf").string();
    ASSERT_FALSE(OVF2().Write_OVF2_VEC(file, coarse, "bin8", 1.0));
    ASSERT_FALSE(z.SetFieldFromOVF2(file));
    // The stored array has the mesh's cell counts, not the file's, so the update can read it cell
    // by cell.
    ASSERT_EQ(z.Havec.n, mesh->M.n);
    update(z);
    for (int k = 0; k < 2; k++)
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(mesh->Heff[mesh->M.index(i, j, k)], coarse[coarse.index(i / 2, j, k)]) << i << j << k;
}

TEST_F(ZeemanTest, SavedStateRoundTrip)
{
    Zeeman z(mesh.get());
    z.SetField(DBL3(1, 2, 3));
    ASSERT_FALSE(z.SetFieldEquation("x * 1e9, Lx, t", 0));
    // Written directly, since the setters would drop one source in favour of the other, and the
    // saved state has to carry the uniform field, the equation and the array together.
    z.Havec.assign(DBL3(2 * nm), mesh->meshRect, DBL3(4, 5, 6));
    std::stringstream saved;
    z.save_module_state(saved);
    // save_module_state leaves out the end marker, so it is added here for the reader to find the
    // end of the record.
    saved << z.end_type << "\n";

    Zeeman loaded(mesh.get());
    ASSERT_TRUE(loaded.load_module_state(saved));
    EXPECT_EQ(loaded.Ha, DBL3(1, 2, 3));
    EXPECT_TRUE(loaded.H_equation.is_set());
    // With an equation set, GetField evaluates it at the mesh centre, so equal results show that
    // the text and the mesh length Lx work after loading.
    EXPECT_EQ(loaded.GetField(), z.GetField());
    ASSERT_EQ(loaded.Havec.n, z.Havec.n);
    EXPECT_EQ(loaded.Havec[3], DBL3(4, 5, 6));
}

TEST_F(ZeemanTest, EnergyChangeIsTheChangeOfTheMeshEnergy)
{
    Zeeman z(mesh.get());
    ASSERT_FALSE(z.Initialize());
    // No field has been set yet, so changing a moment costs nothing.
    EXPECT_EQ(z.GetEnergyChange(3, DBL3(1e5, 0, 0)), 0.0);
    set_param(mesh->cHA, 1.5);
    z.SetField(DBL3(1e4, -3e4, 2e4));
    expect_energy_change_matches(*mesh, z, false, rng);
    // The field now differs from cell to cell, so the energy change has to use the field at the
    // position of the changed cell.
    ASSERT_FALSE(z.SetFieldEquation("x * 1e13, y * 1e13, 1e4", 0));
    expect_energy_change_matches(*mesh, z, false, rng);
    const double V = 8 * nm * nm * nm;
    // Refreshes Heff for the equation set above, because the expected energy is built from it.
    update(z);
    // A zero trial moment asks for the present energy of the cell, -μ0 V M·H, and not for the
    // change on removing the moment, which would have the opposite sign.
    EXPECT_NEAR(z.GetEnergyChange(9, DBL3()), -mu0 * V * (mesh->M[9] * mesh->Heff[9]), 1e-12 * V * 1e5 * mu0 * 1e5);
}

}  // namespace
