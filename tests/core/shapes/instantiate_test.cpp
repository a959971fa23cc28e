// Every element type the shape, editing and carving operations serve compiles and runs on a tiny mesh.

#include "core/VEC_edit.h"
#include "core/VEC_edit_rough.h"
#include "core/VEC_shapes.h"

#include <gtest/gtest.h>

// Explicitly instantiates the shape, editing and carving templates for double or DBL3 elements,
// then runs the same chain of operations on a double array and a DBL3 array. An instantiation
// compiles the whole template body, so a type the body can't handle stops the build even if no
// test calls it. The test then checks that the resulting shape does not depend on the element
// type.
template void shape_setter<double>(VEC_VC<double>&, const ShapeTest&, ShapeSpec&, double);
template void shape_setter<DBL3>(VEC_VC<DBL3>&, const ShapeTest&, ShapeSpec&, DBL3);
template void shape_set<double>(VEC<double>&, std::vector<ShapeSpec>, double);
template void shape_set<DBL3>(VEC<DBL3>&, std::vector<ShapeSpec>, DBL3);
// Same template argument as the VEC line above; the first parameter's type alone selects the
// VEC_VC overload.
template void shape_set<double>(VEC_VC<double>&, std::vector<ShapeSpec>, double);
template void shape_set<DBL3>(VEC_VC<DBL3>&, std::vector<ShapeSpec>, DBL3);
template void shape_setnonempty<DBL3>(VEC_VC<DBL3>&, std::vector<ShapeSpec>, DBL3);
template double shape_getaverage<double>(VEC<double>&, std::vector<ShapeSpec>);
template DBL3 shape_getaverage<DBL3>(VEC<DBL3>&, std::vector<ShapeSpec>);
template double shape_getaverage<double>(VEC_VC<double>&, std::vector<ShapeSpec>);
template DBL3 shape_getaverage<DBL3>(VEC_VC<DBL3>&, std::vector<ShapeSpec>);
template void setbox<double>(VEC_VC<double>&, const Box&, double);
template bool setrect<double>(VEC_VC<double>&, const Rect&, double);
template void delrect<double>(VEC_VC<double>&, const Rect&);
template void setnonempty<double>(VEC_VC<double>&, double);
template void setrectnonempty<DBL3>(VEC_VC<DBL3>&, const Rect&, DBL3);
template bool setobject_value<DBL3>(VEC_VC<DBL3>&, DBL3, const DBL3&);
template bool apply_bitmap_mask<DBL3>(VEC_VC<DBL3>&, const std::vector<unsigned char>&, double);
template bool generate_Voronoi2D<double>(VEC_VC<double>&, double, int);
template bool generate_Voronoi3D<double>(VEC_VC<double>&, double, int);
template bool generate_jagged_surfaces<double>(VEC_VC<double>&, double, double, int, const std::string&);
template bool generate_roughside<double>(VEC_VC<double>&, const std::string&, double, int);

namespace {

TEST(Instances, DoubleAndVectorArraysAgree)
{
    // the double and vector instances of one operation give the same shape
    VEC_VC<double> a;
    VEC_VC<DBL3> b;
    // 20 x 20 x 4 cells of 1 nm give the 1600 cells used as the upper bound below.
    const Rect r(DBL3(), DBL3(20e-9, 20e-9, 4e-9));
    a.assign(DBL3(1e-9), r, 1.0);
    b.assign(DBL3(1e-9), r, DBL3(1, 0, 0));
    ShapeSpec s(SHAPEKIND_ELLIPSOID, DBL3(12e-9, 8e-9, 4e-9), DBL3(10e-9, 10e-9, 2e-9), DBL3(0.3, 0.2, 0.1), INT3(1, 1, 1), DBL3(),
                SHAPEMETHOD_SUB);
    // Copied before the first call, because shape_setter takes the record by non-const reference
    // and can lower its repetitions; b must start from the same record.
    ShapeSpec t = s;
    shape_setter(a, shape_test_of_kind(s.kind), s, 2.0);
    shape_setter(b, shape_test_of_kind(t.kind), t, DBL3(2, 0, 0));
    // The operations accumulate in place, so both arrays need the same calls, numbers and order.
    generate_jagged_surfaces(a, 2e-9, 5e-9, 1, "");
    generate_jagged_surfaces(b, 2e-9, 5e-9, 1, "");
    generate_roughside(a, "x", 3e-9, 2);
    generate_roughside(b, "x", 3e-9, 2);
    generate_Voronoi2D(a, 6e-9, 3);
    generate_Voronoi2D(b, 6e-9, 3);
    // Compares whole flag words, neighbour bits included, not just which cells are empty.
    EXPECT_EQ(a.ngbrFlags, b.ngbrFlags);
    EXPECT_LT(a.get_nonempty_cells(), 1600);
    EXPECT_GT(a.get_nonempty_cells(), 0);
}

} // namespace
