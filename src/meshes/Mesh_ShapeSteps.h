#pragma once

// The per-array steps of the shape edits, shared by the micromagnetic and the atomistic meshes:
// each takes one cell array (of double or VAL3<double>), the value a filled cell gets there and
// the operation's own arguments, and returns a record with the step's code and no context.

#include <string>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/ShapeSpec.h"
#include "core/VEC_edit_rough.h"
#include "core/VEC_shapes.h"
#include "meshes/MeshDefs.h"

namespace shape_steps {

inline bool positive(double v) { return v > 0.0; }
inline bool is_side(const std::string& side)
{
    return side == "x" || side == "y" || side == "z" || side == "-x" || side == "-y" || side == "-z";
}

// the image resampled to the array's own cell counts; 22 when the array refuses it
template <typename A, typename Loader>
ErrorRecord applymask(A& array, double zDepth_m, const std::string& fileName, const Loader& bitmap_loader)
{
    std::vector<unsigned char> mask;
    if (bitmap_loader) mask = bitmap_loader(fileName, INT2((int)array.n.x, (int)array.n.y));
    if (mask.size() != 4 * array.n.x * array.n.y || !apply_bitmap_mask(array, mask, zDepth_m))
        return ErrorRecord(ERRCODE_FILE_LOAD);
    return ErrorRecord();
}

template <typename A, typename F>
ErrorRecord setrect(A& array, F fill, const Rect& rectangle)
{
    array.setrect(rectangle, fill);
    return ErrorRecord();
}

template <typename A>
ErrorRecord delrect(A& array, const Rect& rectangle)
{
    array.delrect(rectangle);
    return ErrorRecord();
}

template <typename A>
ErrorRecord roughen_sides(A& array, const std::string& side, double depth, int seed)
{
    return generate_roughside(array, side, depth, seed) ? ErrorRecord() : ErrorRecord(ERRCODE_INCORRECTVALUE);
}

template <typename A>
ErrorRecord roughen_jagged(A& array, double depth, double spacing, int seed, const std::string& sides)
{
    return generate_jagged_surfaces(array, depth, spacing, seed, sides) ? ErrorRecord() : ErrorRecord(ERRCODE_INCORRECTVALUE);
}

template <typename A>
ErrorRecord grains2d(A& array, double spacing, int seed)
{
    return generate_Voronoi2D(array, spacing, seed) ? ErrorRecord() : ErrorRecord(ERRCODE_INCORRECTVALUE);
}

template <typename A>
ErrorRecord grains3d(A& array, double spacing, int seed)
{
    return generate_Voronoi3D(array, spacing, seed) ? ErrorRecord() : ErrorRecord(ERRCODE_INCORRECTVALUE);
}

// one geometric test, with the array's own copy of the record
template <typename A, typename F>
ErrorRecord shape(A& array, F fill, const ShapeTest& test, const ShapeSpec& spec)
{
    ShapeSpec copy = spec;
    shape_setter(array, test, copy, fill);
    return ErrorRecord();
}

template <typename A, typename F>
ErrorRecord shapes(A& array, F fill, const std::vector<ShapeSpec>& list)
{
    ::shape_set(array, list, fill);
    return ErrorRecord();
}

}  // namespace shape_steps
