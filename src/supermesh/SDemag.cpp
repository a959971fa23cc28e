/*
 * Computes the demagnetising field over the meshes of a super-mesh in one of two ways: a single
 * convolution on the super-mesh grid fed by transfer lists, or a multilayered convolution in which
 * each mesh holds one or more SDemag_Demag layers. UpdateConfiguration makes or removes the layers
 * and sizes the single grid; Initialize then computes kernels, rectangles and transfer lists. The
 * layer, transform, kernel and rectangle lists pair up by index, in mesh order and then layer
 * order within a mesh. The layer setters snapshot the settings, apply the change through
 * UpdateConfiguration and finish in end_layer_change, which supplies the way back.
 */
#include "supermesh/SDemag.h"

#include <algorithm>
#include <cmath>

#include "atomistic/Atom_Mesh.h"
#include "core/ConfigChange.h"
#include "meshes/Mesh.h"
#include "meshes/ModuleTable.h"
#include "supermesh/SDemagCUDA.h"
#include "supermesh/SDemag_Demag.h"
#include "supermesh/SuperMesh.h"
#include "supermesh/SuperMeshTables.h"
#include "text/StringUtils.h"

namespace {

using sdemag::LENGTH_TOLERANCE;
using sdemag::same_size;

// a micromagnetic mesh with magnetisation dynamics
Mesh* magnetic_micromagnetic(MeshBase* mesh)
{
    // Null, atomistic and non-magnetic meshes all give null, so callers can pass any entry of the
    // mesh list and test the result alone.
    if (!mesh || mesh->is_atomistic() || !mesh->MagneticComputationEnabled()) return nullptr;
    return dynamic_cast<Mesh*>(mesh);
}

// an atomistic mesh with moments
Atom_Mesh* magnetic_atomistic(MeshBase* mesh)
{
    if (!mesh || !mesh->is_atomistic() || !mesh->MagneticComputationEnabled()) return nullptr;
    return dynamic_cast<Atom_Mesh*>(mesh);
}

// the Bohr magneton: a moment of the atomistic cell volume V is the magnetisation muB m / V
constexpr double MUB = 9.27400968e-24;

}  // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////
// Construction

SDemag::SDemag(SuperMesh* pSMesh_)
    : ProgramState<SDemag, std::tuple<bool, SZ3, bool, int, INT3>, std::tuple<>>(
          this, {SavedMember<bool>(&use_multilayered_convolution, "use_multilayered_convolution"),
                 SavedMember<SZ3>(&n_common, "n_common"), SavedMember<bool>(&use_default_n, "use_default_n"),
                 SavedMember<int>(&force_2d_convolution, "force_2d_convolution"),
                 SavedMember<INT3>(&demag_pbc_images, "demag_pbc_images")}),
      pSMesh(pSMesh_)
{
    // A constructor cannot return a record, so a failed configuration is kept in error_on_create,
    // and the GPU twin is attempted only when that configuration succeeded.
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    // made while the super-mesh is on the GPU: the twin attaches at once
    if (!error_on_create.error_code && pSMesh && pSMesh->pSuperMeshCUDA) error_on_create = SetGPUState(true);
}

SDemag::~SDemag()
{
    if (!pSMesh) return;
    // the meshes' magnetisation was periodic through this module only
    demag_pbc_images = INT3();
    (void)Set_Magnetic_PBC();
    // The layers were given a pointer to this module through Set_SDemag_Pointer, so they leave
    // their meshes before it goes.
    for (int i = 0; i < pSMesh->pMesh.size(); i++)
        if (pSMesh->pMesh[i]) pSMesh->pMesh[i]->DelModule(MOD_SDEMAG_DEMAG);
}

void SDemag::after_load()
{
    // The loaded settings may differ from those the present kernels were made for, so the state is
    // dropped before the configuration runs with the new values.
    Uninitialize();
    (void)UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
}

ErrorRecord SDemag::CreateCUDAModule()
{
    ErrorRecord error(std::string("SDemag"));
    Uninitialize();
    // Without a GPU super-mesh there is nothing to attach to: the record comes back empty and no
    // twin is made.
    if (!pSMesh || !pSMesh->pSuperMeshCUDA) return error;
    return make_twin<SDemagCUDA>(error, pSMesh, this);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Mesh and layer lists

std::vector<Mesh*> SDemag::layered_meshes() const
{
    // The order of this list fixes the index order of the layers and rectangles.
    // Update_SDemag_Demag_List and Build_Rect_Collection both walk it, which is what makes entry k
    // of one belong to entry k of the other.
    std::vector<Mesh*> meshes;
    if (!pSMesh) return meshes;
    for (int i = 0; i < pSMesh->pMesh.size(); i++)
        if (Mesh* mesh = magnetic_micromagnetic(pSMesh->pMesh[i]))
            if (!mesh->exclude_from_multiconvdemag) meshes.push_back(mesh);
    return meshes;
}

std::vector<Mesh*> SDemag::single_mode_meshes() const
{
    // Unlike layered_meshes this does not look at exclude_from_multiconvdemag: a mesh excluded
    // from the multilayered convolution still takes part on the super-mesh grid.
    std::vector<Mesh*> meshes;
    if (!pSMesh) return meshes;
    for (int i = 0; i < pSMesh->pMesh.size(); i++)
        if (Mesh* mesh = magnetic_micromagnetic(pSMesh->pMesh[i])) meshes.push_back(mesh);
    return meshes;
}

std::vector<Atom_Mesh*> SDemag::atomistic_meshes() const
{
    std::vector<Atom_Mesh*> meshes;
    if (!pSMesh) return meshes;
    for (int i = 0; i < pSMesh->pMesh.size(); i++)
        if (Atom_Mesh* mesh = magnetic_atomistic(pSMesh->pMesh[i])) meshes.push_back(mesh);
    return meshes;
}

ErrorRecord SDemag::refuse_multilayered_with_atomistic() const
{
    // Gives an empty record when no magnetic atomistic mesh is present. The setters call it before
    // they change any setting, so a refusal leaves the module as it was.
    std::vector<std::string> names;
    if (pSMesh)
        for (int i = 0; i < pSMesh->pMesh.size(); i++)
            if (magnetic_atomistic(pSMesh->pMesh[i])) names.push_back(pSMesh->pMesh.get_key_from_index(i));
    if (names.empty()) return ErrorRecord();
    ErrorRecord error(std::string("SDemag: the multilayered convolution does not take ") +
                      (names.size() == 1 ? "the atomistic mesh " : "the atomistic meshes ") + JoinText(names, ", ") +
                      "; atomistic meshes take part in the convolution on the super-mesh grid (multiconvolution 0)");
    return error.set_error(ERRCODE_INCORRECTCONFIG);
}

std::vector<SDemag_Demag*> SDemag::layers_of(MeshBase* mesh)
{
    // A mesh can hold several modules with this id, one for each z cell when force_2d_convolution
    // is 2 or more, so the whole module list is searched rather than stopping at the first match.
    std::vector<SDemag_Demag*> layers;
    for (int i = 0; i < mesh->pMod.size(); i++)
        if (mesh->pMod.get_id_from_index(i).x == MOD_SDEMAG_DEMAG)
            if (SDemag_Demag* layer = dynamic_cast<SDemag_Demag*>(mesh->pMod[i])) layers.push_back(layer);
    return layers;
}

int SDemag::layer_index(const SDemag_Demag* layer) const
{
    for (size_t k = 0; k < pSDemag_Demag.size(); k++)
        if (pSDemag_Demag[k] == layer) return (int)k;
    return -1;
}

Rect SDemag::Get_Layer_Rect(const SDemag_Demag* layer) const
{
    const int k = layer_index(layer);
    // Rect_collection is built in Initialize, later than the layer list, so a listed layer may
    // have no rectangle yet. It then gets an empty one, as an unknown layer does.
    if (k < 0 || k >= (int)Rect_collection.size()) return Rect();
    return Rect_collection[k];
}

double SDemag::Get_Max_Cellsize() const
{
    // The largest cell edge over all layers and axes, taken from the meshes' own cell sizes and
    // not from the common grid. It is 0 with no layers. Initialize hands the same value to every
    // layer.
    double hmax = 0.0;
    for (const SDemag_Demag* layer : pSDemag_Demag) hmax = std::max({hmax, layer->mesh_h.x, layer->mesh_h.y, layer->mesh_h.z});
    return hmax;
}

void SDemag::remove_surplus_layers()
{
    if (!pSMesh) return;
    for (int i = 0; i < pSMesh->pMesh.size(); i++) {
        MeshBase* mesh = pSMesh->pMesh[i];
        if (!mesh) continue;
        // layers_of returns its own vector, so deleting modules from the mesh inside the loop does
        // not disturb the iteration.
        for (SDemag_Demag* layer : layers_of(mesh))
            if (layer->surplus) {
                // The index is looked up once and the entry removed from every list before the
                // mesh deletes the layer, because the lists hold pointers to the layer and into
                // it. Each of the other lists is tested for its length, since it may be shorter
                // than the layer list, as Rect_collection is before the first initialisation.
                const int k = layer_index(layer);
                if (k >= 0) {
                    pSDemag_Demag.erase(pSDemag_Demag.begin() + k);
                    if (k < (int)FFT_Spaces_Input.size()) FFT_Spaces_Input.erase(FFT_Spaces_Input.begin() + k);
                    if (k < (int)kernel_collection.size()) kernel_collection.erase(kernel_collection.begin() + k);
                    if (k < (int)Rect_collection.size()) Rect_collection.erase(Rect_collection.begin() + k);
                    // The remaining kernels were made for a set of rectangles that included this
                    // layer, so they no longer fit.
                    Uninitialize();
                }
                mesh->DelModuleObject(layer);
            }
    }
}

void SDemag::Create_SDemag_Demag_Modules(ErrorRecord& error)
{
    if (!pSMesh) return;
    for (int i = 0; i < pSMesh->pMesh.size(); i++) {
        MeshBase* base = pSMesh->pMesh[i];
        Mesh* mesh = magnetic_micromagnetic(base);
        if (!mesh) continue;
        if (mesh->exclude_from_multiconvdemag) {
            // an excluded mesh keeps no layers: they would take no part and have no rectangle
            if (mesh->IsModuleSet(MOD_SDEMAG_DEMAG)) mesh->DelModule(MOD_SDEMAG_DEMAG);
            continue;
        }

        // Here a mesh needs one layer for each of its z cells. The loop counts the layers again
        // after each addition: with n.z = 3 and one layer present it adds two, then finds three
        // and stops.
        if (force_2d_convolution >= 2) {
            while (true) {
                std::vector<SDemag_Demag*> layers = layers_of(mesh);
                // An error also ends the loop, and because the record is shared between meshes,
                // the layers that already exist still get their pointer and number.
                if (layers.size() >= mesh->n.z || error.error_code) {
                    for (SDemag_Demag* layer : layers) layer->Set_SDemag_Pointer(this);
                    for (SDemag_Demag* layer : layers) layer->Set_Layer_Number();
                    break;
                }
                const size_t before = layers.size();
                error = mesh->AddModule(MOD_SDEMAG_DEMAG, true);
                // a mesh that made nothing (and said nothing) would loop forever
                if (!error.error_code && layers_of(mesh).size() == before) error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
            }
        }
        else {
            // One layer is enough here. Layers already present are kept whatever their number, so
            // a change from one layer per z cell to one per mesh has to delete the old ones first,
            // as Set_2D_Multilayered_Convolution does.
            if (!mesh->IsModuleSet(MOD_SDEMAG_DEMAG)) error = mesh->AddModule(MOD_SDEMAG_DEMAG, false);
            std::vector<SDemag_Demag*> layers = layers_of(mesh);
            if (!layers.empty()) layers.front()->Set_SDemag_Pointer(this);
        }
    }
}

bool SDemag::Update_SDemag_Demag_List()
{
    // The transform and kernel lists are refilled on every call, while the layer list is compared
    // first. The result is true only if the same layers stand in the same order; on false the
    // caller must uninitialise, because the kernels belong to the former list.
    FFT_Spaces_Input.clear();
    kernel_collection.clear();

    std::vector<SDemag_Demag*> list;
    for (Mesh* mesh : layered_meshes())
        for (SDemag_Demag* layer : layers_of(mesh)) {
            list.push_back(layer);
            FFT_Spaces_Input.push_back(&layer->F);
            kernel_collection.push_back(static_cast<DemagKernelCollection*>(layer));
        }

    if (list == pSDemag_Demag) return true;
    pSDemag_Demag = std::move(list);
    return false;
}

void SDemag::Delete_SDemag_Demag_Modules()
{
    if (pSMesh)
        for (int i = 0; i < pSMesh->pMesh.size(); i++) {
            MeshBase* mesh = pSMesh->pMesh[i];
            if (!mesh || !mesh->MagneticComputationEnabled()) continue;
            mesh->DelModule(MOD_SDEMAG_DEMAG);
            // The mesh's own MOD_DEMAG module is removed along with the layers, so a call here
            // reaches beyond the multilayered convolution.
            mesh->DelModule(MOD_DEMAG);
        }
    // These lists point to the deleted layers, so they are emptied with them. The empty layer list
    // also makes the next Update_SDemag_Demag_List report a change as soon as new layers exist.
    FFT_Spaces_Input.clear();
    Rect_collection.clear();
    kernel_collection.clear();
    pSDemag_Demag.clear();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Common grid and rectangles

void SDemag::Set_Default_n_common()
{
    // Takes the largest cell count on each axis separately: meshes of 64 x 32 x 1 and 32 x 64 x 4
    // cells give 64 x 64 x 4, or 64 x 64 x 1 when a 2D convolution is forced. With no meshes the
    // result is 1 x 1 x 1.
    const SZ3 old = n_common;
    n_common = SZ3(1, 1, 1);

    const std::vector<Mesh*> meshes = layered_meshes();
    bool all_single_layer = true;
    for (Mesh* mesh : meshes)
        if (mesh->n.z != 1) {
            all_single_layer = false;
            break;
        }
    for (Mesh* mesh : meshes) {
        n_common.x = std::max(n_common.x, mesh->n.x);
        n_common.y = std::max(n_common.y, mesh->n.y);
        n_common.z = std::max(n_common.z, mesh->n.z);
    }
    if (all_single_layer || force_2d_convolution != 0) n_common.z = 1;

    // The old value is kept for this comparison, so that a call which changes nothing leaves the
    // kernels valid.
    if (n_common != old) Uninitialize();
}

void SDemag::Build_Rect_Collection()
{
    Rect_collection.clear();
    for (Mesh* mesh : layered_meshes()) {
        const size_t count = layers_of(mesh).size();
        const Rect r = mesh->meshRect;
        const double hz = mesh->h.z;
        for (size_t j = 0; j < count; j++) {
            Rect layer = r;
            // Each layer takes the slice of its z cell: in a mesh from 0 to 6 nm with 2 nm cells,
            // layer j = 1 spans 2 to 4 nm. For other modes the layer keeps the whole mesh
            // rectangle.
            if (force_2d_convolution == 2 && (double)j * hz >= 0.0 && (double)(j + 1) * hz <= r.e.z - r.s.z) {
                layer.s.z = r.s.z + (double)j * hz;
                layer.e.z = r.s.z + (double)(j + 1) * hz;
            }
            Rect_collection.push_back(layer);
        }
    }
    if (Rect_collection.empty()) return;

    // L collects the largest extent on each axis and S the lowest start, over all rectangles. Both
    // must be complete before any rectangle is changed below.
    DBL3 L = Rect_collection.front().size(), S = Rect_collection.front().s;
    for (const Rect& r : Rect_collection) {
        const DBL3 size = r.size();
        L = DBL3(std::max(L.x, size.x), std::max(L.y, size.y), std::max(L.z, size.z));
        S = DBL3(std::min(S.x, r.s.x), std::min(S.y, r.s.y), std::min(S.z, r.s.z));
    }
    // every layer of a 3D convolution gets the same size; a 2D one keeps each thickness
    auto normalise = [](double& s, double& e, double L_, double S_) {
        // The end stays and the start moves back, unless that would pass the lowest start; then
        // the rectangle is anchored at that start. With L = 100 and S = 0, the span 150 to 200
        // becomes 100 to 200, while 20 to 60 becomes 0 to 100.
        if (e - L_ >= S_) s = e - L_;
        else {
            s = S_;
            e = S_ + L_;
        }
    };
    for (Rect& r : Rect_collection) {
        normalise(r.s.x, r.e.x, L.x, S.x);
        normalise(r.s.y, r.e.y, L.y, S.y);
        if (n_common.z != 1) normalise(r.s.z, r.e.z, L.z, S.z);
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Single-mode transfer

ErrorRecord SDemag::Initialize_SuperMesh_Transfer()
{
    ErrorRecord error(std::string("SDemag"));
    afm_present = false;

    std::vector<VEC<DBL3>*> M, M2, Heff, Heff2;
    for (Mesh* mesh : single_mode_meshes()) {
        M.push_back(&mesh->M);
        // M2 and Heff2 are listed for every mesh, with null for atomistic ones, so that a position
        // names the same mesh in all four lists.
        M2.push_back(&mesh->M2);
        Heff.push_back(&mesh->Heff);
        Heff2.push_back(&mesh->Heff2);
        if (mesh->meshType == MESHTYPE_ANTIFERROMAGNETIC) afm_present = true;
    }
    // atomistic meshes after the micromagnetic ones: their moments enter as muB m / V
    const size_t first_atomistic = M.size();
    std::vector<double> moment_factors;
    for (Atom_Mesh* mesh : atomistic_meshes()) {
        M.push_back(&mesh->M1);
        M2.push_back(nullptr);
        Heff.push_back(&mesh->Heff1);
        Heff2.push_back(nullptr);
        const DBL3 ha = mesh->M1.h;
        // The factor turns a moment in Bohr magnetons into a magnetisation in A/m. For a cubic
        // cell of 0.2 nm the volume is 8e-30 m3, so one Bohr magneton counts as about 1.16e6 A/m.
        moment_factors.push_back(MUB / (ha.x * ha.y * ha.z));
    }

    Transfer<DBL3>& t = sm_Vals.transfer;
    bool built = false;
    try {
        t.clear();
        t.mesh_in = M;
        t.mesh_out = Heff;
        if (afm_present) {
            t.mesh_in2 = M2;
            t.mesh_out2 = Heff2;
        }
        built = t.initialize_transfer_in_type0(1.0) && t.initialize_transfer_out();
        // The scaling needs finished input lists, so it follows their construction. An entry's
        // mesh number counts through the whole input list: with two micromagnetic meshes, number 3
        // is the second atomistic mesh and uses factor 1.
        if (built && !moment_factors.empty())
            for (auto& list : t.transfer_in_info)
                for (TransferInEntry& en : list)
                    if ((size_t)en.mesh >= first_atomistic) en.weight *= moment_factors[en.mesh - first_atomistic];
    }
    catch (const std::bad_alloc&) {
        built = false;
    }
    // A false return and a failed allocation end here alike. The lists are cleared, so no partly
    // built transfer stays behind, and the flag makes a later initialisation build them again.
    if (!built) {
        t.clear();
        supermesh_transfer_ready = false;
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }

    // A first transfer fills the grid, which the count of non-empty cells below depends on. With
    // an antiferromagnetic mesh present the averaged form is used, reading the second-sublattice
    // inputs too.
    if (afm_present) t.transfer_in_averaged(true);
    else t.transfer_in(true);
    // The count is held at 1 or more even when no cell is magnetic.
    non_empty_cells = std::max(1, sm_Vals.get_nonempty_cells());
    supermesh_transfer_ready = true;
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Configuration

ErrorRecord SDemag::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(std::string("SDemag"));
    // the twin's transfer lists may name arrays that change with this message: it computes
    // nothing until it is set up again, whichever way this configuration ends
    if (pModuleCUDA) pModuleCUDA->Uninitialize();
    if (!pSMesh) return error;

    // layers whose z cell layer went during the meshes' configuration
    remove_surplus_layers();

    // Only structural messages rebuild layers, grids and lists. Any other message passes straight
    // to the checks of the layers and the twin further down.
    if (structural_message(cfgMessage)) {
        // atomistic meshes take part in the convolution on the super-mesh grid only: with one
        // present the module computes that way rather than leave the moments without a field
        if (use_multilayered_convolution && !atomistic_meshes().empty()) use_multilayered_convolution = false;
        if (use_multilayered_convolution) {
            sm_Vals.clear_and_shrink();
            // the single-mode arrays released; the record does not matter
            if (n != SZ3(1, 1, 1) || !fftw_plans_created) (void)SetDimensions(SZ3(1, 1, 1), DBL3(), true, INT3());
            if (use_default_n) Set_Default_n_common();
            Create_SDemag_Demag_Modules(error);
            // The order matters: the common grid is settled first, then the layers are made, and
            // only then can the list be compared with the previous one.
            if (!Update_SDemag_Demag_List()) Uninitialize();
        }
        else {
            Delete_SDemag_Demag_Modules();

            const SZ3 n_grid = pSMesh->n_fm.dim() ? pSMesh->n_fm : SZ3(1, 1, 1);
            // The kernels are kept when grid, cell size and periodic images are all unchanged.
            // CONFIGCHANGE_DEMAGOPTIONS forces the work even then, so a settings change always
            // starts from fresh arrays.
            const bool current = n == n_grid && same_size(h, pSMesh->h_fm) && pbc_images == demag_pbc_images &&
                                 fftw_plans_created && cfgMessage != CONFIGCHANGE_DEMAGOPTIONS;
            if (!current) {
                Uninitialize();
                error = SetDimensions(n_grid, pSMesh->h_fm, true, demag_pbc_images);
                bool sized = false;
                try {
                    if (pSMesh->n_fm.dim()) sized = sm_Vals.resize(pSMesh->h_fm, pSMesh->sMeshRect_fm);
                    else {
                        sm_Vals.clear_and_shrink();
                        sized = true;
                    }
                }
                catch (const std::bad_alloc&) {
                    sized = false;
                }
                if (!sized) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
            }

            // the lists may name a mesh that has gone: built again at the next initialisation
            sm_Vals.transfer.clear();
            // Only the transfer is marked stale. If the kernels are still valid, Initialize takes
            // its shorter branch and rebuilds the lists alone.
            supermesh_transfer_ready = false;

            // the meshes' z limits must be whole multiples of the super-mesh cell height
            const double hz = pSMesh->h_fm.z;
            auto off_grid = [hz](double z) {
                // The limit is measured in cells: with hz = 5 nm, z = 10 nm gives 2 and a distance
                // of 0, while z = 12 nm gives 2.4 and a distance of 0.4 to compare with the
                // tolerance. The test of hz below keeps this from dividing by zero.
                const double q = z / hz;
                return std::fabs(q - std::round(q)) > LENGTH_TOLERANCE;
            };
            if (hz > 0.0) {
                for (Mesh* mesh : single_mode_meshes())
                    if (off_grid(mesh->meshRect.s.z) || off_grid(mesh->meshRect.e.z)) error.warning_code = WARNCODE_CELLSIZE;
                for (Atom_Mesh* mesh : atomistic_meshes())
                    if (off_grid(mesh->meshRect.s.z) || off_grid(mesh->meshRect.e.z)) error.warning_code = WARNCODE_CELLSIZE;
            }
        }

        error = Set_Magnetic_PBC();
    }

    // uninitialised while any layer is, whatever the message (a layer that emptied its stored
    // fields needs them sized again, and the count of stored fields restarts); a layer's GPU twin
    // judges for it once twins exist
    if (use_multilayered_convolution)
        for (SDemag_Demag* layer : pSDemag_Demag)
            if (!layer->initialized) initialized = false;

    // The twin is configured last, after the CPU side has its final shape, and not at all when
    // that side has failed.
    if (pModuleCUDA && !error.error_code) error = pModuleCUDA->UpdateConfiguration(cfgMessage);

    // Spreads the uninitialised state from this module to the layers and the twins, so that no
    // part goes on with data from the former configuration.
    if (!initialized) UninitializeAll();
    return error;
}

void SDemag::UninitializeAll()
{
    Uninitialize();
    if (use_multilayered_convolution)
        for (SDemag_Demag* layer : pSDemag_Demag) {
            layer->Uninitialize();
            if (layer->pModuleCUDA) layer->pModuleCUDA->Uninitialize();
        }
    if (pModuleCUDA) pModuleCUDA->Uninitialize();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Initialisation

ErrorRecord SDemag::Initialize()
{
    ErrorRecord error(std::string("SDemag"));

    if (use_multilayered_convolution) {
        // Summed again on every call, even when the kernels are current, because the magnetic
        // volume can change without a new configuration.
        total_nonempty_volume = 0.0;
        for (Mesh* mesh : layered_meshes()) total_nonempty_volume += mesh->GetMagneticVolume();
    }

    if (!initialized) {
        if (use_multilayered_convolution) {
            if (use_default_n) Set_Default_n_common();
            Build_Rect_Collection();

            if (!pSDemag_Demag.empty()) {
                // Rectangles and layers are paired by index below, so unequal counts are refused
                // before any layer is touched.
                if (Rect_collection.size() != pSDemag_Demag.size()) return error.set_error(ERRCODE_INCORRECTCONFIG);
                const double hmax = Get_Max_Cellsize();
                const DBL3 nc((double)n_common.x, (double)n_common.y, (double)n_common.z);
                for (size_t k = 0; k < pSDemag_Demag.size(); k++) {
                    SDemag_Demag& layer = *pSDemag_Demag[k];
                    const Rect& R = Rect_collection[k];
                    // The common cell is the layer's rectangle divided by the common cell counts:
                    // 100 nm over 20 cells gives 5 nm. With n_common.z = 1 its height is the full
                    // thickness of the layer, so layers may differ in it.
                    const DBL3 h_common = cdiv(R.size(), nc);
                    // new rectangles release every kernel: the layer computes its own again
                    layer.Uninitialize();
                    // Arrays and transform plans are made again only if size, cell, periodic
                    // images or plans differ. Kernel memory follows the sizing, since it depends
                    // on the dimensions just set.
                    if (layer.n != n_common || !same_size(layer.h, h_common) || layer.pbc_images != demag_pbc_images ||
                        !layer.fftw_plans_created) {
                        ErrorRecord sizing(SDemag_Demag::context_name());
                        sizing = layer.SetConvolutionDimensions(n_common, h_common, false, demag_pbc_images);
                        if (!sizing.error_code) sizing = layer.DemagKernelCollection::AllocateKernelMemory();
                        error = sizing;
                        if (error.error_code) return error;
                    }
                    // Every layer receives the full set of rectangles as well as its own, so one
                    // mesh that moves affects the kernels of all layers.
                    error = layer.Set_Rect_Collection(Rect_collection, R, hmax);
                    if (error.error_code) return error;
                }
            }
            // Set ahead of the layers' own initialisation and withdrawn if one of them fails, so a
            // failed call leaves the module to be initialised again.
            initialized = true;
            empty_store(num_Hdemag_saved);

            // every layer now, so that the module never runs with a layer left behind
            for (SDemag_Demag* layer : pSDemag_Demag) {
                error = layer->Initialize();
                if (error.error_code) {
                    initialized = false;
                    return error;
                }
            }
        }
        else {
            error = n.z == 1 ? Calculate_Demag_Kernels_2D(true) : Calculate_Demag_Kernels_3D(true);
            if (error.error_code) return error;
            // the transforms of the size that runs: a plan that cannot be had is said here, not
            // met as a field that stays zero
            error = PlanTransforms();
            if (error.error_code) return error;
            error = Initialize_SuperMesh_Transfer();
            if (error.error_code) return error;
            // Reached only after kernels, transforms and transfer lists have all succeeded; an
            // earlier return leaves the flag false and the next call repeats the whole sequence.
            initialized = true;
        }
    }
    else if (!use_multilayered_convolution && !supermesh_transfer_ready) {
        // the kernel is current, the mesh lists are not
        error = Initialize_SuperMesh_Transfer();
        if (error.error_code) {
            initialized = false;
            return error;
        }
    }

    // Stored fields are dropped on every call, including one that found everything current.
    empty_store(num_Hdemag_saved);
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Settings

ErrorRecord SDemag::end_layer_change(ErrorRecord error, const LayerSettings& before)
{
    UninitializeAll();
    if (!pSMesh) return error;
    // Restores the settings from the snapshot taken before the change. It runs, if at all, inside
    // refuse_out_of_memory, so it captures by reference both this module and the snapshot, which
    // must outlive that call.
    auto put_back = [&] {
        use_multilayered_convolution = before.multilayered;
        use_default_n = before.default_n;
        n_common = before.n_common;
        force_2d_convolution = before.force_2d;
        // the layers of the change go; the configuration makes those of the settings again
        Delete_SDemag_Demag_Modules();
        UninitializeAll();
    };
    return pSMesh->refuse_out_of_memory(error, CONFIGCHANGE_DEMAGOPTIONS, put_back,
                                        "the arrays of the multilayered convolution could not be had; its settings stay as they were");
}

ErrorRecord SDemag::Set_Multilayered_Convolution(bool status)
{
    ErrorRecord error(std::string("SDemag"));
    // Only switching on can be refused; switching off is open with atomistic meshes present.
    if (status && (error = refuse_multilayered_with_atomistic())) return error;
    const LayerSettings before = layer_settings();
    use_multilayered_convolution = status;
    error = UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS);
    if (use_multilayered_convolution && use_default_n) Set_Default_n_common();
    return end_layer_change(error, before);
}

ErrorRecord SDemag::Set_2D_Multilayered_Convolution(int status)
{
    ErrorRecord error(std::string("SDemag"));
    if ((error = refuse_multilayered_with_atomistic())) return error;
    const LayerSettings before = layer_settings();
    use_multilayered_convolution = true;
    force_2d_convolution = status;
    // Any non-zero status flattens the common grid to one cell in z. For a mesh with four z cells,
    // status 1 gives one layer and status 2 gives four.
    if (status != 0) n_common.z = 1;
    else if (use_default_n) Set_Default_n_common();
    // The number of layers per mesh depends on the status, and existing layers are otherwise kept,
    // so they are deleted before the configuration makes the right number.
    Delete_SDemag_Demag_Modules();
    error = UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS);
    return end_layer_change(error, before);
}

ErrorRecord SDemag::Set_n_common(SZ3 n_)
{
    ErrorRecord error(std::string("SDemag"));
    if ((error = refuse_multilayered_with_atomistic())) return error;
    const LayerSettings before = layer_settings();
    n_common = n_;
    use_multilayered_convolution = true;
    // Must be off before the configuration runs, which would otherwise replace the given counts
    // with the default ones.
    use_default_n = false;
    // The z count decides the mode: 64 x 64 x 1 forces the 2D convolution with one layer per mesh,
    // 64 x 64 x 4 selects the 3D one. A former setting of one layer per z cell is lost either way.
    force_2d_convolution = n_.z == 1 ? 1 : 0;
    Delete_SDemag_Demag_Modules();
    error = UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS);
    return end_layer_change(error, before);
}

ErrorRecord SDemag::Use_Default_n(bool status)
{
    ErrorRecord error(std::string("SDemag"));
    if ((error = refuse_multilayered_with_atomistic())) return error;
    const LayerSettings before = layer_settings();
    use_multilayered_convolution = true;
    use_default_n = status;
    // With status false the present n_common stays in use and is merely no longer recomputed when
    // the meshes change.
    if (status) Set_Default_n_common();
    error = UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS);
    return end_layer_change(error, before);
}

ErrorRecord SDemag::Set_PBC(INT3 images)
{
    ErrorRecord error(std::string("SDemag::Set_PBC"));
    // Stored first, because Set_Magnetic_PBC and the configuration both read the member. The
    // kernels depend on the images, so everything is uninitialised before the configuration runs.
    demag_pbc_images = images;
    error = Set_Magnetic_PBC();
    UninitializeAll();
    error = UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS);
    return error;
}

ErrorRecord SDemag::Set_Magnetic_PBC()
{
    ErrorRecord error(std::string("SDemag::Set_Magnetic_PBC"));
    if (!pSMesh) return error;
    for (int i = 0; i < pSMesh->pMesh.size(); i++) {
        MeshBase* mesh = pSMesh->pMesh[i];
        // Atomistic meshes are included, as only the magnetic computation is tested. The
        // destructor uses the same path with zero images to withdraw the periodicity.
        if (mesh && mesh->MagneticComputationEnabled()) error = mesh->Set_Magnetic_PBC(demag_pbc_images);
    }
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Registration

void register_sdemag_modules()
{
    register_supermesh_module(MOD_SDEMAG, [](SuperMesh* pSMesh) -> Modules* { return new SDemag(pSMesh); });
    register_module(MOD_SDEMAG_DEMAG, "SDemag_Demag", [](MeshBase* mesh) -> Modules* { return new SDemag_Demag(mesh); });

    // The readers let the super-mesh ask for these settings through a plain Modules reference. A
    // module of another type yields false, 0 or an empty size instead of failing.
    SuperMesh::sdemagReaders.use_multilayered_convolution = [](const Modules& m) {
        const SDemag* s = dynamic_cast<const SDemag*>(&m);
        return s && s->use_multilayered_convolution;
    };
    SuperMesh::sdemagReaders.force_2d_convolution = [](const Modules& m) {
        const SDemag* s = dynamic_cast<const SDemag*>(&m);
        return s ? s->force_2d_convolution : 0;
    };
    SuperMesh::sdemagReaders.use_default_n = [](const Modules& m) {
        const SDemag* s = dynamic_cast<const SDemag*>(&m);
        return s && s->use_default_n;
    };
    SuperMesh::sdemagReaders.n_common = [](const Modules& m) {
        const SDemag* s = dynamic_cast<const SDemag*>(&m);
        return s ? s->n_common : SZ3();
    };
}
