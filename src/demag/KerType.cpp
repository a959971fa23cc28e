/*
 * Chooses the storage layout of one convolution kernel from its two rectangles and allocates it
 * zero-filled. Allocation leaves is_calculated false, so the code that fills the arrays has to set
 * it.
 */
#include "demag/KerType.h"

#include <cmath>
#include <new>

#include "demag/DemagDefs.h"

namespace {

using demag_defs::LENGTH_TOLERANCE;

bool near(double a, double b) { return std::fabs(a - b) < LENGTH_TOLERANCE; }

}  // namespace

void KerType::FreeKernels()
{
    Kdiag_cmpl.clear_and_shrink();
    Kodiag_cmpl.clear_and_shrink();
    Kdiag_real.clear_and_shrink();
    Kodiag_real.clear_and_shrink();
    // Swapping with an empty temporary releases the memory, which clear() alone would keep as
    // capacity.
    std::vector<double>().swap(K2D_odiag);
    is_calculated = false;
}

ErrorRecord KerType::AllocateKernels(const Rect& Rect_source, const Rect& Rect_destination, const SZ3& N_)
{
    ErrorRecord error("KerType::AllocateKernels");
    FreeKernels();
    N = N_;
    // Non-negative frequencies only: N.x = 8 gives 5.
    const size_t hx = N.x / 2 + 1, hy = N.y / 2 + 1, hz = N.z / 2 + 1;
    const bool two_d = N.z == 1;

    is_self = Rect_source == Rect_destination;
    // Self is excluded, so at most one flag is set; with neither, the full complex kind is
    // allocated.
    is_zshifted = !is_self && near(Rect_source.s.x, Rect_destination.s.x) && near(Rect_source.s.y, Rect_destination.s.y);

    bool ok = true;
    try {
        if (is_self) {
            ok = Kdiag_real.assign_n(SZ3(hx, hy, two_d ? 1 : hz), DBL3());
            if (ok) {
                if (two_d) K2D_odiag.assign(hx * hy, 0.0);
                else ok = Kodiag_real.assign_n(SZ3(hx, hy, hz), DBL3());
            }
        }
        else if (is_zshifted && two_d) {
            ok = Kdiag_real.assign_n(SZ3(hx, hy, 1), DBL3()) && Kodiag_real.assign_n(SZ3(hx, hy, 1), DBL3());
        }
        else if (is_zshifted) {
            ok = Kdiag_cmpl.assign_n(SZ3(hx, hy, hz), ReIm3()) && Kodiag_cmpl.assign_n(SZ3(hx, hy, hz), ReIm3());
        }
        else {
            ok = Kdiag_cmpl.assign_n(SZ3(hx, N.y, N.z), ReIm3()) && Kodiag_cmpl.assign_n(SZ3(hx, N.y, N.z), ReIm3());
        }
    }
    catch (const std::bad_alloc&) {
        ok = false;
    }
    // One array may have been sized before another failed, so all are released.
    if (!ok) {
        FreeKernels();
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    return error;
}
