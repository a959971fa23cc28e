/*
 * Prepares one layer of the multilayered demag on its common-size grid and keeps it in step with
 * its mesh; the convolution itself is driven by SDemag. UpdateConfiguration() only drops what has
 * gone stale, and Initialize() rebuilds it: first SDemag's shared data, then kernels, transforms,
 * stored fields and mesh transfer, and last the display transfers. The layers of one mesh share
 * the display arrays held by the mesh's first layer module, so that module has to be initialised
 * before the others. GetEnergyChange() reads the field last left in those arrays and computes none
 * of its own.
 */
#include "supermesh/SDemag_Demag.h"
#include "supermesh/SDemag_DemagCUDA.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/ConfigChange.h"
#include "demag/DemagCellFormulas.h"
#include "demag/DemagDefs.h"
#include "demag/DemagTFunc.h"
#include "meshes/MeshOwner.h"
#include "supermesh/SDemag.h"

namespace {

using demag_defs::DATA_E_DEMAG;
using demag_defs::SS_MONTECARLO;
using sdemag::LENGTH_TOLERANCE;
using sdemag::same_size;

bool same_rect(const Rect& a, const Rect& b) { return same_size(a.s, b.s) && same_size(a.e, b.e); }

// the input and output lists of a layer-grid array: M (and M2) in, Heff (and Heff2) out
bool build_mesh_transfer(VEC<DBL3>& grid, Mesh& mesh, bool two_sublattices)
{
    Transfer<DBL3>& t = grid.transfer;
    try {
        // Entries of an earlier mesh shape go first. The second pair of lists is filled only for
        // two sublattices and otherwise stays empty.
        t.clear();
        t.mesh_in = {&mesh.M};
        t.mesh_out = {&mesh.Heff};
        if (two_sublattices) {
            t.mesh_in2 = {&mesh.M2};
            t.mesh_out2 = {&mesh.Heff2};
        }
        if (t.initialize_transfer_in_type0(1.0) && t.initialize_transfer_out()) return true;
    }
    catch (const std::bad_alloc&) {
    }
    // Reached both when an initialise call returns false and when memory runs out; no half-built
    // lists remain for a later transfer to follow.
    t.clear();
    return false;
}

// a display array on the layer grid whose values go out into one display array of the mesh
template <typename T>
bool build_display_transfer(VEC<T>& grid, VEC<T>& target, const DBL3& h, const Rect& rect)
{
    try {
        if (!grid.resize(h, rect)) return false;
        Transfer<T>& t = grid.transfer;
        t.clear();
        // Only an output is named: values flow from the layer grid to the display array and never
        // back.
        t.mesh_out = {&target};
        if (t.initialize_transfer_in_type0(1.0) && t.initialize_transfer_out()) return true;
    }
    catch (const std::bad_alloc&) {
    }
    grid.clear_and_shrink();
    return false;
}

}  // namespace

SDemag_Demag::SDemag_Demag(MeshBase* pMesh_)
    : ProgramState<SDemag_Demag, std::tuple<SZ3, DBL3, Rect, int>, std::tuple<>>(
          this, {SavedMember<SZ3>(&mesh_n, "n"), SavedMember<DBL3>(&mesh_h, "h"), SavedMember<Rect>(&meshRect, "meshRect"),
                 SavedMember<int>(&layer_number_2d, "layer_number_2d")}),
      pMesh(dynamic_cast<Mesh*>(pMesh_))
{
    // The cast gives null for a mesh that is not a Mesh. The object still exists then, with the
    // failure in error_on_create, which is why later methods test pMesh.
    if (!pMesh) {
        error_on_create = ErrorRecord(std::string("SDemag_Demag"));
        error_on_create.set_error(ERRCODE_INCORRECTCONFIG);
        return;
    }
    // These copies are what UpdateConfiguration() compares with the mesh to notice a change of
    // shape.
    mesh_n = pMesh->n;
    mesh_h = pMesh->h;
    meshRect = pMesh->meshRect;
    // made while the mesh is on the GPU: the twin attaches at once
    if (pMesh->pMeshCUDA) error_on_create = SetGPUState(true);
}

void SDemag_Demag::Set_SDemag_Pointer(SDemag* pSDemag_)
{
    pSDemag = pSDemag_;
    (void)UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
}

void SDemag_Demag::Set_Layer_Number()
{
    // Stays -1 if the mesh does not list this module; a layer with -1 can never be marked surplus.
    layer_number_2d = -1;
    if (!pMesh) return;
    for (int i = 0; i < pMesh->pMod.size(); i++)
        if (pMesh->pMod[i] == this) {
            layer_number_2d = pMesh->pMod.get_id_from_index(i).y;
            return;
        }
}

Rect SDemag_Demag::layer_rect() const { return pSDemag ? pSDemag->Get_Layer_Rect(this) : Rect(); }

DBL3 SDemag_Demag::h_common() const
{
    if (!pSDemag) return DBL3();
    const SZ3 nc = pSDemag->n_common;
    // The cell size follows from the shared cell count, so it differs between layers: with 50
    // cells along x, a 100 nm layer has 2 nm cells and a 200 nm layer 4 nm cells.
    return cdiv(layer_rect().size(), DBL3((double)nc.x, (double)nc.y, (double)nc.z));
}

SDemag_Demag* SDemag_Demag::first_layer_module() const
{
    std::vector<SDemag_Demag*> layers = SDemag::layers_of(pMesh);
    return layers.empty() ? nullptr : layers.front();
}

void SDemag_Demag::release_slots()
{
    for (VEC<DBL3>& slot : Hdemag) slot.clear_and_shrink();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Configuration

ErrorRecord SDemag_Demag::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(std::string("SDemag_Demag"));
    // the twin's transfer lists name the mesh twin's arrays: it is built again after any message
    if (pModuleCUDA) pModuleCUDA->Uninitialize();
    if (!pMesh) return error;

    if (mesh_n != pMesh->n || !same_size(mesh_h, pMesh->h) || meshRect != pMesh->meshRect) {
        // Kernel, transfers and weight all depend on the mesh's shape, so the layer must be built
        // again. The cell size is compared within the tolerance, to ignore rounding.
        Uninitialize();
        mesh_n = pMesh->n;
        mesh_h = pMesh->h;
        meshRect = pMesh->meshRect;
    }

    // its z cell layer is gone: SDemag takes it out of the mesh once every mesh is configured
    if (layer_number_2d >= 0 && layer_number_2d >= (int)pMesh->n.z) {
        // Layer numbers count from 0: when a mesh goes from 3 z cells to 2, the module numbered 2
        // is surplus and 0 and 1 stay. It is only marked here, since SDemag does the removal
        // later.
        surplus = true;
        Uninitialize();
        return error;
    }

    // the stored fields of the speed-up start again; the layer sizes them when it initialises,
    // for the level then in force
    const int level = pMesh->pSMesh ? pMesh->pSMesh->GetEvaluationSpeedup() : 0;
    // Any slot with cells forces a new start, even if the level is unchanged. At level 0 with no
    // slots, a message that leaves the mesh as it was keeps the layer initialised.
    bool held = false;
    for (const VEC<DBL3>& slot : Hdemag) held |= slot.linear_size() != 0;
    if (held || level != slot_level) {
        release_slots();
        Uninitialize();
    }

    if (pModuleCUDA && !error.error_code) error = pModuleCUDA->UpdateConfiguration(cfgMessage);
    return error;
}

ErrorRecord SDemag_Demag::CreateCUDAModule()
{
    // made on the mesh's GPU twin; the super-mesh demag's twin builds it
    ErrorRecord error(std::string("SDemag_Demag"));
    Uninitialize();
    if (!pMesh) return error;
    return make_twin<SDemag_DemagCUDA>(error, pMesh->pMeshCUDA, this);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Initialisation

ErrorRecord SDemag_Demag::Initialize()
{
    ErrorRecord error(std::string("SDemag_Demag"));
    if (!pMesh) return error.set_error(ERRCODE_INCORRECTCONFIG);

    // a module that no SDemag lists takes no part: it sizes nothing and adds nothing
    if (!pSDemag || pSDemag->layer_index(this) < 0) {
        initialized = true;
        return error;
    }

    // SDemag comes first because the layer reads its n_common, kernel_collection, periodic images
    // and total_nonempty_volume.
    if (!pSDemag->initialized) {
        error = pSDemag->Initialize();
        if (error.error_code) return error;
    }

    if (!initialized) {
        error = initialize_layer();
        if (error.error_code) return error;
        initialized = true;
    }

    // Runs even when the layer is already initialised, so a changed display choice is picked up. A
    // failure clears the flag, and the next call then repeats the layer's own set-up too.
    error = Initialize_Display_Transfer();
    if (error.error_code) initialized = false;
    return error;
}

ErrorRecord SDemag_Demag::initialize_layer()
{
    ErrorRecord error(std::string("SDemag_Demag"));

    ErrorRecord kernels = Calculate_Demag_Kernels(pSDemag->kernel_collection);
    if (kernels.error_code) {
        error = kernels;
        error.error_code = ERRCODE_OUTOFMEMORY_CRIT;
        return error;
    }
    // the transforms of the layer's size, planned now so that a plan that cannot be had is said
    error = PlanTransforms();
    if (error.error_code) return error;

    const Rect R = layer_rect();
    const DBL3 hc = h_common();
    const SZ3 nc = pSDemag->n_common;

    DemagTFunc dtf;
    selfDemagCoeff = dtf.SelfFactorsPeriodic(hc, DBL3((double)nc.x, (double)nc.y, (double)nc.z), pSDemag->demag_pbc_images, true);

    const int level = pMesh->pSMesh ? pMesh->pSMesh->GetEvaluationSpeedup() : 0;
    slot_level = level;
    // Slot k gets cells when the level is at least k: level 2 sizes Hdemag[0] and Hdemag[1] and
    // empties the other four.
    for (int k = 1; k <= MAX_SLOTS; k++) {
        VEC<DBL3>& slot = Hdemag[k - 1];
        if (level < k) {
            slot.clear_and_shrink();
            continue;
        }
        bool sized = false;
        try {
            // resize() is given a cell size and a rectangle, not a count, so the count it arrives
            // at is checked against n_common, which all layers must share.
            sized = slot.resize(hc, R) && slot.size() == nc;
        }
        catch (const std::bad_alloc&) {
            sized = false;
        }
        if (!sized) {
            release_slots();
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        }
        // stale values of an earlier run must not be extrapolated
        slot.set(DBL3());
    }

    // Both tests are needed: an equal rectangle with another cell size still calls for a transfer.
    if (same_rect(R, meshRect) && same_size(hc, mesh_h)) {
        do_transfer = false;
        transfer.clear_and_shrink();
        non_empty_cells = pMesh->M.get_nonempty_cells();
    }
    else {
        do_transfer = true;
        error = Initialize_Mesh_Transfer();
        if (error.error_code) return error;
    }

    // The layer's magnetic volume over that of all layers: 1000 filled cells of 8 nm³ in a total
    // of 32000 nm³ give 0.25. The test avoids dividing by zero when no layer is magnetic.
    if (pSDemag->total_nonempty_volume != 0.0)
        energy_density_weight = (double)non_empty_cells * hc.x * hc.y * hc.z / pSDemag->total_nonempty_volume;
    // Raised to 1 only after the weight is formed, so an aligned layer without magnetisation gets
    // weight 0 while the count stays usable as a divisor.
    if (non_empty_cells == 0) non_empty_cells = 1;
    return error;
}

ErrorRecord SDemag_Demag::Initialize_Mesh_Transfer()
{
    ErrorRecord error(std::string("SDemag_Demag::Initialize_Mesh_Transfer"));
    if (!pMesh || !pSDemag) return error.set_error(ERRCODE_INCORRECTCONFIG);

    const Rect R = layer_rect();
    const DBL3 hc = h_common();
    bool sized = false;
    try {
        sized = transfer.resize(hc, R) && transfer.size() == pSDemag->n_common;
    }
    catch (const std::bad_alloc&) {
        sized = false;
    }
    if (!sized) {
        transfer.clear_and_shrink();
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }

    const bool afm = two_sublattices();
    if (!build_mesh_transfer(transfer, *pMesh, afm)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);

    // the stored fields go out into the mesh the same way
    const int level = pMesh->pSMesh ? pMesh->pSMesh->GetEvaluationSpeedup() : 0;
    for (int k = 1; k <= MAX_SLOTS && k <= level; k++) {
        VEC<DBL3>& slot = Hdemag[k - 1];
        // initialize_layer() has to size the slots before this point, as a slot of another size is
        // passed over and gets no lists.
        if (slot.size() != transfer.size()) continue;
        try {
            slot.transfer = transfer.transfer;
        }
        catch (const std::bad_alloc&) {
            slot.transfer.clear();
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        }
    }

    // The magnetisation is brought onto the grid now because the count of filled cells below is
    // taken from it.
    if (afm) transfer.transfer.transfer_in_averaged(true);
    else transfer.transfer.transfer_in(true);
    non_empty_cells = std::max(1, transfer.get_nonempty_cells());
    return error;
}

ErrorRecord SDemag_Demag::Initialize_Display_Transfer()
{
    ErrorRecord error(std::string("SDemag_Demag"));
    if (!pMesh) return error.set_error(ERRCODE_INCORRECTCONFIG);

    // Only the module numbered 0, or the sole layer (-1), sizes display arrays; further z layers
    // write into the first layer's.
    if (layer_number_2d <= 0) {
        const bool rect_output = pMesh->IsOutputDataSet_withRect(DATA_E_DEMAG);
        const bool monte_carlo = pMesh->IsStageSet(SS_MONTECARLO);
        const bool layered = pMesh->IsModuleSet(MOD_SDEMAG_DEMAG);
        // Field and energy are decided separately, so showing only the field leaves the energy
        // array unsized. Rectangle output or a Monte Carlo stage asks for both; GetEnergyChange()
        // needs the field array during such a stage.
        auto shown = [&](int display) {
            return display == MOD_SDEMAG_DEMAG || (display == MOD_DEMAG && layered) || rect_output || monte_carlo;
        };
        ErrorRecord display = UpdateModuleDisplayArrays(pMesh->h, pMesh->meshRect, shown(pMesh->Module_Heff_Display),
                                                        shown(pMesh->Module_Energy_Display), false);
        if (display.error_code) {
            error = display;
            error.error_code = ERRCODE_OUTOFMEMORY_CRIT;
            return error;
        }
        if (monte_carlo) pMesh->Set_Demag_MonteCarlo_Flag(true);
    }

    SDemag_Demag* first = first_layer_module();
    // Without a sized field array in the first layer there is no target to write to, so both
    // display grids are freed.
    if (!first || !first->Module_Heff.linear_size() || !pSDemag || pSDemag->layer_index(this) < 0) {
        transfer_Module_Heff.clear_and_shrink();
        transfer_Module_energy.clear_and_shrink();
        return error;
    }

    const Rect R = layer_rect();
    const DBL3 hc = h_common();
    if (same_rect(R, meshRect) && same_size(hc, mesh_h)) {
        // the field is written straight into the display arrays
        transfer_Module_Heff.clear_and_shrink();
        transfer_Module_energy.clear_and_shrink();
        return error;
    }

    if (!build_display_transfer(transfer_Module_Heff, first->Module_Heff, hc, R)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    // an energy display array without cells is never written
    if (!first->Module_energy.linear_size()) transfer_Module_energy.clear_and_shrink();
    else if (!build_display_transfer(transfer_Module_energy, first->Module_energy, hc, R)) {
        // The field's grid is given up as well, so a failure never leaves one display transfer
        // without the other.
        transfer_Module_Heff.clear_and_shrink();
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Field and energy

double SDemag_Demag::UpdateField()
{
    // SDemag computes the field of every layer; the display arrays and energy restart here
    ZeroModuleVECs();
    energy = 0.0;
    return 0.0;
}

double SDemag_Demag::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    // Modules without a field array, such as the further z layers, return 0, so the mesh's shared
    // field is not counted once per layer.
    if (!Module_Heff.linear_size() || !pMesh) return 0.0;

    const DBL3 pos = pMesh->M.cellidx_to_position(spin_index);
    const DBL3 hd = Module_Heff.h;
    const SZ3 nd = Module_Heff.size();
    const int i = (int)(pos.x / hd.x), j = (int)(pos.y / hd.y), k = (int)(pos.z / hd.z);
    if (i < 0 || j < 0 || k < 0 || i >= (int)nd.x || j >= (int)nd.y || k >= (int)nd.z) return 0.0;
    // x runs fastest: on a 10 x 5 x 2 grid, cell (3, 2, 1) has index 3 + (2 + 1*5)*10 = 73.
    const DBL3 Hd = Module_Heff[(size_t)i + ((size_t)j + (size_t)k * nd.y) * nd.x];

    const DBL3 h = pMesh->h;
    const double V = h.x * h.y * h.z;
    const DBL3 Mold = pMesh->M[spin_index];
    const bool zero = std::fabs(Mnew.x) <= LENGTH_TOLERANCE && std::fabs(Mnew.y) <= LENGTH_TOLERANCE &&
                      std::fabs(Mnew.z) <= LENGTH_TOLERANCE;
    // A zero Mnew asks for the energy of the present Mold, not for a change; the formula below
    // would give the opposite sign.
    if (zero) return -DEMAG_MU0 * V * (Hd * Mold);
    // The field is held fixed during the move. With Hd = -1000 A/m along x, V = 1e-24 m³ and M
    // turning from 8e5 to -8e5 A/m, the product is 1.6e9 and the change about -2.0e-21 J.
    return -DEMAG_MU0 * V * (Hd * (Mnew - Mold));
}
