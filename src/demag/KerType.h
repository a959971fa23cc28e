#pragma once

// KerType: one kernel of the multilayered demag convolution, between a source mesh and a
// destination mesh, shared (through shared_ptr) by every collection that needs the same shift
// and cell sizes.
//
// Kinds, by the two rectangles and the grid N (sizes with Hx = N.x/2+1, Hy = N.y/2+1, Hz = N.z/2+1):
//   self 2D:        Kdiag_real (Hx, Hy, 1), K2D_odiag Hx*Hy      (real: Kxx, Kyy, Kzz; Kxy)
//   self 3D:        Kdiag_real, Kodiag_real (Hx, Hy, Hz)          (real)
//   z-shifted 2D:   Kdiag_real, Kodiag_real (Hx, Hy, 1)           (Kxy real; Im of Kxz, Kyz)
//   z-shifted 3D:   Kdiag_cmpl, Kodiag_cmpl (Hx, Hy, Hz)          (complex)
//   complex full:   Kdiag_cmpl, Kodiag_cmpl (Hx, N.y, N.z)        (complex)
// Off-diagonal arrays hold (xy, xz, yz).

#include <memory>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/ReIm.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "core/VEC.h"

struct KerType {
    std::vector<double> K2D_odiag;
    VEC<ReIm3> Kdiag_cmpl;
    VEC<ReIm3> Kodiag_cmpl;
    VEC<DBL3> Kdiag_real;
    VEC<DBL3> Kodiag_real;

    // kernel of the destination with itself
    bool is_self = false;
    // source and destination start at the same x and y
    bool is_zshifted = false;
    // the arrays hold a finished kernel
    bool is_calculated = false;

    // destination start minus source start (m); zero for a self kernel
    DBL3 shift;
    // cell sizes of source and destination on their convolution grids
    DBL3 h_src, h_dst;
    // padded grid of the collection that allocated it
    SZ3 N;

    // Empties the arrays, decides the kind from the rectangles and sizes the kind's arrays for N;
    // error 4 (context "KerType::AllocateKernels") when an array cannot be sized.
    ErrorRecord AllocateKernels(const Rect& Rect_source, const Rect& Rect_destination, const SZ3& N_);

    // Empties every array; the kernel is no longer calculated.
    void FreeKernels();
};
