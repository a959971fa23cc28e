// Atomistic mesh: the displayed quantity (display record, file, profile, average) and shape editing.

#include <filesystem>

#include "atom_test_support.h"
#include "services/OVF2.h"

using namespace atomtest;

namespace {

const Rect film_10x10x2(DBL3(), DBL3(10e-9, 10e-9, 2e-9));

std::string temp_file(const std::string& name)
{
    // The process id keeps test processes running side by side from writing to the same file;
    // within one process the name has to differ.
    return (std::filesystem::temp_directory_path() / ("tavik_atom_" + std::to_string(::getpid()) + "_" + name)).string();
}

}  // namespace

TEST_F(AtomTest, DisplayRecordsOfTheEightQuantities)
{
    Atom_Mesh_Cubic mesh(film_10x10x2, DBL3(1e-9), &aowner);
    // These three arrays are filled by hand so that their quantities have something to show; the
    // moments and the effective field already exist after construction.
    mesh.Temp.assign(DBL3(2e-9), film_10x10x2, 300.0);
    mesh.cust_sca.assign(DBL3(1e-9), film_10x10x2, 1.0);
    mesh.cust_vec.assign(DBL3(1e-9), film_10x10x2, DBL3(1, 0, 0));
    mesh.displayedParamVar = PARAM_ATOM_SC_MUS;
    struct Case {
        int id;
        bool has_data;
    };
    const Case cases[] = {{MESHDISPLAY_NONE, false},        {MESHDISPLAY_MOMENT, true},     {MESHDISPLAY_EFFECTIVEFIELD, true},
                          {MESHDISPLAY_ENERGY, false},      {MESHDISPLAY_TEMPERATURE, true}, {MESHDISPLAY_PARAMVAR, true},
                          {MESHDISPLAY_CUSTOM_VEC, true},   {MESHDISPLAY_CUSTOM_SCA, true},  {MESHDISPLAY_MAGNETIZATION, false}};
    for (const Case& c : cases) {
        mesh.displayedPhysicalQuantity = c.id;
        PhysQ q = mesh.FetchOnScreenPhysicalQuantity();
        // The requested id is reported even when the record is empty, as for energy, or for
        // magnetisation, which an atomistic mesh does not provide.
        EXPECT_EQ(q.get_quantity(), c.id);
        EXPECT_EQ(!q.is_empty(), c.has_data) << c.id;
    }
    // the field of a module the mesh does not have: nothing to show, nothing to save
    mesh.displayedPhysicalQuantity = MESHDISPLAY_EFFECTIVEFIELD;
    mesh.Module_Heff_Display = MOD_ANIUNI;
    EXPECT_TRUE(mesh.FetchOnScreenPhysicalQuantity().is_empty());
    const std::string file = temp_file("heff.ovf");
    EXPECT_EQ(mesh.SaveOnScreenPhysicalQuantity(file, "bin8").error_code, ERRCODE_FILE_SAVE);
    // A refused save must not leave an empty file behind, so the check for data has to come before
    // the file is created.
    EXPECT_FALSE(std::filesystem::exists(file));
    mesh.displayedPhysicalQuantity = MESHDISPLAY_ENERGY;
    EXPECT_EQ(mesh.SaveOnScreenPhysicalQuantity(file, "bin8").error_code, ERRCODE_FILE_SAVE);
    mesh.displayedPhysicalQuantity = MESHDISPLAY_NONE;
    ErrorRecord e = mesh.SaveOnScreenPhysicalQuantity(file, "bin8");
    EXPECT_EQ(e.error_code, ERRCODE_FILE_SAVE);
    EXPECT_EQ(joined(e), "Atom_Mesh::SaveOnScreenPhysicalQuantity");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(AtomTest, MomentsSavedInBin8ReadBackExactly)
{
    Atom_Mesh_Cubic mesh(film_10x10x2, DBL3(1e-9), &aowner);
    mesh.SetRandomMag(9);
    const std::string file = temp_file("mu.ovf");
    ASSERT_EQ(mesh.SaveOnScreenPhysicalQuantity(file, "bin8").error_code, 0);
    VEC<DBL3> back;
    OVF2 ovf2;
    ASSERT_EQ(ovf2.Read_OVF2_VEC(file, back).error_code, 0);
    // The file is removed before the comparisons, because a failing ASSERT leaves the test at once
    // and would skip a later removal.
    std::filesystem::remove(file);
    ASSERT_EQ(back.linear_size(), mesh.M1.linear_size());
    // Exact equality is right here: bin8 stores 8-byte doubles, so nothing is rounded on the way
    // out and back.
    for (size_t i = 0; i < back.linear_size(); i++) ASSERT_EQ(back[i], mesh.M1[i]);
}

TEST_F(AtomTest, ProfilesAndAverages)
{
    Atom_Mesh_Cubic mesh(film_10x10x2, DBL3(1e-9), &aowner);
    std::vector<DBL3>* vec = nullptr;
    std::vector<double>* sca = nullptr;
    DBL3 stencil;
    // a zero stencil becomes the cell size
    mesh.GetPhysicalQuantityProfile(DBL3(0.5e-9, 0.5e-9, 0.5e-9), DBL3(9.5e-9, 0.5e-9, 0.5e-9), 1e-9, stencil, vec, sca,
                                    false, false);
    EXPECT_EQ(stencil, DBL3(1e-9));
    ASSERT_TRUE(vec);
    // Both ends count: from 0.5 to 9.5 nm in steps of 1 nm there are 9 steps and 10 points.
    EXPECT_EQ(vec->size(), 10u);
    EXPECT_EQ((*vec)[3], DBL3(-2.22, 0, 0));

    // two averaged profiles, then the average is read: (a + b) / 2
    auto averaged = [&]() {
        std::vector<DBL3>* none = nullptr;
        mesh.GetPhysicalQuantityProfile(DBL3(0.5e-9, 0.5e-9, 0.5e-9), DBL3(9.5e-9, 0.5e-9, 0.5e-9), 1e-9, stencil, none, sca,
                                        true, false);
        // An averaging call only adds to the running average and hands back no profile, so the
        // pointer stays null.
        EXPECT_EQ(none, nullptr);
    };
    averaged();
    mesh.SetMagAngle(90, 0, Rect());
    averaged();
    mesh.GetPhysicalQuantityProfile(DBL3(), DBL3(), 1e-9, stencil, vec, sca, false, true);
    // The first profile holds -2.22 along x and the second, after turning to angles 90, 0, holds
    // +2.22: (-2.22 + 2.22) / 2 = 0.
    EXPECT_NEAR((*vec)[0].x, 0.0, 1e-15);
    // reading restarted it: the next averaged profile starts a new average
    averaged();
    mesh.GetPhysicalQuantityProfile(DBL3(), DBL3(), 1e-9, stencil, vec, sca, false, true);
    // Only the newest profile counts. Had the earlier two been kept, the result would be (-2.22 +
    // 2.22 + 2.22) / 3 = 0.74.
    EXPECT_NEAR((*vec)[0].x, 2.22, 1e-15);

    const Rect outside(DBL3(20e-9, 0, 0), DBL3(30e-9, 5e-9, 1e-9));
    // A rectangle that misses the mesh gives zero in the type of the displayed quantity, a vector
    // here and a scalar for temperature below. An empty Rect means the whole mesh.
    EXPECT_EQ(mesh.GetAverageDisplayedMeshValue(outside).convert_to<DBL3>(), DBL3());
    mesh.Temp.assign(DBL3(2e-9), film_10x10x2, 300.0);
    mesh.displayedPhysicalQuantity = MESHDISPLAY_TEMPERATURE;
    EXPECT_EQ(mesh.GetAverageDisplayedMeshValue(outside).convert_to<double>(), 0.0);
    EXPECT_EQ(mesh.GetAverageDisplayedMeshValue(Rect()).convert_to<double>(), 300.0);
}

TEST_F(AtomTest, ShapeEditsFollowTheDisplayedArray)
{
    Atom_Mesh_Cubic mesh(film_10x10x2, DBL3(1e-9), &aowner);
    aowner.add("a", &mesh);
    mesh.Temp.assign(DBL3(2e-9), film_10x10x2, 300.0);
    mesh.SetBaseTemperature(77.0);
    const Rect corner(DBL3(), DBL3(4e-9, 4e-9, 2e-9));

    // every array: emptied and refilled with its own value
    ASSERT_EQ(mesh.delrect(corner).error_code, 0);
    EXPECT_TRUE(mesh.M1.is_empty(0));
    EXPECT_TRUE(mesh.Temp.is_empty(0));
    aowner.messages.clear();
    ASSERT_EQ(mesh.setrect(corner).error_code, 0);
    EXPECT_EQ(mesh.M1[0], DBL3(-2.22, 0, 0));
    // The refilled cells take the present base temperature, 77 K, and not the 300 K that the array
    // held before.
    EXPECT_EQ(mesh.Temp[0], 77.0);
    // One edit sends one message, although it refilled two arrays.
    EXPECT_EQ(aowner.messages, std::vector<int>({CONFIGCHANGE_MESHSHAPE}));

    // one array only: that of the displayed quantity, or none
    SimulationSharedData::shape_change_individual = true;
    mesh.displayedPhysicalQuantity = MESHDISPLAY_TEMPERATURE;
    ASSERT_EQ(mesh.delrect(corner).error_code, 0);
    EXPECT_TRUE(mesh.Temp.is_empty(0));
    EXPECT_FALSE(mesh.M1.is_empty(0));
    mesh.displayedPhysicalQuantity = MESHDISPLAY_EFFECTIVEFIELD;
    aowner.messages.clear();
    ASSERT_EQ(mesh.delrect(corner).error_code, 0);
    // The effective field has no shape of its own to edit, so no array is cut; the shape message
    // is sent all the same.
    EXPECT_FALSE(mesh.M1.is_empty(0));
    EXPECT_EQ(aowner.messages, std::vector<int>({CONFIGCHANGE_MESHSHAPE}));
    // The flag is static and outlives the mesh, so it has to be put back or later tests in this
    // process would edit single arrays.
    SimulationSharedData::shape_change_individual = false;
}

TEST_F(AtomTest, RefusedShapeEditsChangeAndSendNothing)
{
    Atom_Mesh_Cubic mesh(film_10x10x2, DBL3(1e-9), &aowner);
    aowner.add("a", &mesh);
    aowner.messages.clear();
    struct Case {
        ErrorRecord e;
        int code;
    };
    // The edits run while this array is being initialised, in the order written, so all of them
    // are over before the loop. They cover a side name that does not exist, zero or negative
    // sizes, a last argument of 0, a grain size of 1 um on a 10 nm mesh, and a mask loader that
    // returns no pixels.
    const Case cases[] = {
        {mesh.RoughenMeshSides("xy", 1e-9, 1), ERRCODE_INCORRECTVALUE},
        {mesh.RoughenMeshSides("-z", 0.0, 1), ERRCODE_INCORRECTVALUE},
        {mesh.RoughenMeshSides("-z", 1e-9, 0), ERRCODE_INCORRECTVALUE},
        {mesh.RoughenMeshSurfaces_Jagged(1e-9, 0.0, 1, "z"), ERRCODE_INCORRECTVALUE},
        {mesh.GenerateGrains2D(-1e-9, 1), ERRCODE_INCORRECTVALUE},
        {mesh.GenerateGrains2D(1e-6, 1), ERRCODE_INCORRECTVALUE},
        {mesh.GenerateGrains3D(2e-9, 0), ERRCODE_INCORRECTVALUE},
        {mesh.applymask(0.0, "missing.png", [](const std::string&, INT2) { return std::vector<unsigned char>(); }),
         ERRCODE_FILE_LOAD},
    };
    for (const Case& c : cases) EXPECT_EQ(c.e.error_code, c.code);
    // 10 x 10 x 2 = 200, so no cell was lost to a refused edit.
    EXPECT_EQ(mesh.M1.get_nonempty_cells(), 200);
    EXPECT_TRUE(aowner.messages.empty());
    ASSERT_EQ(mesh.RoughenMeshSides("-z", 1e-9, 1).error_code, 0);
    // A valid edit does send its message, which shows that the empty list above was not due to a
    // deaf owner.
    EXPECT_EQ(aowner.messages, std::vector<int>({CONFIGCHANGE_MESHSHAPE}));
}

TEST_F(AtomTest, CopyMeshDataOnlyFromAtomisticMeshes)
{
    Atom_Mesh_Cubic mesh(film_10x10x2, DBL3(1e-9), &aowner);
    TestMagMesh micromagnetic(film_10x10x2, DBL3(1e-9), &aowner);
    EXPECT_EQ(mesh.copy_mesh_data(micromagnetic).error_code, ERRCODE_INCORRECTVALUE);

    // another cell size: the source's moments and shape are resampled onto this grid
    Atom_Mesh_Cubic source(film_10x10x2, DBL3(2e-9), &aowner);
    source.SetMagAngle(0, 0, Rect());
    source.M1.delrect(Rect(DBL3(), DBL3(2e-9, 2e-9, 2e-9)));
    ASSERT_EQ(mesh.copy_mesh_data(source).error_code, 0);
    // The emptied 2 nm source cell covers 2 x 2 x 2 cells of this 1 nm grid: indices 0, 1, 10 and
    // 11 in each of the two layers. Index 11 is thus the far corner of the hole, and index 2 is
    // the first cell beyond it.
    EXPECT_TRUE(mesh.M1.is_empty(0));
    EXPECT_TRUE(mesh.M1.is_empty(11));
    // The mesh started along -x and the source points along +z, so this moment can only have come
    // from the source.
    EXPECT_EQ(mesh.M1[2], DBL3(0, 0, 2.22));
    EXPECT_EQ(mesh.M1.get_nonempty_cells(), 200 - 8);
}
