#pragma once

// ConvolutionData: everything one CPU FFT convolution needs besides its kernel.
//
// The input lives on n cells; the transform grid N is zero-padded to 2n along every axis that is
// not periodic (N = n along a periodic one, N.z = 1 for a single layer). Only N.x/2+1 complex
// values are kept along x. F holds the three components of each frequency side by side (ReIm3),
// except on a 2D grid with embedded multiplication, whose rows hold them one after the other
// (split_rows); every transform is a one-dimensional FFTW line transform of lines held component by component,
// run by each OpenMP thread on its own buffers with the process-wide plans of FFTWPlans.h.
//
// Passes: the x transforms run row by row (only the n.y*n.z rows that hold input on the way in,
// and only those that are kept on the way out). The y and z transforms run on blocks of
// neighbouring lines (neighbouring kx; BLOCK_LINES along y, block_lines_z along z): each row of
// the block is one contiguous run of F, transposed into a small buffer where the lines lie one
// after the other, component by component (component c of line j at (3*j + c)*line_distance,
// the layout in which FFTW's line transforms run fastest), transformed there by one FFTW call and
// transposed back, so F is only ever read and written in contiguous runs. Only the input values
// of a zero-padded axis are copied in and only the kept values copied out. In 3D the x and y
// transforms of one z plane run one after the other on one thread while the plane is in cache
// (whole_planes); every thread owns whole planes or whole blocks, so no two threads write the
// same values.
//
// Slabs (a 3D grid whose (N.y, N.z) columns of a few kx fit in SLAB_BYTES, or of one or a few kx
// in LARGE_SLAB_BYTES): after the x transforms each thread takes whole slabs of slab_lines
// neighbouring kx and runs their y transforms, z transforms, kernel product and inverse z and y
// transforms in its own slab buffer, so F is read and written once between the forward and the
// inverse x transforms. On a large grid the y blocks and z blocks would pass over the whole padded
// spectrum three times more, each time out of memory; a slab of a few MB stays within the
// threads' shares of the last-level cache instead. The slab holds
// one y block per z plane: the y transforms write and read it directly, and one strided FFTW call
// runs all its z lines.
//
// A kernel may keep its values in block order (slab_kernel, arrange_in_slabs): the values of the
// kx of one z block (or slab) lie together, in runs in the order its product reads them.
//
// Embedded multiplication (the default): the kernel multiplication happens on each block of the
// last forward transform (y in 2D, z in 3D), followed at once by its inverse, so F never holds the
// full spectrum: (W, n.y, 1) in 2D, (W, N.y, n.z) in 3D, W = N.x/2+1. Without it, F receives the
// full forward spectrum (W, N.y, N.z), the owner forms the product in F2 (same size), and the
// inverse transform reads F2 (ForwardFFT_* and InverseFFT_* below).
//
// Both the Convolution template and its kernel class derive virtually from this class, so one
// object carries the sizes that the convolution steps and the kernel calculation share.
//
// Thread slots: one set of line and block buffers per OpenMP thread number. The slots are sized by
// omp_get_max_threads() when the dimensions are set and grown at the start of a convolution when
// more threads are in force; every parallel region runs with at most as many threads as slots.
//
// Plans: sizing fetches none. The plans of the current N, for the passes the object runs, are
// fetched by PlanTransforms, which the owners call when they initialise, and otherwise by the
// first convolution after a sizing; so a set-up that sizes a convolution several times (every
// command that changes a mesh's geometry) plans only the size that finally runs.
//
// Unplanned state: a failed SetConvolutionDimensions or PlanTransforms leaves the object as
// constructed (no sizes, no buffers); every transform and convolution then does nothing (returns
// 0) until a later sizing succeeds.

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
// line of 3*max(N) doubles, a complex line of max(N.x/2+1, N.y, N.z) ReIm3, and the kept one-off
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

// Asks for huge pages under the whole 2 MB pages of a large array whose values are all zero (or of
// no interest): the transforms and products along z read such arrays a plane apart, one small page
// per read otherwise. Its pages are given back and come again zeroed, so the values read zero
// afterwards. Nothing happens where the system has no such advice.
void advise_huge_pages(void* data, size_t bytes);

class ConvolutionData {
public:
    // Lines of one block of the y transforms, and of the z transforms at least (short z lines
    // take more per block, up to BLOCK_LINES_MAX, so that one FFTW call has work enough).
    static constexpr int BLOCK_LINES = 8;
    static constexpr int BLOCK_LINES_MAX = 64;
    // largest slab of a few-plane 3D grid (bytes): within a core's share of the cache
    static constexpr size_t SLAB_BYTES = 512 * 1024;
    // largest slab of a grid with no slab in SLAB_BYTES (bytes): within a core's share of the
    // last-level cache, where the slab's passes still cost far less than three more passes over F
    static constexpr size_t LARGE_SLAB_BYTES = 4 * 1024 * 1024;

    // One thread slot's line and block buffers (FFTW-allocated; zeroed when made, and an input
    // line or block only ever receives its first n points, so its padding stays zero). Every
    // buffer holds its three components one after the other (component by component).
    struct LineBuffers {
        // input of the forward x transform: three lines of N.x points
        double* line_x_in = nullptr;
        // output of the forward x transform and input of the inverse x transform: three lines of W
        // values
        ReIm* line_out = nullptr;
        // output of the inverse x transform: three lines of N.x points
        double* line_x_out = nullptr;
        // input of the forward y transform of a block: BLOCK_LINES lines of N.y entries
        ReIm* block_y_in = nullptr;
        // input of the forward z transform of a block: block_lines_z lines of N.z entries
        ReIm* block_z_in = nullptr;
        // output of a forward block transform and place of the kernel multiplication (BLOCK_LINES
        // lines of N.y entries or block_lines_z lines of N.z entries), and the output of the
        // inverse transform of a block (block_back, the same size)
        ReIm* block_out = nullptr;
        ReIm* block_back = nullptr;
        // a block in the interleaved form (line j at j*length) for a kernel without the
        // component-by-component product
        ReIm3* block_interleaved = nullptr;
        // the slab of a few-plane 3D grid (slab_lines > 0): N.z planes of one y block each,
        // component c of kx0 + j at (z, ky) at slab + (3*(z*width + j) + c)*line_distance_y + ky
        ReIm* slab = nullptr;
        // the thread's share of a convolution's sum of m*H (a cache line of its own: the threads
        // add to their shares row after row)
        alignas(64) double sum = 0.0;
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

    // the kept process-wide plans of the current N (see FFTWPlans.h), fetched by PlanTransforms
    // for the passes the object runs (null until then and for other passes): the x lines
    fftw_plan plan_fwd_x = nullptr, plan_inv_x = nullptr;
    // blocks of BLOCK_LINES lines along y and block_lines_z along z (3D grids), and the last,
    // narrower block of each (null when W is a multiple of the block's width); not on slabs
    fftw_plan plan_fwd_y_block = nullptr, plan_inv_y_block = nullptr, plan_fwd_z_block = nullptr,
              plan_inv_z_block = nullptr;
    fftw_plan plan_fwd_y_tail = nullptr, plan_inv_y_tail = nullptr, plan_fwd_z_tail = nullptr,
              plan_inv_z_tail = nullptr;

    // line buffers of each thread slot
    std::vector<LineBuffers> thread_lines;

    // lines of one block of the z transforms for the current N
    int block_lines_z = BLOCK_LINES;
    // distance of neighbouring lines in the blocks and slabs (component_line_distance of N.y and
    // N.z): component c of line j of a block at (3*j + c)*line_distance
    size_t line_distance_y = 0, line_distance_z = 0;

    // largest slab of this object (bytes), read by each sizing: SLAB_BYTES, 0 for no slabs; and
    // the largest slab where none fits in slab_bytes: LARGE_SLAB_BYTES, 0 for none
    size_t slab_bytes = SLAB_BYTES;
    size_t large_slab_bytes = LARGE_SLAB_BYTES;
    // the size of F (bytes) from which forward_rows writes interleaved rows past the cache
    static constexpr size_t STREAM_BYTES = 8 * 1024 * 1024;
    size_t stream_bytes = STREAM_BYTES;
    // Few-plane 3D grids: the y and z transforms of slab_lines neighbouring kx run on one thread
    // through its slab (0: no slabs for this N); the plans of a full slab [0] and of the narrower
    // last one [1] (null when W is a multiple of slab_lines).
    int slab_lines = 0;
    // Set by a kernel that stores its values in block order (slab_offset, kernel_block_lines):
    // the 3D embedded convolution then runs on slabs where there are slabs. Cleared by every
    // sizing.
    bool slab_kernel = false;
    fftw_plan plan_fwd_y_slab[2] = {}, plan_inv_y_slab[2] = {}, plan_fwd_z_slab[2] = {}, plan_inv_z_slab[2] = {};

    // true once the object is sized for the current N: scratch arrays and line buffers exist
    bool fftw_plans_created = false;
    // the plans of the blocks, or of the slabs, are fetched for the current N (with the x lines)
    bool blocks_planned = false, slabs_planned = false;

public:
    ConvolutionData();
    virtual ~ConvolutionData();

    ConvolutionData(const ConvolutionData&) = delete;
    ConvolutionData& operator=(const ConvolutionData&) = delete;

    // Sets n, h, the multiplication mode and the periodic images, the padded grid, the scratch
    // arrays and the thread slots' line buffers. On failure (error code 4, context
    // "ConvolutionData::SetConvolutionDimensions") the object is left unplanned with no sizes.
    // Nothing is planned here: a set-up that sizes a convolution several times before it runs
    // plans only the size that runs.
    ErrorRecord SetConvolutionDimensions(SZ3 n_, DBL3 h_, bool embed_product_ = true, INT3 pbc_images_ = INT3());

    // Fetches the plans of the passes the object runs now (planning those the process does not
    // hold yet): the x lines and the blocks, or the slabs when the kernel is in block order (so
    // the kernel calculation comes first); nothing to do when they are fetched already, or on an
    // unsized object. Owners call it when they initialise, so that a plan that cannot be had is
    // reported there; a convolution of a sized object calls it otherwise. On failure (code 4,
    // context "ConvolutionData::PlanTransforms") the object is left unplanned with no sizes.
    ErrorRecord PlanTransforms();

    // Sizes F and F2 for the current N, n and multiplication mode (code 4, context
    // "ConvolutionData::AllocateScratchSpaces").
    ErrorRecord AllocateScratchSpaces();

    // Frees every thread slot's line buffers and forgets the plans (the process-wide store keeps
    // them).
    void FreeFFTWPlans();

    // Sets every value of every line buffer of every thread slot to zero.
    void ZeroLineBuffers();

    // True when the plans of the passes the object runs now are fetched.
    bool transforms_planned() const { return slab_path() ? slabs_planned : blocks_planned; }

    // True when the embedded convolution runs on slabs (a few-plane 3D grid with slabs and a
    // kernel in block order).
    bool slab_path() const { return n.z > 1 && slab_lines && slab_kernel; }

    // Kept complex values along x.
    size_t W() const { return N.x / 2 + 1; }

    // The kx of one block of the 3D embedded product: slab_lines on slabs, else block_lines_z.
    int kernel_block_lines() const { return slab_lines ? slab_lines : block_lines_z; }
    // The block order of (W, hy, hz) kernel values: the values of kx0 .. kx0+width-1 of one block
    // (kernel_block_lines wide) lie together, in runs as the products read them: each (ky, kx)
    // line of kz values in one run for z blocks, entry (kx, ky, kz) at
    // slab_offset(kx0, hy, hz) + (ky*width + kx - kx0)*hz + kz; each (kz, kx) line of ky values
    // in one run on slabs, entry (kx, ky, kz) at slab_offset(kx0, hy, hz) + ((kx - kx0)*hz + kz)*hy + ky.
    size_t slab_offset(int kx0, size_t hy, size_t hz) const { return (size_t)kx0 * hy * hz; }
    // Copies (W, hy, hz) kernel values (kx fastest, then ky, then kz) in block order into every
    // `parts`-th entry of out from entry `part` on (so that several kernels interleave).
    template <typename Value>
    void arrange_in_slabs(const Value* values, size_t hy, size_t hz, Value* out, int parts, int part) const;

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
    // The convolution steps. A whole convolution is one OpenMP parallel region of at most nthreads
    // threads (the result of fit_thread_slots); each step is called by every thread of that region
    // and shares its work out with worksharing loops, every thread using the buffers of its own
    // thread number. A step ends with a barrier (all its values written before the next step reads
    // them) unless it is the last of the region (noted). F and F2 rows are indexed by their own y
    // count (n.y for the embedded 2D F, else N.y).

    // The output stage of the inverse x transform: scale 1/(N.x*N.y*N.z), the (averaged) input
    // read before its cell of Out is written, Out (and Out2) set or added, the module arrays.
    struct OutputStage {
        double scale = 1.0;
        const DBL3* in = nullptr;
        const DBL3* in2 = nullptr;
        DBL3* out = nullptr;
        DBL3* out2 = nullptr;
        bool clearOut = true;
        DBL3* module_H = nullptr;
        double* module_energy = nullptr;
    };

    // Grows the thread slots to the thread count in force (when memory allows) and returns the
    // thread count every region of this convolution runs with.
    int fit_thread_slots();

    // True when the passes over z planes give each thread whole planes: one thread, or enough
    // planes that the threads' shares are nearly equal.
    bool whole_planes(int nthreads) const { return nthreads == 1 || (int)n.z >= 4 * nthreads; }

    // Blocks of `lines` neighbouring kx (the last one narrower): BLOCK_LINES along y,
    // block_lines_z along z.
    int blocks(int lines) const { return (int)((W() + lines - 1) / lines); }
    int block_width(int block, int lines) const { return std::min(lines, (int)W() - block * lines); }

    // Forward x transform of input row r (y + n.y*z) of In (or (In + In2)/2) into its row of F;
    // stream: written past the cache (interleaved rows only; the writer fences before others read).
    void forward_row(LineBuffers& lines, const DBL3* in, const DBL3* in2, int r, bool stream);
    // The x transforms of the n.y*n.z input rows into F; a large F (stream_rows) is written past
    // the cache, since the next step reads it only after all of it is written.
    void forward_rows(const VEC<DBL3>& In, const VEC<DBL3>* In2);
    // Forward x and y transforms of the n.z input planes into F (all N.y values of every column
    // kept): plane by plane with whole_planes, else all rows and then all columns.
    void forward_planes(const VEC<DBL3>& In, const VEC<DBL3>* In2, int nthreads);
    // Inverse y (when columns is set; the embedded 2D grid holds its columns transformed back
    // already) and x transforms of the n.z planes of S (the first n.y values of every column) and
    // the output stage of their cells; each thread adds its cells' m*H to its slot's sum. The last
    // step of a region: no barrier of its own.
    void inverse_planes(VEC<ReIm3>& S, const OutputStage& stage, bool columns, int nthreads);
    // The slots' sums of m*H set to zero before a region (result 0), and added in thread order
    // after it, so that a run gives the same sum bit for bit every time.
    double start_sums(int nthreads);
    double thread_sums(int nthreads) const;
    // Inverse x transform of row r (y + n.y*z) of S and the output stage of its cells.
    double inverse_row(LineBuffers& lines, ReIm3* s, size_t Sy, int r, const OutputStage& stage);
    OutputStage output_stage(const VEC<DBL3>& In, const VEC<DBL3>* In2, VEC<DBL3>& Out, VEC<DBL3>* Out2,
                             bool clearOut, VEC<DBL3>* pModule_Heff, VEC<double>* pModule_energy) const;

    // Block steps of the `width` lines kx0 .. kx0+width-1 of the rows row0 + r*stride (r along
    // the transformed axis; y: row stride W; z: plane stride). The forward one copies the n input
    // values of every line in and leaves the N transformed values in block_out; the inverse one
    // transforms block_out into block_back. Both in the block layout (component c of line j at
    // (3*j + c)*length).
    void forward_block_y(LineBuffers& lines, const ReIm3* row0, int kx0, size_t stride, int width) const;
    void forward_block_z(LineBuffers& lines, const ReIm3* row0, int kx0, size_t stride, int width) const;
    void inverse_block_y(LineBuffers& lines, int width) const;
    void inverse_block_z(LineBuffers& lines, int width) const;
    // Copies the first `rows` entries of the block's lines (`length` apart) between a block and
    // the rows of F (or F2): entries kx0 .. kx0+width-1 of the rows row0 + r*stride (r < rows), in
    // the layout of those rows (split_rows). copy_rows_to_block fills any block, load_block
    // block_out; store_block writes a block (block_out or block_back) back into the rows.
    void copy_rows_to_block(ReIm* block, const ReIm3* row0, int kx0, size_t stride, int rows, int width,
                            size_t length) const;
    void load_block(LineBuffers& lines, const ReIm3* row0, int kx0, size_t stride, int rows, int width,
                    size_t length) const;
    void store_block(const ReIm* block, ReIm3* row0, int kx0, size_t stride, int rows, int width, size_t length) const;
    // The rows of F hold their components one after the other (component c of entry kx at
    // c*W + kx, in ReIm) on a 2D grid with embedded multiplication, where only the transforms read
    // them: the x transforms then write and read them directly. Otherwise the rows are
    // interleaved: the owner's product reads them without embedded multiplication, and in 3D the
    // z blocks read a run of 3*width values per row more cheaply than three runs of width.
    bool split_rows() const { return embed_product && n.z == 1; }
    // Interleaved rows of a spectrum far larger than a core's share of the cache (stream_bytes
    // and more) are written past the cache by forward_rows.
    bool stream_rows() const { return !split_rows() && F.linear_size() * sizeof(ReIm3) >= stream_bytes; }
    // A block (lines `distance` apart, entries `stride` apart) between its layout and the
    // interleaved one (line j at j*length).
    static void block_to_interleaved(const ReIm* block, size_t distance, size_t stride, ReIm3* out, int width,
                                     size_t length);
    static void interleaved_to_block(const ReIm3* in, ReIm* block, size_t distance, size_t stride, int width,
                                     size_t length);

    // 2D embedded step: for each block of columns of F, forward y transform of its n.y values, the
    // multiplication multiply(block, scratch, kx0, width) of the block's columns (block layout,
    // scratch: the slot's block_interleaved), inverse y transform, first n.y values back into F.
    template <typename Multiply>
    void embedded_columns(Multiply&& multiply);
    // 3D embedded step on slabs: for each slab of slab_lines columns of kx, forward y transforms of
    // its n.z planes into the slab, forward z transforms of the whole slab, the multiplication
    // multiply(slab, scratch, kx0, width) of the whole slab, inverse z transforms, inverse y transforms, first n.y
    // values of every column back into F: F is read and written once between the x transforms.
    template <typename Multiply>
    void embedded_slabs(Multiply&& multiply);
    // The y transforms of one slab: F's columns kx0 .. kx0+width-1 of the n.z planes into the
    // slab's lines (zero padding included), and back.
    void slab_forward_y(LineBuffers& lines, int kx0, int width) const;
    void slab_inverse_y(LineBuffers& lines, int kx0, int width);
    // 3D embedded step: for each block of (kx, ky) lines of F, forward z transform of its n.z
    // values, the multiplication multiply(block, distance, stride, scratch, kx0, width, ky) of the
    // block's lines (component c of line j, entry kz at block + (3*j + c)*distance + kz*stride),
    // inverse z transform, first n.z values back into F.
    template <typename Multiply>
    void embedded_zlines(Multiply&& multiply);

    // The embedded convolution of In (or (In + In2)/2) with the multiplications given, finished
    // into Out (and Out2): the 2D or 3D steps by n.z. Result 0, nothing done, when unplanned.
    template <typename Multiply2D, typename Multiply3D, typename MultiplySlab>
    double convolute_embedded(Multiply2D&& multiply_2d, Multiply3D&& multiply_3d, MultiplySlab&& multiply_slab,
                              const VEC<DBL3>& In,
                              const VEC<DBL3>* In2, VEC<DBL3>& Out, VEC<DBL3>* Out2, bool clearOut,
                              VEC<DBL3>* pModule_Heff, VEC<double>* pModule_energy);

private:
    void forward_spectrum(const VEC<DBL3>& In, const VEC<DBL3>* In2);
    double inverse_spectrum(const VEC<DBL3>& In, const VEC<DBL3>* In2, VEC<DBL3>& Out, VEC<DBL3>* Out2, bool clearOut,
                            VEC<DBL3>* pModule_Heff, VEC<double>* pModule_energy);

    // Slab width for the current N (none for 2D, separate passes or too many planes).
    void size_slabs();
    // The plans of the blocks along y (and z on 3D grids); false when a plan cannot be had.
    bool plan_blocks();
    // The slabs' plans; false without slabs or when a plan cannot be had.
    bool plan_slabs();
    // The plan pointers set to null.
    void forget_plans();
    // True when the plans are fetched, fetching them now when they are not (false when they
    // cannot be had). Called outside parallel regions.
    bool planned()
    {
        if (!transforms_planned()) (void)PlanTransforms();
        return transforms_planned();
    }
    // Makes the zeroed line buffers of one slot for the current N; false when FFTW cannot.
    bool allocate_slot(LineBuffers& lines) const;
    static void free_slot(LineBuffers& lines);
    // Back to the state of construction after a failed sizing.
    void set_unplanned();
};

//////////////////////////////////////////////////////////////////////////////////////////////////
// Embedded steps (templates: they call the kernel's multiplication on each line)

template <typename Multiply>
void ConvolutionData::embedded_columns(Multiply&& multiply)
{
    const int w = (int)W(), ny = (int)n.y, count = blocks(BLOCK_LINES);
    ReIm3* f = F.data();
#pragma omp for schedule(static)
    for (int block = 0; block < count; block++) {
        LineBuffers& lines = thread_lines[omp_get_thread_num()];
        const int kx0 = block * BLOCK_LINES, width = block_width(block, BLOCK_LINES);
        forward_block_y(lines, f, kx0, (size_t)w, width);
        multiply(lines.block_out, lines.block_interleaved, kx0, width);
        inverse_block_y(lines, width);
        store_block(lines.block_back, f, kx0, (size_t)w, ny, width, line_distance_y);
    }
}

template <typename Multiply>
void ConvolutionData::embedded_zlines(Multiply&& multiply)
{
    const int w = (int)W(), nz = (int)n.z, Ny = (int)N.y, bz = block_lines_z, count = blocks(bz);
    const size_t plane = (size_t)w * Ny;
    ReIm3* f = F.data();
    // the rows ky and N.y - ky read the same kernel values: one thread takes both in turn, so
    // the second reads them from cache
    const int pairs = Ny / 2 + 1, items = pairs * count;
#pragma omp for schedule(static)
    for (int item = 0; item < items; item++) {
        LineBuffers& lines = thread_lines[omp_get_thread_num()];
        const int ky_s = item / count, block = item % count;
        const int kx0 = block * bz, width = block_width(block, bz);
        const int mirror = Ny - ky_s, rows = ky_s > 0 && mirror > ky_s ? 2 : 1;
        for (int row = 0; row < rows; row++) {
            const int ky = row ? mirror : ky_s;
            ReIm3* row0 = f + (size_t)ky * w;
            forward_block_z(lines, row0, kx0, plane, width);
            multiply(lines.block_out, line_distance_z, size_t(1), lines.block_interleaved, kx0, width, ky);
            inverse_block_z(lines, width);
            store_block(lines.block_back, row0, kx0, plane, nz, width, line_distance_z);
        }
    }
}

template <typename Value>
void ConvolutionData::arrange_in_slabs(const Value* values, size_t hy, size_t hz, Value* out, int parts, int part) const
{
    const int w = (int)W(), sw = std::max(1, kernel_block_lines());
    for (int kx0 = 0; kx0 < w; kx0 += sw) {
        const int width = std::min(sw, w - kx0);
        Value* slab = out + slab_offset(kx0, hy, hz) * parts + part;
        for (size_t kz = 0; kz < hz; kz++)
            for (size_t ky = 0; ky < hy; ky++)
                for (int j = 0; j < width; j++) {
                    const size_t at = slab_lines ? (j * hz + kz) * hy + ky : (ky * width + j) * hz + kz;
                    slab[at * parts] = values[kx0 + j + (size_t)w * (ky + hy * kz)];
                }
    }
}

template <typename Multiply>
void ConvolutionData::embedded_slabs(Multiply&& multiply)
{
    const int sw = slab_lines, count = blocks(sw);
    // last slab first: the static schedule gives the first threads one slab more than the rest,
    // and the narrower last slab is then one of them
#pragma omp for schedule(static)
    for (int item = 0; item < count; item++) {
        const int block = count - 1 - item;
        LineBuffers& lines = thread_lines[omp_get_thread_num()];
        const int kx0 = block * sw, width = block_width(block, sw), narrow = width < sw ? 1 : 0;
        fftw_complex* slab = reinterpret_cast<fftw_complex*>(lines.slab);
        slab_forward_y(lines, kx0, width);
        fftw_execute_dft(plan_fwd_z_slab[narrow], slab, slab);
        multiply(lines.slab, lines.block_interleaved, kx0, width);
        fftw_execute_dft(plan_inv_z_slab[narrow], slab, slab);
        slab_inverse_y(lines, kx0, width);
    }
}

template <typename Multiply2D, typename Multiply3D, typename MultiplySlab>
double ConvolutionData::convolute_embedded(Multiply2D&& multiply_2d, Multiply3D&& multiply_3d,
                                           MultiplySlab&& multiply_slab, const VEC<DBL3>& In,
                                           const VEC<DBL3>* In2, VEC<DBL3>& Out, VEC<DBL3>* Out2, bool clearOut,
                                           VEC<DBL3>* pModule_Heff, VEC<double>* pModule_energy)
{
    if (!fftw_plans_created || !planned()) return 0.0;
    const int nthreads = fit_thread_slots();
    const bool slabs = slab_path();
    const OutputStage stage = output_stage(In, In2, Out, Out2, clearOut, pModule_Heff, pModule_energy);
    start_sums(nthreads);
    // one region for the whole convolution: its steps are separated by barriers only
#pragma omp parallel num_threads(nthreads)
    {
        if (n.z == 1) {
            forward_rows(In, In2);
            embedded_columns(multiply_2d);
        }
        else if (slabs) {
            forward_rows(In, In2);
            embedded_slabs(multiply_slab);
        }
        else {
            forward_planes(In, In2, nthreads);
            embedded_zlines(multiply_3d);
        }
        inverse_planes(F, stage, n.z > 1 && !slabs, nthreads);
    }
    return thread_sums(nthreads);
}
