#pragma once

// The step engine: one cell pass per evaluation sub-step, for every method, templated on the
// cell equation.
//
// Every sub-step of every method is one pass plan: which cells save sM1, whether the equation is
// evaluated and into which stage array it is stored, and the update
//     M_new = c_s sM1 + c_m M + dT (a_cur f + sum_j a_j k_j)
// (an RK row, Euler, the trapezoidal corrector ½(sM1 + M + dT f), the ABM predictor and
// corrector), then renormalisation and the measures. The Runge-Kutta plans are read from the
// tableaux. The pass visits the cells of M: empty cells are never touched, skip cells are saved
// and renormalised only, evolving cells are evaluated, updated and measured.
//
// A cell equation is a small object with
//     static constexpr int sublattices;            1 or 2
//     static constexpr bool reads_neighbours;      the rate at a cell reads M at other cells
//     void rates(int idx, DBL3 (&f)[sublattices]) const;    dM/dt (and dM2/dt) from the current M
//     void lengths(int idx, double (&Ms)[sublattices]) const;  the renormalisation lengths
// An equation that reads neighbours is evaluated on every cell before any cell is updated, so
// that every evaluation sees M as it stood when the sub-step began. An equation of one sublattice
// may also give
//     void rates_pair(int idx, cellpair::V2& f) const;     the rates of cells idx and idx + 1
// which the Runge-Kutta stage loops then use for two evolving cells at once (CellPairs.h).
// Two optional members change the measures and the renormalisation for equations whose cells
// hold moments rather than magnetisations (atomistic meshes):
//     double measure_c;                       mxh and dmdt divided by it as well
//     static constexpr bool keeps_zero_length;  a cell whose length is 0 is not renormalised
// (the two-cell stage loops renormalise without that test: an equation that keeps zero lengths
// gives rates_pair only where no length is 0).
// Without them the measures and renormalisation are those of the micromagnetic equations.
//
// The passes write their measures into a StepReductions (the equation object's); run_substep
// and run_sd take any equation object that gives its arrays through a SubstepTarget.
//
// A pass copies its plan into the loop's own variables with the term count as a template
// parameter, and the common Runge-Kutta stages run loops of their own without tests of the plan;
// every form computes a cell with the same operations in the same order, so the results do not
// depend on the form. Each thread keeps its own extremes (the error, the largest torque) and
// records them once; extremes do not depend on how the cells are shared out.

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/CellThreads.h"
#include "core/ThreadReduction.h"
#include "core/VEC_VC_flags.h"
#include "solvers/CellMath.h"
#include "solvers/CellPairs.h"
#include "solvers/DifferentialEquation.h"
#include "solvers/ODECommon.h"
#include "solvers/ODEStep.h"
#include "solvers/PassPlan.h"
#include "solvers/RKTableau.h"

namespace step_engine {

static_assert(PASS_STAGE_ARRAYS == ODE_STAGE_ARRAYS);

// The plan of a sub-step. stochastic: the equation object's stochastic field array has cells.
PassPlan plan_substep(const ODEStep& step, const ODESharedState& ode, bool is_LLG_type, bool stochastic);

// an error that is not a number is kept as the largest possible error
inline double error_value(double v) { return v == v ? v : std::numeric_limits<double>::infinity(); }

// The error |M_new - C| of a cell (ErrorKind, PassPlan.h) from the pass's sums of sublattice A:
// acc of the propagated row, err_sum of the error row, with B the step's start (sM1), M_old the
// value the pass began with and L the length the step renormalises to (cellmath::step_error).
inline double cell_error(ErrorKind kind, const DBL3& acc, const DBL3& err_sum, const DBL3& B, const DBL3& M_old, double c_s,
                         double c_m, double dT, double L, bool renormalised)
{
    if (kind == ErrorKind::Difference) return std::fabs(dT) * err_sum.norm();
    // P - B, and P - C
    DBL3 w = acc * dT;
    if (c_m != 0.0) w += (M_old - B) * c_m;
    const DBL3 v = kind == ErrorKind::Comparison ? err_sum * dT : (B - M_old) * c_s + acc * dT;
    return cellmath::step_error(v, B, w, L, renormalised);
}

template <int NSub>
struct PassArrays {
    DBL3* M[NSub];
    DBL3* sM1[NSub];
    DBL3* sEval[ODE_STAGE_ARRAYS][NSub];
    DBL3* buffer[NSub];
    const DBL3* Heff;
    const int* flags;
    int ncells;
};

// the scale of the mxh and dmdt measures of a cell equation (1 unless it gives measure_c)
template <class Cell>
[[gnu::always_inline]] inline double measure_length2(const Cell& cell, double l2)
{
    if constexpr (requires { cell.measure_c; }) return l2 * cell.measure_c;
    else return l2;
}

template <class Cell>
constexpr bool keeps_zero_length()
{
    if constexpr (requires { Cell::keeps_zero_length; }) return Cell::keeps_zero_length;
    else return false;
}

// M renormalised to Ms as the cell equation asks: a zero length leaves the cell as it is when
// the equation keeps zero lengths
template <class Cell>
[[gnu::always_inline]] inline DBL3 renormalise_value(const DBL3& M, double Ms)
{
    if constexpr (keeps_zero_length<Cell>()) return Ms != 0.0 ? cellmath::renormalised(M, Ms) : M;
    else return cellmath::renormalised(M, Ms);
}

template <class Cell>
inline void renormalise_cell(const Cell& cell, DBL3* const* M, int idx)
{
    constexpr int N = Cell::sublattices;
    double Ms[N];
    cell.lengths(idx, Ms);
    for (int s = 0; s < N; s++) M[s][idx] = renormalise_value<Cell>(M[s][idx], Ms[s]);
}

// The largest of the values a thread records, kept as ThreadReduction::reduce_max keeps it (a
// value that is not a number takes over and stays), recorded into the reduction once per thread.
struct LocalMax {
    double value = 0.0;
    bool recorded = false;

    [[gnu::always_inline]] void add(double v)
    {
        if (!recorded || takes_over_max(v, value)) value = v;
        recorded = true;
    }
    void record_into(ThreadReduction<double>& r) const
    {
        if (recorded) r.reduce_max(value);
    }
};

// true when every non-empty cell of M holds finite components (a quantity that is not a number or
// is infinite, in any component, makes the sum not finite)
inline bool nonempty_cells_finite(const VEC_VC<DBL3>& M)
{
    const int n = static_cast<int>(M.linear_size());
    const DBL3* m = M.data();
    const int* flags = M.ngbrFlags.data();
    if (M.ngbrFlags.size() < static_cast<size_t>(n)) return true;
    bool finite = true;
#pragma omp parallel for schedule(static) reduction(&& : finite) num_threads(cell_loop_threads(n))
    for (int idx = 0; idx < n; idx++)
        if (flags[idx] & NGBR_NOTEMPTY) finite = finite && std::isfinite(m[idx].x + m[idx].y + m[idx].z);
    return finite;
}

// The plan of a pass as the cell loop reads it: flags, coefficients and array addresses resolved
// once, held by the loop in its own variables (no store into a cell array can change them), the
// term count a template parameter (NT terms; the loop over them unrolled).
template <int NSub, int NT>
struct ResolvedPass {
    bool save, renorm_skip, renorm_evolving, evaluate, update, rate_only, with_cs, with_cm, store, two_phase;
    bool mxh_max, mxh_avg, dmdt_max, dmdt_avg, dmdt_old_length, stiff, stiff_transverse, error_renormalised;
    ErrorKind error;
    double c_s, c_m, a_cur, e_cur, dT;
    double a[NT > 0 ? NT : 1], e[NT > 0 ? NT : 1];
    DBL3* M[NSub];
    DBL3* sM1[NSub];
    const DBL3* k[NT > 0 ? NT : 1][NSub];
    DBL3* store_to[NSub];
    const DBL3* buffer[NSub];
    const DBL3* Heff;
    const int* flags;

    ResolvedPass(const PassArrays<NSub>& arr, const PassPlan& p, bool two_phase_)
    {
        save = p.save;
        renorm_skip = p.renorm_skip;
        renorm_evolving = p.renorm_evolving;
        evaluate = p.evaluate;
        update = p.update;
        rate_only = p.rate_only;
        with_cs = p.c_s != 0.0;
        with_cm = p.c_m != 0.0;
        store = p.store_to >= 0;
        two_phase = two_phase_ && p.evaluate;
        mxh_max = p.mxh == Measure::Maximum;
        mxh_avg = p.mxh == Measure::Average;
        dmdt_max = p.dmdt == Measure::Maximum;
        dmdt_avg = p.dmdt == Measure::Average;
        dmdt_old_length = p.dmdt_old_length;
        stiff = p.stiff != StiffKind::None;
        stiff_transverse = p.stiff_transverse;
        error = p.error;
        error_renormalised = p.error_renormalised;
        c_s = p.c_s;
        c_m = p.c_m;
        a_cur = p.a_cur;
        e_cur = p.e_cur;
        dT = p.dT;
        for (int t = 0; t < NT; t++) {
            a[t] = p.term_a[t];
            e[t] = p.term_e[t];
        }
        for (int s = 0; s < NSub; s++) {
            M[s] = arr.M[s];
            sM1[s] = arr.sM1[s];
            for (int t = 0; t < NT; t++) k[t][s] = arr.sEval[p.term_array[t]][s];
            store_to[s] = store ? arr.sEval[p.store_to][s] : nullptr;
            buffer[s] = arr.buffer[s];
        }
        Heff = arr.Heff;
        flags = arr.flags;
    }
};

// How a pass's thread holds the cell equation: a copy when it is plain memory (its constants then
// stay in registers while the loop stores into the cell arrays), else the shared object.
template <class Cell>
using CellHold = std::conditional_t<std::is_trivially_copyable_v<Cell>, const Cell, const Cell&>;

// The pass shapes that make up almost every Runge-Kutta step, each a loop without tests of the
// plan: a stage that stores its evaluation (M = sM1 + dT (a_cur f + sum a k), the first stage
// saving sM1 = M; renormalised (Renorm) at the last stage of a first-same-as-last method), and
// the last stage of a method that measures its error there (M = sM1 + dT (a_cur f + sum a k),
// renormalised, error from e, and the largest dmdt when asked for). The arithmetic is that of
// cell_pass_terms, operation for operation.
template <int NSub, int NT>
bool is_stage_shape(const ResolvedPass<NSub, NT>& r, bool renorm)
{
    return r.evaluate && r.update && r.with_cs && !r.with_cm && r.store && r.renorm_skip == renorm && r.renorm_evolving == renorm &&
           !r.two_phase && r.save == (NT == 0);
}

template <int NSub, int NT>
bool is_last_stage_shape(const ResolvedPass<NSub, NT>& r)
{
    return r.evaluate && r.update && r.with_cs && !r.with_cm && !r.store && !r.save && r.renorm_skip && !r.two_phase &&
           (r.error == ErrorKind::Comparison || r.error == ErrorKind::Difference) && !r.mxh_max && !r.mxh_avg &&
           !r.dmdt_old_length && !r.dmdt_avg && !r.stiff;
}

#if TAVIK_CELL_PAIRS
// a cell equation of one sublattice that evaluates two neighbouring cells at once
template <class Cell>
concept RatesInPairs = Cell::sublattices == 1 && requires(const Cell& c, int i, cellpair::V2& f) { c.rates_pair(i, f); };
#endif

[[gnu::always_inline]] inline bool evolving_cell(int fl) { return (fl & (NGBR_NOTEMPTY | NGBR_SKIPCELL)) == NGBR_NOTEMPTY; }

// The cell loops of the passes below are the last work of their parallel regions: they end
// without a barrier of their own (nowait), the region's end is the one barrier.
template <int NSub, int NT, bool Renorm, class Cell>
void stage_pass(const ResolvedPass<NSub, NT>& r, const Cell& cell_shared, int n)
{
#pragma omp parallel num_threads(cell_loop_threads(n))
    {
        CellHold<Cell> cell = cell_shared;
        const ResolvedPass<NSub, NT> q = r;
        const double a_cur = q.a_cur, c_s = q.c_s, dT = q.dT;
        const int* __restrict flags = q.flags;
        auto one_cell = [&](int idx) {
            const int fl = flags[idx];
            if (!(fl & NGBR_NOTEMPTY)) return;
            DBL3 M_old[NSub];
            for (int s = 0; s < NSub; s++) M_old[s] = q.M[s][idx];
            if constexpr (NT == 0)
                for (int s = 0; s < NSub; s++) q.sM1[s][idx] = M_old[s];
            if (fl & NGBR_SKIPCELL) {
                if constexpr (Renorm) renormalise_cell(cell, q.M, idx);
                return;
            }
            DBL3 f[NSub], M_new[NSub];
            cell.rates(idx, f);
            for (int s = 0; s < NSub; s++) {
                DBL3 acc = f[s] * a_cur;
                for (int t = 0; t < NT; t++) acc += q.k[t][s][idx] * q.a[t];
                DBL3 m = acc * dT;
                m += (NT == 0 ? M_old[s] : q.sM1[s][idx]) * c_s;
                q.store_to[s][idx] = f[s];
                M_new[s] = m;
            }
            if constexpr (Renorm) {
                double Ms[NSub];
                cell.lengths(idx, Ms);
                for (int s = 0; s < NSub; s++) M_new[s] = renormalise_value<Cell>(M_new[s], Ms[s]);
            }
            for (int s = 0; s < NSub; s++) q.M[s][idx] = M_new[s];
        };
#if TAVIK_CELL_PAIRS
        if constexpr (RatesInPairs<Cell>) {
            // two evolving cells at once, any other pair cell by cell
            using namespace cellpair;
            const R2 a_cur2 = broadcast(a_cur), c_s2 = broadcast(c_s), dT2 = broadcast(dT);
            R2 a2[NT > 0 ? NT : 1];
            for (int t = 0; t < NT; t++) a2[t] = broadcast(q.a[t]);
            DBL3* const M = q.M[0];
            DBL3* const sM1 = q.sM1[0];
            DBL3* const st = q.store_to[0];
            const int pairs = (n + 1) / 2;
#pragma omp for schedule(static) nowait
            for (int pr = 0; pr < pairs; pr++) {
                const int i = 2 * pr;
                if (i + 1 < n && evolving_cell(flags[i]) && evolving_cell(flags[i + 1])) {
                    const V2 M_old = load(M + i);
                    if constexpr (NT == 0) store(sM1 + i, M_old);
                    V2 f;
                    cell.rates_pair(i, f);
                    V2 acc = f * a_cur2;
                    for (int t = 0; t < NT; t++) acc += load(q.k[t][0] + i) * a2[t];
                    V2 m = acc * dT2;
                    m += (NT == 0 ? M_old : load(sM1 + i)) * c_s2;
                    store(st + i, f);
                    if constexpr (Renorm) {
                        double Ms0[1], Ms1[1];
                        cell.lengths(i, Ms0);
                        cell.lengths(i + 1, Ms1);
                        m = renormalised(m, pair(Ms0[0], Ms1[0]));
                    }
                    store(M + i, m);
                }
                else {
                    one_cell(i);
                    if (i + 1 < n) one_cell(i + 1);
                }
            }
        }
        else
#endif
        {
#pragma omp for schedule(static) nowait
            for (int idx = 0; idx < n; idx++) one_cell(idx);
        }
    }
}

template <int NSub, int NT, class Cell>
void last_stage_pass(const ResolvedPass<NSub, NT>& r, const Cell& cell_shared, StepReductions& eq, int n)
{
#pragma omp parallel num_threads(cell_loop_threads(n))
    {
        CellHold<Cell> cell = cell_shared;
        const ResolvedPass<NSub, NT> q = r;
        const double a_cur = q.a_cur, e_cur = q.e_cur, c_s = q.c_s, dT = q.dT;
        const bool renorm = q.renorm_evolving, with_dmdt = q.dmdt_max;
        const bool lengths_for_error = q.error_renormalised && q.error != ErrorKind::Difference;
        const ErrorKind error_kind = q.error;
        const int* __restrict flags = q.flags;
        LocalMax lte_max, dmdt_max;
        auto one_cell = [&](int idx) {
            const int fl = flags[idx];
            if (!(fl & NGBR_NOTEMPTY)) return;
            if (fl & NGBR_SKIPCELL) {
                renormalise_cell(cell, q.M, idx);
                return;
            }
            DBL3 f[NSub], M_new[NSub], err_sum, acc0;
            cell.rates(idx, f);
            for (int s = 0; s < NSub; s++) {
                DBL3 acc = f[s] * a_cur;
                if (s == 0) err_sum = f[0] * e_cur;
                for (int t = 0; t < NT; t++) {
                    const DBL3 k = q.k[t][s][idx];
                    acc += k * q.a[t];
                    if (s == 0) err_sum += k * q.e[t];
                }
                if (s == 0) acc0 = acc;
                DBL3 m = acc * dT;
                m += q.sM1[s][idx] * c_s;
                M_new[s] = m;
            }
            double Ms[NSub] = {};
            if (renorm || lengths_for_error) cell.lengths(idx, Ms);
            if (renorm)
                for (int s = 0; s < NSub; s++) M_new[s] = renormalise_value<Cell>(M_new[s], Ms[s]);
            for (int s = 0; s < NSub; s++) q.M[s][idx] = M_new[s];
            const double l2_new = cellmath::length2(M_new[0]);
            if (l2_new != 0.0) {
                const DBL3 start = q.sM1[0][idx];
                const double e = cell_error(error_kind, acc0, err_sum, start, start, c_s, 0.0, dT, Ms[0], q.error_renormalised);
                lte_max.add(error_value(e / std::sqrt(l2_new)));
                if (with_dmdt) dmdt_max.add(cellmath::dmdt_measure(M_new[0], q.sM1[0][idx], dT, measure_length2(cell, l2_new)).norm());
            }
        };
#if TAVIK_CELL_PAIRS
        if constexpr (RatesInPairs<Cell>) {
            // two evolving cells at once, any other pair cell by cell; the error of each cell is
            // that of the cell-by-cell form, and the largest does not depend on the order
            using namespace cellpair;
            const R2 a_cur2 = broadcast(a_cur), e_cur2 = broadcast(e_cur), c_s2 = broadcast(c_s), dT2 = broadcast(dT);
            R2 a2[NT > 0 ? NT : 1], e2[NT > 0 ? NT : 1];
            for (int t = 0; t < NT; t++) {
                a2[t] = broadcast(q.a[t]);
                e2[t] = broadcast(q.e[t]);
            }
            DBL3* const M = q.M[0];
            const DBL3* const sM1 = q.sM1[0];
            const int pairs = (n + 1) / 2;
#pragma omp for schedule(static) nowait
            for (int pr = 0; pr < pairs; pr++) {
                const int i = 2 * pr;
                if (i + 1 < n && evolving_cell(flags[i]) && evolving_cell(flags[i + 1])) {
                    V2 f;
                    cell.rates_pair(i, f);
                    V2 acc = f * a_cur2, err_sum = f * e_cur2;
                    for (int t = 0; t < NT; t++) {
                        const V2 k = load(q.k[t][0] + i);
                        acc += k * a2[t];
                        err_sum += k * e2[t];
                    }
                    const V2 start = load(sM1 + i);
                    V2 m = acc * dT2;
                    m += start * c_s2;
                    double Ms0[1] = {}, Ms1[1] = {};
                    if (renorm || lengths_for_error) {
                        cell.lengths(i, Ms0);
                        cell.lengths(i + 1, Ms1);
                    }
                    if (renorm) m = renormalised(m, pair(Ms0[0], Ms1[0]));
                    store(M + i, m);
                    const R2 l2_new = length2(m);
                    const bool first_measured = first(l2_new) != 0.0, second_measured = second(l2_new) != 0.0;
                    // the error of each cell as the cell-by-cell form forms it
                    auto lane_error = [&](const DBL3& a, const DBL3& es, const DBL3& B, double L, double l2) {
                        return error_value(cell_error(error_kind, a, es, B, B, c_s, 0.0, dT, L, q.error_renormalised) / std::sqrt(l2));
                    };
                    if (first_measured) lte_max.add(lane_error(first(acc), first(err_sum), first(start), Ms0[0], first(l2_new)));
                    if (second_measured) lte_max.add(lane_error(second(acc), second(err_sum), second(start), Ms1[0], second(l2_new)));
                    if (with_dmdt) {
                        // cellmath::dmdt_measure in each lane
                        R2 l2_measure = l2_new;
                        if constexpr (requires { cell.measure_c; }) l2_measure = l2_new * broadcast(cell.measure_c);
                        const V2 rate = (m - start) / (dT2 * broadcast(ode_constants::GAMMA) * l2_measure);
                        const R2 d = sqrt(length2(rate));
                        if (first_measured) dmdt_max.add(first(d));
                        if (second_measured) dmdt_max.add(second(d));
                    }
                }
                else {
                    one_cell(i);
                    if (i + 1 < n) one_cell(i + 1);
                }
            }
        }
        else
#endif
        {
#pragma omp for schedule(static) nowait
            for (int idx = 0; idx < n; idx++) one_cell(idx);
        }
        lte_max.record_into(eq.lte_reduction);
        dmdt_max.record_into(eq.dmdt_reduction);
    }
}

// The cell loop of a sub-step. A cell equation that can be copied as plain memory is copied into
// the loop's thread, so that its constants stay in registers while the loop stores into the cell
// arrays.
template <int NSub, int NT, class Cell, bool Measuring>
void cell_pass_terms(const PassArrays<NSub>& arr, const Cell& cell_shared, const PassPlan& p, StepReductions& eq, bool two_phase_in)
{
    const int n = arr.ncells;
    const ResolvedPass<NSub, NT> r(arr, p, two_phase_in);
    if constexpr (Measuring) {
        if (is_last_stage_shape(r)) {
            last_stage_pass(r, cell_shared, eq, n);
            return;
        }
    }
    else {
        if (is_stage_shape(r, false)) {
            stage_pass<NSub, NT, false>(r, cell_shared, n);
            return;
        }
        if (is_stage_shape(r, true)) {
            stage_pass<NSub, NT, true>(r, cell_shared, n);
            return;
        }
    }

    if (r.two_phase) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
        for (int idx = 0; idx < n; idx++) {
            const int fl = arr.flags[idx];
            if ((fl & (NGBR_NOTEMPTY | NGBR_SKIPCELL)) != NGBR_NOTEMPTY) continue;
            DBL3 f[NSub];
            cell_shared.rates(idx, f);
            for (int s = 0; s < NSub; s++) arr.buffer[s][idx] = f[s];
        }
    }

#pragma omp parallel num_threads(cell_loop_threads(n))
    {
        CellHold<Cell> cell = cell_shared;
        const ResolvedPass<NSub, NT> q = r;
        const double dT = q.dT;
        [[maybe_unused]] LocalMax mxh_max, dmdt_max, lte_max;

#pragma omp for schedule(static) nowait
        for (int idx = 0; idx < n; idx++) {
            const int fl = q.flags[idx];
            if (!(fl & NGBR_NOTEMPTY)) continue;
            // the reference point and rate of the stiffness estimate, before sM1 and the stage
            // arrays are written
            DBL3 Y_ref, k_ref;
            if constexpr (Measuring) {
                if (q.stiff && !(fl & NGBR_SKIPCELL)) {
                    Y_ref = arr.sM1[0][idx];
                    for (int t = 0; t < p.stiff_nterms; t++) Y_ref += arr.sEval[p.stiff_array[t]][0][idx] * (p.stiff_dT * p.stiff_a[t]);
                    if (p.stiff_k >= 0) k_ref = arr.sEval[p.stiff_k][0][idx];
                    else if (dT != 0.0) k_ref = (q.M[0][idx] - q.sM1[0][idx]) / dT;
                }
            }
            DBL3 M_old[NSub];
            for (int s = 0; s < NSub; s++) M_old[s] = q.M[s][idx];
            if (q.save)
                for (int s = 0; s < NSub; s++) q.sM1[s][idx] = M_old[s];
            if (fl & NGBR_SKIPCELL) {
                if (q.renorm_skip) renormalise_cell(cell, q.M, idx);
                continue;
            }

            if constexpr (Measuring) {
                if (q.mxh_max || q.mxh_avg) {
                    const double l2 = cellmath::length2(M_old[0]);
                    if (l2 != 0.0) {
                        const DBL3 v = cellmath::mxh_measure(M_old[0], q.Heff[idx], measure_length2(cell, l2));
                        if (q.mxh_max) mxh_max.add(v.norm());
                        else eq.mxh_av_reduction.reduce_average(v);
                    }
                }
            }

            DBL3 f[NSub], M_new[NSub];
            if (q.evaluate) {
                if (q.two_phase)
                    for (int s = 0; s < NSub; s++) f[s] = q.buffer[s][idx];
                else cell.rates(idx, f);
            }
            else
                for (int s = 0; s < NSub; s++) f[s] = DBL3();

            DBL3 err_sum, acc0;
            for (int s = 0; s < NSub; s++) {
                DBL3 acc = f[s] * q.a_cur;
                if (s == 0) err_sum = f[0] * q.e_cur;
                for (int t = 0; t < NT; t++) {
                    const DBL3 k = q.k[t][s][idx];
                    acc += k * q.a[t];
                    if (s == 0) err_sum += k * q.e[t];
                }
                if (s == 0) acc0 = acc;
                if (q.update) {
                    DBL3 m = acc * dT;
                    if (q.with_cs) m += (q.save ? M_old[s] : q.sM1[s][idx]) * q.c_s;
                    if (q.with_cm) m += M_old[s] * q.c_m;
                    M_new[s] = m;
                }
                else M_new[s] = M_old[s];
                if (q.store) q.store_to[s][idx] = f[s];
            }

            double Ms[NSub] = {};
            const bool lengths_for_error = Measuring && q.error_renormalised && q.error != ErrorKind::Difference;
            if (q.renorm_evolving || lengths_for_error) cell.lengths(idx, Ms);
            if (q.renorm_evolving)
                for (int s = 0; s < NSub; s++) M_new[s] = renormalise_value<Cell>(M_new[s], Ms[s]);
            if (q.update && !q.rate_only)
                for (int s = 0; s < NSub; s++) q.M[s][idx] = M_new[s];

            if constexpr (Measuring) {
                if (q.stiff) {
                    const double l2 = cellmath::length2(M_old[0]);
                    if (l2 != 0.0) {
                        DBL3 dY = M_old[0] - Y_ref, dk = f[0] - k_ref;
                        if (q.stiff_transverse) {
                            const DBL3 m = M_old[0] / std::sqrt(l2);
                            dY -= m * (dY * m);
                            dk -= m * (dk * m);
                        }
                        eq.stiff_reduction.reduce_average(DBL3(dY * dY, dk * dk, dY * dk) / l2);
                    }
                }
                const double l2_new = cellmath::length2(M_new[0]);
                if (q.dmdt_max || q.dmdt_avg) {
                    const double l2 = q.dmdt_old_length ? cellmath::length2(M_old[0]) : l2_new;
                    if (l2 != 0.0) {
                        const DBL3 v = cellmath::dmdt_measure(M_new[0], q.rate_only ? M_old[0] : q.sM1[0][idx], dT, measure_length2(cell, l2));
                        if (q.dmdt_max) dmdt_max.add(v.norm());
                        else eq.dmdt_av_reduction.reduce_average(v);
                    }
                }
                // a cell without direction (M = 0) is not measured; one that is not a number is
                if (q.error != ErrorKind::None && l2_new != 0.0) {
                    const double e =
                        cell_error(q.error, acc0, err_sum, q.sM1[0][idx], M_old[0], q.c_s, q.c_m, dT, Ms[0], q.error_renormalised);
                    lte_max.add(error_value(e / std::sqrt(l2_new)));
                }
            }
        }
        if constexpr (Measuring) {
            mxh_max.record_into(eq.mxh_reduction);
            dmdt_max.record_into(eq.dmdt_reduction);
            lte_max.record_into(eq.lte_reduction);
        }
    }
}

template <int NSub, class Cell, bool Measuring>
void cell_pass(const PassArrays<NSub>& a, const Cell& cell, const PassPlan& p, StepReductions& eq, bool two_phase)
{
    switch (p.nterms) {
    case 0: cell_pass_terms<NSub, 0, Cell, Measuring>(a, cell, p, eq, two_phase); break;
    case 1: cell_pass_terms<NSub, 1, Cell, Measuring>(a, cell, p, eq, two_phase); break;
    case 2: cell_pass_terms<NSub, 2, Cell, Measuring>(a, cell, p, eq, two_phase); break;
    case 3: cell_pass_terms<NSub, 3, Cell, Measuring>(a, cell, p, eq, two_phase); break;
    case 4: cell_pass_terms<NSub, 4, Cell, Measuring>(a, cell, p, eq, two_phase); break;
    case 5: cell_pass_terms<NSub, 5, Cell, Measuring>(a, cell, p, eq, two_phase); break;
    case 6: cell_pass_terms<NSub, 6, Cell, Measuring>(a, cell, p, eq, two_phase); break;
    case 7: cell_pass_terms<NSub, 7, Cell, Measuring>(a, cell, p, eq, two_phase); break;
    default: cell_pass_terms<NSub, 8, Cell, Measuring>(a, cell, p, eq, two_phase); break;
    }
}

// What a sub-step needs of an equation object besides the cell equation: its arrays (one set per
// sublattice), its reductions, the shared step state, and how it renews its thermal fields.
template <int N>
struct SubstepTarget {
    ODESublatticeArrays sub[N];
    StepReductions* reductions = nullptr;
    const ODESharedState* ode = nullptr;
    // evolving cells are renormalised at the end of a step
    bool renormalise = true;
    // the stochastic field array has cells
    bool stochastic = false;
    // the sub-step makes the stiffness estimate of the driver's stiffness control when planned
    bool stiffness = true;
    // mxh and dmdt are reported as 0
    bool dynamics_disabled = false;
};

// Runs one sub-step on the arrays of a target with the cell equation; thermal() renews the
// stochastic fields when the plan asks for it.
template <class Cell, class Thermal>
void run_substep_on(SubstepTarget<Cell::sublattices>& t, const ODEStep& step, const Cell& cell, Thermal&& thermal)
{
    constexpr int N = Cell::sublattices;
    StepReductions& eq = *t.reductions;

    PassPlan p = plan_substep(step, *t.ode, t.renormalise, t.stochastic);
    if (!t.stiffness) p.stiff = StiffKind::None;
    if (p.thermal_first && t.stochastic) thermal();

    PassArrays<N> a;
    a.ncells = static_cast<int>(t.sub[0].M->linear_size());
    a.flags = t.sub[0].M->ngbrFlags.data();
    a.Heff = t.sub[0].Heff->data();
    bool two_phase = Cell::reads_neighbours;
    for (int s = 0; s < N; s++) {
        a.M[s] = t.sub[s].M->data();
        a.sM1[s] = t.sub[s].sM1->data();
        for (int j = 0; j < ODE_STAGE_ARRAYS; j++) a.sEval[j][s] = t.sub[s].sEval[j].data();
        std::vector<DBL3>& buf = *t.sub[s].rate_buffer;
        if (two_phase && buf.size() < static_cast<size_t>(a.ncells)) {
            try {
                buf.resize(static_cast<size_t>(a.ncells));
            }
            catch (...) {
                two_phase = false;
            }
        }
        a.buffer[s] = buf.data();
    }

    const bool measuring =
        p.mxh != Measure::None || p.dmdt != Measure::None || p.error != ErrorKind::None || p.stiff != StiffKind::None;
    if (measuring) {
        if (p.stiff != StiffKind::None) eq.stiff_reduction.new_average_reduction();
        if (p.mxh == Measure::Maximum) eq.mxh_reduction.new_minmax_reduction();
        if (p.mxh == Measure::Average) eq.mxh_av_reduction.new_average_reduction();
        if (p.dmdt == Measure::Maximum) eq.dmdt_reduction.new_minmax_reduction();
        if (p.dmdt == Measure::Average) eq.dmdt_av_reduction.new_average_reduction();
        if (p.error != ErrorKind::None) eq.lte_reduction.new_minmax_reduction();
        cell_pass<N, Cell, true>(a, cell, p, eq, two_phase);
    }
    else cell_pass<N, Cell, false>(a, cell, p, eq, two_phase);

    const bool off = t.dynamics_disabled;
    if (p.mxh == Measure::Maximum) eq.mxh_reduction.maximum();
    if (p.mxh == Measure::Average) eq.mxh_reduction.max_result = eq.mxh_av_reduction.average().norm();
    if (p.mxh != Measure::None && off) eq.mxh_reduction.max_result = 0.0;
    if (p.dmdt == Measure::Maximum) eq.dmdt_reduction.maximum();
    if (p.dmdt == Measure::Average) eq.dmdt_reduction.max_result = eq.dmdt_av_reduction.average().norm();
    if (p.dmdt != Measure::None && off) eq.dmdt_reduction.max_result = 0.0;
    if (p.error != ErrorKind::None) eq.lte_reduction.maximum();
    if (p.stiff != StiffKind::None) {
        eq.stiff_means = eq.stiff_reduction.average();
        eq.stiff_measured = true;
    }
}

// the target of a micromagnetic equation object
template <int N>
SubstepTarget<N> micromagnetic_target(DifferentialEquation& eq)
{
    SubstepTarget<N> t;
    for (int s = 0; s < N; s++) t.sub[s] = eq.arrays(s);
    t.reductions = &eq;
    t.ode = eq.pODE;
    t.renormalise = eq.pODE->is_LLG_type;
    t.stochastic = t.sub[0].H_stoch->linear_size() != 0;
    t.dynamics_disabled = eq.dynamics_disabled();
    return t;
}

// Runs one sub-step of the equation object with the cell equation.
template <class Cell>
void run_substep(DifferentialEquation& eq, const ODEStep& step, const Cell& cell)
{
    SubstepTarget<Cell::sublattices> t = micromagnetic_target<Cell::sublattices>(eq);
    run_substep_on(t, step, cell, [&eq] { eq.GenerateThermalFields(); });
}

// The cell equation a right-hand side runs with: its family, and whether the spin-transfer term
// (only while the mesh has an electric field) and the thermal terms (only while the stochastic
// arrays have cells) take part.
struct EquationChoice {
    enum class Family : unsigned char { LLG, LLGStatic, LLB } family = Family::LLG;
    bool stt = false;
    bool noise = false;
};

inline EquationChoice choose_equation(ODERightHandSide rhs, bool has_E, bool has_noise)
{
    using R = ODERightHandSide;
    EquationChoice c;
    switch (rhs) {
    case R::LLGStatic: c.family = EquationChoice::Family::LLGStatic; return c;
    case R::LLB:
    case R::LLBSTT:
    case R::SLLB:
    case R::SLLBSTT: c.family = EquationChoice::Family::LLB; break;
    default: c.family = EquationChoice::Family::LLG; break;
    }
    c.stt = has_E && (rhs == R::LLGSTT || rhs == R::LLBSTT || rhs == R::SLLGSTT || rhs == R::SLLBSTT);
    c.noise = has_noise && (rhs == R::SLLG || rhs == R::SLLGSTT || rhs == R::SLLB || rhs == R::SLLBSTT);
    return c;
}

// runs a sub-step with the member Family<stt, noise> of a cell-equation family
template <template <bool, bool> class Family, class Equation, class Stochastic>
void run_family(Equation& eq, const ODEStep& step, const EquationChoice& c, const ODEMeshView& mesh, const Stochastic& stoch)
{
    if (c.stt && c.noise) eq.run_with(step, Family<true, true>(mesh, stoch));
    else if (c.stt) eq.run_with(step, Family<true, false>(mesh, stoch));
    else if (c.noise) eq.run_with(step, Family<false, true>(mesh, stoch));
    else eq.run_with(step, Family<false, false>(mesh, stoch));
}

// Steepest descent on the cells of the equation object: the sub-step's pass (SDStart, SDBB or
// SDAdvance; any other kind does nothing). The cell object gives
//     void lengths(int idx, double (&Ms)[sublattices]) const;
//     void sd_parameters(int idx, double (&Ms)[sublattices], double& grel) const;
// one grel for the step of every sublattice. SDBB leaves its sums in `sums` (zero for the other
// passes); SDAdvance measures mxh (with_mxh) and dmdt (with_dmdt) on the first sublattice. A
// sublattice whose Ms is 0 at a cell has no direction there and is left as it is.
//
// What an SDBB pass gives: |dM|^2, |dG|^2, dM.dG of the first sublattice, then of the second, and
// the largest turn rate of a cell, |grel| |g| / Ms: the next step, of length dT, turns that cell
// by dT times it (to first order), so that the driver can bound the step by the turn it makes.
struct SDPassSums {
    double ss0 = 0.0, yy0 = 0.0, sy0 = 0.0, ss1 = 0.0, yy1 = 0.0, sy1 = 0.0;
    double turn_rate = 0.0;

    void add(const SDPassSums& o)
    {
        ss0 += o.ss0;
        yy0 += o.yy0;
        sy0 += o.sy0;
        ss1 += o.ss1;
        yy1 += o.yy1;
        sy1 += o.sy1;
        turn_rate = std::max(turn_rate, o.turn_rate);
    }
};

template <class Cell>
void run_sd_on(SubstepTarget<Cell::sublattices>& t, const ODEStep& step, const Cell& cell, SDPassSums& sums)
{
    constexpr int N = Cell::sublattices;
    StepReductions& eq = *t.reductions;
    sums = SDPassSums{};

    DBL3 *M[N], *sM1[N], *g[N];
    const DBL3* H[N];
    const ODESublatticeArrays* sub = t.sub;
    const int n = static_cast<int>(sub[0].M->linear_size());
    for (int s = 0; s < N; s++) {
        // the arrays are those of the method: nothing to do until they are allocated for it
        if (sub[s].sM1->linear_size() != static_cast<size_t>(n) || sub[s].sEval[0].linear_size() != static_cast<size_t>(n))
            return;
        M[s] = sub[s].M->data();
        sM1[s] = sub[s].sM1->data();
        g[s] = sub[s].sEval[0].data();
        H[s] = sub[s].Heff->data();
    }
    const int* flags = sub[0].M->ngbrFlags.data();
    const double dT = t.ode->dT;
    constexpr double gamma = ode_constants::GAMMA;

    auto rescale_skip = [&](int idx) {
        double Ms[N];
        cell.lengths(idx, Ms);
        for (int s = 0; s < N; s++)
            if (Ms[s] != 0.0) M[s][idx] = cellmath::renormalised(M[s][idx], Ms[s]);
    };

    switch (step.kind) {
    case ODEStepKind::SDStart: {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
        for (int idx = 0; idx < n; idx++) {
            const int fl = flags[idx];
            if (!(fl & NGBR_NOTEMPTY)) continue;
            if (fl & NGBR_SKIPCELL) {
                rescale_skip(idx);
                continue;
            }
            double Ms[N], grel;
            cell.sd_parameters(idx, Ms, grel);
            for (int s = 0; s < N; s++) {
                if (Ms[s] == 0.0) continue;
                const DBL3 Mc = M[s][idx];
                g[s][idx] = cellmath::sd_descent(Mc, H[s][idx], Ms[s]);
                sM1[s][idx] = Mc;
                M[s][idx] = cellmath::sd_step(Mc, H[s][idx], Ms[s], dT * gamma * grel);
            }
        }
        break;
    }
    case ODEStepKind::SDBB: {
        // each thread sums its own cells; the sums are added in thread order, so that a run gives
        // the same step sizes bit for bit every time (a reduction clause combines in the order the
        // threads finish)
        const int team = cell_loop_threads(n);
        std::vector<SDPassSums> partial(static_cast<size_t>(team));
#pragma omp parallel num_threads(team)
        {
            SDPassSums own;
#pragma omp for schedule(static) nowait
            for (int idx = 0; idx < n; idx++) {
                if ((flags[idx] & (NGBR_NOTEMPTY | NGBR_SKIPCELL)) != NGBR_NOTEMPTY) continue;
                double Ms[N], grel;
                cell.sd_parameters(idx, Ms, grel);
                for (int s = 0; s < N; s++) {
                    if (Ms[s] == 0.0) continue;
                    const DBL3 Mc = M[s][idx];
                    const DBL3 gc = cellmath::sd_descent(Mc, H[s][idx], Ms[s]);
                    const DBL3 ds = Mc - sM1[s][idx], dy = gc - g[s][idx];
                    g[s][idx] = gc;
                    sM1[s][idx] = Mc;
                    const double a = 1e-12 * (ds * ds), b = 1e-12 * (dy * dy), c = 1e-12 * (ds * dy);
                    if (s == 0) {
                        own.ss0 += a;
                        own.yy0 += b;
                        own.sy0 += c;
                    }
                    else {
                        own.ss1 += a;
                        own.yy1 += b;
                        own.sy1 += c;
                    }
                    own.turn_rate = std::max(own.turn_rate, cellmath::sd_turn_rate(gc, Ms[s], grel));
                }
            }
            const int t = omp_get_thread_num();
            if (t < team) partial[static_cast<size_t>(t)] = own;
        }
        for (const SDPassSums& q : partial) sums.add(q);
        break;
    }
    case ODEStepKind::SDAdvance: {
        const bool with_mxh = step.with_mxh, with_dmdt = step.with_dmdt;
        if (with_mxh) eq.mxh_reduction.new_minmax_reduction();
        if (with_dmdt) eq.dmdt_reduction.new_minmax_reduction();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
        for (int idx = 0; idx < n; idx++) {
            const int fl = flags[idx];
            if (!(fl & NGBR_NOTEMPTY)) continue;
            if (fl & NGBR_SKIPCELL) {
                rescale_skip(idx);
                continue;
            }
            double Ms[N], grel;
            cell.sd_parameters(idx, Ms, grel);
            const bool moving = std::fabs(grel) > ode_constants::NONZERO;
            const double tau = dT * gamma * grel;
            for (int s = 0; s < N; s++) {
                if (Ms[s] == 0.0) continue;
                const DBL3 Mc = M[s][idx], Hc = H[s][idx];
                if (s == 0 && with_mxh && moving) {
                    // a cell without direction (M = 0) is not measured; one that is not a number is
                    const double l = Mc.norm();
                    if (l != 0.0) {
                        if constexpr (requires { cell.measure_c; })
                            eq.mxh_reduction.reduce_max(((Mc / Ms[0]) ^ Hc).norm() / (l * cell.measure_c));
                        else eq.mxh_reduction.reduce_max(((Mc / Ms[0]) ^ Hc).norm() / l);
                    }
                }
                const DBL3 Mn = cellmath::sd_step(Mc, Hc, Ms[s], tau);
                M[s][idx] = Mn;
                if (s == 0 && with_dmdt && moving) {
                    // a step of no length (the Barzilai-Borwein rule gives 0 where M did not move)
                    // moves nothing: a rate of 0, not 0 / 0
                    const double l2 = cellmath::length2(Mn);
                    const double scale = measure_length2(cell, l2) * dT * gamma * grel;
                    if (l2 != 0.0) eq.dmdt_reduction.reduce_max(dT != 0.0 ? (Mn - sM1[0][idx]).norm() / scale : 0.0);
                }
            }
        }
        const bool off = t.dynamics_disabled;
        if (with_mxh) {
            eq.mxh_reduction.maximum();
            if (off) eq.mxh_reduction.max_result = 0.0;
        }
        if (with_dmdt) {
            eq.dmdt_reduction.maximum();
            if (off) eq.dmdt_reduction.max_result = 0.0;
        }
        break;
    }
    default: break;
    }
}

// Steepest descent on a micromagnetic equation object; SDBB adds its sums to the solver's.
template <class Cell>
void run_sd(DifferentialEquation& eq, const ODEStep& step, const Cell& cell)
{
    SubstepTarget<Cell::sublattices> t = micromagnetic_target<Cell::sublattices>(eq);
    SDPassSums sums;
    run_sd_on(t, step, cell, sums);
    if (step.kind != ODEStepKind::SDBB) return;
    ODECommon& ode = *eq.pODE;
    ode.sd_dM_dM += sums.ss0;
    ode.sd_dG_dG += sums.yy0;
    ode.sd_dM_dG += sums.sy0;
    ode.sd_dM2_dM2 += sums.ss1;
    ode.sd_dG2_dG2 += sums.yy1;
    ode.sd_dM2_dG2 += sums.sy1;
    ode.raise_sd_turn_rate(sums.turn_rate);
}

}  // namespace step_engine
