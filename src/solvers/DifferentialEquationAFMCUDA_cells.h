#pragma once

// The device forms of the two-sublattice cell equations (DifferentialEquationAFM.h, afm_cells)
// and the pass that runs one of them, shared by the files that compile the passes of the LLG and
// LLB families. Each sublattice takes its own components of the parameter pairs (Ms_AFM,
// alpha_AFM, grel_AFM, susrel_AFM), evaluated at the cell through the mesh record with their
// temperature and spatial dependence, in single precision.

#include "solvers/DifferentialEquationAFMCUDA_kernels.h"
#include "solvers/DifferentialEquationFMCUDA_cells.h"

namespace afm_cuda::cells {

using fm_cuda::cells::SpinTransfer;

struct AFMCellBase : fm_cuda::cells::CellBase {
    static constexpr int sublattices = 2;
    const cuReal3* M2;
    const cuReal3* H2;
    const cuReal3* H_stoch_2;
    const cuReal3* Torque_stoch_2;

    __device__ void lengths(int idx, float (&Ms)[2]) const
    {
        const ManagedMeshCUDA& m = mesh();
        auto v = m.pMs_AFM->current_value;
        m.update_parameters_mcoarse(idx, m.pMs_AFM, v);
        Ms[0] = v.x;
        Ms[1] = v.y;
    }

    // the spin-transfer advections (u_i . grad) M_i of both sublattices, u_i with Ms_i
    template <typename Pair>
    __device__ void advection(int idx, float P, float beta, const Pair& Ms, cuReal3 (&v)[2]) const
    {
        const cuReal3 J = SpinTransfer::current_density(*this, idx);
        const ManagedMeshCUDA& m = mesh();
        v[0] = cuReal3(cellmath::stt_advection<float>(cellmath::stt_velocity<float>(J, P, beta, Ms.x), SpinTransfer::gradient(*m.pM, idx)));
        v[1] = cuReal3(cellmath::stt_advection<float>(cellmath::stt_velocity<float>(J, P, beta, Ms.y), SpinTransfer::gradient(*m.pM2, idx)));
    }
};

// each sublattice follows LLG with its own components of Ms_AFM, alpha_AFM and grel_AFM; with the
// spin-transfer term (STT) and the thermal fields weighted by sqrt(alpha_i) (Stochastic)
template <bool STT, bool Stochastic>
struct LLG : AFMCellBase {
    static constexpr bool reads_neighbours = STT;

    __device__ void rates(int idx, cuReal3 (&f)[2]) const
    {
        const ManagedMeshCUDA& m = mesh();
        auto Ms = m.pMs_AFM->current_value;
        auto alpha = m.palpha_AFM->current_value;
        auto grel = m.pgrel_AFM->current_value;
        float P = m.pP->current_value, beta = m.pbeta->current_value;
        if constexpr (STT)
            m.update_parameters_mcoarse(idx, m.pMs_AFM, Ms, m.palpha_AFM, alpha, m.pgrel_AFM, grel, m.pP, P, m.pbeta, beta);
        else m.update_parameters_mcoarse(idx, m.pMs_AFM, Ms, m.palpha_AFM, alpha, m.pgrel_AFM, grel);
        if constexpr (Stochastic) {
            const int s = stochastic_index(idx);
            const cuReal3 Ht1 = H[idx] + in.H_stoch[s] * cellmath::root_or_zero<float>(alpha.x);
            const cuReal3 Ht2 = H2[idx] + H_stoch_2[s] * cellmath::root_or_zero<float>(alpha.y);
            f[0] = cuReal3(cellmath::llg_rate<float>(M[idx], Ht1, Ms.x, alpha.x, grel.x));
            f[1] = cuReal3(cellmath::llg_rate<float>(M2[idx], Ht2, Ms.y, alpha.y, grel.y));
        }
        else {
            f[0] = cuReal3(cellmath::llg_rate<float>(M[idx], H[idx], Ms.x, alpha.x, grel.x));
            f[1] = cuReal3(cellmath::llg_rate<float>(M2[idx], H2[idx], Ms.y, alpha.y, grel.y));
        }
        if constexpr (STT) {
            cuReal3 v[2];
            advection(idx, P, beta, Ms, v);
            f[0] += cuReal3(cellmath::llg_stt_term<float>(M[idx], v[0], Ms.x, alpha.x, beta));
            f[1] += cuReal3(cellmath::llg_stt_term<float>(M2[idx], v[1], Ms.y, alpha.y, beta));
        }
    }
};

struct LLGStatic : AFMCellBase {
    static constexpr bool reads_neighbours = false;

    __device__ void rates(int idx, cuReal3 (&f)[2]) const
    {
        const ManagedMeshCUDA& m = mesh();
        auto Ms = m.pMs_AFM->current_value;
        auto grel = m.pgrel_AFM->current_value;
        m.update_parameters_mcoarse(idx, m.pMs_AFM, Ms, m.pgrel_AFM, grel);
        f[0] = cuReal3(cellmath::llg_static_rate<float>(M[idx], H[idx], Ms.x, grel.x));
        f[1] = cuReal3(cellmath::llg_static_rate<float>(M2[idx], H2[idx], Ms.y, grel.y));
    }
};

// Two-sublattice LLB: per sublattice the ferromagnetic LLB form, coupled through the longitudinal
// fields. The upper branch holds from Tc on for the deterministic forms and above Tc for the
// stochastic ones; within 0.5 K of Tc the parameters come from their temperature dependence at
// Tc -/+ 0.5 K.
template <bool STT, bool Stochastic>
struct LLB : AFMCellBase {
    static constexpr bool reads_neighbours = STT;

    __device__ void rates(int idx, cuReal3 (&f)[2]) const
    {
        constexpr float WINDOW = 0.5f;
        const ManagedMeshCUDA& m = mesh();
        const float T = temperature(idx);
        const float Tc = *m.pT_Curie;
        const bool upper = Stochastic ? T > Tc : T >= Tc;

        auto Ms = m.pMs_AFM->current_value;
        auto alpha = m.palpha_AFM->current_value;
        auto grel = m.pgrel_AFM->current_value;
        auto chi = m.psusrel_AFM->current_value;
        float P = m.pP->current_value, beta = m.pbeta->current_value;
        const bool window = upper ? T < Tc + WINDOW : T > Tc - WINDOW;
        if (window) {
            const float Tw = upper ? Tc + WINDOW : Tc - WINDOW;
            if (!upper) Ms = m.pMs_AFM->get(Tw);
            alpha = m.palpha_AFM->get(Tw);
            grel = m.pgrel_AFM->get(Tw);
            chi = m.psusrel_AFM->get(Tw);
            if constexpr (STT) {
                P = m.pP->get(Tw);
                beta = m.pbeta->get(Tw);
            }
        }
        else {
            // the cell's own values; Ms only on the lower branch
            if (!upper) m.update_parameters_mcoarse(idx, m.pMs_AFM, Ms);
            if constexpr (STT)
                m.update_parameters_mcoarse(idx, m.palpha_AFM, alpha, m.pgrel_AFM, grel, m.psusrel_AFM, chi, m.pP, P, m.pbeta, beta);
            else m.update_parameters_mcoarse(idx, m.palpha_AFM, alpha, m.pgrel_AFM, grel, m.psusrel_AFM, chi);
        }

        const auto Ms0 = m.pMs_AFM->value_at_0K;
        const cuReal3 Mi[2] = {M[idx], M2[idx]}, Hi[2] = {H[idx], H2[idx]};
        const float Ms0_i[2] = {Ms0.x, Ms0.y};
        const float a[2] = {alpha.x, alpha.y}, g[2] = {grel.x, grel.y}, chi_i[2] = {chi.x, chi.y};
        const float mm[2] = {sqrtf(cellmath::length2<float>(Mi[0])) / Ms0.x, sqrtf(cellmath::length2<float>(Mi[1])) / Ms0.y};
        const float D = cellmath::unit_or_zero<float>(Mi[0]) * cellmath::unit_or_zero<float>(Mi[1]);
        const auto tau = m.ptau_ij->current_value;
        const auto mu = m.patomic_moment_AFM->current_value;
        const float three_kB_over_muB = static_cast<float>(ode_constants::THREE_KB_OVER_MUB);
        const float kappa[2] = {tau.x * three_kB_over_muB * Tc / mu.x, tau.y * three_kB_over_muB * Tc / mu.y};

        // equilibrium magnetisations me_i: the current values of Ms_AFM above Tc, where a
        // mean-field dependence makes them zero: their ratio is then taken at Tc - 0.5 K
        auto me_Ms = Ms;
        if (upper && (Ms.x == 0.0f || Ms.y == 0.0f)) me_Ms = m.pMs_AFM->get(Tc - WINDOW);
        const float me[2] = {me_Ms.x / Ms0.x, me_Ms.y / Ms0.y};

        float alpha_par[2];
        cuReal3 Hl[2];
        for (int i = 0; i < 2; i++) {
            const int j = 1 - i;
            const float ratio = me[j] / me[i];
            if (upper) {
                alpha_par[i] = a[i];
                Hl[i] = cuReal3(cellmath::afm_llb_field_upper<float>(Mi[i], chi_i[i], chi_i[j], ratio, D, kappa[i], Ms0_i[i]));
            }
            else {
                const float alpha0 = i == 0 ? m.palpha_AFM->value_at_0K.x : m.palpha_AFM->value_at_0K.y;
                alpha_par[i] = 2.0f * (alpha0 - a[i]);
                const float q_i = 1.0f - (mm[i] / me[i]) * (mm[i] / me[i]), q_j = 1.0f - (mm[j] / me[j]) * (mm[j] / me[j]);
                Hl[i] = cuReal3(cellmath::afm_llb_field_lower<float>(Mi[i], chi_i[i], chi_i[j], ratio, D, q_i, q_j, kappa[i], Ms0_i[i]));
            }
        }

        for (int i = 0; i < 2; i++) {
            if constexpr (Stochastic) {
                const int s = stochastic_index(idx);
                const cuReal3* field = i == 0 ? in.H_stoch : H_stoch_2;
                const cuReal3* torques = i == 0 ? in.Torque_stoch : Torque_stoch_2;
                cuReal3 Ht = Hi[i];
                if (a[i] != 0.0f) Ht += field[s] * (cellmath::root_or_zero<float>(a[i] - alpha_par[i]) / a[i]);
                const cuReal3 torque = torques ? torques[s] : cuReal3(0.0f, 0.0f, 0.0f);
                f[i] = cuReal3(cellmath::llb_rate<float>(Mi[i], Hi[i], Ht, Hl[i], Ms0_i[i], a[i], alpha_par[i], g[i])) +
                       torque * cellmath::root_or_zero<float>(alpha_par[i]);
            }
            else f[i] = cuReal3(cellmath::llb_rate<float>(Mi[i], Hi[i], Hi[i], Hl[i], Ms0_i[i], a[i], alpha_par[i], g[i]));
        }
        if constexpr (STT) {
            cuReal3 v[2];
            advection(idx, P, beta, Ms, v);
            for (int i = 0; i < 2; i++) f[i] += cuReal3(cellmath::llb_stt_term<float>(Mi[i], v[i], Ms0_i[i], a[i], beta));
        }
    }
};

// The passes of one family over the cell form with or without the thermal terms, each defined in
// a file of its own.
struct PassCall {
    const cu_step::PassArraysCUDA& arrays;
    const CellInputs& inputs;
    const step_engine::PassPlan& plan;
    cu_ptr<ManagedDiffEq_CommonCUDA> common;
    const cu_step::StiffnessSumsCUDA& stiff;

    template <class Cell>
    void run() const
    {
        Cell cell;
        cell.in = inputs;
        cell.M = arrays.M;
        cell.H = arrays.Heff;
        cell.M2 = arrays.M2;
        cell.H2 = arrays.Heff2;
        cell.H_stoch_2 = inputs.H_stoch_2;
        cell.Torque_stoch_2 = inputs.Torque_stoch_2;
        cu_step::run_pass(arrays, cell, plan, common, stiff);
    }
};
void run_llg(const PassCall& call, bool noise);      // DifferentialEquationAFMCUDA_LLG.cu (and LLGStatic)
void run_llg_stt(const PassCall& call, bool noise);  // DifferentialEquationAFMCUDA_LLG_STT.cu
void run_llg_static(const PassCall& call);          // DifferentialEquationAFMCUDA_LLG.cu
// the LLB passes, the largest, one form a file: DifferentialEquationAFMCUDA_LLB(_STT)(_Noise).cu
void run_llb(const PassCall& call);
void run_llb_noise(const PassCall& call);
void run_llb_stt(const PassCall& call);
void run_llb_stt_noise(const PassCall& call);

} // namespace afm_cuda::cells
