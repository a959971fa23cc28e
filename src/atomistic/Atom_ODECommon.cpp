/*
 * Connects the atomistic equation objects to the one time integration of the process. The driver's
 * calls loop over the equations list in creation order and raise maxima, gather sums or stop at
 * the first mesh that answers. Host and GPU forms run side by side: the GPU forms reach an
 * equation through its pmeshODECUDA twin and pass over it when there is none. The GPU state must
 * exist before those twins do and must outlive them, so switching off starts with the twins.
 * Clock, step and method live in the shared state, so a change made here is seen by the
 * micromagnetic solver too.
 */
#include "atomistic/Atom_ODECommon.h"

#include <algorithm>

#include "atomistic/Atom_DifferentialEquationCubic.h"
#include "atomistic/Atom_DifferentialEquationCubicCUDA.h"
#include "atomistic/Atom_ODECommonCUDA.h"
#include "atomistic/Atom_Mesh_Cubic.h"

// The single instantiation that the extern template declaration in the header relies on; without
// it the program would not link.
template class ProgramState<Atom_ODECommon, Atom_ODECommonSavedTypes, std::tuple<>>;

// Every saved entry except setODE points into the shared state, so loading this object writes
// straight into values the micromagnetic solver also uses. The list must match
// Atom_ODECommonSavedTypes type by type: a new entry needs its type at the same place in the
// tuple. The parameter s is used here because the member shared is not yet bound while the base
// class is being built.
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
{
    // the equation only: the method settings belong to the micromagnetic solver, built first
    (void)SetODE(setODE, shared.evalMethod, false);
}

Atom_ODECommon::~Atom_ODECommon()
{
    // Twins go first, while the record they point to still exists; detaching then keeps an
    // equation that outlives this solver from calling back into it.
    for (Atom_DifferentialEquationCubic* e : equations) {
        e->SetGPUState(false);
        e->detach_from_solver();
    }
    delete atom_odeCUDA;
    atom_odeCUDA = nullptr;
}

// Only the id is saved, so equation and is_SA_type have to be derived from it again after a load.
void Atom_ODECommon::after_load() { (void)SetODE(setODE, shared.evalMethod, false); }

ErrorRecord Atom_ODECommon::SetODE(int equation_id, int method, bool apply_method)
{
    // Stays free of error unless the method is applied below.
    ErrorRecord error("Atom_ODECommon::SetODE");
    // Several ids share one right-hand side: ODE_SLLG, ODE_SLLGSTT and ODE_SLLG_SA all give SLLG,
    // and setODE keeps the id that tells them apart. An unlisted id is replaced by ODE_LLG before
    // it is stored, so setODE always names an equation handled here.
    switch (equation_id) {
    case ODE_LLG:
    case ODE_LLGSTT: equation = ODERightHandSide::LLG; break;
    case ODE_SLLG:
    case ODE_SLLGSTT: equation = ODERightHandSide::SLLG; break;
    case ODE_LLG_SA: equation = ODERightHandSide::LLG; break;
    case ODE_SLLG_SA: equation = ODERightHandSide::SLLG; break;
    case ODE_LLGSTATIC: equation = ODERightHandSide::LLGStatic; break;
    default:
        equation = ODERightHandSide::LLG;
        equation_id = ODE_LLG;
        break;
    }
    setODE = equation_id;
    // Looked up from the stored id, after any replacement by ODE_LLG, so the flag agrees with
    // setODE.
    is_SA_type = ode_equation_info(setODE).is_SA_type;
    renormalize = true;
    if (apply_method) error = shared.SetEvaluationMethod(method);
    // The device holds its own copy of the id and the flag; kernels would go on with the former
    // equation without this upload. It runs even when the method was refused, because the equation
    // has changed by then.
    if (atom_odeCUDA) atom_odeCUDA->UploadODEValues();
    return ErrorRecord(error);
}

// The flag is only raised here, never lowered, so this must run after the micromagnetic solver's
// own update; in the other order that update could drop a trigger held by an atomistic mesh.
ErrorRecord Atom_ODECommon::UpdateConfiguration(int)
{
    // the micromagnetic solver has just set moving_mesh from its own meshes
    for (Atom_DifferentialEquationCubic* e : equations)
        if (e->mesh && e->mesh->GetMoveMeshTrigger()) shared.moving_mesh = true;
    return ErrorRecord("Atom_ODECommon::UpdateConfiguration");
}

ErrorRecord Atom_ODECommon::SetGPUState(bool on)
{
    // Switching on makes only the solver's state. The equations get their twins separately, and
    // gpu_ready stays false until each has one.
    ErrorRecord error("Atom_ODECommon::SetGPUState");
    if (!on) {
        // the equations' twins point to this state's record: they go first
        for (Atom_DifferentialEquationCubic* e : equations) e->SetGPUState(false);
        delete atom_odeCUDA;
        atom_odeCUDA = nullptr;
        return error;
    }
    // A second call to switch on keeps the existing state, since equation twins may already point
    // to it.
    if (atom_odeCUDA) return error;
    if (!shared.odeCUDA) return error.set_error(ERRCODE_GPU_CRIT);
    auto* twin = new Atom_ODECommonCUDA(*this, *shared.odeCUDA);
    // The new state is published only once its construction has succeeded; after a failure
    // atom_odeCUDA stays null and the error goes to the caller.
    if (twin->status().error_code) {
        error = twin->status();
        delete twin;
        return error;
    }
    atom_odeCUDA = twin;
    return error;
}

void Atom_ODECommon::RunSubStepCUDA(const ODEStep& step, bool stochastic_any)
{
    if (!atom_odeCUDA) return;
    // the sums of the steepest-descent step: zeroed and read only when a mesh sums into them
    const bool bb = step.kind == ODEStepKind::SDBB && !equations.empty();
    // Zero, accumulate, read back: the sums run over all atomistic meshes, so the reset comes once
    // before the loop and the copy to the host once after it. Resetting inside the loop would
    // leave only the last mesh's share.
    if (bb) atom_odeCUDA->Zero_SD_Solver_BB_Values();
    for (Atom_DifferentialEquationCubic* e : equations)
        if (e->pmeshODECUDA) e->pmeshODECUDA->RunSubStep(step, stochastic_any);
    if (bb) atom_odeCUDA->Get_SD_Solver_BB_Values();
}

void Atom_ODECommon::RestoreCUDA()
{
    for (Atom_DifferentialEquationCubic* e : equations)
        if (e->pmeshODECUDA) e->pmeshODECUDA->RestoreMoments();
}

bool Atom_ODECommon::draws_on_gpu() const
{
    for (Atom_DifferentialEquationCubic* e : equations)
        if (e->pmeshODECUDA && e->pmeshODECUDA->stochastic()) return true;
    return false;
}

bool Atom_ODECommon::gpu_ready() const
{
    // Without atomistic meshes there is nothing to wait for, so the answer is true even when no
    // GPU state was made.
    if (equations.empty()) return true;
    if (!atom_odeCUDA) return false;
    for (Atom_DifferentialEquationCubic* e : equations)
        if (!e->pmeshODECUDA) return false;
    return true;
}

int Atom_ODECommon::register_equation(Atom_DifferentialEquationCubic* equation_object)
{
    // Every entry goes under major id 0, so the returned number alone identifies the equation in
    // unregister_equation.
    return equations.push_back(equation_object, 0);
}

void Atom_ODECommon::unregister_equation(int id)
{
    // Looks up by id, not by position, because positions shift when earlier entries are erased. An
    // unknown id gives a negative index and nothing is removed.
    const int index = equations.get_index_from_id(LUTId(0, id));
    if (index >= 0) equations.erase(index);
}

void Atom_ODECommon::RunSubStep(const ODEStep& step)
{
    for (Atom_DifferentialEquationCubic* e : equations) e->RunSubStep(step);
}

// Raise the shared values as the micromagnetic solver does: a value that is not a number is kept.
void Atom_ODECommon::Update_mxh_Max()
{
    // The comparison starts from what shared.mxh already holds, so the result covers the
    // micromagnetic meshes as well, and an empty list leaves it as it is.
    for (Atom_DifferentialEquationCubic* e : equations)
        if (takes_over_max(e->get_mxh(), shared.mxh)) shared.mxh = e->get_mxh();
}

void Atom_ODECommon::Update_dmdt_Max()
{
    for (Atom_DifferentialEquationCubic* e : equations)
        if (takes_over_max(e->get_dmdt(), shared.dmdt)) shared.dmdt = e->get_dmdt();
}

void Atom_ODECommon::Update_lte_Max()
{
    for (Atom_DifferentialEquationCubic* e : equations)
        if (takes_over_max(e->get_lte(), shared.lte)) shared.lte = e->get_lte();
}

void Atom_ODECommon::Restore()
{
    for (Atom_DifferentialEquationCubic* e : equations) e->RestoreMoments();
}

bool Atom_ODECommon::MagnetizationFinite(bool error_judged)
{
    // one sublattice: a judged step's error has covered every moving cell
    if (error_judged) return true;
    for (Atom_DifferentialEquationCubic* e : equations) {
        // An equation with a twin is judged by the twin's moments; the host array is examined only
        // when there is no twin. The first bad mesh settles the answer.
        if (e->pmeshODECUDA) {
            if (!e->pmeshODECUDA->MomentsFinite()) return false;
        }
        else if (e->mesh && !step_engine::nonempty_cells_finite(e->mesh->M1)) return false;
    }
    return true;
}

bool Atom_ODECommon::MarkNotFiniteCUDA(int* not_finite, bool error_judged)
{
    // one sublattice: a judged step's error has covered every moving cell
    if (error_judged) return false;
    bool marked = false;
    // The loop does not stop at the first success: every twin has to get its chance to mark the
    // one shared device flag.
    for (Atom_DifferentialEquationCubic* e : equations)
        if (e->pmeshODECUDA && e->pmeshODECUDA->MarkMomentsNotFinite(cu_ptr<int>(not_finite))) marked = true;
    return marked;
}

void Atom_ODECommon::ZeroSDSums() { bb_ss = bb_yy = bb_sy = bb_turn_rate = 0.0; }

bool Atom_ODECommon::GetSDSums(SDSums& sums) const
{
    // With no atomistic mesh, sums is left untouched and false tells the caller that there is
    // nothing to add.
    if (equations.empty()) return false;
    sums.dM_dM = bb_ss;
    sums.dG_dG = bb_yy;
    sums.dM_dG = bb_sy;
    sums.turn_rate = bb_turn_rate;
    return true;
}

bool Atom_ODECommon::uses_thermal_field() const
{
    // A stochastic equation may be selected while no atomistic mesh exists; it then asks for no
    // thermal field.
    return !equations.empty() && equation == ODERightHandSide::SLLG;
}

void Atom_ODECommon::ClearMoveMeshTriggers()
{
    for (Atom_DifferentialEquationCubic* e : equations)
        if (e->mesh) e->mesh->SetMoveMeshTrigger(false);
}

bool Atom_ODECommon::SetMoveMeshTriggerOn(int meshId)
{
    // A negative meshId takes the first equation that has a mesh. Other triggers are not cleared
    // here; ClearMoveMeshTriggers does that.
    for (Atom_DifferentialEquationCubic* e : equations) {
        if (e->mesh && (meshId < 0 || e->mesh->get_id() == meshId)) {
            e->mesh->SetMoveMeshTrigger(true);
            return true;
        }
    }
    return false;
}

int Atom_ODECommon::GetMoveMeshTriggerId() const
{
    for (Atom_DifferentialEquationCubic* e : equations)
        if (e->mesh && e->mesh->GetMoveMeshTrigger()) return e->mesh->get_id();
    return -1;
}

double Atom_ODECommon::CheckMoveMesh()
{
    // The first nonzero shift wins and later meshes are not asked: shifts of 0, -5e-9 and 5e-9 in
    // list order give -5e-9.
    for (Atom_DifferentialEquationCubic* e : equations) {
        const double shift = e->mesh ? e->mesh->CheckMoveMesh() : 0.0;
        if (shift != 0.0) return shift;
    }
    return 0.0;
}

void install_atom_equations(std::function<Atom_ODECommon*(MeshOwner*)> solver_of)
{
    // solver_of is captured by value, since the factory is called long after this function has
    // returned. An empty function counts as an owner without a solver.
    set_atom_cubic_equation_factory([solver_of](Atom_Mesh_Cubic& mesh) -> std::unique_ptr<Atom_DifferentialEquation> {
        Atom_ODECommon* solver = solver_of ? solver_of(mesh.pSMesh) : nullptr;
        if (!solver) return nullptr;
        return std::make_unique<Atom_DifferentialEquationCubic>(mesh, *solver);
    });
}
