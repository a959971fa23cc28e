/*
 * Runs one demag layer's convolution in device memory, on the grid of a CPU layer that also
 * supplies transfer entries and display shapes. Prepare sizes the convolution; Build then
 * calculates kernels and fills the transfer, display and stored-field arrays, raising initialized
 * at the end. An evaluation is either Forward, Products and Inverse in that order, or Extrapolate
 * on fields that earlier storing calls of Inverse left in Hdemag. The flags do_transfer and
 * two_sublattices, set during Build, pick the path: straight between mesh and transform or through
 * the grid arrays, with one magnetisation or the mean of two.
 */
#include "supermesh/SDemag_DemagCUDA.h"

#include <new>

#include "core/ReIm.h"
#include "core/VEC.h"
#include "demag/DemagCUDA.h"
#include "meshes/MeshOwner.h"
#include "meshes/MeshCUDA.h"
#include "supermesh/SDemag.h"
#include "supermesh/SDemag_Demag.h"

namespace sdemag_demag_cuda {

using T3 = cuTransfer<cuReal3>;
using V3 = cuVEC<cuReal3>;
using V3_VC = cuVEC_VC<cuReal3>;

} // namespace sdemag_demag_cuda

using namespace sdemag_demag_cuda;

SDemag_DemagCUDA::SDemag_DemagCUDA(MeshCUDA* pMeshCUDA_, SDemag_Demag* pLayer_) : pMeshCUDA(pMeshCUDA_), pLayer(pLayer_)
{
    ErrorRecord error(std::string("SDemag_DemagCUDA"));
    // (the convolution is sized when the layer is built: its size descriptors are had now)
    bool allocated = base_allocated() && descriptors_allocated() && !grid_M.is_null() && !grid_H.is_null() &&
                     !self_factors.is_null() && !grid_H_display.is_null() && !grid_E_display.is_null();
    for (const auto& S : Hdemag) allocated = allocated && !S.is_null();
    if (!allocated) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    else error = ManagedModulesCUDA::set_pointers(managed_module.dev(), this);
    error_on_create = error;
}

// The body runs while Module_Heff still exists, so its device address can be compared with the
// published one. The mesh twin must outlive this object, because its record is reached through
// pMeshCUDA.
SDemag_DemagCUDA::~SDemag_DemagCUDA() { set_SDemag_DemagCUDA_pointers(true); }

void SDemag_DemagCUDA::set_SDemag_DemagCUDA_pointers(bool withdraw)
{
    if (pMeshCUDA->managed_mesh.is_null() || Module_Heff.is_null()) return;
    publish_field_slot(pMeshCUDA->managed_mesh.dev().member(&ManagedMeshCUDA::pDemag_Heff), Module_Heff.dev().device_address(), withdraw);
}

ErrorRecord SDemag_DemagCUDA::UpdateConfiguration(int /*cfgMessage*/)
{
    // the mesh twin's arrays or the layer grid may have changed: everything is built again
    Uninitialize();
    return ErrorRecord(std::string("SDemag_DemagCUDA"));
}

ErrorRecord SDemag_DemagCUDA::Prepare()
{
    ErrorRecord error(std::string("SDemag_DemagCUDA"));
    initialized = false;
    const SDemag_Demag& L = *pLayer;
    error = SetConvolutionDimensions(cuSZ3(L.n.x, L.n.y, L.n.z), cuReal3(L.h), false, L.pbc_images);
    if (error.error_code) return error;
    // the kernels are calculated on the CPU layer's frequency grid
    if (N != cuSZ3(L.N.x, L.N.y, L.N.z) || q2D_mode) return error.set_error(ERRCODE_INCORRECTCONFIG);
    std::vector<cuRect> rects;
    rects.reserve(L.Rect_collection.size());
    for (const Rect& r : L.Rect_collection) rects.push_back(cuRect(r));
    Set_Host_Collection(pLayer);
    error = Set_Rect_Collection(rects, cuRect(L.this_rect), static_cast<float>(L.h_max));
    return error;
}

ErrorRecord SDemag_DemagCUDA::Build(const std::vector<SDemag_DemagCUDA*>& layers, bool initialize_on_gpu)
{
    ErrorRecord error(std::string("SDemag_DemagCUDA"));
    initialized = false;
    // DemagKernelCollectionCUDA is the second base class, so its pointer may differ from the
    // layer's own; copying element by element lets the compiler convert each one.
    std::vector<DemagKernelCollectionCUDA*> collection(layers.begin(), layers.end());
    error = Calculate_Demag_Kernels(collection, initialize_on_gpu);
    if (error.error_code) return error;
    error = build_transfer();
    if (error.error_code) return error;
    error = build_display();
    if (error.error_code) return error;
    error = build_slots();
    if (error.error_code) return error;
    initialized = true;
    return error;
}

ErrorRecord SDemag_DemagCUDA::build_transfer()
{
    ErrorRecord error(std::string("SDemag_DemagCUDA"));
    do_transfer = pLayer->do_transfer;
    two_sublattices = pLayer->two_sublattices();
    in_count = out_count = 0;
    if (!do_transfer) {
        // Grid arrays left from an earlier build with transfer are emptied. The direct path pairs
        // mesh cell i with grid cell i, hence the size test: a grid of 40 x 40 x 2 needs a mesh of
        // exactly 3200 cells.
        V3::clear(grid_M.dev());
        V3::clear(grid_H.dev());
        // the layer grid is the mesh's own
        if (V3::get_gpu_size(V3_VC::base(pMeshCUDA->M.dev())) != n.dim()) return error.set_error(ERRCODE_INCORRECTCONFIG);
        return error;
    }
    const VEC<DBL3>& cpu = pLayer->transfer;
    const cuReal3 hc(cpu.h);
    const cuRect rect(cpu.rect);
    // resize is given a cell size and a rectangle, not a count, so the count it arrives at is
    // compared with the CPU layer's. The transfer entries copied below number their cells as the
    // CPU grid does and would otherwise point at the wrong ones.
    if (!V3::resize(grid_M.dev(), hc, rect) || !V3::resize(grid_H.dev(), hc, rect) || V3::get_gpu_size(grid_M.dev()) != cpu.linear_size() ||
        cpu.linear_size() != n.dim())
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    // One transfer record, kept with grid_M, serves both directions. Inverse and Extrapolate send
    // grid_H or a stored field through it by passing that array's quantity slot, so those arrays
    // must have the same cells in the same order as grid_M.
    T3::Meshes meshes;
    meshes.in = {V3_VC::base(pMeshCUDA->M.dev())};
    meshes.out = {pMeshCUDA->Heff.dev()};
    if (two_sublattices) {
        meshes.in2 = {V3_VC::base(pMeshCUDA->M2.dev())};
        meshes.out2 = {pMeshCUDA->Heff2.dev()};
    }
    if (!T3::set_up(V3::transfer_of(grid_M.dev()), meshes, cpu)) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    in_count = cpu.transfer.transfer_in_info_size;
    out_count = cpu.transfer.transfer_out_info_size;
    return error;
}

ErrorRecord SDemag_DemagCUDA::build_display()
{
    ErrorRecord error(std::string("SDemag_DemagCUDA"));
    using VF = cuVEC<float>;
    using TF = cuTransfer<float>;
    const SDemag_Demag& L = *pLayer;
    // UpdateDisplay calls this again on a built layer, so the flags, counts and grid arrays of the
    // previous set-up go first. A return on error leaves display false, and Inverse then receives
    // no display arrays.
    display = false;
    display_H_count = display_E_count = 0;
    V3::clear(grid_H_display.dev());
    VF::clear(grid_E_display.dev());

    // the mesh's display arrays belong to its first layer, sized as the CPU layer's
    const bool field = L.Module_Heff.linear_size() > 0, density = L.Module_energy.linear_size() > 0;
    const VEC<DBL3>& shape = L.Module_Heff;
    error = UpdateModuleDisplayArrays(cuReal3(field ? shape.h : L.Module_energy.h), cuRect(field ? shape.rect : L.Module_energy.rect), field,
                                      density, false);
    if (error.error_code) return error;
    // the mesh's field where the Monte Carlo sweep reads it (the CPU layer's energy change reads
    // its own display array alike)
    set_SDemag_DemagCUDA_pointers(!field);

    if (!do_transfer) {
        if (!field) return error;
        // the inverse transform writes field and density together: the density goes to a grid
        // array when the mesh does not show it
        if (!density && (!VF::assign(grid_E_display.dev(), cuReal3(L.Module_Heff.h), cuRect(L.Module_Heff.rect), 0.0f) ||
                         VF::get_gpu_size(grid_E_display.dev()) != n.dim()))
            return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        display = true;
        return error;
    }
    if (!L.transfer_Module_Heff.linear_size()) return error;

    // the first layer of the mesh holds the display arrays the grid values go out into
    const std::vector<SDemag_Demag*> layers = SDemag::layers_of(L.pMesh);
    SDemag_DemagCUDA* first = layers.empty() ? nullptr : dynamic_cast<SDemag_DemagCUDA*>(layers.front()->pModuleCUDA);
    if (!first) return error.set_error(ERRCODE_INCORRECTCONFIG);
    const VEC<DBL3>& cpu_H = L.transfer_Module_Heff;
    if (!V3::assign(grid_H_display.dev(), cuReal3(cpu_H.h), cuRect(cpu_H.rect), cuReal3()) ||
        !VF::assign(grid_E_display.dev(), cuReal3(cpu_H.h), cuRect(cpu_H.rect), 0.0f) || V3::get_gpu_size(grid_H_display.dev()) != n.dim() ||
        VF::get_gpu_size(grid_E_display.dev()) != n.dim())
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    T3::Meshes out_H;
    out_H.out = {first->Module_Heff.dev()};
    if (!T3::set_up(V3::transfer_of(grid_H_display.dev()), out_H, cpu_H)) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    display_H_count = cpu_H.transfer.transfer_out_info_size;
    // The grid density is allocated whenever the field is shown, as the inverse transform writes
    // both. Its way out is optional: without it display_E_count stays 0 and display_out passes the
    // density by.
    if (L.transfer_Module_energy.linear_size()) {
        TF::Meshes out_E;
        out_E.out = {first->Module_energy.dev()};
        if (!TF::set_up(VF::transfer_of(grid_E_display.dev()), out_E, L.transfer_Module_energy))
            return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        display_E_count = L.transfer_Module_energy.transfer.transfer_out_info_size;
    }
    display = true;
    return error;
}

cu_ptr<cuVEC<cuReal3>> SDemag_DemagCUDA::H_display() const
{
    if (!display) return {};
    return do_transfer ? grid_H_display.dev() : Module_Heff.dev();
}

cu_ptr<cuVEC<float>> SDemag_DemagCUDA::E_display() const
{
    if (!display) return {};
    // Example for a layer without transfer: with the field shown alone Module_energy_size is 0, so
    // the density lands in grid_E_display and goes no further.
    return do_transfer || !Module_energy_size ? grid_E_display.dev() : Module_energy.dev();
}

void SDemag_DemagCUDA::display_out()
{
    if (!display || !do_transfer) return;
    T3::transfer_out(V3::transfer_of(grid_H_display.dev()), display_H_count, V3::quantity_slot(grid_H_display.dev()), 0);
    if (display_E_count)
        cuTransfer<float>::transfer_out(cuVEC<float>::transfer_of(grid_E_display.dev()), display_E_count,
                                        cuVEC<float>::quantity_slot(grid_E_display.dev()), 0);
}

ErrorRecord SDemag_DemagCUDA::build_slots()
{
    ErrorRecord error(std::string("SDemag_DemagCUDA"));
    set_gpu_value(self_factors.dev(), cuReal3(pLayer->selfDemagCoeff));
    const MeshOwner* owner = pLayer->pMesh ? pLayer->pMesh->pSMesh : nullptr;
    // The speed-up setting is held to the range 0 to MAX_SLOTS: 8 becomes 6, -1 becomes 0, and a
    // layer without an owner gets 0.
    const int level = owner ? std::min(std::max(owner->GetEvaluationSpeedup(), 0), MAX_SLOTS) : 0;
    const cuReal3 hc(pLayer->h_common());
    const cuRect rect(pLayer->layer_rect());
    slot_level = 0;
    for (int k = 1; k <= MAX_SLOTS; k++) {
        const cu_ptr<cuVEC<cuReal3>> S = Hdemag[k - 1].dev();
        // At level 2, Hdemag[0] and Hdemag[1] are sized and the other four are emptied, including
        // any left sized by a higher earlier level.
        if (k > level) {
            cuVEC<cuReal3>::clear(S);
            continue;
        }
        // a stored field without its cells would be read and written over the layer's cells
        if (!cuVEC<cuReal3>::resize(S, hc, rect) || cuVEC<cuReal3>::get_gpu_size(S) != n.dim()) {
            for (auto& slot : Hdemag) cuVEC<cuReal3>::clear(slot.dev());
            return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        }
        cuVEC<cuReal3>::set(S, n.dim(), cuReal3());
    }
    slot_level = level;
    return error;
}

void SDemag_DemagCUDA::Forward()
{
    MeshCUDA& mesh = *pMeshCUDA;
    if (do_transfer) {
        const cu_ptr<V3> M = grid_M.dev();
        const cu_ptr<T3> t = V3::transfer_of(M);
        // Zeroed first so that grid cells without a transfer entry enter the transform as zero,
        // not with values from the last evaluation.
        V3::set(M, n.dim(), cuReal3());
        if (two_sublattices) T3::transfer_in_averaged(t, in_count, V3::quantity_slot(M));
        else T3::transfer_in(t, in_count, V3::quantity_slot(M));
        LoadInputData(M);
    }
    else if (two_sublattices) LoadInputData_Averaged(mesh.M.dev(), mesh.M2.dev());
    else LoadInputData(mesh.M.dev());
    if (n.z == 1) forward_fft_2D();
    else forward_fft_3D();
}

void SDemag_DemagCUDA::Products(const std::vector<SDemag_DemagCUDA*>& sources)
{
    // Addresses alone are gathered, so Forward must have finished on every source beforehand. The
    // result goes to this layer's spec_out arrays, which leaves the source spectra intact for the
    // Products calls of other layers.
    std::vector<cu_view<float2>*> in_x, in_y, in_z;
    for (SDemag_DemagCUDA* src : sources) {
        in_x.push_back(&src->spec_x);
        in_y.push_back(&src->spec_y);
        in_z.push_back(&src->spec_z);
    }
    if (n.z == 1) KernelMultiplication_2D(in_x, in_y, in_z, spec_out_x, spec_out_y, spec_out_z);
    else KernelMultiplication_3D(in_x, in_y, in_z, spec_out_x, spec_out_y, spec_out_z);
}

void SDemag_DemagCUDA::Inverse(int store_slot)
{
    MeshCUDA& mesh = *pMeshCUDA;
    if (n.z == 1) inverse_fft_2D_product();
    else inverse_fft_3D_product();
    // Cleared before the store call below, which receives energy as its output, so the last
    // evaluation's value does not carry over.
    ZeroEnergy();
    const cu_ptr<cuVEC<cuReal3>> Hd = H_display();
    const cu_ptr<cuVEC<float>> Ed = E_display();
    if (store_slot > 0) {
        // the field into the slot, then the whole of it into the mesh, the slot keeping it without
        // the self term of this magnetisation
        const cu_ptr<V3> S = Hdemag[store_slot - 1].dev();
        if (!do_transfer) {
            if (two_sublattices) StoreOutput_Averaged_Set(mesh.M.dev(), mesh.M2.dev(), S, energy.dev(), true, Hd, Ed);
            else StoreOutput_Set(mesh.M.dev(), S, energy.dev(), true, Hd, Ed);
            // Worked in one component: a computed field of 5 with a self term of 2 puts 5 into
            // Heff and leaves 3 in the slot. Extrapolate later adds the self term of the
            // magnetisation at that time instead of the old 2.
            Demag_EvalSpeedup_AddField_SubSelf(n.dim(), mesh.Heff.dev(), mesh.Heff2.dev(), S, mesh.M.dev(), mesh.M2.dev(),
                                               self_factors.dev(), two_sublattices);
        }
        else {
            StoreOutput_Set(grid_M.dev(), S, energy.dev(), true, Hd, Ed);
            display_out();
            const cu_ptr<T3> t = V3::transfer_of(grid_M.dev());
            // This must precede the subtraction below, since the mesh is owed the whole field. The
            // subtraction in turn relies on grid_M still holding the magnetisation that Forward
            // brought in.
            if (two_sublattices) T3::transfer_out_duplicated(t, out_count, V3::quantity_slot(S), 0);
            else T3::transfer_out(t, out_count, V3::quantity_slot(S), 0);
            SDemag_Grid_SubSelf(n.dim(), S, grid_M.dev(), self_factors.dev());
        }
        return;
    }
    if (!do_transfer) {
        if (two_sublattices)
            StoreOutput_Duplicated_Add(mesh.M.dev(), mesh.M2.dev(), mesh.Heff.dev(), mesh.Heff2.dev(), energy.dev(), true, Hd, Ed);
        else StoreOutput_Add(mesh.M.dev(), mesh.Heff.dev(), energy.dev(), true, Hd, Ed);
        return;
    }
    const cu_ptr<V3> H = grid_H.dev();
    StoreOutput_Set(grid_M.dev(), H, energy.dev(), true, Hd, Ed);
    display_out();
    const cu_ptr<T3> t = V3::transfer_of(grid_M.dev());
    if (two_sublattices) T3::transfer_out_duplicated(t, out_count, V3::quantity_slot(H), 0);
    else T3::transfer_out(t, out_count, V3::quantity_slot(H), 0);
}

void SDemag_DemagCUDA::Extrapolate(int level, const std::array<float, MAX_SLOTS>& weights)
{
    MeshCUDA& mesh = *pMeshCUDA;
    // Value-initialised, so entries from level upwards are null. The level passed in must not
    // exceed slot_level, because slots beyond it hold no cells.
    std::array<cuVEC<cuReal3>*, MAX_SLOTS> fields{};
    for (int k = 0; k < level; k++) fields[k] = Hdemag[k].dev().device_address();
    if (!do_transfer) {
        Demag_EvalSpeedup_AddExtrapField_AddSelf(n.dim(), mesh.Heff.dev(), mesh.Heff2.dev(), fields, weights, level, mesh.M.dev(),
                                                 mesh.M2.dev(), self_factors.dev(), two_sublattices);
        return;
    }
    // the present magnetisation on the grid, the extrapolated field there, out into the mesh
    const cu_ptr<V3> M = grid_M.dev();
    const cu_ptr<T3> t = V3::transfer_of(M);
    // Forward is not run on this path, so the magnetisation has to be brought in here: the self
    // term follows the present state while the rest comes from stored fields.
    V3::set(M, n.dim(), cuReal3());
    if (two_sublattices) T3::transfer_in_averaged(t, in_count, V3::quantity_slot(M));
    else T3::transfer_in(t, in_count, V3::quantity_slot(M));
    SDemag_Grid_Extrapolate(n.dim(), grid_H.dev(), fields, weights, level, M, self_factors.dev());
    if (two_sublattices) T3::transfer_out_duplicated(t, out_count, V3::quantity_slot(grid_H.dev()), 0);
    else T3::transfer_out(t, out_count, V3::quantity_slot(grid_H.dev()), 0);
}
