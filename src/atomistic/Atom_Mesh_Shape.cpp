// Shape editing of atomistic meshes and the copy of one atomistic mesh's cell data into another.

#include "atomistic/Atom_Mesh.h"
#include "meshes/Mesh_ShapeSteps.h"

namespace {

// an edit with one geometric test, applied to each array with its own copy of the record
ErrorRecord shape_with_test(Atom_Mesh& mesh, const char* context, const ShapeTest& test, const ShapeSpec& shape)
{
    ErrorRecord error(context);
    // The lambda is generic because change_mesh_shape calls it with vector arrays such as M1 and
    // scalar ones such as Temp. The fill comes in the matching type: (-mu_s, 0, 0) for a moment,
    // base_temperature for a temperature. Capturing test and shape by reference is enough, since
    // the lambda runs before this function returns.
    error = mesh.change_mesh_shape([&](auto& array, auto fill) { return shape_steps::shape(array, fill, test, shape); });
    return error;
}

}  // namespace

// The shape methods from here to shape_torus differ only in the geometric test they pick and the
// context name in their error record. A change to how cells are edited belongs in shape_with_test
// or below it, so that all kinds keep in step.
ErrorRecord Atom_Mesh::shape_disk(ShapeSpec shape) { return shape_with_test(*this, "Atom_Mesh::shape_disk", shape_test_of_kind(SHAPEKIND_DISK), shape); }
ErrorRecord Atom_Mesh::shape_rect(ShapeSpec shape) { return shape_with_test(*this, "Atom_Mesh::shape_rect", shape_test_of_kind(SHAPEKIND_RECT), shape); }
ErrorRecord Atom_Mesh::shape_triangle(ShapeSpec shape)
{
    return shape_with_test(*this, "Atom_Mesh::shape_triangle", shape_test_of_kind(SHAPEKIND_TRIANGLE), shape);
}
ErrorRecord Atom_Mesh::shape_ellipsoid(ShapeSpec shape)
{
    return shape_with_test(*this, "Atom_Mesh::shape_ellipsoid", shape_test_of_kind(SHAPEKIND_ELLIPSOID), shape);
}
ErrorRecord Atom_Mesh::shape_pyramid(ShapeSpec shape)
{
    return shape_with_test(*this, "Atom_Mesh::shape_pyramid", shape_test_of_kind(SHAPEKIND_PYRAMID), shape);
}
ErrorRecord Atom_Mesh::shape_tetrahedron(ShapeSpec shape)
{
    return shape_with_test(*this, "Atom_Mesh::shape_tetrahedron", shape_test_of_kind(SHAPEKIND_TETRAHEDRON), shape);
}
ErrorRecord Atom_Mesh::shape_cone(ShapeSpec shape) { return shape_with_test(*this, "Atom_Mesh::shape_cone", shape_test_of_kind(SHAPEKIND_CONE), shape); }
ErrorRecord Atom_Mesh::shape_torus(ShapeSpec shape) { return shape_with_test(*this, "Atom_Mesh::shape_torus", shape_test_of_kind(SHAPEKIND_TORUS), shape); }

ErrorRecord Atom_Mesh::shape_set(std::vector<ShapeSpec> shapes)
{
    ErrorRecord error("Atom_Mesh::shape_set");
    // Each array gets the whole list in one call, so a list of three shapes leads to one
    // configuration update, where three separate shape_disk calls would lead to three.
    error = change_mesh_shape([&](auto& array, auto fill) { return shape_steps::shapes(array, fill, shapes); });
    return error;
}

ErrorRecord Atom_Mesh::applymask(double zDepth_m, std::string fileName, BitmapLoader bitmap_loader)
{
    ErrorRecord error("Atom_Mesh::applymask");
    // The lambda runs once for each array that takes part, with the same file name and loader each
    // time. With cells in M1 and Temp only, and single-array editing off, that is two runs.
    error = change_mesh_shape([&](auto& array, auto) { return shape_steps::applymask(array, zDepth_m, fileName, bitmap_loader); });
    return error;
}

ErrorRecord Atom_Mesh::setrect(Rect rectangle)
{
    ErrorRecord error("Atom_Mesh::setrect");
    error = change_mesh_shape([&](auto& array, auto fill) { return shape_steps::setrect(array, fill, rectangle); });
    return error;
}

ErrorRecord Atom_Mesh::delrect(Rect rectangle)
{
    ErrorRecord error("Atom_Mesh::delrect");
    // Deleting leaves no cell that needs a value, so the fill is ignored here, while setrect
    // passes it on.
    error = change_mesh_shape([&](auto& array, auto) { return shape_steps::delrect(array, rectangle); });
    return error;
}

ErrorRecord Atom_Mesh::RoughenMeshSides(std::string side, double depth, int seed)
{
    ErrorRecord error("Atom_Mesh::RoughenMeshSides");
    // Checked before change_mesh_shape, so a refused call touches no array and makes no copy from
    // the twin. The smallest seed accepted is 1.
    if (!shape_steps::is_side(side) || !shape_steps::positive(depth) || seed < 1) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = change_mesh_shape([&](auto& array, auto) { return shape_steps::roughen_sides(array, side, depth, seed); });
    return error;
}

ErrorRecord Atom_Mesh::RoughenMeshSurfaces_Jagged(double depth, double spacing, int seed, std::string sides)
{
    ErrorRecord error("Atom_Mesh::RoughenMeshSurfaces_Jagged");
    if (!shape_steps::positive(depth) || !shape_steps::positive(spacing) || seed < 1) return error.set_error(ERRCODE_INCORRECTVALUE);
    // Every array visited gets the same depth, spacing, seed and sides. They must not vary between
    // calls, as the arrays describe one body.
    error = change_mesh_shape([&](auto& array, auto) { return shape_steps::roughen_jagged(array, depth, spacing, seed, sides); });
    return error;
}

ErrorRecord Atom_Mesh::GenerateGrains2D(double spacing, int seed)
{
    ErrorRecord error("Atom_Mesh::GenerateGrains2D");
    if (!shape_steps::positive(spacing) || seed < 1) return error.set_error(ERRCODE_INCORRECTVALUE);
    // No fill is passed on: the step works from the array, the spacing and the seed alone.
    error = change_mesh_shape([&](auto& array, auto) { return shape_steps::grains2d(array, spacing, seed); });
    return error;
}

ErrorRecord Atom_Mesh::GenerateGrains3D(double spacing, int seed)
{
    ErrorRecord error("Atom_Mesh::GenerateGrains3D");
    if (!shape_steps::positive(spacing) || seed < 1) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = change_mesh_shape([&](auto& array, auto) { return shape_steps::grains3d(array, spacing, seed); });
    return error;
}

ErrorRecord Atom_Mesh::copy_mesh_data(MeshBase& copy_this)
{
    ErrorRecord error("Atom_Mesh::copy_mesh_data");
    // An unsuitable mesh and one that is not atomistic both end as a null source, and the call
    // returns with this mesh unchanged.
    Atom_Mesh* source = takes_data_of(copy_this) ? dynamic_cast<Atom_Mesh*>(&copy_this) : nullptr;
    if (!source) return error.set_error(ERRCODE_INCORRECTVALUE);

    if (source->pMeshBaseCUDA) (void)source->pMeshBaseCUDA->copy_shapes_to_cpu();
    if (pMeshBaseCUDA) (void)pMeshBaseCUDA->copy_shapes_to_cpu();
    // values and empty cells, resampled onto this mesh's grids; u_disp is not copied
    if (M1.linear_size() && source->M1.linear_size()) M1.copy_region_from(source->M1, Rect(), Rect());
    // An array is copied only when both meshes have cells in it. If the source has no elC cells,
    // elC here keeps its present values.
    if (elC.linear_size() && source->elC.linear_size()) elC.copy_region_from(source->elC, Rect(), Rect());
    if (Temp.linear_size() && source->Temp.linear_size()) Temp.copy_region_from(source->Temp, Rect(), Rect());
    // The twin takes the new CPU arrays before the configuration update. If that copy fails, the
    // update is skipped and the error goes back to the caller.
    if (pMeshBaseCUDA) error = pMeshBaseCUDA->copy_shapes_from_cpu();
    if (!error.error_code) error = UpdateSuperMeshConfiguration(CONFIGCHANGE_MESHSHAPE);
    return error;
}
