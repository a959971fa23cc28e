// The antiferromagnetic equation twin's kernels besides the passes of the cell equations (those
// are in DifferentialEquationAFMCUDA_LLG.cu, _LLG_STT.cu and the four _LLB files): the selection
// of the equation, the renormalisation, the thermal fields and steepest descent.

#include "solvers/DifferentialEquationAFMCUDA_cells.h"

namespace afm_cuda {

namespace {

using managed_mesh_detail::cell_centre;

__global__ void set_ODEFunc_pointers(ManagedDiffEqAFMCUDA& record)
{
    if (threadIdx.x != 0) return;
    const int id = *record.psetODE;
    // every equation id names its own function; any other value integrates LLG
    record.ode_index = (id >= 0 && id < ODE_COUNT) ? id : static_cast<int>(ODE_LLG);
}

// the lengths of both sublattices at a cell
__device__ inline void cell_lengths(const ManagedMeshCUDA& mesh, int idx, float (&Ms)[2])
{
    auto v = mesh.pMs_AFM->current_value;
    mesh.update_parameters_mcoarse(idx, mesh.pMs_AFM, v);
    Ms[0] = v.x;
    Ms[1] = v.y;
}

__global__ void renormalize_kernel(cu_step::PassArraysCUDA a, ManagedMeshCUDA& mesh)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= a.ncells || !(a.flags[idx] & NGBR_NOTEMPTY)) return;
    float Ms[2];
    cell_lengths(mesh, idx, Ms);
    if (Ms[0] != 0.0f) a.M[idx] = cuReal3(cellmath::renormalised<float>(a.M[idx], Ms[0]));
    if (Ms[1] != 0.0f) a.M2[idx] = cuReal3(cellmath::renormalised<float>(a.M2[idx], Ms[1]));
}

// One thread per stochastic cell, filled whatever the magnetisation cells under it hold (as on
// the host); the deviates of sublattice A come first, then those of B, fields before torques.
__global__ void thermal_field_kernel(cuTavikRand& prng, CellInputs in, cuReal3* field, cuReal3* field2, cuReal3* torque,
                                     cuReal3* torque2, float& dt)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= static_cast<int>(in.n_s.dim())) return;
    const ManagedMeshCUDA& m = *in.mesh;
    const auto g0 = m.pgrel_AFM->value_at_0K;
    const float nonzero = static_cast<float>(ode_constants::NONZERO);
    if (fabsf(g0.x + g0.y) <= nonzero) return;
    const auto Ms0 = m.pMs_AFM->value_at_0K;
    const float grel0[2] = {g0.x, g0.y}, Ms0_i[2] = {Ms0.x, Ms0.y};
    // a sublattice whose own grel is zero has no thermal field (its amplitude would be infinite)
    const bool on[2] = {fabsf(g0.x) > nonzero, fabsf(g0.y) > nonzero};
    const cuReal3 p = cell_centre(in.n_s, in.h_s, idx);
    const float T = m.has_temperature() ? m.temperature_at(p) : *m.pbase_temperature;
    cuReal3* fields[2] = {field, field2};
    cuReal3* torques[2] = {torque, torque2};
    // the cell's own stream: its draws do not depend on the order in which cells run
    cuTavikRand::Stream draws(prng, static_cast<unsigned>(idx));
    for (int i = 0; i < 2; i++) {
        if (!on[i]) continue;
        const float sigma = fm_cuda::cells::thermal_field_sigma(T, Ms0_i[i], dt, grel0[i], in.h_s);
        const float gx = draws.gaussian();
        const float gy = draws.gaussian();
        const float gz = draws.gaussian();
        fields[i][idx] = cuReal3(gx, gy, gz) * sigma;
    }
    if (!torque || !torque2) return;
    for (int i = 0; i < 2; i++) {
        if (!on[i]) continue;
        const float sigma_t = fm_cuda::cells::thermal_torque_sigma(T, Ms0_i[i], dt, grel0[i], in.h_s);
        const float tx = draws.gaussian();
        const float ty = draws.gaussian();
        const float tz = draws.gaussian();
        torques[i][idx] = cuReal3(tx, ty, tz) * sigma_t;
    }
}

// Steepest descent (step_engine::run_sd_on for two sublattices): both sublattices step with the
// first component of grel_AFM; a sublattice whose Ms is 0 at a cell has no direction there and is
// left as it is; only sublattice A is measured.
__global__ void sd_kernel(cu_step::PassArraysCUDA a, CellInputs in, cu_step::SDPass pass, float dT, bool with_mxh,
                          bool with_dmdt, ManagedDiffEq_CommonCUDA& common)
{
    using cu_step::SDPass;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    constexpr float gamma = static_cast<float>(ode_constants::GAMMA);
    const float nonzero = static_cast<float>(ode_constants::NONZERO);
    const int fl = idx < a.ncells ? a.flags[idx] : 0;
    cuReal3* Ms_arrays[2] = {a.M, a.M2};
    cuReal3* sM1[2] = {a.sM1, a.sM1_2};
    cuReal3* g[2] = {a.sEval[0], a.sEval_2[0]};
    const cuReal3* H[2] = {a.Heff, a.Heff2};

    float sums[2][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    float turn = 0.0f, mxh = 0.0f, dmdt = 0.0f;
    bool summed = false, mxh_offered = false, dmdt_offered = false;
    if (fl & NGBR_NOTEMPTY) {
        const ManagedMeshCUDA& m = *in.mesh;
        float Ms[2];
        cell_lengths(m, idx, Ms);
        auto grel_pair = m.pgrel_AFM->current_value;
        m.update_parameters_mcoarse(idx, m.pgrel_AFM, grel_pair);
        const float grel = grel_pair.x;
        if (fl & NGBR_SKIPCELL) {
            if (pass != SDPass::BB)
                for (int s = 0; s < 2; s++)
                    if (Ms[s] != 0.0f) Ms_arrays[s][idx] = cuReal3(cellmath::renormalised<float>(Ms_arrays[s][idx], Ms[s]));
        }
        else {
            const float tau = dT * gamma * grel;
            const bool moving = fabsf(grel) > nonzero;
            for (int s = 0; s < 2; s++) {
                if (Ms[s] == 0.0f) continue;
                const cuReal3 Mc = Ms_arrays[s][idx], Hc = H[s][idx];
                switch (pass) {
                case SDPass::Start:
                    g[s][idx] = cuReal3(cellmath::sd_descent<float>(Mc, Hc, Ms[s]));
                    sM1[s][idx] = Mc;
                    Ms_arrays[s][idx] = cuReal3(cellmath::sd_step<float>(Mc, Hc, Ms[s], tau));
                    break;
                case SDPass::BB: {
                    const cuReal3 gc = cuReal3(cellmath::sd_descent<float>(Mc, Hc, Ms[s]));
                    // the differences scaled by 1e-6, so that their products stay within float range
                    const cuReal3 ds = (Mc - sM1[s][idx]) * 1e-6f, dy = (gc - g[s][idx]) * 1e-6f;
                    g[s][idx] = gc;
                    sM1[s][idx] = Mc;
                    sums[s][0] = ds * ds;
                    sums[s][1] = dy * dy;
                    sums[s][2] = ds * dy;
                    turn = fmaxf(turn, cellmath::sd_turn_rate<float>(gc, Ms[s], grel));
                    summed = true;
                    break;
                }
                case SDPass::Advance: {
                    if (s == 0 && with_mxh && moving) {
                        const float l = sqrtf(cellmath::length2<float>(Mc));
                        if (l != 0.0f) {
                            mxh = sqrtf(cellmath::length2<float>(cuReal3((Mc / Ms[0]) ^ Hc))) / l;
                            mxh_offered = true;
                        }
                    }
                    const cuReal3 Mn = cuReal3(cellmath::sd_step<float>(Mc, Hc, Ms[s], tau));
                    Ms_arrays[s][idx] = Mn;
                    if (s == 0 && with_dmdt && moving) {
                        const float l2 = cellmath::length2<float>(Mn);
                        if (l2 != 0.0f) {
                            const cuReal3 d = Mn - sM1[0][idx];
                            dmdt = dT != 0.0f ? sqrtf(cellmath::length2<float>(d)) / (l2 * dT * gamma * grel) : 0.0f;
                            dmdt_offered = true;
                        }
                    }
                    break;
                }
                }
            }
        }
    }
    if (pass == SDPass::BB) {
        cu_reduce::reduction_sum(sums[0][0], summed, *common.pSD_sum1);
        cu_reduce::reduction_sum(sums[0][1], summed, *common.pSD_sum2);
        cu_reduce::reduction_sum(sums[0][2], summed, *common.pSD_sum3);
        cu_reduce::reduction_sum(sums[1][0], summed, *common.pSD_sum1_2);
        cu_reduce::reduction_sum(sums[1][1], summed, *common.pSD_sum2_2);
        cu_reduce::reduction_sum(sums[1][2], summed, *common.pSD_sum3_2);
        cu_reduce::reduction_max(turn, summed, *common.pSD_turn);
    }
    if (pass == SDPass::Advance) {
        if (with_mxh) cu_reduce::reduction_max(mxh, mxh_offered, *common.pmxh);
        if (with_dmdt) cu_reduce::reduction_max(dmdt, dmdt_offered, *common.pdmdt);
    }
}

} // namespace

void launch_pass(Family family, bool stt, const cu_step::PassArraysCUDA& arrays, const CellInputs& inputs,
                 const step_engine::PassPlan& plan, cu_ptr<ManagedDiffEq_CommonCUDA> common,
                 const cu_step::StiffnessSumsCUDA& stiff)
{
    const cells::PassCall call{arrays, inputs, plan, common, stiff};
    const bool noise = inputs.H_stoch != nullptr && inputs.H_stoch_2 != nullptr;
    if (family == Family::LLGStatic) cells::run_llg_static(call);
    else if (family == Family::LLB) {
        if (stt) noise ? cells::run_llb_stt_noise(call) : cells::run_llb_stt(call);
        else noise ? cells::run_llb_noise(call) : cells::run_llb(call);
    }
    else stt ? cells::run_llg_stt(call, noise) : cells::run_llg(call, noise);
}

void launch_set_ODEFunc_pointers(cu_ptr<ManagedDiffEqAFMCUDA> record)
{
    TAVIK_LAUNCH(set_ODEFunc_pointers, dim3(1), dim3(1), record);
}

void launch_renormalize(const cu_step::PassArraysCUDA& arrays, cu_ptr<ManagedMeshCUDA> mesh)
{
    if (!arrays.M2) return;
    cu_launch(renormalize_kernel, static_cast<std::size_t>(arrays.ncells), arrays, mesh);
}

void launch_thermal_field(cu_ptr<cuTavikRand> prng, const CellInputs& inputs, cuReal3* field, cuReal3* field2,
                          cuReal3* torque, cuReal3* torque2, cu_ptr<float> dt)
{
    cu_launch(thermal_field_kernel, inputs.n_s.dim(), prng, inputs, field, field2, torque, torque2, dt);
}

void launch_sd(cu_step::SDPass pass, const cu_step::PassArraysCUDA& arrays, const CellInputs& inputs, float dT, bool with_mxh,
               bool with_dmdt, cu_ptr<ManagedDiffEq_CommonCUDA> common)
{
    cu_launch(sd_kernel, static_cast<std::size_t>(arrays.ncells), arrays, inputs, pass, dT, with_mxh, with_dmdt, common);
}

} // namespace afm_cuda
