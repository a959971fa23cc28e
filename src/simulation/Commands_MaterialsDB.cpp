// The commands of the materials database and its online exchange.
#include "meshes/MeshBase.h"
#include "network/HTTPClient.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"

namespace {

// without a web host nothing is sent: the record says so
bool refuse_without_host(Simulation& sim, CommandCall& call)
{
    if (!sim.webHost.empty()) return false;
    call.fail(ERRCODE_CONNECT, call.name + " : no web host is set in this build; nothing was sent");
    return true;
}

MeshParams* mesh_params(Simulation& sim, const std::string& meshName)
{
    MeshBase* mesh = sim.SMesh[meshName];
    return mesh ? dynamic_cast<MeshParams*>(mesh) : nullptr;
}

void materialsdatabase(Simulation& sim, CommandCall& call)
{
    std::string name;
    if (call.parse(name)) {
        if (call.print) sim.ListMaterialsDatabase();
        return;
    }
    if (!sim.errorReporter.call(call.error, &MaterialsDB::SwitchDataBase, &sim.materialsDB, name)) sim.UpdateDisplay();
}

// addmaterial, setmaterial: a mesh of the entry's type named after the material, with its values.
template <bool only>
void add_material(Simulation& sim, CommandCall& call)
{
    std::string name;
    Rect rectangle;
    if (call.parse(name, rectangle)) return print_help(sim, call);
    sim.StopSimulation();
    int meshType = 0;
    if (sim.errorReporter.call(call.error, &MaterialsDB::LoadMaterial, &sim.materialsDB, name, meshType)) {
        sim.UpdateDisplay();
        return;
    }
    const std::string meshName = sim.MakeUniqueMeshName(name);
    if (!sim.errorReporter.call(call.error, &SuperMesh::AddMesh, &sim.SMesh, meshName, meshType, rectangle)) {
        if (MeshParams* params = mesh_params(sim, meshName)) sim.materialsDB.copy_parameters(*params);
        if (only) {
            sim.SMesh.SetMeshFocus(meshName);
            sim.UpdateDisplayAndFocus_KeepOrientation();
            sim.DeleteOtherMeshes(meshName);
            sim.UpdateDisplayAndFocus();
        }
        call.return_values(meshName);
    }
    sim.UpdateDisplay();
}

void addmdbentry(Simulation& sim, CommandCall& call)
{
    std::string meshName, materialName;
    if (call.parse_ran_out(meshName, materialName)) {
        call.error.reset_codes();
        if (!call.parse(meshName)) materialName = meshName;
    }
    if (call.error) return print_help(sim, call);

    MeshBase* mesh = sim.SMesh[meshName];
    if (!mesh) return call.fail(ERRCODE_MESHNAME_UNKNOWN, "addmdbentry : " + meshName);
    MeshParams* params = mesh->is_atomistic() ? nullptr : dynamic_cast<MeshParams*>(mesh);
    if (!params || sim.materialsDB.mesh_type_name(mesh->GetMeshType()).empty())
        return call.fail(ERRCODE_INCORRECTNAME, "addmdbentry : " + meshName + " is not a micromagnetic mesh");

    // the database file is one tab-separated row per entry: a name holding a tab or a line end
    // would shift every column of the row (or start a new row) and corrupt the entry
    if (materialName.find_first_of(std::string("\t\r\n\0", 4)) != std::string::npos)
        return call.fail(ERRCODE_INCORRECTNAME, "addmdbentry : a material name holds no tab or line end");

    call.error = sim.materialsDB.AddMDBEntry(materialName, *params, mesh->GetMeshType());
    if (!call.error) sim.TD->PrintNotice("Material added to local database.");
    sim.UpdateDisplay();
}

void delmdbentry(Simulation& sim, CommandCall& call)
{
    std::string name;
    if (call.parse(name)) return print_help(sim, call);
    sim.errorReporter.call(call.error, &MaterialsDB::DelMDBEntry, &sim.materialsDB, name);
}

void refreshmdb(Simulation& sim, CommandCall& call)
{
    sim.errorReporter.call(call.error, &MaterialsDB::RefreshMDB, &sim.materialsDB);
}

void requestmdbsync(Simulation& sim, CommandCall& call)
{
    std::string name, email;
    if (call.parse_ran_out(name, email)) {
        call.error.reset_codes();
        email = "N/A";
        call.parse(name);
    }
    if (call.error) return print_help(sim, call);
    if (refuse_without_host(sim, call)) return;

    std::string reply;
    const MDBPost post = &Simulation::PostToWebHost;
    const bool failed =
        sim.errorReporter.call(call.error, &MaterialsDB::RequestMDBSync, &sim.materialsDB, name, sim.webHost, sim.mdbEntryPage, email, reply, post);
    const std::string shown = PlainHostText(reply);
    if (shown.empty()) return;
    if (failed) sim.TD->PrintError(shown);
    else sim.TD->PrintNotice(shown);
}

void updatemdb(Simulation& sim, CommandCall& call)
{
    if (refuse_without_host(sim, call)) return;
    std::string message;
    const MDBPost post = &Simulation::PostToWebHost;
    if (!sim.errorReporter.call(call.error, &MaterialsDB::UpdateMDB, &sim.materialsDB, sim.webHost, sim.mdbPage, message, post))
        sim.TD->PrintNotice("Materials database successfully updated.");
    else if (!PlainHostText(message).empty()) sim.TD->PrintError(PlainHostText(message));
}

} // namespace

void add_materialsdb_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_MATERIALSDATABASE] = materialsdatabase;
    handlers[CMDCODE_ADDMATERIAL] = add_material<false>;
    handlers[CMDCODE_SETMATERIAL] = add_material<true>;
    handlers[CMDCODE_ADDMDBENTRY] = addmdbentry;
    handlers[CMDCODE_DELMDBENTRY] = delmdbentry;
    handlers[CMDCODE_REFRESHMDB] = refreshmdb;
    handlers[CMDCODE_REQUESTMDBSYNC] = requestmdbsync;
    handlers[CMDCODE_UPDATEMDB] = updatemdb;
}
