#pragma once

// DemagKernelCollectionCUDA: the kernels of one destination mesh of the multilayered demag
// convolution on the GPU, one per source mesh (slot i for entry i of Rect_collection), in single
// precision, and the frequency-space sum over the sources of kernel times transformed
// magnetisation.
//
// The kernels are the CPU collection's (DemagKernelCollection): a kernel depends only on (shift,
// h_src, h_dst); the first collection that needs one calculates it, every other slot with the same
// geometry holds the same record; in 2D a z-only shift and its opposite share one kernel (the xz
// and yz elements change sign, inverse_zshifted marks such slots). Self and z-shifted kernels
// keep the non-negative y (and z) frequencies only, real where the transform is real or purely
// imaginary; the products restore the other halves through the mirror rows with sign changes.
//
// With initialize_on_gpu a kernel is calculated in device memory (the tensor by DemagTFuncCUDA,
// double-precision FFTs); when that fails, and without initialize_on_gpu, it is calculated on the
// host (after a failed device calculation with warning 2): the CPU collection bound with
// Set_Host_Collection (the same grid, rectangles and h_max in double precision) calculates it, or hands over its own kernel of
// the same geometry when it has calculated it already; the values are narrowed to float in the
// element order of the GPU spectra (y fastest when transpose_xy is set, always in 3D).

#include <memory>
#include <string>
#include <vector>

#include "convolution/ConvolutionDataCUDA.h"
#include "core/ErrorRecord.h"
#include "gpu/cu_obj.h"
#include "gpu/cuVEC.h"

class DemagKernelCollection;

// One kernel in GPU memory. A new record has every array empty, the flags false and the vectors
// zero; releasing it frees the arrays.
struct cuKerType {
    // xy element of a 2D self kernel
    cuVEC<float> K2D_odiag;
    // complex xx, yy, zz and xy, xz, yz elements
    cuVEC<cuReIm3> Kdiag_cmpl;
    cuVEC<cuReIm3> Kodiag_cmpl;
    // real xx, yy, zz and xy, xz, yz values (the 2D z-shifted kernel: Kxy, Im Kxz, Im Kyz)
    cuVEC<cuReal3> Kdiag_real;
    cuVEC<cuReal3> Kodiag_real;
    // destination start minus source start; zero for a self kernel
    cuReal3 shift;
    // cell sizes of source and destination on their convolution grids
    cuReal3 h_src;
    cuReal3 h_dst;
    // the padded grid the arrays were sized for
    cuSZ3 N;
    bool is_self;
    bool is_zshifted;
    bool is_calculated;

    using self_ptr = cu_ptr<cuKerType>;
    static void construct_on_gpu(self_ptr self);
    static void destroy_on_gpu(self_ptr self);

    // Empties the arrays, decides the kind from the rectangles and sizes the kind's arrays for N
    // (zero-filled); false at the first array that cannot be had.
    static bool AllocateKernels(self_ptr self, const cuRect& source, const cuRect& destination, const cuSZ3& N);

    // device bytes of the kernel's arrays
    static std::size_t bytes(self_ptr self);
};

using cuKerHolder = std::shared_ptr<cu_obj<cuKerType>>;

class DemagKernelCollectionCUDA : public virtual ConvolutionDataCUDA {
public:
    std::vector<cuKerHolder> kernels;
    // bit i: slot i holds the kernel calculated for the opposite z shift (2D)
    std::vector<bool> inverse_zshifted;
    // bit i: host copy of the is_zshifted flag of the kernel in slot i
    std::vector<bool> zshifted;
    // rectangles of all meshes of the multilayered convolution
    std::vector<cuRect> Rect_collection;
    // rectangle of the destination mesh
    cuRect this_rect;
    // index of the entry of Rect_collection equal to this_rect (the last one); -1 when none is
    int self_index = -1;
    // the length every cell size and shift is divided by
    float h_max = 0.0f;

private:
    // the CPU collection of the same destination that calculates the kernels
    DemagKernelCollection* host = nullptr;
    // the sources' cell sizes in double precision during Calculate_Demag_Kernels
    std::vector<DBL3> source_h;

public:
    DemagKernelCollectionCUDA() = default;
    ~DemagKernelCollectionCUDA() override = default;

    // The CPU collection of this destination (its grid, rectangles, h and h_max in double
    // precision) whose calculations fill the kernels. Set before Calculate_Demag_Kernels.
    void Set_Host_Collection(DemagKernelCollection* host_) { host = host_; }
    DemagKernelCollection* Host_Collection() const { return host; }

    // Empties every slot, sizes the slot list and the flags to Rect_collection, finds self_index.
    ErrorRecord AllocateKernelMemory();

    // Sets the rectangles, the destination and h_max, then AllocateKernelMemory.
    ErrorRecord Set_Rect_Collection(const std::vector<cuRect>& Rect_collection_, cuRect this_rect_, float h_max_);

    // A calculated kernel of this collection for the geometry (in 2D also the one for the opposite
    // z-only shift); empty when none.
    cuKerHolder FindSharedKernel(cuReal3 shift, cuReal3 h_src, cuReal3 h_dst) const;

    // Fills every slot, sharing kernels held by any collection of the set (the collections of all
    // meshes in the order of Rect_collection, this one included). Error 6 when a kernel cannot be
    // had in GPU memory; 4 or 5 when the host calculation fails (the later slots stay empty);
    // 11 when the collection or its host collection are not set up for the set. With
    // initialize_on_gpu every kernel is calculated in device memory first.
    ErrorRecord Calculate_Demag_Kernels(std::vector<DemagKernelCollectionCUDA*>& kernelCollection, bool initialize_on_gpu = true);

    // Out_* = sum over the sources a of K_a times the source's spectra (self term first, then the
    // slots in order), in one launch; Incol_*[a] the spectra of source a in Rect_collection order.
    void KernelMultiplication_2D(const std::vector<cu_arr<float2>*>& Incol_x, const std::vector<cu_arr<float2>*>& Incol_y,
                                 const std::vector<cu_arr<float2>*>& Incol_z, cu_arr<float2>& Out_x, cu_arr<float2>& Out_y,
                                 cu_arr<float2>& Out_z);
    void KernelMultiplication_3D(const std::vector<cu_arr<float2>*>& Incol_x, const std::vector<cu_arr<float2>*>& Incol_y,
                                 const std::vector<cu_arr<float2>*>& Incol_z, cu_arr<float2>& Out_x, cu_arr<float2>& Out_y,
                                 cu_arr<float2>& Out_z);
    // the same over the spectra of convolutions (views of their arrays)
    void KernelMultiplication_2D(const std::vector<cu_view<float2>*>& Incol_x, const std::vector<cu_view<float2>*>& Incol_y,
                                 const std::vector<cu_view<float2>*>& Incol_z, cu_view<float2>& Out_x, cu_view<float2>& Out_y,
                                 cu_view<float2>& Out_z);
    void KernelMultiplication_3D(const std::vector<cu_view<float2>*>& Incol_x, const std::vector<cu_view<float2>*>& Incol_y,
                                 const std::vector<cu_view<float2>*>& Incol_z, cu_view<float2>& Out_x, cu_view<float2>& Out_y,
                                 cu_view<float2>& Out_z);

    // device bytes of the distinct kernels held by the collections given (each record once)
    static std::size_t kernel_bytes(const std::vector<DemagKernelCollectionCUDA*>& collections);

private:
    // the host calculation of the kernel of slot index, narrowed into its record; contexts as
    // the kinds' names
    ErrorRecord Calculate_Demag_Kernels_2D_Self(int index, bool initialize_on_gpu);
    ErrorRecord Calculate_Demag_Kernels_2D_zShifted(int index, bool initialize_on_gpu);
    ErrorRecord Calculate_Demag_Kernels_2D_Complex_Full(int index, bool initialize_on_gpu);
    ErrorRecord Calculate_Demag_Kernels_3D_Self(int index, bool initialize_on_gpu);
    ErrorRecord Calculate_Demag_Kernels_3D_zShifted(int index, bool initialize_on_gpu);
    ErrorRecord Calculate_Demag_Kernels_3D_Complex_Full(int index, bool initialize_on_gpu);

    ErrorRecord host_kernel(int index, const char* context);
    ErrorRecord with_host_fallback(int index, bool initialize_on_gpu, ErrorRecord (DemagKernelCollectionCUDA::*on_gpu)(int),
                                   const char* context);

    // The kernels calculated in device memory (the tensor by DemagTFuncCUDA on the lengths
    // divided by h_max in single precision, its transforms by demag_transforms): code 6 when a
    // work array cannot be had or the record's arrays are not sized for the kind, 7 when a tensor
    // calculation, a plan, a transform or a launch fails.
    ErrorRecord Calculate_Demag_Kernels_2D_Self_onGPU(int index);
    ErrorRecord Calculate_Demag_Kernels_3D_Self_onGPU(int index);
    ErrorRecord self_kernel_on_gpu(int index, bool three_d, const char* context);
    // the 2D z-shifted kernel (different thicknesses allowed) in device memory, codes as above
    ErrorRecord Calculate_Demag_Kernels_2D_zShifted_onGPU(int index);
    // the 3D z-shifted kernel in device memory (complex along z), codes as above
    ErrorRecord Calculate_Demag_Kernels_3D_zShifted_onGPU(int index);
    // the general-shift kernels in device memory (every frequency complex), codes as above
    ErrorRecord Calculate_Demag_Kernels_2D_Complex_Full_onGPU(int index);
    ErrorRecord Calculate_Demag_Kernels_3D_Complex_Full_onGPU(int index);
    ErrorRecord complex_full_on_gpu(int index, bool three_d, const char* context);
};

// The launch of the products (DemagKernelCollectionCUDA.cu): one thread per frequency cell of
// count cells sums the terms (a source's spectra and the kernel of its slot) into the destination's
// spectra Out.
namespace kernel_collection_products {

enum class Kind { Self2D, Self2D_T, zShifted2D, zShifted2D_T, inversezShifted2D, inversezShifted2D_T, Regular2D, Self3D_T, zShifted3D_T, Regular3D };

// device addresses of the kernel and of the source's spectra
struct Term {
    Kind kind;
    const cuKerType* K;
    const float2* in_x;
    const float2* in_y;
    const float2* in_z;
};

// the terms of one launch, passed by value
struct Terms {
    static constexpr int capacity = 24;
    int count;
    Term term[capacity];
};

// The destination's spectra from the terms, the self term first; more terms than one launch holds
// take further launches adding to the sums.
void launch_sum(const std::vector<Term>& terms, std::size_t count, float2* out_x, float2* out_y, float2* out_z, cu_ptr<cuSZ3> N);

} // namespace kernel_collection_products
