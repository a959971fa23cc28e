// Magnetisation set-up commands: setangle, setobjectangle, invertmag, mirrormag, setrect, dwall,
// vortex, skyrmion, skyrmionbloch, random, randomxy, flower, onion, crosstie, copymeshdata.
//
// Each takes an optional mesh name anywhere among its fields (the focused mesh otherwise) and
// calls its super-mesh operation, whose record is the command's result. Only vortex and
// copymeshdata stop a running simulation, and only for a change that will be made: the others
// change the magnetisation between two iterations, which the command mutex keeps apart.

#include <string>
#include <vector>

#include "meshes/Mesh.h"
#include "platform/Files.h"
#include "services/OVF2.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/GuardedCall.h"
#include "simulation/Simulation.h"
#include "text/StringUtils.h"

void add_magnetisation_commands(CommandHandlers& handlers);

namespace {

// Runs the super-mesh operation; the display follows when it succeeded.
template <typename Operation, typename... Args>
void run_setup(Simulation& sim, CommandCall& call, Operation operation, Args&&... args)
{
    if (!call_plain(call.error, operation, sim.SMesh, std::forward<Args>(args)...)) sim.UpdateDisplay();
}

void setangle(Simulation& sim, CommandCall& call)
{
    // without a mesh name every mesh takes the direction
    const bool named = sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    double polar = 0, azimuthal = 0;
    if (call.parse(meshName, polar, azimuthal)) return print_help(sim, call);
    run_setup(sim, call, &SuperMesh::SetMagAngle, named ? meshName : std::string(), polar, azimuthal);
}

void setobjectangle(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    double polar = 0, azimuthal = 0;
    DBL3 position;
    if (call.parse(meshName, polar, azimuthal, position)) return print_help(sim, call);
    run_setup(sim, call, &SuperMesh::SetMagAngle_Object, meshName, polar, azimuthal, position);
}

// A word where only a component (x, y or z) can stand: a misspelt mesh name where no field named
// a mesh, else no component.
void refuse_component_word(Simulation& sim, CommandCall& call, const std::string& word)
{
    call.fail(ERRCODE_PARAMMISMATCH_SILENT, call.meshNameSupplied && !sim.SMesh.contains(word)
                                                ? sim.no_mesh_named(word)
                                                : "\"" + word + "\" is no component (x, y or z)");
    print_help(sim, call);
}

void invertmag(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName, components;
    bool x = true, y = true, z = true;
    if (call.parse_ran_out(meshName, components)) call.error.reset_codes();
    else if (call.error) return print_help(sim, call);
    else {
        // only the components named as words of the text
        x = y = z = false;
        for (const std::string& word : SplitText(components, " ")) {
            if (word == "x") x = true;
            else if (word == "y") y = true;
            else if (word == "z") z = true;
            else return refuse_component_word(sim, call, word);
        }
    }
    run_setup(sim, call, &SuperMesh::SetInvertedMag, meshName, x, y, z);
}

void mirrormag(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName, axis;
    if (call.parse(meshName, axis)) return print_help(sim, call);
    if (axis != "x" && axis != "y" && axis != "z") return refuse_component_word(sim, call, axis);
    run_setup(sim, call, &SuperMesh::SetMirroredMag, meshName, axis);
}

void setrect(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    double polar = 0, azimuthal = 0;
    Rect rectangle;
    if (call.parse(meshName, polar, azimuthal, rectangle)) return print_help(sim, call);
    run_setup(sim, call, &SuperMesh::SetMagAngle_Rect, meshName, polar, azimuthal, rectangle);
}

void dwall(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName, longitudinal, transverse;
    double width = 0, position = 0;
    if (call.parse(meshName, longitudinal, transverse, width, position)) return print_help(sim, call);
    run_setup(sim, call, &SuperMesh::SetMagDomainWall, meshName, longitudinal, transverse, width, position);
}

// skyrmion, skyrmionbloch
template <ErrorRecord (SuperMesh::*Set)(std::string, int, int, double, DBL2)>
void skyrmion(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    int core = 0, chirality = 0;
    double diameter = 0;
    DBL2 position;
    if (call.parse(meshName, core, chirality, diameter, position)) return print_help(sim, call);
    run_setup(sim, call, Set, meshName, core, chirality, diameter, position);
}

// random, randomxy: seed 1 when none is given, so that the state is repeatable
template <ErrorRecord (SuperMesh::*Set)(std::string, int)>
void random_mag(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    int seed = 1;
    if (call.parse_ran_out(meshName, seed)) {
        call.error.reset_codes();
        seed = 1;
    }
    if (call.error) return print_help(sim, call);
    run_setup(sim, call, Set, meshName, seed);
}

// The short forms of flower, onion and crosstie: (mesh, direction), then (mesh) with direction 1.
// False (help shown) when a parse failed otherwise. The centre becomes the middle of the mesh.
bool parse_short_form(Simulation& sim, CommandCall& call, std::string& meshName, int& direction, DBL3& centre)
{
    call.error.reset_codes();
    if (call.parse_ran_out(meshName, direction)) {
        call.error.reset_codes();
        meshName = call.fields.front();
        direction = 1;
    }
    if (call.error) {
        print_help(sim, call);
        return false;
    }
    if (const MeshBase* mesh = sim.SMesh[meshName]) centre = mesh->GetMeshDimensions() / 2;
    return true;
}

// flower, crosstie
template <ErrorRecord (SuperMesh::*Set)(std::string, int, DBL3, double, double)>
void flower_like(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    int direction = 1;
    double radius = 0, thickness = 0;
    DBL3 centre;
    if (call.parse_ran_out(meshName, direction, radius, thickness, centre)) {
        radius = thickness = 0;
        if (!parse_short_form(sim, call, meshName, direction, centre)) return;
    }
    else if (call.error) return print_help(sim, call);
    run_setup(sim, call, Set, meshName, direction, centre, radius, thickness);
}

void onion(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    int direction = 1;
    double radius1 = 0, radius2 = 0, thickness = 0;
    DBL3 centre;
    if (call.parse_ran_out(meshName, direction, radius1, radius2, thickness, centre)) {
        radius1 = radius2 = thickness = 0;
        if (!parse_short_form(sim, call, meshName, direction, centre)) return;
    }
    else if (call.error) return print_help(sim, call);
    run_setup(sim, call, &SuperMesh::SetMagOnion, meshName, direction, centre, radius1, radius2, thickness);
}

// The template of a vortex wall: file name and whether its field is inverted, chosen by the signs
// of longitudinal (head-to-head 1, tail-to-tail -1), rotation and core. A tail-to-tail wall is the
// inverted head-to-head wall of opposite rotation and core.
struct VortexTemplate {
    std::string file;
    bool inverted;
};

VortexTemplate vortex_template(int longitudinal, int rotation, int core)
{
    const bool inverted = longitudinal < 0;
    if (inverted) {
        rotation = -rotation;
        core = -core;
    }
    const std::string file = std::string("vortex_hh_") + (rotation < 0 ? "clk" : "cclk") + (core < 0 ? "_dn" : "_up") + ".ovf";
    return {file, inverted};
}

// The folder of the running program, with "/" at its end.
std::string program_folder()
{
    const std::string path = platform::program_path();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

void vortex(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    int longitudinal = 0, rotation = 0, core = 0;
    Rect rectangle;
    if (call.parse_ran_out(meshName, longitudinal, rotation, core, rectangle)) {
        call.error.reset_codes();
        rectangle = Rect();
        call.parse(meshName, longitudinal, rotation, core);
    }
    if (call.error || !longitudinal || !rotation || !core) return print_help(sim, call);

    // the template and the mesh are had before the run stops: a refused line stops no run
    const VortexTemplate choice = vortex_template(longitudinal, rotation, core);
    VEC<DBL3> data;
    OVF2 reader;
    if (call_plain(call.error, &OVF2::Read_OVF2_VEC, reader, program_folder() + choice.file, data)) return;

    Mesh* mesh = dynamic_cast<Mesh*>(sim.SMesh[meshName]);
    if (!mesh || !mesh->IsMagnetic()) {
        call.fail(ERRCODE_NOTMAGNETIC, "vortex: " + meshName);
        return;
    }
    sim.StopSimulation();
    // the template holds directions: scaled to the magnetisation length, empty cells left empty
    const double length = mesh->Ms.value_at_0K;
    for (size_t i = 0; i < data.linear_size(); i++) {
        const double norm = data[i].norm();
        if (norm > 1e-12) data[i] *= (choice.inverted ? -length : length) / norm;
    }
    sim.SMesh.set_magnetisation_outside_step([&] { mesh->SetMagFromData(data, rectangle); });
    sim.UpdateDisplay();
}

// Every target is tried; the first failure is the command's result. A target the copy refuses
// changes nothing, and the run stops before the first copy that is made.
void copymeshdata(Simulation& sim, CommandCall& call)
{
    std::string source, targetText;
    if (call.parse(source, targetText)) return print_help(sim, call);
    std::vector<std::string> targets;
    for (const std::string& name : SplitText(targetText, " "))
        if (!name.empty()) targets.push_back(name);
    if (targets.empty()) return print_help(sim, call);

    bool failed = false;
    auto keep_first_failure = [&](const ErrorRecord& result) {
        if (failed) return;
        call.error = result;
        failed = true;
    };
    for (const std::string& target : targets) {
        if (ErrorRecord refusal = sim.mesh_copy_refusal(source, target, "data is")) {
            keep_first_failure(refusal);
            continue;
        }
        sim.StopSimulation();
        ErrorRecord result;
        if (call_plain(result, &SuperMesh::copy_mesh_data, sim.SMesh, source, target)) keep_first_failure(result);
    }
    sim.UpdateDisplay();
}

} // namespace

void add_magnetisation_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_SETANGLE] = setangle;
    handlers[CMDCODE_SETOBJECTANGLE] = setobjectangle;
    handlers[CMDCODE_INVERTMAG] = invertmag;
    handlers[CMDCODE_MIRRORMAG] = mirrormag;
    handlers[CMDCODE_SETRECT] = setrect;
    handlers[CMDCODE_DWALL] = dwall;
    handlers[CMDCODE_VORTEX] = vortex;
    handlers[CMDCODE_SKYRMION] = skyrmion<&SuperMesh::SetSkyrmion>;
    handlers[CMDCODE_SKYRMIONBLOCH] = skyrmion<&SuperMesh::SetSkyrmionBloch>;
    handlers[CMDCODE_RANDOM] = random_mag<&SuperMesh::SetRandomMag>;
    handlers[CMDCODE_RANDOMXY] = random_mag<&SuperMesh::SetRandomXYMag>;
    handlers[CMDCODE_FLOWER] = flower_like<&SuperMesh::SetMagFlower>;
    handlers[CMDCODE_ONION] = onion;
    handlers[CMDCODE_CROSSTIE] = flower_like<&SuperMesh::SetMagCrosstie>;
    handlers[CMDCODE_COPYMESHDATA] = copymeshdata;
}
