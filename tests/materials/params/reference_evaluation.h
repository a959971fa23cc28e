#pragma once

// The parameter evaluation of the meshes as it was before its cell lookups were reworked, kept
// unchanged (names aside) as the reference that the randomised comparisons hold the current
// evaluation to, bit for bit.

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/VAL.h"
#include "core/VEC.h"
#include "materials/MatP.h"

namespace reference_eval {

// centre of cell idx of a grid, relative to its rectangle: i = idx mod nx, j = (idx div nx) mod
// ny, k = idx div (nx ny); two divisions, in 32 bits when the counts allow it
template <typename Grid>
[[gnu::always_inline]] inline DBL3 cell_centre(const Grid& grid, int idx)
{
    const SZ3 n = grid.size();
    const DBL3& h = grid.h;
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

// whether any parameter of the pairs varies in space, and whether any depends on temperature
inline bool any_varies_in_space() { return false; }

template <typename PType, typename SType, typename... Rest>
inline bool any_varies_in_space(const MatP<PType, SType>& param, const PType&, const Rest&... rest)
{
    return varies_in_space(param) | any_varies_in_space(rest...);
}

inline bool any_varies_with_temperature() { return false; }

template <typename PType, typename SType, typename... Rest>
inline bool any_varies_with_temperature(const MatP<PType, SType>& param, const PType&, const Rest&... rest)
{
    return varies_with_temperature(param) | any_varies_with_temperature(rest...);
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
[[gnu::always_inline]] inline double table_factor(const std::vector<double>& a, int i, bool inside, double T)
{
    return inside ? (T - i) * a[i + 1] + (i + 1 - T) * a[i] : a[a.size() - 1];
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
// parameters), kept out of line so that the cell loops that call the family stay small. They
// only read (pure): a call does not force the loop to read the parameters' tests again.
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

// A cell of a grid being evaluated: its centre and temperature are computed once, when first
// asked for. Temp is null when the mesh has no Temp cells.
template <typename Grid>
struct grid_site {
    const Grid& grid;
    int idx;
    const VEC<double>* Temp;
    bool has_position = false, has_temperature = false;
    DBL3 pos{};
    double T = 0.0;

    grid_site(const Grid& grid_, int idx_, const VEC<double>* Temp_) : grid(grid_), idx(idx_), Temp(Temp_) {}

    [[gnu::always_inline]] const DBL3& position()
    {
        if (!has_position) {
            pos = cell_centre(grid, idx);
            has_position = true;
        }
        return pos;
    }
    [[gnu::always_inline]] double temperature()
    {
        if (!has_temperature) {
            T = same_cells(*Temp, grid) ? Temp->data()[idx] : temperature_at(*Temp, position());
            has_temperature = true;
        }
        return T;
    }
    template <typename PType, typename SType>
    [[gnu::always_inline]] double map_entry(const MatP<PType, SType>& p)
    {
        return same_cells(p.s_scaling, grid) ? p.s_scaling.data()[idx] : map_entry_at(p, position());
    }
};

// A position given by the caller, with its temperature given or looked up in Temp when first
// asked for.
struct point_site {
    const DBL3& pos;
    const VEC<double>* Temp;
    bool has_temperature;
    double T;

    const DBL3& position() const { return pos; }
    [[gnu::always_inline]] double temperature()
    {
        if (!has_temperature) {
            T = temperature_at(*Temp, pos);
            has_temperature = true;
        }
        return T;
    }
    template <typename PType, typename SType>
    [[gnu::always_inline]] double map_entry(const MatP<PType, SType>& p) const
    {
        return map_entry_at(p, pos);
    }
};

}  // namespace reference_eval

template <typename Owner>
class ReferenceEvaluation {
public:
    //////////////////////////////////////////////////////////////////////////////////////////////
    // Entry points

    // cell idx of M (M1 for an atomistic mesh)
    template <typename... Pairs>
    void update_parameters_mcoarse(int mcell_idx, Pairs&&... pairs) const
    {
        if constexpr (sizeof...(Pairs) > 0) {
            const int branch = branch_of(pairs...);
            if (branch == plain) [[likely]] return;
            mcoarse_varying(mcell_idx, branch, pairs...);
        }
    }

    // cell idx of V
    template <typename... Pairs>
    void update_parameters_ecoarse(int ecell_idx, Pairs&&... pairs) const
    {
        if constexpr (sizeof...(Pairs) > 0) {
            const int branch = branch_of(pairs...);
            if (branch == plain) [[likely]] return;
            ecoarse_varying(ecell_idx, branch, pairs...);
        }
    }

    // cell idx of Temp; nothing when the mesh has no Temp cells
    template <typename... Pairs>
    void update_parameters_tcoarse(int tcell_idx, Pairs&&... pairs) const
    {
        if constexpr (sizeof...(Pairs) > 0) {
            if (branch_of(pairs...) != with_temperature) [[likely]] return;
            tcoarse_varying(tcell_idx, pairs...);
        }
    }

    // a position inside the mesh, relative to its rectangle
    template <typename... Pairs>
    void update_parameters_at_position(const DBL3& position, Pairs&&... pairs) const
    {
        if constexpr (sizeof...(Pairs) > 0) {
            const int branch = branch_of(pairs...);
            if (branch == plain) return;
            if (branch == with_temperature) {
                const VEC<double>& Temp = owner().eval_grid_thermal();
                walk_full(reference_eval::point_site{position, &Temp, false, 0.0}, pairs...);
            }
            else walk_spatial(reference_eval::point_site{position, nullptr, false, 0.0}, pairs...);
        }
    }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Temperature branches of the cell forms (the mesh has Temp cells)

    template <typename... Pairs>
    void update_parameters_mcoarse_full(int mcell_idx, Pairs&&... pairs) const
    {
        const VEC<double>& Temp = owner().eval_grid_thermal();
        walk_full(grid_site(owner().eval_grid_magnetic(), mcell_idx, &Temp), pairs...);
    }

    template <typename... Pairs>
    void update_parameters_ecoarse_full(int ecell_idx, Pairs&&... pairs) const
    {
        const VEC<double>& Temp = owner().eval_grid_thermal();
        walk_full(grid_site(owner().eval_grid_electric(), ecell_idx, &Temp), pairs...);
    }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Tails: position (and temperature) known

    template <typename... Pairs>
    void update_parameters_full(const DBL3& position, const double& temperature, Pairs&&... pairs) const
    {
        walk_full(reference_eval::point_site{position, nullptr, true, temperature}, pairs...);
    }

    template <typename... Pairs>
    void update_parameters_spatial(const DBL3& position, Pairs&&... pairs) const
    {
        walk_spatial(reference_eval::point_site{position, nullptr, false, 0.0}, pairs...);
    }

private:
    const Owner& owner() const { return static_cast<const Owner&>(*this); }

    // the work of a call in which something varies, out of line: the cell loop that calls the
    // family keeps only the test of its parameters, which it can take out of the loop
    template <typename... Pairs>
    [[gnu::noinline]] void mcoarse_varying(int mcell_idx, int branch, Pairs&... pairs) const
    {
        if (branch == with_temperature) update_parameters_mcoarse_full(mcell_idx, pairs...);
        else walk_spatial(grid_site(owner().eval_grid_magnetic(), mcell_idx, nullptr), pairs...);
    }

    template <typename... Pairs>
    [[gnu::noinline]] void ecoarse_varying(int ecell_idx, int branch, Pairs&... pairs) const
    {
        if (branch == with_temperature) update_parameters_ecoarse_full(ecell_idx, pairs...);
        else walk_spatial(grid_site(owner().eval_grid_electric(), ecell_idx, nullptr), pairs...);
    }

    template <typename... Pairs>
    [[gnu::noinline]] void tcoarse_varying(int tcell_idx, Pairs&... pairs) const
    {
        const VEC<double>& Temp = owner().eval_grid_thermal();
        walk_full(grid_site(Temp, tcell_idx, &Temp), pairs...);
    }

    // What a call does: nothing (plain: nothing varies, or only with temperature and the mesh
    // has no Temp cells), the branch with Temp cells, or the spatial branch without them. The
    // tests of the parameters read only pointers and counts, so a cell loop keeps them out of
    // the loop; the Temp grid is asked for once and its counts read only when something varies.
    static constexpr int plain = 0, with_temperature = 1, spatial_only = 2;

    template <typename... Pairs>
    [[gnu::always_inline]] int branch_of(const Pairs&... pairs) const
    {
        const VEC<double>& Temp = owner().eval_grid_thermal();
        const bool sdep = reference_eval::any_varies_in_space(pairs...);
        const bool tdep = reference_eval::any_varies_with_temperature(pairs...);
        if (!(sdep | tdep)) [[likely]] return plain;
        if (Temp.linear_size() != 0) return with_temperature;
        return sdep ? spatial_only : plain;
    }

    template <typename Grid>
    static reference_eval::grid_site<Grid> grid_site(const Grid& grid, int idx, const VEC<double>* Temp)
    {
        return reference_eval::grid_site<Grid>(grid, idx, Temp);
    }

    // With Temp cells: a parameter that varies takes get_full(position, stage time, T) when it
    // varies in space, else get(T). Each result is computed into a local and stored once, so a
    // value variable that aliases a parameter member cannot change what the rest read.
    template <typename Site>
    void walk_full(Site&&) const
    {
    }

    template <typename Site, typename PType, typename SType, typename... Rest>
    void walk_full(Site&& site, const MatP<PType, SType>& param, PType& value, Rest&&... rest) const
    {
        const bool sdep = reference_eval::varies_in_space(param), tdep = reference_eval::varies_with_temperature(param);
        if (sdep | tdep) value = full_value(site, param, sdep, tdep);
        walk_full(site, rest...);
    }

    template <typename Site, typename PType, typename SType>
    [[gnu::always_inline]] PType full_value(Site& site, const MatP<PType, SType>& param, bool sdep, bool tdep) const
    {
        if constexpr (!MatP<PType, SType>::is_vector) {
            if (!param.Tscaling_eq.is_set()) {
                // get(T) is value_at_0K without a table
                const PType base = tdep ? reference_eval::value_from_table(param, site.temperature()) : param.value_at_0K;
                if (!sdep) return base;
                if (reference_eval::factor_from_map(param)) return base * site.map_entry(param);
                return base * reference_eval::spatial_factor(param, site.position(), owner().eval_stage_time());
            }
        }
        const double T = site.temperature();
        if (sdep) return reference_eval::value_full(param, site.position(), owner().eval_stage_time(), T);
        return reference_eval::value_at_temperature(param, T);
    }

    // Without Temp cells: a parameter that varies in space takes get_spatial(position, stage
    // time); the others keep the caller's value.
    template <typename Site>
    void walk_spatial(Site&&) const
    {
    }

    template <typename Site, typename PType, typename SType, typename... Rest>
    void walk_spatial(Site&& site, const MatP<PType, SType>& param, PType& value, Rest&&... rest) const
    {
        if (reference_eval::varies_in_space(param)) {
            if constexpr (!MatP<PType, SType>::is_vector) {
                if (reference_eval::factor_from_map(param)) {
                    const double s = site.map_entry(param);
                    value = param.current_value * s;
                    walk_spatial(site, rest...);
                    return;
                }
            }
            value = reference_eval::value_spatial(param, site.position(), owner().eval_stage_time());
        }
        walk_spatial(site, rest...);
    }
};
