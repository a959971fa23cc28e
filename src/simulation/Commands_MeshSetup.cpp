// Commands of meshes, rectangles and cell sizes, of the applied field and stress, periodic
// boundaries and coupling: addmesh, setmesh, addafmesh, setafmesh, adddipole, addconductor,
// addinsulator, addameshcubic, setameshcubic, delmesh, mesh, renamemesh, meshrect, scalemeshrects,
// cellsize, ecellsize, tcellsize, mcellsize, scellsize, dmcellsize, fmscellsize, escellsize, pbc,
// setfield, setstress,
// coupletodipoles, exchangecoupledmeshes. The magnetisation set-ups are in
// Commands_Magnetisation.cpp.
//
// Commands that change the structure (meshes, rectangles, cell sizes, boundaries, coupling) stop a
// running simulation before the change; setfield and setstress change values the run reads and do
// not. A line whose arguments the change refuses (a name taken or of no mesh, a rectangle without
// extent, a cell size that is none) stops no run: a refused line changes nothing, the run included.

#include "atomistic/Atom_Mesh.h"
#include "meshes/GridChange.h"
#include "meshes/Mesh.h"
#include "modules/MElastic.h"
#include "modules/ZeemanBase.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/GuardedCall.h"
#include "simulation/Simulation.h"
#include "text/StringUtils.h"
#include "text/ValueToText.h"

void add_magnetisation_commands(CommandHandlers& handlers);  // Commands_Magnetisation.cpp

namespace {

//////////////////////////////////////////////////////////////////////////////////////////////////
// Meshes

// A rectangle out of bounds: the values as they were read, in front of the bounds, so that numbers
// written without their prefix ("500" meant as nanometres) show what they became.
void refused_rectangle(Simulation& sim, CommandCall& call, const Rect& rectangle)
{
    print_help(sim, call);
    if (call.error != ERRCODE_OUTOFBOUNDS) return;
    call.error.context_texts.insert(call.error.context_texts.begin(),
                                    "the rectangle was read as " + ValueToTextWithUnit(rectangle, call.spec.unit) +
                                        " (numbers in " + call.spec.unit + ", with an optional unit prefix: 500nm)");
}

// The run stops for a change that will be made, and goes on through a refused one: a line whose
// arguments the change refuses (by the tests the change itself applies, the super-mesh's and the
// grid change's) is handed to the change without a stop, and the change refuses it with its own
// reason.
void stop_run_unless(Simulation& sim, bool refused)
{
    if (!refused) sim.StopSimulation();
}

// addmesh, addafmesh, adddipole, addconductor, addinsulator, addameshcubic: the name is used as given.
template <int MeshType>
void add_mesh(Simulation& sim, CommandCall& call)
{
    std::string name;
    Rect rectangle;
    if (call.parse(name, rectangle)) return refused_rectangle(sim, call, rectangle);
    stop_run_unless(sim, !sim.SMesh.NewMeshNameRefusal(name).empty() || !SuperMesh::NewMeshRectAcceptable(rectangle));
    if (!sim.errorReporter.call(call.error, &SuperMesh::AddMesh, &sim.SMesh, name, MeshType, rectangle)) sim.UpdateDisplay();
}

// Deletes every mesh but the one named, with their entries of the data box and the output list.
void delete_other_meshes(Simulation& sim, const std::string& keep)
{
    for (int i = sim.SMesh.size() - 1; i >= 0; i--) {
        const std::string name = sim.SMesh.GetMeshName(i);
        if (name == keep) continue;
        if (sim.SMesh.DelMesh(name)) continue;
        sim.RemoveMeshFromDataBoxList(name);
        sim.RemoveMeshFromSaveDataList(name);
    }
    sim.RebuildDataBox();
}

// setmesh, setafmesh, setameshcubic: the new mesh is made beside the old ones under a free name, the others are
// deleted, then it takes the requested name; a failure to make it leaves the meshes as they were.
template <int MeshType>
void set_mesh(Simulation& sim, CommandCall& call)
{
    std::string name;
    Rect rectangle;
    if (call.parse(name, rectangle)) return refused_rectangle(sim, call, rectangle);
    // (the new mesh is made under a free name: only a name no mesh may have is refused)
    const std::string working = sim.MakeUniqueMeshName(name);
    stop_run_unless(sim, !sim.SMesh.NewMeshNameRefusal(working).empty() || !SuperMesh::NewMeshRectAcceptable(rectangle));
    if (sim.errorReporter.call(call.error, &SuperMesh::AddMesh, &sim.SMesh, working, MeshType, rectangle)) return;
    sim.SMesh.SetMeshFocus(working);
    sim.UpdateDisplayAndFocus_KeepOrientation();
    delete_other_meshes(sim, working);
    if (working != name) sim.SMesh.RenameMesh(working, name);
    // the view is fitted to the new mesh, the only one
    sim.UpdateDisplayAndFocus();
}

void delmesh(Simulation& sim, CommandCall& call)
{
    std::string name;
    if (call.parse(name)) return;
    // (a name of no mesh stops no run)
    if (!sim.SMesh.contains(name)) return call.fail(ERRCODE_INCORRECTNAME, sim.no_mesh_named(name));
    // nor does the only mesh, which the set-up keeps
    stop_run_unless(sim, sim.SMesh.size() == 1);
    if (call_plain(call.error, &SuperMesh::DelMesh, sim.SMesh, name)) return;
    sim.RemoveMeshFromDataBoxList(name);
    sim.RemoveMeshFromSaveDataList(name);
    sim.RebuildDataBox();
    // the focus may have moved to another mesh: the view follows it
    sim.UpdateDisplayAndFocus();
}

void mesh(Simulation& sim, CommandCall& call)
{
    if (call.print) sim.ListMeshes();
}

void renamemesh(Simulation& sim, CommandCall& call)
{
    std::string oldName = sim.SMesh.GetMeshFocus(), newName;
    if (call.parse_ran_out(oldName, newName)) {
        call.error.reset_codes();
        call.parse(newName);
        oldName = sim.SMesh.GetMeshFocus();
    }
    if (call.error) return print_help(sim, call);
    newName = RemoveSpaces(newName);
    if (!sim.SMesh.contains(oldName)) return call.fail(ERRCODE_INCORRECTNAME, sim.no_mesh_named(oldName));
    // the run stops before the rename, so that it never reads the lists half renamed
    stop_run_unless(sim, !sim.SMesh.NewMeshNameRefusal(newName).empty());
    if (call_plain(call.error, &SuperMesh::RenameMesh, sim.SMesh, oldName, newName)) return;
    sim.RenameMeshInDataBoxList(oldName, newName);
    sim.RenameMeshInSaveDataList(oldName, newName);
    sim.RenameMeshInStages(oldName, newName);
    sim.RebuildDataBox();
    sim.UpdateDisplay();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Rectangles and cell sizes

// The mesh name that EnsureMeshNameFirst put in front (a mesh's or the focused one).
std::string named_mesh(Simulation& sim, CommandCall& call, bool allowSuperMesh = false)
{
    sim.EnsureMeshNameFirst(call, allowSuperMesh);
    return call.fields.empty() ? sim.SMesh.GetMeshFocus() : call.fields.front();
}

void meshrect(Simulation& sim, CommandCall& call)
{
    const std::string meshName = named_mesh(sim, call);
    std::string parsedName;
    Rect rectangle;
    if (call.parse(parsedName, rectangle)) refused_rectangle(sim, call, rectangle);
    else {
        stop_run_unless(sim, !sim.SMesh.contains(meshName) || !SuperMesh::MeshRectAcceptable(rectangle));
        auto on_rect_changed = [&sim](std::string name, Rect oldRect) { sim.UpdateDataRectanglesForMesh(name, oldRect); };
        // the view is fitted to the changed extent, as after setmesh
        if (!sim.errorReporter.call(call.error, &SuperMesh::SetMeshRect, &sim.SMesh, meshName, rectangle, on_rect_changed))
            sim.UpdateDisplayAndFocus();
    }
    if (const MeshBase* mesh = sim.SMesh[meshName]) call.return_values(mesh->GetMeshRect());
}

void scalemeshrects(Simulation& sim, CommandCall& call)
{
    bool status = false;
    if (!call.parse(status)) {
        sim.SMesh.SetScaleMeshRects(status);
        sim.RefreshScreen();
    }
    else if (call.print) sim.ListScaleRects();
    call.return_values(sim.SMesh.GetScaleMeshRects());
}

// cellsize, ecellsize, tcellsize, mcellsize: the mesh's setter, then its cell size returned.
template <ErrorRecord (MeshBase::*Set)(DBL3), DBL3 (MeshBase::*Get)() const>
void mesh_cellsize(Simulation& sim, CommandCall& call)
{
    const std::string meshName = named_mesh(sim, call);
    std::string parsedName;
    DBL3 h;
    if (call.parse(parsedName, h)) print_help(sim, call);
    else if (MeshBase* mesh = sim.SMesh[meshName]) {
        stop_run_unless(sim, !grid_change::acceptable_cellsize(h));
        if (!sim.errorReporter.call(call.error, Set, mesh, h)) sim.UpdateDisplay();
    }
    // looked up again: no mesh is held across the change
    if (const MeshBase* mesh = sim.SMesh[meshName]) call.return_values((mesh->*Get)());
}

// scellsize: micromagnetic meshes only; from then on the stochastic cell keeps its own size.
void scellsize(Simulation& sim, CommandCall& call)
{
    const std::string meshName = named_mesh(sim, call);
    std::string parsedName;
    DBL3 h;
    auto micromagnetic = [&sim, &meshName]() -> Mesh* {
        MeshBase* base = sim.SMesh[meshName];
        return base && !base->is_atomistic() ? dynamic_cast<Mesh*>(base) : nullptr;
    };
    Mesh* mesh = micromagnetic();
    if (!call.parse(parsedName, h) && mesh) {
        stop_run_unless(sim, !grid_change::acceptable_cellsize(h));
        if (!sim.errorReporter.call(call.error, &Mesh::SetMeshSCellsize, mesh, h, false)) sim.UpdateDisplay();
    }
    else print_help(sim, call);
    // looked up again: no mesh is held across the change
    if ((mesh = micromagnetic())) call.return_values(mesh->GetMeshSCellsize());
}

// dmcellsize: atomistic meshes only; any other mesh changes nothing, leaves no error and shows
// the evaluation speed-up listing, as does a size that cannot be read. A failed
// change keeps its own error (an out-of-memory error must not read as a wrong mesh kind).
void dmcellsize(Simulation& sim, CommandCall& call)
{
    const std::string meshName = named_mesh(sim, call);
    std::string parsedName;
    DBL3 h;
    auto atomistic = [&sim, &meshName]() -> Atom_Mesh* {
        MeshBase* base = sim.SMesh[meshName];
        return base && base->is_atomistic() ? dynamic_cast<Atom_Mesh*>(base) : nullptr;
    };
    Atom_Mesh* mesh = atomistic();
    if (!call.parse(parsedName, h) && mesh) {
        stop_run_unless(sim, !grid_change::acceptable_cellsize(h));
        if (!sim.errorReporter.call(call.error, &Atom_Mesh::Set_Demag_Cellsize, mesh, h)) sim.UpdateDisplay();
    }
    else if (call.print) sim.ListEvalSpeedup();
    // looked up again: no mesh is held across the change
    if ((mesh = atomistic())) call.return_values(mesh->Get_Demag_Cellsize());
}

// fmscellsize, escellsize: the super-mesh grids.
template <ErrorRecord (SuperMesh::*Set)(DBL3), DBL3 (SuperMesh::*Get)() const>
void supermesh_cellsize(Simulation& sim, CommandCall& call)
{
    DBL3 h;
    if (call.parse(h)) print_help(sim, call);
    else {
        stop_run_unless(sim, !SuperMesh::SuperMeshCellsizeAcceptable(h));
        if (!sim.errorReporter.call(call.error, Set, &sim.SMesh, h)) sim.UpdateDisplay();
    }
    call.return_values((sim.SMesh.*Get)());
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Field, stress, periodic boundaries, coupling

// The applied field of the mesh's first applied-field module; zero without one.
DBL3 applied_field_of(MeshBase* mesh)
{
    if (mesh)
        for (int i = 0; i < mesh->pMod.size(); i++)
            if (ZeemanBase* zeeman = dynamic_cast<ZeemanBase*>(mesh->pMod[i])) return zeeman->Ha;
    return DBL3();
}

// The uniform stress of the mesh's first magneto-elastic module; zero without one.
DBL3 uniform_stress_of(MeshBase* mesh)
{
    if (mesh)
        for (int i = 0; i < mesh->pMod.size(); i++)
            if (const MElastic* melastic = dynamic_cast<const MElastic*>(mesh->pMod[i])) return melastic->GetUniformStress();
    return DBL3();
}

// The bound text of a polar value: the magnitude with the command's unit, the two angles in
// degrees (the generic text would give the angles the magnitude's unit).
std::string polar_bounds_text(const CommandSpec& spec)
{
    auto side = [&](const Any& bound) {
        if (!bound.holds_value()) return std::string("N/A");
        const DBL3 value = bound.convert_to<DBL3>();
        return ValueToTextWithUnit(value.x, spec.unit) + ", " + ValueToText(value.y) + "\u00B0, " + ValueToText(value.z) + "\u00B0";
    };
    const size_t position = spec.limits.size() > 1 ? 1 : 0;
    if (spec.limits.empty()) return std::string();
    return "Parameter " + std::to_string(position) + " (magnitude, polar and azimuthal angles), Min : " +
           side(spec.limits[position].first) + " to Max : " + side(spec.limits[position].second);
}

// setfield, setstress: every mesh when none is named; the value of the named (else focused) mesh
// is returned.
template <ErrorRecord (SuperMesh::*Set)(std::string, DBL3), DBL3 (*Read)(MeshBase*)>
void uniform_vector(Simulation& sim, CommandCall& call)
{
    const bool named = sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    DBL3 polar;
    if (call.parse(meshName, polar)) {
        print_help(sim, call);
        if (call.error == ERRCODE_OUTOFBOUNDS && !call.error.context_texts.empty()) {
            // the values as they were read, then the bounds of each
            call.error.context_texts.back() = polar_bounds_text(call.spec);
            call.error.context_texts.insert(call.error.context_texts.begin(),
                                            "read as magnitude " + ValueToTextWithUnit(polar.x, call.spec.unit) + ", polar angle " +
                                                ValueToText(polar.y) + "\u00B0, azimuthal angle " + ValueToText(polar.z) + "\u00B0");
        }
    }
    else if (!call_plain(call.error, Set, sim.SMesh, named ? meshName : std::string(), polar_to_cartesian(polar)))
        sim.UpdateDisplay();
    const std::string shown = named && !call.fields.empty() ? call.fields.front() : sim.SMesh.GetMeshFocus();
    call.return_values(Read(sim.SMesh[shown]));
}

void pbc(Simulation& sim, CommandCall& call)
{
    if (!sim.EnsureMeshNameFirst(call, true)) call.fields.front() = sim.SMesh.superMeshHandle;
    std::string meshName, flag;
    int images = 0;
    if (call.parse(meshName, flag, images)) {
        if (call.print) sim.ListPBC();
        return;
    }
    // a flag that names no direction is refused before anything changes (a run goes on)
    if (flag != "x" && flag != "y" && flag != "z")
        return call.fail(ERRCODE_INCORRECTVALUE, "\"" + flag + "\" names no direction: the flag is x, y or z");
    sim.StopSimulation();
    if (!call_plain(call.error, &SuperMesh::Set_PBC, sim.SMesh, meshName, flag, images)) sim.UpdateDisplay();
}

void coupletodipoles(Simulation& sim, CommandCall& call)
{
    bool status = false;
    if (call.parse(status)) {
        if (call.print) sim.ListCoupledToDipoles();
        return;
    }
    sim.StopSimulation();
    sim.SMesh.coupled_dipoles = status;
    sim.SMesh.CoupleToDipoles();
    sim.UpdateDisplay();
}

void exchangecoupledmeshes(Simulation& sim, CommandCall& call)
{
    const std::string meshName = named_mesh(sim, call);
    std::string parsedName;
    bool status = false;
    if (call.parse(parsedName, status)) {
        if (call.print) sim.ListExchangeCoupledMeshes();
    }
    else {
        MeshBase* mesh = sim.SMesh[meshName];
        stop_run_unless(sim, !mesh || !mesh->MagneticComputationEnabled());
        // the reconfiguration's record is the command's result
        call.error = sim.SMesh.Set_ExchangeCoupledMeshes(status, meshName);
        sim.UpdateDisplay();
    }
    if (MeshBase* mesh = sim.SMesh[meshName]) call.return_values(mesh->GetMeshExchangeCoupling());
}

} // namespace

void add_mesh_setup_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_ADDMESH] = add_mesh<MESHTYPE_FERROMAGNETIC>;
    handlers[CMDCODE_SETMESH] = set_mesh<MESHTYPE_FERROMAGNETIC>;
    handlers[CMDCODE_ADDAFMESH] = add_mesh<MESHTYPE_ANTIFERROMAGNETIC>;
    handlers[CMDCODE_SETAFMESH] = set_mesh<MESHTYPE_ANTIFERROMAGNETIC>;
    handlers[CMDCODE_ADDDIPOLE] = add_mesh<MESHTYPE_DIPOLE>;
    handlers[CMDCODE_ADDCONDUCTOR] = add_mesh<MESHTYPE_METAL>;
    handlers[CMDCODE_ADDINSULATOR] = add_mesh<MESHTYPE_INSULATOR>;
    handlers[CMDCODE_ADDAMESHCUBIC] = add_mesh<MESHTYPE_ATOMCUBIC>;
    handlers[CMDCODE_SETAMESHCUBIC] = set_mesh<MESHTYPE_ATOMCUBIC>;
    handlers[CMDCODE_DELMESH] = delmesh;
    handlers[CMDCODE_MESH] = mesh;
    handlers[CMDCODE_RENAMEMESH] = renamemesh;

    handlers[CMDCODE_MESHRECT] = meshrect;
    handlers[CMDCODE_SCALEMESHRECTS] = scalemeshrects;
    handlers[CMDCODE_CELLSIZE] = mesh_cellsize<&MeshBase::SetMeshCellsize, &MeshBase::GetMeshCellsize>;
    handlers[CMDCODE_ECELLSIZE] = mesh_cellsize<&MeshBase::SetMeshECellsize, &MeshBase::GetMeshECellsize>;
    handlers[CMDCODE_TCELLSIZE] = mesh_cellsize<&MeshBase::SetMeshTCellsize, &MeshBase::GetMeshTCellsize>;
    handlers[CMDCODE_MCELLSIZE] = mesh_cellsize<&MeshBase::SetMeshMCellsize, &MeshBase::GetMeshMCellsize>;
    handlers[CMDCODE_SCELLSIZE] = scellsize;
    handlers[CMDCODE_DMCELLSIZE] = dmcellsize;
    handlers[CMDCODE_FMSCELLSIZE] = supermesh_cellsize<&SuperMesh::SetFMSMeshCellsize, &SuperMesh::GetSuperMeshCellsize_FM>;
    handlers[CMDCODE_ESCELLSIZE] = supermesh_cellsize<&SuperMesh::SetESMeshCellsize, &SuperMesh::GetSuperMeshCellsize_ES>;

    handlers[CMDCODE_PBC] = pbc;
    handlers[CMDCODE_SETFIELD] = uniform_vector<&SuperMesh::SetField, applied_field_of>;
    handlers[CMDCODE_SETSTRESS] = uniform_vector<&SuperMesh::SetUniformStress, uniform_stress_of>;
    handlers[CMDCODE_COUPLETODIPOLES] = coupletodipoles;
    handlers[CMDCODE_EXCHANGECOUPLEDMESHES] = exchangecoupledmeshes;

    add_magnetisation_commands(handlers);
}
