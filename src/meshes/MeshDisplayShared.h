#pragma once

// What the displayed quantities of the micromagnetic and the atomistic meshes share: the arrays
// behind "ParamVar" and the shape average of a plain array.

#include <vector>

#include "core/CellThreads.h"
#include "core/ShapeSpec.h"
#include "core/VEC.h"
#include "core/VEC_shapes.h"

class MeshBase;

// The spatial variation of the mesh's displayed parameter (displayedParamVar): an equation's
// values sampled at the current stage time into the mesh's display buffer (cust_sca or cust_vec,
// on the grid of the parameter's kind), else the parameter's own map. Sets vec (vector
// parameters) or sca; neither when the mesh has no such parameter.
void paramvar_display_array(MeshBase& mesh, VEC<DBL3>*& vec, VEC<double>*& sca);

// average over the cells of a composite shape that hold a value not within 1e-12 of zero (the
// cells of a plain array carry no emptiness flags of their own)
template <typename PType>
PType shape_average_nonzero(VEC<PType>& v, std::vector<ShapeSpec> shapes)
{
    std::vector<int> flags(v.linear_size());
    const int N = (int)v.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) flags[idx] = edit_detail::value_is_zero(v[idx]) ? 0 : NGBR_NOTEMPTY;
    std::vector<ShapeTest> tests = shape_tests_of(shapes);
    return shape_detail::average_in_shape(v, &flags, tests, shapes);
}
