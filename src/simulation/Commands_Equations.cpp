// Equation-of-motion and time-step commands: setode, setodeeval, setatomode, setdt, astepctrl, evalspeedup,
// setdtspeedup, linkdtspeedup, linkstochastic, setdtstoch, linkdtstochastic. The settings belong
// to the shared time-integration state reached through the super-mesh; the commands with a
// script return give the setting after the command, also when no value was given.

#include "meshes/Mesh.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Commands_PhysicsSetupFamilies.h"
#include "simulation/GuardedCall.h"
#include "simulation/Simulation.h"
#include "text/StringUtils.h"
#include "text/ValueToText.h"

#include <algorithm>

namespace {

// The method id is one of those the equation id allows.
bool method_allowed(const Simulation& sim, int equation, int method)
{
    if (equation < 0 || method < 0 || !sim.allowedEvalTable.is_id_set(LUTId(equation, 0))) return false;
    const std::vector<int>& allowed = sim.allowedEvalTable.get_by_major_id(equation);
    return std::find(allowed.begin(), allowed.end(), method) != allowed.end();
}

void refuse_configuration(CommandCall& call, const std::string& what)
{
    call.fail(ERRCODE_INCORRECTCONFIG, call.name + ": " + what);
}

// The names of a table joined with ", ".
std::string names_of(const vector_lut<std::string>& table)
{
    std::vector<std::string> names;
    for (int i = 0; i < table.size(); i++) names.push_back(table[i]);
    return JoinText(names, ", ");
}

// The names of the methods the equation allows.
std::string methods_of(const Simulation& sim, int equation)
{
    if (equation < 0 || !sim.allowedEvalTable.is_id_set(LUTId(equation, 0))) return std::string();
    std::vector<std::string> names;
    for (int method : sim.allowedEvalTable.get_by_major_id(equation))
        if (sim.evalMethodNameTable.is_id_set(LUTId(method, 0))) names.push_back(sim.evalMethodNameTable.get_by_major_id(method));
    return JoinText(names, ", ");
}

// The refusal of an equation and method that do not go together, saying which name is wrong and
// what is there to choose from.
void refuse_equation_and_method(Simulation& sim, CommandCall& call, const vector_lut<std::string>& equations,
                                const std::string& equationName, int equation, const std::string& methodName, int method)
{
    if (equation < 0)
        return refuse_configuration(call, "\"" + equationName + "\" is no equation; the equations are " + names_of(equations));
    if (method < 0)
        return refuse_configuration(call, "\"" + methodName + "\" is no evaluation method; " + equationName + " takes " +
                                              methods_of(sim, equation));
    refuse_configuration(call, equationName + " is not solved with " + methodName + "; it takes " + methods_of(sim, equation));
}

// The refusal of a method the equation set now does not take (true when refused); the solver's
// equation is named with the table it is chosen from.
bool refuse_method_for_present(Simulation& sim, CommandCall& call, const vector_lut<std::string>& equations, int equation,
                               const std::string& methodName, int method)
{
    if (method_allowed(sim, equation, method)) return false;
    const std::string equationName = equations.is_id_set(LUTId(equation, 0)) ? equations.get_by_major_id(equation) : std::string();
    refuse_equation_and_method(sim, call, equations, equationName, equation, methodName, method);
    return true;
}

// The help, then what the line lacks, when the fields do not give an equation and a method.
void refuse_missing_method(Simulation& sim, CommandCall& call, const vector_lut<std::string>& equations)
{
    print_help(sim, call);
    if (call.fields.empty()) return;
    const int equation = equations.get_id_from_value(call.fields[0]);
    if (equation < 0) call.error.context_texts.push_back("\"" + call.fields[0] + "\" is no equation; the equations are " + names_of(equations));
    else call.error.context_texts.push_back(call.fields[0] + " needs an evaluation method: " + methods_of(sim, equation));
}

// The atomistic equations have no spin-transfer torque: the STT forms run as their plain
// equation there. Said when such an equation is chosen for the atomistic solver: always by
// setatomode, by setode when an atomistic mesh is there to run it.
void notice_atomistic_stt(Simulation& sim, int equation, bool always)
{
    if (equation != ODE_LLGSTT && equation != ODE_SLLGSTT) return;
    bool atomistic = always;
    for (int i = 0; i < sim.SMesh.size() && !atomistic; i++) atomistic = sim.SMesh.pMesh[i]->is_atomistic();
    if (!atomistic) return;
    if (equation == ODE_LLGSTT) sim.TD->PrintNotice("atomistic meshes have no spin-transfer term: LLG-STT runs as LLG");
    else sim.TD->PrintNotice("atomistic meshes have no spin-transfer term: sLLG-STT runs as sLLG");
}

void ode(Simulation& sim, CommandCall& call)
{
    if (call.print) sim.ListODEs();
}

// The stochastic time step and every mesh's stochastic cell size.
void stochastic(Simulation& sim, CommandCall& call)
{
    if (call.print) sim.ListStochasticSettings();
}

// the listing a setting command shows when its values cannot be read
template <void (Simulation::*List)()>
void list_settings(Simulation& sim, const CommandCall& call)
{
    if (call.print) (sim.*List)();
}

// The equation and method of both the micromagnetic and the atomistic solver; a name the tables
// do not hold or a pair they do not allow is refused (code 11) and changes nothing, a run
// included: the run stops only for a change that will be made.
void setode(Simulation& sim, CommandCall& call)
{
    std::string equationName, methodName;
    if (call.parse(equationName, methodName)) return refuse_missing_method(sim, call, sim.equationNameTable);

    const int equation = sim.equationNameTable.get_id_from_value(equationName);
    const int method = sim.evalMethodNameTable.get_id_from_value(methodName);
    if (!method_allowed(sim, equation, method))
        return refuse_equation_and_method(sim, call, sim.equationNameTable, equationName, equation, methodName, method);
    command_hooks::stop_run(sim);
    if (!sim.errorReporter.call(call.error, &SuperMesh::SetODE, &sim.SMesh, equation, method)) {
        notice_atomistic_stt(sim, equation, false);
        command_hooks::update_display(sim);
    }
}

// The method of both solvers, kept with their present equations: it must suit both (the
// micromagnetic one is named first when neither takes it).
void setodeeval(Simulation& sim, CommandCall& call)
{
    std::string methodName;
    if (call.parse(methodName)) return print_help(sim, call);

    const int method = sim.evalMethodNameTable.get_id_from_value(methodName);
    int equation = -1, atomEquation = -1;
    sim.SMesh.GetODE(equation);
    sim.SMesh.GetAtomODE(atomEquation);
    if (refuse_method_for_present(sim, call, sim.equationNameTable, equation, methodName, method) ||
        refuse_method_for_present(sim, call, sim.atomEquationNameTable, atomEquation, methodName, method))
        return;
    command_hooks::stop_run(sim);
    if (!sim.errorReporter.call(call.error, &SuperMesh::SetODEEval, &sim.SMesh, method)) command_hooks::update_display(sim);
}

// The equation of the atomistic solver and the method of both: the method must suit the new
// atomistic equation and the present micromagnetic one; otherwise refused (code 11).
void setatomode(Simulation& sim, CommandCall& call)
{
    std::string equationName, methodName;
    if (call.parse(equationName, methodName)) return print_help(sim, call);

    const int equation = sim.atomEquationNameTable.get_id_from_value(equationName);
    const int method = sim.evalMethodNameTable.get_id_from_value(methodName);
    if (!method_allowed(sim, equation, method))
        return refuse_equation_and_method(sim, call, sim.atomEquationNameTable, equationName, equation, methodName, method);
    int microEquation = -1;
    sim.SMesh.GetODE(microEquation);
    if (refuse_method_for_present(sim, call, sim.equationNameTable, microEquation, methodName, method)) return;
    command_hooks::stop_run(sim);
    if (!sim.errorReporter.call(call.error, &SuperMesh::SetAtomisticODE, &sim.SMesh, equation, method)) {
        notice_atomistic_stt(sim, equation, true);
        command_hooks::update_display(sim);
    }
}

// The fixed time step, changed between two iterations of a running simulation without stopping it.
// A step set during a run is put within the bounds of the step control as a run's start puts it
// (a method whose step the error control sets); at rest it is kept as typed until the next run.
void setdt(Simulation& sim, CommandCall& call)
{
    double dT = 0.0;
    if (!call.parse(dT)) {
        sim.SMesh.SetTimeStep(dT);
        if (sim.IsSimulationRunning()) sim.SMesh.odeSolver.PutStepInBounds();
        command_hooks::update_display(sim);
    }
    else print_help(sim, call);
    call.return_values(sim.SMesh.GetTimeStep());
}

void astepctrl(Simulation& sim, CommandCall& call)
{
    double err_fail = 0.0, dT_incr = 0.0, dT_min = 0.0, dT_max = 0.0;
    if (!call.parse(err_fail, dT_incr, dT_min, dT_max)) {
        if (!call_plain(call.error, &SuperMesh::SetAdaptiveTimeStepCtrl, sim.SMesh, err_fail, dT_incr, dT_min, dT_max))
            command_hooks::update_display(sim);
    }
    else list_settings<&Simulation::ListAStepCtrl>(sim, call);
    const DBL3 limits = sim.SMesh.GetStepSizeLimits();
    call.return_values(sim.SMesh.GetStepErrorLimit(), limits.x, limits.y, limits.z);
}

void evalspeedup(Simulation& sim, CommandCall& call)
{
    int level = 0;
    if (!call.parse(level)) {
        command_hooks::stop_run(sim);
        sim.SMesh.SetEvaluationSpeedup(level);
        command_hooks::update_display(sim);
    }
    else list_settings<&Simulation::ListEvalSpeedup>(sim, call);
    call.return_values(sim.SMesh.GetEvaluationSpeedup());
}

// A time step of its own for the speed-up or the stochastic field (it no longer follows dT).
template <void (SuperMesh::*set)(double), double (SuperMesh::*get)() const, void (Simulation::*List)()>
void set_own_time_step(Simulation& sim, CommandCall& call)
{
    double dT = 0.0;
    if (!call.parse(dT)) {
        command_hooks::stop_run(sim);
        (sim.SMesh.*set)(dT);
        command_hooks::update_display(sim);
    }
    else list_settings<List>(sim, call);
    call.return_values((sim.SMesh.*get)());
}

// The speed-up or stochastic time step follows dT (1) or keeps its own (0).
template <void (SuperMesh::*link)(bool), void (Simulation::*List)()>
void link_time_step(Simulation& sim, CommandCall& call)
{
    bool flag = false;
    if (call.parse(flag)) return list_settings<List>(sim, call);
    command_hooks::stop_run(sim);
    (sim.SMesh.*link)(flag);
    command_hooks::update_display(sim);
}

// No mesh named: every micromagnetic mesh (the super-mesh handle). A mesh named that has no
// computed micromagnetic magnetisation is refused, named, and stops no run.
void linkstochastic(Simulation& sim, CommandCall& call)
{
    if (!sim.EnsureMeshNameFirst(call, true)) call.fields.front() = sim.SMesh.superMeshHandle;
    std::string meshName;
    bool flag = false;
    if (call.parse(meshName, flag)) return list_settings<&Simulation::ListStochasticSettings>(sim, call);
    if (meshName != sim.SMesh.superMeshHandle) {
        MeshBase* mesh = sim.SMesh[meshName];
        if (!mesh) return call.fail(ERRCODE_INCORRECTNAME, sim.no_mesh_named(meshName));
        if (mesh->is_atomistic() || !mesh->MagneticComputationEnabled())
            return call.fail(ERRCODE_INCORRECTNAME, call.name + ": " + meshName + " has no computed micromagnetic magnetisation");
    }
    command_hooks::stop_run(sim);
    call_plain(call.error, &SuperMesh::SetLinkStochastic, sim.SMesh, flag, meshName);
    command_hooks::update_display(sim);
}

} // namespace

void add_equation_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_ODE] = ode;
    handlers[CMDCODE_STOCHASTIC] = stochastic;
    handlers[CMDCODE_SETODE] = setode;
    handlers[CMDCODE_SETODEEVAL] = setodeeval;
    handlers[CMDCODE_SETATOMODE] = setatomode;
    handlers[CMDCODE_SETDT] = setdt;
    handlers[CMDCODE_ASTEPCTRL] = astepctrl;
    handlers[CMDCODE_EVALSPEEDUP] = evalspeedup;
    handlers[CMDCODE_SETDTSPEEDUP] =
        set_own_time_step<&SuperMesh::SetSpeedupTimeStep, &SuperMesh::GetSpeedupTimeStep, &Simulation::ListEvalSpeedup>;
    handlers[CMDCODE_LINKDTSPEEDUP] = link_time_step<&SuperMesh::SetLink_dTspeedup, &Simulation::ListEvalSpeedup>;
    handlers[CMDCODE_LINKSTOCHASTIC] = linkstochastic;
    handlers[CMDCODE_SETDTSTOCH] =
        set_own_time_step<&SuperMesh::SetStochTimeStep, &SuperMesh::GetStochTimeStep, &Simulation::ListStochasticSettings>;
    handlers[CMDCODE_LINKDTSTOCHASTIC] = link_time_step<&SuperMesh::SetLink_dTstoch, &Simulation::ListStochasticSettings>;
}
