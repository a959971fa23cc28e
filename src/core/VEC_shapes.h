#pragma once

// Applying shape records to cell arrays and reading cell arrays through them: writing a value into the
// cells inside one record or inside a composite object made of a list of records, and averaging over
// the cells inside a composite object. A cell is inside when its centre passes the record's test.
//
// One record (shape_setter) acts on the cells by its own method:
//   add: value, non-empty; sub: zero, empty; and: value only where already non-empty;
//   xor: empty cells get the value and become non-empty, non-empty cells get zero and become empty.
// A list (shape_set) builds a membership w per cell, starting false, from the records in order:
//   add sets w, sub clears it, xor inverts it; in a VEC_VC "and" (and any other method) keeps w only
//   where the cell is non-empty at that moment, in a VEC it leaves w alone.
// Cells with w true get the value (and become non-empty); the composite never empties a cell.
// Copies of a record are handled one after another; overlapping copies handle their common cells twice.
//
// These are free functions taking the array first; a record list whose first record is invalid
// (negative repetition, dimension at or below -1e-12) changes nothing.

#include <omp.h>

#include <type_traits>
#include <vector>

#include "core/ShapeSpec.h"
#include "core/VEC.h"
#include "core/VEC_VC.h"

namespace shape_detail {

// Per record of a list: its test, inverse rotation and offset from the first record.
struct PreparedShape {
    const ShapeTest* test;
    ShapeRotation M;
    DBL3 offset;
    DBL3 dimensions;
    int method;
};

inline std::vector<PreparedShape> prepare(const std::vector<ShapeTest>& tests, const std::vector<ShapeSpec>& specs)
{
    std::vector<PreparedShape> out;
    size_t count = std::min(tests.size(), specs.size());
    out.reserve(count);
    for (size_t k = 0; k < count; k++)
        out.push_back(PreparedShape{&tests[k], ShapeRotation(specs[k].rotation), specs[k].position - specs[0].position,
                                    specs[k].dimensions, specs[k].method});
    return out;
}

// Validity, repetition reduction and copies of the first record of a list. False: do nothing.
template <typename VType>
bool composite_copies(const VEC<VType>& v, std::vector<ShapeSpec>& specs, ShapeCopies& copies)
{
    if (specs.empty()) return false;
    if (!record_valid(specs[0])) return false;
    reduce_repetitions(specs[0], v.rect);
    return shape_copies(specs[0], shape_bounding_radius(specs), v.h, v.n, v.rect, copies);
}

// Membership of the cell centre r in the composite object placed at copy centre q.
// Flags: nullptr for a VEC (and leaves w alone); else the cell's flag word ("and" keeps w where non-empty).
inline bool composite_member(const std::vector<PreparedShape>& shapes, const DBL3& r, const DBL3& q, const int* flag,
                             bool and_reads_flag)
{
    bool w = false;
    for (const PreparedShape& s : shapes) {
        if (!*s.test) continue;
        DBL3 p = s.M(r - (s.offset + q));
        if (!(*s.test)(p, s.dimensions)) continue;
        switch (s.method) {
        case SHAPEMETHOD_ADD: w = true; break;
        case SHAPEMETHOD_SUB: w = false; break;
        case SHAPEMETHOD_XOR: w = !w; break;
        default:
            if (and_reads_flag && flag) w = w && (*flag & NGBR_NOTEMPTY);
            break;
        }
    }
    return w;
}

// Visit every cell of box b, parallel over y: fn(idx, r) with r the cell centre relative to rect.s.
template <typename VType, typename Fn>
void box_cells(const VEC<VType>& v, const Box& b, const Fn& fn)
{
    const int nx = (int)v.n.x, ny = (int)v.n.y;
    const DBL3 h = v.h;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(b.count()))
    for (int j = b.s.y; j < b.e.y; j++) {
        for (int k = b.s.z; k < b.e.z; k++) {
            for (int i = b.s.x; i < b.e.x; i++) {
                int idx = i + (j + k * ny) * nx;
                fn(idx, DBL3((i + 0.5) * h.x, (j + 0.5) * h.y, (k + 0.5) * h.z));
            }
        }
    }
}

} // namespace shape_detail

// Tests of the records' kinds, in list order (an empty test for a kind outside 0 to 7: such a record
// contains no cell).
inline std::vector<ShapeTest> shape_tests_of(const std::vector<ShapeSpec>& specs)
{
    std::vector<ShapeTest> tests;
    tests.reserve(specs.size());
    for (const ShapeSpec& s : specs) tests.push_back(shape_test_of_kind(s.kind));
    return tests;
}

// One record with its own method. spec.repetitions may be reduced in place to fit the mesh.
template <typename VType>
void shape_setter(VEC_VC<VType>& vc, const ShapeTest& test, ShapeSpec& spec, std::type_identity_t<VType> value)
{
    using namespace shape_detail;
    if (!record_valid(spec)) return;
    reduce_repetitions(spec, vc.rect);

    ShapeCopies copies;
    if (!shape_copies(spec, spec.dimensions.norm() / 2, vc.h, vc.n, vc.rect, copies)) return;

    if (test && vc.ngbrFlags.size() == vc.quantity.size() && vc.quantity.size() == vc.n.dim()) {
        const ShapeRotation M(spec.rotation);
        const DBL3 dims = spec.dimensions;
        const int method = spec.method;
        for (size_t c = 0; c < copies.centres.size(); c++) {
            const DBL3 q = copies.centres[c];
            box_cells(vc, copies.boxes[c], [&](int idx, const DBL3& r) {
                if (!test(M(r - q), dims)) return;
                int& f = vc.ngbrFlags[idx];
                switch (method) {
                case SHAPEMETHOD_ADD:
                    vc.quantity[idx] = value;
                    f |= NGBR_NOTEMPTY;
                    break;
                case SHAPEMETHOD_SUB:
                    vc.quantity[idx] = VType();
                    f &= ~NGBR_NOTEMPTY;
                    break;
                case SHAPEMETHOD_AND:
                    if (f & NGBR_NOTEMPTY) vc.quantity[idx] = value;
                    break;
                case SHAPEMETHOD_XOR:
                    if (f & NGBR_NOTEMPTY) {
                        vc.quantity[idx] = VType();
                        f &= ~NGBR_NOTEMPTY;
                    }
                    else {
                        vc.quantity[idx] = value;
                        f |= NGBR_NOTEMPTY;
                    }
                    break;
                default: break;
                }
            });
        }
    }

    vc.set_ngbrFlags_copylinkedshape(vc);
}

// Composite object into a VEC: every cell inside takes the value ("and" records have no effect).
template <typename VType>
void shape_set_tests(VEC<VType>& v, std::vector<ShapeTest> tests, std::vector<ShapeSpec> specs, std::type_identity_t<VType> value)
{
    using namespace shape_detail;
    if (tests.size() != specs.size()) return;
    ShapeCopies copies;
    if (!composite_copies(v, specs, copies)) return;
    if (v.quantity.size() != v.n.dim()) return;
    const std::vector<PreparedShape> shapes = prepare(tests, specs);
    for (size_t c = 0; c < copies.centres.size(); c++) {
        const DBL3 q = copies.centres[c];
        box_cells(v, copies.boxes[c], [&](int idx, const DBL3& r) {
            if (composite_member(shapes, r, q, nullptr, false)) v.quantity[idx] = value;
        });
    }
}

// Composite object into a VEC_VC: cells inside take the value and become non-empty; flags recomputed.
template <typename VType>
void shape_set_tests(VEC_VC<VType>& vc, std::vector<ShapeTest> tests, std::vector<ShapeSpec> specs, std::type_identity_t<VType> value)
{
    using namespace shape_detail;
    if (tests.size() != specs.size()) return;
    ShapeCopies copies;
    if (!composite_copies(vc, specs, copies)) return;
    if (vc.ngbrFlags.size() == vc.n.dim() && vc.quantity.size() == vc.n.dim()) {
        const std::vector<PreparedShape> shapes = prepare(tests, specs);
        for (size_t c = 0; c < copies.centres.size(); c++) {
            const DBL3 q = copies.centres[c];
            box_cells(vc, copies.boxes[c], [&](int idx, const DBL3& r) {
                if (composite_member(shapes, r, q, &vc.ngbrFlags[idx], true)) {
                    vc.quantity[idx] = value;
                    vc.ngbrFlags[idx] |= NGBR_NOTEMPTY;
                }
            });
        }
    }
    vc.set_ngbrFlags_copylinkedshape(vc);
}

template <typename VType>
void shape_set(VEC<VType>& v, std::vector<ShapeSpec> specs, std::type_identity_t<VType> value)
{
    std::vector<ShapeTest> tests = shape_tests_of(specs);
    shape_set_tests(v, std::move(tests), std::move(specs), value);
}

template <typename VType>
void shape_set(VEC_VC<VType>& vc, std::vector<ShapeSpec> specs, std::type_identity_t<VType> value)
{
    std::vector<ShapeTest> tests = shape_tests_of(specs);
    shape_set_tests(vc, std::move(tests), std::move(specs), value);
}

// Composite object over the non-empty cells only: no emptiness changes, no flag recomputation.
template <typename VType>
void shape_setnonempty_tests(VEC_VC<VType>& vc, std::vector<ShapeTest> tests, std::vector<ShapeSpec> specs,
                             std::type_identity_t<VType> value)
{
    using namespace shape_detail;
    if (tests.size() != specs.size()) return;
    ShapeCopies copies;
    if (!composite_copies(vc, specs, copies)) return;
    if (vc.ngbrFlags.size() != vc.n.dim() || vc.quantity.size() != vc.n.dim()) return;
    const std::vector<PreparedShape> shapes = prepare(tests, specs);
    for (size_t c = 0; c < copies.centres.size(); c++) {
        const DBL3 q = copies.centres[c];
        box_cells(vc, copies.boxes[c], [&](int idx, const DBL3& r) {
            if (!(vc.ngbrFlags[idx] & NGBR_NOTEMPTY)) return;
            if (composite_member(shapes, r, q, nullptr, false)) vc.quantity[idx] = value;
        });
    }
}

template <typename VType>
void shape_setnonempty(VEC_VC<VType>& vc, std::vector<ShapeSpec> specs, std::type_identity_t<VType> value)
{
    std::vector<ShapeTest> tests = shape_tests_of(specs);
    shape_setnonempty_tests(vc, std::move(tests), std::move(specs), value);
}

namespace shape_detail {

// Average over the composite object; nonempty: flags of a VEC_VC (cells without NGBR_NOTEMPTY skipped).
template <typename VType>
VType average_in_shape(VEC<VType>& v, const std::vector<int>* flags, std::vector<ShapeTest>& tests, std::vector<ShapeSpec>& specs)
{
    if (tests.size() != specs.size()) return VType();
    ShapeCopies copies;
    if (!composite_copies(v, specs, copies)) return VType();
    if (v.quantity.size() != v.n.dim() || (flags && flags->size() != v.n.dim())) return VType();
    const std::vector<PreparedShape> shapes = prepare(tests, specs);
    v.reduction_value.new_average_reduction();
    for (size_t c = 0; c < copies.centres.size(); c++) {
        const DBL3 q = copies.centres[c];
        box_cells(v, copies.boxes[c], [&](int idx, const DBL3& r) {
            if (flags && !((*flags)[idx] & NGBR_NOTEMPTY)) return;
            if (composite_member(shapes, r, q, nullptr, false)) v.reduction_value.reduce_average(v.quantity[idx]);
        });
    }
    return v.reduction_value.average();
}

} // namespace shape_detail

template <typename VType>
VType average_in_shape_tests(VEC<VType>& v, std::vector<ShapeTest> tests, std::vector<ShapeSpec> specs)
{
    return shape_detail::average_in_shape(v, nullptr, tests, specs);
}

template <typename VType>
VType average_in_shape_tests(VEC_VC<VType>& vc, std::vector<ShapeTest> tests, std::vector<ShapeSpec> specs)
{
    return shape_detail::average_in_shape(static_cast<VEC<VType>&>(vc), &vc.ngbrFlags, tests, specs);
}

template <typename VType>
VType shape_getaverage(VEC<VType>& v, std::vector<ShapeSpec> specs)
{
    std::vector<ShapeTest> tests = shape_tests_of(specs);
    return average_in_shape_tests(v, std::move(tests), std::move(specs));
}

template <typename VType>
VType shape_getaverage(VEC_VC<VType>& vc, std::vector<ShapeSpec> specs)
{
    std::vector<ShapeTest> tests = shape_tests_of(specs);
    return average_in_shape_tests(vc, std::move(tests), std::move(specs));
}
