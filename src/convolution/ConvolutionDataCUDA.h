#pragma once

// ConvolutionDataCUDA: the sizes, FFT plans and device arrays of one FFT convolution on the GPU,
// and the steps that move a vector field through it (load, forward transform, inverse transform,
// finishing). The GPU form of ConvolutionData in single precision: each transform step is one
// batched FFT call over the lines of all three vector components where the layout allows it.
//
// Layout (x fastest unless said otherwise; Hx = N.x/2+1):
// - real arrays (input and output): cell (i, j, k), i < N.x, j < n.y, k < n.z at
//   (k n.y + j) N.x + i; only i < n.x ever holds input, the rest of each row stays zero;
// - spectrum, x-fastest: (k N.y + j) Hx + i; transposed (y fastest): (k Hx + i) N.y + j;
// - row arrays (x transforms before transposition): (k n.y + j) Hx + i.
// A 2D convolution with the spectrum x-fastest transforms the three components together: its real
// arrays and its work spectrum hold them row by row (component c of row j at (3 j + c) N.x,
// (3 j + c) Hx), so that each direction is one batched FFT execution over all three (4 per
// convolution); the spectrum arrays receive the forward transform from the work spectrum and give
// the inverse transform its input, in their usual layout.
// Every other form keeps each group of three arrays (real input, real output, row arrays,
// spectra, products) in one allocation, component after component (the y component starts where
// the x one ends): the x transforms, the transposes and the y transforms then run over all three
// components at once, the y transforms over every plane of the spectrum (the z padding planes are
// zero in the forward direction and never read after the inverse one). A z line steps over whole
// planes, so the z transform is one execution per component. Executions per convolution: 4 in
// transposed 2D and quasi-2D, 10 in 3D.
// The padded grid: N.x = n.x along a periodic x, else 2 n.x (y the same); N.z = 1 for one plane,
// n.z along a periodic z, else the smallest power of two at least 2 n.z. The spectrum is kept
// transposed in every 3D convolution and in 2D from N.y = 2048 on. A 3D convolution of at most 16
// planes, z not periodic, with embedded multiplication, runs in quasi-2D form (q2D_mode = N.z):
// no z plan, N.z/2 planes of spectrum, the z transform done by the kernel multiplication.
//
// Plans are owned one by one: each knows whether it exists, so a resize destroys every live plan
// exactly once, and a plan whose creation failed is simply absent.
//
// Transforms are unnormalised; the finishing step divides by N.x N.y N.z. All work is queued on
// the default stream of the thread driving the GPU; the steps return nothing: a failed FFT
// execution is recorded as the device fault (naming the call and the plan), which stops the run.

#include <cstddef>

#include "core/ErrorRecord.h"
#include "core/VAL.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "gpu/cuda_api.h"

#if defined(TAVIK_GPU_CUDA)
#include <cufft.h>
#else
#include "platform/cuda_host/cufft.h"
#endif

// the FFT library's text for one of its results
const char* cufft_result_text(int result);

// An FFT library result: a failure is recorded as the process's device fault, naming where it
// was met (the call and the plan) with the library's text. Returns result.
int cufft_check(int result, const char* where);
// The same for an execution, which the checked mode waits for (a fault inside it names it).
int cufft_exec_check(int result, const char* where);

// The shape of an xy transpose: out[(k out_x + i) out_y + j] = in[(k in_y + j) in_x + i] for
// i < rx, j < ry, k < rz.
struct TransposeShape {
    int rx, ry, rz;
    int in_x, in_y;
    int out_x, out_y;
};

// The xy transpose of count arrays (in[c] to out[c], device addresses; 3 are done in one launch)
// over the range R, the input laid out with rows of I.x values and I.y rows per plane, the output
// with rows of O.y values and O.x rows per plane; values outside the range are not touched.
void cu_transpose_xy(cuSZ3 R, cuSZ3 I, cuSZ3 O, float2* const in[], float2* const out[], int count);

// One FFT plan handle and whether it holds a live plan.
class CuFFTPlan {
public:
    CuFFTPlan() = default;
    CuFFTPlan(const CuFFTPlan&) = delete;
    CuFFTPlan& operator=(const CuFFTPlan&) = delete;
    ~CuFFTPlan() { destroy(); }

    // A batched one-dimensional plan with the strides and distances given (embedding arrays
    // supplied so that they apply), without a work area of its own (set_work_area gives it one
    // of work_size() bytes); a live plan is destroyed first. False, with no plan and its handle
    // destroyed, when the library refuses it; the refusal is recorded as the device fault under
    // where (the call and the plan's name), except memory the device did not have, which is the
    // caller's out of GPU memory as a failed array is.
    bool make(const char* where, cufftType type, int length, int istride, int idist, int ostride, int odist, int batch);
    // the work area the plan runs in (device memory of at least work_size() bytes)
    bool set_work_area(void* area, const char* where);
    // destroys the plan when there is one
    void destroy();

    bool valid() const { return valid_; }
    cufftHandle handle() const { return handle_; }
    // the work area the library reported for the plan
    std::size_t work_size() const { return valid_ ? work_size_ : 0; }

private:
    static bool out_of_memory(const char* where);

    cufftHandle handle_ = 0;
    bool valid_ = false;
    std::size_t work_size_ = 0;
};

// A part of a device array held by another object: its address and element count, owning
// nothing (empty: null and 0).
template <typename T>
class cu_view {
public:
    cu_view() = default;
    cu_view(T* data, std::size_t count) : data_(data), count_(count) {}

    cu_ptr<T> data() const { return cu_ptr<T>(data_); }
    std::size_t size() const { return count_; }

private:
    T* data_ = nullptr;
    std::size_t count_ = 0;
};

class ConvolutionDataCUDA {
public:
    using VEC3 = cuVEC<cuReal3>;
    using VEC3_VC = cuVEC_VC<cuReal3>;

    // cells of the input and output mesh, their size, the padded grid (and its device copy)
    cuSZ3 n;
    cuReal3 h;
    cuSZ3 N;
    cu_obj<cuSZ3> dev_N;
    // periodic images per axis, 0: not periodic
    INT3 pbc_images;

    // (Hx, N.y, N.z), (N.y, Hx, N.z), (Hx, N.y, N.z/2)
    cu_obj<cuSZ3> dev_dims_xy, dev_dims_yx, dev_dims_xy_half;
    // index boxes (as floats, end exclusive) of the y padding in both orders, and of the z padding
    // of the full and of the half-depth spectrum
    cu_obj<cuRect> dev_ypad, dev_ypad_yx, dev_zpad, dev_zpad_half;
    // whether the constructor could allocate every size descriptor (without them no size can be
    // set: a twin that sizes its convolution later says so when it is made)
    bool descriptors_allocated() const
    {
        for (const cu_obj<cuSZ3>* d : {&dev_N, &dev_dims_xy, &dev_dims_yx, &dev_dims_xy_half})
            if (d->is_null()) return false;
        for (const cu_obj<cuRect>* r : {&dev_ypad, &dev_ypad_yx, &dev_zpad, &dev_zpad_half})
            if (r->is_null()) return false;
        return true;
    }

    CuFFTPlan plan2d_x_r2c, plan2d_y_c2c, plan2d_x_c2r;
    CuFFTPlan plan3d_x_r2c, plan3d_y_c2c, plan3d_z_c2c, plan3d_x_c2r;

    // Each group of three arrays below is one allocation (the member ending in 3) holding the
    // components x, y, z one after the other, so that a transform along one direction runs over
    // all three in one batched execution; the component members are views of it.
    // zero-padded input and the inverse transforms' output, N.x n.y n.z values each
    cu_view<float> real_in_x, real_in_y, real_in_z;
    cu_view<float> real_out_x, real_out_y, real_out_z;
    // spectra: Hx N.y N.z values, half of that in quasi-2D form
    cu_arr<float2> spec_xyz;
    cu_view<float2> spec_x, spec_y, spec_z;
    // true: the kernel multiplies the spectra in place; false: into the product arrays
    bool embed_product = true;
    cu_arr<float2> spec_out_xyz;
    cu_view<float2> spec_out_x, spec_out_y, spec_out_z;
    // x transforms before transposition, Hx n.y n.z values, only while transpose_xy is set
    cu_arr<float2> xrows_xyz;
    cu_view<float2> xrows_x, xrows_y, xrows_z;
    // the 2D form with the spectrum x-fastest (batched_2D): zero-padded input and the inverse
    // transforms' output, 3 N.x n.y values each, and the work spectrum, 3 Hx N.y values, each
    // holding the three components row by row (a y line of that spectrum steps over whole rows,
    // so the components cannot follow each other there); the real views above stay empty.
    // Every other form holds its real arrays in real_in3 and real_out3, component after component.
    bool batched_2D = false;
    cu_arr<float> real_in3, real_out3;
    cu_arr<float2> spec3;

    bool transpose_xy = true;
    // 0, or 4, 8, 16, 32: quasi-2D with N.z of that value
    int q2D_mode = 0;

    // the one work area every plan runs in (they run one after another): the largest work size
    // the library reported for them
    cu_arr<float2> work_area;

public:
    ConvolutionDataCUDA();
    virtual ~ConvolutionDataCUDA();
    ConvolutionDataCUDA(const ConvolutionDataCUDA&) = delete;
    ConvolutionDataCUDA& operator=(const ConvolutionDataCUDA&) = delete;

    // Sizes the convolution for n cells of size h: descriptors, layout, plans and zeroed arrays,
    // redone on every call. Error 6 (out of GPU memory, critical) when a plan or an array cannot
    // be had; error 8 (GPU error, critical), with the figures, for a grid whose transforms or
    // cells pass what the device's 32-bit indices and plan sizes hold (nothing is then made); no
    // convolution may run until a later call succeeds.
    ErrorRecord SetConvolutionDimensions(cuSZ3 n_, cuReal3 h_, bool embed_product_ = true, INT3 pbc_images_ = INT3());

    // Steps of one convolution, in this order: a load (it also re-zeroes the spectrum padding the
    // coming transforms read, which an inverse transform leaves dirty), the forward transform of
    // the current form (2D when n.z = 1, quasi-2D when q2D_mode is set, else 3D), the kernel
    // multiplication, the inverse transform of the same form, one finishing step.
    void LoadInputData(cu_ptr<VEC3> In);
    void LoadInputData(cu_ptr<VEC3_VC> In) { LoadInputData(VEC3_VC::base(In)); }
    // the mean (In + In2)/2
    void LoadInputData_Averaged(cu_ptr<VEC3_VC> In, cu_ptr<VEC3_VC> In2);

    void forward_fft_2D();
    void forward_fft_3D();
    void forward_fft_q2D();
    void inverse_fft_2D();
    void inverse_fft_3D();
    void inverse_fft_q2D();
    // the inverse transforms from the product arrays (multiplication not embedded)
    void inverse_fft_2D_product();
    void inverse_fft_3D_product();

    // Finishing: Out = (or +=) the scaled result; with get_energy, energy += the mean over the
    // non-empty cells of In of -(mu0/2) In.H; the display arrays (both or none) receive H and
    // -(mu0/2) In.H per cell. The averaged forms take (In + In2)/2 for the energy, the duplicated
    // forms write the field into Out and Out2.
    void StoreOutput_Set(cu_ptr<VEC3> In, cu_ptr<VEC3> Out, cu_ptr<float> energy, bool get_energy,
                         cu_ptr<VEC3> H_display = {}, cu_ptr<cuVEC<float>> energy_display = {});
    void StoreOutput_Add(cu_ptr<VEC3> In, cu_ptr<VEC3> Out, cu_ptr<float> energy, bool get_energy,
                         cu_ptr<VEC3> H_display = {}, cu_ptr<cuVEC<float>> energy_display = {});
    void StoreOutput_Set(cu_ptr<VEC3_VC> In, cu_ptr<VEC3> Out, cu_ptr<float> energy, bool get_energy,
                         cu_ptr<VEC3> H_display = {}, cu_ptr<cuVEC<float>> energy_display = {})
    {
        StoreOutput_Set(VEC3_VC::base(In), Out, energy, get_energy, H_display, energy_display);
    }
    void StoreOutput_Add(cu_ptr<VEC3_VC> In, cu_ptr<VEC3> Out, cu_ptr<float> energy, bool get_energy,
                         cu_ptr<VEC3> H_display = {}, cu_ptr<cuVEC<float>> energy_display = {})
    {
        StoreOutput_Add(VEC3_VC::base(In), Out, energy, get_energy, H_display, energy_display);
    }
    void StoreOutput_Averaged_Set(cu_ptr<VEC3_VC> In, cu_ptr<VEC3_VC> In2, cu_ptr<VEC3> Out, cu_ptr<float> energy,
                                  bool get_energy, cu_ptr<VEC3> H_display = {}, cu_ptr<cuVEC<float>> energy_display = {});
    void StoreOutput_Averaged_Add(cu_ptr<VEC3_VC> In, cu_ptr<VEC3_VC> In2, cu_ptr<VEC3> Out, cu_ptr<float> energy,
                                  bool get_energy, cu_ptr<VEC3> H_display = {}, cu_ptr<cuVEC<float>> energy_display = {});
    void StoreOutput_Duplicated_Set(cu_ptr<VEC3_VC> In, cu_ptr<VEC3_VC> In2, cu_ptr<VEC3> Out, cu_ptr<VEC3> Out2,
                                    cu_ptr<float> energy, bool get_energy, cu_ptr<VEC3> H_display = {},
                                    cu_ptr<cuVEC<float>> energy_display = {});
    void StoreOutput_Duplicated_Add(cu_ptr<VEC3_VC> In, cu_ptr<VEC3_VC> In2, cu_ptr<VEC3> Out, cu_ptr<VEC3> Out2,
                                    cu_ptr<float> energy, bool get_energy, cu_ptr<VEC3> H_display = {},
                                    cu_ptr<cuVEC<float>> energy_display = {});

private:
    // destroys every live plan once
    void destroy_plans();
    bool make_plans();
    // the shared work area, of the largest size the plans report, given to each of them
    bool share_work_area();
    bool size_arrays();
    // zeroes the spectrum padding that the next forward transform reads and does not write
    void zero_spectrum_padding();
    // the device addresses of the three components in the input (else output) real arrays and
    // the distance between the starts of two rows of one component
    void real_arrays(bool input, float* c[3], int& pitch) const;
    // the component views of the allocations (live: after sizing; else all empty)
    void set_views(bool live);

    // the x transforms of the input into the row arrays, transposed into the spectrum arrays
    void forward_x_transposed(bool three_d);
    // the inverse of forward_x_transposed from the spectrum (or product) arrays c
    void inverse_x_transposed(cu_view<float2>* c[3], bool three_d);
    void inverse_2D(cu_view<float2>* c[3]);
    void inverse_3D(cu_view<float2>* c[3], bool z_transform);
    void store_output(cu_ptr<VEC3> In, cu_ptr<VEC3> In2, cu_ptr<VEC3> Out, cu_ptr<VEC3> Out2, cu_ptr<float> energy,
                      bool get_energy, bool add, cu_ptr<VEC3> H_display, cu_ptr<cuVEC<float>> energy_display);
};
