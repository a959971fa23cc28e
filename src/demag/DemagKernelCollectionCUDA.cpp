/*
 * Builds the single-precision demag kernels of one destination mesh in GPU memory, one slot per
 * source rectangle, and multiplies them with the transformed magnetisation of the sources.
 * Set_Rect_Collection empties the slots, Calculate_Demag_Kernels then fills each by sharing a
 * record of equal geometry or calculating a new one, and KernelMultiplication_* sums the products,
 * so the calls belong in that order. A new kernel comes from double-precision tensors evaluated
 * and transformed on the device, or from the paired CPU collection through host_kernel; both
 * routes end in the same float arrays. Flags and geometry live in the device record and are read
 * back for sharing.
 */
#include "demag/DemagKernelCollectionCUDA.h"

#include <cmath>
#include <functional>
#include <new>
#include <set>

#include "core/ReIm.h"
#include "demag/DemagKernelCollection.h"
#include "demag/KerType.h"
#include "demag/DemagSelfKernel.h"
#include "demag/DemagTFuncCUDA.h"
#include "demag/DemagTensorTransformsCUDA.h"
#include "gpu/GpuFault.h"

namespace kernel_collection_cuda {

using V1 = cuVEC<float>;
using V3 = cuVEC<cuReal3>;
using VC = cuVEC<cuReIm3>;

// geometry comparisons of the single-precision containers
constexpr float KC_TOLERANCE = 1e-11f;
// The tolerance is absolute, not relative: a difference of 5e-12 counts as zero, one of 2e-11 does
// not. A NaN is not zero, so geometry holding one matches nothing.
bool kc_is_zero(float v) { return std::fabs(v) < KC_TOLERANCE; }
// Each component is tested on its own, so points that differ by 9e-12 on all three axes are still
// the same.
bool kc_same(const cuReal3& a, const cuReal3& b) { return kc_is_zero(a.x - b.x) && kc_is_zero(a.y - b.y) && kc_is_zero(a.z - b.z); }
// Both corners must agree. Two boxes with one start corner but different thickness are therefore
// different meshes, and neither becomes the self kernel of the other.
bool kc_same(const cuRect& a, const cuRect& b) { return kc_same(a.s, b.s) && kc_same(a.e, b.e); }

// the double-precision comparison of the CPU collection
bool kc_same_host(const DBL3& a, const DBL3& b)
{
    // Same threshold as KC_TOLERANCE, applied to unrounded values. host_kernel uses it to decide
    // whether a kernel held by the CPU collection fits the slot.
    const double t = 1e-11;
    return std::fabs(a.x - b.x) < t && std::fabs(a.y - b.y) < t && std::fabs(a.z - b.z) < t;
}

// The three overloads of kc_narrow let one kc_upload template serve real scalar, real vector and
// complex vector arrays; the element type of the host array picks the overload.
inline cuReal3 kc_narrow(const DBL3& v) { return cuReal3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)); }
inline float kc_narrow(double v) { return static_cast<float>(v); }
inline cuReIm3 kc_narrow(const ReIm3& v)
{
    return cuReIm3(cuReIm(static_cast<float>(v.x.Re), static_cast<float>(v.x.Im)), cuReIm(static_cast<float>(v.y.Re), static_cast<float>(v.y.Im)),
                   cuReIm(static_cast<float>(v.z.Re), static_cast<float>(v.z.Im)));
}

// Host values of (X, Y, Z) elements, x fastest, narrowed into the element order of the GPU
// spectra (y fastest when transposed) and copied into the device array of K. False when the
// counts differ or the copy fails (the array is then as it was).
template <typename Device, typename Host>
bool kc_upload(cu_ptr<cuVEC<Device>> K, const Host* values, std::size_t count, std::size_t X, std::size_t Y, std::size_t Z, bool transposed)
{
    // Host count, device size and the expected extents must all agree before anything is copied. A
    // record allocated for another kind or grid is refused instead of being partly filled.
    if (count != X * Y * Z || cuVEC<Device>::get_gpu_size(K) != count) return false;
    // The reordered values are gathered in host memory first, so the device array is written by
    // one copy of the whole block.
    std::vector<Device> narrowed(count);
    const long planes = static_cast<long>(Z);
#pragma omp parallel for schedule(static)
    // Every (x, y, z) has its own target element in either order, so the threads write to disjoint
    // places and need no lock.
    for (long z = 0; z < planes; z++)
        for (std::size_t y = 0; y < Y; y++)
            for (std::size_t x = 0; x < X; x++) {
                const std::size_t from = x + X * (y + Y * static_cast<std::size_t>(z));
                // With X = 3 and Y = 2, element x = 2, y = 0, z = 0 is read from index 2 and
                // written to 0 + 2 * 2 = 4 when transposed. The z planes keep their place in both
                // orders.
                const std::size_t to = transposed ? y + Y * (x + X * static_cast<std::size_t>(z)) : from;
                narrowed[to] = kc_narrow(values[from]);
            }
    return cpu_to_gpu_indirect(K.member(&cuVEC<Device>::quantity), narrowed.data(), count) == cudaSuccess;
}

} // namespace kernel_collection_cuda

using namespace kernel_collection_cuda;

//////////////////////////////////////////////////////////////////////////////////////////////////
// The kernel record

void cuKerType::construct_on_gpu(self_ptr self)
{
    // The record lives in device memory, so its members are set up one at a time through device
    // pointers. The five arrays start without kernel data; AllocateKernels later sizes the two
    // that the kind needs.
    V1::construct_on_gpu(self.member(&cuKerType::K2D_odiag));
    VC::construct_on_gpu(self.member(&cuKerType::Kdiag_cmpl));
    VC::construct_on_gpu(self.member(&cuKerType::Kodiag_cmpl));
    V3::construct_on_gpu(self.member(&cuKerType::Kdiag_real));
    V3::construct_on_gpu(self.member(&cuKerType::Kodiag_real));
    set_gpu_value(self.member(&cuKerType::shift), cuReal3());
    set_gpu_value(self.member(&cuKerType::h_src), cuReal3());
    set_gpu_value(self.member(&cuKerType::h_dst), cuReal3());
    set_gpu_value(self.member(&cuKerType::N), cuSZ3(0, 0, 0));
    set_gpu_value(self.member(&cuKerType::is_self), false);
    set_gpu_value(self.member(&cuKerType::is_zshifted), false);
    // A new record must start as not calculated: FindSharedKernel skips it until
    // Calculate_Demag_Kernels sets the flag after a successful calculation.
    set_gpu_value(self.member(&cuKerType::is_calculated), false);
}

void cuKerType::destroy_on_gpu(self_ptr self)
{
    // Only the arrays need releasing; the geometry and the flags are plain values inside the
    // record.
    V1::destroy_on_gpu(self.member(&cuKerType::K2D_odiag));
    VC::destroy_on_gpu(self.member(&cuKerType::Kdiag_cmpl));
    VC::destroy_on_gpu(self.member(&cuKerType::Kodiag_cmpl));
    V3::destroy_on_gpu(self.member(&cuKerType::Kdiag_real));
    V3::destroy_on_gpu(self.member(&cuKerType::Kodiag_real));
}

// Sorts the pair of rectangles into self, z-shifted or general and sizes the two arrays of that
// kind, zero filled. The flags written here decide later which calculation and which product the
// slot gets. The result is false when an array cannot be had; the second one is not attempted once
// the first has failed.
bool cuKerType::AllocateKernels(self_ptr self, const cuRect& source, const cuRect& destination, const cuSZ3& N_)
{
    // Clearing all five arrays first leaves those of the other kinds empty. The size checks of the
    // calculations and the sum in bytes depend on that.
    V1::clear(self.member(&cuKerType::K2D_odiag));
    VC::clear(self.member(&cuKerType::Kdiag_cmpl));
    VC::clear(self.member(&cuKerType::Kodiag_cmpl));
    V3::clear(self.member(&cuKerType::Kdiag_real));
    V3::clear(self.member(&cuKerType::Kodiag_real));
    set_gpu_value(self.member(&cuKerType::N), N_);

    // A real input of length N has N / 2 + 1 independent frequencies. N = (8, 8, 4) gives X = 5,
    // Y2 = 5 and Z2 = 3.
    const std::size_t X = N_.x / 2 + 1, Y2 = N_.y / 2 + 1, Z2 = N_.z / 2 + 1;
    const bool self_kernel = kc_same(source, destination);
    // Only the x and y of the start corners are compared; the end corners play no part. The self
    // test comes first, so the two flags cannot both be set.
    const bool z_shifted = !self_kernel && kc_is_zero(source.s.x - destination.s.x) && kc_is_zero(source.s.y - destination.s.y);
    set_gpu_value(self.member(&cuKerType::is_self), self_kernel);
    set_gpu_value(self.member(&cuKerType::is_zshifted), z_shifted);

    if (self_kernel) {
        // Within one plane xz and yz vanish by symmetry, leaving the diagonal and a single xy
        // value per frequency, which is why a float array is enough. In 3D all three off-diagonal
        // elements are needed.
        if (N_.z == 1)
            return V3::assign_n(self.member(&cuKerType::Kdiag_real), cuSZ3(X, Y2, 1), cuReal3()) &&
                   V1::assign_n(self.member(&cuKerType::K2D_odiag), cuSZ3(X, Y2, 1), 0.0f);
        return V3::assign_n(self.member(&cuKerType::Kdiag_real), cuSZ3(X, Y2, Z2), cuReal3()) &&
               V3::assign_n(self.member(&cuKerType::Kodiag_real), cuSZ3(X, Y2, Z2), cuReal3());
    }
    if (z_shifted) {
        // In 2D a shift along z leaves each element purely even or odd in x and y, so its spectrum
        // is purely real or purely imaginary and one real number per element holds it. In 3D the
        // shift breaks the parity along z, and the values become complex.
        if (N_.z == 1)
            return V3::assign_n(self.member(&cuKerType::Kdiag_real), cuSZ3(X, Y2, 1), cuReal3()) &&
                   V3::assign_n(self.member(&cuKerType::Kodiag_real), cuSZ3(X, Y2, 1), cuReal3());
        return VC::assign_n(self.member(&cuKerType::Kdiag_cmpl), cuSZ3(X, Y2, Z2), cuReIm3()) &&
               VC::assign_n(self.member(&cuKerType::Kodiag_cmpl), cuSZ3(X, Y2, Z2), cuReIm3());
    }
    // A shift in x or y breaks the parity in the plane, so all y and z frequencies are stored.
    // Only x stays halved, because the tensor itself is real. For N = (8, 8, 4) that is 5 * 8 * 4
    // = 160 cells against 5 * 5 * 3 = 75 for the symmetric kinds.
    return VC::assign_n(self.member(&cuKerType::Kdiag_cmpl), cuSZ3(X, N_.y, N_.z), cuReIm3()) &&
           VC::assign_n(self.member(&cuKerType::Kodiag_cmpl), cuSZ3(X, N_.y, N_.z), cuReIm3());
}

std::size_t cuKerType::bytes(self_ptr self)
{
    // Arrays that the kind does not use are empty and add nothing, so no test of the flags is
    // needed. The record itself is not counted here; kernel_bytes adds it.
    return V1::get_gpu_size(self.member(&cuKerType::K2D_odiag)) * sizeof(float) +
           (VC::get_gpu_size(self.member(&cuKerType::Kdiag_cmpl)) + VC::get_gpu_size(self.member(&cuKerType::Kodiag_cmpl))) * sizeof(cuReIm3) +
           (V3::get_gpu_size(self.member(&cuKerType::Kdiag_real)) + V3::get_gpu_size(self.member(&cuKerType::Kodiag_real))) * sizeof(cuReal3);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Slots and sharing

ErrorRecord DemagKernelCollectionCUDA::AllocateKernelMemory()
{
    ErrorRecord error(std::string("DemagKernelCollectionCUDA::AllocateKernelMemory"));
    const std::size_t count = Rect_collection.size();
    // Dropping the holders releases only this collection's share; a record that another collection
    // also refers to stays alive. Clearing before the resize matters, as a resize alone would keep
    // the old holders in the surviving slots.
    kernels.clear();
    kernels.resize(count);
    inverse_zshifted.assign(count, false);
    zshifted.assign(count, false);
    // Stays -1 when no rectangle matches, which Calculate_Demag_Kernels reports as an error and
    // multiply answers by returning early. If two entries equal this_rect, the later one is taken.
    self_index = -1;
    for (std::size_t i = 0; i < count; i++)
        if (kc_same(Rect_collection[i], this_rect)) self_index = static_cast<int>(i);
    return error;
}

ErrorRecord DemagKernelCollectionCUDA::Set_Rect_Collection(const std::vector<cuRect>& Rect_collection_, cuRect this_rect_, float h_max_)
{
    ErrorRecord error(std::string("DemagKernelCollectionCUDA::Set_Rect_Collection"));
    // The caller may pass this collection's own list to reset the slots; there is then nothing to
    // copy.
    if (&Rect_collection_ != &Rect_collection) Rect_collection = Rect_collection_;
    this_rect = this_rect_;
    h_max = h_max_;
    // Has to follow the assignments above: the search for self_index compares the new list with
    // the new this_rect. Old kernels must go as well, since their tensors were calculated with
    // lengths divided by the former h_max.
    error = AllocateKernelMemory();
    return error;
}

// Each test reads a value back from device memory, so the calculated flag and the cell sizes are
// checked first to drop unsuitable slots early. The result shares ownership with the slot it was
// found in, so the record outlives either collection.
cuKerHolder DemagKernelCollectionCUDA::FindSharedKernel(cuReal3 shift, cuReal3 h_src, cuReal3 h_dst) const
{
    for (const cuKerHolder& holder : kernels) {
        if (!holder) continue;
        const cu_ptr<cuKerType> k = holder->dev();
        if (!get_gpu_value(k.member(&cuKerType::is_calculated))) continue;
        if (!kc_same(get_gpu_value(k.member(&cuKerType::h_src)), h_src) || !kc_same(get_gpu_value(k.member(&cuKerType::h_dst)), h_dst)) continue;
        const cuReal3 s = get_gpu_value(k.member(&cuKerType::shift));
        if (kc_same(s, shift)) return holder;
        // The 2D case of opposite shifts: a record with shift (0, 0, -2e-8) also answers a request
        // for (0, 0, 2e-8), as the z components add up to zero. The caller has to notice this and
        // set inverse_zshifted, because the holder alone does not tell which of the two matches
        // was made.
        if (N.z == 1 && kc_is_zero(shift.x) && kc_is_zero(shift.y) && kc_is_zero(s.x) && kc_is_zero(s.y) && kc_is_zero(s.z + shift.z)) return holder;
    }
    return nullptr;
}

// Takes the slots in order and calculates only geometries that no collection of the set holds yet.
// Three equal layers in 2D at z = 0, 10 and 20 nm have nine slots: the first collection calculates
// shifts 0, -10 and -20, and the other two find all of theirs among these, some with opposite
// sign. In 3D opposite shifts are not shared, so five kernels are needed.
ErrorRecord DemagKernelCollectionCUDA::Calculate_Demag_Kernels(std::vector<DemagKernelCollectionCUDA*>& kernelCollection, bool initialize_on_gpu)
{
    ErrorRecord error(std::string("DemagKernelCollectionCUDA::Calculate_Demag_Kernels"));
    const std::size_t count = Rect_collection.size();
    // All collections must describe the same list of rectangles, because index i means the same
    // mesh in Rect_collection, kernelCollection and kernels.
    if (self_index < 0 || kernelCollection.size() != count || kernels.size() != count) return error.set_error(ERRCODE_INCORRECTCONFIG);
    // the sources' cell sizes in double precision, from their CPU collections
    source_h.assign(count, DBL3());
    for (std::size_t i = 0; i < count; i++) {
        if (!kernelCollection[i] || !kernelCollection[i]->host) return error.set_error(ERRCODE_INCORRECTCONFIG);
        // Kept for host_kernel, which needs the source cell size unrounded; the h of the GPU
        // collections is single precision. Filling the list before the slot loop also ensures that
        // every collection pointer used there is non-null and has a host.
        source_h[i] = kernelCollection[i]->host->h;
    }

    // Stops at the first error, leaving the later slots empty.
    for (std::size_t i = 0; i < count && !error; i++) {
        // Destination minus source. A source lying above the destination gives a negative z:
        // destination at 0 and source at 1e-8 give -1e-8. The sign matters in 3D and for the
        // off-diagonal elements.
        const cuReal3 shift = this_rect.s - Rect_collection[i].s;
        const cuReal3 h_src = kernelCollection[i]->h, h_dst = h;

        // The search includes this collection, so an earlier slot of the same destination can
        // supply the kernel too. The first match ends it.
        for (const DemagKernelCollectionCUDA* other : kernelCollection) {
            cuKerHolder found = other->FindSharedKernel(shift, h_src, h_dst);
            if (!found) continue;
            kernels[i] = found;
            // Host copy of the device flag, so that building the products needs no read from
            // device memory.
            zshifted[i] = get_gpu_value(found->dev().member(&cuKerType::is_zshifted));
            const cuReal3 s = get_gpu_value(found->dev().member(&cuKerType::shift));
            // The flag belongs to the slot and not to the record: the same record serves one slot
            // directly and another inverted. Requested +1e-8 against a stored -1e-8 sums to zero
            // and sets the bit; an equal shift sums to -2e-8 or 2e-8 and leaves it clear.
            inverse_zshifted[i] = kc_is_zero(shift.x) && kc_is_zero(shift.y) && !kc_is_zero(shift.z) && kc_is_zero(shift.z + s.z);
            break;
        }
        if (kernels[i]) continue;

        cuKerHolder holder;
        // Two allocations can fail separately: the host side of the holder throws, while a record
        // missing in device memory shows as is_null.
        try {
            holder = std::make_shared<cu_obj<cuKerType>>();
        }
        catch (const std::bad_alloc&) {
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        }
        if (holder->is_null()) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        // The slot is filled before the calculation because the calculation methods receive only
        // the index and fetch the record from kernels.
        kernels[i] = holder;
        const cu_ptr<cuKerType> k = holder->dev();
        if (!cuKerType::AllocateKernels(k, Rect_collection[i], this_rect, N)) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        zshifted[i] = get_gpu_value(k.member(&cuKerType::is_zshifted));

        ErrorRecord calculation;
        if (get_gpu_value(k.member(&cuKerType::is_self))) {
            // A self kernel is recorded with zero shift and the mesh's own cell size twice.
            // Another mesh with equal cells asks for exactly that geometry for its own self slot
            // and so shares this record, although the rectangles differ.
            set_gpu_value(k.member(&cuKerType::shift), cuReal3());
            set_gpu_value(k.member(&cuKerType::h_src), h);
            set_gpu_value(k.member(&cuKerType::h_dst), h);
            calculation = N.z == 1 ? Calculate_Demag_Kernels_2D_Self(static_cast<int>(i), initialize_on_gpu)
                                   : Calculate_Demag_Kernels_3D_Self(static_cast<int>(i), initialize_on_gpu);
        }
        else {
            set_gpu_value(k.member(&cuKerType::shift), shift);
            set_gpu_value(k.member(&cuKerType::h_src), h_src);
            set_gpu_value(k.member(&cuKerType::h_dst), h_dst);
            const cuReal3 s = get_gpu_value(k.member(&cuKerType::shift));
            // Must agree with the z-shifted test of AllocateKernels, which compares the same start
            // corners: the arrays are sized by that test, while the calculation is chosen by this
            // one.
            const bool z_only = kc_is_zero(s.x) && kc_is_zero(s.y);
            const int index = static_cast<int>(i);
            if (N.z == 1)
                calculation = z_only ? Calculate_Demag_Kernels_2D_zShifted(index, initialize_on_gpu)
                                     : Calculate_Demag_Kernels_2D_Complex_Full(index, initialize_on_gpu);
            else
                calculation = z_only ? Calculate_Demag_Kernels_3D_zShifted(index, initialize_on_gpu)
                                     : Calculate_Demag_Kernels_3D_Complex_Full(index, initialize_on_gpu);
        }
        error = calculation;
        // a kernel that failed is never offered to other slots or collections
        if (!error) set_gpu_value(k.member(&cuKerType::is_calculated), true);
    }
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// The host path

// Every kind comes from the device calculation when initialize_on_gpu is set, with the host
// calculation as the fallback (warning 2); without it from the host, with no warning.
// The kernel of a slot calculated in device memory when asked, else (or when that fails, with
// warning 2) on the host path.
ErrorRecord DemagKernelCollectionCUDA::with_host_fallback(int index, bool initialize_on_gpu, ErrorRecord (DemagKernelCollectionCUDA::*on_gpu)(int),
                                                          const char* context)
{
    ErrorRecord error(context);
    if (initialize_on_gpu) {
        ErrorRecord gpu;
        {
            // a failure of the device calculation is answered by the host calculation below
            GpuFallbackScope fallback;
            // The scope object ends with this block, before the host calculation below starts. The
            // member pointer selects the device routine of the kind, so this one method serves all
            // six wrappers.
            gpu = (this->*on_gpu)(index);
            // a failure the calculation did not see (an array fill) spoils it all the same
            if (!gpu && fallback.failure()) gpu.set_error(ERRCODE_OUTOFGPUMEMORY);
        }
        if (!gpu) return gpu;
        error += gpu;
        error.set_warning(WARNCODE_GPU_FALLBACK);
    }
    error = host_kernel(index, context);
    return error;
}

ErrorRecord DemagKernelCollectionCUDA::Calculate_Demag_Kernels_2D_Self(int index, bool initialize_on_gpu)
{
    return with_host_fallback(index, initialize_on_gpu, &DemagKernelCollectionCUDA::Calculate_Demag_Kernels_2D_Self_onGPU,
                              "DemagKernelCollectionCUDA::Calculate_Demag_Kernels_2D_Self");
}
ErrorRecord DemagKernelCollectionCUDA::Calculate_Demag_Kernels_2D_zShifted(int index, bool initialize_on_gpu)
{
    return with_host_fallback(index, initialize_on_gpu, &DemagKernelCollectionCUDA::Calculate_Demag_Kernels_2D_zShifted_onGPU,
                              "DemagKernelCollectionCUDA::Calculate_Demag_Kernels_2D_zShifted");
}

// Evaluates the diagonal tensor elements in real space, transforms them into Kdiag_real, then does
// the same for the off-diagonal ones with the same scratch arrays. Source and destination may have
// different cell sizes, and both are taken from the record.
ErrorRecord DemagKernelCollectionCUDA::Calculate_Demag_Kernels_2D_zShifted_onGPU(int index)
{
    ErrorRecord error("DemagKernelCollectionCUDA::Calculate_Demag_Kernels_2D_zShifted_onGPU");
    // Written as a negated comparison so that a NaN h_max is refused along with zero and negative
    // values. The reciprocal taken further down depends on it.
    if (index < 0 || static_cast<std::size_t>(index) >= kernels.size() || !kernels[static_cast<std::size_t>(index)] ||
        kernels[static_cast<std::size_t>(index)]->is_null() || !(h_max > 0.0f))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    const cu_ptr<cuKerType> k = kernels[static_cast<std::size_t>(index)]->dev();
    const std::size_t X = N.x / 2 + 1, Y = N.y / 2 + 1, count = N.x * N.y;
    // The grid is passed on as int: N = (65536, 32768, 1) has 2^31 points, one more than fits, and
    // is refused before any memory is taken. The caller then turns to the host path.
    if (count > 0x7fffffffULL || X * N.y > 0x7fffffffULL) return error.set_error(ERRCODE_OUTOFGPUMEMORY);
    const cu_ptr<cuVEC<cuReal3>> Kdiag = k.member(&cuKerType::Kdiag_real), Kodiag = k.member(&cuKerType::Kodiag_real);
    // The transforms fill one cell per kept frequency, so both arrays must already have the
    // reduced size that AllocateKernels gives this kind.
    if (cuVEC<cuReal3>::get_gpu_size(Kdiag) != X * Y || cuVEC<cuReal3>::get_gpu_size(Kodiag) != X * Y)
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    cu_arr<double> A, B, C;
    cu_arr<double2> out;
    // The scratch spectrum holds all N.y rows, as only x is halved by the real transform; the
    // reduction to Y rows happens on the way into the record. All four arrays are released when
    // the method returns.
    if (!A.resize(count) || !B.resize(count) || !C.resize(count) || !out.resize(X * N.y)) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    // the record's geometry, divided by the common length in single precision
    const float inverse = 1.0f / h_max;
    // The division is done in float and only the result widened: a cell of 2.5e-9 with h_max =
    // 5e-9 becomes about 0.5. Scaling keeps the tensor arguments near one instead of near 1e-9.
    auto scaled = [inverse](const cuReal3& v) {
        return DBL3(static_cast<double>(v.x * inverse), static_cast<double>(v.y * inverse), static_cast<double>(v.z * inverse));
    };
    const DBL3 shift = scaled(get_gpu_value(k.member(&cuKerType::shift)));
    const DBL3 h_src = scaled(get_gpu_value(k.member(&cuKerType::h_src))), h_dst = scaled(get_gpu_value(k.member(&cuKerType::h_dst)));
    const INT3 grid((int)N.x, (int)N.y, 1), cells((int)n.x, (int)n.y, 1);
    const INT3 im = pbc_images;
    // One non-zero image count is enough to select the periodic tensor. That form gets the
    // transform grid and the image counts, the open one the mesh cells as well as the grid.
    const bool periodic = im.x || im.y || im.z;
    const int d = demag_kernel::ASYMPTOTIC_DISTANCE;
    DemagTFuncCUDA tensor;

    bool ok = periodic ? tensor.CalcTens2D_Shifted_Irregular_Ldia_PBC(A, B, C, grid, h_src, h_dst, shift, true, d, im.x, im.y, im.z)
                       : tensor.CalcTens2D_Shifted_Irregular_Ldia(A, B, C, cells, grid, h_src, h_dst, shift, true, d);
    // Returning directly is fine here because no plans exist yet. From make_plans on, failures are
    // carried in ok so that destroy_plans is reached.
    if (!ok) return error.set_error(ERRCODE_OUTOFGPUMEMORY);

    demag_transforms::Plans plans;
    const cuSZ3 NN(N.x, N.y, 1);
    ok = demag_transforms::make_plans(plans, NN, false);
    double* arrays[3] = {A.data().device_address(), B.data().device_address(), C.data().device_address()};
    double2* spectrum = out.data().device_address();
    for (int c = 0; ok && c < 3; c++)
        ok = demag_transforms::transform(arrays[c], spectrum, plans, NN, false, false, false, false, transpose_xy,
                                         demag_transforms::Target {Kdiag, {}, c + 1, 1.0});
    // Overwrites A, B and C, so the diagonal elements must have been transformed by now. A failure
    // in an earlier step skips the evaluation.
    ok = ok && (periodic ? tensor.CalcTens2D_Shifted_Irregular_Lodia_PBC(A, B, C, grid, h_src, h_dst, shift, true, d, im.x, im.y, im.z)
                         : tensor.CalcTens2D_Shifted_Irregular_Lodia(A, B, C, cells, grid, h_src, h_dst, shift, true, d));
    // in the plane Nxy is odd in x and y (Kxy = i i Im Im), Nxz odd in x (Im Kxz), Nyz odd in y (Im Kyz)
    const bool odd[3][2] = {{true, true}, {true, false}, {false, true}};
    // An odd axis contributes an imaginary factor. For xy there are two, and 2i * 3i = -6, so the
    // product of the imaginary parts is stored negated. For xz and yz the single factor i is left
    // out of the real array, and the 2D product has to put it back.
    const double sign[3] = {-1.0, 1.0, 1.0};
    for (int c = 0; ok && c < 3; c++)
        ok = demag_transforms::transform(arrays[c], spectrum, plans, NN, false, odd[c][0], odd[c][1], false, transpose_xy,
                                         demag_transforms::Target {Kodiag, {}, c + 1, sign[c]});
    demag_transforms::destroy_plans(plans);
    if (!ok) return error.set_error(ERRCODE_OUTOFGPUMEMORY);
    return error;
}
ErrorRecord DemagKernelCollectionCUDA::Calculate_Demag_Kernels_2D_Complex_Full(int index, bool initialize_on_gpu)
{
    return with_host_fallback(index, initialize_on_gpu, &DemagKernelCollectionCUDA::Calculate_Demag_Kernels_2D_Complex_Full_onGPU,
                              "DemagKernelCollectionCUDA::Calculate_Demag_Kernels_2D_Complex_Full");
}

ErrorRecord DemagKernelCollectionCUDA::Calculate_Demag_Kernels_2D_Complex_Full_onGPU(int index)
{
    return complex_full_on_gpu(index, false, "DemagKernelCollectionCUDA::Calculate_Demag_Kernels_2D_Complex_Full_onGPU");
}
ErrorRecord DemagKernelCollectionCUDA::Calculate_Demag_Kernels_3D_Self(int index, bool initialize_on_gpu)
{
    return with_host_fallback(index, initialize_on_gpu, &DemagKernelCollectionCUDA::Calculate_Demag_Kernels_3D_Self_onGPU,
                              "DemagKernelCollectionCUDA::Calculate_Demag_Kernels_3D_Self");
}

ErrorRecord DemagKernelCollectionCUDA::Calculate_Demag_Kernels_2D_Self_onGPU(int index)
{
    return self_kernel_on_gpu(index, false, "DemagKernelCollectionCUDA::Calculate_Demag_Kernels_2D_Self_onGPU");
}

ErrorRecord DemagKernelCollectionCUDA::Calculate_Demag_Kernels_3D_Self_onGPU(int index)
{
    return self_kernel_on_gpu(index, true, "DemagKernelCollectionCUDA::Calculate_Demag_Kernels_3D_Self_onGPU");
}

// Common body of the 2D and 3D self kernels. The shift is zero, so the cell size h alone fixes the
// geometry and nothing but the arrays is used from the record.
ErrorRecord DemagKernelCollectionCUDA::self_kernel_on_gpu(int index, bool three_d, const char* context)
{
    ErrorRecord error{std::string(context)};
    if (index < 0 || static_cast<std::size_t>(index) >= kernels.size() || !kernels[static_cast<std::size_t>(index)] ||
        kernels[static_cast<std::size_t>(index)]->is_null() || !(h_max > 0.0f))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    const cu_ptr<cuKerType> k = kernels[static_cast<std::size_t>(index)]->dev();
    const std::size_t Nz = three_d ? N.z : 1;
    // For N = (8, 8, 4) each real-space array has 256 values, the scratch spectrum 5 * 8 * 4 = 160
    // and each record array 5 * 5 * 3 = 75.
    const std::size_t X = N.x / 2 + 1, Y = N.y / 2 + 1, Z = three_d ? N.z / 2 + 1 : 1, count = N.x * N.y * Nz;
    // grid indices of the device kernels are 32-bit
    if (count > 0x7fffffffULL || X * N.y * Nz > 0x7fffffffULL) return error.set_error(ERRCODE_OUTOFGPUMEMORY);
    // the transfers write every cell of the record's arrays: they must hold the kind's sizes
    const cu_ptr<cuVEC<cuReal3>> Kdiag = k.member(&cuKerType::Kdiag_real), Kodiag = k.member(&cuKerType::Kodiag_real);
    const cu_ptr<cuVEC<float>> Kxy = k.member(&cuKerType::K2D_odiag);
    // Kodiag is tested only in 3D; the 2D record leaves it empty and uses Kxy.
    if (cuVEC<cuReal3>::get_gpu_size(Kdiag) != X * Y * Z || (three_d && cuVEC<cuReal3>::get_gpu_size(Kodiag) != X * Y * Z))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    // When Kxy does not have one value per kept frequency, the xy element is left out without an
    // error, as host_kernel also does.
    const bool with_xy = !three_d && cuVEC<float>::get_gpu_size(Kxy) == X * Y;

    cu_arr<double> A, B, C;
    cu_arr<double2> out;
    if (!A.resize(count) || !B.resize(count) || !C.resize(count) || !out.resize(X * N.y * Nz))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    // the lengths divided by the common length, in single precision
    const float inverse = 1.0f / h_max;
    // Single-precision division again, so these lengths are rounded the same way as those of the
    // shifted kinds.
    const DBL3 hs(static_cast<double>(h.x * inverse), static_cast<double>(h.y * inverse), static_cast<double>(h.z * inverse));
    const INT3 grid((int)N.x, (int)N.y, (int)Nz), cells((int)n.x, (int)n.y, three_d ? (int)n.z : 1);
    const INT3 im = pbc_images;
    const bool periodic = im.x || im.y || im.z;
    const int d = demag_kernel::ASYMPTOTIC_DISTANCE;
    // Must match the order that kc_upload writes on the host path, as the products read both kinds
    // of record alike.
    const bool transposed = transpose_xy || three_d;
    DemagTFuncCUDA tensor;

    bool ok = three_d ? (periodic ? tensor.CalcTens3D_Ldia_PBC(A, B, C, grid, hs, true, d, im.x, im.y, im.z)
                                  : tensor.CalcTens3D_Ldia(A, B, C, cells, grid, hs, true, true, d))
                      : (periodic ? tensor.CalcTens2D_Ldia_PBC(A, B, C, grid, hs, true, d, im.x, im.y, im.z)
                                  : tensor.CalcTens2D_Ldia(A, B, C, cells, grid, hs, true, true, d));
    if (!ok) return error.set_error(ERRCODE_OUTOFGPUMEMORY);

    demag_transforms::Plans plans;
    const cuSZ3 NN(N.x, N.y, Nz);
    ok = demag_transforms::make_plans(plans, NN, three_d);
    double* arrays[3] = {A.data().device_address(), B.data().device_address(), C.data().device_address()};
    double2* spectrum = out.data().device_address();
    // The diagonal elements are even along every axis, so no axis is marked odd and the real part
    // is the whole spectrum.
    for (int c = 0; ok && c < 3; c++)
        ok = demag_transforms::transform(arrays[c], spectrum, plans, NN, three_d, false, false, false, transposed,
                                         demag_transforms::Target {Kdiag, {}, c + 1, 1.0});
    if (three_d) {
        // The scratch arrays are reused here, after the last diagonal transform has read them.
        ok = ok && (periodic ? tensor.CalcTens3D_Lodia_PBC(A, B, C, grid, hs, true, d, im.x, im.y, im.z)
                             : tensor.CalcTens3D_Lodia(A, B, C, cells, grid, hs, true, d));
        // parities: Nxy odd in x and y, Nxz in x and z, Nyz in y and z (i i = -1)
        const bool odd[3][3] = {{true, true, false}, {true, false, true}, {false, true, true}};
        // Each of the three elements is odd along exactly two axes, so a single factor of -1 suits
        // them all and the stored values stay real.
        for (int c = 0; ok && c < 3; c++)
            ok = demag_transforms::transform(arrays[c], spectrum, plans, NN, true, odd[c][0], odd[c][1], odd[c][2], transposed,
                                             demag_transforms::Target {Kodiag, {}, c + 1, -1.0});
    }
    else if (with_xy) {
        // Only xy exists within a plane, so one array is evaluated. Its target is the float array,
        // with component 0 instead of the 1 to 3 used for vector arrays.
        ok = ok && (periodic ? tensor.CalcTens2D_Lodia_PBC(A, grid, hs, true, d, im.x, im.y, im.z)
                             : tensor.CalcTens2D_Lodia(A, cells, grid, hs, true, d));
        ok = ok && demag_transforms::transform(arrays[0], spectrum, plans, NN, false, true, true, false, transposed,
                                               demag_transforms::Target {{}, Kxy, 0, -1.0});
    }
    // Reached on success and on failure alike, since every step after make_plans reports through
    // ok.
    demag_transforms::destroy_plans(plans);
    if (!ok) return error.set_error(ERRCODE_OUTOFGPUMEMORY);
    return error;
}
ErrorRecord DemagKernelCollectionCUDA::Calculate_Demag_Kernels_3D_zShifted(int index, bool initialize_on_gpu)
{
    return with_host_fallback(index, initialize_on_gpu, &DemagKernelCollectionCUDA::Calculate_Demag_Kernels_3D_zShifted_onGPU,
                              "DemagKernelCollectionCUDA::Calculate_Demag_Kernels_3D_zShifted");
}

// The shift along z breaks the parity in z but not in x and y, so the record holds complex values
// for the non-negative y and z frequencies. A real tensor gives conjugate values at opposite
// frequencies, which lets the product recover the missing z half.
ErrorRecord DemagKernelCollectionCUDA::Calculate_Demag_Kernels_3D_zShifted_onGPU(int index)
{
    ErrorRecord error("DemagKernelCollectionCUDA::Calculate_Demag_Kernels_3D_zShifted_onGPU");
    if (index < 0 || static_cast<std::size_t>(index) >= kernels.size() || !kernels[static_cast<std::size_t>(index)] ||
        kernels[static_cast<std::size_t>(index)]->is_null() || !(h_max > 0.0f))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    const cu_ptr<cuKerType> k = kernels[static_cast<std::size_t>(index)]->dev();
    const std::size_t X = N.x / 2 + 1, Y = N.y / 2 + 1, Z = N.z / 2 + 1, count = N.x * N.y * N.z;
    if (count > 0x7fffffffULL || X * N.y * N.z > 0x7fffffffULL) return error.set_error(ERRCODE_OUTOFGPUMEMORY);
    const cu_ptr<cuVEC<cuReIm3>> Kdiag = k.member(&cuKerType::Kdiag_cmpl), Kodiag = k.member(&cuKerType::Kodiag_cmpl);
    // Complex arrays are checked here, unlike the other two symmetric kinds in 3D and 2D, which
    // keep real ones.
    if (cuVEC<cuReIm3>::get_gpu_size(Kdiag) != X * Y * Z || cuVEC<cuReIm3>::get_gpu_size(Kodiag) != X * Y * Z)
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    cu_arr<double> A, B, C;
    cu_arr<double2> out;
    if (!A.resize(count) || !B.resize(count) || !C.resize(count) || !out.resize(X * N.y * N.z))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    // the cell size and the record's shift, divided by the common length in single precision
    const float inverse = 1.0f / h_max;
    auto scaled = [inverse](const cuReal3& v) {
        return DBL3(static_cast<double>(v.x * inverse), static_cast<double>(v.y * inverse), static_cast<double>(v.z * inverse));
    };
    // A single cell size goes into the 3D tensor, that of the destination; the h_src kept in the
    // record does not take part.
    const DBL3 hs = scaled(h), shift = scaled(get_gpu_value(k.member(&cuKerType::shift)));
    const INT3 grid((int)N.x, (int)N.y, (int)N.z), cells((int)n.x, (int)n.y, (int)n.z);
    const INT3 im = pbc_images;
    const bool periodic = im.x || im.y || im.z;
    const int d = demag_kernel::ASYMPTOTIC_DISTANCE;
    DemagTFuncCUDA tensor;

    bool ok = periodic ? tensor.CalcTens3D_Shifted_Ldia_PBC(A, B, C, grid, hs, shift, true, d, im.x, im.y, im.z)
                       : tensor.CalcTens3D_Shifted_Ldia(A, B, C, cells, grid, hs, shift, true, d);
    if (!ok) return error.set_error(ERRCODE_OUTOFGPUMEMORY);

    demag_transforms::Plans plans;
    ok = demag_transforms::make_plans(plans, N, true);
    double* arrays[3] = {A.data().device_address(), B.data().device_address(), C.data().device_address()};
    double2* spectrum = out.data().device_address();
    // 3D spectra are always transposed; the z transform is kept whole
    for (int c = 0; ok && c < 3; c++)
        ok = demag_transforms::transform(arrays[c], spectrum, plans, N, true, false, false, false, true,
                                         demag_transforms::Target {{}, {}, c + 1, 1.0, Kdiag, false});
    // Replaces the diagonal elements in A, B and C, which are already in Kdiag at this point.
    ok = ok && (periodic ? tensor.CalcTens3D_Shifted_Lodia_PBC(A, B, C, grid, hs, shift, true, d, im.x, im.y, im.z)
                         : tensor.CalcTens3D_Shifted_Lodia(A, B, C, cells, grid, hs, shift, true, d));
    // along x and y: Nxy odd in both (i i = -1), Nxz odd in x, Nyz odd in y (a factor i each)
    const bool odd[3][2] = {{true, true}, {true, false}, {false, true}};
    const double sign[3] = {-1.0, 1.0, 1.0};
    // For xz and yz one odd axis leaves a factor i. The complex array can hold it, so it is
    // multiplied in here, whereas the 2D z-shifted kernel leaves it to the product. A value 2 + 3i
    // is stored as -3 + 2i.
    const bool times_i[3] = {false, true, true};
    for (int c = 0; ok && c < 3; c++)
        ok = demag_transforms::transform(arrays[c], spectrum, plans, N, true, odd[c][0], odd[c][1], false, true,
                                         demag_transforms::Target {{}, {}, c + 1, sign[c], Kodiag, times_i[c]});
    demag_transforms::destroy_plans(plans);
    if (!ok) return error.set_error(ERRCODE_OUTOFGPUMEMORY);
    return error;
}
ErrorRecord DemagKernelCollectionCUDA::Calculate_Demag_Kernels_3D_Complex_Full(int index, bool initialize_on_gpu)
{
    return with_host_fallback(index, initialize_on_gpu, &DemagKernelCollectionCUDA::Calculate_Demag_Kernels_3D_Complex_Full_onGPU,
                              "DemagKernelCollectionCUDA::Calculate_Demag_Kernels_3D_Complex_Full");
}

ErrorRecord DemagKernelCollectionCUDA::Calculate_Demag_Kernels_3D_Complex_Full_onGPU(int index)
{
    return complex_full_on_gpu(index, true, "DemagKernelCollectionCUDA::Calculate_Demag_Kernels_3D_Complex_Full_onGPU");
}

// Fills the record of a slot from double-precision values: the CPU collection's own kernel when it
// fits, else one calculated into a temporary. Both are narrowed and reordered by kc_upload. The
// record must already have its arrays and flags from AllocateKernels, and source_h must have been
// filled by Calculate_Demag_Kernels.
ErrorRecord DemagKernelCollectionCUDA::host_kernel(int index, const char* context)
{
    ErrorRecord error{std::string(context)};
    const std::size_t i = static_cast<std::size_t>(index);
    // the host collection of this destination on the same grid and rectangle list
    if (!host || source_h.size() != Rect_collection.size() || host->N.x != N.x || host->N.y != N.y || host->N.z != N.z || host->Rect_collection.size() != Rect_collection.size() ||
        host->self_index < 0)
        return error.set_error(ERRCODE_INCORRECTCONFIG);

    // The kind is taken from the device record, because its arrays have been sized for that kind.
    const cu_ptr<cuKerType> k = kernels[i]->dev();
    const bool self_kernel = get_gpu_value(k.member(&cuKerType::is_self));
    const bool z_shifted = get_gpu_value(k.member(&cuKerType::is_zshifted));

    // the geometry in double precision, as the CPU collection gives it
    const Rect& source = host->Rect_collection[i];
    // The corners are subtracted in double precision. The shift in the record is the difference of
    // two rounded corners and would lose digits for thin layers far from the origin.
    const DBL3 shift = self_kernel ? DBL3() : host->this_rect.s - source.s;
    const DBL3 h_src = self_kernel ? host->h : source_h[i];

    // local owns the kernel only when one is calculated here; values merely points at it or at a
    // kernel of the CPU collection. The temporary lives until the upload is done and goes when the
    // method returns.
    std::unique_ptr<KerType> local;
    const KerType* values = nullptr;
    // the CPU collection's own kernel of this slot when it has calculated it for this geometry
    if (i < host->kernels.size() && host->kernels[i]) {
        const KerType& cpu = *host->kernels[i];
        // The sign of the shift counts. A CPU slot that shares the kernel of the opposite z shift,
        // say -1e-8 where 1e-8 is wanted, does not match, and a kernel with the right sign is
        // calculated instead.
        if (cpu.is_calculated && cpu.is_self == self_kernel && cpu.is_zshifted == z_shifted && kc_same_host(cpu.shift, shift) &&
            kc_same_host(cpu.h_src, h_src) && kc_same_host(cpu.h_dst, host->h))
            values = &cpu;
    }
    if (!values) {
        try {
            local = std::make_unique<KerType>();
        }
        catch (const std::bad_alloc&) {
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        }
        ErrorRecord allocation = local->AllocateKernels(source, host->this_rect, host->N);
        if (allocation) return error.set_error(ERRCODE_OUTOFMEMORY);
        // The two sides classify the pair in different precision. Near the tolerance they can
        // disagree, and the array sizes would then not fit, so this is reported before the costly
        // calculation.
        if (local->is_self != self_kernel || local->is_zshifted != z_shifted) return error.set_error(ERRCODE_INCORRECTCONFIG);
        local->shift = shift;
        local->h_src = h_src;
        local->h_dst = host->h;
        // Runs on the CPU collection's own transform data and overwrites its scratch spectrum F.
        ErrorRecord calculation = host->CalculateKernel(*local);
        if (calculation) {
            error += calculation;
            return error;
        }
        values = local.get();
    }

    const std::size_t X = N.x / 2 + 1, Y2 = N.y / 2 + 1, Z2 = N.z / 2 + 1;
    // 3D spectra are always transposed
    const bool transposed = transpose_xy || N.z > 1;
    bool ok = true;
    if (self_kernel || z_shifted) {
        // The host arrays have the same reduced extents as the device ones: full y and z only for
        // a general shift, the non-negative half otherwise.
        const std::size_t Z = N.z == 1 ? 1 : Z2;
        if (self_kernel && N.z == 1) {
            ok = kc_upload(k.member(&cuKerType::Kdiag_real), values->Kdiag_real.data(), values->Kdiag_real.linear_size(), X, Y2, Z, transposed);
            // The xy element is copied only if both sides hold it in the same size; otherwise the
            // slot counts as filled by its diagonal alone.
            if (ok && values->K2D_odiag.size() == V1::get_gpu_size(k.member(&cuKerType::K2D_odiag)))
                ok = kc_upload(k.member(&cuKerType::K2D_odiag), values->K2D_odiag.data(), values->K2D_odiag.size(), X, Y2, Z, transposed);
        }
        else if (self_kernel || N.z == 1) {
            // Two kinds share this branch, since both keep two real vector arrays: the 3D self
            // kernel and the 2D z-shifted one.
            ok = kc_upload(k.member(&cuKerType::Kdiag_real), values->Kdiag_real.data(), values->Kdiag_real.linear_size(), X, Y2, Z, transposed) &&
                 kc_upload(k.member(&cuKerType::Kodiag_real), values->Kodiag_real.data(), values->Kodiag_real.linear_size(), X, Y2, Z, transposed);
        }
        else {
            // What remains is the 3D z-shifted kind, complex but still reduced in y and z.
            ok = kc_upload(k.member(&cuKerType::Kdiag_cmpl), values->Kdiag_cmpl.data(), values->Kdiag_cmpl.linear_size(), X, Y2, Z, transposed) &&
                 kc_upload(k.member(&cuKerType::Kodiag_cmpl), values->Kodiag_cmpl.data(), values->Kodiag_cmpl.linear_size(), X, Y2, Z, transposed);
        }
    }
    else {
        // General shift: all N.y and N.z frequencies are copied, in 2D and in 3D.
        ok = kc_upload(k.member(&cuKerType::Kdiag_cmpl), values->Kdiag_cmpl.data(), values->Kdiag_cmpl.linear_size(), X, N.y, N.z, transposed) &&
             kc_upload(k.member(&cuKerType::Kodiag_cmpl), values->Kodiag_cmpl.data(), values->Kodiag_cmpl.linear_size(), X, N.y, N.z, transposed);
    }
    // the kernel cannot be had as the GPU arrays hold it
    if (!ok) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Products

namespace kernel_collection_cuda {

using kernel_collection_products::Kind;
using kernel_collection_products::Term;

// the device addresses of source a's spectra (x, y, z)
using SpectraOf = std::function<void(std::size_t a, const float2* in[3])>;

// Collects one term per source and hands the whole list to a single launch. When there is no self
// index, or fewer slots than sources, it returns and leaves the output as it was.
void multiply(DemagKernelCollectionCUDA& c, bool three_d, std::size_t sources, const SpectraOf& spectra, float2* out_x, float2* out_y,
              float2* out_z)
{
    if (c.self_index < 0 || static_cast<std::size_t>(c.self_index) >= sources || c.kernels.size() < sources) return;
    // Counts the spectrum and not the kernel: all y and z frequencies are produced even where the
    // kernel stores half of them. N = (8, 8, 1) gives 40 output points from a symmetric kernel of
    // 25.
    const std::size_t count = static_cast<std::size_t>(c.N.x / 2 + 1) * c.N.y * c.N.z;
    std::vector<Term> terms;
    auto add = [&](Kind kind, std::size_t a) {
        const float2* in[3];
        spectra(a, in);
        terms.push_back(Term{kind, c.kernels[a]->dev().device_address(), in[0], in[1], in[2]});
    };
    const std::size_t self = static_cast<std::size_t>(c.self_index);
    // The self term heads the list, ahead of the slot order. Its slot must have been filled by
    // Calculate_Demag_Kernels.
    add(three_d ? Kind::Self3D_T : (c.transpose_xy ? Kind::Self2D_T : Kind::Self2D), self);
    for (std::size_t a = 0; a < sources; a++) {
        // An empty slot contributes no term.
        if (!c.kernels[a]) continue;
        Kind kind;
        // The self slot has a clear z-shifted flag, so it falls through to the rectangle
        // comparison, which skips it and keeps it from being added twice. The inverse bit matters
        // in 2D only, as 3D records are not shared between opposite shifts. The regular kinds need
        // no transposed form: their kernels cover the whole frequency grid in the element order of
        // the spectra.
        if (c.zshifted[a]) {
            if (three_d) kind = Kind::zShifted3D_T;
            else if (c.inverse_zshifted[a]) kind = c.transpose_xy ? Kind::inversezShifted2D_T : Kind::inversezShifted2D;
            else kind = c.transpose_xy ? Kind::zShifted2D_T : Kind::zShifted2D;
        }
        else if (kc_same(c.Rect_collection[a], c.this_rect)) continue;
        else kind = three_d ? Kind::Regular3D : Kind::Regular2D;
        add(kind, a);
    }
    kernel_collection_products::launch_sum(terms, count, out_x, out_y, out_z, c.dev_N.dev());
}

// One body for owning arrays and views; all it asks of the type is data().device_address().
template <typename Array>
void multiply_arrays(DemagKernelCollectionCUDA& c, bool three_d, const std::vector<Array*>& Incol_x, const std::vector<Array*>& Incol_y,
                     const std::vector<Array*>& Incol_z, Array& Out_x, Array& Out_y, Array& Out_z)
{
    // Entry a of each list is one component of source a, in the order of Rect_collection. Lists of
    // unequal length make the call return without output.
    const std::size_t sources = Incol_x.size();
    if (Incol_y.size() != sources || Incol_z.size() != sources) return;
    multiply(
        c, three_d, sources,
        [&](std::size_t a, const float2* in[3]) {
            // Addresses are looked up on each call, so spectra that were reallocated between two
            // calls are picked up.
            in[0] = Incol_x[a]->data().device_address();
            in[1] = Incol_y[a]->data().device_address();
            in[2] = Incol_z[a]->data().device_address();
        },
        Out_x.data().device_address(), Out_y.data().device_address(), Out_z.data().device_address());
}

} // namespace kernel_collection_cuda

// Whether the product is 2D or 3D follows from the method called and is not checked against N.z,
// so the caller must choose the one that fits the kernels.
void DemagKernelCollectionCUDA::KernelMultiplication_2D(const std::vector<cu_arr<float2>*>& Incol_x, const std::vector<cu_arr<float2>*>& Incol_y,
                                                        const std::vector<cu_arr<float2>*>& Incol_z, cu_arr<float2>& Out_x,
                                                        cu_arr<float2>& Out_y, cu_arr<float2>& Out_z)
{
    kernel_collection_cuda::multiply_arrays(*this, false, Incol_x, Incol_y, Incol_z, Out_x, Out_y, Out_z);
}

void DemagKernelCollectionCUDA::KernelMultiplication_3D(const std::vector<cu_arr<float2>*>& Incol_x, const std::vector<cu_arr<float2>*>& Incol_y,
                                                        const std::vector<cu_arr<float2>*>& Incol_z, cu_arr<float2>& Out_x,
                                                        cu_arr<float2>& Out_y, cu_arr<float2>& Out_z)
{
    kernel_collection_cuda::multiply_arrays(*this, true, Incol_x, Incol_y, Incol_z, Out_x, Out_y, Out_z);
}

void DemagKernelCollectionCUDA::KernelMultiplication_2D(const std::vector<cu_view<float2>*>& Incol_x, const std::vector<cu_view<float2>*>& Incol_y,
                                                        const std::vector<cu_view<float2>*>& Incol_z, cu_view<float2>& Out_x,
                                                        cu_view<float2>& Out_y, cu_view<float2>& Out_z)
{
    kernel_collection_cuda::multiply_arrays(*this, false, Incol_x, Incol_y, Incol_z, Out_x, Out_y, Out_z);
}

void DemagKernelCollectionCUDA::KernelMultiplication_3D(const std::vector<cu_view<float2>*>& Incol_x, const std::vector<cu_view<float2>*>& Incol_y,
                                                        const std::vector<cu_view<float2>*>& Incol_z, cu_view<float2>& Out_x,
                                                        cu_view<float2>& Out_y, cu_view<float2>& Out_z)
{
    kernel_collection_cuda::multiply_arrays(*this, true, Incol_x, Incol_y, Incol_z, Out_x, Out_y, Out_z);
}

std::size_t DemagKernelCollectionCUDA::kernel_bytes(const std::vector<DemagKernelCollectionCUDA*>& collections)
{
    // Shared records are recognised by the address of their holder. In the example of three equal
    // 2D layers, nine slots lead to three records, and each is counted once; insert reports true
    // only the first time.
    std::set<const cu_obj<cuKerType>*> seen;
    std::size_t total = 0;
    for (const DemagKernelCollectionCUDA* c : collections)
        for (const cuKerHolder& holder : c->kernels)
            if (holder && seen.insert(holder.get()).second) total += cuKerType::bytes(holder->dev()) + sizeof(cuKerType);
    return total;
}

// Kernel of a shift with an x or y part, for 2D and 3D. No parity is left to use, so the
// transforms are full and the whole complex result is kept.
ErrorRecord DemagKernelCollectionCUDA::complex_full_on_gpu(int index, bool three_d, const char* context)
{
    ErrorRecord error{std::string(context)};
    if (index < 0 || static_cast<std::size_t>(index) >= kernels.size() || !kernels[static_cast<std::size_t>(index)] ||
        kernels[static_cast<std::size_t>(index)]->is_null() || !(h_max > 0.0f))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    const cu_ptr<cuKerType> k = kernels[static_cast<std::size_t>(index)]->dev();
    const std::size_t Nz = three_d ? N.z : 1;
    // Scratch spectrum and record arrays have the same number of cells here, because nothing is
    // folded in y or z.
    const std::size_t X = N.x / 2 + 1, count = N.x * N.y * Nz, cells_k = X * N.y * Nz;
    if (count > 0x7fffffffULL || cells_k > 0x7fffffffULL) return error.set_error(ERRCODE_OUTOFGPUMEMORY);
    const cu_ptr<cuVEC<cuReIm3>> Kdiag = k.member(&cuKerType::Kdiag_cmpl), Kodiag = k.member(&cuKerType::Kodiag_cmpl);
    if (cuVEC<cuReIm3>::get_gpu_size(Kdiag) != cells_k || cuVEC<cuReIm3>::get_gpu_size(Kodiag) != cells_k)
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    cu_arr<double> A, B, C;
    cu_arr<double2> out;
    if (!A.resize(count) || !B.resize(count) || !C.resize(count) || !out.resize(cells_k)) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    // the geometry, divided by the common length in single precision
    const float inverse = 1.0f / h_max;
    auto scaled = [inverse](const cuReal3& v) {
        return DBL3(static_cast<double>(v.x * inverse), static_cast<double>(v.y * inverse), static_cast<double>(v.z * inverse));
    };
    const DBL3 shift = scaled(get_gpu_value(k.member(&cuKerType::shift)));
    const DBL3 h_src = scaled(get_gpu_value(k.member(&cuKerType::h_src))), h_dst = scaled(get_gpu_value(k.member(&cuKerType::h_dst)));
    // Used by the 3D tensors, which take one cell size for both meshes; the 2D ones take h_src and
    // h_dst, so layers of different thickness are possible there.
    const DBL3 hs = scaled(h);
    const INT3 grid((int)N.x, (int)N.y, (int)Nz), cells((int)n.x, (int)n.y, three_d ? (int)n.z : 1);
    const INT3 im = pbc_images;
    const bool periodic = im.x || im.y || im.z;
    const int d = demag_kernel::ASYMPTOTIC_DISTANCE;
    // 3D spectra are always transposed
    const bool transposed = transpose_xy || three_d;
    DemagTFuncCUDA tensor;

    // Evaluates either the diagonal or the off-diagonal elements into the same A, B and C, so the
    // results of one call must be transformed before the next.
    auto tensor_of = [&](bool diag) {
        if (three_d) {
            if (diag)
                return periodic ? tensor.CalcTens3D_Shifted_Ldia_PBC(A, B, C, grid, hs, shift, true, d, im.x, im.y, im.z)
                                : tensor.CalcTens3D_Shifted_Ldia(A, B, C, cells, grid, hs, shift, true, d);
            return periodic ? tensor.CalcTens3D_Shifted_Lodia_PBC(A, B, C, grid, hs, shift, true, d, im.x, im.y, im.z)
                            : tensor.CalcTens3D_Shifted_Lodia(A, B, C, cells, grid, hs, shift, true, d);
        }
        if (diag)
            return periodic ? tensor.CalcTens2D_Shifted_Irregular_Ldia_PBC(A, B, C, grid, h_src, h_dst, shift, true, d, im.x, im.y, im.z)
                            : tensor.CalcTens2D_Shifted_Irregular_Ldia(A, B, C, cells, grid, h_src, h_dst, shift, true, d);
        return periodic ? tensor.CalcTens2D_Shifted_Irregular_Lodia_PBC(A, B, C, grid, h_src, h_dst, shift, true, d, im.x, im.y, im.z)
                        : tensor.CalcTens2D_Shifted_Irregular_Lodia(A, B, C, cells, grid, h_src, h_dst, shift, true, d);
    };

    // Fails before any plan has been made, hence the direct return.
    if (!tensor_of(true)) return error.set_error(ERRCODE_OUTOFGPUMEMORY);
    demag_transforms::FullPlans plans;
    const cuSZ3 NN(N.x, N.y, Nz);
    bool ok = demag_transforms::make_full_plans(plans, NN, three_d);
    double* arrays[3] = {A.data().device_address(), B.data().device_address(), C.data().device_address()};
    double2* spectrum = out.data().device_address();
    // The component numbers 1 to 3 select x, y and z of the complex vector. No parity flags or
    // signs are passed, as the transform is stored as it comes.
    for (int c = 0; ok && c < 3; c++) ok = demag_transforms::transform_full(arrays[c], spectrum, plans, NN, three_d, transposed, Kdiag, c + 1);
    ok = ok && tensor_of(false);
    for (int c = 0; ok && c < 3; c++) ok = demag_transforms::transform_full(arrays[c], spectrum, plans, NN, three_d, transposed, Kodiag, c + 1);
    // Releases the plans whether or not the steps above succeeded.
    demag_transforms::destroy_full_plans(plans);
    if (!ok) return error.set_error(ERRCODE_OUTOFGPUMEMORY);
    return error;
}
