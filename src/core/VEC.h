#pragma once

// VEC: values of one element type on a regular mesh of box-shaped cells laid over a rectangle.
//
// Cell (i, j, k) has the linear index i + j*n.x + k*n.x*n.y and covers rect.s + (i, j, k)*h to
// rect.s + (i+1, j+1, k+1)*h. Positions are absolute (metres) unless an operation says relative,
// in which case they are measured from rect.s. Invariants after every successful sizing:
// quantity holds n.x*n.y*n.z values and rect.e = rect.s + n*h.
//
// Operations that allocate return false instead of throwing when memory cannot be had; the array
// then stays valid. Geometry operations only read n, h and rect and may run from many threads.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <concepts>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Box.h"
#include "core/CellThreads.h"
#include "core/ReIm.h"
#include "core/Rect.h"
#include "core/ThreadReduction.h"
#include "core/Transfer.h"
#include "core/VAL.h"

namespace vec_detail {

// scalar type of an element type: float for float and VAL3<float>, double for all others
template <typename VType>
struct scalar_of {
    using type = double;
};
template <>
struct scalar_of<float> {
    using type = float;
};
template <>
struct scalar_of<VAL3<float>> {
    using type = float;
};

template <typename T>
struct is_val3 : std::false_type {};
template <typename T>
struct is_val3<VAL3<T>> : std::true_type {};

// Cell position in cell units, shifted up by a relative allowance (1e-7, at most 1e-4 of a cell)
// so that a position a rounding error below a cell boundary counts as lying on it.
inline double floor_cell(double a) { return std::floor(a + std::min(std::fabs(a) * 1e-7, 1e-4)); }
inline double ceil_cell(double a) { return std::ceil(a - std::min(std::fabs(a) * 1e-7, 1e-4)); }

// Number of cells of counts n, when the array can hold them: cell loops and cell indices are int,
// so the product (computed without wrapping around) must stay below 2^31. False otherwise.
inline bool cell_count_of(const SZ3& n, size_t& count)
{
    constexpr size_t limit = 2147483647;
    count = 0;
    if (n.x > limit || n.y > limit || n.z > limit) return false;
    if (n.x == 0 || n.y == 0 || n.z == 0) return true;
    if (n.y > limit / n.x || n.z > limit / (n.x * n.y)) return false;
    count = n.x * n.y * n.z;
    return true;
}

} // namespace vec_detail

template <typename VType>
class VEC {
public:
    using value_type = VType;
    using SType = typename vec_detail::scalar_of<VType>::type;

    // Values of the last line profile (extract_profile).
    std::vector<VType> line_profile;
    // (distance along the line, component value) points of the last component profile.
    std::vector<DBL2> line_profile_component;

    // running averages
    ThreadReduction<VType> reduction_value;
    // minima and maxima
    ThreadReduction<SType> reduction_scalar;
    // a second min/max reduction for operations that need two at once
    ThreadReduction<SType> reduction_scalar2;

    // the cell values, x fastest
    std::vector<VType> quantity;

    // mesh transfer tables; owned by (and naming) this array
    Transfer<VType> transfer;

    // number of cells along x, y, z
    SZ3 n;
    // cell size (m)
    DBL3 h;
    // rectangle covered (absolute, m)
    Rect rect;

public:
    //////////////////////////////////////////////////////////////////////////////////////////////
    // Construction

    VEC() : transfer(this) {}

    // Cells of size (fitted from) h over rect, every cell the default value. When the memory cannot
    // be had, the array is empty with h and rect zero.
    VEC(const DBL3& h_, const Rect& rect_) : transfer(this), h(h_), rect(rect_)
    {
        if (!resize_to_h_rect()) {
            h = DBL3();
            rect = Rect();
            n = SZ3();
        }
    }

    // A stack of matrices of counts n_ (columns, rows, layers), every value zero; h and rect zero.
    explicit VEC(const SZ3& n_) : transfer(this), n(n_)
    {
        size_t count = 0;
        if (!vec_detail::cell_count_of(n, count) || !try_resize_vector(quantity, count)) n = SZ3();
    }

    VEC(const VEC& o)
        : line_profile(o.line_profile), line_profile_component(o.line_profile_component),
          reduction_value(o.reduction_value),
          reduction_scalar(o.reduction_scalar), reduction_scalar2(o.reduction_scalar2), quantity(o.quantity),
          transfer(o.transfer, this), n(o.n), h(o.h), rect(o.rect)
    {
    }

    VEC(VEC&& o) noexcept
        : line_profile(std::move(o.line_profile)), line_profile_component(std::move(o.line_profile_component)),
          reduction_value(o.reduction_value),
          reduction_scalar(o.reduction_scalar), reduction_scalar2(o.reduction_scalar2), quantity(std::move(o.quantity)),
          transfer(this), n(o.n), h(o.h), rect(o.rect)
    {
        transfer = std::move(o.transfer);
        o.n = SZ3();
        o.adjust_rect_end();
    }

    VEC& operator=(const VEC& o)
    {
        if (this == &o) return *this;
        line_profile = o.line_profile;
        line_profile_component = o.line_profile_component;
        reduction_value = o.reduction_value;
        reduction_scalar = o.reduction_scalar;
        reduction_scalar2 = o.reduction_scalar2;
        quantity = o.quantity;
        transfer = o.transfer;
        n = o.n;
        h = o.h;
        rect = o.rect;
        return *this;
    }

    VEC& operator=(VEC&& o) noexcept
    {
        if (this == &o) return *this;
        line_profile = std::move(o.line_profile);
        line_profile_component = std::move(o.line_profile_component);
        reduction_value = o.reduction_value;
        reduction_scalar = o.reduction_scalar;
        reduction_scalar2 = o.reduction_scalar2;
        quantity = std::move(o.quantity);
        transfer = std::move(o.transfer);
        n = o.n;
        h = o.h;
        rect = o.rect;
        o.n = SZ3();
        o.adjust_rect_end();
        return *this;
    }

    virtual ~VEC() = default;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Access

    SZ3 size() const { return n; }
    size_t linear_size() const { return n.x * n.y * n.z; }
    bool empty() const { return quantity.empty(); }

    // value of a cell by linear index
    template <std::integral I>
    VType& operator[](I idx)
    {
        return quantity[(size_t)idx];
    }
    template <std::integral I>
    const VType& operator[](I idx) const
    {
        return quantity[(size_t)idx];
    }
    VType& operator[](const INT3& ijk) { return quantity[index(ijk)]; }
    const VType& operator[](const INT3& ijk) const { return quantity[index(ijk)]; }
    // value of the cell holding a position relative to rect.s (must lie in the mesh)
    VType& operator[](const DBL3& rel_pos) { return quantity[position_to_cellidx(rel_pos)]; }
    const VType& operator[](const DBL3& rel_pos) const { return quantity[position_to_cellidx(rel_pos)]; }

    VType* data() { return quantity.data(); }
    const VType* data() const { return quantity.data(); }
    // the value storage as a whole
    std::vector<VType>& get_vector() { return quantity; }
    const std::vector<VType>& get_vector() const { return quantity; }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Cell geometry

    int index(int i, int j, int k) const { return i + (j + k * (int)n.y) * (int)n.x; }
    int index(const INT3& c) const { return index(c.x, c.y, c.z); }
    // (i, j, k) of a linear index
    INT3 ijk(int idx) const
    {
        int nx = (int)n.x, ny = (int)n.y;
        return INT3(idx % nx, (idx / nx) % ny, idx / (nx * ny));
    }

    // rect.e = rect.s + n*h
    void adjust_rect_end() { rect.e = rect.s + cmul(h, DBL3(n)); }

    // Cell index of an absolute position; each component clamped to 0 .. n (n included).
    INT3 cellidx_from_position(const DBL3& p) const
    {
        auto axis = [](double pc, double sc, double hc, size_t nc) {
            double a = vec_detail::floor_cell((pc - sc) / hc);
            if (!(a > 0.0)) return 0;  // negative (or undefined for a zero cell size)
            if (a > (double)nc) return (int)nc;
            return (int)a;
        };
        return INT3(axis(p.x, rect.s.x, h.x, n.x), axis(p.y, rect.s.y, h.y, n.y), axis(p.z, rect.s.z, h.z, n.z));
    }

    // Centre of cell idx, relative to rect.s.
    DBL3 cellidx_to_position(int idx) const
    {
        INT3 c = ijk(idx);
        return DBL3((c.x + 0.5) * h.x, (c.y + 0.5) * h.y, (c.z + 0.5) * h.z);
    }
    DBL3 cellidx_to_position(const INT3& c) const { return DBL3((c.x + 0.5) * h.x, (c.y + 0.5) * h.y, (c.z + 0.5) * h.z); }

    // Linear index of the cell holding a position relative to rect.s (no clamping).
    int position_to_cellidx(const DBL3& p) const
    {
        double i = vec_detail::floor_cell(p.x / h.x);
        double j = vec_detail::floor_cell(p.y / h.y);
        double k = vec_detail::floor_cell(p.z / h.z);
        return (int)(i + j * (double)n.x + k * (double)n.x * (double)n.y);
    }

    // Absolute rectangle of cell idx.
    Rect get_cellrect(int idx) const
    {
        INT3 c = ijk(idx);
        DBL3 s = rect.s + DBL3(c.x * h.x, c.y * h.y, c.z * h.z);
        return Rect(s, s + h);
    }

    // Box of every cell that the absolute rectangle r touches; the zero Box when r misses the mesh.
    Box box_from_rect_max(const Rect& r) const
    {
        if (!rect.intersects(r)) return Box();
        INT3 s = cellidx_from_position(r.s);
        INT3 e = cellidx_from_position(r.e);
        int nn[3] = {(int)n.x, (int)n.y, (int)n.z};
        int* sc[3] = {&s.x, &s.y, &s.z};
        int* ec[3] = {&e.x, &e.y, &e.z};
        double rs[3] = {rect.s.x, rect.s.y, rect.s.z}, hh[3] = {h.x, h.y, h.z}, re[3] = {r.e.x, r.e.y, r.e.z};
        for (int a = 0; a < 3; a++) {
            if (*sc[a] >= nn[a]) *sc[a] = nn[a] - 1;
            double d = rs[a] + *ec[a] * hh[a] - re[a];
            if ((std::fabs(d) > TOLERANCE_D || *sc[a] == *ec[a]) && *ec[a] < nn[a]) (*ec[a])++;
        }
        return Box(s, e);
    }

    // Box of the cells wholly inside the absolute rectangle r; the zero Box when r misses the mesh.
    Box box_from_rect_min(const Rect& r) const
    {
        if (!rect.intersects(r)) return Box();
        INT3 s = cellidx_from_position(r.s);
        INT3 e = cellidx_from_position(r.e);
        auto inside = [&](const INT3& c) {
            DBL3 lo = rect.s + DBL3(c.x * h.x, c.y * h.y, c.z * h.z);
            DBL3 hi = lo + h;
            DBL3 a = lo - r.s, b = hi - r.e;
            return a.x > -TOLERANCE_D && a.y > -TOLERANCE_D && a.z > -TOLERANCE_D && b.x < TOLERANCE_D &&
                   b.y < TOLERANCE_D && b.z < TOLERANCE_D;
        };
        if (!inside(s)) {
            s.x++;
            if (!inside(s)) {
                s.x--;
                s.y++;
                if (!inside(s)) {
                    s.y--;
                    s.z++;
                    if (!inside(s)) {
                        s.x++;
                        s.y++;
                    }
                }
            }
        }
        if (e.x >= s.x && e.y >= s.y && e.z >= s.z) return Box(s, e);
        return Box();
    }

    // Box of the whole mesh.
    Box whole_box() const { return Box(INT3(), INT3((int)n.x, (int)n.y, (int)n.z)); }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Sizing, filling and copies (VEC_sizing.h)

    // new cell size and rectangle, values carried over by resampling
    bool resize(const DBL3& h_, const Rect& rect_);
    // new cell counts, cell size kept, values carried over by resampling
    bool resize(const SZ3& n_);
    // size from the stored h and rect (h fitted to the rectangle)
    bool resize_to_h_rect();
    // resample the values onto new cell counts (nearest lower cell)
    bool mapmesh_newdims(const SZ3& n_);
    // new cell size and rectangle, every cell set to value
    bool assign(const DBL3& h_, const Rect& rect_, VType value);
    // new cell counts, every cell set to value
    bool assign_n(const SZ3& n_, VType value);
    // no cells any more (h kept, rect.e = rect.s)
    void clear();
    void clear_and_shrink();

    // every stored value set to value
    void set(VType value);
    // every cell of a box (clamped to the mesh) set to value
    void setbox(const Box& box, VType value);
    // every cell touched by a relative rectangle set to value
    void setrect(const Rect& rel_rect, VType value);
    // every cell multiplied by a number
    VEC& operator*=(double s);

    // Copy, with resampling, the cells of region rs (relative to src; null: all of it) of src into
    // region rd (relative to this mesh; null: all of it).
    void copy_region_from(const VEC& src, const Rect& rd = Rect(), const Rect& rs = Rect());
    // Add to every cell the value of the source cell at the same relative place.
    void copy_nearest(const VEC<DBL3>& src)
        requires std::is_same_v<VType, DBL3>;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Averages and extrema (VEC_reductions.h)

    // box of a relative rectangle (null: the whole mesh); false when it misses the mesh
    bool box_from_relrect(const Rect& rel_rect, Box& box) const;

    VType average_nonempty_in_box(const Box& box);
    VType average_nonempty(const Rect& rel_rect = Rect());
    VType average_in_box_serial(const Box& box) const;
    VType average_serial(const Rect& rel_rect = Rect()) const;
    VType average_in_box(const Box& box);
    VType average_all_in_box_serial(const Box& box) const;
    VType average(const Rect& rel_rect = Rect()) const;
    // distance-weighted average of the cells around relative position p within a box of size q
    VType weighted_average(const DBL3& p, const DBL3& q) const;
    // (minimum, maximum) of the magnitudes of the cells of a box; (0, 0) when the box holds no cell
    DBL2 get_minmax(const Box& box);
    // number of cells with some component beyond the tolerance
    int get_nonempty_cells() const;
    // no cell of the absolute rectangle has a component beyond the tolerance
    bool is_empty(const Rect& abs_rect) const;
    // every cell of the absolute rectangle is non-empty
    bool is_not_empty(const Rect& abs_rect) const;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Profiles and histograms (VEC_profile.h); points relative to rect.s

    std::vector<VType>& extract_profile(const DBL3& start, const DBL3& end, double step, const DBL3& stencil);
    std::vector<DBL2>& extract_profile_component_x(const DBL3& start, const DBL3& end, double step, const DBL3& stencil)
        requires vec_detail::is_val3<VType>::value;
    std::vector<DBL2>& extract_profile_component_y(const DBL3& start, const DBL3& end, double step, const DBL3& stencil)
        requires vec_detail::is_val3<VType>::value;
    std::vector<DBL2>& extract_profile_component_z(const DBL3& start, const DBL3& end, double step, const DBL3& stencil)
        requires vec_detail::is_val3<VType>::value;
    std::vector<DBL2>& extract_profile_component_max(const DBL3& start, const DBL3& end, double step, const DBL3& stencil)
        requires vec_detail::is_val3<VType>::value;

    bool get_mag_histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, size_t num_bins,
                           double& min, double& max, size_t num_nonempty_cells, INT3 macrocell_dims = INT3(1))
        requires std::is_same_v<VType, DBL3>;
    bool get_ang_histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, size_t num_bins,
                           double& min, double& max, size_t num_nonempty_cells, INT3 macrocell_dims, DBL3& ndir)
        requires std::is_same_v<VType, DBL3>;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Matrix stacks (VEC_matrix.h): n = (columns, rows, layers), element (r, c) of layer k at c + r*n.x + k*n.x*n.y

    void set_transpose(VEC<double>& out) const
        requires std::is_same_v<VType, double>;
    void matrix_product(const VEC<double>& A, const VEC<double>& B)
        requires std::is_same_v<VType, double>;
    double matrix_invert()
        requires std::is_same_v<VType, double>;
    void matrix_diagonal(std::vector<double>& out, int layer) const
        requires std::is_same_v<VType, double>;
    void matrix_mul_diagonal(double factor)
        requires std::is_same_v<VType, double>;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Mesh transfer (VEC_transfer.h)

    // Build the input tables from mesh_in_ with the given correction type (0 to 5) and factor, then the
    // output tables from mesh_out_. False when out of memory or for an unknown correction type.
    bool Initialize_MeshTransfer(const std::vector<VEC<VType>*>& mesh_in_, const std::vector<VEC<VType>*>& mesh_out_,
                                 int correction_type, double factor);
};

#include "core/VEC_sizing.h"
#include "core/VEC_reductions.h"
#include "core/VEC_profile.h"
#include "core/VEC_matrix.h"
#include "core/VEC_transfer.h"
