#include "convolution/ConvolutionData.h"
#include "core/CellThreads.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#ifdef __linux__
#include <sys/mman.h>
#endif

// Lines move between the cell arrays, the scratch arrays and FFTW's buffers as raw memory.
static_assert(sizeof(DBL3) == 3 * sizeof(double) && std::is_standard_layout_v<DBL3>);
static_assert(sizeof(ReIm3) == 3 * sizeof(fftw_complex) && std::is_standard_layout_v<ReIm3>);

namespace {

constexpr double MU0_HALF = 6.283185307179586e-7;

inline fftw_complex* as_complex(ReIm3* p) { return reinterpret_cast<fftw_complex*>(p); }

// Sizes a scratch array; its values are of no interest, so an array of another size is released
// before the new one is allocated.
bool size_scratch(VEC<ReIm3>& S, const SZ3& size)
{
    if (S.size() == size && S.linear_size() == S.get_vector().size()) return true;
    S.clear_and_shrink();
    if (!S.resize(size)) return false;
    advise_huge_pages(S.data(), S.get_vector().size() * sizeof(ReIm3));
    return true;
}

}  // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////
// Huge pages

void advise_huge_pages(void* data, size_t bytes)
{
#ifdef __linux__
    constexpr uintptr_t huge = 2u << 20;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data), end = begin + bytes;
    const uintptr_t first = (begin + huge - 1) & ~(huge - 1), last = end & ~(huge - 1);
    if (last <= first) return;
    void* start = reinterpret_cast<void*>(first);
    // the pages touched already go back and come again, zeroed, as huge pages where there are any
    if (madvise(start, last - first, MADV_HUGEPAGE) == 0) madvise(start, last - first, MADV_DONTNEED);
#else
    (void)data;
    (void)bytes;
#endif
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// KernelFFTLines

ErrorRecord KernelFFTLines::Allocate(const SZ3& N_)
{
    ErrorRecord error("KernelFFTLines::Allocate");
    free_lines();
    N = N_;
    size_t longest = std::max({N.x, N.y, N.z});
    size_t complex_entries = std::max({N.x / 2 + 1, N.y, N.z});
    real_line = fftw_alloc_real(3 * longest);
    complex_line = reinterpret_cast<ReIm3*>(fftw_alloc_complex(3 * complex_entries));
    plan_x = fftw_line_plan(FFTLineKind::RealToComplex, (int)N.x);
    plan_y = fftw_line_plan(FFTLineKind::RealToComplex, (int)N.y);
    plan_z = fftw_line_plan(FFTLineKind::RealToComplex, (int)N.z);
    if (!ready()) {
        free_lines();
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    std::memset(real_line, 0, 3 * longest * sizeof(double));
    std::memset((void*)complex_line, 0, complex_entries * sizeof(ReIm3));
    return error;
}

void KernelFFTLines::free_lines()
{
    fftw_free(real_line);
    fftw_free(complex_line);
    real_line = nullptr;
    complex_line = nullptr;
    plan_x = plan_y = plan_z = nullptr;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Construction and sizing

ConvolutionData::ConvolutionData() : num_threads(std::max(1, omp_get_max_threads()))
{
    thread_lines.resize((size_t)num_threads);
}

ConvolutionData::~ConvolutionData() { FreeFFTWPlans(); }

ErrorRecord ConvolutionData::SetConvolutionDimensions(SZ3 n_, DBL3 h_, bool embed_product_, INT3 pbc_images_)
{
    ErrorRecord error("ConvolutionData::SetConvolutionDimensions");

    pbc_images = pbc_images_;
    embed_product = embed_product_;
    n = n_;
    h = h_;

    N = SZ3(1, 1, 1);
    N.x = pbc_images.x ? n.x : 2 * n.x;
    N.y = pbc_images.y ? n.y : 2 * n.y;
    if (n.z > 1) N.z = pbc_images.z ? n.z : 2 * n.z;

    // lines and plans index with int: every length must fit
    constexpr size_t int_limit = 2147483647;
    if (n.dim() == 0 || N.x > int_limit || N.y > int_limit || N.z > int_limit) {
        set_unplanned();
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }

    ErrorRecord scratch = AllocateScratchSpaces();
    if (scratch) {
        set_unplanned();
        error = scratch;
        return error;
    }

    FreeFFTWPlans();

    plan_fwd_x = fftw_line_plan(FFTLineKind::RealToComplex, (int)N.x);
    plan_fwd_y = fftw_line_plan(FFTLineKind::ComplexForward, (int)N.y);
    plan_fwd_z = fftw_line_plan(FFTLineKind::ComplexForward, (int)N.z);
    plan_inv_z = fftw_line_plan(FFTLineKind::ComplexInverse, (int)N.z, 3, true);
    plan_inv_y = fftw_line_plan(FFTLineKind::ComplexInverse, (int)N.y, 3, true);
    plan_inv_x = fftw_line_plan(FFTLineKind::ComplexToReal, (int)N.x);
    // blocks of lines of three components, and the narrower last block of each axis; a z block
    // holds about 1024 entries, BLOCK_LINES to BLOCK_LINES_MAX lines
    block_lines_z = (int)std::clamp<size_t>(1024 / N.z, BLOCK_LINES, BLOCK_LINES_MAX);
    const int tail_y = (int)(W() % BLOCK_LINES), tail_z = (int)(W() % block_lines_z);
    plan_fwd_y_block = fftw_line_plan(FFTLineKind::ComplexForward, (int)N.y, 3, false, BLOCK_LINES);
    plan_inv_y_block = fftw_line_plan(FFTLineKind::ComplexInverse, (int)N.y, 3, true, BLOCK_LINES);
    plan_fwd_z_block = fftw_line_plan(FFTLineKind::ComplexForward, (int)N.z, 3, false, block_lines_z);
    plan_inv_z_block = fftw_line_plan(FFTLineKind::ComplexInverse, (int)N.z, 3, true, block_lines_z);
    bool tails_ok = true;
    if (tail_y) {
        plan_fwd_y_tail = fftw_line_plan(FFTLineKind::ComplexForward, (int)N.y, 3, false, tail_y);
        plan_inv_y_tail = fftw_line_plan(FFTLineKind::ComplexInverse, (int)N.y, 3, true, tail_y);
        tails_ok = plan_fwd_y_tail && plan_inv_y_tail;
    }
    if (tail_z) {
        plan_fwd_z_tail = fftw_line_plan(FFTLineKind::ComplexForward, (int)N.z, 3, false, tail_z);
        plan_inv_z_tail = fftw_line_plan(FFTLineKind::ComplexInverse, (int)N.z, 3, true, tail_z);
        tails_ok = tails_ok && plan_fwd_z_tail && plan_inv_z_tail;
    }
    if (!plan_slabs()) tails_ok = false;
    if (!plan_fwd_x || !plan_fwd_y || !plan_fwd_z || !plan_inv_x || !plan_inv_y || !plan_inv_z || !plan_fwd_y_block ||
        !plan_inv_y_block || !plan_fwd_z_block || !plan_inv_z_block || !tails_ok) {
        set_unplanned();
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }

    // one slot per thread in force now; more are added when a convolution meets more threads
    int slots = std::max(1, omp_get_max_threads());
    try {
        thread_lines.resize((size_t)slots);
    }
    catch (...) {
        set_unplanned();
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    num_threads = slots;
    for (LineBuffers& lines : thread_lines) {
        if (!allocate_slot(lines)) {
            set_unplanned();
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        }
    }

    fftw_plans_created = true;
    return error;
}

ErrorRecord ConvolutionData::AllocateScratchSpaces()
{
    ErrorRecord error("ConvolutionData::AllocateScratchSpaces");

    SZ3 size;
    if (embed_product) size = n.z > 1 ? SZ3(W(), N.y, n.z) : SZ3(W(), n.y, 1);
    else size = n.z > 1 ? SZ3(W(), N.y, N.z) : SZ3(W(), N.y, 1);

    if (!size_scratch(F, size)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    if (embed_product) {
        F2.clear_and_shrink();
        return error;
    }
    if (!size_scratch(F2, size)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    return error;
}

bool ConvolutionData::plan_slabs()
{
    slab_lines = slab_group = 0;
    slab_kernel = false;
    if (n.z == 1 || !embed_product) return true;
    // a slab of every (ky, z) of its kx stays within a core's cache: few planes only
    const size_t per_kx = N.y * N.z * sizeof(ReIm3);
    size_t lines = SLAB_BYTES / per_kx;
    if (!lines) return true;
    int sw = 1;
    while (2 * sw <= BLOCK_LINES && (size_t)(2 * sw) <= lines) sw *= 2;
    // ky values per z block: a power of two dividing N.y, at most block_lines_z lines per block
    int gy = 1;
    while (2 * gy * sw <= block_lines_z && N.y % (size_t)(2 * gy) == 0) gy *= 2;
    slab_lines = sw;
    slab_group = gy;
    const int widths[2] = {sw, (int)(W() % (size_t)sw)};
    for (int k = 0; k < 2; k++) {
        if (!widths[k]) continue;
        plan_fwd_y_slab[k] = fftw_line_plan(FFTLineKind::ComplexForward, (int)N.y, 3, false, widths[k]);
        plan_inv_y_slab[k] = fftw_line_plan(FFTLineKind::ComplexInverse, (int)N.y, 3, true, widths[k]);
        plan_fwd_z_slab[k] = fftw_line_plan(FFTLineKind::ComplexForward, (int)N.z, 3, true, gy * widths[k]);
        plan_inv_z_slab[k] = fftw_line_plan(FFTLineKind::ComplexInverse, (int)N.z, 3, true, gy * widths[k]);
        if (!plan_fwd_y_slab[k] || !plan_inv_y_slab[k] || !plan_fwd_z_slab[k] || !plan_inv_z_slab[k]) return false;
    }
    return true;
}

void ConvolutionData::FreeFFTWPlans()
{
    for (LineBuffers& lines : thread_lines) free_slot(lines);
    plan_fwd_x = plan_fwd_y = plan_fwd_z = nullptr;
    plan_inv_x = plan_inv_y = plan_inv_z = nullptr;
    plan_fwd_y_block = plan_inv_y_block = plan_fwd_z_block = plan_inv_z_block = nullptr;
    plan_fwd_y_tail = plan_inv_y_tail = plan_fwd_z_tail = plan_inv_z_tail = nullptr;
    for (int k = 0; k < 2; k++) plan_fwd_y_slab[k] = plan_inv_y_slab[k] = plan_fwd_z_slab[k] = plan_inv_z_slab[k] = nullptr;
    slab_lines = slab_group = 0;
    slab_kernel = false;
    fftw_plans_created = false;
}

namespace {

// entries of each buffer of a thread slot, in the order of LineBuffers
struct SlotSizes {
    size_t x_points, y_line, z_line, out_line, y_block, z_block, out_block, slab;
    SlotSizes(const SZ3& N, size_t w, size_t block_y, size_t block_z, size_t slab_lines)
        : x_points(3 * N.x), y_line(N.y), z_line(N.z), out_line(std::max({w, N.y, N.z})), y_block(N.y * block_y),
          z_block(N.z * block_z), out_block(std::max(N.y * block_y, N.z * block_z)), slab(N.y * N.z * slab_lines)
    {
    }
};

}  // namespace

void ConvolutionData::ZeroLineBuffers()
{
    const SlotSizes sizes(N, W(), BLOCK_LINES, (size_t)block_lines_z, (size_t)slab_lines);
    for (LineBuffers& lines : thread_lines) {
        if (lines.line_x_in) std::memset(lines.line_x_in, 0, sizes.x_points * sizeof(double));
        if (lines.line_y_in) std::memset((void*)lines.line_y_in, 0, sizes.y_line * sizeof(ReIm3));
        if (lines.line_z_in) std::memset((void*)lines.line_z_in, 0, sizes.z_line * sizeof(ReIm3));
        if (lines.line_out) std::memset((void*)lines.line_out, 0, sizes.out_line * sizeof(ReIm3));
        if (lines.line_x_out) std::memset(lines.line_x_out, 0, sizes.x_points * sizeof(double));
        if (lines.block_y_in) std::memset((void*)lines.block_y_in, 0, sizes.y_block * sizeof(ReIm3));
        if (lines.block_z_in) std::memset((void*)lines.block_z_in, 0, sizes.z_block * sizeof(ReIm3));
        if (lines.block_out) std::memset((void*)lines.block_out, 0, sizes.out_block * sizeof(ReIm3));
        if (lines.slab) std::memset((void*)lines.slab, 0, sizes.slab * sizeof(ReIm3));
    }
}

bool ConvolutionData::allocate_slot(LineBuffers& lines) const
{
    free_slot(lines);
    const SlotSizes sizes(N, W(), BLOCK_LINES, (size_t)block_lines_z, (size_t)slab_lines);
    auto complex_buffer = [](size_t entries) { return reinterpret_cast<ReIm3*>(fftw_alloc_complex(3 * entries)); };
    lines.line_x_in = fftw_alloc_real(sizes.x_points);
    lines.line_y_in = complex_buffer(sizes.y_line);
    lines.line_z_in = complex_buffer(sizes.z_line);
    lines.line_out = complex_buffer(sizes.out_line);
    lines.line_x_out = fftw_alloc_real(sizes.x_points);
    lines.block_y_in = complex_buffer(sizes.y_block);
    lines.block_z_in = complex_buffer(sizes.z_block);
    lines.block_out = complex_buffer(sizes.out_block);
    if (sizes.slab) lines.slab = complex_buffer(sizes.slab);
    if (!lines.line_x_in || !lines.line_y_in || !lines.line_z_in || !lines.line_out || !lines.line_x_out ||
        !lines.block_y_in || !lines.block_z_in || !lines.block_out || (sizes.slab && !lines.slab)) {
        free_slot(lines);
        return false;
    }
    std::memset(lines.line_x_in, 0, sizes.x_points * sizeof(double));
    std::memset((void*)lines.line_y_in, 0, sizes.y_line * sizeof(ReIm3));
    std::memset((void*)lines.line_z_in, 0, sizes.z_line * sizeof(ReIm3));
    std::memset((void*)lines.line_out, 0, sizes.out_line * sizeof(ReIm3));
    std::memset(lines.line_x_out, 0, sizes.x_points * sizeof(double));
    std::memset((void*)lines.block_y_in, 0, sizes.y_block * sizeof(ReIm3));
    std::memset((void*)lines.block_z_in, 0, sizes.z_block * sizeof(ReIm3));
    std::memset((void*)lines.block_out, 0, sizes.out_block * sizeof(ReIm3));
    if (lines.slab) std::memset((void*)lines.slab, 0, sizes.slab * sizeof(ReIm3));
    return true;
}

void ConvolutionData::free_slot(LineBuffers& lines)
{
    fftw_free(lines.line_x_in);
    fftw_free(lines.line_y_in);
    fftw_free(lines.line_z_in);
    fftw_free(lines.line_out);
    fftw_free(lines.line_x_out);
    fftw_free(lines.block_y_in);
    fftw_free(lines.block_z_in);
    fftw_free(lines.block_out);
    fftw_free(lines.slab);
    lines = LineBuffers();
}

void ConvolutionData::set_unplanned()
{
    FreeFFTWPlans();
    n = SZ3();
    h = DBL3();
    N = SZ3();
    pbc_images = INT3();
    embed_product = true;
    F.clear_and_shrink();
    F2.clear_and_shrink();
}

int ConvolutionData::fit_thread_slots()
{
    int wanted = std::max(1, omp_get_max_threads());
    if (wanted > num_threads) {
        // a slot that cannot be had leaves the regions with fewer threads, never more than slots
        try {
            thread_lines.reserve((size_t)wanted);
            while ((int)thread_lines.size() < wanted) {
                LineBuffers lines;
                if (!allocate_slot(lines)) break;
                thread_lines.push_back(lines);
            }
        }
        catch (...) {
        }
        num_threads = (int)thread_lines.size();
    }
    // a small transform takes only the threads its lines fill (CellThreads.h)
    return std::min({wanted, num_threads, cell_loop_threads(static_cast<long long>(N.dim()))});
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Convolution steps

void ConvolutionData::forward_row(LineBuffers& lines, const DBL3* in, const DBL3* in2, int r)
{
    const int nx = (int)n.x, ny = (int)n.y;
    const size_t w = W(), Fy = F.size().y;
    const size_t first = (size_t)r * nx;
    if (in2) {
        double* line = lines.line_x_in;
        for (int x = 0; x < nx; x++) {
            const DBL3& a = in[first + x];
            const DBL3& b = in2[first + x];
            line[3 * x] = (a.x + b.x) * 0.5;
            line[3 * x + 1] = (a.y + b.y) * 0.5;
            line[3 * x + 2] = (a.z + b.z) * 0.5;
        }
    }
    else {
        std::memcpy(lines.line_x_in, in + first, (size_t)nx * sizeof(DBL3));
    }
    fftw_execute_dft_r2c(plan_fwd_x, lines.line_x_in, as_complex(lines.line_out));
    const size_t y = (size_t)(r % ny), z = (size_t)(r / ny);
    std::memcpy((void*)(F.data() + w * (y + Fy * z)), lines.line_out, w * sizeof(ReIm3));
}

void ConvolutionData::forward_rows(const VEC<DBL3>& In, const VEC<DBL3>* In2, int nthreads)
{
    const int rows = (int)(n.y * n.z);
    const DBL3* in = In.data();
    const DBL3* in2 = In2 ? In2->data() : nullptr;
#pragma omp parallel for schedule(static) num_threads(nthreads)
    for (int r = 0; r < rows; r++) forward_row(thread_lines[omp_get_thread_num()], in, in2, r);
}

void ConvolutionData::load_block(LineBuffers& lines, const ReIm3* first, size_t stride, int rows, int width,
                                 size_t length)
{
    ReIm3* block = lines.block_out;
    for (int r = 0; r < rows; r++) {
        const ReIm3* row = first + (size_t)r * stride;
        for (int j = 0; j < width; j++) block[j * length + r] = row[j];
    }
}

void ConvolutionData::store_block(const LineBuffers& lines, ReIm3* first, size_t stride, int rows, int width,
                                  size_t length)
{
    const ReIm3* block = lines.block_out;
    for (int r = 0; r < rows; r++) {
        ReIm3* row = first + (size_t)r * stride;
        for (int j = 0; j < width; j++) row[j] = block[j * length + r];
    }
}

namespace {

// the n input values of a block's lines into its zero-padded input buffer (lines `length` apart)
void load_input_block(ReIm3* block, const ReIm3* first, size_t stride, int rows, int width, size_t length)
{
    for (int r = 0; r < rows; r++) {
        const ReIm3* row = first + (size_t)r * stride;
        for (int j = 0; j < width; j++) block[j * length + r] = row[j];
    }
}

}  // namespace

void ConvolutionData::forward_block_y(LineBuffers& lines, const ReIm3* first, size_t stride, int width) const
{
    load_input_block(lines.block_y_in, first, stride, (int)n.y, width, N.y);
    fftw_execute_dft(width == BLOCK_LINES ? plan_fwd_y_block : plan_fwd_y_tail, as_complex(lines.block_y_in),
                     as_complex(lines.block_out));
}

void ConvolutionData::forward_block_z(LineBuffers& lines, const ReIm3* first, size_t stride, int width) const
{
    load_input_block(lines.block_z_in, first, stride, (int)n.z, width, N.z);
    fftw_execute_dft(width == block_lines_z ? plan_fwd_z_block : plan_fwd_z_tail, as_complex(lines.block_z_in),
                     as_complex(lines.block_out));
}

void ConvolutionData::inverse_block_y(LineBuffers& lines, int width) const
{
    fftw_execute_dft(width == BLOCK_LINES ? plan_inv_y_block : plan_inv_y_tail, as_complex(lines.block_out),
                     as_complex(lines.block_out));
}

void ConvolutionData::inverse_block_z(LineBuffers& lines, int width) const
{
    fftw_execute_dft(width == block_lines_z ? plan_inv_z_block : plan_inv_z_tail, as_complex(lines.block_out),
                     as_complex(lines.block_out));
}

void ConvolutionData::slab_forward_y(LineBuffers& lines, int kx0, int width) const
{
    const int ny = (int)n.y, nz = (int)n.z, Ny = (int)N.y, Nz = (int)N.z, narrow = width < slab_lines ? 1 : 0;
    const size_t w = W(), plane = W() * F.size().y, ky_stride = (size_t)width * Nz;
    const ReIm3* f = F.data() + kx0;
    ReIm3* slab = lines.slab;
    for (int z = 0; z < nz; z++) {
        load_input_block(lines.block_y_in, f + plane * z, w, ny, width, N.y);
        fftw_execute_dft(plan_fwd_y_slab[narrow], as_complex(lines.block_y_in), as_complex(lines.block_out));
        for (int ky = 0; ky < Ny; ky++) {
            ReIm3* row = slab + ky * ky_stride + z;
            for (int j = 0; j < width; j++) row[(size_t)j * Nz] = lines.block_out[(size_t)j * Ny + ky];
        }
    }
    // the zero padding of every z line (the inverse transforms of the last slab left values there)
    if (nz < Nz)
        for (size_t line = 0; line < (size_t)Ny * width; line++)
            std::memset((void*)(slab + line * Nz + nz), 0, (size_t)(Nz - nz) * sizeof(ReIm3));
}

void ConvolutionData::slab_inverse_y(LineBuffers& lines, int kx0, int width)
{
    const int ny = (int)n.y, nz = (int)n.z, Ny = (int)N.y, Nz = (int)N.z, narrow = width < slab_lines ? 1 : 0;
    const size_t w = W(), plane = W() * F.size().y, ky_stride = (size_t)width * Nz;
    ReIm3* f = F.data() + kx0;
    const ReIm3* slab = lines.slab;
    for (int z = 0; z < nz; z++) {
        for (int ky = 0; ky < Ny; ky++) {
            const ReIm3* row = slab + ky * ky_stride + z;
            for (int j = 0; j < width; j++) lines.block_out[(size_t)j * Ny + ky] = row[(size_t)j * Nz];
        }
        fftw_execute_dft(plan_inv_y_slab[narrow], as_complex(lines.block_out), as_complex(lines.block_out));
        store_block(lines, f + plane * z, w, ny, width, N.y);
    }
}

void ConvolutionData::forward_planes(const VEC<DBL3>& In, const VEC<DBL3>* In2, int nthreads)
{
    const int ny = (int)n.y, nz = (int)n.z, Ny = (int)N.y, count = blocks(BLOCK_LINES);
    const size_t w = W(), plane = W() * F.size().y;
    const DBL3* in = In.data();
    const DBL3* in2 = In2 ? In2->data() : nullptr;
    ReIm3* f = F.data();

    if (whole_planes(nthreads)) {
        // each thread its own planes: rows and columns while the plane is in cache
#pragma omp parallel for schedule(static) num_threads(nthreads)
        for (int z = 0; z < nz; z++) {
            LineBuffers& lines = thread_lines[omp_get_thread_num()];
            for (int y = 0; y < ny; y++) forward_row(lines, in, in2, y + ny * z);
            for (int block = 0; block < count; block++) {
                const int width = block_width(block, BLOCK_LINES);
                ReIm3* first = f + (size_t)block * BLOCK_LINES + plane * z;
                forward_block_y(lines, first, w, width);
                store_block(lines, first, w, Ny, width, N.y);
            }
        }
        return;
    }

    // fewer planes than threads: all rows, then every (plane, block)
    forward_rows(In, In2, nthreads);
    const int items = nz * count;
#pragma omp parallel for schedule(static) num_threads(nthreads)
    for (int item = 0; item < items; item++) {
        LineBuffers& lines = thread_lines[omp_get_thread_num()];
        const int z = item / count, block = item % count, width = block_width(block, BLOCK_LINES);
        ReIm3* first = f + (size_t)block * BLOCK_LINES + plane * z;
        forward_block_y(lines, first, w, width);
        store_block(lines, first, w, Ny, width, N.y);
    }
}

namespace {

// The output stage of one row: H = point * scale; Out (and Out2) set or added; module arrays
// set; returns the row's sum of m*H, m read before Out is written.
template <bool Averaged, bool Duplicated>
double finish_row(const double* points, int nx, size_t first, double scale, const DBL3* in, const DBL3* in2,
                  DBL3* out, DBL3* out2, bool clearOut, DBL3* module_H, double* module_energy)
{
    double sum = 0.0;
    for (int x = 0; x < nx; x++) {
        const size_t idx = first + x;
        DBL3 H(points[3 * x] * scale, points[3 * x + 1] * scale, points[3 * x + 2] * scale);
        DBL3 m = in[idx];
        if constexpr (Averaged) m = DBL3((m.x + in2[idx].x) * 0.5, (m.y + in2[idx].y) * 0.5, (m.z + in2[idx].z) * 0.5);
        const double mH = m * H;
        if (clearOut) {
            out[idx] = H;
            if constexpr (Duplicated) out2[idx] = H;
        }
        else {
            out[idx] += H;
            if constexpr (Duplicated) out2[idx] += H;
        }
        if (module_H) module_H[idx] = H;
        if (module_energy) module_energy[idx] = -MU0_HALF * mH;
        sum += mH;
    }
    return sum;
}

}  // namespace

ConvolutionData::OutputStage ConvolutionData::output_stage(const VEC<DBL3>& In, const VEC<DBL3>* In2, VEC<DBL3>& Out,
                                                           VEC<DBL3>* Out2, bool clearOut, VEC<DBL3>* pModule_Heff,
                                                           VEC<double>* pModule_energy) const
{
    OutputStage stage;
    // 1 / (N.x*N.y*N.z): the transforms are unnormalised
    stage.scale = 1.0 / ((double)N.x * (double)N.y * (double)N.z);
    stage.in = In.data();
    stage.in2 = In2 ? In2->data() : nullptr;
    stage.out = Out.data();
    stage.out2 = Out2 ? Out2->data() : nullptr;
    stage.clearOut = clearOut;
    stage.module_H = pModule_Heff ? pModule_Heff->data() : nullptr;
    stage.module_energy = pModule_energy ? pModule_energy->data() : nullptr;
    return stage;
}

double ConvolutionData::inverse_row(LineBuffers& lines, const ReIm3* s, size_t Sy, int r, const OutputStage& st)
{
    const int nx = (int)n.x, ny = (int)n.y;
    const size_t w = W();
    const size_t y = (size_t)(r % ny), z = (size_t)(r / ny);
    std::memcpy((void*)lines.line_out, s + w * (y + Sy * z), w * sizeof(ReIm3));
    fftw_execute_dft_c2r(plan_inv_x, as_complex(lines.line_out), lines.line_x_out);
    const size_t first = (size_t)r * nx;
    if (!st.in2)
        return finish_row<false, false>(lines.line_x_out, nx, first, st.scale, st.in, st.in2, st.out, st.out2,
                                        st.clearOut, st.module_H, st.module_energy);
    if (!st.out2)
        return finish_row<true, false>(lines.line_x_out, nx, first, st.scale, st.in, st.in2, st.out, st.out2,
                                       st.clearOut, st.module_H, st.module_energy);
    return finish_row<true, true>(lines.line_x_out, nx, first, st.scale, st.in, st.in2, st.out, st.out2, st.clearOut,
                                  st.module_H, st.module_energy);
}

double ConvolutionData::inverse_planes(VEC<ReIm3>& S, const OutputStage& stage, bool columns, int nthreads)
{
    const int ny = (int)n.y, nz = (int)n.z, Ny = (int)N.y, count = blocks(BLOCK_LINES);
    const size_t w = W(), Sy = S.size().y, plane = W() * S.size().y;
    ReIm3* s = S.data();

    double sum = 0.0;
    if (whole_planes(nthreads)) {
#pragma omp parallel for schedule(static) num_threads(nthreads) reduction(+ : sum)
        for (int z = 0; z < nz; z++) {
            LineBuffers& lines = thread_lines[omp_get_thread_num()];
            for (int block = 0; columns && block < count; block++) {
                const int width = block_width(block, BLOCK_LINES);
                ReIm3* first = s + (size_t)block * BLOCK_LINES + plane * z;
                load_block(lines, first, w, Ny, width, N.y);
                inverse_block_y(lines, width);
                store_block(lines, first, w, ny, width, N.y);
            }
            for (int y = 0; y < ny; y++) sum += inverse_row(lines, s, Sy, y + ny * z, stage);
        }
        return sum;
    }

    if (columns) {
        const int items = nz * count;
#pragma omp parallel for schedule(static) num_threads(nthreads)
        for (int item = 0; item < items; item++) {
            LineBuffers& lines = thread_lines[omp_get_thread_num()];
            const int z = item / count, block = item % count, width = block_width(block, BLOCK_LINES);
            ReIm3* first = s + (size_t)block * BLOCK_LINES + plane * z;
            load_block(lines, first, w, Ny, width, N.y);
            inverse_block_y(lines, width);
            store_block(lines, first, w, ny, width, N.y);
        }
    }
    const int rows = ny * nz;
#pragma omp parallel for schedule(static) num_threads(nthreads) reduction(+ : sum)
    for (int r = 0; r < rows; r++) sum += inverse_row(thread_lines[omp_get_thread_num()], s, Sy, r, stage);
    return sum;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Separate forward and inverse passes

void ConvolutionData::forward_spectrum(const VEC<DBL3>& In, const VEC<DBL3>* In2)
{
    if (!fftw_plans_created || embed_product) return;
    int nthreads = fit_thread_slots();
    forward_planes(In, In2, nthreads);
    if (n.z == 1) return;

    const int w = (int)W(), Ny = (int)N.y, Nz = (int)N.z, bz = block_lines_z, count = blocks(bz);
    const size_t plane = (size_t)w * Ny;
    ReIm3* f = F.data();
    const int items = Ny * count;
#pragma omp parallel for schedule(static) num_threads(nthreads)
    for (int item = 0; item < items; item++) {
        LineBuffers& lines = thread_lines[omp_get_thread_num()];
        const int ky = item / count, block = item % count, width = block_width(block, bz);
        ReIm3* first = f + (size_t)block * bz + (size_t)ky * w;
        forward_block_z(lines, first, plane, width);
        store_block(lines, first, plane, Nz, width, N.z);
    }
}

double ConvolutionData::inverse_spectrum(const VEC<DBL3>& In, const VEC<DBL3>* In2, VEC<DBL3>& Out, VEC<DBL3>* Out2,
                                         bool clearOut, VEC<DBL3>* pModule_Heff, VEC<double>* pModule_energy)
{
    if (!fftw_plans_created || embed_product) return 0.0;
    int nthreads = fit_thread_slots();
    if (n.z > 1) {
        const int w = (int)W(), Ny = (int)N.y, nz = (int)n.z, Nz = (int)N.z, bz = block_lines_z, count = blocks(bz);
        const size_t plane = (size_t)w * Ny;
        ReIm3* s = F2.data();
        const int items = Ny * count;
#pragma omp parallel for schedule(static) num_threads(nthreads)
        for (int item = 0; item < items; item++) {
            LineBuffers& lines = thread_lines[omp_get_thread_num()];
            const int ky = item / count, block = item % count, width = block_width(block, bz);
            ReIm3* first = s + (size_t)block * bz + (size_t)ky * w;
            load_block(lines, first, plane, Nz, width, N.z);
            inverse_block_z(lines, width);
            store_block(lines, first, plane, nz, width, N.z);
        }
    }
    return inverse_planes(F2, output_stage(In, In2, Out, Out2, clearOut, pModule_Heff, pModule_energy), true, nthreads);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Kernel tensor transform

bool ConvolutionData::KernelTensor_FFT3D(KernelFFTLines& lines, VEC<DBL3>& T, VEC<DBL3>& K, bool off_diagonal) const
{
    const size_t w = W(), Nx = N.x, Ny = N.y, Nz = N.z, hy = N.y / 2 + 1, hz = N.z / 2 + 1;
    if (!lines.ready() || lines.N != N || T.linear_size() != N.dim() || T.get_vector().size() != N.dim() ||
        K.size() != SZ3(w, hy, hz) || K.get_vector().size() != w * hy * hz)
        return false;

    double* real_line = lines.real_line;
    ReIm3* spectrum = lines.complex_line;
    DBL3* t = T.data();
    DBL3* k = K.data();

    // Pass x: rows of N.x points; odd components along x keep their imaginary part.
    for (size_t r = 0; r < Ny * Nz; r++) {
        std::memcpy(real_line, t + r * Nx, Nx * sizeof(DBL3));
        fftw_execute_dft_r2c(lines.plan_x, real_line, as_complex(spectrum));
        for (size_t kx = 0; kx < w; kx++) {
            const ReIm3& v = spectrum[kx];
            t[kx + w * r] = off_diagonal ? DBL3(v.x.Im, v.y.Im, v.z.Re) : DBL3(v.x.Re, v.y.Re, v.z.Re);
        }
    }

    // Pass y: columns of N.y values, ky = 0 .. N.y/2 kept, planes compacted.
    for (size_t z = 0; z < Nz; z++) {
        for (size_t kx = 0; kx < w; kx++) {
            for (size_t y = 0; y < Ny; y++) {
                const DBL3& v = t[kx + w * (y + Ny * z)];
                real_line[3 * y] = v.x;
                real_line[3 * y + 1] = v.y;
                real_line[3 * y + 2] = v.z;
            }
            fftw_execute_dft_r2c(lines.plan_y, real_line, as_complex(spectrum));
            for (size_t ky = 0; ky < hy; ky++) {
                const ReIm3& v = spectrum[ky];
                t[kx + w * (ky + hy * z)] = off_diagonal ? DBL3(v.x.Im, v.y.Re, v.z.Im) : DBL3(v.x.Re, v.y.Re, v.z.Re);
            }
        }
    }

    // Pass z: lines of N.z values into K, kz = 0 .. N.z/2; the off-diagonal values collect the
    // factor i*i = -1 of their two odd axes.
    for (size_t ky = 0; ky < hy; ky++) {
        for (size_t kx = 0; kx < w; kx++) {
            for (size_t z = 0; z < Nz; z++) {
                const DBL3& v = t[kx + w * (ky + hy * z)];
                real_line[3 * z] = v.x;
                real_line[3 * z + 1] = v.y;
                real_line[3 * z + 2] = v.z;
            }
            fftw_execute_dft_r2c(lines.plan_z, real_line, as_complex(spectrum));
            for (size_t kz = 0; kz < hz; kz++) {
                const ReIm3& v = spectrum[kz];
                k[kx + w * (ky + hy * kz)] =
                    off_diagonal ? DBL3(-v.x.Re, -v.y.Im, -v.z.Im) : DBL3(v.x.Re, v.y.Re, v.z.Re);
            }
        }
    }
    return true;
}
