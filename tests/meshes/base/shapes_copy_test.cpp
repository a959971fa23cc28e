// Shape editing (fill values per array group, single-array editing, argument checks, masks)
// and copying cell data between meshes.

#include <gtest/gtest.h>

#include "mesh_test_support.h"
#include "meshes/MetalMesh.h"

using namespace meshtest;

namespace {

// Checks that shape edits and copies reach the right cell arrays of a mesh. Most tests start from
// a Shaped mesh whose arrays have all been emptied, edit it through the mesh's own methods, and
// then count non-empty cells or compare values. The owner records the messages a mesh sends, so
// tests clear that record just before the edit they look at. One static switch,
// shape_change_individual, narrows an edit to the array on display and is shared by all meshes, so
// it must be put back afterwards.
class ShapeEditTest : public MeshTest {};

const Rect block_40x40x10(DBL3(), DBL3(40e-9, 40e-9, 10e-9));

// a mesh with every array group in use, on grids of different cell counts
struct Shaped {
    TestMagMesh mesh;
    explicit Shaped(TestOwner* owner) : mesh(block_40x40x10, DBL3(5e-9), owner)
    {
        mesh.elC.assign(DBL3(10e-9), block_40x40x10, 1.0);
        mesh.Temp.assign(DBL3(5e-9), block_40x40x10, 1.0);
        mesh.u_disp.assign(DBL3(20e-9, 20e-9, 10e-9), block_40x40x10, DBL3(1, 1, 1));
        // Empties every array after the assignments above. The values 1.0 and (1, 1, 1) differ
        // from the fill values set below, so a refilled cell cannot be mistaken for an old one.
        mesh.delrect(block_40x40x10);
        mesh.base_temperature = 290.0;
        mesh.Ms.current_value = 8e5;
        mesh.elecCond.current_value = 3e6;
    }
};

ShapeSpec rect_shape(DBL3 size, DBL3 centre)
{
    return ShapeSpec(SHAPEKIND_RECT, size, centre, DBL3(), INT3(1, 1, 1), DBL3(), SHAPEMETHOD_ADD);
}

}  // namespace

TEST_F(ShapeEditTest, FilledCellsTakeTheValueOfTheirGroup)
{
    Shaped s(&owner);
    TestMagMesh& m = s.mesh;
    owner.add("m", &m);
    EXPECT_EQ(m.M.get_nonempty_cells(), 0);
    owner.messages.clear();
    // The shape is given by size and centre: 40 x 40 x 10 nm around (20, 20, 5) covers exactly the
    // block, so every cell is filled.
    ASSERT_EQ(m.shape_rect(rect_shape(DBL3(40e-9, 40e-9, 10e-9), DBL3(20e-9, 20e-9, 5e-9))).error_code, 0);
    EXPECT_EQ(m.M[0], DBL3(-8e5, 0, 0));
    EXPECT_EQ(m.elC[0], 3e6);
    EXPECT_EQ(m.Temp[0], 290.0);
    EXPECT_EQ(m.u_disp[0], DBL3());
    EXPECT_EQ(m.M.get_nonempty_cells(), (int)m.M.linear_size());
    // One edit sends one message, however many arrays it changed.
    EXPECT_EQ(owner.messages, std::vector<int>({CONFIGCHANGE_MESHSHAPE}));

    // two sub-lattices: opposite directions along x
    TestMagMesh afm(block_40x40x10, DBL3(5e-9), &owner, true, MESHTYPE_ANTIFERROMAGNETIC);
    afm.Ms_AFM.current_value = DBL2(8e5, 6e5);
    // The constructor ran before Ms_AFM was changed, so the cells are emptied and filled again to
    // take the new values.
    afm.delrect(block_40x40x10);
    afm.setrect(block_40x40x10);
    EXPECT_EQ(afm.M[0], DBL3(-8e5, 0, 0));
    EXPECT_EQ(afm.M2[0], DBL3(6e5, 0, 0));
}

TEST_F(ShapeEditTest, SingleArrayEditingFollowsTheDisplayedQuantity)
{
    Shaped s(&owner);
    TestMagMesh& m = s.mesh;
    owner.add("m", &m);
    SimulationSharedData::shape_change_individual = true;

    m.displayedPhysicalQuantity = MESHDISPLAY_EFFECTIVEFIELD;
    owner.messages.clear();
    // The effective field has no shape of its own to edit: no array is filled, yet the call
    // succeeds and the message still goes out.
    EXPECT_EQ(m.setrect(block_40x40x10).error_code, 0);
    EXPECT_EQ(m.M.get_nonempty_cells() + m.Temp.get_nonempty_cells() + m.elC.get_nonempty_cells(), 0);
    EXPECT_EQ(owner.messages, std::vector<int>({CONFIGCHANGE_MESHSHAPE}));

    m.displayedPhysicalQuantity = MESHDISPLAY_TEMPERATURE;
    m.setrect(block_40x40x10);
    EXPECT_EQ(m.Temp.get_nonempty_cells(), (int)m.Temp.linear_size());
    EXPECT_EQ(m.M.get_nonempty_cells(), 0);
    EXPECT_EQ(m.elC.get_nonempty_cells(), 0);
    // The switch is static and would carry over into later tests. Only EXPECT checks stand above,
    // because a failing ASSERT would return before this line.
    SimulationSharedData::shape_change_individual = false;
}

TEST_F(ShapeEditTest, ArgumentChecksAndMasks)
{
    Shaped s(&owner);
    TestMagMesh& m = s.mesh;
    owner.add("m", &m);
    m.setrect(block_40x40x10);
    const int filled = m.M.get_nonempty_cells();

    owner.messages.clear();
    // The side name is case-sensitive. Refused arguments must be caught before any cell changes
    // and before a message is sent, which the two checks after these calls confirm.
    EXPECT_EQ(m.RoughenMeshSides("X", 2e-9, 1).error_code, ERRCODE_INCORRECTVALUE);
    EXPECT_EQ(m.RoughenMeshSides("-z", 0.0, 1).error_code, ERRCODE_INCORRECTVALUE);
    EXPECT_EQ(m.RoughenMeshSides("-z", 2e-9, 0).error_code, ERRCODE_INCORRECTVALUE);
    EXPECT_EQ(m.RoughenMeshSurfaces_Jagged(2e-9, 0.0, 1, "z").error_code, ERRCODE_INCORRECTVALUE);
    EXPECT_EQ(m.GenerateGrains2D(0.0, 1).error_code, ERRCODE_INCORRECTVALUE);
    EXPECT_EQ(m.GenerateGrains3D(10e-9, 0).error_code, ERRCODE_INCORRECTVALUE);
    EXPECT_TRUE(owner.messages.empty());
    EXPECT_EQ(m.M.get_nonempty_cells(), filled);
    EXPECT_EQ(m.RoughenMeshSides("-z", 2e-9, 1).error_code, 0);

    // an unreadable mask: code 22 under both contexts, no message
    owner.messages.clear();
    // The loader reports an unreadable file by returning an empty vector.
    ErrorRecord e = m.applymask(0.0, "missing.png", [](std::string, INT2) { return std::vector<unsigned char>(); });
    EXPECT_EQ(e.error_code, ERRCODE_FILE_LOAD);
    EXPECT_EQ(joined(e), "Mesh::applymask > Mesh::change_mesh_shape");
    EXPECT_TRUE(owner.messages.empty());

    // a mask per grid: the loader is asked at each array's cell counts; black left half empties it
    std::vector<INT2> asked;
    auto loader = [&](std::string, INT2 size) {
        asked.push_back(size);
        // Four bytes per pixel, row by row, all 255 at first. The loop sets the first three bytes
        // to 0 where i < size.x / 2, columns 0 to 3 of an 8 x 8 mask, and leaves the fourth at
        // 255.
        std::vector<unsigned char> mask(4 * size.x * size.y, 255);
        for (int j = 0; j < size.y; j++)
            for (int i = 0; i < size.x / 2; i++)
                for (int c = 0; c < 3; c++) mask[4 * (i + j * size.x) + c] = 0;
        return mask;
    };
    // The accepted roughening above may have removed cells, and the halves counted below need full
    // arrays to start from.
    m.setrect(block_40x40x10);
    ASSERT_EQ(m.applymask(0.0, "half.png", loader).error_code, 0);
    EXPECT_EQ(asked, std::vector<INT2>({INT2(8, 8), INT2(4, 4), INT2(8, 8), INT2(2, 2)}));
    // A depth argument of 0.0 cuts through both layers of M, so 64 of its 128 cells remain.
    EXPECT_EQ(m.M.get_nonempty_cells(), (int)m.M.linear_size() / 2);
    EXPECT_EQ(m.elC.get_nonempty_cells(), (int)m.elC.linear_size() / 2);
}

TEST_F(ShapeEditTest, CopiesBetweenMeshes)
{
    Shaped a(&owner), b(&owner);
    a.mesh.setrect(block_40x40x10);
    a.mesh.delrect(Rect(DBL3(), DBL3(20e-9, 40e-9, 10e-9)));
    // The x component is the cell index, so a value copied to the wrong cell would be noticed.
    for (size_t i = 0; i < a.mesh.M.linear_size(); i++)
        if (a.mesh.M.is_not_empty((int)i)) a.mesh.M[i] = DBL3(1.0 * i, 2, 3);
    a.mesh.Temp[a.mesh.Temp.linear_size() - 1] = 333.0;
    const DBL3 u_before = b.mesh.u_disp[0];

    ASSERT_EQ(b.mesh.copy_mesh_data(a.mesh).error_code, 0);
    for (size_t i = 0; i < a.mesh.M.linear_size(); i++) {
        ASSERT_EQ(b.mesh.M[i], a.mesh.M[i]);
        ASSERT_EQ(b.mesh.M.is_not_empty((int)i), a.mesh.M.is_not_empty((int)i));
    }
    for (size_t i = 0; i < a.mesh.Temp.linear_size(); i++) ASSERT_EQ(b.mesh.Temp[i], a.mesh.Temp[i]);
    EXPECT_EQ(b.mesh.u_disp[0], u_before);

    // another grid over another rectangle: the whole pattern at its resolution
    TestMagMesh coarse(Rect(DBL3(1e-6, 0, 0), DBL3(1e-6 + 80e-9, 80e-9, 10e-9)), DBL3(20e-9, 20e-9, 10e-9), &owner);
    ASSERT_EQ(coarse.copy_mesh_data(a.mesh).error_code, 0);
    // The source pattern is stretched from 40 nm to 80 nm and its position is ignored. Of the 4 x
    // 4 x 1 coarse cells, the left two columns become empty, which leaves 2 x 4 = 8.
    EXPECT_EQ(coarse.M.get_nonempty_cells(), 8);

    // across kinds
    MetalMesh metal(block_40x40x10, DBL3(5e-9), &owner);
    TestMagMesh afm(block_40x40x10, DBL3(5e-9), &owner, true, MESHTYPE_ANTIFERROMAGNETIC);
    // Rectangle and cell size match the source in both calls, so the refusal comes from the kind
    // of mesh alone.
    EXPECT_EQ(metal.copy_mesh_data(a.mesh).error_code, ERRCODE_INCORRECTVALUE);
    EXPECT_EQ(afm.copy_mesh_data(a.mesh).error_code, ERRCODE_INCORRECTVALUE);
}
