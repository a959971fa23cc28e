#pragma once

// The face cell of the exchange coupling across a contact between two meshes, shared by the
// exchange and the exchange-with-DMI coupling kernels: the primary cell of a thread of the face
// box (non-empty and marked as a contact cell), where the secondary's moment is averaged for the
// missing neighbour, the normal weight 1/|hp|^2, and whether the inner neighbour is there.
// Included by device code only.

#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"
#include "modules/ExchangeBaseCUDA.h"

#if defined(TAVIK_DEVICE_CODE)

namespace exchange_contact_cuda {

struct FaceCell {
    cmbnd_cuda::ContactCell cell;
    // the primary cell's index
    int c;
    // the secondary position and the stencil of its average
    cuReal3 p, s;
    // the primary's shift across the face and 1 / |hp|^2
    cuReal3 hp;
    float w;
    // the inner neighbour exists and is non-empty
    bool inner;

    // the normal difference of array P (M or M2) at the cell with Mbar the secondary average:
    // Mbar + P(inner) - 2 P(cell), or Mbar - P(cell) without the inner neighbour
    __device__ cuReal3 normal_difference(const cuVEC_VC<cuReal3>& P, const cuReal3& Mbar) const
    {
        const cuReal3 m = P.quantity[c];
        return inner ? cuReal3(Mbar + P.quantity[cell.inner] - m * 2.0f) : cuReal3(Mbar - m);
    }
};

// false for a thread beyond the face box or at a cell that is empty or not at the contact
__device__ inline bool face_cell(const CMBNDInfoCUDA& contact, const cuVEC_VC<cuReal3>& M, const cuVEC_VC<cuReal3>& M_sec, int thread,
                                 FaceCell& face)
{
    if (!cmbnd_cuda::contact_cell(contact, M.n, thread, face.cell)) return false;
    face.c = face.cell.idx;
    const int f = M.ngbrFlags[face.c];
    if (!((f & NGBR_NOTEMPTY) && (f & NGBR_CMBND))) return false;
    face.p = cmbnd_cuda::secondary_position(contact, M.rect, M_sec.rect, M.h, face.cell);
    face.s = cmbnd_cuda::stencil(contact, M.h);
    face.hp = contact.hshift_primary;
    face.w = 1.0f / (face.hp * face.hp);
    face.inner = face.cell.inner >= 0 && (M.ngbrFlags[face.cell.inner] & NGBR_NOTEMPTY);
    return true;
}

// One thread of a coupling launch over the face box: at the thread's face cell body(face) adds
// the coupling field and returns its energy term (read only with do_reduction), which the
// block sums into energy.
template <typename Body>
__device__ inline void couple_face_cell(const CMBNDInfoCUDA& contact, const cuVEC_VC<cuReal3>& M, const cuVEC_VC<cuReal3>& M_sec, float& energy,
                                        bool do_reduction, Body body)
{
    const int thread = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    float term = 0.0f;
    bool offered = false;
    FaceCell face;
    if (face_cell(contact, M, M_sec, thread, face)) {
        term = body(static_cast<const FaceCell&>(face));
        offered = do_reduction;
    }
    if (do_reduction) cu_reduce::reduction_sum(term, offered, energy);
}

} // namespace exchange_contact_cuda

#endif
