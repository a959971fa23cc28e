/*
 * Applies material parameter changes, given as a mesh name and a parameter handle, to the meshes
 * that hold that parameter. Methods first turn the two texts into a list of target meshes, through
 * meshes_holding when a handle is given, then ask each target for its own id of the handle and
 * pass the change on. Where UpdateConfiguration is called, it runs once after the targets have
 * been handled, not once per mesh. The message it carries depends on whether the change can alter
 * the length of the magnetisation, which magnetisation_length_param decides from the id.
 */
#include "materials/MatP.h"
#include "materials/MeshParamDescriptor.h"
#include "supermesh/SuperMesh.h"

namespace {

// the parameters whose change alters the length of the magnetisation
bool magnetisation_length_param(int id) { return id == PARAM_MS || id == PARAM_MS_AFM || id == PARAM_ATOM_SC_MUS; }

// a file name without folders and without its last extension
std::string bare_file_name(std::string name)
{
    // The folders go before the extension, so a dot in a folder name is not taken for one:
    // "run.1/curve" gives "curve". Both kinds of slash count as separators.
    const size_t sep = name.find_last_of("\\/");
    if (sep != std::string::npos) name = name.substr(sep + 1);
    // Only the last dot cuts: "Ms.v2.txt" becomes "Ms.v2". A name that starts with its only dot,
    // such as ".txt", becomes empty.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name = name.substr(0, dot);
    return name;
}

} // namespace

// Meshes for a handle: a named mesh must hold it (else code 18); the empty name gives every mesh
// that holds it.
static bool meshes_holding(const SuperMesh& sm, const std::string& meshName, const std::string& handle, bool empty_means_all,
                           std::vector<MeshBase*>& targets, ErrorRecord& error)
{
    targets.clear();
    // An empty result is still a success here: if no mesh holds the handle, targets stays empty
    // and true is returned, so a caller for which that is a mistake must test targets itself.
    if (meshName.empty() && empty_means_all) {
        for (int i = 0; i < sm.pMesh.size(); i++)
            if (sm.pMesh[i]->contains_param(handle)) targets.push_back(sm.pMesh[i]);
        return true;
    }
    // The name is tested before sm[meshName] is evaluated, so a mesh is looked up only by a name
    // that is in the list.
    if (!sm.contains(meshName) || !sm[meshName]->contains_param(handle)) {
        error.set_error(ERRCODE_INCORRECTNAME);
        return false;
    }
    targets.push_back(sm[meshName]);
    return true;
}

// Acts on one named mesh, since meshes_holding is called with empty_means_all false; after it
// succeeds targets holds exactly one entry, which makes targets[0] valid.
ErrorRecord SuperMesh::set_meshparam_value(std::string meshName, std::string handle, std::string value_text)
{
    ErrorRecord error("SuperMesh::set_meshparam_value");
    std::vector<MeshBase*> targets;
    if (!meshes_holding(*this, meshName, handle, false, targets, error)) return ErrorRecord(error);
    const int id = targets[0]->get_meshparam_id(handle);
    ErrorRecord set = targets[0]->set_meshparam_value(id, value_text);
    // a refused value changes nothing: no message
    if (set.error_code) {
        error = set;
        return ErrorRecord(error);
    }
    // A new value for PARAM_MS, PARAM_MS_AFM or PARAM_ATOM_SC_MUS sends the magnetisation message;
    // any other id sends the plain value message.
    error = UpdateConfiguration(magnetisation_length_param(id) ? CONFIGCHANGE_MAGNETISATION : CONFIGCHANGE_PARAMVALUE);
    return ErrorRecord(error);
}

// value_text is written only when the mesh holds the handle; on an error the caller's text is left
// as it was.
ErrorRecord SuperMesh::get_meshparam_value(std::string meshName, std::string handle, std::string& value_text)
{
    ErrorRecord error("SuperMesh::get_meshparam_value");
    std::vector<MeshBase*> targets;
    if (!meshes_holding(*this, meshName, handle, false, targets, error)) return ErrorRecord(error);
    value_text = targets[0]->get_meshparam_value(targets[0]->get_meshparam_id(handle));
    return ErrorRecord(error);
}

// An empty mesh name sets the equation on every mesh that holds the handle. The equation is handed
// over together with userConstants, so its text can be read with the constants kept by the
// super-mesh.
ErrorRecord SuperMesh::set_meshparam_t_equation(std::string meshName, std::string handle, std::string equation_text)
{
    ErrorRecord error("SuperMesh::set_meshparam_t_equation");
    std::vector<MeshBase*> targets;
    if (!meshes_holding(*this, meshName, handle, true, targets, error)) return ErrorRecord(error);
    for (MeshBase* mesh : targets) {
        ErrorRecord set = mesh->set_meshparam_t_equation(mesh->get_meshparam_id(handle), equation_text, userConstants);
        // the text does not compile: the same text fails for every mesh, so the first refusal
        // comes before any change
        if (set.error_code) {
            error = set;
            return ErrorRecord(error);
        }
    }
    error = UpdateConfiguration(CONFIGCHANGE_PARAMDEPENDENCE);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::set_meshparam_tscaling_array(std::string meshName, std::string handle, std::vector<double> temperatures,
                                                    std::vector<double> scaling_x, std::vector<double> scaling_y,
                                                    std::vector<double> scaling_z, std::string fileName)
{
    ErrorRecord error("SuperMesh::set_meshparam_tscaling_array");
    std::vector<MeshBase*> targets;
    if (!meshes_holding(*this, meshName, handle, true, targets, error)) return ErrorRecord(error);

    // the arrays are tested once before any mesh takes them: a refusal changes no mesh
    MatP<DBL3, DBL3> probe;
    // The probe is a local parameter object used only for its verdict on the four arrays; it is
    // discarded when the method ends.
    if (!probe.set_t_scaling_array(temperatures, scaling_x, scaling_y, scaling_z)) return error.set_error(ERRCODE_INCORRECTARRAYS);

    const std::string info = bare_file_name(fileName);
    for (MeshBase* mesh : targets) {
        const int id = mesh->get_meshparam_id(handle);
        if (!mesh->set_meshparam_tscaling_array(id, temperatures, scaling_x, scaling_y, scaling_z)) {
            error.set_error(ERRCODE_INCORRECTARRAYS);
            break;
        }
        // The label is stored after the array has been accepted, so a mesh that refuses the array
        // keeps the label it had.
        mesh->set_meshparam_tscaling_info(id, info);
    }
    error = UpdateConfiguration(CONFIGCHANGE_PARAMDEPENDENCE);
    return ErrorRecord(error);
}

// Both texts may be empty: an empty mesh name reaches several meshes, and an empty handle stands
// for no particular parameter.
ErrorRecord SuperMesh::clear_meshparam_temp(std::string meshName, std::string handle)
{
    ErrorRecord error("SuperMesh::clear_meshparam_temp");
    // A wrong mesh name is refused here because the branch for an empty handle goes on without
    // testing what resolve_meshes reports.
    if (!meshName.empty() && !contains(meshName)) return error.set_error(ERRCODE_INCORRECTNAME);
    std::vector<MeshBase*> targets;
    if (handle.empty()) resolve_meshes(meshName, true, targets, error);
    else if (!meshes_holding(*this, meshName, handle, true, targets, error)) return ErrorRecord(error);
    // With an empty handle there is no id to look up, so -1 is passed in its place.
    for (MeshBase* mesh : targets) mesh->clear_meshparam_temp(handle.empty() ? -1 : mesh->get_meshparam_id(handle));
    error = UpdateConfiguration(CONFIGCHANGE_PARAMDEPENDENCE);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::set_meshparam_s_equation(std::string meshName, std::string handle, std::string equation_text)
{
    ErrorRecord error("SuperMesh::set_meshparam_s_equation");
    std::vector<MeshBase*> targets;
    if (!meshes_holding(*this, meshName, handle, true, targets, error)) return ErrorRecord(error);
    bool length_changed = false;
    for (MeshBase* mesh : targets) {
        const int id = mesh->get_meshparam_id(handle);
        // The dimensions are read from each mesh in turn, since meshes reached by an empty name
        // can differ in size.
        mesh->set_meshparam_s_equation(id, equation_text, userConstants, mesh->GetMeshDimensions());
        // One length parameter among the targets is enough to select the stronger message below;
        // with no targets the flag stays false.
        length_changed |= magnetisation_length_param(id);
    }
    error = UpdateConfiguration(length_changed ? CONFIGCHANGE_MAGNETISATION : CONFIGCHANGE_PARAMDEPENDENCE);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::clear_meshparam_variation(std::string meshName, std::string handle)
{
    ErrorRecord error("SuperMesh::clear_meshparam_variation");
    if (!meshName.empty() && !contains(meshName)) return error.set_error(ERRCODE_INCORRECTNAME);
    std::vector<MeshBase*> targets;
    if (handle.empty()) resolve_meshes(meshName, true, targets, error);
    else if (!meshes_holding(*this, meshName, handle, true, targets, error)) return ErrorRecord(error);
    // a parameter that no mesh has is a mistyped name, not a variation cleared everywhere
    if (!handle.empty() && targets.empty()) return error.set_error(ERRCODE_INCORRECTNAME);
    for (MeshBase* mesh : targets) mesh->clear_meshparam_variation(handle.empty() ? -1 : mesh->get_meshparam_id(handle));
    // The magnetisation message is sent whatever the handle is: an empty handle names no id to
    // test, and the clearing may then concern a length parameter too.
    error = UpdateConfiguration(CONFIGCHANGE_MAGNETISATION);
    return ErrorRecord(error);
}

// Only records which parameter's variation each target displays. No parameter changes, so no
// configuration update follows.
ErrorRecord SuperMesh::set_meshparamvar_display(std::string meshName, std::string handle)
{
    ErrorRecord error("SuperMesh::set_meshparamvar_display");
    std::vector<MeshBase*> targets;
    if (!meshes_holding(*this, meshName, handle, true, targets, error)) return ErrorRecord(error);
    for (MeshBase* mesh : targets) mesh->displayedParamVar = mesh->get_meshparam_id(handle);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::set_meshparam_var(std::string meshName, std::string handle, std::string generatorName,
                                         std::string generatorArgs, BitmapLoader bitmap_loader)
{
    ErrorRecord error("SuperMesh::set_meshparam_var");
    std::vector<MeshBase*> targets;
    if (!meshes_holding(*this, meshName, handle, true, targets, error)) return ErrorRecord(error);
    // The generator is checked before the loop, so an unknown name changes no mesh.
    if (!spatialGenerators.has_key(generatorName)) return error.set_error(ERRCODE_INCORRECTNAME);
    const int generator = spatialGenerators.get_id_from_key(generatorName);
    // Empty arguments are replaced by the text stored with the generator in spatialGenerators, and
    // every target then gets that same text.
    if (generatorArgs.empty()) generatorArgs = spatialGenerators[spatialGenerators.get_index_from_key(generatorName)];

    bool length_changed = false;
    for (MeshBase* mesh : targets) {
        const int id = mesh->get_meshparam_id(handle);
        error = mesh->set_meshparam_var(id, generator, generatorArgs, bitmap_loader);
        length_changed |= magnetisation_length_param(id);
    }
    // A non-empty mesh name means a single target, so error is that mesh's own result and a
    // refusal returns before the update. With an empty name the update runs for whatever the
    // meshes took.
    if (!meshName.empty() && error.error_code) return ErrorRecord(error);
    error = UpdateConfiguration(length_changed ? CONFIGCHANGE_MAGNETISATION : CONFIGCHANGE_PARAMDEPENDENCE);
    return ErrorRecord(error);
}

// Works on one named mesh only; an empty mesh name does not stand for all meshes here.
ErrorRecord SuperMesh::set_meshparam_shape(std::string meshName, std::string handle, std::vector<ShapeSpec> shapes,
                                           std::string scaling_value)
{
    ErrorRecord error("SuperMesh::set_meshparam_shape");
    std::vector<MeshBase*> targets;
    if (!meshes_holding(*this, meshName, handle, false, targets, error)) return ErrorRecord(error);
    const int id = targets[0]->get_meshparam_id(handle);
    error = targets[0]->set_meshparam_shape(id, shapes, scaling_value);
    // A refused shape returns before the update, so the rest of the set-up is not reconfigured for
    // it.
    if (error.error_code) return ErrorRecord(error);
    error = UpdateConfiguration(magnetisation_length_param(id) ? CONFIGCHANGE_MAGNETISATION : CONFIGCHANGE_PARAMDEPENDENCE);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::copy_mesh_parameters(std::string sourceName, std::string destinationName)
{
    ErrorRecord error("SuperMesh::copy_mesh_parameters");
    if (!contains(sourceName) || !contains(destinationName)) return error.set_error(ERRCODE_INCORRECTNAME);
    // The destination mesh does the copying and reads from the source, so the order of the two
    // names matters.
    error = (*this)[destinationName]->copy_mesh_parameters(*(*this)[sourceName]);
    return ErrorRecord(error);
}
