// The displayed quantity: the array behind each display id, the OVF 2.0 file of it, profiles
// and averages.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "film_test_support.h"
#include "mesh_test_support.h"
#include "meshes/MetalMesh.h"
#include "services/OVF2.h"

using namespace meshtest;

namespace {

// Gives each test a scratch directory for the files it writes and removes it afterwards, so that
// no test sees a file left by another.
class DisplayTest : public MeshTest {
protected:
    std::filesystem::path dir;
    void SetUp() override
    {
        MeshTest::SetUp();
        // The process id in the name keeps test processes that run at the same time out of each
        // other's directory.
        dir = std::filesystem::temp_directory_path() / ("tavik_mesh_display_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        // The whole directory goes, with whatever a failed test left in it. The base fixture is
        // torn down last, in the reverse order of SetUp.
        std::filesystem::remove_all(dir);
        MeshTest::TearDown();
    }
    std::string file(const char* name) const { return (dir / name).string(); }
};

}  // namespace

// Each row sets a display id and compares the addresses of the arrays behind it, which proves that
// the quantity refers to the mesh's own arrays and not to copies.
TEST_F(DisplayTest, EachQuantityShowsItsArray)
{
    // The last argument asks for two sub-lattices; M2 and Heff2 are sized only then.
    TestMagMesh mesh(film, cell, &owner, true);
    mesh.Temp.assign(cell, film, 300.0);
    mesh.V.assign(cell, film, 1.0);
    // Both wishes must be set before InitializeAllModules, since the test module passes them on in
    // Initialize, where its display arrays get their size. Set later, they would have no effect
    // until the next initialisation.
    module_config().want_field_display = true;
    module_config().want_energy_display = true;
    mesh.AddModule(MOD_DMEXCHANGE);
    mesh.InitializeAllModules();
    Modules* dm = mesh.GetModule(MOD_DMEXCHANGE);

    // Untyped pointers let vector and scalar arrays share one table; a null array marks an id that
    // must give an empty quantity.
    struct Row {
        int quantity;
        const void* array;
        const void* array2;
        int vtype;
    } rows[] = {
        {MESHDISPLAY_MAGNETIZATION, &mesh.M, nullptr, PHYSQVTYPE_VEC_VC},
        {MESHDISPLAY_MAGNETIZATION2, &mesh.M2, nullptr, PHYSQVTYPE_VEC_VC},
        {MESHDISPLAY_MAGNETIZATION12, &mesh.M, &mesh.M2, PHYSQVTYPE_VEC_VC},
        {MESHDISPLAY_EFFECTIVEFIELD, &mesh.Heff, nullptr, PHYSQVTYPE_VEC},
        {MESHDISPLAY_EFFECTIVEFIELD12, &mesh.Heff, &mesh.Heff2, PHYSQVTYPE_VEC},
        {MESHDISPLAY_VOLTAGE, &mesh.V, nullptr, PHYSQVTYPE_VEC_VC},
        {MESHDISPLAY_ELCOND, &mesh.elC, nullptr, PHYSQVTYPE_VEC_VC},
        {MESHDISPLAY_SACCUM, &mesh.S, nullptr, PHYSQVTYPE_VEC_VC},
        {MESHDISPLAY_TEMPERATURE, &mesh.Temp, nullptr, PHYSQVTYPE_VEC_VC},
        {MESHDISPLAY_CUSTOM_VEC, &mesh.cust_vec, nullptr, PHYSQVTYPE_VEC},
        {MESHDISPLAY_CUSTOM_SCA, &mesh.cust_sca, nullptr, PHYSQVTYPE_VEC},
        {MESHDISPLAY_UDISP, &mesh.u_disp, nullptr, PHYSQVTYPE_VEC_VC},
        {MESHDISPLAY_STRAINDIAG, &mesh.strain_diag, nullptr, PHYSQVTYPE_VEC_VC},
        {MESHDISPLAY_STRAINODIAG, &mesh.strain_odiag, nullptr, PHYSQVTYPE_VEC_VC},
        // no source in a micromagnetic mesh, or the module is missing
        {MESHDISPLAY_NONE, nullptr, nullptr, PHYSQVTYPE_NONE},
        {MESHDISPLAY_HDEMAG, nullptr, nullptr, PHYSQVTYPE_NONE},
        {MESHDISPLAY_CURRDENSITY, nullptr, nullptr, PHYSQVTYPE_NONE},
        {MESHDISPLAY_TSI, nullptr, nullptr, PHYSQVTYPE_NONE},
        {MESHDISPLAY_ROUGHNESS, nullptr, nullptr, PHYSQVTYPE_NONE},
        {MESHDISPLAY_MOMENT, nullptr, nullptr, PHYSQVTYPE_NONE},
        {MESHDISPLAY_ENERGY, nullptr, nullptr, PHYSQVTYPE_NONE},
        {30, nullptr, nullptr, PHYSQVTYPE_NONE},
    };
    for (const Row& r : rows) {
        mesh.displayedPhysicalQuantity = r.quantity;
        PhysQ q = mesh.FetchOnScreenPhysicalQuantity();
        EXPECT_EQ(q.get_data(), r.array) << r.quantity;
        EXPECT_EQ(q.get_data2(), r.array2) << r.quantity;
        EXPECT_EQ(q.get_vtype(), r.vtype) << r.quantity;
        EXPECT_EQ(q.get_quantity(), r.quantity);
        // An empty quantity still carries the rectangle and the cell size of the mesh, so code
        // that reads them need not treat it as a special case.
        if (!r.array) {
            EXPECT_EQ(q.rectangle(), mesh.meshRect);
            EXPECT_EQ(q.cellsize(), mesh.h);
        }
    }

    // module arrays: the shown field module (exchange redirects to the DM variant), its energy
    mesh.displayedPhysicalQuantity = MESHDISPLAY_EFFECTIVEFIELD;
    mesh.Module_Heff_Display = MOD_EXCHANGE;
    EXPECT_EQ(mesh.FetchOnScreenPhysicalQuantity().get_data(), &dm->Module_Heff);
    mesh.Module_Heff_Display = MOD_ANIUNI;
    // The uniaxial anisotropy module was not added, so the result is empty; it does not fall back
    // to the total field in mesh.Heff.
    EXPECT_TRUE(mesh.FetchOnScreenPhysicalQuantity().is_empty());
    mesh.Module_Energy_Display = MOD_DMEXCHANGE;
    mesh.displayedPhysicalQuantity = MESHDISPLAY_ENERGY2;
    // The second energy array exists because the mesh has an M2, which the test module reports
    // when it sizes its arrays.
    EXPECT_EQ(mesh.FetchOnScreenPhysicalQuantity().get_data(), &dm->Module_energy2);

    // the background quantity
    mesh.displayedPhysicalQuantity = MESHDISPLAY_NONE;
    // With no main quantity chosen, only the background setting can supply the temperature array;
    // the second argument of the fetch selects it.
    mesh.displayedBackgroundPhysicalQuantity = MESHDISPLAY_TEMPERATURE;
    EXPECT_EQ(mesh.FetchOnScreenPhysicalQuantity(0.0, true).get_data(), &mesh.Temp);
}

// Writes a vector and a scalar quantity, reads them back into empty arrays and asks for exact
// equality.
TEST_F(DisplayTest, SavedFilesReadBackEqual)
{
    TestMagMesh mesh(film, cell, &owner, true);
    // One third has no finite binary form, so a file with fewer than eight bytes per value would
    // lose digits and fail the comparison. The values also differ from cell to cell, which would
    // expose a changed cell order.
    for (size_t i = 0; i < mesh.M.linear_size(); i++) mesh.M[i] = DBL3(1.0 / 3.0 + i, -2e5 * i, 7e-3);
    mesh.Temp.assign(cell, film, 0.0);
    for (size_t i = 0; i < mesh.Temp.linear_size(); i++) mesh.Temp[i] = 300.0 + 0.1 * i;

    mesh.displayedPhysicalQuantity = MESHDISPLAY_MAGNETIZATION12;
    ASSERT_EQ(mesh.SaveOnScreenPhysicalQuantity(file("m.ovf"), "bin8").error_code, 0);
    OVF2 ovf2;
    VEC<DBL3> back;
    ASSERT_EQ(ovf2.Read_OVF2_VEC(file("m.ovf"), back).error_code, 0);
    // The sizes are compared first, since the loop below indexes mesh.M by the length of the array
    // read back.
    ASSERT_EQ(back.linear_size(), mesh.M.linear_size());
    for (size_t i = 0; i < back.linear_size(); i++) ASSERT_EQ(back[i], mesh.M[i]) << i;  // M, not M2

    mesh.displayedPhysicalQuantity = MESHDISPLAY_TEMPERATURE;
    ASSERT_EQ(mesh.SaveOnScreenPhysicalQuantity(file("t.ovf"), "bin8").error_code, 0);
    VEC<double> tback;
    ASSERT_EQ(ovf2.Read_OVF2_SCA(file("t.ovf"), tback).error_code, 0);
    for (size_t i = 0; i < tback.linear_size(); i++) ASSERT_EQ(tback[i], mesh.Temp[i]);
}

TEST_F(DisplayTest, NothingToSaveIsAFailure)
{
    MetalMesh mesh(film, cell, &owner);
    // No module was added to this mesh, so the ids beyond the empty one have no array to show
    // either.
    for (int q : {MESHDISPLAY_NONE, MESHDISPLAY_CURRDENSITY, MESHDISPLAY_HSTRAY, MESHDISPLAY_ENERGY}) {
        mesh.displayedPhysicalQuantity = q;
        ErrorRecord e = mesh.SaveOnScreenPhysicalQuantity(file("x.ovf"), "bin8");
        EXPECT_EQ(e.error_code, ERRCODE_FILE_SAVE) << q;
        EXPECT_EQ(e.context_texts.front(), "Mesh::SaveOnScreenPhysicalQuantity");
        // The failure must leave no file behind. All the ids share one file name, so a leftover
        // from one would also be noticed by the next.
        EXPECT_FALSE(std::filesystem::exists(file("x.ovf")));
    }
}

TEST_F(DisplayTest, ParamVarOfATimeEquationFollowsTheStageTime)
{
    MetalMesh mesh(film, cell, &owner);
    // The equation gives a factor for the parameter: 1 at t = 0, and 1 + 2e-9 * 1e9 = 3 at the
    // later stage time.
    mesh.set_meshparam_s_equation(PARAM_ELC, "1 + t*1e9", {}, mesh.meshRect.size());
    mesh.displayedPhysicalQuantity = MESHDISPLAY_PARAMVAR;
    mesh.displayedParamVar = PARAM_ELC;

    owner.stage_time = 0.0;
    // Fetching this quantity evaluates the equation into cust_sca. The returned object points at
    // that shared array, so a later fetch changes the values seen through it.
    PhysQ q = mesh.FetchOnScreenPhysicalQuantity();
    ASSERT_EQ(q.get_data(), &mesh.cust_sca);
    EXPECT_DOUBLE_EQ(mesh.cust_sca[0], 1.0);
    owner.stage_time = 2e-9;
    // Called for its side effect alone: it fills cust_sca again for the new stage time.
    mesh.FetchOnScreenPhysicalQuantity();
    EXPECT_DOUBLE_EQ(mesh.cust_sca[0], 3.0);
    EXPECT_DOUBLE_EQ(mesh.GetAverageDisplayedMeshValue(Rect()).convert_to<double>(), 3.0);
}

// The last two arguments steer the running average: the first folds the profile into it, the
// second reads the average and restarts it. With both false the profile is handed out directly.
TEST_F(DisplayTest, ProfilesAndTheirRunningAverage)
{
    TestMagMesh mesh(Rect(DBL3(), DBL3(100e-9, 10e-9, 10e-9)), DBL3(10e-9), &owner);
    mesh.displayedPhysicalQuantity = MESHDISPLAY_MAGNETIZATION;
    std::vector<DBL3>* pv = nullptr;
    std::vector<double>* ps = nullptr;

    DBL3 stencil;
    // The stencil is passed in as zero and comes back as the cell size h; the later calls go on
    // with that value.
    mesh.GetPhysicalQuantityProfile(DBL3(), DBL3(100e-9, 0, 0), 10e-9, stencil, pv, ps, false, false);
    EXPECT_EQ(stencil, mesh.h);
    ASSERT_TRUE(pv);
    // Both ends count: 100 nm in steps of 10 nm gives 11 points. A vector quantity sets only the
    // vector pointer and leaves the scalar one alone.
    EXPECT_EQ(pv->size(), 11u);
    EXPECT_EQ(ps, nullptr);

    // three profiles folded, then read: their mean
    pv = nullptr;
    // The mean 3 differs from each of the three values, so neither the first, the middle nor the
    // last profile could pass for the average.
    const double values[3] = {1.0, 2.0, 6.0};
    for (double v : values) {
        mesh.M.setnonempty(DBL3(v, 0, 0));
        mesh.GetPhysicalQuantityProfile(DBL3(), DBL3(100e-9, 0, 0), 10e-9, stencil, pv, ps, true, false);
        // A folding call hands out no profile; the pointer was cleared beforehand so that this can
        // be seen.
        EXPECT_EQ(pv, nullptr);
    }
    mesh.GetPhysicalQuantityProfile(DBL3(), DBL3(100e-9, 0, 0), 10e-9, stencil, pv, ps, false, true);
    ASSERT_TRUE(pv);
    // The reading call adds no profile of its own: a further 6 would give 15 / 4 = 3.75 instead of
    // 9 / 3 = 3.
    EXPECT_DOUBLE_EQ((*pv)[5].x, 3.0);
    // the read restarted the average: the next profile replaces it
    mesh.GetPhysicalQuantityProfile(DBL3(), DBL3(100e-9, 0, 0), 10e-9, stencil, pv, ps, true, false);
    EXPECT_DOUBLE_EQ(mesh.profile_average_vec[5].x, 6.0);
    // a profile of another length replaces it too
    mesh.M.setnonempty(DBL3(2.0, 0, 0));
    mesh.GetPhysicalQuantityProfile(DBL3(), DBL3(50e-9, 0, 0), 10e-9, stencil, pv, ps, true, false);
    // A length of 50 nm gives 6 points, which cannot be averaged with 11 stored ones. Its value is
    // 2 and not 4, the mean of 6 and 2.
    EXPECT_EQ(mesh.profile_average_vec.size(), 6u);
    EXPECT_DOUBLE_EQ(mesh.profile_average_vec[0].x, 2.0);

    // nothing displayed: the out-parameters keep their values
    mesh.displayedPhysicalQuantity = MESHDISPLAY_NONE;
    std::vector<DBL3>* untouched = nullptr;
    mesh.GetPhysicalQuantityProfile(DBL3(), DBL3(50e-9, 0, 0), 10e-9, stencil, untouched, ps, false, false);
    EXPECT_EQ(untouched, nullptr);
}

TEST_F(DisplayTest, AveragesCountFilledCellsOrNonZeroValues)
{
    TestMagMesh mesh(Rect(DBL3(), DBL3(40e-9, 40e-9, 10e-9)), DBL3(10e-9), &owner);
    // half the mesh emptied: M averages over the filled half
    mesh.M.delrect(Rect(DBL3(20e-9, 0, 0), DBL3(40e-9, 40e-9, 10e-9)));
    mesh.displayedPhysicalQuantity = MESHDISPLAY_MAGNETIZATION;
    // Two of the four cell columns are empty; had they counted as zero, the average would be -4e5.
    EXPECT_DOUBLE_EQ(mesh.GetAverageDisplayedMeshValue(Rect()).convert_to<DBL3>().x, -8e5);

    // Heff: cells of zero field do not count, with a shape too
    for (size_t i = 0; i < mesh.Heff.linear_size(); i++) mesh.Heff[i] = DBL3(i % 2 ? 100.0 : 0.0, 0, 0);
    mesh.displayedPhysicalQuantity = MESHDISPLAY_EFFECTIVEFIELD;
    EXPECT_DOUBLE_EQ(mesh.GetAverageDisplayedMeshValue(Rect()).convert_to<DBL3>().x, 100.0);
    // This box covers the whole mesh, its centre at the middle of the rectangle, so averaging
    // through the shape must give the same 100.
    ShapeSpec whole(SHAPEKIND_RECT, DBL3(40e-9, 40e-9, 10e-9), DBL3(20e-9, 20e-9, 5e-9), DBL3(), INT3(1, 1, 1), DBL3(),
                    SHAPEMETHOD_ADD);
    EXPECT_DOUBLE_EQ(mesh.GetAverageDisplayedMeshValue(Rect(), {whole}).convert_to<DBL3>().x, 100.0);

    // no source, a missing module, an empty array: the double 0
    MetalMesh metal(film, cell, &owner);
    for (int q : {MESHDISPLAY_NONE, MESHDISPLAY_MAGNETIZATION, MESHDISPLAY_ROUGHNESS, MESHDISPLAY_CURRDENSITY}) {
        metal.displayedPhysicalQuantity = q;
        Any a = metal.GetAverageDisplayedMeshValue(Rect());
        // The type is double even for a vector quantity such as the magnetisation, so the type of
        // the result has to be looked at before it is read as a DBL3.
        EXPECT_EQ(a.get_type_name(), "double") << q;
        EXPECT_EQ(a.convert_to<double>(), 0.0);
    }
}
