#pragma once

// DifferentialEquationAFM: the equation object of a two-sublattice antiferromagnetic mesh, and
// its cell equations. Every array of the base has a second-sublattice twin (suffix _2); the cell
// equations return the rates of both sublattices, and the measures come from the first one.

#include "solvers/CellInputs.h"
#include "solvers/CellMath.h"
#include "solvers/DifferentialEquation.h"
#include "solvers/StepEngine.h"

namespace afm_cells {

// the stochastic cells of both sublattices (the same cells)
using StochasticPair = cell_inputs::StochasticCells[2];

using PairRecord = CellParameter<DBL2, double>;
using ScalarRecord = CellParameter<double, double>;

// What every two-sublattice cell equation reads. The parameters are read per cell through
// records made with the cell object: it is made for one sub-step (or pass) and not kept.
struct AFMCellBase {
    static constexpr int sublattices = 2;
    static constexpr bool reads_neighbours = false;

    const ODEMeshView& mesh;
    const MeshParams& p;
    const DBL3* M;
    const DBL3* H;
    const DBL3* M2;
    const DBL3* H2;
    PairRecord Ms_c, grel_c;

    explicit AFMCellBase(const ODEMeshView& mesh_)
        : mesh(mesh_), p(*mesh_.params), M(mesh_.M().data()), H(mesh_.Heff().data()), M2(mesh_.M2().data()),
          H2(mesh_.Heff2().data()), Ms_c(mesh_.cell_parameter_mcoarse(p.Ms_AFM)), grel_c(mesh_.cell_parameter_mcoarse(p.grel_AFM))
    {
    }

    void lengths(int idx, double (&Ms)[2]) const
    {
        const DBL2 Ms_v = Ms_c(idx);
        Ms[0] = Ms_v.x;
        Ms[1] = Ms_v.y;
    }

    // steepest descent: both sublattices step with the first component of grel_AFM
    void sd_parameters(int idx, double (&Ms)[2], double& grel) const
    {
        const DBL2 Ms_v = Ms_c(idx);
        Ms[0] = Ms_v.x;
        Ms[1] = Ms_v.y;
        grel = grel_c(idx).x;
    }

    // the spin-transfer advections (u_i . grad) M_i of both sublattices, u_i with Ms_i
    void advection(int idx, double P, double beta, const DBL2& Ms, DBL3 (&v)[2]) const
    {
        const DBL3 J = cell_inputs::current_density(mesh, idx);
        v[0] = cellmath::stt_advection(cellmath::stt_velocity(J, P, beta, Ms.x), mesh.M().grad_neu(idx));
        v[1] = cellmath::stt_advection(cellmath::stt_velocity(J, P, beta, Ms.y), mesh.M2().grad_neu(idx));
    }
};

// each sublattice follows LLG with its own components of Ms_AFM, alpha_AFM, grel_AFM; with the
// spin-transfer term (STT) and the thermal fields weighted by sqrt(alpha_i) (Stochastic)
template <bool STT, bool Stochastic>
struct LLGFamily : AFMCellBase {
    static constexpr bool reads_neighbours = STT;
    cell_inputs::StochasticCells stoch[2];
    PairRecord alpha_c;
    ScalarRecord P_c, beta_c;

    LLGFamily(const ODEMeshView& mesh_, const StochasticPair& stoch_)
        : AFMCellBase(mesh_), stoch{stoch_[0], stoch_[1]}, alpha_c(mesh_.cell_parameter_mcoarse(p.alpha_AFM)),
          P_c(STT ? mesh_.cell_parameter_mcoarse(p.P) : ScalarRecord(p.P)),
          beta_c(STT ? mesh_.cell_parameter_mcoarse(p.beta) : ScalarRecord(p.beta))
    {}

    void rates(int idx, DBL3 (&f)[2]) const
    {
        const DBL2 Ms = Ms_c(idx), alpha = alpha_c(idx), grel = grel_c(idx);
        [[maybe_unused]] const double P = P_c(idx), beta = beta_c(idx);
        if constexpr (Stochastic) {
            const int s = stoch[0].index(idx);
            const DBL3 Ht1 = H[idx] + stoch[0].field(s) * cellmath::root_or_zero(alpha.x);
            const DBL3 Ht2 = H2[idx] + stoch[1].field(s) * cellmath::root_or_zero(alpha.y);
            f[0] = cellmath::llg_rate(M[idx], Ht1, Ms.x, alpha.x, grel.x);
            f[1] = cellmath::llg_rate(M2[idx], Ht2, Ms.y, alpha.y, grel.y);
        }
        else {
            f[0] = cellmath::llg_rate(M[idx], H[idx], Ms.x, alpha.x, grel.x);
            f[1] = cellmath::llg_rate(M2[idx], H2[idx], Ms.y, alpha.y, grel.y);
        }
        if constexpr (STT) {
            DBL3 v[2];
            advection(idx, P, beta, Ms, v);
            f[0] += cellmath::llg_stt_term(M[idx], v[0], Ms.x, alpha.x, beta);
            f[1] += cellmath::llg_stt_term(M2[idx], v[1], Ms.y, alpha.y, beta);
        }
    }
};

using LLG = LLGFamily<false, false>;

struct LLGStatic : AFMCellBase {
    using AFMCellBase::AFMCellBase;
    void rates(int idx, DBL3 (&f)[2]) const
    {
        const DBL2 Ms = Ms_c(idx), grel = grel_c(idx);
        f[0] = cellmath::llg_static_rate(M[idx], H[idx], Ms.x, grel.x);
        f[1] = cellmath::llg_static_rate(M2[idx], H2[idx], Ms.y, grel.y);
    }
};

// Two-sublattice LLB: per sublattice the ferromagnetic LLB form, coupled through the longitudinal
// fields. The upper branch holds from Tc on for the deterministic forms and above Tc for the
// stochastic ones; within 0.5 K of Tc the parameters come from their temperature dependence at
// Tc -/+ 0.5 K.
template <bool STT, bool Stochastic>
struct LLBFamily : AFMCellBase {
    static constexpr bool reads_neighbours = STT;
    static constexpr double WINDOW = 0.5;
    cell_inputs::StochasticCells stoch[2];
    PairRecord alpha_c, susrel_c;
    ScalarRecord P_c, beta_c;

    LLBFamily(const ODEMeshView& mesh_, const StochasticPair& stoch_)
        : AFMCellBase(mesh_), stoch{stoch_[0], stoch_[1]}, alpha_c(mesh_.cell_parameter_mcoarse(p.alpha_AFM)),
          susrel_c(mesh_.cell_parameter_mcoarse(p.susrel_AFM)), P_c(STT ? mesh_.cell_parameter_mcoarse(p.P) : ScalarRecord(p.P)),
          beta_c(STT ? mesh_.cell_parameter_mcoarse(p.beta) : ScalarRecord(p.beta))
    {}

    void rates(int idx, DBL3 (&f)[2]) const
    {
        const double T = cell_inputs::cell_temperature(mesh, idx);
        const double Tc = mesh.T_Curie();
        const bool upper = Stochastic ? T > Tc : T >= Tc;

        DBL2 Ms = p.Ms_AFM.current_value, alpha = p.alpha_AFM.current_value, grel = p.grel_AFM.current_value,
             chi = p.susrel_AFM.current_value;
        [[maybe_unused]] double P = p.P.current_value, beta = p.beta.current_value;
        const bool window = upper ? T < Tc + WINDOW : T > Tc - WINDOW;
        if (window) {
            const double Tw = upper ? Tc + WINDOW : Tc - WINDOW;
            if (!upper) Ms = p.Ms_AFM.get(Tw);
            alpha = p.alpha_AFM.get(Tw);
            grel = p.grel_AFM.get(Tw);
            chi = p.susrel_AFM.get(Tw);
            if constexpr (STT) {
                P = p.P.get(Tw);
                beta = p.beta.get(Tw);
            }
        }
        else {
            // the cell's own values; Ms only on the lower branch
            if (!upper) Ms = Ms_c(idx);
            alpha = alpha_c(idx);
            grel = grel_c(idx);
            chi = susrel_c(idx);
            if constexpr (STT) {
                P = P_c(idx);
                beta = beta_c(idx);
            }
        }

        const DBL2 Ms0 = p.Ms_AFM.value_at_0K;
        const DBL3 Mi[2] = {M[idx], M2[idx]}, Hi[2] = {H[idx], H2[idx]};
        const double Ms0_i[2] = {Ms0.x, Ms0.y};
        const double a[2] = {alpha.x, alpha.y}, g[2] = {grel.x, grel.y}, chi_i[2] = {chi.x, chi.y};
        const double m[2] = {Mi[0].norm() / Ms0.x, Mi[1].norm() / Ms0.y};
        const double D = cellmath::unit_or_zero(Mi[0]) * cellmath::unit_or_zero(Mi[1]);
        const DBL2 tau = p.tau_ij.current_value, mu = p.atomic_moment_AFM.current_value;
        const double kappa[2] = {tau.x * ode_constants::THREE_KB_OVER_MUB * Tc / mu.x,
                                 tau.y * ode_constants::THREE_KB_OVER_MUB * Tc / mu.y};

        // equilibrium magnetisations me_i: the current values of Ms_AFM above Tc, where a mean-field
        // dependence makes them zero: their ratio is then taken at Tc - 0.5 K
        DBL2 me_Ms = Ms;
        if (upper && (Ms.x == 0.0 || Ms.y == 0.0)) me_Ms = p.Ms_AFM.get(Tc - WINDOW);
        const double me[2] = {me_Ms.x / Ms0.x, me_Ms.y / Ms0.y};

        double alpha_par[2];
        DBL3 Hl[2];
        for (int i = 0; i < 2; i++) {
            const int j = 1 - i;
            const double ratio = me[j] / me[i];
            if (upper) {
                alpha_par[i] = a[i];
                Hl[i] = cellmath::afm_llb_field_upper(Mi[i], chi_i[i], chi_i[j], ratio, D, kappa[i], Ms0_i[i]);
            }
            else {
                const double alpha0 = i == 0 ? p.alpha_AFM.value_at_0K.x : p.alpha_AFM.value_at_0K.y;
                alpha_par[i] = 2.0 * (alpha0 - a[i]);
                const double q_i = 1.0 - (m[i] / me[i]) * (m[i] / me[i]), q_j = 1.0 - (m[j] / me[j]) * (m[j] / me[j]);
                Hl[i] = cellmath::afm_llb_field_lower(Mi[i], chi_i[i], chi_i[j], ratio, D, q_i, q_j, kappa[i], Ms0_i[i]);
            }
        }

        for (int i = 0; i < 2; i++) {
            if constexpr (Stochastic) {
                const int s = stoch[i].index(idx);
                DBL3 Ht = Hi[i];
                if (a[i] != 0.0) Ht += stoch[i].field(s) * (cellmath::root_or_zero(a[i] - alpha_par[i]) / a[i]);
                f[i] = cellmath::llb_rate(Mi[i], Hi[i], Ht, Hl[i], Ms0_i[i], a[i], alpha_par[i], g[i]) +
                       stoch[i].torque(s) * cellmath::root_or_zero(alpha_par[i]);
            }
            else f[i] = cellmath::llb_rate(Mi[i], Hi[i], Hi[i], Hl[i], Ms0_i[i], a[i], alpha_par[i], g[i]);
        }
        if constexpr (STT) {
            DBL3 v[2];
            advection(idx, P, beta, Ms, v);
            for (int i = 0; i < 2; i++) f[i] += cellmath::llb_stt_term(Mi[i], v[i], Ms0_i[i], a[i], beta);
        }
    }
};

}  // namespace afm_cells

// The cell passes of the equation's families are compiled in files of their own
// (DifferentialEquationAFM_*.cpp): each instantiates the step engine for every method and stage count,
// and one file holding all of them was the slowest of the build. Other cell equations (the
// tests') instantiate where they are used.
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLGStatic&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLGFamily<false, false>&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLGFamily<false, true>&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLGFamily<true, false>&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLGFamily<true, true>&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLBFamily<false, false>&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLBFamily<false, true>&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLBFamily<true, false>&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLBFamily<true, true>&);

class DifferentialEquationAFM : public DifferentialEquation {
public:
    VEC<DBL3> sM1_2;
    VEC<DBL3> sEval_2[ODE_STAGE_ARRAYS];
    VEC<DBL3> H_stoch_2, Torque_stoch_2;
    std::vector<DBL3> rate_buffer_2;

    // The mesh view must hold M2 and Heff2.
    DifferentialEquationAFM(ODECommon& solver, ODEMeshView& mesh);

    void RunSubStep(const ODEStep& step) override;
    // a zero component of Ms_AFM leaves its sublattice as it is
    void RenormalizeMagnetization() override;
    bool dynamics_disabled() const override { return pMesh->params->grel_AFM.value_at_0K.x == 0.0; }
    // both sublattices from independent deviates; a sublattice whose grel_AFM at 0 K is zero
    // keeps its fields
    void GenerateThermalFields() override;

    int sublattices() const override { return 2; }
    ODESublatticeArrays arrays(int sublattice) override;

    // dM2/dt of a cell over the last step
    DBL3 dMdt2(int idx) const;

    template <class Cell>
    void run_with(const ODEStep& step, const Cell& cell)
    {
        step_engine::run_substep(*this, step, cell);
    }

protected:
    const char* class_context() const override { return "DifferentialEquationAFM"; }
    DifferentialEquationCUDA* make_gpu_twin(const ODEMeshTwinCUDA& mesh_twin) override;
};
