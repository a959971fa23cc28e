#pragma once

// Convolution<Owner, Kernel>: the CPU FFT convolution Out = K * In of a vector field In on n
// cells with a 3x3 tensor kernel K held in frequency space by the kernel class, zero-padded on
// the grid N of ConvolutionData, with the kernel multiplication embedded in the last forward line
// transform.
//
// The owner (a module: Demag, Oersted, Roughness, ...) derives from Convolution<Owner, Kernel>;
// the template derives from the kernel class and, virtually, from ConvolutionData, and so does the
// kernel class, so that the owner holds one ConvolutionData whose sizes the steps and the kernel
// calculation share.
//
// What the owner and the kernel class supply:
//
//   class Owner : public ..., public Convolution<Owner, Kernel> {
//   public:
//       static std::string type_name_text() { return "class Demag"; }
//   };
//
//   class Kernel : public virtual ConvolutionData {
//   public:
//       static std::string type_name_text() { return "class DemagKernel"; }
//       // size the frequency-space kernel arrays for the current N (called by SetDimensions)
//       ErrorRecord AllocateKernelMemory();
//       // the N.y entries of the y-transformed column kx (entry ky = frequency ky), in place
//       void KernelMultiplication_2D(ReIm3* line, int kx);
//       // the N.z entries of the z-transformed line (kx, ky) (entry kz = frequency kz), in place
//       void KernelMultiplication_3D(ReIm3* line, int kx, int ky);
//       // optional: the same on a block of `width` neighbouring lines kx0 .. kx0+width-1, one
//       // after the other (line j at block + j*N.y, or block + j*N.z), which lets the kernel read
//       // its values of neighbouring kx together
//       void KernelMultiplication_2D_Block(ReIm3* block, int kx0, int width);
//       void KernelMultiplication_3D_Block(ReIm3* block, int kx0, int width, int ky);
//       // optional, preferred: the same on the block in the layout of the transforms, component
//       // by component (2D: entry ky of component c of line j at lines + (3*j + c)*line_distance_y
//       // + ky; 3D: entry kz at lines + (3*j + c)*distance + kz*stride); without it the block is
//       // copied into the interleaved form and back around the product
//       void KernelMultiplication_2D_Lines(ReIm* lines, int kx0, int width);
//       void KernelMultiplication_3D_Lines(ReIm* lines, size_t distance, size_t stride, int kx0, int width, int ky);
//       // optional, for a kernel in block order (slab_kernel): the product of a whole slab of a
//       // few-plane grid (entry (kz, ky) of component c of line j at
//       // slab + (3*(kz*width + j) + c)*line_distance_y + ky); without it, line by line
//       void KernelMultiplication_3D_Slab(ReIm* slab, int kx0, int width);
//       // and its own calculation (Calculate_<X>_Kernels_2D / _3D), called by the owner's
//       // Initialize, e.g. with KernelTensor_FFT3D
//   };
//
// The multiplications run inside parallel regions, each thread on its own lines: they may touch
// nothing but those lines and read-only kernel data. A kernel class used without embedded
// multiplication (the multilayered demag's collection) needs only AllocateKernelMemory; its owner
// runs ForwardFFT_*, its own product into F2, and InverseFFT_* (ConvolutionData.h).
//
// Every Convolute form: In and Out are arrays of n cells (a VEC_VC passes as its VEC). clearOut
// true sets Out to the field H, false adds H. When given, the module field array receives H and
// the module energy array -(mu0/2)*m*H per cell (set whatever clearOut is). The result is the
// sum over the cells of m*H, m the (averaged) input; In may be Out, since every input cell is read
// before any output is written (the sum then means nothing). The 2D steps run when n.z = 1 and
// the 3D steps otherwise, whichever name is called. Nothing is done (result 0) until a
// SetDimensions call succeeds.

#include <string>
#include <string_view>

#include "convolution/ConvolutionData.h"

template <typename Owner, typename Kernel>
class Convolution : public Kernel, public virtual ConvolutionData {
public:
    // the record of the SetDimensions call of the sizing constructor
    ErrorRecord convolution_error_on_create;

public:
    // Unsized: the owner calls SetDimensions when it knows its sizes.
    Convolution() = default;

    Convolution(SZ3 n_, DBL3 h_, bool embed_product_ = true, INT3 pbc_images_ = INT3())
    {
        convolution_error_on_create = SetDimensions(n_, h_, embed_product_, pbc_images_);
    }

    ~Convolution() override = default;

    // "Convolution<class Owner,class Kernel>::SetDimensions", in the spelling of the class names
    // that the error texts use (a nested template's closing brackets are kept apart).
    static std::string context_name()
    {
        std::string kernel = Kernel::type_name_text();
        std::string_view close = !kernel.empty() && kernel.back() == '>' ? " >" : ">";
        return "Convolution<" + Owner::type_name_text() + "," + kernel + std::string(close) + "::SetDimensions";
    }

    // Sizes the convolution (SetConvolutionDimensions), then, when that succeeded, the kernel's
    // arrays (AllocateKernelMemory); the kernel is recalculated by the owner afterwards.
    ErrorRecord SetDimensions(SZ3 n_, DBL3 h_, bool embed_product_ = true, INT3 pbc_images_ = INT3())
    {
        ErrorRecord error(context_name());
        error = SetConvolutionDimensions(n_, h_, embed_product_, pbc_images_);
        if (error) return error;
        error = Kernel::AllocateKernelMemory();
        return error;
    }

    double Convolute_2D(const VEC<DBL3>& In, VEC<DBL3>& Out, bool clearOut, VEC<DBL3>* pModule_Heff = nullptr,
                        VEC<double>* pModule_energy = nullptr)
    {
        return convolute(In, nullptr, Out, nullptr, clearOut, pModule_Heff, pModule_energy);
    }

    double Convolute_3D(const VEC<DBL3>& In, VEC<DBL3>& Out, bool clearOut, VEC<DBL3>* pModule_Heff = nullptr,
                        VEC<double>* pModule_energy = nullptr)
    {
        return convolute(In, nullptr, Out, nullptr, clearOut, pModule_Heff, pModule_energy);
    }

    // input (In1 + In2)/2, one output
    double Convolute_2D_Averaged(const VEC<DBL3>& In1, const VEC<DBL3>& In2, VEC<DBL3>& Out, bool clearOut,
                                 VEC<DBL3>* pModule_Heff = nullptr, VEC<double>* pModule_energy = nullptr)
    {
        return convolute(In1, &In2, Out, nullptr, clearOut, pModule_Heff, pModule_energy);
    }

    double Convolute_3D_Averaged(const VEC<DBL3>& In1, const VEC<DBL3>& In2, VEC<DBL3>& Out, bool clearOut,
                                 VEC<DBL3>* pModule_Heff = nullptr, VEC<double>* pModule_energy = nullptr)
    {
        return convolute(In1, &In2, Out, nullptr, clearOut, pModule_Heff, pModule_energy);
    }

    // input (In1 + In2)/2, the same field into Out1 and Out2
    double Convolute_2D_Averaged_Duplicated(const VEC<DBL3>& In1, const VEC<DBL3>& In2, VEC<DBL3>& Out1,
                                            VEC<DBL3>& Out2, bool clearOut, VEC<DBL3>* pModule_Heff = nullptr,
                                            VEC<double>* pModule_energy = nullptr)
    {
        return convolute(In1, &In2, Out1, &Out2, clearOut, pModule_Heff, pModule_energy);
    }

    double Convolute_3D_Averaged_Duplicated(const VEC<DBL3>& In1, const VEC<DBL3>& In2, VEC<DBL3>& Out1,
                                            VEC<DBL3>& Out2, bool clearOut, VEC<DBL3>* pModule_Heff = nullptr,
                                            VEC<double>* pModule_energy = nullptr)
    {
        return convolute(In1, &In2, Out1, &Out2, clearOut, pModule_Heff, pModule_energy);
    }

private:
    // A kernel made only for three-dimensional grids (the Oersted kernel) has no 2D multiplication.
    static constexpr bool has_2d_multiplication = requires(Kernel& kernel, ReIm3* line, int kx) {
        kernel.KernelMultiplication_2D(line, kx);
    };
    // multiplications of a whole block of neighbouring lines
    static constexpr bool block_2d = requires(Kernel& kernel, ReIm3* block, int kx0, int width) {
        kernel.KernelMultiplication_2D_Block(block, kx0, width);
    };
    static constexpr bool block_3d = requires(Kernel& kernel, ReIm3* block, int kx0, int width, int ky) {
        kernel.KernelMultiplication_3D_Block(block, kx0, width, ky);
    };
    // multiplications in the layout of the transforms
    static constexpr bool lines_2d = requires(Kernel& kernel, ReIm* lines, int kx0, int width) {
        kernel.KernelMultiplication_2D_Lines(lines, kx0, width);
    };
    static constexpr bool slab_3d = requires(Kernel& kernel, ReIm* slab, int kx0, int width) {
        kernel.KernelMultiplication_3D_Slab(slab, kx0, width);
    };
    static constexpr bool lines_3d = requires(Kernel& kernel, ReIm* lines, size_t step, int kx0, int width, int ky) {
        kernel.KernelMultiplication_3D_Lines(lines, step, step, kx0, width, ky);
    };

    double convolute(const VEC<DBL3>& In, const VEC<DBL3>* In2, VEC<DBL3>& Out, VEC<DBL3>* Out2, bool clearOut,
                     VEC<DBL3>* pModule_Heff, VEC<double>* pModule_energy)
    {
        // lines: the block in the layout of the transforms; block: room for it interleaved
        auto multiply_2d = [this](ReIm* lines, ReIm3* block, int kx0, int width) {
            if constexpr (lines_2d) Kernel::KernelMultiplication_2D_Lines(lines, kx0, width);
            else if constexpr (has_2d_multiplication) {
                block_to_interleaved(lines, line_distance_y, 1, block, width, N.y);
                if constexpr (block_2d) Kernel::KernelMultiplication_2D_Block(block, kx0, width);
                else
                    for (int j = 0; j < width; j++) Kernel::KernelMultiplication_2D(block + (size_t)j * N.y, kx0 + j);
                interleaved_to_block(block, lines, line_distance_y, 1, width, N.y);
            }
        };
        auto multiply_3d = [this](ReIm* lines, size_t distance, size_t stride, ReIm3* block, int kx0, int width,
                                  int ky) {
            if constexpr (lines_3d) Kernel::KernelMultiplication_3D_Lines(lines, distance, stride, kx0, width, ky);
            else {
                block_to_interleaved(lines, distance, stride, block, width, N.z);
                if constexpr (block_3d) Kernel::KernelMultiplication_3D_Block(block, kx0, width, ky);
                else
                    for (int j = 0; j < width; j++)
                        Kernel::KernelMultiplication_3D(block + (size_t)j * N.z, kx0 + j, ky);
                interleaved_to_block(block, lines, distance, stride, width, N.z);
            }
        };
        auto multiply_slab = [this, &multiply_3d](ReIm* slab, ReIm3* block, int kx0, int width) {
            if constexpr (slab_3d) Kernel::KernelMultiplication_3D_Slab(slab, kx0, width);
            else {
                const size_t plane = (size_t)3 * width * line_distance_y;
                for (int ky = 0; ky < (int)N.y; ky++) multiply_3d(slab + ky, line_distance_y, plane, block, kx0, width, ky);
            }
        };
        if constexpr (!has_2d_multiplication) {
            if (n.z == 1) return 0.0;
        }
        return convolute_embedded(multiply_2d, multiply_3d, multiply_slab, In, In2, Out, Out2, clearOut, pModule_Heff,
                                  pModule_energy);
    }
};
