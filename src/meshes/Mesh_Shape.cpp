// Shape editing of micromagnetic meshes and the copy of one mesh's cell data into another.

#include "core/VEC_edit_rough.h"
#include "core/VEC_shapes.h"
#include "meshes/Mesh.h"

namespace {

// an edit with one geometric test, applied to each array with its own copy of the record
ErrorRecord shape_with_test(Mesh& mesh, const char* context, const ShapeTest& test, const ShapeSpec& shape)
{
    ErrorRecord error(context);
    error = mesh.change_mesh_shape([&](auto& array, auto fill) {
        ShapeSpec spec = shape;
        shape_setter(array, test, spec, fill);
        return ErrorRecord();
    });
    return error;
}

bool positive(double v) { return v > 0.0; }

}  // namespace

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
    error = change_mesh_shape([&](auto& array, auto fill) {
        ::shape_set(array, shapes, fill);
        return ErrorRecord();
    });
    return error;
}

ErrorRecord Mesh::applymask(double zDepth_m, std::string fileName, BitmapLoader bitmap_loader)
{
    ErrorRecord error("Mesh::applymask");
    error = change_mesh_shape([&](auto& array, auto) {
        // each array gets the image resampled to its own cell counts
        std::vector<unsigned char> mask;
        if (bitmap_loader) mask = bitmap_loader(fileName, INT2((int)array.n.x, (int)array.n.y));
        if (mask.size() != 4 * array.n.x * array.n.y || !apply_bitmap_mask(array, mask, zDepth_m))
            return ErrorRecord(ERRCODE_FILE_LOAD);
        return ErrorRecord();
    });
    return error;
}

ErrorRecord Mesh::setrect(Rect rectangle)
{
    ErrorRecord error("Mesh::setrect");
    error = change_mesh_shape([&](auto& array, auto fill) {
        array.setrect(rectangle, fill);
        return ErrorRecord();
    });
    return error;
}

ErrorRecord Mesh::delrect(Rect rectangle)
{
    ErrorRecord error("Mesh::delrect");
    error = change_mesh_shape([&](auto& array, auto) {
        array.delrect(rectangle);
        return ErrorRecord();
    });
    return error;
}

ErrorRecord Mesh::RoughenMeshSides(std::string side, double depth, int seed)
{
    ErrorRecord error("Mesh::RoughenMeshSides");
    const bool side_ok = side == "x" || side == "y" || side == "z" || side == "-x" || side == "-y" || side == "-z";
    if (!side_ok || !positive(depth) || seed < 1) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = change_mesh_shape([&](auto& array, auto) {
        return generate_roughside(array, side, depth, seed) ? ErrorRecord() : ErrorRecord(ERRCODE_INCORRECTVALUE);
    });
    return error;
}

ErrorRecord Mesh::RoughenMeshSurfaces_Jagged(double depth, double spacing, int seed, std::string sides)
{
    ErrorRecord error("Mesh::RoughenMeshSurfaces_Jagged");
    if (!positive(depth) || !positive(spacing) || seed < 1) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = change_mesh_shape([&](auto& array, auto) {
        return generate_jagged_surfaces(array, depth, spacing, seed, sides) ? ErrorRecord() : ErrorRecord(ERRCODE_INCORRECTVALUE);
    });
    return error;
}

ErrorRecord Mesh::GenerateGrains2D(double spacing, int seed)
{
    ErrorRecord error("Mesh::GenerateGrains2D");
    if (!positive(spacing) || seed < 1) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = change_mesh_shape([&](auto& array, auto) {
        return generate_Voronoi2D(array, spacing, seed) ? ErrorRecord() : ErrorRecord(ERRCODE_INCORRECTVALUE);
    });
    return error;
}

ErrorRecord Mesh::GenerateGrains3D(double spacing, int seed)
{
    ErrorRecord error("Mesh::GenerateGrains3D");
    if (!positive(spacing) || seed < 1) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = change_mesh_shape([&](auto& array, auto) {
        return generate_Voronoi3D(array, spacing, seed) ? ErrorRecord() : ErrorRecord(ERRCODE_INCORRECTVALUE);
    });
    return error;
}

ErrorRecord Mesh::copy_mesh_data(MeshBase& copy_this)
{
    ErrorRecord error("Mesh::copy_mesh_data");
    Mesh* source = dynamic_cast<Mesh*>(&copy_this);
    if (!source || source->meshType != meshType) return error.set_error(ERRCODE_INCORRECTVALUE);

    if (pMeshCUDA) {
        // the source's GPU arrays are copied back first here once the GPU layer exists
    }
    if (M.linear_size() && source->M.linear_size()) {
        const auto& roughness = mesh_module_calls().roughness_copy;
        if (IsModuleSet(MOD_ROUGHNESS) && source->IsModuleSet(MOD_ROUGHNESS) && roughness) {
            error = roughness(*this, *source);
        }
        else {
            M.copy_region_from(source->M, Rect(), Rect());
            if (M2.linear_size() && source->M2.linear_size()) M2.copy_region_from(source->M2, Rect(), Rect());
        }
    }
    if (elC.linear_size() && source->elC.linear_size()) elC.copy_region_from(source->elC, Rect(), Rect());
    if (Temp.linear_size() && source->Temp.linear_size()) Temp.copy_region_from(source->Temp, Rect(), Rect());
    if (pMeshCUDA) {
        // the copied shapes go to the GPU twin here once the GPU layer exists
    }
    if (!error.error_code) error = CallSuperMeshUpdateConfiguration(CONFIGCHANGE_MESHSHAPE);
    return error;
}
