// The ferromagnetic equation twin's kernels besides the passes of the cell equations (those are
// in DifferentialEquationFMCUDA_LLG.cu, _LLG_STT.cu and the four _LLB files): the selection of the
// equation, the renormalisation, the thermal fields and steepest descent.

#include "solvers/DifferentialEquationFMCUDA_cells.h"

namespace fm_cuda {

namespace {

using managed_mesh_detail::axis_cell;
using managed_mesh_detail::cell_centre;

__global__ void set_ODEFunc_pointers(ManagedDiffEqFMCUDA& record)
{
    if (threadIdx.x != 0) return;
    const int id = *record.psetODE;
    // every equation id names its own function; any other value integrates LLG
    record.ode_index = (id >= 0 && id < ODE_COUNT) ? id : static_cast<int>(ODE_LLG);
}

__global__ void renormalize_kernel(cu_step::PassArraysCUDA a, ManagedMeshCUDA& mesh)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= a.ncells || !(a.flags[idx] & NGBR_NOTEMPTY)) return;
    float Ms = mesh.pMs->current_value;
    mesh.update_parameters_mcoarse(idx, mesh.pMs, Ms);
    if (Ms != 0.0f) a.M[idx] = cuReal3(cellmath::renormalised<float>(a.M[idx], Ms));
}

__global__ void thermal_field_kernel(cuTavikRand& prng, CellInputs in, cuReal3* field, cuReal3* torque, const int* flags,
                                     float& dt)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= static_cast<int>(in.n_s.dim())) return;
    const ManagedMeshCUDA& m = *in.mesh;
    const cuReal3 p = cell_centre(in.n_s, in.h_s, idx);
    const int i = axis_cell(p.x, in.h.x, in.n.x), j = axis_cell(p.y, in.h.y, in.n.y), k = axis_cell(p.z, in.h.z, in.n.z);
    const int mcell = i + (j + k * static_cast<int>(in.n.y)) * static_cast<int>(in.n.x);
    if ((flags[mcell] & (NGBR_NOTEMPTY | NGBR_SKIPCELL)) != NGBR_NOTEMPTY) return;
    const float T = m.has_temperature() ? m.temperature_at(p) : *m.pbase_temperature;
    const float Ms0 = m.pMs->value_at_0K, grel0 = m.pgrel->value_at_0K;
    // the cell's own stream: its draws do not depend on the order in which cells run
    cuTavikRand::Stream draws(prng, static_cast<unsigned>(idx));
    const float sigma = cells::thermal_field_sigma(T, Ms0, dt, grel0, in.h_s);
    const float gx = draws.gaussian();
    const float gy = draws.gaussian();
    const float gz = draws.gaussian();
    field[idx] = cuReal3(gx, gy, gz) * sigma;
    if (!torque) return;
    const float sigma_t = cells::thermal_torque_sigma(T, Ms0, dt, grel0, in.h_s);
    const float tx = draws.gaussian();
    const float ty = draws.gaussian();
    const float tz = draws.gaussian();
    torque[idx] = cuReal3(tx, ty, tz) * sigma_t;
}

// Steepest descent (step_engine::run_sd_on for one sub-lattice): the length and gyromagnetic
// ratio at the cell; a cell whose Ms is 0 has no direction and is left as it is.
struct SDCell {
    CellInputs in;
    __device__ void parameters(int idx, float& Ms, float& grel) const
    {
        const ManagedMeshCUDA& m = *in.mesh;
        Ms = m.pMs->current_value;
        grel = m.pgrel->current_value;
        m.update_parameters_mcoarse(idx, m.pMs, Ms, m.pgrel, grel);
    }
};

__global__ void sd_kernel(cu_step::PassArraysCUDA a, SDCell cell, SDPass pass, float dT, bool with_mxh, bool with_dmdt,
                          ManagedDiffEq_CommonCUDA& common)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    constexpr float gamma = static_cast<float>(ode_constants::GAMMA);
    const float nonzero = static_cast<float>(ode_constants::NONZERO);
    const int fl = idx < a.ncells ? a.flags[idx] : 0;
    cuReal3* g = a.sEval[0];

    float ss = 0.0f, yy = 0.0f, sy = 0.0f, turn = 0.0f, mxh = 0.0f, dmdt = 0.0f;
    bool summed = false, mxh_offered = false, dmdt_offered = false;
    if (fl & NGBR_NOTEMPTY) {
        float Ms, grel;
        cell.parameters(idx, Ms, grel);
        const cuReal3 Mc = a.M[idx], Hc = a.Heff[idx];
        if (fl & NGBR_SKIPCELL) {
            if (pass != SDPass::BB && Ms != 0.0f) a.M[idx] = cuReal3(cellmath::renormalised<float>(Mc, Ms));
        }
        else if (Ms != 0.0f) {
            const float tau = dT * gamma * grel;
            switch (pass) {
            case SDPass::Start:
                g[idx] = cuReal3(cellmath::sd_descent<float>(Mc, Hc, Ms));
                a.sM1[idx] = Mc;
                a.M[idx] = cuReal3(cellmath::sd_step<float>(Mc, Hc, Ms, tau));
                break;
            case SDPass::BB: {
                const cuReal3 gc = cuReal3(cellmath::sd_descent<float>(Mc, Hc, Ms));
                // the differences scaled by 1e-6, so that their products stay within float range
                const cuReal3 ds = (Mc - a.sM1[idx]) * 1e-6f, dy = (gc - g[idx]) * 1e-6f;
                g[idx] = gc;
                a.sM1[idx] = Mc;
                ss = ds * ds;
                yy = dy * dy;
                sy = ds * dy;
                turn = cellmath::sd_turn_rate<float>(gc, Ms, grel);
                summed = true;
                break;
            }
            case SDPass::Advance: {
                const bool moving = fabsf(grel) > nonzero;
                if (with_mxh && moving) {
                    const float l = sqrtf(cellmath::length2<float>(Mc));
                    if (l != 0.0f) {
                        mxh = sqrtf(cellmath::length2<float>(cuReal3((Mc / Ms) ^ Hc))) / l;
                        mxh_offered = true;
                    }
                }
                const cuReal3 Mn = cuReal3(cellmath::sd_step<float>(Mc, Hc, Ms, tau));
                a.M[idx] = Mn;
                if (with_dmdt && moving) {
                    const float l2 = cellmath::length2<float>(Mn);
                    if (l2 != 0.0f) {
                        const cuReal3 d = Mn - a.sM1[idx];
                        dmdt = dT != 0.0f ? sqrtf(cellmath::length2<float>(d)) / (l2 * dT * gamma * grel) : 0.0f;
                        dmdt_offered = true;
                    }
                }
                break;
            }
            }
        }
    }
    if (pass == SDPass::BB) {
        cu_reduce::reduction_sum(ss, summed, *common.pSD_sum1);
        cu_reduce::reduction_sum(yy, summed, *common.pSD_sum2);
        cu_reduce::reduction_sum(sy, summed, *common.pSD_sum3);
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
    const bool noise = inputs.H_stoch != nullptr;
    if (family == Family::LLGStatic) cells::run_llg_static(call);
    else if (family == Family::LLB) {
        if (stt) noise ? cells::run_llb_stt_noise(call) : cells::run_llb_stt(call);
        else noise ? cells::run_llb_noise(call) : cells::run_llb(call);
    }
    else stt ? cells::run_llg_stt(call, noise) : cells::run_llg(call, noise);
}

void launch_set_ODEFunc_pointers(cu_ptr<ManagedDiffEqFMCUDA> record)
{
    TAVIK_LAUNCH(set_ODEFunc_pointers, dim3(1), dim3(1), record);
}

void launch_renormalize(const cu_step::PassArraysCUDA& arrays, cu_ptr<ManagedMeshCUDA> mesh)
{
    cu_launch(renormalize_kernel, static_cast<std::size_t>(arrays.ncells), arrays, mesh);
}

void launch_thermal_field(cu_ptr<cuTavikRand> prng, const CellInputs& inputs, cuReal3* field, cuReal3* torque,
                          const int* flags, cu_ptr<float> dt)
{
    cu_launch(thermal_field_kernel, inputs.n_s.dim(), prng, inputs, field, torque, flags, dt);
}

void launch_sd(SDPass pass, const cu_step::PassArraysCUDA& arrays, const CellInputs& inputs, float dT, bool with_mxh,
               bool with_dmdt, cu_ptr<ManagedDiffEq_CommonCUDA> common)
{
    const SDCell cell{inputs};
    cu_launch(sd_kernel, static_cast<std::size_t>(arrays.ncells), arrays, cell, pass, dT, with_mxh, with_dmdt, common);
}

} // namespace fm_cuda
