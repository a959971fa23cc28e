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
//
// A cell loop over many cells does better with one CellParameter record per parameter, made
// before the loop by cell_parameter_mcoarse (ecoarse, tcoarse): the record has decided what
// varies and how, and a call reads only the map entry, the temperature and the table it needs.
// Each call form above tests its whole list and finds the cells again in every call.

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/VAL.h"
#include "core/VEC.h"
#include "materials/CellParameter.h"
#include "materials/MatP.h"

namespace meshparams_eval {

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
                walk_full(meshparams_eval::point_site{position, &Temp, false, 0.0}, pairs...);
            }
            else walk_spatial(meshparams_eval::point_site{position, nullptr, false, 0.0}, pairs...);
        }
    }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Records for cell loops (CellParameter.h): record(idx) is the value the forms above leave in
    // the parameter's variable at cell idx of M (M1), V or Temp. Make them right before the loop.

    template <typename PType, typename SType>
    CellParameter<PType, SType> cell_parameter_mcoarse(const MatP<PType, SType>& param) const
    {
        return CellParameter<PType, SType>(param, owner().eval_grid_magnetic(), owner().eval_grid_thermal(),
                                           [this] { return owner().eval_stage_time(); });
    }

    template <typename PType, typename SType>
    CellParameter<PType, SType> cell_parameter_ecoarse(const MatP<PType, SType>& param) const
    {
        return CellParameter<PType, SType>(param, owner().eval_grid_electric(), owner().eval_grid_thermal(),
                                           [this] { return owner().eval_stage_time(); });
    }

    // without Temp cells every cell takes the current value
    template <typename PType, typename SType>
    CellParameter<PType, SType> cell_parameter_tcoarse(const MatP<PType, SType>& param) const
    {
        const VEC<double>& Temp = owner().eval_grid_thermal();
        if (Temp.linear_size() == 0) return CellParameter<PType, SType>(param);
        return CellParameter<PType, SType>(param, Temp, Temp, [this] { return owner().eval_stage_time(); });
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
        walk_full(meshparams_eval::point_site{position, nullptr, true, temperature}, pairs...);
    }

    template <typename... Pairs>
    void update_parameters_spatial(const DBL3& position, Pairs&&... pairs) const
    {
        walk_spatial(meshparams_eval::point_site{position, nullptr, false, 0.0}, pairs...);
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
        const bool sdep = meshparams_eval::any_varies_in_space(pairs...);
        const bool tdep = meshparams_eval::any_varies_with_temperature(pairs...);
        if (!(sdep | tdep)) [[likely]] return plain;
        if (Temp.linear_size() != 0) return with_temperature;
        return sdep ? spatial_only : plain;
    }

    template <typename Grid>
    static meshparams_eval::grid_site<Grid> grid_site(const Grid& grid, int idx, const VEC<double>* Temp)
    {
        return meshparams_eval::grid_site<Grid>(grid, idx, Temp);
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
        const bool sdep = meshparams_eval::varies_in_space(param), tdep = meshparams_eval::varies_with_temperature(param);
        if (sdep | tdep) value = full_value(site, param, sdep, tdep);
        walk_full(site, rest...);
    }

    template <typename Site, typename PType, typename SType>
    [[gnu::always_inline]] PType full_value(Site& site, const MatP<PType, SType>& param, bool sdep, bool tdep) const
    {
        if constexpr (!MatP<PType, SType>::is_vector) {
            if (!param.Tscaling_eq.is_set()) {
                // get(T) is value_at_0K without a table
                const PType base = tdep ? meshparams_eval::value_from_table(param, site.temperature()) : param.value_at_0K;
                if (!sdep) return base;
                if (meshparams_eval::factor_from_map(param)) return base * site.map_entry(param);
                return base * meshparams_eval::spatial_factor(param, site.position(), owner().eval_stage_time());
            }
        }
        const double T = site.temperature();
        if (sdep) return meshparams_eval::value_full(param, site.position(), owner().eval_stage_time(), T);
        return meshparams_eval::value_at_temperature(param, T);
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
        if (meshparams_eval::varies_in_space(param)) {
            if constexpr (!MatP<PType, SType>::is_vector) {
                if (meshparams_eval::factor_from_map(param)) {
                    const double s = site.map_entry(param);
                    value = param.current_value * s;
                    walk_spatial(site, rest...);
                    return;
                }
            }
            value = meshparams_eval::value_spatial(param, site.position(), owner().eval_stage_time());
        }
        walk_spatial(site, rest...);
    }
};
