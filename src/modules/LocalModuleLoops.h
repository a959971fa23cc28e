#pragma once

// The cell loops of the local field modules. A module gives the per-cell term as a small
// callable (inlined into the loop, no per-cell virtual call); the loop skips empty cells, adds
// the field to the effective field, fills the module's display arrays when they are sized and
// sums the energy density for the average.

#include <omp.h>

#include <limits>

#include "core/VAL.h"
#include "core/VEC_VC_flags.h"
#include "materials/MeshParamsEvaluation.h"
#include "meshes/Mesh.h"
#include "meshes/Modules.h"
#include "core/CellThreads.h"
#include "core/WidestVector.h"

// Run kernels take TAVIK_WIDEST (core/WidestVector.h); those that must give the same bits in
// every form keep the operations of each lane and their order.

// the field (A/m) and energy density (J/m3) of one term at one cell
struct CellTerm {
    DBL3 H;
    double e;
};

// the same on the two sub-lattices
struct CellTerm2 {
    DBL3 HA, HB;
    double eA, eB;
};

// the zero test of a trial moment: every component within the single-precision value of 1e-12
inline bool is_zero_moment(const DBL3& m)
{
    constexpr double eps = static_cast<double>(1e-12f);
    return m.x < eps && m.x > -eps && m.y < eps && m.y > -eps && m.z < eps && m.z > -eps;
}

// The ferromagnetic loop for terms whose parameters vary from cell to cell: each thread takes the
// cells schedule(static) would give it (so the energy sums in the same order), walks them in
// runs, loads the parameter values of a run into its own copy of rows (a CellParameterRows),
// then calls term(idx, rows) -> CellTerm per cell.
template <typename Rows, typename Term>
double add_cell_terms_rows(Mesh& mesh, Modules& module, const Rows& rows_of_thread, Term&& term)
{
    const VEC_VC<DBL3>& M = mesh.M;
    const int N = static_cast<int>(M.linear_size());
    if (mesh.Heff.linear_size() != M.linear_size()) return 0.0;
    // the addresses taken once: the loop's stores leave them in registers
    const int32_t* flags = M.ngbrFlags.data();
    DBL3* Heff = mesh.Heff.data();
    DBL3* Hm = module.Module_Heff.linear_size() == M.linear_size() ? module.Module_Heff.data() : nullptr;
    double* em = module.Module_energy.linear_size() == M.linear_size() ? module.Module_energy.data() : nullptr;

    double S = 0.0;
#pragma omp parallel reduction(+ : S) num_threads(cell_loop_threads(N))
    {
        Rows rows = rows_of_thread;
        const int threads = omp_get_num_threads(), thread = omp_get_thread_num();
        const int q = N / threads, r = N % threads;
        const int begin = thread * q + (thread < r ? thread : r), end = begin + q + (thread < r ? 1 : 0);
        for (int first = begin, last; first < end; first = last) {
            last = end - first < Rows::chunk ? end : first + Rows::chunk;
            rows.load(first, last - first);
            for (int idx = first; idx < last; idx++) {
                if (!(flags[idx] & NGBR_NOTEMPTY)) continue;
                const CellTerm t = term(idx, static_cast<const Rows&>(rows));
                Heff[idx] += t.H;
                if (Hm) Hm[idx] = t.H;
                if (em) em[idx] = t.e;
                S += t.e;
            }
        }
    }
    return S;
}

namespace local_loops {
// no parameter rows to load: each thread's cells in one run
struct NoRows {
    static constexpr int chunk = std::numeric_limits<int>::max();
    void load(int, int) {}
};
}  // namespace local_loops

// Ferromagnetic loop: term(idx) -> CellTerm. Returns the sum of the energy densities.
template <typename Term>
double add_cell_terms(Mesh& mesh, Modules& module, Term&& term)
{
    return add_cell_terms_rows(mesh, module, local_loops::NoRows{},
                               [&term](int idx, const local_loops::NoRows&) { return term(idx); });
}

// Two-sub-lattice loop: term(idx) -> CellTerm2; each cell counts (eA + eB) / 2.
template <typename Term>
double add_cell_terms2(Mesh& mesh, Modules& module, Term&& term)
{
    const VEC_VC<DBL3>& M = mesh.M;
    VEC<DBL3>& Heff = mesh.Heff;
    VEC<DBL3>& Heff2 = mesh.Heff2;
    const size_t n = M.linear_size();
    const int N = static_cast<int>(n);
    if (Heff.linear_size() != n || Heff2.linear_size() != n || mesh.M2.linear_size() != n) return 0.0;
    DBL3* Hm = module.Module_Heff.linear_size() == n ? module.Module_Heff.data() : nullptr;
    DBL3* Hm2 = module.Module_Heff2.linear_size() == n ? module.Module_Heff2.data() : nullptr;
    double* em = module.Module_energy.linear_size() == n ? module.Module_energy.data() : nullptr;
    double* em2 = module.Module_energy2.linear_size() == n ? module.Module_energy2.data() : nullptr;

    double S = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : S) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        if (M.is_empty(idx)) continue;
        const CellTerm2 t = term(idx);
        Heff[idx] += t.HA;
        Heff2[idx] += t.HB;
        if (Hm) Hm[idx] = t.HA;
        if (Hm2) Hm2[idx] = t.HB;
        if (em) em[idx] = t.eA;
        if (em2) em2[idx] = t.eB;
        S += (t.eA + t.eB) / 2.0;
    }
    return S;
}

// True when some of the (parameter, value) pairs varies in space or with temperature: the loop
// must then read them per cell; otherwise their present values hold in every cell and the loop
// takes them as constants.
template <typename... Pairs>
bool parameters_vary(const Pairs&... pairs)
{
    return meshparams_eval::any_varies_in_space(pairs...) || meshparams_eval::any_varies_with_temperature(pairs...);
}

// the average energy density of a loop's sum over the non-empty cells of M
inline double average_energy(const Mesh& mesh, double S)
{
    const int N = mesh.M.get_nonempty_cells();
    return N ? S / N : 0.0;
}

// The energy change (J) of a local term at one cell when M becomes the trial moment:
// density(m) gives the term's energy density for a moment m at that cell. A zero trial moment
// gives the cell's present energy.
template <typename Density>
double local_energy_change(const Mesh& mesh, int idx, const DBL3& Mnew, Density&& density)
{
    if (mesh.M.is_empty(idx)) return 0.0;
    const double V = mesh.h.x * mesh.h.y * mesh.h.z;
    const double e_old = density(mesh.M[idx]);
    if (is_zero_moment(Mnew)) return e_old * V;
    return (density(Mnew) - e_old) * V;
}
