// Shape editing of micromagnetic meshes and the copy of one mesh's cell data into another.

#include "meshes/Mesh.h"
#include "meshes/Mesh_ShapeSteps.h"

namespace {

// an edit with one geometric test, applied to each array with its own copy of the record
ErrorRecord shape_with_test(Mesh& mesh, const char* context, const ShapeTest& test, const ShapeSpec& shape)
{
    ErrorRecord error(context);
    // References suffice because the edit runs before this call returns, and the generic lambda
    // serves scalar and vector arrays alike. The step copies the record per array, so what the
    // setter does to it for M cannot reach elC.
    error = mesh.change_mesh_shape([&](auto& array, auto fill) { return shape_steps::shape(array, fill, test, shape); });
    return error;
}

}  // namespace

// The test may be a temporary: bound to a const reference, it lives until the whole call, and so
// the edit, has finished.
ErrorRecord Mesh::shape_disk(ShapeSpec shape) { return shape_with_test(*this, "Mesh::shape_disk", shape_test_of_kind(SHAPEKIND_DISK), shape); }
ErrorRecord Mesh::shape_rect(ShapeSpec shape) { return shape_with_test(*this, "Mesh::shape_rect", shape_test_of_kind(SHAPEKIND_RECT), shape); }
ErrorRecord Mesh::shape_triangle(ShapeSpec shape)
{
    return shape_with_test(*this, "Mesh::shape_triangle", shape_test_of_kind(SHAPEKIND_TRIANGLE), shape);
}
ErrorRecord Mesh::shape_ellipsoid(ShapeSpec shape)
{
    return shape_with_test(*this, "Mesh::shape_ellipsoid", shape_test_of_kind(SHAPEKIND_ELLIPSOID), shape);
}
ErrorRecord Mesh::shape_pyramid(ShapeSpec shape)
{
    return shape_with_test(*this, "Mesh::shape_pyramid", shape_test_of_kind(SHAPEKIND_PYRAMID), shape);
}
ErrorRecord Mesh::shape_tetrahedron(ShapeSpec shape)
{
    return shape_with_test(*this, "Mesh::shape_tetrahedron", shape_test_of_kind(SHAPEKIND_TETRAHEDRON), shape);
}
ErrorRecord Mesh::shape_cone(ShapeSpec shape) { return shape_with_test(*this, "Mesh::shape_cone", shape_test_of_kind(SHAPEKIND_CONE), shape); }
ErrorRecord Mesh::shape_torus(ShapeSpec shape) { return shape_with_test(*this, "Mesh::shape_torus", shape_test_of_kind(SHAPEKIND_TORUS), shape); }

ErrorRecord Mesh::shape_set(std::vector<ShapeSpec> shapes)
{
    ErrorRecord error("Mesh::shape_set");
    // The whole list goes to each array within one edit, so three shapes need one round of twin
    // copies and one owner update, where three single-shape calls would need three.
    error = change_mesh_shape([&](auto& array, auto fill) { return shape_steps::shapes(array, fill, shapes); });
    return error;
}

ErrorRecord Mesh::applymask(double zDepth_m, std::string fileName, BitmapLoader bitmap_loader)
{
    ErrorRecord error("Mesh::applymask");
    // The loader runs again for each array, since the image must fit its x and y counts: 100 by 50
    // cells need 4 * 100 * 50 = 20000 bytes, 50 by 25 need 5000. An empty loader or another size
    // gives ERRCODE_FILE_LOAD.
    error = change_mesh_shape([&](auto& array, auto) { return shape_steps::applymask(array, zDepth_m, fileName, bitmap_loader); });
    return error;
}

ErrorRecord Mesh::setrect(Rect rectangle)
{
    ErrorRecord error("Mesh::setrect");
    // The fill differs per array: M gets (-Ms, 0, 0) when there is no M2, elC the current elecCond
    // value, Temp the base temperature.
    error = change_mesh_shape([&](auto& array, auto fill) { return shape_steps::setrect(array, fill, rectangle); });
    return error;
}

ErrorRecord Mesh::delrect(Rect rectangle)
{
    ErrorRecord error("Mesh::delrect");
    error = change_mesh_shape([&](auto& array, auto) { return shape_steps::delrect(array, rectangle); });
    return error;
}

ErrorRecord Mesh::RoughenMeshSides(std::string side, double depth, int seed)
{
    ErrorRecord error("Mesh::RoughenMeshSides");
    // Checked before the edit, so a refused call changes no array and moves no twin data. A NaN
    // depth is refused too, as NaN > 0.0 is false.
    if (!shape_steps::is_side(side) || !shape_steps::positive(depth) || seed < 1) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = change_mesh_shape([&](auto& array, auto) { return shape_steps::roughen_sides(array, side, depth, seed); });
    return error;
}

ErrorRecord Mesh::RoughenMeshSurfaces_Jagged(double depth, double spacing, int seed, std::string sides)
{
    ErrorRecord error("Mesh::RoughenMeshSurfaces_Jagged");
    // The sides string is not checked here; a refusal by the generator gives the same error code.
    if (!shape_steps::positive(depth) || !shape_steps::positive(spacing) || seed < 1) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = change_mesh_shape([&](auto& array, auto) { return shape_steps::roughen_jagged(array, depth, spacing, seed, sides); });
    return error;
}

ErrorRecord Mesh::GenerateGrains2D(double spacing, int seed)
{
    ErrorRecord error("Mesh::GenerateGrains2D");
    if (!shape_steps::positive(spacing) || seed < 1) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = change_mesh_shape([&](auto& array, auto) { return shape_steps::grains2d(array, spacing, seed); });
    return error;
}

ErrorRecord Mesh::GenerateGrains3D(double spacing, int seed)
{
    ErrorRecord error("Mesh::GenerateGrains3D");
    if (!shape_steps::positive(spacing) || seed < 1) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = change_mesh_shape([&](auto& array, auto) { return shape_steps::grains3d(array, spacing, seed); });
    return error;
}

ErrorRecord Mesh::copy_mesh_data(MeshBase& copy_this)
{
    ErrorRecord error("Mesh::copy_mesh_data");
    // A mesh accepted by takes_data_of must still be a Mesh, whose arrays are read below. Either
    // refusal leaves source null and nothing changed.
    Mesh* source = takes_data_of(copy_this) ? dynamic_cast<Mesh*>(&copy_this) : nullptr;
    if (!source) return error.set_error(ERRCODE_INCORRECTVALUE);

    // The source's twin holds the live shapes; without this step stale CPU cells would be copied.
    error = source->copy_twin_shapes_to_cpu();
    if (error.error_code) return error;
    // An array is copied only where both meshes use it: a source without Temp leaves Temp here as
    // it is.
    if (M.linear_size() && source->M.linear_size()) {
        const auto& roughness = mesh_module_calls().roughness_copy;
        // The roughness copy needs the module on both meshes and a registered call; if one of
        // these is absent, M is copied directly.
        if (IsModuleSet(MOD_ROUGHNESS) && source->IsModuleSet(MOD_ROUGHNESS) && roughness) {
            error = roughness(*this, *source);
        }
        else {
            M.copy_region_from(source->M, Rect(), Rect());
            if (M2.linear_size() && source->M2.linear_size()) M2.copy_region_from(source->M2, Rect(), Rect());
        }
    }
    if (mesh_shape.linear_size() && source->mesh_shape.linear_size()) mesh_shape.copy_region_from(source->mesh_shape, Rect(), Rect());
    if (elC.linear_size() && source->elC.linear_size()) elC.copy_region_from(source->elC, Rect(), Rect());
    if (Temp.linear_size() && source->Temp.linear_size()) Temp.copy_region_from(source->Temp, Rect(), Rect());
    // The twin takes the new arrays before the owner is told of the change; an error skips both
    // steps.
    if (!error.error_code) error = copy_twin_shapes_from_cpu();
    if (!error.error_code) error = CallSuperMeshUpdateConfiguration(CONFIGCHANGE_MESHSHAPE);
    return error;
}
