/*
 * Builds the demagnetising kernels that carry the field of a set of source meshes to one
 * destination mesh, and multiplies the transformed magnetisations by them. Set_Rect_Collection
 * empties one kernel slot per source rectangle, Calculate_Demag_Kernels fills the slots, sharing a
 * kernel between collections where FindSharedKernel finds a match, and the products need the slots
 * filled. The shift between source and destination picks the form: real for the mesh itself,
 * reduced by parity for a shift along z only, full complex for a general shift. The products
 * follow the same choice; the self product overwrites the output and the others add to it, so it
 * runs first.
 */
#include "demag/DemagKernelCollection.h"

#include <omp.h>

#include <cmath>
#include <cstring>
#include <new>

#include "demag/DemagDefs.h"
#include "demag/DemagKernelLines.h"
#include "demag/DemagSelfKernel.h"
#include "demag/DemagTFunc.h"
#include "core/CellThreads.h"

namespace {

using demag_kernel::as_int3;
using demag_kernel::ASYMPTOTIC_DISTANCE;
using demag_kernel::has_images;

using demag_defs::LENGTH_TOLERANCE;

// The tolerance is absolute, a length. It keeps rounding in rectangle coordinates from hiding a
// kernel that could be shared, or from turning a pure z shift into a general one.
bool is_zero(double v) { return std::fabs(v) < LENGTH_TOLERANCE; }
bool same(const DBL3& a, const DBL3& b) { return is_zero(a.x - b.x) && is_zero(a.y - b.y) && is_zero(a.z - b.z); }

// i*a*v for real a
inline ReIm i_times(double a, const ReIm& v) { return ReIm(-a * v.Im, a * v.Re); }

// A tensor array of the padded grid; false when memory runs out.
bool make_tensor(VEC<DBL3>& D, const SZ3& N)
{
    // assign_n can report a shortage by its result or by throwing; both end as false, so callers
    // have a single failure to turn into an error record.
    try {
        return D.assign_n(N, DBL3());
    }
    catch (const std::bad_alloc&) {
        return false;
    }
}

// Row loop of a 2D-type plane: the output row y reads the kernel row y, or its mirror N.y - y
// with sign -1 for the elements odd in y.
template <typename RowFn>
void for_each_row(int Ny, RowFn&& row)
{
#pragma omp parallel for schedule(static)
    // Rows are spread over threads, so the functor may write only to its output row y; kernel rows
    // are shared read-only. With Ny = 8, y = 4 is still read directly with sign 1, while y = 5
    // reads row 3 and y = 7 reads row 1, both with sign -1.
    for (int y = 0; y < Ny; y++) {
        const bool direct = y <= Ny / 2;
        row(y, direct ? y : Ny - y, direct ? 1.0 : -1.0);
    }
}

}  // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////
// Slots and sharing

ErrorRecord DemagKernelCollection::AllocateKernelMemory()
{
    // Drops this collection's hold on its kernels and leaves empty slots; a kernel that another
    // collection shares stays alive through its shared_ptr. The arrays themselves are allocated
    // later, slot by slot, in Calculate_Demag_Kernels.
    ErrorRecord error("DemagKernelCollection::AllocateKernelMemory");
    const size_t count = Rect_collection.size();
    kernels.clear();
    kernels.resize(count);
    inverse_zshifted.assign(count, false);
    // self_index is only set on a match and not reset here, which is why Set_Rect_Collection puts
    // it to -1 first. If several entries equal this_rect, the last one wins.
    for (size_t i = 0; i < count; i++)
        if (Rect_collection[i] == this_rect) self_index = (int)i;
    return error;
}

// Kernels held before the call are released, so Calculate_Demag_Kernels has to run again before
// the next product. A this_rect that is not in the collection leaves self_index at -1, which the
// calculation rejects and the products answer by returning at once.
ErrorRecord DemagKernelCollection::Set_Rect_Collection(const std::vector<Rect>& Rect_collection_, Rect this_rect_,
                                                       double h_max_)
{
    ErrorRecord error("DemagKernelCollection::Set_Rect_Collection");
    // The caller may pass the collection's own vector, for which no copy is needed.
    if (&Rect_collection_ != &Rect_collection) Rect_collection = Rect_collection_;
    this_rect = this_rect_;
    h_max = h_max_;
    self_index = -1;
    error = AllocateKernelMemory();
    return error;
}

// Returns a calculated kernel of this collection that serves the given shift and cell sizes, or
// null. The cell sizes are compared in order, source with source and destination with destination,
// as the two may differ in a 2D set.
std::shared_ptr<KerType> DemagKernelCollection::FindSharedKernel(DBL3 shift, DBL3 h_src, DBL3 h_dst) const
{
    for (const auto& kernel : kernels) {
        if (!kernel || !kernel->is_calculated) continue;
        if (!same(kernel->h_src, h_src) || !same(kernel->h_dst, h_dst)) continue;
        if (same(kernel->shift, shift)) return kernel;
        // In 2D a kernel for the opposite z shift also serves: with no shift in x or y, reversing
        // z only changes the sign of the xz and yz elements, which the inverse product applies. A
        // stored shift of (0, 0, -6) thus answers a request for (0, 0, 6). The 3D products have no
        // such inverse form, hence the test on N.z.
        if (N.z == 1 && is_zero(shift.x) && is_zero(shift.y) && is_zero(kernel->shift.x) && is_zero(kernel->shift.y) &&
            is_zero(kernel->shift.z + shift.z))
            return kernel;
    }
    return nullptr;
}

// Fills the slot of each source rectangle, stopping at the first error. kernelCollection must list
// the collections in the order of Rect_collection, because entry i supplies the source cell size
// of rectangle i.
ErrorRecord DemagKernelCollection::Calculate_Demag_Kernels(std::vector<DemagKernelCollection*>& kernelCollection)
{
    ErrorRecord error("DemagKernelCollection::Calculate_Demag_Kernels");
    if (self_index < 0 || self_index >= (int)Rect_collection.size() || kernelCollection.size() != Rect_collection.size() ||
        kernels.size() != Rect_collection.size())
        return error.set_error(ERRCODE_INCORRECTCONFIG);

    for (size_t i = 0; i < Rect_collection.size() && !error; i++) {
        // The shift runs from source to destination: a destination starting at z = 10 and a source
        // at z = 4 give +6. The reverse pair, seen from the other collection, gives -6, so in 2D
        // the two can share one kernel when their cell sizes agree.
        const DBL3 shift = this_rect.s - Rect_collection[i].s;
        const DBL3 h_src = kernelCollection[i]->h, h_dst = h;

        // The search covers every collection in the list, so a kernel calculated earlier in this
        // loop or by another mesh is reused instead of being calculated again.
        for (DemagKernelCollection* other : kernelCollection) {
            std::shared_ptr<KerType> found = other->FindSharedKernel(shift, h_src, h_dst);
            if (!found) continue;
            kernels[i] = found;
            // Marks a kernel found through its opposite shift: 6 + (-6) is zero, whereas a direct
            // match gives 6 + 6. The test for a nonzero shift.z keeps a self kernel, where 0 + 0
            // also vanishes, from being marked.
            inverse_zshifted[i] = is_zero(shift.x) && is_zero(shift.y) && !is_zero(shift.z) &&
                                  is_zero(shift.z + found->shift.z);
            break;
        }
        if (kernels[i]) continue;

        kernels[i] = std::make_shared<KerType>();
        KerType& kernel = *kernels[i];
        ErrorRecord allocation = kernel.AllocateKernels(Rect_collection[i], this_rect, N);
        if (allocation) {
            error = allocation;
            return error;
        }

        ErrorRecord calculation;
        if (!kernel.is_self) {
            // The shift and cell sizes must be in place before the calculation, since
            // shifted_tensor reads them from the kernel; later searches compare against the same
            // values.
            kernel.shift = shift;
            kernel.h_dst = h;
            kernel.h_src = h_src;
            const bool z_only = is_zero(shift.x) && is_zero(shift.y);
            if (n.z == 1) calculation = z_only ? Calculate_Demag_Kernels_2D_zShifted(kernel) : Calculate_Demag_Kernels_2D_Complex_Full(kernel);
            else calculation = z_only ? Calculate_Demag_Kernels_3D_zShifted(kernel) : Calculate_Demag_Kernels_3D_Complex_Full(kernel);
        }
        else {
            kernel.shift = DBL3();
            kernel.h_src = h;
            kernel.h_dst = h;
            calculation = n.z == 1 ? Calculate_Demag_Kernels_2D_Self(kernel) : Calculate_Demag_Kernels_3D_Self(kernel);
        }
        error = calculation;
        // a kernel that failed is never offered to other slots or collections
        if (!calculation) kernel.is_calculated = true;
    }
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Kernel calculations

ErrorRecord DemagKernelCollection::CalculateKernel(KerType& kernel)
{
    // The same choice of form as in Calculate_Demag_Kernels, made from the shift stored in the
    // kernel. It neither allocates arrays nor sets is_calculated, so both are left to the caller.
    if (kernel.is_self) return n.z == 1 ? Calculate_Demag_Kernels_2D_Self(kernel) : Calculate_Demag_Kernels_3D_Self(kernel);
    const bool z_only = is_zero(kernel.shift.x) && is_zero(kernel.shift.y);
    if (n.z == 1) return z_only ? Calculate_Demag_Kernels_2D_zShifted(kernel) : Calculate_Demag_Kernels_2D_Complex_Full(kernel);
    return z_only ? Calculate_Demag_Kernels_3D_zShifted(kernel) : Calculate_Demag_Kernels_3D_Complex_Full(kernel);
}

// Fills D with the diagonal or the off-diagonal elements of the real-space tensor between the
// kernel's two meshes; false when the tensor calculation fails.
bool DemagKernelCollection::shifted_tensor(VEC<DBL3>& D, const KerType& kernel, bool diagonal) const
{
    DemagTFunc dtf;
    const INT3 ni = as_int3(n), Ni = as_int3(N), im = pbc_images;
    // Dividing the shift and both cell sizes by the one length h_max leaves the tensor unchanged,
    // since it depends only on ratios of lengths. A different divisor for any of them would change
    // the geometry.
    const DBL3 shift = kernel.shift / h_max, hs = kernel.h_src / h_max, hd = kernel.h_dst / h_max;
    const bool pbc = has_images(im);
    // A 2D mesh is a single layer whose thickness is its cell size, so source and destination
    // cells are passed separately here.
    if (n.z == 1) {
        if (diagonal)
            return pbc ? dtf.CalcTens2D_Shifted_Irregular_Ldia_PBC(D, Ni, hs, hd, shift, true, ASYMPTOTIC_DISTANCE, im.x, im.y, im.z)
                       : dtf.CalcTens2D_Shifted_Irregular_Ldia(D, ni, Ni, hs, hd, shift, true, ASYMPTOTIC_DISTANCE);
        return pbc ? dtf.CalcTens2D_Shifted_Irregular_Lodia_PBC(D, Ni, hs, hd, shift, true, ASYMPTOTIC_DISTANCE, im.x, im.y, im.z)
                   : dtf.CalcTens2D_Shifted_Irregular_Lodia(D, ni, Ni, hs, hd, shift, true, ASYMPTOTIC_DISTANCE);
    }
    // three-dimensional meshes of the set share the destination's cell
    if (diagonal)
        return pbc ? dtf.CalcTens3D_Shifted_Ldia_PBC(D, Ni, hd, shift, true, ASYMPTOTIC_DISTANCE, im.x, im.y, im.z)
                   : dtf.CalcTens3D_Shifted_Ldia(D, ni, Ni, hd, shift, true, ASYMPTOTIC_DISTANCE);
    return pbc ? dtf.CalcTens3D_Shifted_Lodia_PBC(D, Ni, hd, shift, true, ASYMPTOTIC_DISTANCE, im.x, im.y, im.z)
               : dtf.CalcTens3D_Shifted_Lodia(D, ni, Ni, hd, shift, true, ASYMPTOTIC_DISTANCE);
}

ErrorRecord DemagKernelCollection::Calculate_Demag_Kernels_2D_Self(KerType& kernel)
{
    ErrorRecord error("DemagKernelCollection::Calculate_Demag_Kernels_2D_Self");
    if (!demag_kernel::self_kernel_2d(*this, h / h_max, true, kernel.Kdiag_real.data(), kernel.K2D_odiag.data()))
        return error.set_error(ERRCODE_OUTOFMEMORY);
    return error;
}

// With a shift along z only, the tensor keeps its parities in x and y, so each transformed element
// is purely real or purely imaginary. Just that part is stored, for the non-negative frequencies;
// the factor i left on xz and yz is put back by multiply_2d_zshifted.
ErrorRecord DemagKernelCollection::Calculate_Demag_Kernels_2D_zShifted(KerType& kernel)
{
    ErrorRecord error("DemagKernelCollection::Calculate_Demag_Kernels_2D_zShifted");
    const size_t Nx = N.x, Ny = N.y, hx = N.x / 2 + 1, hy = N.y / 2 + 1;

    VEC<DBL3> D;
    DemagKernelLines lines;
    fftw_plan px = fftw_one_off_plan(FFTLineKind::RealToComplex, (int)Nx, 3);
    fftw_plan py = fftw_one_off_plan(FFTLineKind::RealToComplex, (int)Ny, 3);
    if (!make_tensor(D, N) || !lines.allocate(N, false) || !px || !py) return error.set_error(ERRCODE_OUTOFMEMORY);

    for (int pass = 0; pass < 2; pass++) {
        const bool diagonal = pass == 0;
        if (!shifted_tensor(D, kernel, diagonal)) return error.set_error(ERRCODE_OUTOFMEMORY);
        DBL3* d = D.data();
        VEC<DBL3>& K = diagonal ? kernel.Kdiag_real : kernel.Kodiag_real;
        // The x spectra are packed into D itself. A row is copied out before it is overwritten,
        // and the packed rows never reach an unread one: with Nx = 8 and hx = 5, row 1 is read
        // from entries 8 to 15 and written to 5 to 9, while row 2 starts at 16.
        for (size_t y = 0; y < Ny; y++) {
            std::memcpy(lines.real3, d + y * Nx, Nx * sizeof(DBL3));
            DemagKernelLines::r2c(px, lines.real3, lines.cplx3);
            for (size_t x = 0; x < hx; x++) {
                const ReIm3& v = lines.cplx3[x];
                // Even elements have a real transform along x and odd ones an imaginary one. The
                // diagonal is even; of the off-diagonal elements xy and xz are odd in x, yz is
                // even.
                d[x + hx * y] = diagonal ? DBL3(v.x.Re, v.y.Re, v.z.Re) : DBL3(v.x.Im, v.y.Im, v.z.Re);
            }
        }
        for (size_t x = 0; x < hx; x++) {
            lines.gather_column(d, x, hx, Ny);
            DemagKernelLines::r2c(py, lines.real3, lines.cplx3);
            for (size_t ky = 0; ky < hy; ky++) {
                const ReIm3& v = lines.cplx3[ky];
                // Along y, xy and yz are odd and xz is even. For xy both passes took an imaginary
                // part, and i times i gives the minus sign; xz and yz each carry one factor i,
                // which is not stored.
                K[x + hx * ky] = diagonal ? DBL3(v.x.Re, v.y.Re, v.z.Re) : DBL3(-v.x.Im, v.y.Re, v.z.Im);
            }
        }
    }
    return error;
}

// A shift with an x or y part breaks the parities, so the values are complex and every ky row is
// kept. Only kx is halved, which the real input allows.
ErrorRecord DemagKernelCollection::Calculate_Demag_Kernels_2D_Complex_Full(KerType& kernel)
{
    ErrorRecord error("DemagKernelCollection::Calculate_Demag_Kernels_2D_Complex_Full");
    const size_t Nx = N.x, Ny = N.y, hx = N.x / 2 + 1;

    VEC<DBL3> D;
    DemagKernelLines lines;
    fftw_plan px = fftw_one_off_plan(FFTLineKind::RealToComplex, (int)Nx, 3);
    fftw_plan py = fftw_one_off_plan(FFTLineKind::ComplexForward, (int)Ny, 3, true);
    if (!make_tensor(D, N) || !lines.allocate(N, false) || !px || !py) return error.set_error(ERRCODE_OUTOFMEMORY);

    for (int pass = 0; pass < 2; pass++) {
        const bool diagonal = pass == 0;
        if (!shifted_tensor(D, kernel, diagonal)) return error.set_error(ERRCODE_OUTOFMEMORY);
        const DBL3* d = D.data();
        // The kernel array doubles as the workspace: it takes the x spectra first and is then
        // transformed column by column in place.
        ReIm3* K = (diagonal ? kernel.Kdiag_cmpl : kernel.Kodiag_cmpl).data();
        for (size_t y = 0; y < Ny; y++) {
            std::memcpy(lines.real3, d + y * Nx, Nx * sizeof(DBL3));
            DemagKernelLines::r2c(px, lines.real3, lines.cplx3);
            std::memcpy((void*)(K + hx * y), lines.cplx3, hx * sizeof(ReIm3));
        }
        for (size_t x = 0; x < hx; x++) {
            // Each column is gathered whole into the line buffer before its results go back, so
            // writing over the same entries is harmless.
            for (size_t y = 0; y < Ny; y++) lines.cplx3[y] = K[x + hx * y];
            DemagKernelLines::c2c(py, lines.cplx3);
            for (size_t y = 0; y < Ny; y++) K[x + hx * y] = lines.cplx3[y];
        }
    }
    return error;
}

ErrorRecord DemagKernelCollection::Calculate_Demag_Kernels_3D_Self(KerType& kernel)
{
    ErrorRecord error("DemagKernelCollection::Calculate_Demag_Kernels_3D_Self");
    if (!demag_kernel::self_kernel_3d(*this, h / h_max, true, kernel.Kdiag_real, kernel.Kodiag_real))
        return error.set_error(ERRCODE_OUTOFMEMORY);
    return error;
}

namespace {

// The three-axis transform of a shifted 3D tensor into a complex kernel, through the scratch S
// of (Hx, N.y, N.z) triples: reduced keeps y < N.y/2+1 and z < N.z/2+1, else everything.
bool transform_3d_complex(const VEC<DBL3>& D, const SZ3& N, ReIm3* S, ReIm3* K, bool reduced)
{
    const size_t Nx = N.x, Ny = N.y, Nz = N.z, hx = N.x / 2 + 1, hy = N.y / 2 + 1, hz = N.z / 2 + 1;
    // S needs room for hx * Ny * Nz triples even in the reduced form, because the x pass stores
    // every row of the padded grid. K must be separate from S and holds hx * y_kept * z_kept
    // triples.
    DemagKernelLines lines;
    fftw_plan px = fftw_one_off_plan(FFTLineKind::RealToComplex, (int)Nx, 3);
    fftw_plan py = fftw_one_off_plan(FFTLineKind::ComplexForward, (int)Ny, 3, true);
    fftw_plan pz = fftw_one_off_plan(FFTLineKind::ComplexForward, (int)Nz, 3, true);
    if (!lines.allocate(N, false) || !px || !py || !pz) return false;

    const DBL3* d = D.data();
    for (size_t r = 0; r < Ny * Nz; r++) {
        std::memcpy(lines.real3, d + r * Nx, Nx * sizeof(DBL3));
        DemagKernelLines::r2c(px, lines.real3, lines.cplx3);
        std::memcpy((void*)(S + hx * r), lines.cplx3, hx * sizeof(ReIm3));
    }
    // y lines; the reduced form compacts the planes in place (a column is read whole before it is
    // written, and the compacted plane never reaches a later plane)
    const size_t y_kept = reduced ? hy : Ny;
    // With Ny = 8 and hy = 5, plane 1 is read from rows 8 to 15 and written to rows 5 to 9; plane
    // 2 starts at row 16. Column x only touches entries x + hx * row, so columns of the same plane
    // still to be read stay intact.
    for (size_t z = 0; z < Nz; z++) {
        for (size_t x = 0; x < hx; x++) {
            for (size_t y = 0; y < Ny; y++) lines.cplx3[y] = S[x + hx * (y + Ny * z)];
            DemagKernelLines::c2c(py, lines.cplx3);
            for (size_t y = 0; y < y_kept; y++) S[x + hx * (y + y_kept * z)] = lines.cplx3[y];
        }
    }
    const size_t z_kept = reduced ? hz : Nz;
    // From here S is addressed with y_kept rows per plane, the spacing the y pass left behind. All
    // Nz values enter each z transform; only the output is cut to z_kept.
    for (size_t y = 0; y < y_kept; y++) {
        for (size_t x = 0; x < hx; x++) {
            for (size_t z = 0; z < Nz; z++) lines.cplx3[z] = S[x + hx * (y + y_kept * z)];
            DemagKernelLines::c2c(pz, lines.cplx3);
            for (size_t z = 0; z < z_kept; z++) K[x + hx * (y + y_kept * z)] = lines.cplx3[z];
        }
    }
    return true;
}

}  // namespace

// Calculates both halves of a shifted 3D kernel, the diagonal triple and then the off-diagonal
// one. An error in the second pass leaves the diagonal already written, and the caller then does
// not mark the kernel as calculated.
ErrorRecord DemagKernelCollection::shifted_3d_kernels(KerType& kernel, bool reduced, const char* context)
{
    ErrorRecord error(context);
    VEC<DBL3> D;
    // F serves as the scratch array of the transforms, so its previous contents are lost. It must
    // already hold the full spectrum of the padded grid; it is not enlarged here.
    if (!make_tensor(D, N) || F.get_vector().size() < W() * N.y * N.z) return error.set_error(ERRCODE_OUTOFMEMORY);
    for (int pass = 0; pass < 2; pass++) {
        const bool diagonal = pass == 0;
        VEC<ReIm3>& K = diagonal ? kernel.Kdiag_cmpl : kernel.Kodiag_cmpl;
        if (!shifted_tensor(D, kernel, diagonal) || !transform_3d_complex(D, N, F.data(), K.data(), reduced))
            return error.set_error(ERRCODE_OUTOFMEMORY);
    }
    return error;
}

// The reduced form is enough because the x and y parities survive a z shift: mirrored ky rows
// follow by sign and upper kz planes by conjugation, as KernelMultiplication_3D_zShifted does. The
// values stay complex, since the parity in z is lost.
ErrorRecord DemagKernelCollection::Calculate_Demag_Kernels_3D_zShifted(KerType& kernel)
{
    return shifted_3d_kernels(kernel, true, "DemagKernelCollection::Calculate_Demag_Kernels_3D_zShifted");
}

// No parity is left to recover dropped rows or planes from, so all N.y and N.z frequencies are
// stored and the product is a plain cell-by-cell one.
ErrorRecord DemagKernelCollection::Calculate_Demag_Kernels_3D_Complex_Full(KerType& kernel)
{
    return shifted_3d_kernels(kernel, false, "DemagKernelCollection::Calculate_Demag_Kernels_3D_Complex_Full");
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Products

void DemagKernelCollection::KernelMultiplication_2D(const std::vector<VEC<ReIm3>*>& Incol, VEC<ReIm3>& Out)
{
    // Incol must hold one spectrum per slot, in slot order. If the counts differ or this mesh has
    // no slot, Out keeps its old contents.
    if (self_index < 0 || Incol.size() != kernels.size()) return;
    // This must come before the loop: it assigns Out, which discards the previous result, while
    // the products below accumulate. The loop therefore passes over the self slot.
    KernelMultiplication_2D_Self(*Incol[self_index], Out, *kernels[self_index]);
    for (size_t a = 0; a < Incol.size(); a++) {
        const KerType& kernel = *kernels[a];
        if (kernel.is_zshifted) {
            if (inverse_zshifted[a]) KernelMultiplication_2D_inversezShifted(*Incol[a], Out, kernel);
            else KernelMultiplication_2D_zShifted(*Incol[a], Out, kernel);
        }
        else if (!kernel.is_self) KernelMultiplication_2D_Regular(*Incol[a], Out, kernel);
    }
}

// Same order as in 2D, with the assigning self product first. inverse_zshifted is not consulted,
// because FindSharedKernel accepts opposite shifts only for N.z = 1.
void DemagKernelCollection::KernelMultiplication_3D(const std::vector<VEC<ReIm3>*>& Incol, VEC<ReIm3>& Out)
{
    if (self_index < 0 || Incol.size() != kernels.size()) return;
    KernelMultiplication_3D_Self(*Incol[self_index], Out, *kernels[self_index]);
    for (size_t a = 0; a < Incol.size(); a++) {
        const KerType& kernel = *kernels[a];
        if (kernel.is_zshifted) KernelMultiplication_3D_zShifted(*Incol[a], Out, kernel);
        else if (!kernel.is_self) KernelMultiplication_3D_Regular(*Incol[a], Out, kernel);
    }
}

void DemagKernelCollection::KernelMultiplication_2D_Self(const VEC<ReIm3>& In, VEC<ReIm3>& Out, const KerType& kernel)
{
    const int hx = (int)W();
    const ReIm3* in = In.data();
    ReIm3* out = Out.data();
    const DBL3* kd = kernel.Kdiag_real.data();
    const double* kxy = kernel.K2D_odiag.data();
    for_each_row((int)N.y, [&](int y, int ys, double sy) {
        for (int x = 0; x < hx; x++) {
            const DBL3 d = kd[x + hx * ys];
            // Kxy is odd in ky, so it alone changes sign in the mirrored rows. There are no xz and
            // yz terms: a single layer acting on itself is symmetric in z, and these elements
            // vanish.
            const double xy = sy * kxy[x + hx * ys];
            const ReIm3 f = in[x + hx * y];
            out[x + hx * y] = ReIm3(d.x * f.x + xy * f.y, xy * f.x + d.y * f.y, d.z * f.z);
        }
    });
}

// Adds the product for a pure z shift of either direction: s = 1 for the shift the kernel was
// calculated with, s = -1 for the opposite one.
void DemagKernelCollection::multiply_2d_zshifted(const VEC<ReIm3>& In, VEC<ReIm3>& Out, const KerType& kernel, double s)
{
    const int hx = (int)W();
    const ReIm3* in = In.data();
    ReIm3* out = Out.data();
    const DBL3* kd = kernel.Kdiag_real.data();
    const DBL3* ko = kernel.Kodiag_real.data();
    for_each_row((int)N.y, [&](int y, int ys, double sy) {
        for (int x = 0; x < hx; x++) {
            const DBL3 d = kd[x + hx * ys], o = ko[x + hx * ys];
            // xy and yz are odd in ky and take the row's sign; xz and yz are odd in the z shift
            // and take s. For yz in a mirrored row with s = -1 the two signs cancel.
            const double xy = sy * o.x, xz = s * o.y, yz = sy * s * o.z;
            const ReIm3 f = in[x + hx * y];
            ReIm3& r = out[x + hx * y];
            // i_times restores the factor i dropped when xz and yz were stored as real numbers; d
            // and xy are real as they stand.
            r.x += d.x * f.x + xy * f.y + i_times(xz, f.z);
            r.y += xy * f.x + d.y * f.y + i_times(yz, f.z);
            r.z += i_times(xz, f.x) + i_times(yz, f.y) + d.z * f.z;
        }
    });
}

void DemagKernelCollection::KernelMultiplication_2D_zShifted(const VEC<ReIm3>& In, VEC<ReIm3>& Out, const KerType& kernel)
{
    multiply_2d_zshifted(In, Out, kernel, 1.0);
}

void DemagKernelCollection::KernelMultiplication_2D_inversezShifted(const VEC<ReIm3>& In, VEC<ReIm3>& Out,
                                                                    const KerType& kernel)
{
    multiply_2d_zshifted(In, Out, kernel, -1.0);
}

namespace {

// Out += K F for complex symmetric K given as diagonal and off-diagonal triples
inline void add_complex_product(ReIm3& r, const ReIm3& d, const ReIm3& o, const ReIm3& f)
{
    // The tensor is symmetric, so o = (xy, xz, yz) serves both triangles. r is added to, and f is
    // read after r.x has changed, so r and f must not be the same object.
    r.x += d.x * f.x + o.x * f.y + o.y * f.z;
    r.y += o.x * f.x + d.y * f.y + o.z * f.z;
    r.z += o.y * f.x + o.z * f.y + d.z * f.z;
}

// Out += K F over every cell of the (Hx, N.y, N.z) grid
void complex_full_product(const VEC<ReIm3>& In, VEC<ReIm3>& Out, const KerType& kernel, size_t cells)
{
    // The kernel covers the same cells in the same order as the spectra, so one flat index serves
    // all four arrays and needs no mirroring. Each iteration writes only its own cell, which lets
    // the threads split the range freely.
    const ReIm3* in = In.data();
    ReIm3* out = Out.data();
    const ReIm3* kd = kernel.Kdiag_cmpl.data();
    const ReIm3* ko = kernel.Kodiag_cmpl.data();
    const long count = (long)cells;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(count))
    for (long i = 0; i < count; i++) add_complex_product(out[i], kd[i], ko[i], in[i]);
}

}  // namespace

void DemagKernelCollection::KernelMultiplication_2D_Regular(const VEC<ReIm3>& In, VEC<ReIm3>& Out, const KerType& kernel)
{
    complex_full_product(In, Out, kernel, W() * N.y);
}

void DemagKernelCollection::KernelMultiplication_3D_Regular(const VEC<ReIm3>& In, VEC<ReIm3>& Out, const KerType& kernel)
{
    complex_full_product(In, Out, kernel, W() * N.y * N.z);
}

void DemagKernelCollection::KernelMultiplication_3D_Self(const VEC<ReIm3>& In, VEC<ReIm3>& Out, const KerType& kernel)
{
    const int hx = (int)W(), Ny = (int)N.y, Nz = (int)N.z, hy = Ny / 2 + 1;
    const ReIm3* in = In.data();
    ReIm3* out = Out.data();
    const DBL3* kd = kernel.Kdiag_real.data();
    const DBL3* ko = kernel.Kodiag_real.data();
    for (int z = 0; z < Nz; z++) {
        // Only planes 0 to Nz/2 are stored. With Nz = 8, plane 4 is read directly and plane 6
        // reads plane 2 with sz = -1.
        const int zs = z <= Nz / 2 ? z : Nz - z;
        const double sz = z <= Nz / 2 ? 1.0 : -1.0;
        for_each_row(Ny, [&](int y, int ys, double sy) {
            for (int x = 0; x < hx; x++) {
                // The two indices differ in their row count per plane: the kernel has hy stored
                // rows, the spectra all Ny.
                const size_t k = (size_t)x + (size_t)hx * (ys + (size_t)hy * zs);
                const size_t i = (size_t)x + (size_t)hx * (y + (size_t)Ny * z);
                const DBL3 d = kd[k], o = ko[k];
                // Each off-diagonal element changes sign once per mirrored axis in which it is
                // odd, so yz keeps its sign where both ky and kz are mirrored.
                const double xy = sy * o.x, xz = sz * o.y, yz = sy * sz * o.z;
                const ReIm3 f = in[i];
                // Assigned, not added: this product starts the sum for the output.
                out[i] = ReIm3(d.x * f.x + xy * f.y + xz * f.z, xy * f.x + d.y * f.y + yz * f.z,
                               xz * f.x + yz * f.y + d.z * f.z);
            }
        });
    }
}

void DemagKernelCollection::KernelMultiplication_3D_zShifted(const VEC<ReIm3>& In, VEC<ReIm3>& Out, const KerType& kernel)
{
    const int hx = (int)W(), Ny = (int)N.y, Nz = (int)N.z, hy = Ny / 2 + 1;
    const ReIm3* in = In.data();
    ReIm3* out = Out.data();
    const ReIm3* kd = kernel.Kdiag_cmpl.data();
    const ReIm3* ko = kernel.Kodiag_cmpl.data();
    for (int z = 0; z < Nz; z++) {
        const bool upper = z > Nz / 2;
        const int zs = upper ? Nz - z : z;
        const double sz = upper ? -1.0 : 1.0;
        for_each_row(Ny, [&](int y, int ys, double sy) {
            for (int x = 0; x < hx; x++) {
                const size_t k = (size_t)x + (size_t)hx * (ys + (size_t)hy * zs);
                const size_t i = (size_t)x + (size_t)hx * (y + (size_t)Ny * z);
                // Working copies, since the conjugation and the signs below depend on the cell
                // while the stored kernel is shared by several rows and planes.
                ReIm3 d = kd[k], o = ko[k];
                // upper planes: the real tensor's spectrum there is the conjugate of the stored one
                if (upper) {
                    d = ReIm3(~d.x, ~d.y, ~d.z);
                    o = ReIm3(~o.x, ~o.y, ~o.z);
                }
                // Conjugation reverses all three frequencies, so returning to the same kx and ky
                // adds the element's x and y parities. They cancel for xy, which is odd in both,
                // and leave a minus sign for xz and yz, hence sz. The mirrored rows then add sy to
                // xy and yz.
                o = ReIm3(o.x * sy, o.y * sz, o.z * (sy * sz));
                add_complex_product(out[i], d, o, in[i]);
            }
        });
    }
}
