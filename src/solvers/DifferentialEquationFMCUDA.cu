#include "solvers/DifferentialEquationFMCUDA_kernels.h"

#include "gpu/cuVEC_VC_oper.h"
#include "meshes/ManagedMeshCUDA.h"
#include "solvers/ODEDefs.h"
#include "solvers/StepKernelCUDA.h"

namespace fm_cuda {

namespace {

using managed_mesh_detail::axis_cell;
using managed_mesh_detail::cell_centre;

// The device forms of the ferromagnetic cell equations (DifferentialEquationFM.h, fm_cells), in
// single precision: the parameters of a cell evaluated through the mesh record with their
// temperature and spatial dependence.
struct CellBase {
    CellInputs in;
    const cuReal3* M;
    const cuReal3* H;

    __device__ const ManagedMeshCUDA& mesh() const { return *in.mesh; }

    __device__ float length(int idx) const
    {
        const ManagedMeshCUDA& m = mesh();
        float Ms = m.pMs->current_value;
        m.update_parameters_mcoarse(idx, m.pMs, Ms);
        return Ms;
    }

    // the stochastic cell holding the centre of magnetic cell idx
    __device__ int stochastic_index(int idx) const
    {
        if (in.same_cells) return idx;
        const cuReal3 r = cell_centre(in.n, in.h, idx);
        const int i = axis_cell(r.x, in.h_s.x, in.n_s.x), j = axis_cell(r.y, in.h_s.y, in.n_s.y),
                  k = axis_cell(r.z, in.h_s.z, in.n_s.z);
        return i + (j + k * static_cast<int>(in.n_s.y)) * static_cast<int>(in.n_s.x);
    }

    // the temperature of the Temp cell holding the cell centre, else the base temperature
    __device__ float temperature(int idx) const
    {
        const ManagedMeshCUDA& m = mesh();
        if (!m.has_temperature()) return *m.pbase_temperature;
        return m.temperature_at(cell_centre(in.n, in.h, idx));
    }
};

// E averaged over a box of size q centred on p, each cell weighted by d - |c - p| (the host rule
// of VEC::weighted_average; the cell range found in double precision)
__device__ inline cuReal3 weighted_average(const cuVEC<cuReal3>& V, const cuReal3& p, const cuReal3& q)
{
    const float ps[3] = {p.x, p.y, p.z}, qs[3] = {q.x, q.y, q.z}, hs[3] = {V.h.x, V.h.y, V.h.z};
    const int nn[3] = {static_cast<int>(V.n.x), static_cast<int>(V.n.y), static_cast<int>(V.n.z)};
    int lo[3], hi[3];
    for (int a = 0; a < 3; a++) {
        const double f = (static_cast<double>(ps[a]) - static_cast<double>(qs[a]) / 2) / hs[a];
        const double e = (static_cast<double>(ps[a]) + static_cast<double>(qs[a]) / 2) / hs[a];
        const double first = floor(f + fmin(fabs(f) * 1e-7, 1e-4)), end = ceil(e - fmin(fabs(e) * 1e-7, 1e-4));
        lo[a] = first > 0.0 ? static_cast<int>(fmin(first, static_cast<double>(nn[a]))) : 0;
        hi[a] = end > 0.0 ? static_cast<int>(fmin(end, static_cast<double>(nn[a]))) : 0;
    }
    const cuReal3 half((V.h.x + q.x) / 2, (V.h.y + q.y) / 2, (V.h.z + q.z) / 2);
    const float d = sqrtf(cellmath::length2<float>(half));
    cuReal3 S(0.0f, 0.0f, 0.0f);
    float W = 0.0f;
    for (int k = lo[2]; k < hi[2]; k++)
        for (int j = lo[1]; j < hi[1]; j++)
            for (int i = lo[0]; i < hi[0]; i++) {
                const cuReal3 c((i + 0.5f) * V.h.x, (j + 0.5f) * V.h.y, (k + 0.5f) * V.h.z);
                const float w = d - sqrtf(cellmath::length2<float>(cuReal3(c - p)));
                S += V.quantity[i + (j + k * nn[1]) * nn[0]] * w;
                W += w;
            }
    return W != 0.0f ? cuReal3(S / W) : S;
}

// What the spin-transfer forms add: the advection (u . grad) M of the current density at the cell
// (E averaged over the magnetic cell times the conductivity of the electric cell holding its
// centre, as the CPU forms read them).
struct SpinTransfer {
    __device__ static cuReal3 current_density(const CellBase& c, int idx)
    {
        const ManagedMeshCUDA& m = c.mesh();
        if (!m.pE || !m.pelC || m.pE->n.dim() == 0 || m.pelC->n.dim() == 0) return cuReal3(0.0f, 0.0f, 0.0f);
        const cuReal3 r = cell_centre(c.in.n, c.in.h, idx);
        const cuReal3 E = weighted_average(*m.pE, r, c.in.h);
        const cuVEC_VC<float>& elC = *m.pelC;
        const int i = axis_cell(r.x, elC.h.x, elC.n.x), j = axis_cell(r.y, elC.h.y, elC.n.y), k = axis_cell(r.z, elC.h.z, elC.n.z);
        return E * elC.quantity[i + (j + k * static_cast<int>(elC.n.y)) * static_cast<int>(elC.n.x)];
    }

    __device__ static cuReal3 advection(const CellBase& c, int idx, float P, float beta, float Ms)
    {
        const cuVEC_VC<cuReal3>& M = *c.mesh().pM;
        const int32_t f = M.ngbrFlags[idx];
        cuReal3 dx(0.0f, 0.0f, 0.0f), dy = dx, dz = dx;
        if (f & NGBR_NOTEMPTY) cu_oper::derivative_rows<vc_detail::Bnd::neu, false>(M.view(), idx, f, dx, dy, dz);
        const VAL3<VAL3<float>> G(dx, dy, dz);
        const VAL3<float> u = cellmath::stt_velocity<float>(current_density(c, idx), P, beta, Ms);
        return cuReal3(cellmath::stt_advection<float>(u, G));
    }
};

// LLG (explicit form), with the spin-transfer term of a charge current (STT) and the thermal
// field weighted by sqrt(alpha) (Stochastic)
template <bool STT, bool Stochastic>
struct LLG : CellBase {
    static constexpr bool reads_neighbours = STT;

    __device__ cuReal3 rate(int idx) const
    {
        const ManagedMeshCUDA& m = mesh();
        float Ms = m.pMs->current_value, alpha = m.palpha->current_value, grel = m.pgrel->current_value;
        float P = m.pP->current_value, beta = m.pbeta->current_value;
        if constexpr (STT) m.update_parameters_mcoarse(idx, m.pMs, Ms, m.palpha, alpha, m.pgrel, grel, m.pP, P, m.pbeta, beta);
        else m.update_parameters_mcoarse(idx, m.pMs, Ms, m.palpha, alpha, m.pgrel, grel);
        cuReal3 f;
        if constexpr (Stochastic) {
            const cuReal3 Ht = H[idx] + in.H_stoch[stochastic_index(idx)] * cellmath::root_or_zero<float>(alpha);
            f = cuReal3(cellmath::llg_rate<float>(M[idx], Ht, Ms, alpha, grel));
        }
        else f = cuReal3(cellmath::llg_rate<float>(M[idx], H[idx], Ms, alpha, grel));
        if constexpr (STT) f += cuReal3(cellmath::llg_stt_term<float>(M[idx], SpinTransfer::advection(*this, idx, P, beta, Ms), Ms, alpha, beta));
        return f;
    }
};

struct LLGStatic : CellBase {
    static constexpr bool reads_neighbours = false;

    __device__ cuReal3 rate(int idx) const
    {
        const ManagedMeshCUDA& m = mesh();
        float Ms = m.pMs->current_value, grel = m.pgrel->current_value;
        m.update_parameters_mcoarse(idx, m.pMs, Ms, m.pgrel, grel);
        return cuReal3(cellmath::llg_static_rate<float>(M[idx], H[idx], Ms, grel));
    }
};

// Landau-Lifshitz-Bloch with the spin-transfer term (STT) and the thermal field and torque
// (Stochastic): the branches of the CPU form, the parameters within 0.5 K of Tc taken at
// Tc -/+ 0.5 K
template <bool STT, bool Stochastic>
struct LLB : CellBase {
    static constexpr bool reads_neighbours = STT;

    __device__ cuReal3 rate(int idx) const
    {
        constexpr float WINDOW = 0.5f;
        const ManagedMeshCUDA& m = mesh();
        const float T = temperature(idx);
        const float Tc = *m.pT_Curie;
        const float Ms0 = m.pMs->value_at_0K;
        const cuReal3 Mc = M[idx], Hc = H[idx];

        float Ms = m.pMs->current_value, alpha = m.palpha->current_value, grel = m.pgrel->current_value,
              chi = m.psusrel->current_value, P = m.pP->current_value, beta = m.pbeta->current_value;
        float alpha_par;
        cuReal3 Hl;
        auto at = [&](float Tw, bool with_Ms) {
            if (with_Ms) Ms = m.pMs->get(Tw);
            alpha = m.palpha->get(Tw);
            grel = m.pgrel->get(Tw);
            chi = m.psusrel->get(Tw);
            if constexpr (STT) {
                P = m.pP->get(Tw);
                beta = m.pbeta->get(Tw);
            }
        };
        auto at_cell = [&](bool with_Ms) {
            if (with_Ms) m.update_parameters_mcoarse(idx, m.pMs, Ms);
            if constexpr (STT) m.update_parameters_mcoarse(idx, m.palpha, alpha, m.pgrel, grel, m.psusrel, chi, m.pP, P, m.pbeta, beta);
            else m.update_parameters_mcoarse(idx, m.palpha, alpha, m.pgrel, grel, m.psusrel, chi);
        };
        if (T > Tc) {
            if (T >= Tc + WINDOW) at_cell(false);
            else at(Tc + WINDOW, false);
            alpha_par = alpha;
            if (Stochastic && T < Tc + WINDOW) Hl = cuReal3(cellmath::llb_field_near_Tc<float>(Mc, chi, Ms0));
            else {
                const float mm = sqrtf(cellmath::length2<float>(Mc)) / Ms0;
                Hl = cuReal3(cellmath::llb_field_above_Tc<float>(Mc, mm, T, Tc, chi, Ms0));
            }
        }
        else {
            if (T <= Tc - WINDOW) at_cell(true);
            else at(Tc - WINDOW, true);
            alpha_par = 2.0f * (m.palpha->value_at_0K - alpha);
            Hl = cuReal3(cellmath::llb_field_below_Tc<float>(Mc, Ms, chi, Ms0));
        }

        cuReal3 f;
        if constexpr (Stochastic) {
            const int s = stochastic_index(idx);
            cuReal3 Ht = Hc;
            if (alpha != 0.0f) Ht += in.H_stoch[s] * (cellmath::root_or_zero<float>(alpha - alpha_par) / alpha);
            const cuReal3 torque = in.Torque_stoch ? in.Torque_stoch[s] : cuReal3(0.0f, 0.0f, 0.0f);
            f = cuReal3(cellmath::llb_rate<float>(Mc, Hc, Ht, Hl, Ms0, alpha, alpha_par, grel)) +
                torque * cellmath::root_or_zero<float>(alpha_par);
        }
        else f = cuReal3(cellmath::llb_rate<float>(Mc, Hc, Hc, Hl, Ms0, alpha, alpha_par, grel));
        if constexpr (STT) f += cuReal3(cellmath::llb_stt_term<float>(Mc, SpinTransfer::advection(*this, idx, P, beta, Ms), Ms0, alpha, beta));
        return f;
    }
};

template <class Cell>
void run(const cu_step::PassArraysCUDA& a, const CellInputs& in, const step_engine::PassPlan& plan,
         cu_ptr<ManagedDiffEq_CommonCUDA> common, const cu_step::StiffnessSumsCUDA& stiff)
{
    Cell cell;
    cell.in = in;
    cell.M = a.M;
    cell.H = a.Heff;
    cu_step::run_pass(a, cell, plan, common, stiff);
}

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
    const float V = in.h_s.x * in.h_s.y * in.h_s.z;
    const unsigned draw = static_cast<unsigned>(idx);
    const float sigma = cellmath::thermal_field_amplitude<float>(T, Ms0, dt, grel0, V);
    const float gx = prng.gaussian(draw);
    const float gy = prng.gaussian(draw);
    const float gz = prng.gaussian(draw);
    field[idx] = cuReal3(gx, gy, gz) * sigma;
    if (!torque) return;
    const float sigma_t = cellmath::thermal_torque_amplitude<float>(T, Ms0, dt, grel0, V);
    const float tx = prng.gaussian(draw);
    const float ty = prng.gaussian(draw);
    const float tz = prng.gaussian(draw);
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

    float ss = 0.0f, yy = 0.0f, sy = 0.0f, mxh = 0.0f, dmdt = 0.0f;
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
    const bool noise = inputs.H_stoch != nullptr;
    if (family == Family::LLGStatic) {
        run<LLGStatic>(arrays, inputs, plan, common, stiff);
        return;
    }
    const bool llb = family == Family::LLB;
    if (stt && noise) llb ? run<LLB<true, true>>(arrays, inputs, plan, common, stiff) : run<LLG<true, true>>(arrays, inputs, plan, common, stiff);
    else if (stt) llb ? run<LLB<true, false>>(arrays, inputs, plan, common, stiff) : run<LLG<true, false>>(arrays, inputs, plan, common, stiff);
    else if (noise) llb ? run<LLB<false, true>>(arrays, inputs, plan, common, stiff) : run<LLG<false, true>>(arrays, inputs, plan, common, stiff);
    else llb ? run<LLB<false, false>>(arrays, inputs, plan, common, stiff) : run<LLG<false, false>>(arrays, inputs, plan, common, stiff);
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
