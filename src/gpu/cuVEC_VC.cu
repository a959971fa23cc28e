// Flag kernels of the GPU flagged cell array. Neighbour reads take the not-empty bits from a
// snapshot, so no thread reads a word another thread is writing.

#include "gpu/cuVEC_VC.h"

namespace {

__global__ void notempty_snapshot_kernel(std::size_t cells, int*& flags, unsigned char* snapshot)
{
    const std::size_t idx = blockIdx.x * blockDim.x + threadIdx.x;
    if (idx < cells) snapshot[idx] = (flags[idx] & NGBR_NOTEMPTY) ? 1 : 0;
}

template <typename VType>
__global__ void set_ngbrFlags_kernel(cuSZ3& n, int*& flags, VType*& quantity, int& nonempty_cells, const unsigned char* snapshot)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
    if (idx >= nx * ny * nz) return;
    if (!snapshot[idx]) {
        quantity[idx] = VType();
        return;
    }
    atomicAdd(&nonempty_cells, 1);
    const NotEmptyInSnapshot ne{snapshot};
    flags[idx] = ngbr_flags_word(flags[idx], idx % nx, (idx / nx) % ny, idx / (nx * ny), nx, ny, nz, ne);
}

// reads only ngbrFlags, writes only ngbrFlags2
__global__ void set_robin_flags_kernel(cuSZ3& n, int*& flags, int*& flags2, int robin_set)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
    if (idx >= nx * ny * nz) return;
    const NotEmptyInFlags ne{flags};
    flags2[idx] = robin_flags_word(flags2[idx], idx % nx, (idx / nx) % ny, idx / (nx * ny), nx, ny, nz, robin_set, ne);
}

__global__ void set_pbc_flags_kernel(cuSZ3& n, int*& flags, int& pbc_x, int& pbc_y, int& pbc_z, const unsigned char* snapshot)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
    if (idx >= nx * ny * nz || !snapshot[idx]) return;
    const NotEmptyInSnapshot ne{snapshot};
    flags[idx] = pbc_flags_word(flags[idx], idx % nx, (idx / nx) % ny, idx / (nx * ny), nx, ny, nz, pbc_x, pbc_y, pbc_z, ne);
}

// the cells of the box that take the face's value (the host array's rule, dirichlet_face_takes)
template <typename VType>
__global__ void set_dirichlet_conditions_kernel(cuSZ3& n, int*& flags, int*& flags2, VType*& face_values, int face, cuBox box,
                                                VType value)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
    if (idx >= nx * ny * nz) return;
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    if (!(box.s.x <= i && i < box.e.x && box.s.y <= j && j < box.e.y && box.s.z <= k && k < box.e.z)) return;
    if (!dirichlet_face_takes(face, i, j, k, nx, ny, nz, flags[idx])) return;
    face_values[dirichlet_face_index(face, i, j, k, nx, ny)] = value;
    flags2[idx] |= dirichlet_face_bit(face);
}

// the cell (i, j, k) takes NGBR_NOTEMPTY when a non-empty linked cell overlaps it
__global__ void set_ngbrFlags_copylinkedshape_kernel(cuSZ3& n, cuReal3& h, cuRect& rect, int*& flags, cuSZ3& ln, cuReal3& lh,
                                                     cuRect& lrect, int*& lflags)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
    if (idx >= nx * ny * nz) return;
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    const cuReal3 s(static_cast<float>(i) * h.x + rect.s.x, static_cast<float>(j) * h.y + rect.s.y,
                    static_cast<float>(k) * h.z + rect.s.z);
    const cuBox box = cu_box_from_rect_max(ln, lh, lrect, cuRect(s, s + h));
    const int lnx = static_cast<int>(ln.x), lny = static_cast<int>(ln.y);
    bool any = false;
    for (int bi = box.s.x; bi < box.e.x && !any; bi++)
        for (int bj = box.s.y; bj < box.e.y && !any; bj++)
            for (int bk = box.s.z; bk < box.e.z && !any; bk++)
                if (lflags[bi + lnx * (bj + lny * bk)] & NGBR_NOTEMPTY) any = true;
    flags[idx] = any ? (flags[idx] | NGBR_NOTEMPTY) : (flags[idx] & ~NGBR_NOTEMPTY);
}

// the cell mapping of the values (mapmesh_source_index): shape and values stay aligned
__global__ void resize_ngbrFlags_newsize_kernel(cuSZ3 new_n, cuSZ3 old_n, int*& flags, const int* old_flags)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (static_cast<std::size_t>(idx) >= new_n.dim()) return;
    flags[idx] = (old_flags[mapmesh_source_index(idx, new_n, old_n)] & NGBR_NOTEMPTY) ? NGBR_NOTEMPTY : 0;
}

} // namespace

template <typename VType>
void launch_notempty_snapshot(cu_ptr<cuVEC_VC<VType>> self, std::size_t cells, unsigned char* snapshot)
{
    cu_launch(notempty_snapshot_kernel, cells, cells, cuVEC_VC<VType>::flags_slot(self), snapshot);
}

template <typename VType>
void launch_set_ngbrFlags(cu_ptr<cuVEC_VC<VType>> self, std::size_t cells, const unsigned char* snapshot)
{
    using V = cuVEC_VC<VType>;
    cu_launch(set_ngbrFlags_kernel<VType>, cells, self.member(&V::n), V::flags_slot(self), V::quantity_slot(V::base(self)),
              self.member(&V::nonempty_cells), snapshot);
}

template <typename VType>
void launch_set_robin_flags(cu_ptr<cuVEC_VC<VType>> self, std::size_t cells, int robin_set)
{
    using V = cuVEC_VC<VType>;
    cu_launch(set_robin_flags_kernel, cells, self.member(&V::n), V::flags_slot(self), V::flags2_slot(self), robin_set);
}

template <typename VType>
void launch_set_pbc_flags(cu_ptr<cuVEC_VC<VType>> self, std::size_t cells, const unsigned char* snapshot)
{
    using V = cuVEC_VC<VType>;
    cu_launch(set_pbc_flags_kernel, cells, self.member(&V::n), V::flags_slot(self), self.member(&V::pbc_x),
              self.member(&V::pbc_y), self.member(&V::pbc_z), snapshot);
}

template <typename VType>
void launch_set_dirichlet_conditions(cu_ptr<cuVEC_VC<VType>> self, std::size_t cells, int face, const cuBox& box, VType value)
{
    using V = cuVEC_VC<VType>;
    cu_launch(set_dirichlet_conditions_kernel<VType>, cells, self.member(&V::n), V::flags_slot(self), V::flags2_slot(self),
              V::dirichlet_slot(self, face), face, box, value);
}

void launch_copy_linked_shape(std::size_t cells, cu_ptr<cuSZ3> n, cu_ptr<cuReal3> h, cu_ptr<cuRect> rect, cu_ptr<int*> flags,
                              cu_ptr<cuSZ3> ln, cu_ptr<cuReal3> lh, cu_ptr<cuRect> lrect, cu_ptr<int*> lflags)
{
    cu_launch(set_ngbrFlags_copylinkedshape_kernel, cells, n, h, rect, flags, ln, lh, lrect, lflags);
}

void launch_resize_ngbrFlags(cu_ptr<int*> flags, const cuSZ3& new_n, const cuSZ3& old_n, const int* old_flags)
{
    cu_launch(resize_ngbrFlags_newsize_kernel, new_n.dim(), new_n, old_n, flags, old_flags);
}

#define TAVIK_CUVEC_VC_KERNELS(V)                                                                        \
    template void launch_notempty_snapshot(cu_ptr<cuVEC_VC<V>>, std::size_t, unsigned char*);            \
    template void launch_set_ngbrFlags(cu_ptr<cuVEC_VC<V>>, std::size_t, const unsigned char*);          \
    template void launch_set_robin_flags(cu_ptr<cuVEC_VC<V>>, std::size_t, int);                         \
    template void launch_set_pbc_flags(cu_ptr<cuVEC_VC<V>>, std::size_t, const unsigned char*);          \
    template void launch_set_dirichlet_conditions(cu_ptr<cuVEC_VC<V>>, std::size_t, int, const cuBox&, V);
TAVIK_CUVEC_VC_KERNELS(float)
TAVIK_CUVEC_VC_KERNELS(double)
TAVIK_CUVEC_VC_KERNELS(cuReal3)
