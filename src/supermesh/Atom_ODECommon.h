#pragma once

// Atom_ODECommon: the atomistic solver as the super-mesh holds it (saved as "atom_odeSolver").
// It shares the one time-integration state of the process with the micromagnetic solver (it
// reads and writes the ODESharedState of that solver) and keeps only its own equation id. Until
// atomistic meshes exist it holds no equation objects: every sub-step is empty for it.

#include <tuple>

#include "solvers/ODECommon.h"
#include "state/ProgramState.h"

class Atom_ODECommon : public ODECommon_Base,
                       public ProgramState<Atom_ODECommon,
                                           std::tuple<int, int, double, double, double, double, int, int, double, double,
                                                      double, bool, double, double, bool, double, double, double, double,
                                                      double, double, int, int, bool, bool, double, double>,
                                           std::tuple<>> {
public:
    // the shared state (the micromagnetic solver's)
    ODESharedState& shared;
    // selected atomistic equation (ODETYPE_ id)
    int setODE = ODE_LLG;

    explicit Atom_ODECommon(ODESharedState& shared_);
    Atom_ODECommon(const Atom_ODECommon&) = delete;
    Atom_ODECommon& operator=(const Atom_ODECommon&) = delete;

    void after_load() override;

    // Selects the equation (the atomistic solver has LLG, sLLG, LLG-STT, sLLG-STT, LLG-SA and
    // sLLG-SA; any other id becomes LLG) and, when asked, the shared evaluation method.
    ErrorRecord SetODE(int equation_id, int method, bool apply_method = true);
    ErrorRecord UpdateConfiguration(int message);
    ErrorRecord SetGPUState(bool on);

    // ODECommon_Base: no atomistic equation objects yet
    void RunSubStep(const ODEStep&) override {}
    void Update_mxh_Max() override {}
    void Update_dmdt_Max() override {}
    void Update_lte_Max() override {}
    void Restore() override {}
};
