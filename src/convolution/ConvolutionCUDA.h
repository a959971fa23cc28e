#pragma once

// ConvolutionCUDA<Owner, Kernel>: one FFT convolution Out = K * In on the GPU, the GPU form of
// Convolution<Owner, Kernel>. The owner (a GPU module) derives from it; it derives from the kernel
// class and, virtually, from ConvolutionDataCUDA, as the kernel class does, so that owner,
// convolution and kernel share one set of sizes and arrays. One call runs the whole convolution
// on the device, the energy density included.
//
// What the owner and the kernel class supply:
//
//   class Owner : public ..., public ConvolutionCUDA<Owner, Kernel> {
//       static std::string type_name_text() { return "class DemagCUDA"; }
//   };
//
//   class Kernel : public virtual ConvolutionDataCUDA {
//       static std::string type_name_text() { return "class DemagKernelCUDA"; }
//       // sizes the kernel arrays for the current N and layout (transpose_xy, q2D_mode)
//       ErrorRecord AllocateKernelMemory();
//       // n.z = 1: the (Hx N.y) values of each spectrum array, x-fastest or transposed
//       void KernelMultiplication_2D();
//       // n.z > 1, q2D_mode 0: the transposed spectrum of Hx N.y N.z values
//       void KernelMultiplication_3D();
//       // quasi-2D: per (x, y) column the L/2 stored planes, z-transformed (length L = q2D_mode)
//       // inside the product, multiplied, transformed back (unnormalised), the first L/2 planes
//       // written back
//       void KernelMultiplication_q2D(int L);
//   };
//
// Every product multiplies by the unscaled transform (sign -1) of the real-space kernel on the N
// grid; without embedded multiplication it writes the product arrays. The mode is read at every
// call, so a SetDimensions that changes the form needs nothing else from the owner.

#include <string>
#include <string_view>

#include "convolution/ConvolutionDataCUDA.h"

template <typename Owner, typename Kernel>
class ConvolutionCUDA : public Kernel, public virtual ConvolutionDataCUDA {
public:
    using VEC3 = ConvolutionDataCUDA::VEC3;
    using VEC3_VC = ConvolutionDataCUDA::VEC3_VC;

    // the record of the SetDimensions call made by the constructor
    ErrorRecord convolution_error_on_create;

public:
    // sized at once: embedded multiplication, no periodic images
    ConvolutionCUDA(cuSZ3 n_, cuReal3 h_) { convolution_error_on_create = SetDimensions(n_, h_, true, INT3()); }
    ~ConvolutionCUDA() override = default;

    // "ConvolutionCUDA<class Owner,class Kernel>::SetDimensions"
    static std::string context_name()
    {
        std::string kernel = Kernel::type_name_text();
        std::string_view close = !kernel.empty() && kernel.back() == '>' ? " >" : ">";
        return "ConvolutionCUDA<" + Owner::type_name_text() + "," + kernel + std::string(close) + "::SetDimensions";
    }

    // sizes the convolution, then, when that succeeded, the kernel arrays; the owner recomputes
    // the kernel afterwards
    ErrorRecord SetDimensions(cuSZ3 n_, cuReal3 h_, bool embed_product_ = true, INT3 pbc_images_ = INT3())
    {
        ErrorRecord error(context_name());
        error = SetConvolutionDimensions(n_, h_, embed_product_, pbc_images_);
        if (error) return error;
        error = Kernel::AllocateKernelMemory();
        return error;
    }

    // Out = (clear_out) or += the field of In; with get_energy, energy += the mean over non-empty
    // cells of -(mu0/2) In.H; the display arrays (both or none) receive H and its energy density.
    template <typename InVEC>
    void Convolute(cu_ptr<InVEC> In, cu_ptr<VEC3> Out, cu_ptr<float> energy, bool get_energy, bool clear_out,
                   cu_ptr<VEC3> H_display = {}, cu_ptr<cuVEC<float>> energy_display = {})
    {
        LoadInputData(In);
        transform_and_multiply();
        if (clear_out) StoreOutput_Set(In, Out, energy, get_energy, H_display, energy_display);
        else StoreOutput_Add(In, Out, energy, get_energy, H_display, energy_display);
    }

    // the field of (In + In2)/2
    void Convolute_Averaged(cu_ptr<VEC3_VC> In, cu_ptr<VEC3_VC> In2, cu_ptr<VEC3> Out, cu_ptr<float> energy, bool get_energy,
                            bool clear_out, cu_ptr<VEC3> H_display = {}, cu_ptr<cuVEC<float>> energy_display = {})
    {
        LoadInputData_Averaged(In, In2);
        transform_and_multiply();
        if (clear_out) StoreOutput_Averaged_Set(In, In2, Out, energy, get_energy, H_display, energy_display);
        else StoreOutput_Averaged_Add(In, In2, Out, energy, get_energy, H_display, energy_display);
    }

    // the field of (In + In2)/2 into Out and Out2
    void Convolute_Averaged_Duplicated(cu_ptr<VEC3_VC> In, cu_ptr<VEC3_VC> In2, cu_ptr<VEC3> Out, cu_ptr<VEC3> Out2,
                                       cu_ptr<float> energy, bool get_energy, bool clear_out, cu_ptr<VEC3> H_display = {},
                                       cu_ptr<cuVEC<float>> energy_display = {})
    {
        LoadInputData_Averaged(In, In2);
        transform_and_multiply();
        if (clear_out) StoreOutput_Duplicated_Set(In, In2, Out, Out2, energy, get_energy, H_display, energy_display);
        else StoreOutput_Duplicated_Add(In, In2, Out, Out2, energy, get_energy, H_display, energy_display);
    }

private:
    void transform_and_multiply()
    {
        if (n.z == 1) {
            forward_fft_2D();
            Kernel::KernelMultiplication_2D();
            if (embed_product) inverse_fft_2D();
            else inverse_fft_2D_product();
        }
        else if (q2D_mode) {
            forward_fft_q2D();
            Kernel::KernelMultiplication_q2D(q2D_mode);
            inverse_fft_q2D();
        }
        else {
            forward_fft_3D();
            Kernel::KernelMultiplication_3D();
            if (embed_product) inverse_fft_3D();
            else inverse_fft_3D_product();
        }
    }
};
