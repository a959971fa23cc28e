/*
 * Binds the atomistic solver's saved members and keeps its equation id within the ids it accepts.
 * The time, step and error settings live in the ODESharedState passed to the constructor, so a
 * load or a method change made here acts on that shared state as well. Only the equation id
 * belongs to this object, and both ways of setting it, SetODE and a load, end in the same check.
 */
#include "supermesh/Atom_ODECommon.h"

// The entries follow the type list of the ProgramState base in the header one by one, so a member
// added or moved here needs the same change there. Only setODE is bound to this object.
Atom_ODECommon::Atom_ODECommon(ODESharedState& s)
    : ProgramState(this,
                   {SavedMember<int>(&s.iteration, "iteration"), SavedMember<int>(&s.stageiteration, "stageiteration"),
                    SavedMember<double>(&s.time, "time"), SavedMember<double>(&s.stagetime, "stagetime"),
                    SavedMember<double>(&s.mxh, "mxh"), SavedMember<double>(&s.dmdt, "dmdt"),
                    SavedMember<int>(&setODE, "setODE"), SavedMember<int>(&s.evalMethod, "evalMethod"),
                    SavedMember<double>(&s.dT, "dT"), SavedMember<double>(&s.dTstoch, "dTstoch"),
                    SavedMember<double>(&s.time_stoch, "time_stoch"), SavedMember<bool>(&s.link_dTstoch, "link_dTstoch"),
                    SavedMember<double>(&s.dTspeedup, "dTspeedup"), SavedMember<double>(&s.time_speedup, "time_speedup"),
                    SavedMember<bool>(&s.link_dTspeedup, "link_dTspeedup"),
                    SavedMember<double>(&s.err_high_fail, "err_high_fail"), SavedMember<double>(&s.err_high, "err_high"),
                    SavedMember<double>(&s.err_low, "err_low"), SavedMember<double>(&s.dT_increase, "dT_increase"),
                    SavedMember<double>(&s.dT_min, "dT_min"), SavedMember<double>(&s.dT_max, "dT_max"),
                    SavedMember<int>(&s.eval_method_order, "eval_method_order"),
                    SavedMember<int>(&s.use_evaluation_speedup, "use_evaluation_speedup"),
                    SavedMember<bool>(&s.moving_mesh, "moving_mesh"),
                    SavedMember<bool>(&s.moving_mesh_antisymmetric, "moving_mesh_antisymmetric"),
                    SavedMember<double>(&s.moving_mesh_threshold, "moving_mesh_threshold"),
                    SavedMember<double>(&s.moving_mesh_dwshift, "moving_mesh_dwshift")},
                   {}),
      shared(s)
{}

namespace {
bool atomistic_equation(int id)
{
    switch (id) {
    case ODE_LLG:
    case ODE_LLGSTATIC:
    case ODE_SLLG:
    case ODE_LLGSTT:
    case ODE_SLLGSTT:
    case ODE_LLG_SA:
    case ODE_SLLG_SA: return true;
    default: return false;
    }
}
} // namespace

void Atom_ODECommon::after_load()
{
    // A loaded id is not passed through SetODE, so the fallback to LLG is repeated here.
    if (!atomistic_equation(setODE)) setODE = ODE_LLG;
}

ErrorRecord Atom_ODECommon::SetODE(int equation_id, int method, bool apply_method)
{
    ErrorRecord error("Atom_ODECommon::SetODE");
    setODE = atomistic_equation(equation_id) ? equation_id : (int)ODE_LLG;
    // With apply_method false the method argument is ignored and the record stays empty.
    if (apply_method) error = shared.SetEvaluationMethod(method);
    return ErrorRecord(error);
}

ErrorRecord Atom_ODECommon::UpdateConfiguration(int) { return ErrorRecord(); }

ErrorRecord Atom_ODECommon::SetGPUState(bool) { return ErrorRecord(); }
