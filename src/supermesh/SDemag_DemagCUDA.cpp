#include "supermesh/SDemag_DemagCUDA.h"

#include <new>

#include "core/ReIm.h"
#include "core/VEC.h"
#include "demag/DemagCUDA.h"
#include "meshes/MeshOwner.h"
#include "meshes/MeshCUDA.h"
#include "supermesh/SDemag_Demag.h"

namespace sdemag_demag_cuda {

using T3 = cuTransfer<cuReal3>;
using V3 = cuVEC<cuReal3>;
using V3_VC = cuVEC_VC<cuReal3>;

// component c of a complex 3-vector
inline const ReIm& component(const ReIm3& v, int c) { return c == 0 ? v.x : (c == 1 ? v.y : v.z); }

} // namespace sdemag_demag_cuda

using namespace sdemag_demag_cuda;

SDemag_DemagCUDA::SDemag_DemagCUDA(MeshCUDA* pMeshCUDA_, SDemag_Demag* pLayer_) : pMeshCUDA(pMeshCUDA_), pLayer(pLayer_)
{
    ErrorRecord error(std::string("SDemag_DemagCUDA"));
    bool allocated = base_allocated() && !grid_M.is_null() && !grid_H.is_null() && !self_factors.is_null();
    for (const auto& S : Hdemag) allocated = allocated && !S.is_null();
    if (!allocated) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    else error = ManagedModulesCUDA::set_pointers(managed_module.dev(), this);
    error_on_create = error;
}

ErrorRecord SDemag_DemagCUDA::UpdateConfiguration(int /*cfgMessage*/)
{
    // the mesh twin's arrays or the layer grid may have changed: everything is built again
    Uninitialize();
    return ErrorRecord(std::string("SDemag_DemagCUDA"));
}

ErrorRecord SDemag_DemagCUDA::Build(const std::vector<SDemag_Demag*>& layers)
{
    ErrorRecord error(std::string("SDemag_DemagCUDA"));
    initialized = false;
    const SDemag_Demag& L = *pLayer;
    error = SetConvolutionDimensions(cuSZ3(L.n.x, L.n.y, L.n.z), cuReal3(L.h), false, L.pbc_images);
    if (error.error_code) return error;
    // the kernels are read in the CPU layer's frequency grid
    if (N != cuSZ3(L.N.x, L.N.y, L.N.z) || q2D_mode) return error.set_error(ERRCODE_INCORRECTCONFIG);

    error = build_kernels(layers);
    if (error.error_code) return error;
    error = build_transfer();
    if (error.error_code) return error;
    error = build_slots();
    if (error.error_code) return error;
    initialized = true;
    return error;
}

ErrorRecord SDemag_DemagCUDA::build_kernels(const std::vector<SDemag_Demag*>& layers)
{
    ErrorRecord error(std::string("SDemag_DemagCUDA"));
    const std::size_t W = N.x / 2 + 1, Ny = N.y, Nz = N.z, count = spectrum_count();
    const SZ3 size(W, Ny, Nz);
    kernels.clear();
    try {
        VEC<ReIm3> zero(size), unit(size), out(size);
        std::vector<float2> host(9 * count);
        if (!zero.assign_n(size, ReIm3()) || !out.assign_n(size, ReIm3())) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        for (std::size_t s = 0; s < layers.size(); s++) {
            for (int c = 0; c < 3; c++) {
                ReIm3 e;
                (c == 0 ? e.x : (c == 1 ? e.y : e.z)) = ReIm(1.0, 0.0);
                if (!unit.assign_n(size, e)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
                std::vector<VEC<ReIm3>*> in(layers.size(), &zero);
                in[s] = &unit;
                // column c of the kernel from source s, by the CPU collection's own product
                if (Nz == 1) pLayer->KernelMultiplication_2D(in, out);
                else pLayer->KernelMultiplication_3D(in, out);
                for (std::size_t z = 0; z < Nz; z++)
                    for (std::size_t y = 0; y < Ny; y++)
                        for (std::size_t x = 0; x < W; x++) {
                            const std::size_t ci = x + W * (y + Ny * z);
                            const std::size_t gi = transpose_xy ? y + Ny * (x + W * z) : ci;
                            for (int r = 0; r < 3; r++) {
                                const ReIm& k = component(out[ci], r);
                                host[(3 * r + c) * count + gi] = float2{static_cast<float>(k.Re), static_cast<float>(k.Im)};
                            }
                        }
            }
            kernels.push_back(std::make_unique<cu_arr<float2>>());
            if (!kernels.back()->resize(9 * count) ||
                gpu_detail::checked_copy(kernels.back()->data().device_address(), host.data(), 9 * count * sizeof(float2),
                                         cudaMemcpyHostToDevice) != cudaSuccess) {
                kernels.clear();
                return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
            }
        }
    }
    catch (const std::bad_alloc&) {
        kernels.clear();
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    return error;
}

ErrorRecord SDemag_DemagCUDA::build_transfer()
{
    ErrorRecord error(std::string("SDemag_DemagCUDA"));
    do_transfer = pLayer->do_transfer;
    two_sublattices = pLayer->two_sublattices();
    in_count = out_count = 0;
    if (!do_transfer) {
        V3::clear(grid_M.dev());
        V3::clear(grid_H.dev());
        // the layer grid is the mesh's own
        if (V3::get_gpu_size(V3_VC::base(pMeshCUDA->M.dev())) != n.dim()) return error.set_error(ERRCODE_INCORRECTCONFIG);
        return error;
    }
    const VEC<DBL3>& cpu = pLayer->transfer;
    const cuReal3 hc(cpu.h);
    const cuRect rect(cpu.rect);
    if (!V3::resize(grid_M.dev(), hc, rect) || !V3::resize(grid_H.dev(), hc, rect) || V3::get_gpu_size(grid_M.dev()) != cpu.linear_size() ||
        cpu.linear_size() != n.dim())
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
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

ErrorRecord SDemag_DemagCUDA::build_slots()
{
    ErrorRecord error(std::string("SDemag_DemagCUDA"));
    set_gpu_value(self_factors.dev(), cuReal3(pLayer->selfDemagCoeff));
    const MeshOwner* owner = pLayer->pMesh ? pLayer->pMesh->pSMesh : nullptr;
    const int level = owner ? std::min(std::max(owner->GetEvaluationSpeedup(), 0), MAX_SLOTS) : 0;
    const cuReal3 hc(pLayer->h_common());
    const cuRect rect(pLayer->layer_rect());
    slot_level = 0;
    for (int k = 1; k <= MAX_SLOTS; k++) {
        const cu_ptr<cuVEC<cuReal3>> S = Hdemag[k - 1].dev();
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
    const std::size_t count = spectrum_count();
    for (std::size_t s = 0; s < sources.size() && s < kernels.size(); s++) {
        const SDemag_DemagCUDA& src = *sources[s];
        SDemag_Layer_Product(count, kernels[s]->data().device_address(), src.spec_x.data().device_address(),
                             src.spec_y.data().device_address(), src.spec_z.data().device_address(), spec_out_x.data().device_address(),
                             spec_out_y.data().device_address(), spec_out_z.data().device_address(), s > 0);
    }
}

void SDemag_DemagCUDA::Inverse(int store_slot)
{
    MeshCUDA& mesh = *pMeshCUDA;
    if (n.z == 1) inverse_fft_2D_product();
    else inverse_fft_3D_product();
    ZeroEnergy();
    if (store_slot > 0) {
        // the field into the slot, then the whole of it into the mesh, the slot keeping it without
        // the self term of this magnetisation
        const cu_ptr<V3> S = Hdemag[store_slot - 1].dev();
        if (!do_transfer) {
            if (two_sublattices) StoreOutput_Averaged_Set(mesh.M.dev(), mesh.M2.dev(), S, energy.dev(), true);
            else StoreOutput_Set(mesh.M.dev(), S, energy.dev(), true);
            Demag_EvalSpeedup_AddField_SubSelf(n.dim(), mesh.Heff.dev(), mesh.Heff2.dev(), S, mesh.M.dev(), mesh.M2.dev(),
                                               self_factors.dev(), two_sublattices);
        }
        else {
            StoreOutput_Set(grid_M.dev(), S, energy.dev(), true);
            const cu_ptr<T3> t = V3::transfer_of(grid_M.dev());
            if (two_sublattices) T3::transfer_out_duplicated(t, out_count, V3::quantity_slot(S), 0);
            else T3::transfer_out(t, out_count, V3::quantity_slot(S), 0);
            SDemag_Grid_SubSelf(n.dim(), S, grid_M.dev(), self_factors.dev());
        }
        return;
    }
    if (!do_transfer) {
        if (two_sublattices)
            StoreOutput_Duplicated_Add(mesh.M.dev(), mesh.M2.dev(), mesh.Heff.dev(), mesh.Heff2.dev(), energy.dev(), true);
        else StoreOutput_Add(mesh.M.dev(), mesh.Heff.dev(), energy.dev(), true);
        return;
    }
    const cu_ptr<V3> H = grid_H.dev();
    StoreOutput_Set(grid_M.dev(), H, energy.dev(), true);
    const cu_ptr<T3> t = V3::transfer_of(grid_M.dev());
    if (two_sublattices) T3::transfer_out_duplicated(t, out_count, V3::quantity_slot(H), 0);
    else T3::transfer_out(t, out_count, V3::quantity_slot(H), 0);
}

void SDemag_DemagCUDA::Extrapolate(int level, const std::array<float, MAX_SLOTS>& weights)
{
    MeshCUDA& mesh = *pMeshCUDA;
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
    V3::set(M, n.dim(), cuReal3());
    if (two_sublattices) T3::transfer_in_averaged(t, in_count, V3::quantity_slot(M));
    else T3::transfer_in(t, in_count, V3::quantity_slot(M));
    SDemag_Grid_Extrapolate(n.dim(), grid_H.dev(), fields, weights, level, M, self_factors.dev());
    if (two_sublattices) T3::transfer_out_duplicated(t, out_count, V3::quantity_slot(grid_H.dev()), 0);
    else T3::transfer_out(t, out_count, V3::quantity_slot(grid_H.dev()), 0);
}
