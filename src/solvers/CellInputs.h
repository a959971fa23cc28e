#pragma once

// What the cell equations read besides M, Heff and the parameters: the cell temperature, the
// current density of the transport solver, and the stochastic cell of a magnetic cell.

#include <cmath>

#include "core/VEC.h"
#include "materials/MeshParamsEvaluation.h"
#include "solvers/ODEMeshView.h"

namespace cell_inputs {

// temperature of magnetic cell idx: the Temp cell containing its centre, else the base temperature
inline double cell_temperature(const ODEMeshView& mesh, int idx)
{
    const VEC<double>& Temp = mesh.Temp();
    if (Temp.linear_size() == 0) return mesh.base_temperature();
    meshparams_eval::grid_site site(mesh.M(), idx, &Temp);
    return site.temperature();
}

// J = sigma E_avg at magnetic cell idx: E averaged over a box of the magnetic cell size at the cell
// centre, sigma the conductivity of the electrical cell containing the centre; 0 without transport
inline DBL3 current_density(const ODEMeshView& mesh, int idx)
{
    if (!mesh.has_E() || !mesh.pelC) return DBL3();
    const VEC_VC<DBL3>& M = mesh.M();
    const DBL3 r = M.cellidx_to_position(idx);
    const DBL3 E_avg = mesh.pE->weighted_average(r, M.h);
    const VEC<double>& elC = *mesh.pelC;
    if (elC.linear_size() == 0) return DBL3();
    const SZ3 n = elC.size();
    const size_t i = meshparams_eval::axis_cell(r.x, elC.h.x, n.x), j = meshparams_eval::axis_cell(r.y, elC.h.y, n.y),
                 k = meshparams_eval::axis_cell(r.z, elC.h.z, n.z);
    return E_avg * elC.data()[(k * n.y + j) * n.x + i];
}

// The stochastic arrays of one sublattice as the cell equations read them.
struct StochasticCells {
    const DBL3* H = nullptr;
    const DBL3* T = nullptr;
    SZ3 n;
    DBL3 h;
    // stochastic cells equal to the magnetic cells: the index is the magnetic one
    bool same = false;
    const VEC<DBL3>* grid = nullptr;

    StochasticCells() = default;
    StochasticCells(const VEC<DBL3>& H_stoch, const VEC<DBL3>& Torque_stoch, const VEC<DBL3>& magnetic)
        : H(H_stoch.data()), T(Torque_stoch.linear_size() ? Torque_stoch.data() : nullptr), n(H_stoch.size()), h(H_stoch.h),
          same(meshparams_eval::same_cells(H_stoch, magnetic)), grid(&magnetic)
    {
    }

    // the stochastic cell containing the centre of magnetic cell idx
    int index(int idx) const
    {
        if (same) return idx;
        const DBL3 r = meshparams_eval::cell_centre(*grid, idx);
        const size_t i = meshparams_eval::axis_cell(r.x, h.x, n.x), j = meshparams_eval::axis_cell(r.y, h.y, n.y),
                     k = meshparams_eval::axis_cell(r.z, h.z, n.z);
        return static_cast<int>((k * n.y + j) * n.x + i);
    }
    DBL3 field(int s) const { return H[s]; }
    DBL3 torque(int s) const { return T ? T[s] : DBL3(); }
};

// The stochastic cells as the thermal-field draws visit them: their count, volume and temperature.
struct ThermalCells {
    const ODEMeshView& mesh;
    const VEC<DBL3>& grid;
    int count;
    double V;

    ThermalCells(const ODEMeshView& mesh_, const VEC<DBL3>& stochastic)
        : mesh(mesh_), grid(stochastic), count(static_cast<int>(stochastic.linear_size())),
          V(stochastic.h.x * stochastic.h.y * stochastic.h.z)
    {
    }

    // the Temp cell containing the centre of stochastic cell s, else the base temperature
    double temperature(int s) const
    {
        const VEC<double>& Temp = mesh.Temp();
        if (Temp.linear_size() == 0) return mesh.base_temperature();
        meshparams_eval::grid_site site(grid, s, &Temp);
        return site.temperature();
    }
};

}  // namespace cell_inputs
