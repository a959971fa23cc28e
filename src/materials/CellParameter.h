#pragma once

// CellParameter: one material parameter prepared for a cell loop over one grid (M, M1, V or
// Temp of a mesh). What varies and how is decided once, when the record is made, and the record
// keeps only what the loop reads: the kind of evaluation, the value it scales, pointers to the
// map entries, the temperatures and the temperature table, and, when the map or the temperature
// grid has other cells than the evaluated grid, small per-axis index tables.
//
//     const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms);  // before the loop
//     #pragma omp parallel for schedule(static)
//     for (int idx = 0; idx < n; idx++) {
//         const double Ms_v = Ms_c(idx);
//         ...
//     }
//
// record(idx) is exactly the value that update_parameters_mcoarse (ecoarse, tcoarse) leaves in
// the variable of the parameter when the caller set it to the current value. fill(first, count,
// out) writes the values of a run of cells with a loop specialised for the kind: for a scalar
// parameter with a temperature table, the fastest run kernel the processor has (TableKernels.h),
// several times faster than calls per cell; rows of a cell loop filled into a small buffer, then
// used, are the fastest way to read a temperature-dependent parameter.
//
// A record copies the parameter's values and the stage time: make it right before the loop
// (without index tables it costs a few dozen instructions and allocates nothing), and make it
// again after anything changes: the parameter, the grids, the base temperature, the stage time.
// The map, the temperature table and Temp are read where they are, so they must outlive it.
// Evaluation only reads: any number of threads may share one record.

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "core/VAL.h"
#include "core/VEC.h"
#include "materials/MatP.h"
#include "materials/TableKernels.h"

namespace meshparams_eval {

// MatP::is_sdep and MatP::is_tdep without the short circuit: every member is read
// unconditionally, which lets the compiler keep the tests of a parameter out of a cell loop.
// Only pointers and counts are read (never a double), so a cell loop that stores doubles does
// not force them to be read again.
template <typename PType, typename SType>
inline bool varies_in_space(const MatP<PType, SType>& p)
{
    return p.Sscaling_eq.is_set() | (p.s_scaling.linear_size() != 0);
}

template <typename PType, typename SType>
inline bool varies_with_temperature(const MatP<PType, SType>& p)
{
    return p.Tscaling_eq.is_set() | !p.t_scaling.empty();
}

// centre of cell idx of a grid of n cells of size h, relative to its rectangle: i = idx mod nx,
// j = (idx div nx) mod ny, k = idx div (nx ny); two divisions, in 32 bits when the counts allow it
[[gnu::always_inline]] inline DBL3 cell_centre(const SZ3& n, const DBL3& h, int idx)
{
    std::size_t i, j, k;
    if (n.x <= 0xFFFFFFFFu && n.y <= 0xFFFFFFFFu) {
        const unsigned u = static_cast<unsigned>(idx), nx = static_cast<unsigned>(n.x), ny = static_cast<unsigned>(n.y);
        const unsigned row = u / nx, layer = row / ny;
        i = u - row * nx;
        j = row - layer * ny;
        k = layer;
    }
    else {
        const std::size_t u = static_cast<std::size_t>(idx);
        const std::size_t row = u / n.x, layer = row / n.y;
        i = u - row * n.x;
        j = row - layer * n.y;
        k = layer;
    }
    return DBL3((static_cast<double>(i) + 0.5) * h.x, (static_cast<double>(j) + 0.5) * h.y,
                (static_cast<double>(k) + 0.5) * h.z);
}

template <typename Grid>
[[gnu::always_inline]] inline DBL3 cell_centre(const Grid& grid, int idx)
{
    return cell_centre(grid.size(), grid.h, idx);
}

// cell along one axis of the position component x (cell size h, count n): the quotient
// truncated toward zero (a quotient of exactly 1 is cell 1); a position outside the grid (or
// not a number) is taken to the nearest end cell, so the lookup never leaves the grid
[[gnu::always_inline]] inline std::size_t axis_cell(double x, double h, std::size_t n)
{
    const double f = x / h;
    if (!(f >= 1.0)) return 0;
    if (f >= static_cast<double>(n)) return n - 1;
    return static_cast<std::size_t>(f);
}

// temperature of the Temp cell that contains the position (Temp has cells)
[[gnu::always_inline]] inline double temperature_at(const VEC<double>& Temp, const DBL3& pos)
{
    const SZ3 n = Temp.size();
    const DBL3& h = Temp.h;
    const std::size_t i = axis_cell(pos.x, h.x, n.x), j = axis_cell(pos.y, h.y, n.y), k = axis_cell(pos.z, h.z, n.z);
    return Temp.data()[(k * n.y + j) * n.x + i];
}

// Two grids with the same cells (counts and finite positive sizes): the centre of cell idx of one
// lies in cell idx of the other, since (i + 1/2) h / h rounds to within far less than 1/2 of
// i + 1/2, so a lookup by position can use the index as it is.
template <typename GridA, typename GridB>
[[gnu::always_inline]] inline bool same_cells(const GridA& a, const GridB& b)
{
    const SZ3 na = a.size(), nb = b.size();
    const DBL3 &ha = a.h, &hb = b.h;
    constexpr double big = std::numeric_limits<double>::max();
    return (na.x == nb.x) & (na.y == nb.y) & (na.z == nb.z) & (ha.x == hb.x) & (ha.y == hb.y) & (ha.z == hb.z) &
           (ha.x > 0.0) & (ha.y > 0.0) & (ha.z > 0.0) & (ha.x <= big) & (ha.y <= big) & (ha.z <= big);
}

// The kelvin index of a temperature table lookup: floor(t + min(|t| 1e-7, 1e-4)), -1 when that
// does not fit an int (or is not a number). The same number MatP::get uses, without library
// calls: the minimum by comparison (a NaN gives 1e-4 as fmin does) and the floor by truncation.
[[gnu::always_inline]] inline int kelvin_index(double t)
{
    const double nudge = std::fabs(t) * 1e-7;
    const double u = t + (nudge < 1e-4 ? nudge : 1e-4);
    if (!(u >= -2147483648.0 && u < 2147483648.0)) return -1;
    int i = static_cast<int>(u);
    if (static_cast<double>(i) > u) i--;
    return i;
}

// factor of a 1 K temperature table at T, as MatP::get interpolates it (table not empty)
[[gnu::always_inline]] inline double table_factor(const double* a, int n, int i, bool inside, double T)
{
    return inside ? (T - i) * a[i + 1] + (i + 1 - T) * a[i] : a[n - 1];
}

[[gnu::always_inline]] inline double table_factor(const std::vector<double>& a, int i, bool inside, double T)
{
    return table_factor(a.data(), static_cast<int>(a.size()), i, inside, T);
}

// The value at temperature T of a scalar or pair parameter whose dependence is a table (no
// temperature equation, t_scaling not empty): MatP::get inline.
template <typename PType, typename SType>
[[gnu::always_inline]] inline PType value_from_table(const MatP<PType, SType>& p, double T)
{
    static_assert(!MatP<PType, SType>::is_vector, "vector parameters take MatP::get");
    const int n = static_cast<int>(p.t_scaling.size());
    const int i = kelvin_index(T);
    // i < n - 1 rather than i + 1 < n: the kelvin index of 2^31 - 1 K must not overflow
    const bool inside = i >= 0 && i < n - 1;
    const PType& v = p.value_at_0K;
    if constexpr (MatP<PType, SType>::is_scalar) {
        return v * table_factor(p.t_scaling, i, inside, T);
    }
    else {
        if (p.t_scaling_y.empty()) return v * table_factor(p.t_scaling, i, inside, T);
        return PType(v.x * table_factor(p.t_scaling, i, inside, T), v.y * table_factor(p.t_scaling_y, i, inside, T));
    }
}

// true when the spatial factor of a scalar or pair parameter is an entry of its map
template <typename PType, typename SType>
[[gnu::always_inline]] inline bool factor_from_map(const MatP<PType, SType>& p)
{
    return (p.s_scaling_type != MATPSDEP_EQUATION) & (p.s_scaling.linear_size() != 0);
}

// the map entry at a position, as MatP::spatial_entry finds it (factor_from_map holds)
template <typename PType, typename SType>
[[gnu::always_inline]] inline double map_entry_at(const MatP<PType, SType>& p, const DBL3& pos)
{
    const SZ3 n = p.s_scaling.size();
    const DBL3& h = p.s_scaling.h;
    auto cell = [](double x, double hc, std::size_t nc) {
        const double f = x / hc;
        if (!(f > 0.0)) return 0;
        if (f >= static_cast<double>(nc)) return static_cast<int>(nc) - 1;
        return static_cast<int>(f);
    };
    const int i = cell(pos.x, h.x, n.x), j = cell(pos.y, h.y, n.y), k = cell(pos.z, h.z, n.z);
    return p.s_scaling.data()[i + (j + static_cast<std::size_t>(k) * n.y) * n.x];
}

// The evaluations of the general cases (temperature equations, spatial equations, vector
// parameters), kept out of line so that the cell loops that call them stay small. They only
// read (pure): a call does not force the loop to read the parameters' tests again.
template <typename PType, typename SType>
[[gnu::noinline, gnu::pure]] PType value_full(const MatP<PType, SType>& p, const DBL3& pos, double time, double T)
{
    return p.get_full(pos, time, T);
}

template <typename PType, typename SType>
[[gnu::noinline, gnu::pure]] PType value_at_temperature(const MatP<PType, SType>& p, double T)
{
    return p.get(T);
}

template <typename PType, typename SType>
[[gnu::noinline, gnu::pure]] PType value_spatial(const MatP<PType, SType>& p, const DBL3& pos, double time)
{
    return p.get_spatial(pos, time);
}

template <typename PType, typename SType>
[[gnu::noinline, gnu::pure]] SType spatial_factor(const MatP<PType, SType>& p, const DBL3& pos, double time)
{
    return p.spatial_entry(pos, time);
}

// How a cell of the evaluated grid finds its cell in another grid over the same rectangle (a map
// or Temp): the cell that contains its centre. The rule separates by axis, so three small
// tables (one entry per cell along each axis, holding that axis's share of the linear index)
// give the index of any cell exactly as the position rule does, whatever the ratio of the cell
// sizes. Empty when the two grids have the same cells: the index is the cell index.
class cell_index_map {
public:
    cell_index_map() = default;

    // other_cell(x, axis): the cell along that axis of the other grid holding coordinate x
    template <typename OtherCell>
    cell_index_map(const SZ3& n, const DBL3& h, const SZ3& n_other, OtherCell&& other_cell) : n_(n)
    {
        table_.resize(n.x + n.y + n.z);
        const std::size_t stride[3] = {1, n_other.x, n_other.x * n_other.y};
        const std::size_t count[3] = {n.x, n.y, n.z};
        const double size[3] = {h.x, h.y, h.z};
        int* t = table_.data();
        for (int axis = 0; axis < 3; axis++) {
            for (std::size_t i = 0; i < count[axis]; i++) {
                // the centre coordinate exactly as cell_centre computes it
                const double x = (static_cast<double>(i) + 0.5) * size[axis];
                *t++ = static_cast<int>(other_cell(x, axis) * stride[axis]);
            }
        }
    }

    bool identity() const { return table_.empty(); }

    // index in the other grid of cell idx of the evaluated grid
    [[gnu::always_inline]] int operator()(int idx) const
    {
        if (table_.empty()) return idx;
        const unsigned u = static_cast<unsigned>(idx), nx = static_cast<unsigned>(n_.x), ny = static_cast<unsigned>(n_.y);
        const unsigned row = u / nx, layer = row / ny;
        const int* t = table_.data();
        return t[u - row * nx] + t[n_.x + (row - layer * ny)] + t[n_.x + n_.y + layer];
    }

    // dst[c] = src[(*this)(first + c)] for c < count: the cell's position in the grid is found
    // once, then stepped along the run
    void gather(const double* src, int first, int count, double* dst) const
    {
        const unsigned u = static_cast<unsigned>(first), nx = static_cast<unsigned>(n_.x), ny = static_cast<unsigned>(n_.y);
        const unsigned row = u / nx, layer = row / ny;
        unsigned i = u - row * nx, j = row - layer * ny, k = layer;
        const int *tx = table_.data(), *ty = tx + n_.x, *tz = ty + n_.y;
        int yz = ty[j] + tz[k];
        for (int c = 0; c < count; c++) {
            dst[c] = src[tx[i] + yz];
            if (++i == nx) {
                i = 0;
                if (++j == ny) {
                    j = 0;
                    k++;
                }
                // past the last cell k runs off the grid: only read again if another cell follows
                if (c + 1 < count) yz = ty[j] + tz[k];
            }
        }
    }

private:
    SZ3 n_{};
    std::vector<int> table_;
};

}  // namespace meshparams_eval

template <typename PType, typename SType>
class CellParameter {
public:
    using Param = MatP<PType, SType>;
    using value_type = PType;

    // fixed: the current value in every cell; map: a value times the map entry of the cell;
    // table: the temperature table at the cell's temperature; table_map: both; general: the
    // parameter's own evaluation (equations, vector parameters), out of line
    enum class Kind : int { fixed, map, table, table_map, general };

    // grid: the grid whose cells are evaluated; Temp: the mesh's temperature grid (no cells: the
    // mesh has none); stage_time(): the stage time, asked for only when a spatial equation needs it
    template <typename Grid, typename TimeFn>
    CellParameter(const Param& p, const Grid& grid, const VEC<double>& Temp, TimeFn&& stage_time)
        : param_(&p), n_(grid.size()), h_(grid.h), base_(p.current_value)
    {
        const bool sdep = meshparams_eval::varies_in_space(p), tdep = meshparams_eval::varies_with_temperature(p);
        const bool thermal = Temp.linear_size() != 0;
        if (thermal ? !(sdep | tdep) : !sdep) return;  // fixed

        if (thermal) Temp_ = &Temp;
        bool inline_form = !Param::is_vector;
        if constexpr (!Param::is_vector) {
            if (thermal && p.Tscaling_eq.is_set()) inline_form = false;
            if (sdep && !meshparams_eval::factor_from_map(p)) inline_form = false;
        }
        if (!inline_form) {
            kind_ = Kind::general;
            if (sdep) time_ = stage_time();
            if (thermal) temperature_index_ = temperature_index(grid, Temp);
            return;
        }
        if constexpr (!Param::is_vector) {
            if (sdep) {
                map_ = p.s_scaling.data();
                map_index_ = map_index(grid, p);
            }
            if (thermal && tdep) {
                temperature_index_ = temperature_index(grid, Temp);
                temperatures_ = Temp.data();
                table_ = p.t_scaling.data();
                table_n_ = static_cast<int>(p.t_scaling.size());
                short_below_ = static_cast<double>(table_n_ - 1) - 1e-3;
                table_kernel_ = table_kernels::table_run_kernel();
                if constexpr (Param::is_pair) {
                    if (!p.t_scaling_y.empty()) table_y_ = p.t_scaling_y.data();
                }
                kind_ = sdep ? Kind::table_map : Kind::table;
            }
            else kind_ = Kind::map;
            // with Temp cells the map and the table scale the value at 0 K, without them the
            // map scales the current value
            if (thermal) base_ = p.value_at_0K;
        }
    }

    // the current value in every cell
    explicit CellParameter(const Param& p) : param_(&p), n_(), h_(), base_(p.current_value) {}

    Kind kind() const { return kind_; }
    bool varies() const { return kind_ != Kind::fixed; }

    // the value at cell idx of the grid
    [[gnu::always_inline]] PType operator()(int idx) const
    {
        if constexpr (Param::is_vector) {
            if (kind_ == Kind::fixed) return base_;
            return general_value(idx);
        }
        else {
            switch (kind_) {
            case Kind::fixed: return base_;
            case Kind::map: return base_ * map_[map_index_(idx)];
            case Kind::table: return table_value(temperatures_[temperature_index_(idx)]);
            case Kind::table_map: {
                const int t = temperature_index_(idx), m = map_index_(idx);
                return table_value(temperatures_[t]) * map_[m];
            }
            default: return general_value(idx);
            }
        }
    }

    // out[c] = (*this)(first + c) for c < count, in a loop specialised for the kind
    void fill(int first, int count, PType* out) const
    {
        const PType base = base_;
        if constexpr (!Param::is_vector) {
            switch (kind_) {
            case Kind::map:
                if (map_index_.identity()) {
                    const double* s = map_ + first;
                    for (int c = 0; c < count; c++) out[c] = base * s[c];
                }
                else {
                    double s[gather_chunk];
                    for (int done = 0; done < count; done += gather_chunk) {
                        const int n = count - done < gather_chunk ? count - done : gather_chunk;
                        map_index_.gather(map_, first + done, n, s);
                        for (int c = 0; c < n; c++) out[done + c] = base * s[c];
                    }
                }
                return;
            case Kind::table:
            case Kind::table_map:
                if constexpr (Param::is_scalar) fill_table(first, count, out);
                else {
                    for (int c = 0; c < count; c++) out[c] = (*this)(first + c);
                }
                return;
            default: break;
            }
        }
        if (kind_ == Kind::fixed) {
            for (int c = 0; c < count; c++) out[c] = base;
            return;
        }
        for (int c = 0; c < count; c++) out[c] = (*this)(first + c);
    }

private:
    const Param* param_;
    SZ3 n_;
    DBL3 h_;
    Kind kind_ = Kind::fixed;
    PType base_;
    double time_ = 0.0;
    const VEC<double>* Temp_ = nullptr;
    const double* temperatures_ = nullptr;
    const double* map_ = nullptr;
    const double* table_ = nullptr;
    const double* table_y_ = nullptr;
    int table_n_ = 0;
    // temperatures in [0, short_below_) take the short way through the table
    double short_below_ = 0.0;
    table_kernels::TableRunKernel table_kernel_ = nullptr;
    // cells whose map entries or temperatures are gathered into a buffer at a time
    static constexpr int gather_chunk = 128;
    meshparams_eval::cell_index_map temperature_index_, map_index_;

    template <typename Grid>
    static meshparams_eval::cell_index_map temperature_index(const Grid& grid, const VEC<double>& Temp)
    {
        if (meshparams_eval::same_cells(Temp, grid)) return {};
        const SZ3 nt = Temp.size();
        const DBL3 ht = Temp.h;
        return meshparams_eval::cell_index_map(grid.size(), grid.h, nt, [&](double x, int axis) {
            return axis == 0 ? meshparams_eval::axis_cell(x, ht.x, nt.x)
                             : axis == 1 ? meshparams_eval::axis_cell(x, ht.y, nt.y) : meshparams_eval::axis_cell(x, ht.z, nt.z);
        });
    }

    template <typename Grid>
    static meshparams_eval::cell_index_map map_index(const Grid& grid, const Param& p)
    {
        if (meshparams_eval::same_cells(p.s_scaling, grid)) return {};
        const SZ3 nm = p.s_scaling.size();
        const DBL3 hm = p.s_scaling.h;
        // as MatP::spatial_entry: a quotient that is not positive is cell 0
        auto cell = [](double x, double hc, std::size_t nc) -> std::size_t {
            const double f = x / hc;
            if (!(f > 0.0)) return 0;
            if (f >= static_cast<double>(nc)) return nc - 1;
            return static_cast<std::size_t>(static_cast<int>(f));
        };
        return meshparams_eval::cell_index_map(grid.size(), grid.h, nm, [&](double x, int axis) {
            return axis == 0 ? cell(x, hm.x, nm.x) : axis == 1 ? cell(x, hm.y, nm.y) : cell(x, hm.z, nm.z);
        });
    }

    // The table at T as MatP::get interpolates it: temperatures on the short way (TableKernels.h)
    // need no further range test, any other takes table_value_anywhere.
    [[gnu::always_inline]] PType table_value(double T) const
    {
        if (table_kernels::short_way(T, short_below_)) [[likely]] {
            if constexpr (Param::is_scalar) return base_ * table_kernels::interpolate(table_, T);
            else {
                if (!table_y_) return base_ * table_kernels::interpolate(table_, T);
                return PType(base_.x * table_kernels::interpolate(table_, T), base_.y * table_kernels::interpolate(table_y_, T));
            }
        }
        return table_value_anywhere(T);
    }

    // any temperature, not a number included
    [[gnu::noinline, gnu::pure]] PType table_value_anywhere(double T) const
    {
        const int n = table_n_;
        const int i = meshparams_eval::kelvin_index(T);
        const bool inside = i >= 0 && i < n - 1;
        if constexpr (Param::is_scalar) {
            return base_ * meshparams_eval::table_factor(table_, n, i, inside, T);
        }
        else {
            if (!table_y_) return base_ * meshparams_eval::table_factor(table_, n, i, inside, T);
            return PType(base_.x * meshparams_eval::table_factor(table_, n, i, inside, T),
                         base_.y * meshparams_eval::table_factor(table_y_, n, i, inside, T));
        }
    }

    // a table or table-and-map run of a scalar parameter: temperatures (and map entries) of cells
    // whose index in Temp (the map) is not their own are gathered a chunk at a time first
    void fill_table(int first, int count, double* out) const
    {
        const bool scaled = kind_ == Kind::table_map;
        if (temperature_index_.identity() && (!scaled || map_index_.identity())) {
            fill_table_run(temperatures_ + first, scaled ? map_ + first : nullptr, count, out);
            return;
        }
        double T[gather_chunk], s[gather_chunk];
        for (int done = 0; done < count; done += gather_chunk) {
            const int n = count - done < gather_chunk ? count - done : gather_chunk;
            const int cell = first + done;
            const double* Tc = temperatures_ + cell;
            if (!temperature_index_.identity()) {
                temperature_index_.gather(temperatures_, cell, n, T);
                Tc = T;
            }
            const double* sc = nullptr;
            if (scaled) {
                sc = map_ + cell;
                if (!map_index_.identity()) {
                    map_index_.gather(map_, cell, n, s);
                    sc = s;
                }
            }
            fill_table_run(Tc, sc, n, out + done);
        }
    }

    // out[c] = base table(T[c]) (times s[c] when s is not null), scalar parameter: the run kernel
    // over every cell (temperatures off the short way looked up at 0 K), then the cells off the
    // short way again, when there are any
    void fill_table_run(const double* T, const double* s, int count, double* out) const
    {
        if (table_n_ < 2) {
            for (int c = 0; c < count; c++) out[c] = s ? table_value(T[c]) * s[c] : table_value(T[c]);
            return;
        }
        if (table_kernel_(T, s, count, out, table_, base_, short_below_)) [[likely]] return;
        for (int c = 0; c < count; c++) {
            if (!table_kernels::short_way(T[c], short_below_)) out[c] = s ? table_value_anywhere(T[c]) * s[c] : table_value_anywhere(T[c]);
        }
    }

    // equations and vector parameters: the parameter's own evaluation at the cell centre and the
    // temperature of its Temp cell
    [[gnu::noinline, gnu::pure]] PType general_value(int idx) const
    {
        const Param& p = *param_;
        const DBL3 pos = meshparams_eval::cell_centre(n_, h_, idx);
        const bool sdep = meshparams_eval::varies_in_space(p);
        if (!Temp_) return p.get_spatial(pos, time_);
        const double T = Temp_->data()[temperature_index_(idx)];
        if constexpr (!Param::is_vector) {
            if (!p.Tscaling_eq.is_set()) {
                const PType base = meshparams_eval::varies_with_temperature(p) ? meshparams_eval::value_from_table(p, T)
                                                                                   : p.value_at_0K;
                if (!sdep) return base;
                return base * p.spatial_entry(pos, time_);
            }
        }
        if (sdep) return p.get_full(pos, time_, T);
        return p.get(T);
    }
};

// The values of several records over one run of cells, filled a chunk at a time with each
// record's fill: a cell loop that walks its cells in runs reads its parameters as plain array
// entries (a temperature table through the run kernel). Each thread keeps its own copy: the
// records are shared, the buffers are not.
//
//     CellParameterRows rows(A_c, Ms_c);   // in the thread, before its cells
//     rows.load(first, count);             // then for idx in [first, first + count):
//     const double A = rows.value<0>(idx), Ms = rows.value<1>(idx);
template <typename... Records>
class CellParameterRows {
public:
    static constexpr int chunk = 128;

    explicit CellParameterRows(const Records&... records) : records_(&records...) {}

    // the values of cells first to first + count - 1 (count at most chunk)
    void load(int first, int count)
    {
        first_ = first;
        load_each(first, count, std::index_sequence_for<Records...>{});
    }

    template <std::size_t I>
    [[gnu::always_inline]] auto value(int idx) const
    {
        return std::get<I>(values_)[idx - first_];
    }

private:
    std::tuple<const Records*...> records_;
    std::tuple<std::array<typename Records::value_type, chunk>...> values_;
    int first_ = 0;

    template <std::size_t... I>
    void load_each(int first, int count, std::index_sequence<I...>)
    {
        (std::get<I>(records_)->fill(first, count, std::get<I>(values_).data()), ...);
    }
};

