#pragma once

// Evaluation of material parameters at one cell or position, for the cell loops of the field
// modules, equations of motion and transport and heat solvers.
//
// The caller sets one local variable per parameter to the parameter's current_value (its value
// at the mesh base temperature), then passes (parameter, variable) pairs:
//
//     double Ms_v = Ms.current_value, K1_v = K1.current_value;
//     DBL3 ea1_v = mcanis_ea1.current_value;
//     update_parameters_mcoarse(idx, Ms, Ms_v, K1, K1_v, mcanis_ea1, ea1_v);
//
// Only the variables of parameters that vary are written:
//
//   mesh has Temp cells | varies in space | depends on T | value becomes
//   yes                 | yes             | either       | get_full(pos, stage time, T)
//   yes                 | no              | yes          | get(T)
//   no                  | yes             | either       | get_spatial(pos, stage time)
//   otherwise                                           | left as the caller set it
//
// The cell position and its temperature are computed at most once per call, and not at all when
// nothing in the list varies; the stage time is read only for parameters that vary in space.
// A cell of M, M1 or V takes the temperature of the Temp cell that contains its centre (no
// interpolation). Positions are relative to the start corner of the mesh rectangle.
//
// MeshParamsEvaluation<Owner> is mixed into a mesh class (CRTP). The owner provides
//   const VEC<...>& eval_grid_magnetic() const   M (micromagnetic) or M1 (atomistic)
//   const VEC<...>& eval_grid_electric() const   V (micromagnetic meshes only)
//   const VEC<double>& eval_grid_thermal() const Temp; no cells without a temperature grid
//   double eval_stage_time() const               the stage time (s), SuperMesh::GetStageTime
// The calls only read the grids, the parameters and the stage time and write only the caller's
// variables: they are safe from any number of threads at once.

#include <cstddef>
#include <type_traits>

#include "core/VAL.h"
#include "core/VEC.h"
#include "materials/MatP.h"

namespace meshparams_eval {

// centre of cell idx of a grid, relative to its rectangle: i = idx mod nx, j = (idx div nx) mod
// ny, k = idx div (nx ny); two divisions, in 32 bits when the counts allow it
template <typename Grid>
inline DBL3 cell_centre(const Grid& grid, int idx)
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
inline std::size_t axis_cell(double x, double h, std::size_t n)
{
    const double f = x / h;
    if (!(f >= 1.0)) return 0;
    if (f >= static_cast<double>(n)) return n - 1;
    return static_cast<std::size_t>(f);
}

// temperature of the Temp cell that contains the position (Temp has cells)
inline double temperature_at(const VEC<double>& Temp, const DBL3& pos)
{
    const SZ3 n = Temp.size();
    const DBL3& h = Temp.h;
    const std::size_t i = axis_cell(pos.x, h.x, n.x), j = axis_cell(pos.y, h.y, n.y), k = axis_cell(pos.z, h.z, n.z);
    return Temp.data()[(k * n.y + j) * n.x + i];
}

// MatP::is_sdep and MatP::is_tdep without the short circuit: every member is read
// unconditionally, which lets the compiler keep the tests of a parameter out of a cell loop.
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

// The evaluations of a varying parameter, kept out of line so that the cell loops that call the
// family stay small around the tests of their parameters.
template <typename PType, typename SType>
[[gnu::noinline]] PType value_full(const MatP<PType, SType>& p, const DBL3& pos, double time, double T)
{
    return p.get_full(pos, time, T);
}

template <typename PType, typename SType>
[[gnu::noinline]] PType value_at_temperature(const MatP<PType, SType>& p, double T)
{
    return p.get(T);
}

template <typename PType, typename SType>
[[gnu::noinline]] PType value_spatial(const MatP<PType, SType>& p, const DBL3& pos, double time)
{
    return p.get_spatial(pos, time);
}

}  // namespace meshparams_eval

template <typename Owner>
class MeshParamsEvaluation {
public:
    //////////////////////////////////////////////////////////////////////////////////////////////
    // Entry points

    // cell idx of M (M1 for an atomistic mesh)
    template <typename... Pairs>
    void update_parameters_mcoarse(int mcell_idx, Pairs&&... pairs) const
    {
        if constexpr (sizeof...(Pairs) > 0) {
            if (has_temperature()) update_parameters_mcoarse_full(mcell_idx, pairs...);
            else coarse_spatial(magnetic_centre(mcell_idx), pairs...);
        }
    }

    // cell idx of V
    template <typename... Pairs>
    void update_parameters_ecoarse(int ecell_idx, Pairs&&... pairs) const
    {
        if constexpr (sizeof...(Pairs) > 0) {
            if (has_temperature()) update_parameters_ecoarse_full(ecell_idx, pairs...);
            else coarse_spatial(electric_centre(ecell_idx), pairs...);
        }
    }

    // cell idx of Temp; nothing when the mesh has no Temp cells
    template <typename... Pairs>
    void update_parameters_tcoarse(int tcell_idx, Pairs&&... pairs) const
    {
        if constexpr (sizeof...(Pairs) > 0) {
            if (!has_temperature()) return;
            const VEC<double>& Temp = owner().eval_grid_thermal();
            coarse_full_walk([&] { return meshparams_eval::cell_centre(Temp, tcell_idx); },
                             [&](const DBL3&) { return Temp.data()[tcell_idx]; }, pairs...);
        }
    }

    // a position inside the mesh, relative to its rectangle
    template <typename... Pairs>
    void update_parameters_at_position(const DBL3& position, Pairs&&... pairs) const
    {
        if constexpr (sizeof...(Pairs) > 0) {
            if (has_temperature()) {
                const double T = meshparams_eval::temperature_at(owner().eval_grid_thermal(), position);
                update_parameters_full(position, T, pairs...);
            }
            else update_parameters_spatial(position, pairs...);
        }
    }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Temperature branches of the cell forms (the mesh has Temp cells)

    template <typename... Pairs>
    void update_parameters_mcoarse_full(int mcell_idx, Pairs&&... pairs) const
    {
        coarse_full_walk(magnetic_centre(mcell_idx), temperature_lookup(), pairs...);
    }

    template <typename... Pairs>
    void update_parameters_ecoarse_full(int ecell_idx, Pairs&&... pairs) const
    {
        coarse_full_walk(electric_centre(ecell_idx), temperature_lookup(), pairs...);
    }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Tails: position (and temperature) known

    void update_parameters_full(const DBL3&, const double&) const {}

    template <typename PType, typename SType, typename... Rest>
    void update_parameters_full(const DBL3& position, const double& temperature, const MatP<PType, SType>& param,
                                PType& value, Rest&&... rest) const
    {
        if (meshparams_eval::varies_in_space(param)) value = meshparams_eval::value_full(param, position, owner().eval_stage_time(), temperature);
        else if (meshparams_eval::varies_with_temperature(param)) value = meshparams_eval::value_at_temperature(param, temperature);
        update_parameters_full(position, temperature, rest...);
    }

    void update_parameters_spatial(const DBL3&) const {}

    template <typename PType, typename SType, typename... Rest>
    void update_parameters_spatial(const DBL3& position, const MatP<PType, SType>& param, PType& value,
                                   Rest&&... rest) const
    {
        if (meshparams_eval::varies_in_space(param)) value = meshparams_eval::value_spatial(param, position, owner().eval_stage_time());
        update_parameters_spatial(position, rest...);
    }

private:
    const Owner& owner() const { return static_cast<const Owner&>(*this); }

    bool has_temperature() const { return owner().eval_grid_thermal().linear_size() != 0; }

    // the cell centre, computed only when called
    auto magnetic_centre(int idx) const
    {
        return [this, idx] { return meshparams_eval::cell_centre(owner().eval_grid_magnetic(), idx); };
    }
    auto electric_centre(int idx) const
    {
        return [this, idx] { return meshparams_eval::cell_centre(owner().eval_grid_electric(), idx); };
    }

    auto temperature_lookup() const
    {
        return [this](const DBL3& pos) { return meshparams_eval::temperature_at(owner().eval_grid_thermal(), pos); };
    }

    // Walks the pairs until the first that varies; there the position and temperature are
    // computed, that pair evaluated and the rest handed to update_parameters_full.
    template <typename PositionOf, typename TempOf>
    void coarse_full_walk(const PositionOf&, const TempOf&) const
    {
    }

    template <typename PositionOf, typename TempOf, typename PType, typename SType, typename... Rest>
    void coarse_full_walk(const PositionOf& position_of, const TempOf& temperature_of, const MatP<PType, SType>& param,
                          PType& value, Rest&&... rest) const
    {
        const bool sdep = meshparams_eval::varies_in_space(param);
        if (sdep | meshparams_eval::varies_with_temperature(param)) {
            const DBL3 position = position_of();
            const double T = temperature_of(position);
            value = sdep ? meshparams_eval::value_full(param, position, owner().eval_stage_time(), T)
                         : meshparams_eval::value_at_temperature(param, T);
            update_parameters_full(position, T, rest...);
            return;
        }
        coarse_full_walk(position_of, temperature_of, rest...);
    }

    // Walks the pairs until the first that varies in space; there the position is computed,
    // that pair evaluated and the rest handed to update_parameters_spatial.
    template <typename PositionOf>
    void coarse_spatial(const PositionOf&) const
    {
    }

    template <typename PositionOf, typename PType, typename SType, typename... Rest>
    void coarse_spatial(const PositionOf& position_of, const MatP<PType, SType>& param, PType& value,
                        Rest&&... rest) const
    {
        if (meshparams_eval::varies_in_space(param)) {
            const DBL3 position = position_of();
            value = meshparams_eval::value_spatial(param, position, owner().eval_stage_time());
            update_parameters_spatial(position, rest...);
            return;
        }
        coarse_spatial(position_of, rest...);
    }
};
