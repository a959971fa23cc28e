// The atomistic equation twin's kernels: the step engine's pass over the atomistic device cell
// equation (the rates from M1 and Heff1, the lengths the local mu_s, the measures divided by
// c = muB / (hx hy hz) as well), steepest descent, the restore, the renormalisation and the
// thermal field.

#include "atomistic/Atom_DifferentialEquationCubicCUDA_kernels.h"
#include "atomistic/Atom_ThermalAmplitude.h"
#include "atomistic/ManagedAtom_MeshCUDA.h"
#include "solvers/ODEDefs.h"
#include "solvers/StepKernelCUDA.h"

namespace atom_cuda {

namespace kernels {

// The atomistic cell equation in single precision (atom_cells::LLGFamily, LLGStatic): a moment
// whose local mu_s is 0 has no direction and no rate; the stochastic form weights the thermal
// field by sqrt(alpha) in both cross products.
struct AtomCell {
    static constexpr bool reads_neighbours = false;
    static constexpr bool keeps_zero_length = true;

    AtomCellInputs in;
    const cuReal3* M;
    const cuReal3* H;
    float measure_c;

    __device__ float length(int idx) const
    {
        const ManagedAtom_MeshCUDA& m = *in.mesh;
        float mu = m.pmu_s->current_value;
        m.update_parameters_mcoarse(idx, m.pmu_s, mu);
        return mu;
    }

    __device__ cuReal3 rate(int idx) const
    {
        const ManagedAtom_MeshCUDA& m = *in.mesh;
        float mu = m.pmu_s->current_value, alpha = m.palpha->current_value, grel = m.pgrel->current_value;
        m.update_parameters_mcoarse(idx, m.pmu_s, mu, m.palpha, alpha, m.pgrel, grel);
        if (mu == 0.0f) return cuReal3(0.0f, 0.0f, 0.0f);
        switch (in.equation) {
        case AtomEquation::LLGStatic: return cuReal3(cellmath::llg_static_rate<float>(M[idx], H[idx], mu, grel));
        case AtomEquation::SLLG: {
            const cuReal3 Ht = H[idx] + in.H_thermal[idx] * cellmath::root_or_zero<float>(alpha);
            return cuReal3(cellmath::llg_rate<float>(M[idx], Ht, mu, alpha, grel));
        }
        default: return cuReal3(cellmath::llg_rate<float>(M[idx], H[idx], mu, alpha, grel));
        }
    }
};

__global__ void restore_kernel(cu_step::PassArraysCUDA a)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (cu_step::evolving(a, idx)) a.M[idx] = a.sM1[idx];
}

__global__ void renormalize_kernel(cu_step::PassArraysCUDA a, ManagedAtom_MeshCUDA& mesh)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= a.ncells || !(a.flags[idx] & NGBR_NOTEMPTY)) return;
    float mu = mesh.pmu_s->current_value;
    mesh.update_parameters_mcoarse(idx, mesh.pmu_s, mu);
    if (mu != 0.0f) a.M[idx] = cuReal3(cellmath::renormalised<float>(a.M[idx], mu));
}

__global__ void thermal_field_kernel(cuTavikRand& prng, ManagedAtom_MeshCUDA& mesh, cuReal3* field, int ncells, float grel0,
                                     float& dt)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= ncells) return;
    float mu = mesh.pmu_s->current_value;
    mesh.update_parameters_mcoarse(idx, mesh.pmu_s, mu);
    const float T = mesh.moment_temperature(idx);
    // the amplitude formed in double precision: kB T / (mu0 muB ...) leaves the range of float
    const float sigma = static_cast<float>(atom_cells::thermal_amplitude<double>(T, grel0, mu, dt));
    cuTavikRand::Stream draws(prng, static_cast<unsigned>(idx));
    const float gx = draws.gaussian();
    const float gy = draws.gaussian();
    const float gz = draws.gaussian();
    field[idx] = cuReal3(gx, gy, gz) * sigma;
}

// Steepest descent on the moments (step_engine::run_sd_on with the atomistic cell): mu_s and grel
// at the cell; a moment whose mu_s is 0 is left as it is; the measures divided by c as well.
__global__ void sd_kernel(cu_step::PassArraysCUDA a, AtomCell cell, cu_step::SDPass pass, float dT, bool with_mxh,
                          bool with_dmdt, ManagedDiffEq_CommonCUDA& common)
{
    using cu_step::SDPass;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    constexpr float gamma = static_cast<float>(ode_constants::GAMMA);
    const float nonzero = static_cast<float>(ode_constants::NONZERO);
    const int fl = idx < a.ncells ? a.flags[idx] : 0;
    cuReal3* g = a.sEval[0];

    float ss = 0.0f, yy = 0.0f, sy = 0.0f, turn = 0.0f, mxh = 0.0f, dmdt = 0.0f;
    bool summed = false, mxh_offered = false, dmdt_offered = false;
    if (fl & NGBR_NOTEMPTY) {
        const ManagedAtom_MeshCUDA& m = *cell.in.mesh;
        float mu = m.pmu_s->current_value, grel = m.pgrel->current_value;
        m.update_parameters_mcoarse(idx, m.pmu_s, mu, m.pgrel, grel);
        const cuReal3 Mc = a.M[idx], Hc = a.Heff[idx];
        if (fl & NGBR_SKIPCELL) {
            if (pass != SDPass::BB && mu != 0.0f) a.M[idx] = cuReal3(cellmath::renormalised<float>(Mc, mu));
        }
        else if (mu != 0.0f) {
            const float tau = dT * gamma * grel;
            switch (pass) {
            case SDPass::Start:
                g[idx] = cuReal3(cellmath::sd_descent<float>(Mc, Hc, mu));
                a.sM1[idx] = Mc;
                a.M[idx] = cuReal3(cellmath::sd_step<float>(Mc, Hc, mu, tau));
                break;
            case SDPass::BB: {
                const cuReal3 gc = cuReal3(cellmath::sd_descent<float>(Mc, Hc, mu));
                // the differences scaled by 1e-6, so that their products stay within float range
                const cuReal3 ds = (Mc - a.sM1[idx]) * 1e-6f, dy = (gc - g[idx]) * 1e-6f;
                g[idx] = gc;
                a.sM1[idx] = Mc;
                ss = ds * ds;
                yy = dy * dy;
                sy = ds * dy;
                turn = cellmath::sd_turn_rate<float>(gc, mu, grel);
                summed = true;
                break;
            }
            case SDPass::Advance: {
                const bool moving = fabsf(grel) > nonzero;
                if (with_mxh && moving) {
                    const float l = sqrtf(cellmath::length2<float>(Mc));
                    if (l != 0.0f) {
                        mxh = sqrtf(cellmath::length2<float>(cuReal3((Mc / mu) ^ Hc))) / (l * cell.measure_c);
                        mxh_offered = true;
                    }
                }
                const cuReal3 Mn = cuReal3(cellmath::sd_step<float>(Mc, Hc, mu, tau));
                a.M[idx] = Mn;
                if (with_dmdt && moving) {
                    const float l2 = cellmath::length2<float>(Mn);
                    if (l2 != 0.0f) {
                        const cuReal3 d = Mn - a.sM1[idx];
                        dmdt = dT != 0.0f ? sqrtf(cellmath::length2<float>(d)) / (l2 * cell.measure_c * dT * gamma * grel) : 0.0f;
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

AtomCell make_cell(const cu_step::PassArraysCUDA& a, const AtomCellInputs& in)
{
    AtomCell cell;
    cell.in = in;
    cell.M = a.M;
    cell.H = a.Heff;
    cell.measure_c = in.measure_c;
    return cell;
}

} // namespace kernels

using namespace kernels;

void launch_pass(const cu_step::PassArraysCUDA& arrays, const AtomCellInputs& inputs, const step_engine::PassPlan& plan,
                 cu_ptr<ManagedDiffEq_CommonCUDA> common)
{
    cu_step::run_pass(arrays, make_cell(arrays, inputs), plan, common);
}

void launch_sd(cu_step::SDPass pass, const cu_step::PassArraysCUDA& arrays, const AtomCellInputs& inputs, float dT,
               bool with_mxh, bool with_dmdt, cu_ptr<ManagedDiffEq_CommonCUDA> common)
{
    cu_launch(sd_kernel, static_cast<std::size_t>(arrays.ncells), arrays, make_cell(arrays, inputs), pass, dT, with_mxh,
              with_dmdt, common);
}

void launch_restore(const cu_step::PassArraysCUDA& arrays)
{
    cu_launch(restore_kernel, static_cast<std::size_t>(arrays.ncells), arrays);
}

void launch_renormalize(const cu_step::PassArraysCUDA& arrays, cu_ptr<ManagedAtom_MeshCUDA> mesh)
{
    cu_launch(renormalize_kernel, static_cast<std::size_t>(arrays.ncells), arrays, mesh);
}

void launch_thermal_field(cu_ptr<cuTavikRand> prng, cu_ptr<ManagedAtom_MeshCUDA> mesh, cuReal3* field, int ncells,
                          float grel0, cu_ptr<float> dt)
{
    cu_launch(thermal_field_kernel, static_cast<std::size_t>(ncells), prng, mesh, field, ncells, grel0, dt);
}

} // namespace atom_cuda
