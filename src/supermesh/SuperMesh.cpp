/*
 * Holds a simulation's meshes, its super-mesh modules and the two equation solvers, from
 * construction through saving and loading to destruction. The first object built registers the
 * standard mesh kinds and module factories, on which the creation of meshes and modules depends.
 * The live lists pMesh and pSMod are not saved directly: save_state wraps their objects in
 * short-lived proxies, and after a load take_loaded_lists moves the loaded objects out of such
 * proxies. Failures without a return path collect in error_on_create until CollectCreationErrors
 * hands them out. Lookups by name or id and small accessors make up the rest.
 */
#include "supermesh/SuperMesh.h"

#include <mutex>

#include "atomistic/Atom_Mesh_Cubic.h"
#include "convolution/Oersted.h"
#include "demag/DemagBase.h"
#include "meshes/AFMesh.h"
#include "meshes/DipoleMesh.h"
#include "meshes/FMesh.h"
#include "meshes/InsulatorMesh.h"
#include "meshes/MetalMesh.h"
#include "modules/StrayField.h"
#include "supermesh/FMeshODE.h"
#include "supermesh/SDemag.h"
#include "supermesh/SuperMeshCUDA.h"
#include "supermesh/SuperMeshTables.h"
#include "transport/SHeat.h"
#include "transport/STransport.h"

namespace {

// a record emptied of codes and context (assignment of a clean record would keep both)
void clear_record(ErrorRecord& record)
{
    record.reset_codes();
    record.context_texts.clear();
}

} // namespace

void register_standard_mesh_kinds(bool replace)
{
    auto add = [replace](MeshKindRow row) {
        // A kind registered earlier under the same type stays unless replace is set, so a custom
        // row survives this call.
        if (replace || !find_mesh_kind(row.meshType)) register_mesh_kind(std::move(row));
    };
    add(mesh_kind_row<FMesh, FMeshState>(MESHTYPE_FERROMAGNETIC, "FMesh", 5e-9));
    add(mesh_kind_row<DipoleMesh, DipoleMeshState>(MESHTYPE_DIPOLE, "DipoleMesh", 5e-9));
    add(mesh_kind_row<MetalMesh, MetalMeshState>(MESHTYPE_METAL, "MetalMesh", 5e-9));
    add(mesh_kind_row<InsulatorMesh, InsulatorMeshState>(MESHTYPE_INSULATOR, "InsulatorMesh", 5e-9));
    add(mesh_kind_row<AFMesh, AFMeshState>(MESHTYPE_ANTIFERROMAGNETIC, "AFMesh", 5e-9));
    add(mesh_kind_row<Atom_Mesh_Cubic, Atom_Mesh_CubicState>(MESHTYPE_ATOMCUBIC, "Atom_Mesh_Cubic", 2e-10));
}

void register_standard_supermesh_modules()
{
    // The guards keep any factory that was registered before this call, for this module and the
    // ones below.
    if (!has_supermesh_module_factory(MOD_OERSTED))
        register_supermesh_module(MOD_OERSTED, [](SuperMesh* pSMesh) -> Modules* { return new Oersted(pSMesh); });
    if (!has_supermesh_module_factory(MOD_SDEMAG)) register_sdemag_modules();
    if (!has_supermesh_module_factory(MOD_STRAYFIELD))
        register_supermesh_module(MOD_STRAYFIELD, [](SuperMesh* pSMesh) -> Modules* { return new StrayField(pSMesh); });
    if (!has_supermesh_module_factory(MOD_STRANSPORT))
        register_supermesh_module(MOD_STRANSPORT, [](SuperMesh* pSMesh) -> Modules* { return new STransport(pSMesh); });
    if (!has_supermesh_module_factory(MOD_SHEAT))
        register_supermesh_module(MOD_SHEAT, [](SuperMesh* pSMesh) -> Modules* { return new SHeat(pSMesh); });
}

void register_standard_supermesh_kinds()
{
    register_standard_mesh_kinds();
    register_standard_supermesh_modules();
    install_fmesh_equations();
    // Atomistic meshes find their solver through this callback. An owner of another class fails
    // the cast and yields null instead of a wrong pointer.
    install_atom_equations([](MeshOwner* owner) -> Atom_ODECommon* {
        SuperMesh* super_mesh = dynamic_cast<SuperMesh*>(owner);
        return super_mesh ? &super_mesh->atom_odeSolver : nullptr;
    });
}

bool SuperMesh::TransportSolutionRecalculated() const
{
    // Without a transport module the lookup gives null, the cast keeps it null, and the answer is
    // false.
    const STransport* stransport = dynamic_cast<const STransport*>(FindSuperMeshModule(MOD_STRANSPORT));
    return stransport && stransport->SolutionRecalculated();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Construction

SuperMesh::SuperMesh()
    : SimulationSharedData(false),
      SuperMeshStateBase(this,
                         {SavedMember<int>(&displayedPhysicalQuantity, "displayedPhysicalQuantity"),
                          SavedMember<int>(&vec3rep, "vec3rep"), SavedMember<SZ3>(&n_fm, "n_fm"),
                          SavedMember<DBL3>(&h_fm, "h_fm"), SavedMember<Rect>(&sMeshRect_fm, "sMeshRect_fm"),
                          SavedMember<SZ3>(&n_e, "n_e"), SavedMember<DBL3>(&h_e, "h_e"),
                          SavedMember<Rect>(&sMeshRect_e, "sMeshRect_e"), SavedMember<ODECommon>(&odeSolver, "odeSolver"),
                          SavedMember<Atom_ODECommon>(&atom_odeSolver, "atom_odeSolver"),
                          SavedMember<vector_key<MeshStateProxy*>>(&pMesh_state, "pMesh"),
                          SavedMember<vector_lut<SModStateProxy*>>(&pSMod_state, "pSMod"),
                          SavedMember<std::string>(&activeMeshName, "activeMeshName"),
                          SavedMember<std::string>(&superMeshHandle, "superMeshHandle"),
                          SavedMember<bool>(&scale_rects, "scale_rects"),
                          SavedMember<bool>(&coupled_dipoles, "coupled_dipoles"),
                          SavedMember<int>(&dwpos_component, "dwpos_component"),
                          SavedMember<bool>(&kernel_initialize_on_gpu, "kernel_initialize_on_gpu"),
                          SavedMember<bool>(&computefields_if_MC, "computefields_if_MC"),
                          SavedMember<DBL2>(&cone_angle_minmax, "cone_angle_minmax")},
                         supermesh_derived_records()),
      atom_odeSolver(odeSolver)
{
    // Runs once per process, and a second thread building a SuperMesh waits for it to finish. It
    // must precede AddMesh below, which needs the ferromagnetic kind registered.
    static std::once_flag standard_kinds;
    std::call_once(standard_kinds, register_standard_supermesh_kinds);

    // atom_odeSolver received odeSolver in the initialiser list; this closes the link in the other
    // direction, before either equation is set.
    odeSolver.set_pointers(&atom_odeSolver);

    // LLG with RKF45 on both solvers; construction reports nothing
    (void)SetODE(ODE_LLG, EVAL_RKF45);
    (void)SetAtomisticODE(ODE_LLG, EVAL_RKF45);

    // the default mesh: ferromagnetic, 80 nm x 80 nm x 10 nm
    (void)AddMesh(activeMeshName, MESHTYPE_FERROMAGNETIC, Rect(DBL3(), DBL3(80e-9, 80e-9, 10e-9)));
}

// Looks first among the mesh's own modules, then at the super-mesh demag. A null mesh skips the
// first search, and zero images come back when neither finds a demag that can answer.
INT3 SuperMesh::Get_Demag_PBC_Images(const MeshBase* mesh) const
{
    // the mesh's own demag module
    if (mesh)
        for (int i = 0; i < mesh->pMod.size(); i++)
            if (const DemagBase* demag = dynamic_cast<const DemagBase*>(mesh->pMod[i])) return demag->Get_PBC();
    // else the super-mesh demag, when it is one that keeps periodic images
    if (const DemagBase* sdemag = dynamic_cast<const DemagBase*>(FindSuperMeshModule(MOD_SDEMAG)))
        return sdemag->Get_PBC();
    return INT3();
}

SuperMesh::~SuperMesh()
{
    // The GPU twin goes first, while the meshes and modules still exist.
    delete pSuperMeshCUDA;
    pSuperMeshCUDA = nullptr;

    for (int i = 0; i < pMesh.size(); i++) {
        delete pMesh[i];
        // Nulled at once, because the list keeps its length during the loop and code run by a
        // later mesh's destructor could otherwise find a dangling pointer.
        pMesh[i] = nullptr;
    }
    pMesh.clear();

    for (int i = 0; i < pSMod.size(); i++) delete pSMod[i];
    pSMod.clear();

    for (int i = 0; i < pMesh_state.size(); i++) delete pMesh_state[i];
    pMesh_state.clear();
    pSMod_state.clear_delete();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Saved state

void SuperMesh::wrap_lists_for_saving() const
{
    for (int i = 0; i < pMesh_state.size(); i++) delete pMesh_state[i];
    pMesh_state.clear();
    pSMod_state.clear_delete();

    for (int i = 0; i < pMesh.size(); i++) {
        MeshStateProxy* slot = make_mesh_slot(pMesh[i]->saved_class_name(), const_cast<SuperMesh*>(this));
        if (!slot) continue;
        // The proxy borrows the mesh: save_state deletes the proxies afterwards while pMesh goes
        // on using the same objects.
        slot->mesh = pMesh[i];
        pMesh_state.push_back(slot, pMesh.get_key_from_index(i));
    }
    for (int i = 0; i < pSMod.size(); i++) {
        const int id = pSMod.get_id_from_index(i).x;
        SModStateProxy* slot = make_smod_slot(supermesh_module_class(id), const_cast<SuperMesh*>(this));
        if (!slot) continue;
        slot->module = pSMod[i];
        pSMod_state.push_back(slot, id);
    }
}

void SuperMesh::save_state(std::ostream& os) const
{
    // The saved-member table names pMesh_state and pSMod_state, so they must be filled before the
    // base class writes them.
    wrap_lists_for_saving();
    SuperMeshStateBase::save_state(os);
    for (int i = 0; i < pMesh_state.size(); i++) delete pMesh_state[i];
    pMesh_state.clear();
    pSMod_state.clear_delete();
}

void SuperMesh::take_loaded_lists()
{
    int loaded_meshes = 0;
    // Counted before anything is deleted, so that a file from which no mesh could be made does not
    // wipe out the present system.
    for (int i = 0; i < pMesh_state.size(); i++)
        if (pMesh_state[i] && pMesh_state[i]->mesh) loaded_meshes++;

    if (loaded_meshes) {
        // the loaded system replaces the present one: meshes and super-mesh modules alike
        for (int i = 0; i < pMesh.size(); i++) delete pMesh[i];
        pMesh.clear();
        for (int i = 0; i < pSMod.size(); i++) delete pSMod[i];
        pSMod.clear();

        for (int i = 0; i < pMesh_state.size(); i++) {
            if (!pMesh_state[i] || !pMesh_state[i]->mesh) continue;
            std::string key = pMesh_state.get_key_from_index(i);
            // Names must be non-empty, unique and different from the super-mesh handle. With two
            // meshes of the same name, the first is kept and the second is deleted with an error
            // recorded.
            if (key.empty() || pMesh.has_key(key) || key == superMeshHandle) {
                // a file whose names are not unique: the later mesh cannot be listed
                delete pMesh_state[i]->take();
                error_on_create += ErrorRecord(ERRCODE_FILE_LOAD);
                continue;
            }
            pMesh.push_back(pMesh_state[i]->take(), key);
        }
        for (int i = 0; i < pSMod_state.size(); i++) {
            if (!pSMod_state[i] || !pSMod_state[i]->module) continue;
            const int id = pSMod_state.get_id_from_index(i).x;
            // Modules with an unknown id, or an id already present, are dropped without an error,
            // unlike the meshes above.
            if (!is_supermesh_module(id) || pSMod.is_id_set(LUTId(id, 0))) {
                delete pSMod_state[i]->take();
                continue;
            }
            pSMod.push_back(pSMod_state[i]->take(), id);
        }
    }
    else if (pMesh_state.size() || pMesh.empty()) {
        // meshes listed, none of which could be made: the present ones stay
        ErrorRecord failed("SuperMesh::after_load");
        // Also reached when nothing was listed and no mesh is present. An empty list beside
        // existing meshes passes without error.
        error_on_create += failed.set_error(ERRCODE_FILE_LOAD);
    }

    for (int i = 0; i < pMesh_state.size(); i++) delete pMesh_state[i];
    pMesh_state.clear();
    pSMod_state.clear_delete();

    // The active name may belong to a mesh that was just replaced, so it falls back to the first
    // in the list.
    if (!pMesh.empty() && !contains(activeMeshName)) activeMeshName = pMesh.get_key_from_index(0);
}

void SuperMesh::after_load()
{
    take_loaded_lists();
    // Sent after the lists are in place, so that the message meets the loaded system. after_load
    // returns nothing, hence the result goes into error_on_create.
    error_on_create += UpdateConfiguration(CONFIGCHANGE_SUPERMESHLOADED);
}

ErrorRecord SuperMesh::CollectCreationErrors()
{
    auto collect = [&](const ErrorRecord& record) {
        if (record.error_code || record.warning_code) error_on_create += record;
    };
    // An error code ends the gathering, while warnings add up and let it go on.
    for (int i = 0; i < pMesh.size() && !error_on_create.error_code; i++) collect(pMesh[i]->CollectCreationErrors());
    for (int i = 0; i < pSMod.size() && !error_on_create.error_code; i++) collect(pSMod[i]->error_on_create);

    ErrorRecord collected = error_on_create;
    // the errors are handed out once
    clear_record(error_on_create);
    // The sources are cleared too, including those not reached after an early stop; otherwise the
    // next call would report the same errors again.
    for (int i = 0; i < pMesh.size(); i++) {
        clear_record(pMesh[i]->error_on_create);
        for (int m = 0; m < pMesh[i]->pMod.size(); m++)
            if (pMesh[i]->pMod[m]) clear_record(pMesh[i]->pMod[m]->error_on_create);
    }
    for (int i = 0; i < pSMod.size(); i++) clear_record(pSMod[i]->error_on_create);
    return collected;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Lookups

Modules* SuperMesh::FindSuperMeshModule(int moduleID) const
{
    if (moduleID < 0 || !pSMod.is_id_set(LUTId(moduleID, 0))) return nullptr;
    return pSMod.get_by_major_id(moduleID);
}

bool SuperMesh::resolve_meshes(const std::string& meshName, bool empty_means_all, std::vector<MeshBase*>& targets,
                               ErrorRecord& error) const
{
    targets.clear();
    // With the flag set and no meshes present, an empty name succeeds with no targets, so callers
    // must accept an empty list.
    if (empty_means_all && meshName.empty()) {
        for (int i = 0; i < pMesh.size(); i++) targets.push_back(pMesh[i]);
        return true;
    }
    const int index = mesh_index(meshName);
    if (index < 0) {
        error.set_error(ERRCODE_INCORRECTNAME);
        return false;
    }
    targets.push_back(pMesh[index]);
    return true;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Accessors that send messages

void SuperMesh::SetEvaluationSpeedup(int level)
{
    // A level outside 0 to 6 leaves the setting as it was, though the message below is still sent.
    if (level >= 0 && level <= 6) odeSolver.use_evaluation_speedup = level;
    (void)UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS);
}

void SuperMesh::SetMoveMeshTrigger(bool status, std::string meshName)
{
    // without a name the trigger goes on the first mesh with a micromagnetic equation of motion
    // (else the first atomistic one);
    // a name that no mesh has sets no trigger (an unknown id would trigger the first mesh)
    const int index = mesh_index(meshName);
    // For an unknown name the second branch passes false even when status is true; an empty name
    // passes status unchanged.
    if (index >= 0) odeSolver.SetMoveMeshTrigger(status, pMesh[index]->get_id());
    else odeSolver.SetMoveMeshTrigger(status && meshName.empty());
    (void)UpdateConfiguration(CONFIGCHANGE_MOVINGMESHTRIGGER);
}

int SuperMesh::GetMultilayerConvolutionFlag() const
{
    const Modules* m = FindSuperMeshModule(MOD_SDEMAG);
    if (!m) return -1;
    // Three outcomes: -1 without the module, 0 when switched off or when no reader is installed, 1
    // when on.
    return sdemagReaders.use_multilayered_convolution ? (sdemagReaders.use_multilayered_convolution(*m) ? 1 : 0) : 0;
}

int SuperMesh::GetForce2DConvolutionFlag() const
{
    const Modules* m = FindSuperMeshModule(MOD_SDEMAG);
    if (!m) return -1;
    return sdemagReaders.force_2d_convolution ? sdemagReaders.force_2d_convolution(*m) : 0;
}

int SuperMesh::GetUseDefaultNFlag() const
{
    const Modules* m = FindSuperMeshModule(MOD_SDEMAG);
    if (!m) return -1;
    return sdemagReaders.use_default_n ? (sdemagReaders.use_default_n(*m) ? 1 : 0) : 0;
}

SZ3 SuperMesh::GetCommonCellCount() const
{
    const Modules* m = FindSuperMeshModule(MOD_SDEMAG);
    if (!m || !sdemagReaders.n_common) return SZ3();
    return sdemagReaders.n_common(*m);
}

// Explicit instantiation: the template's members are generated in this translation unit for this
// set of types.
template class ProgramState<SuperMesh, SuperMeshSavedTypes, SuperMeshSlots>;
