// The commands of the materials database and its online exchange.
#include <functional>

#include "meshes/MeshBase.h"
#include "network/HTTPClient.h"
#include "platform/Files.h"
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
    // a relative name is a file of the working folder, as for every file command
    const std::string path = platform::resolve_in_folder(sim.directory, name);
    if (!sim.errorReporter.call(call.error, &MaterialsDB::SwitchDataBase, &sim.materialsDB, path)) sim.UpdateDisplay();
}

// addmaterial, setmaterial: a mesh of the entry's type named after the material, with its values.
template <bool only>
void add_material(Simulation& sim, CommandCall& call)
{
    std::string name;
    Rect rectangle;
    if (call.parse(name, rectangle)) return print_help(sim, call);
    // an entry that cannot be had is refused before anything changes (a run goes on); the
    // entry's values go to the database's own staging set, which no run reads
    int meshType = 0;
    if (sim.errorReporter.call(call.error, &MaterialsDB::LoadMaterial, &sim.materialsDB, name, meshType)) {
        sim.UpdateDisplay();
        return;
    }
    sim.StopSimulation();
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

// Runs a database operation of the online exchange as a command runs (under the command mutex,
// the display free), from the web-exchange slot; the POST it makes goes out with the mutex
// released, so that the interpreter answers other commands while the host takes its time.
ErrorRecord run_with_post_released(Simulation& sim, const std::function<ErrorRecord(const MDBPost&)>& operation)
{
    ErrorRecord result;
    sim.RunConsoleJob([&] {
        const MDBPost post = [&sim](const std::string& host, const std::string& page, const std::string& body, std::string& reply,
                                    bool longExchange) {
            // the mutex is this thread's (the job holds it) and is taken back before the
            // operation goes on, whatever the exchange does
            struct Released {
                Simulation& sim;
                explicit Released(Simulation& s) : sim(s) { sim.commandMutex.unlock(); }
                ~Released()
                {
                    sim.commandsWaiting.fetch_add(1);
                    sim.commandMutex.lock();
                    sim.commandsWaiting.fetch_sub(1);
                }
            } released(sim);
            return Simulation::PostToWebHost(host, page, body, reply, longExchange);
        };
        result = operation(post);
    });
    return result;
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
    // a name the database does not hold is refused here, before anything goes out
    if (sim.errorReporter.call(call.error, &MaterialsDB::load_entries, &sim.materialsDB)) return;
    if (sim.materialsDB.find_entry(name) < 0)
        return call.fail(ERRCODE_INCORRECTNAME, "requestmdbsync : the materials database holds no entry " + name);

    const std::string host = sim.webHost, page = sim.mdbEntryPage;
    const bool launched = sim.LaunchWebExchange([&sim, name, email, host, page] {
        return run_with_post_released(sim, [&](const MDBPost& post) {
            ErrorRecord error;
            std::string reply;
            const bool failed =
                sim.errorReporter.call(error, &MaterialsDB::RequestMDBSync, &sim.materialsDB, name, host, page, email, reply, post);
            const std::string shown = PlainHostText(reply);
            if (!shown.empty()) {
                if (failed) sim.TD->PrintError(shown);
                else sim.TD->PrintNotice(shown);
            }
            return error;
        });
    });
    if (!launched) call.fail(ERRCODE_BUSY, "requestmdbsync : an exchange with the web host is running");
}

void updatemdb(Simulation& sim, CommandCall& call)
{
    if (refuse_without_host(sim, call)) return;
    const std::string host = sim.webHost, page = sim.mdbPage;
    const bool launched = sim.LaunchWebExchange([&sim, host, page] {
        return run_with_post_released(sim, [&](const MDBPost& post) {
            ErrorRecord error;
            std::string message;
            if (!sim.errorReporter.call(error, &MaterialsDB::UpdateMDB, &sim.materialsDB, host, page, message, post))
                sim.TD->PrintNotice("Materials database successfully updated.");
            else if (!PlainHostText(message).empty()) sim.TD->PrintError(PlainHostText(message));
            return error;
        });
    });
    if (!launched) call.fail(ERRCODE_BUSY, "updatemdb : an exchange with the web host is running");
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
