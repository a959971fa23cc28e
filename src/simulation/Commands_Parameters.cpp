// Material parameter commands: setparam, clearparamstemp, setparamtempequation,
// setparamtemparray, copyparams. Every setting stops a running simulation first, once the names
// it takes are checked (a name refused stops no run); the parameters, their units and the rules of
// what they accept belong to the meshes' parameter sets.

#include <algorithm>

#include "platform/Files.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Commands_PhysicsSetupFamilies.h"
#include "simulation/GuardedCall.h"
#include "simulation/Simulation.h"
#include "text/ReadDataColumns.h"
#include "text/StageValues.h"
#include "text/StringUtils.h"

// A parameter meant for every mesh that holds it must be held by one at least: a misspelt name is
// refused (code 18) instead of changing nothing in silence.
bool refuse_unheld_parameter(Simulation& sim, CommandCall& call, const std::string& meshName, const std::string& paramName)
{
    if (!meshName.empty()) return false;
    for (int i = 0; i < sim.SMesh.size(); i++)
        if (sim.SMesh.GetMesh(i)->contains_param(paramName)) return false;
    call.fail(ERRCODE_INCORRECTNAME, call.name + ": no mesh has the parameter " + paramName);
    return true;
}

// A parameter name the mesh does not hold is refused (code 18) with the word in front of the
// Info: where no field named a mesh and the word after it is a parameter, the word was meant as a
// mesh name ("setparam permaloy Ms 8e5"), else it is no parameter of the mesh.
bool refuse_parameter_name(Simulation& sim, CommandCall& call, const std::string& meshName, const std::string& paramName,
                           const std::string& rest)
{
    MeshBase* mesh = sim.SMesh[meshName];
    if (!mesh || mesh->contains_param(paramName)) return false;
    const std::vector<std::string> after = SplitText(rest, " ");
    const bool meantAsMesh = call.meshNameSupplied && !after.empty() && mesh->contains_param(after.front());
    call.fail(ERRCODE_INCORRECTNAME, meantAsMesh ? sim.no_mesh_named(paramName)
                                                 : "\"" + paramName + "\" is not a parameter of " + meshName);
    return true;
}

namespace {

// The parameters of a mesh (named or focused): their values, or their temperature dependences.
void list_parameters(Simulation& sim, CommandCall& call, bool temperature)
{
    sim.EnsureMeshNameFirst(call, false);
    if (refuse_words_after_mesh_name(sim, call)) return;
    if (!call.print || call.fields.empty()) return;
    if (temperature) sim.ListMeshParamsTemperature(call.fields.front());
    else sim.ListMeshParams(call.fields.front());
}

void params(Simulation& sim, CommandCall& call) { list_parameters(sim, call, false); }
void paramstemp(Simulation& sim, CommandCall& call) { list_parameters(sim, call, true); }

// Sets a parameter from the rest of the line (a vector as its components separated by blanks);
// without a value it shows the parameter's present value and gives it to a script client.
void setparam(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName, paramName, value;
    bool hasValue = true;
    if (call.parse_ran_out(meshName, paramName, value)) {
        call.error.reset_codes();
        call.parse(meshName, paramName);
        hasValue = false;
    }

    if (hasValue) {
        if (call.error) return print_help(sim, call);
        if (refuse_parameter_name(sim, call, meshName, paramName, value)) return;
        command_hooks::stop_run(sim);
        if (!call_plain(call.error, &SuperMesh::set_meshparam_value, sim.SMesh, meshName, paramName, value))
            command_hooks::update_display(sim);
        else if (call.error == ERRCODE_INCORRECTVALUE) {
            // the value refused, and the unit its numbers are read in, in front of the Info
            MeshBase* mesh = sim.SMesh[meshName];
            const std::string unit = mesh ? mesh->get_meshparam_unit(mesh->get_meshparam_id(paramName)) : std::string();
            call.error.context_texts.insert(call.error.context_texts.begin(),
                                            "\"" + value + "\" is no value of " + paramName +
                                                (unit.empty() ? std::string() : " (numbers in " + unit + ", with an optional unit prefix)"));
        }
        return;
    }

    // without a value nothing is set: the present value is shown, and given to a script client;
    // without a parameter name the help is shown; a name the mesh does not have is reported (code 18)
    if (call.error) return print_help(sim, call);
    if (refuse_parameter_name(sim, call, meshName, paramName, std::string())) return;
    std::string text;
    if (call_plain(call.error, &SuperMesh::get_meshparam_value, sim.SMesh, meshName, paramName, text)) return;
    if (call.print) {
        // with the parameter's unit and prefix, as the parameter listing writes it
        MeshBase* mesh = sim.SMesh[meshName];
        sim.TD->PrintPlain(paramName + " of " + meshName + ": " +
                           (mesh ? mesh->get_meshparam_value_text(mesh->get_meshparam_id(paramName)) : text));
    }
    call.return_values(text);
}

// Both names optional: no mesh clears in every mesh, no parameter every parameter.
void clearparamstemp(Simulation& sim, CommandCall& call)
{
    const bool meshNamed = sim.EnsureMeshNameFirst(call, false);
    std::string meshName, paramName;
    call.parse(meshName, paramName);
    call.error.reset_codes();
    if (!paramName.empty() && (meshNamed ? refuse_parameter_name(sim, call, meshName, paramName, std::string())
                                         : refuse_unheld_parameter(sim, call, std::string(), paramName))) {
        // (a word no mesh bears and that no mesh holds as a parameter was meant as a mesh name)
        if (!meshNamed && !sim.SMesh.contains(paramName)) call.error.context_texts.front() = sim.no_mesh_named(paramName);
        return;
    }
    if (!meshNamed) meshName.clear();

    command_hooks::stop_run(sim);
    ErrorRecord cleared;
    if (!call_plain(cleared, &SuperMesh::clear_meshparam_temp, sim.SMesh, meshName, paramName))
        command_hooks::update_display(sim);
    call.error = cleared;
}

void setparamtempequation(Simulation& sim, CommandCall& call)
{
    const bool meshNamed = sim.EnsureMeshNameFirst(call, false);
    std::string meshName, paramName, equation;
    if (call.parse(meshName, paramName, equation)) return print_help(sim, call);
    if (!meshNamed) meshName.clear();
    if (refuse_unheld_parameter(sim, call, meshName, paramName)) return;

    command_hooks::stop_run(sim);
    if (!call_plain(call.error, &SuperMesh::set_meshparam_t_equation, sim.SMesh, meshName, paramName, equation))
        command_hooks::update_display(sim);
}

// The full name of a temperature-dependence file: a relative name taken in the working folder,
// ".txt" unless that is its extension, output values written between "%" filled in.
std::string tscaling_file_name(Simulation& sim, std::string fileName)
{
    fileName = platform::resolve_in_folder(sim.directory, fileName);
    if (GetFileExtension(fileName) != ".txt") fileName += ".txt";
    return command_hooks::with_data_values(sim, fileName);
}

// Reads temperatures and scaling coefficients (the first two tab-separated columns) from a file;
// without a file the dependence becomes flat (no temperature dependence).
void setparamtemparray(Simulation& sim, CommandCall& call)
{
    const bool meshNamed = sim.EnsureMeshNameFirst(call, false);
    std::string meshName, paramName, fileName;
    if (call.parse_ran_out(meshName, paramName, fileName)) {
        call.error.reset_codes();
        call.parse(meshName, paramName);
        fileName.clear();
    }
    if (!meshNamed) meshName.clear();

    if (!call.error && !refuse_unheld_parameter(sim, call, meshName, paramName)) {
        command_hooks::stop_run(sim);
        if (fileName.empty()) {
            call.error = sim.SMesh.set_meshparam_tscaling_array(meshName, paramName, {0.0, 1.0}, {1.0, 1.0}, {}, {}, "");
        }
        else {
            fileName = tscaling_file_name(sim, fileName);
            std::vector<std::vector<double>> columns;
            // temperatures and coefficients are physical values: a "nan", an "inf" or a number
            // beyond any double is refused with its line, as is a line whose numbers cannot be
            // told apart
            const DataColumnsReading reading = ReadDataTable(fileName, "\t", columns, {0, 1}, true);
            if (reading.refused_line) call.fail(ERRCODE_FILE_LOAD, reading.refusal);
            else if (reading.rows == 0 || columns[1].empty()) {
                call.fail(ERRCODE_FILE_LOAD, fileName);
            }
            else if (reading.short_line) {
                // a temperature or coefficient missing in the middle would pair the later values
                // of one column with those of other rows of the other
                call.fail(ERRCODE_FILE_LOAD, ShortLineRefusalText(fileName, reading.short_line));
            }
            else {
                // the table ends with the shorter column: its rows are the lines that hold both
                const size_t rows = std::min(columns[0].size(), columns[1].size());
                columns[0].resize(rows);
                columns[1].resize(rows);
                call.error = sim.SMesh.set_meshparam_tscaling_array(meshName, paramName, columns[0], columns[1], {}, {}, fileName);
            }
        }
        if (!call.error) command_hooks::update_display(sim);
    }

    if (call.print) {
        if (call.error) print_help(sim, call);
        else sim.TD->PrintNotice("Arrays loaded.");
    }
    sim.RefreshScreen();
}

// Copies the parameters of one mesh into every target named; every target is tried and the first
// failure is the command's result. A target refused changes nothing, and the run stops before the
// first copy that is made.
void copyparams(Simulation& sim, CommandCall& call)
{
    std::string source, targetsText;
    if (call.parse(source, targetsText)) return print_help(sim, call);
    std::vector<std::string> targets;
    for (const std::string& name : SplitText(targetsText, " "))
        if (!name.empty()) targets.push_back(name);
    if (targets.empty()) return print_help(sim, call);

    ErrorRecord first;
    for (const std::string& target : targets) {
        ErrorRecord copied = sim.mesh_copy_refusal(source, target, "parameters are");
        if (!copied) {
            command_hooks::stop_run(sim);
            (void)call_plain(copied, &SuperMesh::copy_mesh_parameters, sim.SMesh, source, target);
        }
        if (copied && !first) first = copied;
    }
    call.error = first;
    command_hooks::update_display(sim);
}

} // namespace

void add_parameter_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_PARAMS] = params;
    handlers[CMDCODE_PARAMSTEMP] = paramstemp;
    handlers[CMDCODE_SETPARAM] = setparam;
    handlers[CMDCODE_CLEARPARAMSTEMP] = clearparamstemp;
    handlers[CMDCODE_SETPARAMTEMPEQUATION] = setparamtempequation;
    handlers[CMDCODE_SETPARAMTEMPARRAY] = setparamtemparray;
    handlers[CMDCODE_COPYPARAMS] = copyparams;
}
