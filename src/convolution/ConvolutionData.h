#pragma once

// ConvolutionData: everything one CPU FFT convolution needs besides its kernel.
//
// The input lives on n cells; the transform grid N is zero-padded to 2n along every axis that is
// not periodic (N = n along a periodic one, N.z = 1 for a single layer). Only N.x/2+1 complex
// values are kept along x. Every transform is a one-dimensional FFTW line transform of the three
// interleaved vector components, run by each OpenMP thread on its own line buffers with the
// process-wide plans of FFTWPlans.h; data move between the scratch array F and the line buffers
// as whole ReIm3 entries.
//
// Embedded multiplication (the default): the kernel multiplication happens on the last forward
// line (y in 2D, z in 3D), followed at once by its inverse, so F never holds the full spectrum:
// (W, n.y, 1) in 2D, (W, N.y, n.z) in 3D, W = N.x/2+1. Without it, F receives the full forward
// spectrum (W, N.y, N.z), the owner forms the product in F2 (same size), and the inverse transform
// reads F2 (ForwardFFT_* and InverseFFT_* below).
//
// Both the Convolution template and its kernel class derive virtually from this class, so one
// object carries the sizes that the convolution steps and the kernel calculation share.
//
// Thread slots: one set of line buffers per OpenMP thread number. The slots are sized by
// omp_get_max_threads() when the dimensions are set and grown at the start of a convolution when
// more threads are in force; every parallel region runs with at most as many threads as slots.
//
// Unplanned state: a failed SetConvolutionDimensions leaves the object as constructed (no sizes,
// no buffers); every transform and convolution then does nothing (returns 0) until a later call
// succeeds.

#include <fftw3.h>
#include <omp.h>

#include <algorithm>
#include <vector>

#include "convolution/FFTWPlans.h"
#include "core/ErrorRecord.h"
#include "core/ReIm.h"
#include "core/VAL.h"
#include "core/VEC.h"

// The temporary lines and plans of a kernel calculation's transforms (KernelTensor_FFT3D): a real
// line of 3*max(N) doubles, a complex line of max(N.x/2+1, N.y, N.z) ReIm3, and the kept
// real-to-complex plans of lengths N.x, N.y, N.z over three interleaved components. Frees its
// lines when destroyed.
class KernelFFTLines {
public:
    double* real_line = nullptr;
    ReIm3* complex_line = nullptr;
    fftw_plan plan_x = nullptr, plan_y = nullptr, plan_z = nullptr;
    SZ3 N;

    KernelFFTLines() = default;
    KernelFFTLines(const KernelFFTLines&) = delete;
    KernelFFTLines& operator=(const KernelFFTLines&) = delete;
    ~KernelFFTLines() { free_lines(); }

    // Lines and plans for the padded grid N (zeroed lines); code 4 (context
    // "KernelFFTLines::Allocate") when memory or a plan cannot be had.
    ErrorRecord Allocate(const SZ3& N_);

    bool ready() const { return real_line && complex_line && plan_x && plan_y && plan_z; }

private:
    void free_lines();
};

class ConvolutionData {
public:
    // One thread slot's line buffers (FFTW-allocated; zeroed when made, and an input line only
    // ever receives its first n points, so its padding stays zero).
    struct LineBuffers {
        // input of the forward x transform: N.x points of three interleaved components
        double* line_x_in = nullptr;
        // input of the forward y transform: N.y entries
        ReIm3* line_y_in = nullptr;
        // input of the forward z transform: N.z entries
        ReIm3* line_z_in = nullptr;
        // output of every forward transform, place of the kernel multiplication, in-place line of
        // the inverse y and z transforms, input of the inverse x transform: max(W, N.y, N.z) entries
        ReIm3* line_out = nullptr;
        // output of the inverse x transform: N.x points of three interleaved components
        double* line_x_out = nullptr;
    };

    // number of thread slots (at least omp_get_max_threads() at the last sizing or convolution)
    int num_threads = 1;

    // cells of the input (and output) mesh
    SZ3 n;
    // cell size (m): read by the kernel calculations, compared by the owners
    DBL3 h;
    // zero-padded transform grid
    SZ3 N;
    // periodic images along x, y, z; 0: that axis is not periodic
    INT3 pbc_images;

    // first frequency-space scratch array
    VEC<ReIm3> F;
    // true: the kernel multiplication is done inside the last forward line transform
    bool embed_product = true;
    // second frequency-space scratch array (only without embedded multiplication)
    VEC<ReIm3> F2;

    // the kept process-wide plans of the current N (see FFTWPlans.h)
    fftw_plan plan_fwd_x = nullptr, plan_fwd_y = nullptr, plan_fwd_z = nullptr;
    fftw_plan plan_inv_x = nullptr, plan_inv_y = nullptr, plan_inv_z = nullptr;

    // line buffers of each thread slot
    std::vector<LineBuffers> thread_lines;

    // true once plans and line buffers exist for the current N
    bool fftw_plans_created = false;

public:
    ConvolutionData();
    virtual ~ConvolutionData();

    ConvolutionData(const ConvolutionData&) = delete;
    ConvolutionData& operator=(const ConvolutionData&) = delete;

    // Sets n, h, the multiplication mode and the periodic images, the padded grid, the scratch
    // arrays, the plans and the thread slots' line buffers. On failure (error code 4, context
    // "ConvolutionData::SetConvolutionDimensions") the object is left unplanned with no sizes.
    ErrorRecord SetConvolutionDimensions(SZ3 n_, DBL3 h_, bool embed_product_ = true, INT3 pbc_images_ = INT3());

    // Sizes F and F2 for the current N, n and multiplication mode (code 4, context
    // "ConvolutionData::AllocateScratchSpaces").
    ErrorRecord AllocateScratchSpaces();

    // Frees every thread slot's line buffers (the plans are kept by the process-wide store).
    void FreeFFTWPlans();

    // Sets every value of every line buffer of every thread slot to zero.
    void ZeroLineBuffers();

    // Kept complex values along x.
    size_t W() const { return N.x / 2 + 1; }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Separate passes, without embedded multiplication: the forward transform fills F with the
    // full spectrum of In (or of (In + In2)/2), element (kx, ky, kz) at kx + W*(ky + N.y*kz); the
    // owner forms its product in F2; the inverse transform turns F2 into the field H on the n
    // cells, sets (clearOut) or adds it into Out (and Out2), writes the module arrays when given
    // (field H, energy density -(mu0/2)*m*H) and returns the sum of m*H over the cells, m the
    // input of the cell (In, or (In + In2)/2), read before its cell of Out is written, so In may
    // be Out. The 2D or 3D form follows n.z. Nothing happens (result 0) on an embedded or
    // unplanned object.

    void ForwardFFT_2D(const VEC<DBL3>& In) { forward_spectrum(In, nullptr); }
    void ForwardFFT_3D(const VEC<DBL3>& In) { forward_spectrum(In, nullptr); }
    void ForwardFFT_2D_Averaged(const VEC<DBL3>& In, const VEC<DBL3>& In2) { forward_spectrum(In, &In2); }
    void ForwardFFT_3D_Averaged(const VEC<DBL3>& In, const VEC<DBL3>& In2) { forward_spectrum(In, &In2); }

    double InverseFFT(const VEC<DBL3>& In, VEC<DBL3>& Out, bool clearOut, VEC<DBL3>* pModule_Heff = nullptr,
                      VEC<double>* pModule_energy = nullptr)
    {
        return inverse_spectrum(In, nullptr, Out, nullptr, clearOut, pModule_Heff, pModule_energy);
    }
    double InverseFFT_Averaged(const VEC<DBL3>& In, const VEC<DBL3>& In2, VEC<DBL3>& Out, bool clearOut,
                               VEC<DBL3>* pModule_Heff = nullptr, VEC<double>* pModule_energy = nullptr)
    {
        return inverse_spectrum(In, &In2, Out, nullptr, clearOut, pModule_Heff, pModule_energy);
    }
    double InverseFFT_Averaged_Duplicated(const VEC<DBL3>& In, const VEC<DBL3>& In2, VEC<DBL3>& Out, VEC<DBL3>& Out2,
                                          bool clearOut, VEC<DBL3>* pModule_Heff = nullptr,
                                          VEC<double>* pModule_energy = nullptr)
    {
        return inverse_spectrum(In, &In2, Out, &Out2, clearOut, pModule_Heff, pModule_energy);
    }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Kernel calculations

    // Transforms a real 3-component kernel tensor T on the padded grid (N cells; used as scratch
    // and overwritten), each component even or odd along every axis, into K of size
    // (W, N.y/2+1, N.z/2+1): the real values of its spectrum at the non-negative frequencies.
    // Diagonal tensors (xx, yy, zz: even along every axis); off-diagonal ones (xy odd along x and
    // y, xz along x and z, yz along y and z), whose stored values are the real products of the two
    // odd axes' imaginary factors. Runs on the calling thread. False (nothing done) when the lines
    // were not made for this N or T and K do not have their sizes.
    bool KernelTensor_FFT3D(KernelFFTLines& lines, VEC<DBL3>& T, VEC<DBL3>& K, bool off_diagonal) const;

protected:
    //////////////////////////////////////////////////////////////////////////////////////////////
    // The convolution steps. Each is one OpenMP parallel region of at most nthreads threads (the
    // result of fit_thread_slots), in which every thread uses the line buffers of its own thread
    // number. F and F2 rows are indexed by their own y count (n.y for the embedded 2D F, else N.y).

    // Grows the thread slots to the thread count in force (when memory allows) and returns the
    // thread count every region of this convolution runs with.
    int fit_thread_slots();

    // x transform of the n.y rows of each of the n.z planes of In (or (In + In2)/2) into F.
    void forward_rows(const VEC<DBL3>& In, const VEC<DBL3>* In2, int nthreads);
    // y transform of the W columns of each of the n.z planes of F, all N.y values kept.
    void forward_columns(int nthreads);
    // z transform of every (kx, ky) line of F, the n.z input planes in, all N.z values kept.
    void forward_zlines(int nthreads);
    // inverse z transform of every (kx, ky) line of S, the first n.z values kept.
    void inverse_zlines(VEC<ReIm3>& S, int nthreads);
    // inverse y transform of the W columns of each of the n.z planes of S, the first n.y values kept.
    void inverse_columns(VEC<ReIm3>& S, int nthreads);
    // inverse x transform of the n.y rows of each of the n.z planes of S, and the output stage of
    // their cells; returns the sum of m*H.
    double inverse_rows(VEC<ReIm3>& S, const VEC<DBL3>& In, const VEC<DBL3>* In2, VEC<DBL3>& Out, VEC<DBL3>* Out2,
                        bool clearOut, VEC<DBL3>* pModule_Heff, VEC<double>* pModule_energy, int nthreads);

    // 2D embedded step: for each column kx of F, forward y transform of its n.y values, the
    // multiplication multiply(line, kx), inverse y transform, first n.y values back into F.
    template <typename Multiply>
    void embedded_columns(Multiply&& multiply, int nthreads);
    // 3D embedded step: for each (kx, ky) line of F, forward z transform of its n.z values, the
    // multiplication multiply(line, kx, ky), inverse z transform, first n.z values back into F.
    template <typename Multiply>
    void embedded_zlines(Multiply&& multiply, int nthreads);

    // The embedded convolution of In (or (In + In2)/2) with the multiplications given, finished
    // into Out (and Out2): the 2D or 3D steps by n.z. Result 0, nothing done, when unplanned.
    template <typename Multiply2D, typename Multiply3D>
    double convolute_embedded(Multiply2D&& multiply_2d, Multiply3D&& multiply_3d, const VEC<DBL3>& In,
                              const VEC<DBL3>* In2, VEC<DBL3>& Out, VEC<DBL3>* Out2, bool clearOut,
                              VEC<DBL3>* pModule_Heff, VEC<double>* pModule_energy);

private:
    void forward_spectrum(const VEC<DBL3>& In, const VEC<DBL3>* In2);
    double inverse_spectrum(const VEC<DBL3>& In, const VEC<DBL3>* In2, VEC<DBL3>& Out, VEC<DBL3>* Out2, bool clearOut,
                            VEC<DBL3>* pModule_Heff, VEC<double>* pModule_energy);

    // Makes the zeroed line buffers of one slot for the current N; false when FFTW cannot.
    bool allocate_slot(LineBuffers& lines) const;
    static void free_slot(LineBuffers& lines);
    // Back to the state of construction after a failed sizing.
    void set_unplanned();
};

//////////////////////////////////////////////////////////////////////////////////////////////////
// Embedded steps (templates: they call the kernel's multiplication on each line)

template <typename Multiply>
void ConvolutionData::embedded_columns(Multiply&& multiply, int nthreads)
{
    const int w = (int)W(), ny = (int)n.y;
    ReIm3* f = F.data();
#pragma omp parallel for schedule(static) num_threads(nthreads)
    for (int kx = 0; kx < w; kx++) {
        LineBuffers& lines = thread_lines[omp_get_thread_num()];
        for (int y = 0; y < ny; y++) lines.line_y_in[y] = f[kx + (size_t)y * w];
        fftw_execute_dft(plan_fwd_y, (fftw_complex*)lines.line_y_in, (fftw_complex*)lines.line_out);
        multiply(lines.line_out, kx);
        fftw_execute_dft(plan_inv_y, (fftw_complex*)lines.line_out, (fftw_complex*)lines.line_out);
        for (int y = 0; y < ny; y++) f[kx + (size_t)y * w] = lines.line_out[y];
    }
}

template <typename Multiply>
void ConvolutionData::embedded_zlines(Multiply&& multiply, int nthreads)
{
    const int w = (int)W(), nz = (int)n.z, Ny = (int)N.y;
    const size_t plane = (size_t)w * Ny;
    ReIm3* f = F.data();
#pragma omp parallel for schedule(static) num_threads(nthreads)
    for (int ky = 0; ky < Ny; ky++) {
        LineBuffers& lines = thread_lines[omp_get_thread_num()];
        for (int kx = 0; kx < w; kx++) {
            ReIm3* column = f + kx + (size_t)ky * w;
            for (int z = 0; z < nz; z++) lines.line_z_in[z] = column[z * plane];
            fftw_execute_dft(plan_fwd_z, (fftw_complex*)lines.line_z_in, (fftw_complex*)lines.line_out);
            multiply(lines.line_out, kx, ky);
            fftw_execute_dft(plan_inv_z, (fftw_complex*)lines.line_out, (fftw_complex*)lines.line_out);
            for (int z = 0; z < nz; z++) column[z * plane] = lines.line_out[z];
        }
    }
}

template <typename Multiply2D, typename Multiply3D>
double ConvolutionData::convolute_embedded(Multiply2D&& multiply_2d, Multiply3D&& multiply_3d, const VEC<DBL3>& In,
                                           const VEC<DBL3>* In2, VEC<DBL3>& Out, VEC<DBL3>* Out2, bool clearOut,
                                           VEC<DBL3>* pModule_Heff, VEC<double>* pModule_energy)
{
    if (!fftw_plans_created) return 0.0;
    int nthreads = fit_thread_slots();

    forward_rows(In, In2, nthreads);
    if (n.z == 1) {
        embedded_columns(multiply_2d, nthreads);
    }
    else {
        forward_columns(nthreads);
        embedded_zlines(multiply_3d, nthreads);
        inverse_columns(F, nthreads);
    }
    return inverse_rows(F, In, In2, Out, Out2, clearOut, pModule_Heff, pModule_energy, nthreads);
}
