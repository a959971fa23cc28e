#pragma once

// The GPU form of the step engine's cell pass (StepEngine.h, cell_pass_terms): one kernel
// template over a device cell equation, taking the sub-step's plan (step_engine::plan_substep)
// by value, so every method and sub-step runs the plan the host runs. A cell does the host's
// operations in the host's order, in single precision; the measures reduce into the common
// device values of the time integration (one mxh, dmdt and lte over all cells of all meshes:
// maxima by the rule of the host maxima, a value that is not a number kept).
//
// A device cell equation is a trivially copyable record with
//     static constexpr bool reads_neighbours;
//     __device__ cuReal3 rate(int idx) const;     dM/dt from the current M
//     __device__ float length(int idx) const;     the renormalisation length
// or, for a mesh of two sublattices (the arrays then hold both sets),
//     static constexpr int sublattices = 2;
//     __device__ void rates(int idx, cuReal3 (&f)[2]) const;     dM/dt and dM2/dt
//     __device__ void lengths(int idx, float (&Ms)[2]) const;
// Both sublattices step with the same plan; only sublattice A is measured (mxh, dmdt, the error
// and the stiffness estimate), as on the host.
// As on the host (StepEngine.h), an equation whose cells hold moments may also give
//     float measure_c;                           mxh and dmdt divided by it as well
//     static constexpr bool keeps_zero_length;   a cell whose length is 0 is not renormalised
// An equation that reads neighbours is evaluated on every cell (rates_kernel, into the buffer)
// before any cell is updated, as on the host. The stiffness estimate of a plan is made when the
// caller gives the device sum and count it is averaged into (StiffnessSumsCUDA), else dropped.
// The records a kernel takes by value (the arrays, the cell equation, the plan) are
// __grid_constant__: the kernel reads them in place in the launch's parameter memory, so the
// loops that index them at run time (the stage arrays, the plan's terms) need no copy of them in
// each thread's local memory. The kernels used by one file only are static (a kernel takes no
// inline), and may go unused in the others.
// Kernels: include from .cu files only.

#include "core/VEC_VC_flags.h"
#include "gpu/cuReductions.h"
#include "solvers/CellMath.h"
#include "solvers/ManagedDiffEqCUDA.h"
#include "solvers/PassArraysCUDA.h"
#include "solvers/PassPlan.h"

namespace cu_step {

// the cell takes part in the evaluation of a pass (not empty, not a skip cell)
__device__ inline bool evolving(const PassArraysCUDA& a, int idx)
{
    return idx < a.ncells && (a.flags[idx] & (NGBR_NOTEMPTY | NGBR_SKIPCELL)) == NGBR_NOTEMPTY;
}

// the sublattices of a cell equation (1 unless it says 2)
template <class Cell>
TAVIK_HD constexpr int sublattices_of()
{
    if constexpr (requires { Cell::sublattices; }) return Cell::sublattices;
    else return 1;
}

// |M|^2 of the mxh and dmdt measures, times the equation's measure factor when it gives one
template <class Cell>
__device__ inline float measure_length2(const Cell& cell, float l2)
{
    if constexpr (requires { cell.measure_c; }) return l2 * cell.measure_c;
    else return l2;
}

// M renormalised to L; a zero length leaves the cell as it is when the equation keeps zero lengths
template <class Cell>
__device__ inline cuReal3 renormalise_value(const cuReal3& M, float L)
{
    if constexpr (requires { Cell::keeps_zero_length; }) {
        if (Cell::keeps_zero_length && L == 0.0f) return M;
    }
    return cuReal3(cellmath::renormalised<float>(M, L));
}

template <class Cell, int N>
__device__ inline void cell_rates(const Cell& cell, int idx, cuReal3 (&f)[N])
{
    if constexpr (N == 1) f[0] = cell.rate(idx);
    else cell.rates(idx, f);
}

template <class Cell, int N>
__device__ inline void cell_lengths(const Cell& cell, int idx, float (&Ms)[N])
{
    if constexpr (N == 1) Ms[0] = cell.length(idx);
    else cell.lengths(idx, Ms);
}

// the arrays of sublattice s
__device__ inline cuReal3* sub_M(const PassArraysCUDA& a, int s) { return s == 0 ? a.M : a.M2; }
__device__ inline cuReal3* sub_sM1(const PassArraysCUDA& a, int s) { return s == 0 ? a.sM1 : a.sM1_2; }
__device__ inline cuReal3* sub_sEval(const PassArraysCUDA& a, int s, int j) { return s == 0 ? a.sEval[j] : a.sEval_2[j]; }
__device__ inline cuReal3* sub_buffer(const PassArraysCUDA& a, int s) { return s == 0 ? a.buffer : a.buffer_2; }

template <class Cell>
__global__ void rates_kernel(const __grid_constant__ PassArraysCUDA a, const __grid_constant__ Cell cell)
{
    constexpr int N = sublattices_of<Cell>();
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (!evolving(a, idx)) return;
    cuReal3 f[N];
    cell_rates(cell, idx, f);
    for (int s = 0; s < N; s++) sub_buffer(a, s)[idx] = f[s];
}

template <class Cell>
__global__ void pass_kernel(const __grid_constant__ PassArraysCUDA a, const __grid_constant__ Cell cell,
                            const __grid_constant__ step_engine::PassPlan p, bool two_phase, ManagedDiffEq_CommonCUDA& common,
                            StiffnessSumsCUDA stiff)
{
    using step_engine::ErrorKind;
    using step_engine::Measure;
    constexpr int N = sublattices_of<Cell>();
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const float dT = static_cast<float>(p.dT);

    // what this cell offers to the block reductions (every thread reaches them)
    bool mxh_offered = false, dmdt_offered = false, lte_offered = false, stiff_offered = false;
    float mxh_value = 0.0f, dmdt_value = 0.0f, lte_value = 0.0f;
    cuReal3 mxh_vector(0.0f, 0.0f, 0.0f), dmdt_vector(0.0f, 0.0f, 0.0f), stiff_vector(0.0f, 0.0f, 0.0f);
    const bool stiffness = p.stiff != step_engine::StiffKind::None;

    const int fl = idx < a.ncells ? a.flags[idx] : 0;
    if (fl & NGBR_NOTEMPTY) {
        // the reference point and rate of the stiffness estimate, before sM1 and the stage arrays
        // are written
        cuReal3 Y_ref(0.0f, 0.0f, 0.0f), k_ref(0.0f, 0.0f, 0.0f);
        if (stiffness && !(fl & NGBR_SKIPCELL)) {
            Y_ref = a.sM1[idx];
            for (int t = 0; t < p.stiff_nterms; t++)
                Y_ref += a.sEval[p.stiff_array[t]][idx] * static_cast<float>(p.stiff_dT * p.stiff_a[t]);
            if (p.stiff_k >= 0) k_ref = a.sEval[p.stiff_k][idx];
            else if (dT != 0.0f) k_ref = (a.M[idx] - a.sM1[idx]) / dT;
        }
        cuReal3 M_old[N];
        for (int s = 0; s < N; s++) M_old[s] = sub_M(a, s)[idx];
        if (p.save)
            for (int s = 0; s < N; s++) sub_sM1(a, s)[idx] = M_old[s];
        if (fl & NGBR_SKIPCELL) {
            if (p.renorm_skip) {
                float L[N];
                cell_lengths(cell, idx, L);
                for (int s = 0; s < N; s++) sub_M(a, s)[idx] = renormalise_value<Cell>(M_old[s], L[s]);
            }
        }
        else {
            if (p.mxh != Measure::None) {
                const float l2 = cellmath::length2<float>(M_old[0]);
                if (l2 != 0.0f) {
                    mxh_vector = cuReal3(cellmath::mxh_measure<float>(M_old[0], a.Heff[idx], measure_length2(cell, l2)));
                    mxh_value = sqrtf(cellmath::length2<float>(mxh_vector));
                    mxh_offered = true;
                }
            }
            cuReal3 f[N];
            for (int s = 0; s < N; s++) f[s] = cuReal3(0.0f, 0.0f, 0.0f);
            if (p.evaluate) {
                if (two_phase)
                    for (int s = 0; s < N; s++) f[s] = sub_buffer(a, s)[idx];
                else cell_rates(cell, idx, f);
            }

            // the error terms of sublattice A alone
            cuReal3 err_sum = f[0] * static_cast<float>(p.e_cur);
            cuReal3 M_new[N], acc0(0.0f, 0.0f, 0.0f);
            for (int s = 0; s < N; s++) {
                cuReal3 acc = f[s] * static_cast<float>(p.a_cur);
                for (int t = 0; t < p.nterms; t++) {
                    const cuReal3 k = sub_sEval(a, s, p.term_array[t])[idx];
                    acc += k * static_cast<float>(p.term_a[t]);
                    if (s == 0) err_sum += k * static_cast<float>(p.term_e[t]);
                }
                if (s == 0) acc0 = acc;
                M_new[s] = M_old[s];
                if (p.update) {
                    cuReal3 m = acc * dT;
                    if (p.c_s != 0.0) m += (p.save ? M_old[s] : sub_sM1(a, s)[idx]) * static_cast<float>(p.c_s);
                    if (p.c_m != 0.0) m += M_old[s] * static_cast<float>(p.c_m);
                    M_new[s] = m;
                }
                if (p.store_to >= 0) sub_sEval(a, s, p.store_to)[idx] = f[s];
            }
            float L[N];
            for (int s = 0; s < N; s++) L[s] = 0.0f;
            const bool lengths_for_error = p.error != ErrorKind::None && p.error != ErrorKind::Difference && p.error_renormalised;
            if (p.renorm_evolving || lengths_for_error) cell_lengths(cell, idx, L);
            if (p.renorm_evolving)
                for (int s = 0; s < N; s++) M_new[s] = renormalise_value<Cell>(M_new[s], L[s]);
            if (p.update && !p.rate_only)
                for (int s = 0; s < N; s++) sub_M(a, s)[idx] = M_new[s];

            if (stiffness) {
                const float l2 = cellmath::length2<float>(M_old[0]);
                if (l2 != 0.0f) {
                    cuReal3 dY = M_old[0] - Y_ref, dk = f[0] - k_ref;
                    if (p.stiff_transverse) {
                        const cuReal3 m = M_old[0] / sqrtf(l2);
                        dY -= m * (dY * m);
                        dk -= m * (dk * m);
                    }
                    stiff_vector = cuReal3(dY * dY, dk * dk, dY * dk) / l2;
                    stiff_offered = true;
                }
            }
            const float l2_new = cellmath::length2<float>(M_new[0]);
            if (p.dmdt != Measure::None) {
                const float l2 = p.dmdt_old_length ? cellmath::length2<float>(M_old[0]) : l2_new;
                if (l2 != 0.0f) {
                    dmdt_vector = cuReal3(cellmath::dmdt_measure<float>(M_new[0], p.rate_only ? M_old[0] : a.sM1[idx], dT, measure_length2(cell, l2)));
                    dmdt_value = sqrtf(cellmath::length2<float>(dmdt_vector));
                    dmdt_offered = true;
                }
            }
            // The error is formed from the differences of the rows and of the step's start and
            // the predicted value, never as the difference of two states of size Ms, which
            // single precision holds to about 1e-7 of Ms only (cellmath::step_error). A cell
            // without direction is not measured; one that is not a number is.
            if (p.error != ErrorKind::None && l2_new != 0.0f) {
                float e;
                if (p.error == ErrorKind::Difference) e = fabsf(dT) * sqrtf(cellmath::length2<float>(err_sum));
                else {
                    const cuReal3 B = a.sM1[idx];
                    cuReal3 w = acc0 * dT;
                    if (p.c_m != 0.0) w += (M_old[0] - B) * static_cast<float>(p.c_m);
                    const cuReal3 v =
                        p.error == ErrorKind::Comparison ? cuReal3(err_sum * dT) : cuReal3((B - M_old[0]) * static_cast<float>(p.c_s) + acc0 * dT);
                    e = cellmath::step_error<float>(v, B, w, L[0], p.error_renormalised);
                }
                // an error that is not a number counts as the largest, as on the host
                lte_value = e / sqrtf(l2_new);
                if (lte_value != lte_value) lte_value = __int_as_float(0x7f800000);
                lte_offered = true;
            }
        }
    }

    if (p.mxh == Measure::Maximum) cu_reduce::reduction_max(mxh_value, mxh_offered, *common.pmxh);
    if (p.mxh == Measure::Average) cu_reduce::reduction_avg(mxh_vector, mxh_offered, *common.pmxh_av, *common.pavpoints);
    if (p.dmdt == Measure::Maximum) cu_reduce::reduction_max(dmdt_value, dmdt_offered, *common.pdmdt);
    if (p.dmdt == Measure::Average)
        cu_reduce::reduction_avg(dmdt_vector, dmdt_offered, *common.pdmdt_av, *common.pavpoints2);
    if (p.error != ErrorKind::None) cu_reduce::reduction_max(lte_value, lte_offered, *common.plte);
    if (stiffness) cu_reduce::reduction_avg(stiff_vector, stiff_offered, *stiff.sum, *stiff.count);
}

// M = sM1 (and M2 = sM1_2) on every non-empty cell (the judged step undone)
[[maybe_unused]] static __global__ void restore_kernel(PassArraysCUDA a)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= a.ncells || !(a.flags[idx] & NGBR_NOTEMPTY)) return;
    a.M[idx] = a.sM1[idx];
    if (a.M2 && a.sM1_2) a.M2[idx] = a.sM1_2[idx];
}

// *not_finite set to 1 when a non-empty cell of M (or M2) holds a component that is not a finite number
// (left alone otherwise)
[[maybe_unused]] static __global__ void find_not_finite_kernel(PassArraysCUDA a, int& not_finite)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= a.ncells || !(a.flags[idx] & NGBR_NOTEMPTY)) return;
    const cuReal3 m = a.M[idx];
    // s - s is 0 for a finite sum, not a number for an infinite one or one that is not a number
    float s = m.x + m.y + m.z;
    if (a.M2) {
        const cuReal3 m2 = a.M2[idx];
        s += m2.x + m2.y + m2.z;
    }
    if (!(s - s == 0.0f)) atomicExch(&not_finite, 1);
}

// Runs one pass: the rates first when the equation reads neighbours and the pass evaluates; the
// stiffness estimate only with the sums to average it into.
template <class Cell>
void run_pass(const PassArraysCUDA& a, const Cell& cell, step_engine::PassPlan p, cu_ptr<ManagedDiffEq_CommonCUDA> common,
              StiffnessSumsCUDA stiff = {})
{
    if (!stiff.sum || !stiff.count) p.stiff = step_engine::StiffKind::None;
    const std::size_t n = static_cast<std::size_t>(a.ncells);
    const bool two_phase =
        Cell::reads_neighbours && p.evaluate && a.buffer != nullptr && (sublattices_of<Cell>() == 1 || a.buffer_2 != nullptr);
    if (two_phase) cu_launch(rates_kernel<Cell>, n, a, cell);
    cu_launch(pass_kernel<Cell>, n, a, cell, p, two_phase, common, stiff);
}

} // namespace cu_step
