// OVF 2.0 file commands: loadovf2mag, saveovf2mag, loadovf2field, saveovf2param, saveovf2,
// loadovf2disp, loadovf2strain, loadovf2temp, loadovf2curr.
//
// Each takes an optional leading mesh name (the focused mesh otherwise) and the rest of the line.
// A file name gets ".ovf" when it has another extension, the working folder in front unless it is
// a full path, and the output values of its %handle% parts. Every failure, the checks of mesh kind
// and modules included, stays in the call's record, so a script client receives it.
// A load stops a running simulation only once what it checks here (its file read, where it
// reads one itself, and the kind of its mesh) has passed: a refused load stops no run.

#include <cerrno>
#include <cmath>
#include <locale>
#include <sstream>

#include "core/CellThreads.h"
#include "meshes/Mesh.h"
#include "modules/MElastic.h"
#include "modules/ZeemanBase.h"
#include "platform/Files.h"
#include "services/OVF2.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/CommandText.h"
#include "simulation/Commands_VariationFamily.h"
#include "simulation/Simulation.h"
#include "text/StringUtils.h"
#include "text/TextToValue.h"

void SplitValueAndFileName(const std::string& text, const std::string& unit, double& value, std::string& fileName)
{
    value = 0.0;
    fileName = text;
    const std::vector<std::string> pieces = SplitTextAndNumbers(text);
    if (pieces.size() == 2) {
        value = TextToValue<double>(TextWithUnit(pieces[0], unit));
        fileName = pieces[1];
        return;
    }
    // a value with a unit is no group of numbers: the first word, when it is one number once the
    // unit is applied and a file name follows it
    const size_t first = text.find_first_not_of(' ');
    const size_t space = first == std::string::npos ? std::string::npos : text.find(' ', first);
    const size_t name = space == std::string::npos ? std::string::npos : text.find_first_not_of(' ', space);
    if (name == std::string::npos) return;
    std::istringstream word(ApplyUnit(text.substr(first, space - first), unit));
    word.imbue(std::locale::classic());
    double number = 0.0;
    if ((word >> number) && (word >> std::ws).eof()) {
        value = number;
        fileName = text.substr(name, text.find_last_not_of(' ') + 1 - name);
    }
}

namespace {

bool is_data_type(const std::string& word) { return word == "bin4" || word == "bin8" || word == "text"; }

std::string complete_file_name(Simulation& sim, std::string fileName, bool addExtension = true)
{
    if (addExtension && GetFileExtension(fileName) != ".ovf") fileName += ".ovf";
    fileName = platform::resolve_in_folder(sim.directory, fileName);
    return command_hooks::with_data_values(sim, fileName);
}

// The text without leading and trailing blanks.
std::string trim_blanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string join_from(const std::vector<std::string>& words, size_t first)
{
    return first < words.size() ? JoinText(GetSubVector(words, static_cast<int>(first), -1), " ") : std::string();
}

// Parses (mesh name, rest of the line); the mesh, or null with the help printed or code 28 stored.
MeshBase* mesh_and_rest(Simulation& sim, CommandCall& call, std::string& meshName, std::string& rest, bool allowSuperMesh = false)
{
    sim.EnsureMeshNameFirst(call, allowSuperMesh);
    if (call.parse(meshName, rest)) {
        print_help(sim, call);
        return nullptr;
    }
    return sim.SMesh.contains(meshName) ? sim.SMesh[meshName] : nullptr;
}

bool refuse_not_magnetic(CommandCall& call, MeshBase* mesh, const std::string& meshName)
{
    if (mesh && mesh->IsMagnetic()) return false;
    call.fail(ERRCODE_NOTMAGNETIC, meshName);
    return true;
}

// Every vector longer than 1e-12 scaled to the length value (a negative value also reverses it).
void renormalize(VEC<DBL3>& data, double value)
{
    const long count = static_cast<long>(data.linear_size());
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(count))
    for (long idx = 0; idx < count; idx++) {
        const double length = data[idx].norm();
        if (length > 1e-12) data[idx] *= value / length;
    }
}

void loadovf2mag(Simulation& sim, CommandCall& call)
{
    std::string meshName, rest;
    MeshBase* mesh = mesh_and_rest(sim, call, meshName, rest);
    if (call.error) return;

    double value = 0.0;
    std::string fileName;
    SplitValueAndFileName(rest, "A/m", value, fileName);

    VEC<DBL3> data;
    OVF2 ovf2;
    call.error = ovf2.Read_OVF2_VEC(complete_file_name(sim, fileName), data);
    if (call.error) return;
    if (std::fabs(value) > 1e-12) renormalize(data, value);
    if (refuse_not_magnetic(call, mesh, meshName)) return;
    command_hooks::stop_run(sim);
    // (a step held for its judgement was judged at the stop; the load then stands)
    sim.SMesh.set_magnetisation_outside_step([&] { mesh->SetMagFromData(data, Rect()); });
    command_hooks::update_display(sim);
}

// Where the focused mesh stood in for a mesh name and the first word is followed by a word that
// only the front of the arguments takes (the data type, "n") and then by a file name, the first
// word was meant as a mesh name and is one field too many: the line fails (code 15, no mesh
// named "<word>") instead of writing a file named after the misspelt mesh. Two words alone
// ("run1 text") stay a file name.
bool refuse_misspelt_mesh(Simulation& sim, CommandCall& call, bool normalization)
{
    if (call.fields.size() < 4) return false;
    return refuse_misspelt_mesh_name(sim, call, ERRCODE_PARAMMISMATCH_SILENT, [normalization](const std::string& word) {
        return is_data_type(word) || (normalization && word == "n");
    });
}

void saveovf2mag(Simulation& sim, CommandCall& call)
{
    std::string meshName, rest;
    MeshBase* mesh = mesh_and_rest(sim, call, meshName, rest);
    if (call.error || refuse_misspelt_mesh(sim, call, true)) return;
    Mesh* magnetic = dynamic_cast<Mesh*>(mesh);
    if (!magnetic || !magnetic->IsMagnetic() || magnetic->is_atomistic()) return call.fail(ERRCODE_NOTMAGNETIC, meshName);

    // (n) (data type) file name: the data type is the first word, or the second after "n"
    const std::vector<std::string> words = SplitText(rest, " ");
    bool normalize = false;
    std::string dataType = "bin8";
    size_t used = 0;
    if (used < words.size() && words[used] == "n") {
        normalize = true;
        used++;
    }
    if (used < words.size() && is_data_type(words[used])) dataType = words[used++];
    const std::string name = join_from(words, used);
    if (name.empty()) return call.fail(ERRCODE_PARAMMISMATCH, call.name + " needs a file name");

    const double divisor = normalize ? magnetic->Ms.value_at_0K : 1.0;
    const std::string fileName = complete_file_name(sim, name);
    // a magnetisation the GPU could not hand over is not saved: the CPU's copy is stale
    ErrorRecord read;
    const VEC_VC<DBL3>& M = magnetic->Get_M(read);
    if (read) return call.fail(ERRCODE_FILE_SAVE, fileName + " : " + read.context_texts.front());
    OVF2 ovf2;
    errno = 0;
    call.error = ovf2.Write_OVF2_VEC(fileName, M, dataType, divisor, "M", normalize ? "" : "A/m");
    // the file refused, and why, in front of the Info
    if (call.error == ERRCODE_FILE_SAVE) call.error.context_texts.insert(call.error.context_texts.begin(), FileRefusalText(fileName, true, errno));
}

void loadovf2field(Simulation& sim, CommandCall& call)
{
    std::string meshName, rest;
    MeshBase* mesh = mesh_and_rest(sim, call, meshName, rest);
    if (call.error || refuse_not_magnetic(call, mesh, meshName)) return;
    if (!mesh->IsModuleSet(MOD_ZEEMAN)) return call.fail(ERRCODE_INCORRECTMODCONFIG, meshName + " has no Zeeman module");
    command_hooks::stop_run(sim);
    call.error = mesh->CallOnModuleOfType(&ZeemanBase::SetFieldFromOVF2, complete_file_name(sim, rest));
    command_hooks::update_display(sim);
}

void saveovf2param(Simulation& sim, CommandCall& call)
{
    std::string meshName, rest;
    MeshBase* mesh = mesh_and_rest(sim, call, meshName, rest);
    if (call.error) return;
    if (!mesh) return call.fail(ERRCODE_INCORRECTNAME, meshName);

    // (data type) parameter name file name
    const std::vector<std::string> words = SplitText(rest, " ");
    std::string dataType = "bin8";
    size_t used = 0;
    if (used < words.size() && is_data_type(words[used])) dataType = words[used++];
    if (used >= words.size()) return call.fail(ERRCODE_PARAMMISMATCH, call.name + " needs a parameter name");
    const std::string paramName = words[used++];
    if (!mesh->contains_param(paramName)) return call.fail(ERRCODE_INCORRECTNAME, paramName);
    const std::string name = join_from(words, used);
    if (name.empty()) return call.fail(ERRCODE_PARAMMISMATCH, call.name + " needs a file name");

    const int id = mesh->get_meshparam_id(paramName);
    const std::string fileName = complete_file_name(sim, name);
    const bool scalar = mesh->is_s_scaling_scalar(id);
    OVF2 ovf2;
    if (mesh->is_param_s_equation_set(id)) {
        // the equation at the cell centres of the parameter's own grid, at the stage time
        const DBL3 h = mesh->get_paramtype_cellsize(id);
        const Rect rect = mesh->GetMeshRect();
        if (scalar) {
            VEC<double> map(h, rect);
            mesh->calculate_meshparam_s_scaling(id, map, sim.SMesh.GetStageTime());
            call.error = ovf2.Write_OVF2_SCA(fileName, map, dataType, paramName);
        }
        else {
            VEC<DBL3> map(h, rect);
            mesh->calculate_meshparam_s_scaling(id, map, sim.SMesh.GetStageTime());
            call.error = ovf2.Write_OVF2_VEC(fileName, map, dataType, 1.0, paramName);
        }
    }
    else if (scalar) {
        const VEC<double>& stored = *static_cast<VEC<double>*>(mesh->get_meshparam_s_scaling(id));
        if (stored.linear_size()) call.error = ovf2.Write_OVF2_SCA(fileName, stored, dataType, paramName);
        else {
            // no variation: the factor is 1 on every cell of the parameter's grid
            VEC<double> uniform;
            if (!uniform.assign(mesh->get_paramtype_cellsize(id), mesh->GetMeshRect(), 1.0))
                return call.fail(ERRCODE_OUTOFMEMORY, paramName);
            call.error = ovf2.Write_OVF2_SCA(fileName, uniform, dataType, paramName);
        }
    }
    else {
        const VEC<DBL3>& stored = *static_cast<VEC<DBL3>*>(mesh->get_meshparam_s_scaling(id));
        if (stored.linear_size()) call.error = ovf2.Write_OVF2_VEC(fileName, stored, dataType, 1.0, paramName);
        else {
            // no variation: a vector parameter's map turns the x axis onto each entry, so the entry
            // that leaves the value as it is, on every cell, is the x axis
            VEC<DBL3> uniform;
            if (!uniform.assign(mesh->get_paramtype_cellsize(id), mesh->GetMeshRect(), DBL3(1.0, 0.0, 0.0)))
                return call.fail(ERRCODE_OUTOFMEMORY, paramName);
            call.error = ovf2.Write_OVF2_VEC(fileName, uniform, dataType, 1.0, paramName);
        }
    }
}

void saveovf2(Simulation& sim, CommandCall& call)
{
    std::string meshName, rest;
    mesh_and_rest(sim, call, meshName, rest, true);
    if (call.error || refuse_misspelt_mesh(sim, call, false)) return;

    const std::vector<std::string> words = SplitText(rest, " ");
    std::string dataType = "bin8";
    size_t used = 0;
    if (used < words.size() && is_data_type(words[used])) dataType = words[used++];
    const std::string name = join_from(words, used);
    if (name.empty()) return call.fail(ERRCODE_PARAMMISMATCH, call.name + " needs a file name");

    const std::string fileName = complete_file_name(sim, name);
    if (!sim.errorReporter.call(call.error, &SuperMesh::SaveOnScreenPhysicalQuantity, &sim.SMesh, meshName, fileName, dataType))
        sim.TD->PrintNotice("Data saved : " + fileName);
}

// The mesh when it is magnetic and holds melastic; null with code 28 stored otherwise.
MeshBase* elastic_mesh(CommandCall& call, MeshBase* mesh, const std::string& meshName)
{
    if (mesh && mesh->IsMagnetic() && mesh->IsModuleSet(MOD_MELASTIC)) return mesh;
    call.fail(ERRCODE_NOTMAGNETIC, meshName + " must be magnetic with melastic");
    return nullptr;
}

void loadovf2disp(Simulation& sim, CommandCall& call)
{
    std::string meshName, rest;
    MeshBase* mesh = mesh_and_rest(sim, call, meshName, rest);
    if (call.error || !elastic_mesh(call, mesh, meshName)) return;
    command_hooks::stop_run(sim);
    call.error = mesh->CallOnModuleOfType(&MElastic::SetDisplacementFromOVF2, complete_file_name(sim, rest));
    command_hooks::update_display(sim);
}

void loadovf2strain(Simulation& sim, CommandCall& call)
{
    std::string meshName, rest;
    MeshBase* mesh = mesh_and_rest(sim, call, meshName, rest);
    if (call.error || !elastic_mesh(call, mesh, meshName)) return;

    // two names, each ending in ".ovf"; the blanks between them belong to neither
    const std::vector<std::string> pieces = SplitText(rest, ".ovf");
    if (pieces.size() < 2) return call.fail(ERRCODE_FILE_OPEN, call.name + " needs two .ovf files");
    const std::string diagonal = complete_file_name(sim, trim_blanks(pieces[0]) + ".ovf", false);
    const std::string offDiagonal = complete_file_name(sim, trim_blanks(pieces[1]) + ".ovf", false);
    command_hooks::stop_run(sim);
    call.error = mesh->CallOnModuleOfType(&MElastic::SetStrainFromOVF2, diagonal, offDiagonal);
    command_hooks::update_display(sim);
}

// A temperature read into the mesh's temperature cells (a zero cell becomes empty).
void loadovf2temp(Simulation& sim, CommandCall& call)
{
    std::string meshName, rest;
    MeshBase* mesh = mesh_and_rest(sim, call, meshName, rest);
    if (call.error) return;
    VEC<double> data;
    OVF2 ovf2;
    call.error = ovf2.Read_OVF2_SCA(complete_file_name(sim, rest), data);
    if (call.error) return;
    Mesh* heated = dynamic_cast<Mesh*>(mesh);
    if (!heated || !heated->ThermalComputationEnabled()) return call.fail(ERRCODE_NOHEAT, meshName);
    command_hooks::stop_run(sim);
    heated->SetTempFromVEC(data);
    command_hooks::update_display(sim);
}

// A current density read into the mesh's electric field (E = Jc / elC, V and S zeroed).
void loadovf2curr(Simulation& sim, CommandCall& call)
{
    std::string meshName, rest;
    MeshBase* mesh = mesh_and_rest(sim, call, meshName, rest);
    if (call.error) return;
    VEC<DBL3> data;
    OVF2 ovf2;
    call.error = ovf2.Read_OVF2_VEC(complete_file_name(sim, rest), data);
    if (call.error) return;
    Mesh* conducting = dynamic_cast<Mesh*>(mesh);
    if (!conducting || !conducting->ElectricComputationEnabled()) return call.fail(ERRCODE_NOTRANSPORT, meshName);
    command_hooks::stop_run(sim);
    conducting->SetEFromJcVEC(data);
    command_hooks::update_display(sim);
}

} // namespace

void add_ovf_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_LOADOVF2MAG] = loadovf2mag;
    handlers[CMDCODE_SAVEOVF2MAG] = saveovf2mag;
    handlers[CMDCODE_LOADOVF2FIELD] = loadovf2field;
    handlers[CMDCODE_SAVEOVF2PARAM] = saveovf2param;
    handlers[CMDCODE_SAVEOVF2] = saveovf2;
    handlers[CMDCODE_LOADOVF2DISP] = loadovf2disp;
    handlers[CMDCODE_LOADOVF2STRAIN] = loadovf2strain;
    handlers[CMDCODE_LOADOVF2TEMP] = loadovf2temp;
    handlers[CMDCODE_LOADOVF2CURR] = loadovf2curr;
}
