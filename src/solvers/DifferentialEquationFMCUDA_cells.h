#pragma once

// The device forms of the ferromagnetic cell equations and the pass that runs one of them, shared
// by the files that compile the passes of the LLG and LLB families (each family, with and without
// the spin-transfer term, in a file of its own so that the compiler builds them side by side).

#include "gpu/cuVEC_VC_oper.h"
#include "meshes/ManagedMeshCUDA.h"
#include "solvers/DifferentialEquationFMCUDA_kernels.h"
#include "solvers/ODEDefs.h"
#include "solvers/StepKernelCUDA.h"

namespace fm_cuda::cells {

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

// The thermal amplitudes of a stochastic cell of size h, formed in double precision: a product
// such as dT mu0 V for a nanometre cell and a femtosecond step lies below the range of float.
__device__ inline float thermal_field_sigma(float T, float Ms0, float dt, float grel0, const cuReal3& h)
{
    const double V = static_cast<double>(h.x) * h.y * h.z;
    return static_cast<float>(cellmath::thermal_field_amplitude<double>(T, Ms0, dt, grel0, V));
}

__device__ inline float thermal_torque_sigma(float T, float Ms0, float dt, float grel0, const cuReal3& h)
{
    const double V = static_cast<double>(h.x) * h.y * h.z;
    return static_cast<float>(cellmath::thermal_torque_amplitude<double>(T, Ms0, dt, grel0, V));
}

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

    // the first derivatives of M at a cell (Neumann boundaries), rows d/dx, d/dy, d/dz
    __device__ static VAL3<VAL3<float>> gradient(const cuVEC_VC<cuReal3>& M, int idx)
    {
        const int32_t f = M.ngbrFlags[idx];
        cuReal3 dx(0.0f, 0.0f, 0.0f), dy = dx, dz = dx;
        if (f & NGBR_NOTEMPTY) cu_oper::derivative_rows<vc_detail::Bnd::neu, false>(M.view(), idx, f, dx, dy, dz);
        return VAL3<VAL3<float>>(dx, dy, dz);
    }

    __device__ static cuReal3 advection(const CellBase& c, int idx, float P, float beta, float Ms)
    {
        const VAL3<float> u = cellmath::stt_velocity<float>(current_density(c, idx), P, beta, Ms);
        return cuReal3(cellmath::stt_advection<float>(u, gradient(*c.mesh().pM, idx)));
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

// The passes of one family over the cell form with or without the thermal terms (noise), each
// defined in a file of its own.
struct PassCall {
    const cu_step::PassArraysCUDA& arrays;
    const CellInputs& inputs;
    const step_engine::PassPlan& plan;
    cu_ptr<ManagedDiffEq_CommonCUDA> common;
    const cu_step::StiffnessSumsCUDA& stiff;

    template <class Cell>
    void run() const { cells::run<Cell>(arrays, inputs, plan, common, stiff); }
};
void run_llg(const PassCall& call, bool noise);      // DifferentialEquationFMCUDA_LLG.cu (and LLGStatic)
void run_llg_stt(const PassCall& call, bool noise);  // DifferentialEquationFMCUDA_LLG_STT.cu
void run_llg_static(const PassCall& call);          // DifferentialEquationFMCUDA_LLG.cu
// the LLB passes, the largest, one form a file: DifferentialEquationFMCUDA_LLB(_STT)(_Noise).cu
void run_llb(const PassCall& call);
void run_llb_noise(const PassCall& call);
void run_llb_stt(const PassCall& call);
void run_llb_stt_noise(const PassCall& call);

} // namespace fm_cuda::cells
