#pragma once

// DifferentialEquationFM: the equation object of a ferromagnetic mesh, and its cell equations.

#include "solvers/CellInputs.h"
#include "solvers/CellMath.h"
#include "solvers/CellPairs.h"
#include "solvers/DifferentialEquation.h"
#include "solvers/StepEngine.h"

namespace fm_cells {

using ScalarRecord = CellParameter<double, double>;

// What every ferromagnetic cell equation reads. The parameters are read per cell through
// records made with the cell object: it is made for one sub-step (or pass) and not kept.
struct FMCellBase {
    static constexpr int sublattices = 1;
    static constexpr bool reads_neighbours = false;

    const ODEMeshView& mesh;
    const MeshParams& p;
    const DBL3* M;
    const DBL3* H;
    ScalarRecord Ms_c, grel_c;

    explicit FMCellBase(const ODEMeshView& mesh_)
        : mesh(mesh_), p(*mesh_.params), M(mesh_.M().data()), H(mesh_.Heff().data()), Ms_c(mesh_.cell_parameter_mcoarse(p.Ms)),
          grel_c(mesh_.cell_parameter_mcoarse(p.grel))
    {}

    void lengths(int idx, double (&Ms)[1]) const { Ms[0] = Ms_c(idx); }

    // steepest descent: the length and the gyromagnetic ratio of the step
    void sd_parameters(int idx, double (&Ms)[1], double& grel) const
    {
        Ms[0] = Ms_c(idx);
        grel = grel_c(idx);
    }

    // the spin-transfer term's advection (u . grad) M at the cell
    DBL3 advection(int idx, double P, double beta, double Ms) const
    {
        const DBL3 u = cellmath::stt_velocity(cell_inputs::current_density(mesh, idx), P, beta, Ms);
        return cellmath::stt_advection(u, mesh.M().grad_neu(idx));
    }
};

// LLG (explicit form), with the spin-transfer term of a charge current (STT) and with the
// thermal field weighted by sqrt(alpha) (Stochastic)
template <bool STT, bool Stochastic>
struct LLGFamily : FMCellBase {
    static constexpr bool reads_neighbours = STT;
    cell_inputs::StochasticCells stoch;
    ScalarRecord alpha_c, P_c, beta_c;

    explicit LLGFamily(const ODEMeshView& mesh_, const cell_inputs::StochasticCells& stoch_ = {})
        : FMCellBase(mesh_), stoch(stoch_), alpha_c(mesh_.cell_parameter_mcoarse(p.alpha)), P_c(STT ? mesh_.cell_parameter_mcoarse(p.P) : ScalarRecord(p.P)),
          beta_c(STT ? mesh_.cell_parameter_mcoarse(p.beta) : ScalarRecord(p.beta))
    {}

    void rates(int idx, DBL3 (&f)[1]) const
    {
        const double Ms = Ms_c(idx), alpha = alpha_c(idx), grel = grel_c(idx);
        [[maybe_unused]] const double P = P_c(idx), beta = beta_c(idx);
        if constexpr (Stochastic) {
            const DBL3 Ht = H[idx] + stoch.field(stoch.index(idx)) * cellmath::root_or_zero(alpha);
            f[0] = cellmath::llg_rate(M[idx], Ht, Ms, alpha, grel);
        }
        else f[0] = cellmath::llg_rate(M[idx], H[idx], Ms, alpha, grel);
        if constexpr (STT) f[0] += cellmath::llg_stt_term(M[idx], advection(idx, P, beta, Ms), Ms, alpha, beta);
    }
};

using LLG = LLGFamily<false, false>;

// LLG (explicit form) where Ms, alpha and grel are the same in every cell: the factors of the
// rate are computed once per pass, and the object is plain memory, so that a cell loop keeps it
// in registers
struct LLGUniform {
    static constexpr int sublattices = 1;
    static constexpr bool reads_neighbours = false;

    const DBL3* M;
    const DBL3* H;
    double Ms, alpha_over_Ms, pre;

    LLGUniform(const ODEMeshView& mesh, double Ms_, double alpha, double grel)
        : M(mesh.M().data()), H(mesh.Heff().data()), Ms(Ms_), alpha_over_Ms(alpha / Ms_), pre(cellmath::llg_prefactor(alpha, grel))
    {}

    void lengths(int, double (&Ms_)[1]) const { Ms_[0] = Ms; }
    void rates(int idx, DBL3 (&f)[1]) const { f[0] = cellmath::llg_rate_factored(M[idx], H[idx], alpha_over_Ms, pre); }
#if TAVIK_CELL_PAIRS
    // cells idx and idx + 1
    void rates_pair(int idx, cellpair::V2& f) const
    {
        f = cellmath::llg_rate_factored(cellpair::load(M + idx), cellpair::load(H + idx), cellpair::broadcast(alpha_over_Ms),
                                        cellpair::broadcast(pre));
    }
#endif
};

struct LLGStatic : FMCellBase {
    using FMCellBase::FMCellBase;
    void rates(int idx, DBL3 (&f)[1]) const
    {
        f[0] = cellmath::llg_static_rate(M[idx], H[idx], Ms_c(idx), grel_c(idx));
    }
};

// Landau-Lifshitz-Bloch, with the spin-transfer term (STT) and the thermal field and torque
// (Stochastic). Below or at Tc the lower branch (Ms(T), alpha_par = 2 (alpha0 - alpha)), above
// it the upper one (alpha_par = alpha). Within 0.5 K of Tc the parameters come from their
// temperature dependence at Tc -/+ 0.5 K, where the mean-field forms are smooth.
template <bool STT, bool Stochastic>
struct LLBFamily : FMCellBase {
    static constexpr bool reads_neighbours = STT;
    static constexpr double WINDOW = 0.5;
    cell_inputs::StochasticCells stoch;
    ScalarRecord alpha_c, susrel_c, P_c, beta_c;

    explicit LLBFamily(const ODEMeshView& mesh_, const cell_inputs::StochasticCells& stoch_ = {})
        : FMCellBase(mesh_), stoch(stoch_), alpha_c(mesh_.cell_parameter_mcoarse(p.alpha)),
          susrel_c(mesh_.cell_parameter_mcoarse(p.susrel)), P_c(STT ? mesh_.cell_parameter_mcoarse(p.P) : ScalarRecord(p.P)), beta_c(STT ? mesh_.cell_parameter_mcoarse(p.beta) : ScalarRecord(p.beta))
    {}

    void rates(int idx, DBL3 (&f)[1]) const
    {
        const double T = cell_inputs::cell_temperature(mesh, idx);
        const double Tc = mesh.T_Curie();
        const double Ms0 = p.Ms.value_at_0K;
        const DBL3 Mc = M[idx], Hc = H[idx];

        double Ms = p.Ms.current_value, alpha = p.alpha.current_value, grel = p.grel.current_value,
               chi = p.susrel.current_value;
        [[maybe_unused]] double P = p.P.current_value, beta = p.beta.current_value;
        double alpha_par;
        DBL3 Hl;
        if (T > Tc) {
            if (T >= Tc + WINDOW) read_cell(idx, false, Ms, alpha, grel, chi, P, beta);
            else {
                const double Tw = Tc + WINDOW;
                alpha = p.alpha.get(Tw);
                grel = p.grel.get(Tw);
                chi = p.susrel.get(Tw);
                if constexpr (STT) {
                    P = p.P.get(Tw);
                    beta = p.beta.get(Tw);
                }
            }
            alpha_par = alpha;
            if (Stochastic && T < Tc + WINDOW) Hl = cellmath::llb_field_near_Tc(Mc, chi, Ms0);
            else Hl = cellmath::llb_field_above_Tc(Mc, Mc.norm() / Ms0, T, Tc, chi, Ms0);
        }
        else {
            if (T <= Tc - WINDOW) read_cell(idx, true, Ms, alpha, grel, chi, P, beta);
            else {
                const double Tw = Tc - WINDOW;
                Ms = p.Ms.get(Tw);
                alpha = p.alpha.get(Tw);
                grel = p.grel.get(Tw);
                chi = p.susrel.get(Tw);
                if constexpr (STT) {
                    P = p.P.get(Tw);
                    beta = p.beta.get(Tw);
                }
            }
            alpha_par = 2.0 * (p.alpha.value_at_0K - alpha);
            Hl = cellmath::llb_field_below_Tc(Mc, Ms, chi, Ms0);
        }

        if constexpr (Stochastic) {
            const int s = stoch.index(idx);
            DBL3 Ht = Hc;
            if (alpha != 0.0) Ht += stoch.field(s) * (cellmath::root_or_zero(alpha - alpha_par) / alpha);
            f[0] = cellmath::llb_rate(Mc, Hc, Ht, Hl, Ms0, alpha, alpha_par, grel) + stoch.torque(s) * cellmath::root_or_zero(alpha_par);
        }
        else f[0] = cellmath::llb_rate(Mc, Hc, Hc, Hl, Ms0, alpha, alpha_par, grel);
        if constexpr (STT) f[0] += cellmath::llb_stt_term(Mc, advection(idx, P, beta, Ms), Ms0, alpha, beta);
    }

private:
    // the parameters at the cell (Ms only on the lower branch; P and beta with STT)
    [[gnu::always_inline]] void read_cell(int idx, bool with_Ms, double& Ms, double& alpha, double& grel, double& chi, double& P,
                                          double& beta) const
    {
        if (with_Ms) Ms = Ms_c(idx);
        alpha = alpha_c(idx);
        grel = grel_c(idx);
        chi = susrel_c(idx);
        if constexpr (STT) {
            P = P_c(idx);
            beta = beta_c(idx);
        }
    }
};

}  // namespace fm_cells

// The cell passes of the equation's families are compiled in files of their own
// (DifferentialEquationFM_*.cpp): each instantiates the step engine for every method and stage count,
// and one file holding all of them was the slowest of the build. Other cell equations (the
// tests') instantiate where they are used.
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLGStatic&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLGUniform&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLGFamily<false, false>&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLGFamily<false, true>&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLGFamily<true, false>&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLGFamily<true, true>&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLBFamily<false, false>&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLBFamily<false, true>&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLBFamily<true, false>&);
extern template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLBFamily<true, true>&);

class DifferentialEquationFM : public DifferentialEquation {
public:
    // Joins the solver's list and sizes the arrays for the mesh (result in error_on_create).
    DifferentialEquationFM(ODECommon& solver, ODEMeshView& mesh);

    void RunSubStep(const ODEStep& step) override;
    void RenormalizeMagnetization() override;
    bool dynamics_disabled() const override { return pMesh->params->grel.value_at_0K == 0.0; }
    void GenerateThermalFields() override;

    // one sub-step with a given cell equation
    template <class Cell>
    void run_with(const ODEStep& step, const Cell& cell)
    {
        step_engine::run_substep(*this, step, cell);
    }

protected:
    const char* class_context() const override { return "DifferentialEquationFM"; }
    DifferentialEquationCUDA* make_gpu_twin(const ODEMeshTwinCUDA& mesh_twin) override;
};
