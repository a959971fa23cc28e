// Tensorial anisotropy and spatial variation of material parameters: setktens, paramsvar,
// setdisplayedparamsvar, clearparamsvar, setparamvar. The family also enters the OVF file,
// display-choice, equation-constant and Monte Carlo commands (their own files).

#include "platform/Image.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Commands_PhysicsSetupFamilies.h"
#include "simulation/Commands_VariationFamily.h"
#include "simulation/GuardedCall.h"
#include "simulation/Simulation.h"
#include "text/StringUtils.h"
#include "text/TextToValue.h"

// Turns command lines into changes of tensorial anisotropy and of the spatial variation of
// material parameters. The handlers that take a mesh name first make sure one leads the fields,
// then parse, refuse bad names, and only then act on the super-mesh. Clearing or setting a
// variation stops the run once the names have passed, and the display is updated after the change.
// The parser below serves setktens, which works on the focused mesh alone.
std::vector<DBL4> ParseTensorialTerms(const std::string& text)
{
    std::vector<DBL4> terms;
    for (std::string term : SplitText(text, " ")) {
        if (term.empty()) continue;
        // (coefficient, x, y and z exponents)
        DBL4 t(1.0, 0.0, 0.0, 0.0);
        // The added blank ends the term, so the last letter's piece is " " rather than empty.
        term += " ";
        const size_t first = term.find_first_of("xyz");
        if (first == std::string::npos) t.x = TextToValue<double>(TextWithUnit(term, ""));
        else {
            if (first > 0) {
                const std::string coefficient = term.substr(0, first);
                t.x = coefficient == "-" ? -1.0 : TextToValue<double>(TextWithUnit(coefficient, ""));
            }
            // each piece after a letter is that letter's exponent: empty or a blank means 1
            size_t position = first;
            // Each pass handles one letter and the text up to the next: "-x2y" has coefficient -1,
            // then x with piece "2" and y with piece " ", giving (-1, 2, 1, 0).
            while (position != std::string::npos) {
                const char letter = term[position];
                const size_t next = term.find_first_of("xyz", position + 1);
                const std::string piece = term.substr(position + 1, next == std::string::npos ? std::string::npos : next - position - 1);
                const double exponent = (piece.empty() || piece == " ") ? 1.0 : static_cast<double>(TextToValue<int>(TextWithUnit(piece, "")));
                // The exponent is assigned, not added: "x2x3" leaves 3 for x.
                if (letter == 'x') t.y = exponent;
                else if (letter == 'y') t.z = exponent;
                else t.t = exponent;
                position = next;
            }
        }
        if (t.x != 0.0 && t.y >= 0.0 && t.z >= 0.0 && t.t >= 0.0) terms.push_back(t);
    }
    return terms;
}

namespace {

void setktens(Simulation& sim, CommandCall& call)
{
    MeshBase* mesh = sim.SMesh[sim.SMesh.GetMeshFocus()];
    std::string text;
    // Without terms on the line the command is a query: it prints the focused mesh's present terms
    // and changes nothing.
    if (call.parse(text)) {
        if (call.print && mesh) sim.TD->PrintNotice(mesh->get_tensorial_anisotropy_string());
        return;
    }
    if (!mesh) return;
    call.error = mesh->set_tensorial_anisotropy(ParseTensorialTerms(text));
}

void paramsvar(Simulation& sim, CommandCall& call)
{
    // With no mesh on the line the focused mesh's name is put in front, so the parse below finds a
    // name either way; false keeps the super-mesh handle from counting as one.
    sim.EnsureMeshNameFirst(call, false);
    if (refuse_words_after_mesh_name(sim, call)) return;
    std::string meshName;
    call.parse(meshName);
    call.error.reset_codes();
    if (!call.print || !sim.SMesh.contains(meshName)) return;
    sim.ListMeshParamsVariation(meshName);
}

void setdisplayedparamsvar(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName, paramName;
    if (call.parse(meshName, paramName)) return print_help(sim, call);
    // call_plain gives true on failure, so the display is updated only after a success.
    if (!call_plain(call.error, &SuperMesh::set_meshparamvar_display, sim.SMesh, meshName, paramName))
        command_hooks::update_display(sim);
}

void clearparamsvar(Simulation& sim, CommandCall& call)
{
    const bool named = sim.EnsureMeshNameFirst(call, false);
    std::string meshName, paramName;
    // The parameter is optional: when the words run out, the error is reset and the name left
    // empty, which also skips the name check below.
    if (call.parse_ran_out(meshName, paramName)) {
        call.error.reset_codes();
        paramName.clear();
    }
    // no mesh named: every mesh; a parameter the mesh (or every mesh) does not hold is named and
    // stops no run
    if (!named) meshName.clear();
    if (!paramName.empty() && (named ? refuse_parameter_name(sim, call, meshName, paramName, std::string())
                                     : refuse_unheld_parameter(sim, call, meshName, paramName)))
        return;
    command_hooks::stop_run(sim);
    if (!call_plain(call.error, &SuperMesh::clear_meshparam_variation, sim.SMesh, meshName, paramName))
        command_hooks::update_display(sim);
}

void setparamvar(Simulation& sim, CommandCall& call)
{
    const bool named = sim.EnsureMeshNameFirst(call, false);
    std::string meshName, paramName, generatorName, arguments;
    // The arguments are optional, so a line that runs out is parsed again for three words; the
    // reset comes first, so that an error after it means a required word is missing.
    if (call.parse_ran_out(meshName, paramName, generatorName, arguments)) {
        call.error.reset_codes();
        call.parse(meshName, paramName, generatorName);
        arguments.clear();
    }
    if (call.error) return print_help(sim, call);
    // The focused mesh's name only filled the first place for the parse; it must not limit the
    // change to that mesh.
    if (!named) meshName.clear();
    if (refuse_unheld_parameter(sim, call, meshName, paramName)) return;

    command_hooks::stop_run(sim);

    const vector_key_lut<std::string>& generators = SimulationSharedData::spatialGenerators;
    // "equation" is kept out of this branch even when the table holds it, since its text goes to
    // set_meshparam_s_equation.
    if (generators.has_key(generatorName) && generatorName != "equation") {
        BitmapLoader loader = [](std::string fileName, INT2 size) { return platform::load_image_bgra(fileName, size.x, size.y); };
        call.error = sim.SMesh.set_meshparam_var(meshName, paramName, generatorName, arguments, loader);
        // The result is discarded: a display choice that fails does not fail a variation already
        // set.
        if (!call.error) (void)sim.SMesh.set_meshparamvar_display(meshName, paramName);
    }
    else {
        // a name that is no generator starts the equation itself
        std::string equation;
        // "equation" without arguments becomes the constant "1"; otherwise the first word is
        // joined back on, so "x" and "* 2" give "x * 2".
        if (generatorName == "equation") equation = arguments.empty() ? std::string("1") : arguments;
        else equation = generatorName + " " + arguments;
        if (!call_plain(call.error, &SuperMesh::set_meshparam_s_equation, sim.SMesh, meshName, paramName, equation))
            (void)sim.SMesh.set_meshparamvar_display(meshName, paramName);
    }
    // Reached after a failure too, unlike in the handlers above.
    command_hooks::update_display(sim);
}

} // namespace

// The handlers above have internal linkage, so this table is how the interpreter reaches them: a
// new one needs its entry here.
void add_variation_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_SETKTENS] = setktens;
    handlers[CMDCODE_PARAMSVAR] = paramsvar;
    handlers[CMDCODE_SETDISPLAYEDPARAMSVAR] = setdisplayedparamsvar;
    handlers[CMDCODE_CLEARPARAMSVAR] = clearparamsvar;
    handlers[CMDCODE_SETPARAMVAR] = setparamvar;
    add_ovf_commands(handlers);
    add_display_choice_commands(handlers);
    add_montecarlo_commands(handlers);
}
