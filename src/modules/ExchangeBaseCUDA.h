#pragma once

// ExchangeBaseCUDA: the GPU side of the coupling across touching meshes, the second base of the
// exchange-type module twins. Initialize rebuilds the holder's contacts on the CPU (which also
// sets the composite-media bits of the CPU magnetisation), copies the flags to the twin's
// magnetisation and mirrors every contact as a single-precision record in device memory; the
// twin's CalculateExchangeCoupling launches its coupling kernel once per contact.
//
// The device helpers below are the kernels' forms of the CPU contact loop: the primary cell of a
// thread, the position in the secondary and the stencil, the averaged secondary value.

#include <cmath>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/VEC_VC.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "meshes/ManagedMeshCUDA.h"

class ExchangeBase;
class MeshCUDA;

// A contact in single precision, field for field the CPU record CMBNDInfo.
struct CMBNDInfoCUDA {
    // index of the secondary mesh in the list of coupled meshes, then of the primary
    cuVAL2<int> mesh_idx;
    cuReal3 hshift_primary;
    cuReal3 hshift_secondary;
    float ratio_secondary;
    float ratio_primary;
    cuINT3 cell_shift;
    cuBox cells_box;

    static CMBNDInfoCUDA from_cpu(const CMBNDInfo& contact);
};

static_assert(std::is_trivially_copyable_v<CMBNDInfoCUDA> && sizeof(CMBNDInfoCUDA) == 76);
static_assert(offsetof(CMBNDInfoCUDA, cell_shift) == 40 && offsetof(CMBNDInfoCUDA, cells_box) == 52);

class ExchangeBaseCUDA {
protected:
    // the contacts in device memory, one object each, and their host copies (launch sizes, mesh
    // indices), in the holder's order
    std::vector<std::unique_ptr<cu_obj<CMBNDInfoCUDA>>> contacts_gpu;
    std::vector<CMBNDInfoCUDA> contacts_host;
    // device records and twins of the participating meshes, in the holder's order
    std::vector<cu_obj<ManagedMeshCUDA>*> coupled_mesh_views;
    std::vector<MeshCUDA*> coupled_meshes_gpu;
    // the twin's own mesh
    MeshCUDA* mesh_gpu;
    // the CPU holder's contact machinery
    ExchangeBase* holder_base;

public:
    ExchangeBaseCUDA(MeshCUDA* pMeshCUDA, ExchangeBase* holder) : mesh_gpu(pMeshCUDA), holder_base(holder) {}
    ExchangeBaseCUDA(const ExchangeBaseCUDA&) = delete;
    ExchangeBaseCUDA& operator=(const ExchangeBaseCUDA&) = delete;
    virtual ~ExchangeBaseCUDA() = default;

    // Context "ExchangeBaseCUDA". Code 8 when a participating mesh has no twin or the flags
    // cannot be copied; code 6 when a contact record cannot be allocated. On failure no contact
    // is kept, so nothing is launched.
    ErrorRecord Initialize();

    // launches the module's coupling kernel over every contact, adding into the energy value
    virtual void CalculateExchangeCoupling(cu_obj<float>& energy) = 0;

    const std::vector<CMBNDInfoCUDA>& get_contacts() const { return contacts_host; }

private:
    void clear_lists();
};

#if defined(TAVIK_DEVICE_CODE)

namespace cmbnd_cuda {

// The primary cell handled by a thread of a contact launch: its (i, j, k), index and inner
// neighbour index (-1 outside the mesh). False for threads beyond the face box.
struct ContactCell {
    int i, j, k, idx, inner;
};

__device__ inline bool contact_cell(const CMBNDInfoCUDA& contact, const cuSZ3& n, int thread, ContactCell& cell)
{
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
    const cuBox& b = contact.cells_box;
    const int is = b.s.x > 0 ? b.s.x : 0, ie = b.e.x < nx ? b.e.x : nx;
    const int js = b.s.y > 0 ? b.s.y : 0, je = b.e.y < ny ? b.e.y : ny;
    const int ks = b.s.z > 0 ? b.s.z : 0, ke = b.e.z < nz ? b.e.z : nz;
    if (is >= ie || js >= je || ks >= ke) return false;
    const int bx = ie - is, by = je - js, bz = ke - ks;
    if (thread >= bx * by * bz) return false;
    cell.i = is + thread % bx;
    cell.j = js + (thread / bx) % by;
    cell.k = ks + thread / (bx * by);
    cell.idx = cell.i + (cell.j + cell.k * ny) * nx;
    const int i2 = cell.i + contact.cell_shift.x, j2 = cell.j + contact.cell_shift.y, k2 = cell.k + contact.cell_shift.z;
    const bool inside = i2 >= 0 && i2 < nx && j2 >= 0 && j2 < ny && k2 >= 0 && k2 < nz;
    cell.inner = inside ? i2 + (j2 + k2 * ny) * nx : -1;
    return true;
}

// centre of the first secondary cell layer beyond the face, relative to the secondary
__device__ inline cuReal3 secondary_position(const CMBNDInfoCUDA& contact, const cuRect& primary_rect, const cuRect& secondary_rect,
                                             const cuReal3& h, const ContactCell& cell)
{
    const cuReal3& hp = contact.hshift_primary;
    const cuReal3& hs = contact.hshift_secondary;
    return cuReal3(primary_rect.s.x - secondary_rect.s.x + (hp.x + hs.x) * 0.5f + (static_cast<float>(cell.i) + 0.5f) * h.x,
                   primary_rect.s.y - secondary_rect.s.y + (hp.y + hs.y) * 0.5f + (static_cast<float>(cell.j) + 0.5f) * h.y,
                   primary_rect.s.z - secondary_rect.s.z + (hp.z + hs.z) * 0.5f + (static_cast<float>(cell.k) + 0.5f) * h.z);
}

// the primary cell with its normal extent replaced by the secondary's cell size
__device__ inline cuReal3 stencil(const CMBNDInfoCUDA& contact, const cuReal3& h)
{
    const cuReal3& hp = contact.hshift_primary;
    const cuReal3& hs = contact.hshift_secondary;
    return cuReal3(h.x - std::fabs(hp.x) + std::fabs(hs.x), h.y - std::fabs(hp.y) + std::fabs(hs.y),
                   h.z - std::fabs(hp.z) + std::fabs(hs.z));
}

// Cell ranges of the weighted average: floor and ceil of a position in cells, within a tolerance
// of 1e-3 cell. The host's tolerance (1e-7 relative) is below the rounding of single-precision
// positions, which would take in a layer of cells beyond a stencil edge lying on a cell boundary.
__device__ inline float floor_cell(float a) { return std::floor(a + 1e-3f); }
__device__ inline float ceil_cell(float a) { return std::ceil(a - 1e-3f); }

// The distance-weighted average of the cells of v around the relative position p within a box
// of size q, as the host array's weighted_average: weights d - |centre - p| with d half the
// diagonal of cell plus box.
template <typename VType>
__device__ inline VType weighted_average(const cuVEC<VType>& v, const cuReal3& p, const cuReal3& q)
{
    const float ps[3] = {p.x, p.y, p.z}, qs[3] = {q.x, q.y, q.z}, hs[3] = {v.h.x, v.h.y, v.h.z};
    const int nn[3] = {static_cast<int>(v.n.x), static_cast<int>(v.n.y), static_cast<int>(v.n.z)};
    int lo[3], hi[3];
    for (int a = 0; a < 3; a++) {
        const float first = floor_cell((ps[a] - qs[a] / 2) / hs[a]);
        const float end = ceil_cell((ps[a] + qs[a] / 2) / hs[a]);
        lo[a] = first > 0.0f ? static_cast<int>(first < static_cast<float>(nn[a]) ? first : static_cast<float>(nn[a])) : 0;
        hi[a] = end > 0.0f ? static_cast<int>(end < static_cast<float>(nn[a]) ? end : static_cast<float>(nn[a])) : 0;
    }
    const float d = cuReal3((v.h.x + q.x) / 2, (v.h.y + q.y) / 2, (v.h.z + q.z) / 2).norm();
    VType S{};
    float W = 0.0f;
    for (int k = lo[2]; k < hi[2]; k++)
        for (int j = lo[1]; j < hi[1]; j++)
            for (int i = lo[0]; i < hi[0]; i++) {
                const cuReal3 c((i + 0.5f) * v.h.x, (j + 0.5f) * v.h.y, (k + 0.5f) * v.h.z);
                const float w = d - cuReal3(c - p).norm();
                S += v.quantity[i + (j + static_cast<std::size_t>(k) * v.n.y) * v.n.x] * w;
                W += w;
            }
    if (W != 0.0f) return S / W;
    return S;
}

} // namespace cmbnd_cuda

#endif
