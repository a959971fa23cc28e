#include "convolution/ConvolutionData.h"
#include "core/CellThreads.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#ifdef __linux__
#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#endif

// Lines move between the cell arrays, the scratch arrays and FFTW's buffers as raw memory.
static_assert(sizeof(DBL3) == 3 * sizeof(double) && std::is_standard_layout_v<DBL3>);
static_assert(sizeof(ReIm3) == 3 * sizeof(fftw_complex) && std::is_standard_layout_v<ReIm3>);

namespace {

constexpr double MU0_HALF = 6.283185307179586e-7;

inline fftw_complex* as_complex(ReIm* p) { return reinterpret_cast<fftw_complex*>(p); }
inline fftw_complex* as_complex(ReIm3* p) { return reinterpret_cast<fftw_complex*>(p); }

constexpr FFTLineLayout PLANAR = FFTLineLayout::ComponentLines;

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
    plan_x = fftw_one_off_plan(FFTLineKind::RealToComplex, (int)N.x);
    plan_y = fftw_one_off_plan(FFTLineKind::RealToComplex, (int)N.y);
    plan_z = fftw_one_off_plan(FFTLineKind::RealToComplex, (int)N.z);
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

    // blocks of lines of three components, and the narrower last block of each axis; a z block
    // holds about 1024 entries, BLOCK_LINES to BLOCK_LINES_MAX lines
    block_lines_z = (int)std::clamp<size_t>(1024 / N.z, BLOCK_LINES, BLOCK_LINES_MAX);
    line_distance_y = component_line_distance(N.y);
    line_distance_z = component_line_distance(N.z);
    size_slabs();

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

ErrorRecord ConvolutionData::PlanTransforms()
{
    ErrorRecord error("ConvolutionData::PlanTransforms");
    // an unsized object has nothing to plan (its convolutions do nothing)
    if (!fftw_plans_created || transforms_planned()) return error;

    // every plan out of place, on lines held component by component; only the transforms of the
    // passes this object runs
    plan_fwd_x = fftw_line_plan(FFTLineKind::RealToComplex, (int)N.x, 3, false, 1, PLANAR);
    plan_inv_x = fftw_line_plan(FFTLineKind::ComplexToReal, (int)N.x, 3, false, 1, PLANAR);
    bool made = plan_fwd_x && plan_inv_x;
    if (slab_path()) made = made && (slabs_planned = plan_slabs());
    else made = made && (blocks_planned = plan_blocks());
    if (!made) {
        set_unplanned();
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    return error;
}

bool ConvolutionData::plan_blocks()
{
    // blocks of lines of three components, and the narrower last block of each axis (once per
    // evaluation); z blocks only on 3D grids
    auto block_plan = [](FFTLineKind kind, size_t length, int lines, FFTPlanUse use) {
        return fftw_line_plan(kind, (int)length, 3, false, lines, PLANAR, use);
    };
    constexpr FFTPlanUse FULL = FFTPlanUse::Repeated, TAIL = FFTPlanUse::OncePerEvaluation;
    plan_fwd_y_block = block_plan(FFTLineKind::ComplexForward, N.y, BLOCK_LINES, FULL);
    plan_inv_y_block = block_plan(FFTLineKind::ComplexInverse, N.y, BLOCK_LINES, FULL);
    bool made = plan_fwd_y_block && plan_inv_y_block;
    if (const int tail_y = (int)(W() % BLOCK_LINES)) {
        plan_fwd_y_tail = block_plan(FFTLineKind::ComplexForward, N.y, tail_y, TAIL);
        plan_inv_y_tail = block_plan(FFTLineKind::ComplexInverse, N.y, tail_y, TAIL);
        made = made && plan_fwd_y_tail && plan_inv_y_tail;
    }
    if (n.z == 1) return made;
    plan_fwd_z_block = block_plan(FFTLineKind::ComplexForward, N.z, block_lines_z, FULL);
    plan_inv_z_block = block_plan(FFTLineKind::ComplexInverse, N.z, block_lines_z, FULL);
    made = made && plan_fwd_z_block && plan_inv_z_block;
    if (const int tail_z = (int)(W() % block_lines_z)) {
        plan_fwd_z_tail = block_plan(FFTLineKind::ComplexForward, N.z, tail_z, TAIL);
        plan_inv_z_tail = block_plan(FFTLineKind::ComplexInverse, N.z, tail_z, TAIL);
        made = made && plan_fwd_z_tail && plan_inv_z_tail;
    }
    return made;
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

void ConvolutionData::size_slabs()
{
    slab_lines = 0;
    slab_kernel = false;
    if (n.z == 1 || !embed_product) return;
    // a slab of every (ky, z) of its kx stays within a core's cache (few planes), or within its
    // share of the last-level cache (larger grids)
    const size_t per_kx = N.y * N.z * sizeof(ReIm3);
    size_t lines = slab_bytes / per_kx;
    if (!lines && slab_bytes) lines = large_slab_bytes / per_kx;
    if (!lines) return;
    int sw = 1;
    while (2 * sw <= BLOCK_LINES && (size_t)(2 * sw) <= lines) sw *= 2;
    slab_lines = sw;
}

bool ConvolutionData::plan_slabs()
{
    if (!slab_lines) return false;
    const int sw = slab_lines;
    const int widths[2] = {sw, (int)(W() % (size_t)sw)};
    for (int k = 0; k < 2; k++) {
        if (!widths[k]) continue;
        // the narrower last slab runs once per evaluation
        const FFTPlanUse use = k ? FFTPlanUse::OncePerEvaluation : FFTPlanUse::Repeated;
        // the y transforms between a block and one z plane of the slab; the z transforms of the
        // whole slab in place, a plane apart, over its lines and ky values
        const int count = 3 * widths[k], Ly = (int)line_distance_y, plane = count * Ly;
        plan_fwd_y_slab[k] = fftw_line_plan(FFTLineKind::ComplexForward, (int)N.y, 3, false, widths[k], PLANAR, use);
        plan_inv_y_slab[k] = fftw_line_plan(FFTLineKind::ComplexInverse, (int)N.y, 3, false, widths[k], PLANAR, use);
        plan_fwd_z_slab[k] =
            fftw_strided_plan(FFTLineKind::ComplexForward, (int)N.z, plane, count, Ly, (int)N.y, 1, use);
        plan_inv_z_slab[k] =
            fftw_strided_plan(FFTLineKind::ComplexInverse, (int)N.z, plane, count, Ly, (int)N.y, 1, use);
        if (!plan_fwd_y_slab[k] || !plan_inv_y_slab[k] || !plan_fwd_z_slab[k] || !plan_inv_z_slab[k]) return false;
    }
    return true;
}

void ConvolutionData::FreeFFTWPlans()
{
    for (LineBuffers& lines : thread_lines) free_slot(lines);
    forget_plans();
    slab_lines = 0;
    slab_kernel = false;
    fftw_plans_created = false;
}

void ConvolutionData::forget_plans()
{
    plan_fwd_x = plan_inv_x = nullptr;
    plan_fwd_y_block = plan_inv_y_block = plan_fwd_z_block = plan_inv_z_block = nullptr;
    plan_fwd_y_tail = plan_inv_y_tail = plan_fwd_z_tail = plan_inv_z_tail = nullptr;
    for (int k = 0; k < 2; k++) plan_fwd_y_slab[k] = plan_inv_y_slab[k] = plan_fwd_z_slab[k] = plan_inv_z_slab[k] = nullptr;
    blocks_planned = slabs_planned = false;
}

namespace {

// complex values of each buffer of a thread slot (three components each)
struct SlotSizes {
    size_t x_points, out_line, block, slab;
    SlotSizes(const SZ3& N, size_t w, size_t block_y, size_t block_z, size_t slab_lines)
        : x_points(3 * N.x), out_line(3 * w),
          block(3 * std::max(component_line_distance(N.y) * block_y, component_line_distance(N.z) * block_z)),
          slab(3 * N.z * component_line_distance(N.y) * slab_lines)
    {
    }
};

// the buffers of a slot with their sizes in bytes
template <typename Slot, typename Visit>
void for_each_buffer(Slot& lines, const SlotSizes& sizes, Visit&& visit)
{
    visit(lines.line_x_in, sizes.x_points * sizeof(double));
    visit(lines.line_out, sizes.out_line * sizeof(ReIm));
    visit(lines.line_x_out, sizes.x_points * sizeof(double));
    visit(lines.block_y_in, sizes.block * sizeof(ReIm));
    visit(lines.block_z_in, sizes.block * sizeof(ReIm));
    visit(lines.block_out, sizes.block * sizeof(ReIm));
    visit(lines.block_back, sizes.block * sizeof(ReIm));
    visit(lines.block_interleaved, sizes.block * sizeof(ReIm));
    visit(lines.slab, sizes.slab * sizeof(ReIm));
}

}  // namespace

void ConvolutionData::ZeroLineBuffers()
{
    const SlotSizes sizes(N, W(), BLOCK_LINES, (size_t)block_lines_z, (size_t)slab_lines);
    for (LineBuffers& lines : thread_lines)
        for_each_buffer(lines, sizes, [](auto* buffer, size_t bytes) {
            if (buffer) std::memset((void*)buffer, 0, bytes);
        });
}

bool ConvolutionData::allocate_slot(LineBuffers& lines) const
{
    free_slot(lines);
    const SlotSizes sizes(N, W(), BLOCK_LINES, (size_t)block_lines_z, (size_t)slab_lines);
    bool made = true;
    for_each_buffer(lines, sizes, [&made](auto*& buffer, size_t bytes) {
        using Value = std::remove_reference_t<decltype(*buffer)>;
        if (!bytes) return;
        buffer = reinterpret_cast<Value*>(fftw_malloc(bytes));
        if (buffer) std::memset((void*)buffer, 0, bytes);
        else made = false;
    });
    if (!made) free_slot(lines);
    return made;
}

void ConvolutionData::free_slot(LineBuffers& lines)
{
    const SlotSizes sizes(SZ3(), 0, 0, 0, 0);
    for_each_buffer(lines, sizes, [](auto* buffer, size_t) { fftw_free(buffer); });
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
    // the convolution of a small mesh stays on the calling thread, as every other loop of its step
    // (CellThreads.h): the rule counts the mesh's cells, not the padded grid's (eight times as
    // many in 3D), so that no region of such a mesh's step starts a team
    return std::min({wanted, num_threads, cell_loop_threads(static_cast<long long>(n.dim()))});
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Convolution steps

void ConvolutionData::forward_row(LineBuffers& lines, const DBL3* in, const DBL3* in2, int r, bool stream)
{
    const int nx = (int)n.x, ny = (int)n.y;
    const size_t w = W(), Fy = F.size().y;
    const size_t first = (size_t)r * nx;
    double* lx = lines.line_x_in;
    double* ly = lx + N.x;
    double* lz = ly + N.x;
    if (in2) {
        for (int x = 0; x < nx; x++) {
            const DBL3& a = in[first + x];
            const DBL3& b = in2[first + x];
            lx[x] = (a.x + b.x) * 0.5;
            ly[x] = (a.y + b.y) * 0.5;
            lz[x] = (a.z + b.z) * 0.5;
        }
    }
    else {
        for (int x = 0; x < nx; x++) {
            const DBL3& a = in[first + x];
            lx[x] = a.x;
            ly[x] = a.y;
            lz[x] = a.z;
        }
    }
    const size_t y = (size_t)(r % ny), z = (size_t)(r / ny);
    ReIm3* row = F.data() + w * (y + Fy * z);
    if (split_rows()) {
        // the row's layout is the transform's own
        fftw_execute_dft_r2c(plan_fwd_x, lines.line_x_in, as_complex(reinterpret_cast<ReIm*>(row)));
        return;
    }
    fftw_execute_dft_r2c(plan_fwd_x, lines.line_x_in, as_complex(lines.line_out));
    const ReIm* sx = lines.line_out;
    const ReIm* sy = sx + w;
    const ReIm* sz = sy + w;
#if defined(__SSE2__)
    if (stream) {
        // past the cache on the way to memory: the row is read again only after the whole of F
        // has been written, by then out of the cache, so its old values need not be fetched
        double* out = reinterpret_cast<double*>(row);
        for (size_t kx = 0; kx < w; kx++, out += 6) {
            _mm_stream_pd(out, _mm_loadu_pd(&sx[kx].Re));
            _mm_stream_pd(out + 2, _mm_loadu_pd(&sy[kx].Re));
            _mm_stream_pd(out + 4, _mm_loadu_pd(&sz[kx].Re));
        }
        return;
    }
#endif
    for (size_t kx = 0; kx < w; kx++) row[kx] = ReIm3(sx[kx], sy[kx], sz[kx]);
}

void ConvolutionData::forward_rows(const VEC<DBL3>& In, const VEC<DBL3>* In2)
{
    const int rows = (int)(n.y * n.z);
    const DBL3* in = In.data();
    const DBL3* in2 = In2 ? In2->data() : nullptr;
    const bool stream = stream_rows();
#pragma omp for schedule(static) nowait
    for (int r = 0; r < rows; r++) forward_row(thread_lines[omp_get_thread_num()], in, in2, r, stream);
#if defined(__SSE2__)
    // the streamed stores are seen by the other threads before the next step reads them
    if (stream) _mm_sfence();
#endif
#pragma omp barrier
}

namespace {

// Rows of F taken together by the block transposes: each line of the block then receives whole
// runs of TILE_ROWS entries (a cache line) at a time, instead of single entries a line apart,
// which the cache holds badly when the line length is a power of two.
constexpr int TILE_ROWS = 4;

// Rows 0 .. rows-1 into the block's lines (block layout, lines `length` apart), entry r of each.
// Entry j, component c of row r lies at base + r*stride + j*Entry + c*component (in ReIm):
// Entry 3 and component 1 for interleaved rows, Entry 1 and component W for rows held component
// by component.
template <size_t Entry>
void rows_to_block(ReIm* block, const ReIm* base, size_t stride, size_t component, int rows, int width, size_t length)
{
    for (int r0 = 0; r0 < rows; r0 += TILE_ROWS) {
        const int count = std::min(TILE_ROWS, rows - r0);
        const ReIm* row[TILE_ROWS];
        for (int q = 0; q < count; q++) row[q] = base + (size_t)(r0 + q) * stride;
        // the rows of the tile after next, a cache line at a time (far apart rows defeat the
        // hardware's prefetching)
        for (int q = 2 * TILE_ROWS; q < 3 * TILE_ROWS && r0 + q < rows; q++) {
            const char* ahead = reinterpret_cast<const char*>(base + (size_t)(r0 + q) * stride);
            if constexpr (Entry == 3)
                for (size_t b = 0; b < width * sizeof(ReIm3); b += 64) __builtin_prefetch(ahead + b);
            else
                for (int c = 0; c < 3; c++)
                    for (size_t b = 0; b < width * sizeof(ReIm); b += 64)
                        __builtin_prefetch(ahead + c * component * sizeof(ReIm) + b);
        }
        ReIm* line = block + r0;
        for (int j = 0; j < width; j++)
            for (int c = 0; c < 3; c++, line += length)
                for (int q = 0; q < count; q++) line[q] = row[q][j * Entry + c * component];
    }
}

// The first `rows` entries of the block's lines back into the rows (layout as above), a tile of
// TILE_ROWS rows at a time: each line's entries of the tile are one cache line.
template <size_t Entry>
void block_to_rows(const ReIm* block, ReIm* base, size_t stride, size_t component, int rows, int width, size_t length)
{
    for (int r0 = 0; r0 < rows; r0 += TILE_ROWS) {
        const int count = std::min(TILE_ROWS, rows - r0);
        ReIm* row[TILE_ROWS];
        for (int q = 0; q < count; q++) row[q] = base + (size_t)(r0 + q) * stride;
        const ReIm* line = block + r0;
        for (int j = 0; j < width; j++)
            for (int c = 0; c < 3; c++, line += length)
                for (int q = 0; q < count; q++) row[q][j * Entry + c * component] = line[q];
    }
}

}  // namespace

void ConvolutionData::copy_rows_to_block(ReIm* block, const ReIm3* row0, int kx0, size_t stride, int rows, int width,
                                         size_t length) const
{
    const ReIm* base = reinterpret_cast<const ReIm*>(row0);
    if (split_rows())
        rows_to_block<1>(block, base + kx0, 3 * stride, W(), rows, width, length);
    else
        rows_to_block<3>(block, base + 3 * (size_t)kx0, 3 * stride, 1, rows, width, length);
}

void ConvolutionData::store_block(const ReIm* block, ReIm3* row0, int kx0, size_t stride, int rows, int width,
                                  size_t length) const
{
    ReIm* base = reinterpret_cast<ReIm*>(row0);
    if (split_rows())
        block_to_rows<1>(block, base + kx0, 3 * stride, W(), rows, width, length);
    else
        block_to_rows<3>(block, base + 3 * (size_t)kx0, 3 * stride, 1, rows, width, length);
}

void ConvolutionData::load_block(LineBuffers& lines, const ReIm3* row0, int kx0, size_t stride, int rows, int width,
                                 size_t length) const
{
    copy_rows_to_block(lines.block_out, row0, kx0, stride, rows, width, length);
}

void ConvolutionData::block_to_interleaved(const ReIm* block, size_t distance, size_t stride, ReIm3* out, int width,
                                           size_t length)
{
    for (int j = 0; j < width; j++) {
        const ReIm* line = block + 3 * j * distance;
        ReIm3* to = out + (size_t)j * length;
        for (size_t k = 0; k < length; k++)
            to[k] = ReIm3(line[k * stride], line[distance + k * stride], line[2 * distance + k * stride]);
    }
}

void ConvolutionData::interleaved_to_block(const ReIm3* in, ReIm* block, size_t distance, size_t stride, int width,
                                           size_t length)
{
    for (int j = 0; j < width; j++) {
        ReIm* line = block + 3 * j * distance;
        const ReIm3* from = in + (size_t)j * length;
        for (size_t k = 0; k < length; k++) {
            line[k * stride] = from[k].x;
            line[distance + k * stride] = from[k].y;
            line[2 * distance + k * stride] = from[k].z;
        }
    }
}


void ConvolutionData::forward_block_y(LineBuffers& lines, const ReIm3* row0, int kx0, size_t stride, int width) const
{
    copy_rows_to_block(lines.block_y_in, row0, kx0, stride, (int)n.y, width, line_distance_y);
    fftw_execute_dft(width == BLOCK_LINES ? plan_fwd_y_block : plan_fwd_y_tail, as_complex(lines.block_y_in),
                     as_complex(lines.block_out));
}

void ConvolutionData::forward_block_z(LineBuffers& lines, const ReIm3* row0, int kx0, size_t stride, int width) const
{
    copy_rows_to_block(lines.block_z_in, row0, kx0, stride, (int)n.z, width, line_distance_z);
    fftw_execute_dft(width == block_lines_z ? plan_fwd_z_block : plan_fwd_z_tail, as_complex(lines.block_z_in),
                     as_complex(lines.block_out));
}

void ConvolutionData::inverse_block_y(LineBuffers& lines, int width) const
{
    fftw_execute_dft(width == BLOCK_LINES ? plan_inv_y_block : plan_inv_y_tail, as_complex(lines.block_out),
                     as_complex(lines.block_back));
}

void ConvolutionData::inverse_block_z(LineBuffers& lines, int width) const
{
    fftw_execute_dft(width == block_lines_z ? plan_inv_z_block : plan_inv_z_tail, as_complex(lines.block_out),
                     as_complex(lines.block_back));
}

void ConvolutionData::slab_forward_y(LineBuffers& lines, int kx0, int width) const
{
    const int ny = (int)n.y, nz = (int)n.z, Nz = (int)N.z, narrow = width < slab_lines ? 1 : 0;
    const size_t w = W(), plane = W() * F.size().y, slab_plane = 3 * width * line_distance_y;
    const ReIm3* f = F.data();
    for (int z = 0; z < nz; z++) {
        copy_rows_to_block(lines.block_y_in, f + plane * z, kx0, w, ny, width, line_distance_y);
        fftw_execute_dft(plan_fwd_y_slab[narrow], as_complex(lines.block_y_in), as_complex(lines.slab + z * slab_plane));
    }
    // the zero padding along z (the inverse transforms of the last slab left values there)
    if (nz < Nz) std::memset((void*)(lines.slab + nz * slab_plane), 0, (Nz - nz) * slab_plane * sizeof(ReIm));
}

void ConvolutionData::slab_inverse_y(LineBuffers& lines, int kx0, int width)
{
    const int ny = (int)n.y, nz = (int)n.z, narrow = width < slab_lines ? 1 : 0;
    const size_t w = W(), plane = W() * F.size().y, slab_plane = 3 * width * line_distance_y;
    ReIm3* f = F.data();
    for (int z = 0; z < nz; z++) {
        fftw_execute_dft(plan_inv_y_slab[narrow], as_complex(lines.slab + z * slab_plane), as_complex(lines.block_back));
        store_block(lines.block_back, f + plane * z, kx0, w, ny, width, line_distance_y);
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
#pragma omp for schedule(static)
        for (int z = 0; z < nz; z++) {
            LineBuffers& lines = thread_lines[omp_get_thread_num()];
            for (int y = 0; y < ny; y++) forward_row(lines, in, in2, y + ny * z, false);
            for (int block = 0; block < count; block++) {
                const int width = block_width(block, BLOCK_LINES);
                ReIm3* row0 = f + plane * z;
                const int kx0 = block * BLOCK_LINES;
                forward_block_y(lines, row0, kx0, w, width);
                store_block(lines.block_out, row0, kx0, w, Ny, width, line_distance_y);
            }
        }
        return;
    }

    // fewer planes than threads: all rows, then every (plane, block)
    forward_rows(In, In2);
    const int items = nz * count;
#pragma omp for schedule(static)
    for (int item = 0; item < items; item++) {
        LineBuffers& lines = thread_lines[omp_get_thread_num()];
        const int z = item / count, block = item % count, width = block_width(block, BLOCK_LINES);
        ReIm3* row0 = f + plane * z;
        const int kx0 = block * BLOCK_LINES;
        forward_block_y(lines, row0, kx0, w, width);
        store_block(lines.block_out, row0, kx0, w, Ny, width, line_distance_y);
    }
}

namespace {

// The output stage of one row: H = point * scale; Out (and Out2) set or added; module arrays
// set; returns the row's sum of m*H, m read before Out is written.
template <bool Averaged, bool Duplicated>
double finish_row(const double* points, size_t Nx, int nx, size_t first, double scale, const DBL3* in,
                  const DBL3* in2, DBL3* out, DBL3* out2, bool clearOut, DBL3* module_H, double* module_energy)
{
    double sum = 0.0;
    const double* px = points;
    const double* py = px + Nx;
    const double* pz = py + Nx;
    for (int x = 0; x < nx; x++) {
        const size_t idx = first + x;
        DBL3 H(px[x] * scale, py[x] * scale, pz[x] * scale);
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

double ConvolutionData::inverse_row(LineBuffers& lines, ReIm3* s, size_t Sy, int r, const OutputStage& st)
{
    const int nx = (int)n.x, ny = (int)n.y;
    const size_t w = W();
    const size_t y = (size_t)(r % ny), z = (size_t)(r / ny);
    ReIm3* row = s + w * (y + Sy * z);
    if (split_rows()) {
        // the transform's own layout; it overwrites the row, which nothing reads afterwards
        fftw_execute_dft_c2r(plan_inv_x, as_complex(reinterpret_cast<ReIm*>(row)), lines.line_x_out);
    }
    else {
        ReIm* lx = lines.line_out;
        ReIm* ly = lx + w;
        ReIm* lz = ly + w;
        for (size_t kx = 0; kx < w; kx++) {
            lx[kx] = row[kx].x;
            ly[kx] = row[kx].y;
            lz[kx] = row[kx].z;
        }
        fftw_execute_dft_c2r(plan_inv_x, as_complex(lines.line_out), lines.line_x_out);
    }
    const size_t first = (size_t)r * nx;
    if (!st.in2)
        return finish_row<false, false>(lines.line_x_out, N.x, nx, first, st.scale, st.in, st.in2, st.out, st.out2,
                                        st.clearOut, st.module_H, st.module_energy);
    if (!st.out2)
        return finish_row<true, false>(lines.line_x_out, N.x, nx, first, st.scale, st.in, st.in2, st.out, st.out2,
                                       st.clearOut, st.module_H, st.module_energy);
    return finish_row<true, true>(lines.line_x_out, N.x, nx, first, st.scale, st.in, st.in2, st.out, st.out2,
                                  st.clearOut, st.module_H, st.module_energy);
}

void ConvolutionData::inverse_planes(VEC<ReIm3>& S, const OutputStage& stage, bool columns, int nthreads)
{
    const int ny = (int)n.y, nz = (int)n.z, Ny = (int)N.y, count = blocks(BLOCK_LINES);
    const size_t w = W(), Sy = S.size().y, plane = W() * S.size().y;
    ReIm3* s = S.data();
    LineBuffers& own = thread_lines[omp_get_thread_num()];

    if (whole_planes(nthreads)) {
#pragma omp for schedule(static) nowait
        for (int z = 0; z < nz; z++) {
            LineBuffers& lines = thread_lines[omp_get_thread_num()];
            for (int block = 0; columns && block < count; block++) {
                const int width = block_width(block, BLOCK_LINES);
                ReIm3* row0 = s + plane * z;
                const int kx0 = block * BLOCK_LINES;
                load_block(lines, row0, kx0, w, Ny, width, line_distance_y);
                inverse_block_y(lines, width);
                store_block(lines.block_back, row0, kx0, w, ny, width, line_distance_y);
            }
            for (int y = 0; y < ny; y++) lines.sum += inverse_row(lines, s, Sy, y + ny * z, stage);
        }
        return;
    }

    if (columns) {
        const int items = nz * count;
#pragma omp for schedule(static)
        for (int item = 0; item < items; item++) {
            LineBuffers& lines = thread_lines[omp_get_thread_num()];
            const int z = item / count, block = item % count, width = block_width(block, BLOCK_LINES);
            ReIm3* row0 = s + plane * z;
            const int kx0 = block * BLOCK_LINES;
            load_block(lines, row0, kx0, w, Ny, width, line_distance_y);
            inverse_block_y(lines, width);
            store_block(lines.block_back, row0, kx0, w, ny, width, line_distance_y);
        }
    }
    const int rows = ny * nz;
#pragma omp for schedule(static) nowait
    for (int r = 0; r < rows; r++) own.sum += inverse_row(own, s, Sy, r, stage);
}

double ConvolutionData::start_sums(int nthreads)
{
    for (int t = 0; t < nthreads; t++) thread_lines[(size_t)t].sum = 0.0;
    return 0.0;
}

double ConvolutionData::thread_sums(int nthreads) const
{
    double sum = 0.0;
    for (int t = 0; t < nthreads; t++) sum += thread_lines[(size_t)t].sum;
    return sum;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Separate forward and inverse passes

void ConvolutionData::forward_spectrum(const VEC<DBL3>& In, const VEC<DBL3>* In2)
{
    if (!fftw_plans_created || embed_product || !planned()) return;
    const int nthreads = fit_thread_slots();
    const int w = (int)W(), Ny = (int)N.y, Nz = (int)N.z, bz = block_lines_z, count = blocks(bz);
    const size_t plane = (size_t)w * Ny;
    ReIm3* f = F.data();
    const int items = n.z > 1 ? Ny * count : 0;
#pragma omp parallel num_threads(nthreads)
    {
        forward_planes(In, In2, nthreads);
#pragma omp for schedule(static) nowait
        for (int item = 0; item < items; item++) {
            LineBuffers& lines = thread_lines[omp_get_thread_num()];
            const int ky = item / count, block = item % count, width = block_width(block, bz);
            ReIm3* row0 = f + (size_t)ky * w;
            const int kx0 = block * bz;
            forward_block_z(lines, row0, kx0, plane, width);
            store_block(lines.block_out, row0, kx0, plane, Nz, width, line_distance_z);
        }
    }
}

double ConvolutionData::inverse_spectrum(const VEC<DBL3>& In, const VEC<DBL3>* In2, VEC<DBL3>& Out, VEC<DBL3>* Out2,
                                         bool clearOut, VEC<DBL3>* pModule_Heff, VEC<double>* pModule_energy)
{
    if (!fftw_plans_created || embed_product || !planned()) return 0.0;
    const int nthreads = fit_thread_slots();
    const int w = (int)W(), Ny = (int)N.y, nz = (int)n.z, Nz = (int)N.z, bz = block_lines_z, count = blocks(bz);
    const size_t plane = (size_t)w * Ny;
    ReIm3* s = F2.data();
    const int items = n.z > 1 ? Ny * count : 0;
    const OutputStage stage = output_stage(In, In2, Out, Out2, clearOut, pModule_Heff, pModule_energy);
    start_sums(nthreads);
#pragma omp parallel num_threads(nthreads)
    {
#pragma omp for schedule(static)
        for (int item = 0; item < items; item++) {
            LineBuffers& lines = thread_lines[omp_get_thread_num()];
            const int ky = item / count, block = item % count, width = block_width(block, bz);
            ReIm3* row0 = s + (size_t)ky * w;
            const int kx0 = block * bz;
            load_block(lines, row0, kx0, plane, Nz, width, line_distance_z);
            inverse_block_z(lines, width);
            store_block(lines.block_back, row0, kx0, plane, nz, width, line_distance_z);
        }
        inverse_planes(F2, stage, true, nthreads);
    }
    return thread_sums(nthreads);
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
