// The steps of the GPU convolution: loading the input into the padded arrays, the forward and
// inverse transforms of the 2D, 3D and quasi-2D forms with their transpositions and padding, and
// the finishing kernels (scaling, output, energy, display arrays).

#include "convolution/ConvolutionDataCUDA.h"

#include "gpu/cuReductions.h"

namespace {
namespace kernel {

__device__ inline int thread_index() { return static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); }

// cell idx of a mesh of n cells to its place in the zero-padded real arrays whose rows start
// pitch values apart (N.x, or 3 N.x when the components are held row by row)
__device__ inline int padded_index(int idx, const cuSZ3& n, int pitch)
{
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y);
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    return (k * ny + j) * pitch + i;
}

__global__ void In_to_cuFFTArrays_forOutOfPlace(cuVEC<cuReal3>& In, int pitch, float* x, float* y, float* z)
{
    const int idx = thread_index();
    if (idx >= static_cast<int>(In.n.dim())) return;
    const int a = padded_index(idx, In.n, pitch);
    const cuReal3 v = In.quantity[idx];
    x[a] = v.x;
    y[a] = v.y;
    z[a] = v.z;
}

__global__ void InAverage_to_cuFFTArrays_forOutOfPlace(cuVEC<cuReal3>& In, cuVEC<cuReal3>& In2, int pitch, float* x, float* y,
                                                       float* z)
{
    const int idx = thread_index();
    if (idx >= static_cast<int>(In.n.dim())) return;
    const int a = padded_index(idx, In.n, pitch);
    const cuReal3 v = (In.quantity[idx] + In2.quantity[idx]) * 0.5f;
    x[a] = v.x;
    y[a] = v.y;
    z[a] = v.z;
}

// (0, 0) over an index box of three complex arrays of dims D
__global__ void cu_zeropad3_kernel(cuSZ3& D, cuRect& region, float2* a, float2* b, float2* c)
{
    const int idx = thread_index();
    const int sx = static_cast<int>(region.s.x), sy = static_cast<int>(region.s.y), sz = static_cast<int>(region.s.z);
    const int cx = static_cast<int>(region.e.x) - sx, cy = static_cast<int>(region.e.y) - sy, cz = static_cast<int>(region.e.z) - sz;
    if (cx <= 0 || cy <= 0 || cz <= 0 || idx >= cx * cy * cz) return;
    const int i = idx % cx, j = (idx / cx) % cy, k = idx / (cx * cy);
    const int e = ((sz + k) * static_cast<int>(D.y) + (sy + j)) * static_cast<int>(D.x) + (sx + i);
    a[e] = make_float2(0.0f, 0.0f);
    b[e] = make_float2(0.0f, 0.0f);
    c[e] = make_float2(0.0f, 0.0f);
}

// (0, 0) over count values
__global__ void cu_zero_complex_kernel(float2* a, int count)
{
    const int idx = thread_index();
    if (idx < count) a[idx] = make_float2(0.0f, 0.0f);
}

// The three spectra of rows Hx values long, x[j Hx + i], to and from one array holding them row by
// row, w[(3 j + c) Hx + i], over count = Hx N.y values each.
__global__ void cu_split3_kernel(const float2* w, float2* x, float2* y, float2* z, int Hx, int count)
{
    const int idx = thread_index();
    if (idx >= count) return;
    const int j = idx / Hx, i = idx % Hx;
    const int row = 3 * j * Hx + i;
    x[idx] = w[row];
    y[idx] = w[row + Hx];
    z[idx] = w[row + 2 * Hx];
}

__global__ void cu_join3_kernel(const float2* x, const float2* y, const float2* z, float2* w, int Hx, int count)
{
    const int idx = thread_index();
    if (idx >= count) return;
    const int j = idx / Hx, i = idx % Hx;
    const int row = 3 * j * Hx + i;
    w[row] = x[idx];
    w[row + Hx] = y[idx];
    w[row + 2 * Hx] = z[idx];
}

// The xy transposes, out[(k O.x + i) O.y + j] = in[(k I.y + j) I.x + i] for i < R.x, j < R.y,
// k < R.z, through 32 x 32 tiles in shared memory: a block of 32 x 8 threads reads a tile with
// consecutive threads on consecutive i and writes it with consecutive threads on consecutive j,
// so both sides of the copy coalesce. A tile row holds 33 values (the tile is one shared array of
// 32 such rows): down a column of the tile the 8-byte values of one half-warp then fall on
// distinct banks.
constexpr int TILE = 32;
constexpr int TILE_ROWS = 8;
constexpr int TILE_PITCH = TILE + 1;

template <typename Tile>
__device__ inline void transpose_tile(const TransposeShape& s, const float2* in, float2* out, Tile& tile)
{
    const int i0 = static_cast<int>(blockIdx.x) * TILE, j0 = static_cast<int>(blockIdx.y) * TILE;
    const int k = static_cast<int>(blockIdx.z);
    const int tx = static_cast<int>(threadIdx.x), ty = static_cast<int>(threadIdx.y);
    for (int r = ty; r < TILE; r += TILE_ROWS) {
        const int i = i0 + tx, j = j0 + r;
        if (i < s.rx && j < s.ry) tile[r * TILE_PITCH + tx] = in[(k * s.in_y + j) * s.in_x + i];
    }
    __syncthreads();
    for (int r = ty; r < TILE; r += TILE_ROWS) {
        const int i = i0 + r, j = j0 + tx;
        if (i < s.rx && j < s.ry) out[(k * s.out_x + i) * s.out_y + j] = tile[tx * TILE_PITCH + r];
    }
}

__global__ void cu_transpose_xy_kernel(TransposeShape s, float2* in, float2* out)
{
    TAVIK_SHARED_ARRAY(float2, tile, TILE * TILE_PITCH);
    transpose_tile(s, in, out, tile);
}

__global__ void cu_transpose3_xy_kernel(TransposeShape s, float2* in_x, float2* in_y, float2* in_z, float2* out_x, float2* out_y,
                                        float2* out_z)
{
    TAVIK_SHARED_ARRAY(float2, tile, TILE * TILE_PITCH);
    transpose_tile(s, in_x, out_x, tile);
    // every thread has read its part of the tile before it is filled again
    __syncthreads();
    transpose_tile(s, in_y, out_y, tile);
    __syncthreads();
    transpose_tile(s, in_z, out_z, tile);
}

// One finishing step for cell idx of Out; In2 and Out2 may be null (plain and averaged forms).
__device__ inline void finish(cuVEC<cuReal3>& In, cuVEC<cuReal3>* In2, cuVEC<cuReal3>& Out, cuVEC<cuReal3>* Out2, const float* x,
                              const float* y, const float* z, const cuSZ3& N, int pitch, float& energy, bool get_energy, bool add,
                              cuVEC<cuReal3>* H_display, cuVEC<float>* energy_display)
{
    constexpr float MU0 = 1.2566370e-6f;
    const int idx = thread_index();
    const bool active = idx < static_cast<int>(Out.n.dim());
    float e = 0.0f;
    if (active) {
        const int a = padded_index(idx, Out.n, pitch);
        const float S = static_cast<float>(N.x * N.y * N.z);
        const cuReal3 v(x[a] / S, y[a] / S, z[a] / S);
        if (add) {
            Out.quantity[idx] += v;
            if (Out2) Out2->quantity[idx] += v;
        }
        else {
            Out.quantity[idx] = v;
            if (Out2) Out2->quantity[idx] = v;
        }
        // the (summed) input of the energy and its weight
        const cuReal3 M = In2 ? In.quantity[idx] + In2->quantity[idx] : In.quantity[idx];
        const float weight = In2 ? 0.25f : 0.5f;
        const float density = -MU0 * (M * v) * weight;
        const int C = static_cast<int>(In.aux_integer);
        if (get_energy && C) e = -MU0 * (M * v) / (static_cast<float>(In2 ? 4 : 2) * static_cast<float>(C));
        if (H_display && energy_display) {
            H_display->quantity[idx] = v;
            energy_display->quantity[idx] = density;
        }
    }
    if (get_energy) cu_reduce::reduction_sum(e, active, energy);
}

__global__ void cuFFTArrays_to_Out_Set_forOutOfPlace(cuVEC<cuReal3>& In, float* x, float* y, float* z, cuVEC<cuReal3>& Out,
                                                     cuSZ3& N, int pitch, float& energy, bool get_energy, cuVEC<cuReal3>* Hd,
                                                     cuVEC<float>* Ed)
{
    finish(In, nullptr, Out, nullptr, x, y, z, N, pitch, energy, get_energy, false, Hd, Ed);
}

__global__ void cuFFTArrays_to_Out_Add_forOutOfPlace(cuVEC<cuReal3>& In, float* x, float* y, float* z, cuVEC<cuReal3>& Out,
                                                     cuSZ3& N, int pitch, float& energy, bool get_energy, cuVEC<cuReal3>* Hd,
                                                     cuVEC<float>* Ed)
{
    finish(In, nullptr, Out, nullptr, x, y, z, N, pitch, energy, get_energy, true, Hd, Ed);
}

__global__ void cuFFTArrays_Averaged_to_Out_Set_forOutOfPlace(cuVEC<cuReal3>& In, cuVEC<cuReal3>& In2, float* x, float* y, float* z,
                                                              cuVEC<cuReal3>& Out, cuSZ3& N, int pitch, float& energy, bool get_energy,
                                                              cuVEC<cuReal3>* Hd, cuVEC<float>* Ed)
{
    finish(In, &In2, Out, nullptr, x, y, z, N, pitch, energy, get_energy, false, Hd, Ed);
}

__global__ void cuFFTArrays_Averaged_to_Out_Add_forOutOfPlace(cuVEC<cuReal3>& In, cuVEC<cuReal3>& In2, float* x, float* y, float* z,
                                                              cuVEC<cuReal3>& Out, cuSZ3& N, int pitch, float& energy, bool get_energy,
                                                              cuVEC<cuReal3>* Hd, cuVEC<float>* Ed)
{
    finish(In, &In2, Out, nullptr, x, y, z, N, pitch, energy, get_energy, true, Hd, Ed);
}

__global__ void cuFFTArrays_Averaged_to_Out_Duplicated_Set_forOutOfPlace(cuVEC<cuReal3>& In, cuVEC<cuReal3>& In2, float* x,
                                                                         float* y, float* z, cuVEC<cuReal3>& Out,
                                                                         cuVEC<cuReal3>& Out2, cuSZ3& N, int pitch, float& energy,
                                                                         bool get_energy, cuVEC<cuReal3>* Hd, cuVEC<float>* Ed)
{
    finish(In, &In2, Out, &Out2, x, y, z, N, pitch, energy, get_energy, false, Hd, Ed);
}

__global__ void cuFFTArrays_Averaged_to_Out_Duplicated_Add_forOutOfPlace(cuVEC<cuReal3>& In, cuVEC<cuReal3>& In2, float* x,
                                                                         float* y, float* z, cuVEC<cuReal3>& Out,
                                                                         cuVEC<cuReal3>& Out2, cuSZ3& N, int pitch, float& energy,
                                                                         bool get_energy, cuVEC<cuReal3>* Hd, cuVEC<float>* Ed)
{
    finish(In, &In2, Out, &Out2, x, y, z, N, pitch, energy, get_energy, true, Hd, Ed);
}

} // namespace kernel

float* raw(const cu_arr<float>& a) { return a.data().device_address(); }
float2* raw(const cu_arr<float2>& a) { return a.data().device_address(); }
float* raw(const cu_view<float>& a) { return a.data().device_address(); }
float2* raw(const cu_view<float2>& a) { return a.data().device_address(); }
cufftComplex* cx(float2* a) { return reinterpret_cast<cufftComplex*>(a); }
cufftComplex* cx(const cu_arr<float2>& a) { return cx(raw(a)); }
cufftComplex* cx(const cu_view<float2>& a) { return cx(raw(a)); }

} // namespace

void cu_transpose_xy(cuSZ3 R, cuSZ3 I, cuSZ3 O, float2* const in[], float2* const out[], int count)
{
    if (R.x == 0 || R.y == 0 || R.z == 0) return;
    const TransposeShape s{static_cast<int>(R.x), static_cast<int>(R.y), static_cast<int>(R.z), static_cast<int>(I.x),
                           static_cast<int>(I.y),  static_cast<int>(O.x), static_cast<int>(O.y)};
    const auto tiles = [](std::size_t n) { return static_cast<unsigned>((n + kernel::TILE - 1) / kernel::TILE); };
    const dim3 grid(tiles(R.x), tiles(R.y), static_cast<unsigned>(R.z));
    const dim3 block(kernel::TILE, kernel::TILE_ROWS);
    if (count == 3)
        TAVIK_LAUNCH(kernel::cu_transpose3_xy_kernel, grid, block, s, in[0], in[1], in[2], out[0], out[1], out[2]);
    else
        for (int c = 0; c < count; c++) TAVIK_LAUNCH(kernel::cu_transpose_xy_kernel, grid, block, s, in[c], out[c]);
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Load

void ConvolutionDataCUDA::zero_spectrum_padding()
{
    const std::size_t Hx = N.x / 2 + 1;
    if (batched_2D) {
        // the rows past the input's of the work spectrum, which the inverse y transform filled
        if (N.y != n.y) cu_launch(kernel::cu_zero_complex_kernel, 3 * Hx * (N.y - n.y), raw(spec3) + 3 * Hx * n.y, int(3 * Hx * (N.y - n.y)));
        return;
    }
    if (!transpose_xy && N.y != n.y)
        cu_launch(kernel::cu_zeropad3_kernel, Hx * n.z * (N.y - n.y), dev_dims_xy.dev(), dev_ypad.dev(), raw(spec_x), raw(spec_y),
                  raw(spec_z));
    if (n.z > 1) {
        if (!q2D_mode && N.z != n.z)
            cu_launch(kernel::cu_zeropad3_kernel, Hx * N.y * (N.z - n.z), dev_dims_xy.dev(), dev_zpad.dev(), raw(spec_x),
                      raw(spec_y), raw(spec_z));
        else if (q2D_mode && N.z / 2 != n.z)
            cu_launch(kernel::cu_zeropad3_kernel, Hx * N.y * (N.z / 2 - n.z), dev_dims_xy_half.dev(), dev_zpad_half.dev(),
                      raw(spec_x), raw(spec_y), raw(spec_z));
    }
}

void ConvolutionDataCUDA::real_arrays(bool input, float* c[3], int& pitch) const
{
    if (batched_2D) {
        float* a = input ? raw(real_in3) : raw(real_out3);
        for (int k = 0; k < 3; k++) c[k] = a + k * N.x;
        pitch = int(3 * N.x);
        return;
    }
    const cu_view<float>* one[3] = {input ? &real_in_x : &real_out_x, input ? &real_in_y : &real_out_y, input ? &real_in_z : &real_out_z};
    for (int k = 0; k < 3; k++) c[k] = raw(*one[k]);
    pitch = int(N.x);
}

void ConvolutionDataCUDA::LoadInputData(cu_ptr<VEC3> In)
{
    float* c[3];
    int pitch = 0;
    real_arrays(true, c, pitch);
    cu_launch(kernel::In_to_cuFFTArrays_forOutOfPlace, n.dim(), In, pitch, c[0], c[1], c[2]);
    zero_spectrum_padding();
}

void ConvolutionDataCUDA::LoadInputData_Averaged(cu_ptr<VEC3_VC> In, cu_ptr<VEC3_VC> In2)
{
    float* c[3];
    int pitch = 0;
    real_arrays(true, c, pitch);
    cu_launch(kernel::InAverage_to_cuFFTArrays_forOutOfPlace, n.dim(), VEC3_VC::base(In), VEC3_VC::base(In2), pitch, c[0], c[1], c[2]);
    zero_spectrum_padding();
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Forward transforms

void ConvolutionDataCUDA::forward_x_transposed(bool three_d)
{
    const std::size_t Hx = N.x / 2 + 1;
    const cufftHandle x_plan = three_d ? plan3d_x_r2c.handle() : plan2d_x_r2c.handle();
    // the row arrays hold n.y rows of each of the n.z planes (one plane in 2D)
    const cuSZ3 R(Hx, n.y, three_d ? n.z : 1), O(Hx, N.y, N.z);
    const char* x_where = three_d ? "cufftExecR2C forward x (3D)" : "cufftExecR2C forward x (2D, transposed)";
    // the x lines of the three components in one execution, then their transposes in one launch
    cufft_exec_check(cufftExecR2C(x_plan, raw(real_in3), cx(xrows_xyz)), x_where);
    float2* from[3] = {raw(xrows_x), raw(xrows_y), raw(xrows_z)};
    float2* to[3] = {raw(spec_x), raw(spec_y), raw(spec_z)};
    cu_transpose_xy(R, R, O, from, to, 3);
    if (N.y != n.y)
        cu_launch(kernel::cu_zeropad3_kernel, (N.y - n.y) * Hx * (three_d ? n.z : 1), dev_dims_yx.dev(), dev_ypad_yx.dev(),
                  raw(spec_x), raw(spec_y), raw(spec_z));
}

void ConvolutionDataCUDA::forward_fft_2D()
{
    if (batched_2D) {
        // x then y over the three components at once, then the spectra apart
        const std::size_t Hx = N.x / 2 + 1;
        cufft_exec_check(cufftExecR2C(plan2d_x_r2c.handle(), raw(real_in3), cx(spec3)), "cufftExecR2C forward x (2D)");
        cufft_exec_check(cufftExecC2C(plan2d_y_c2c.handle(), cx(spec3), cx(spec3), CUFFT_FORWARD), "cufftExecC2C forward y (2D)");
        cu_launch(kernel::cu_split3_kernel, Hx * N.y, raw(spec3), raw(spec_x), raw(spec_y), raw(spec_z), int(Hx), int(Hx * N.y));
        return;
    }
    forward_x_transposed(false);
    cufft_exec_check(cufftExecC2C(plan2d_y_c2c.handle(), cx(spec_xyz), cx(spec_xyz), CUFFT_FORWARD),
                     "cufftExecC2C forward y (2D, transposed)");
}

void ConvolutionDataCUDA::forward_fft_3D()
{
    forward_x_transposed(true);
    cufft_exec_check(cufftExecC2C(plan3d_y_c2c.handle(), cx(spec_xyz), cx(spec_xyz), CUFFT_FORWARD), "cufftExecC2C forward y (3D)");
    for (cu_view<float2>* s : {&spec_x, &spec_y, &spec_z})
        cufft_exec_check(cufftExecC2C(plan3d_z_c2c.handle(), cx(*s), cx(*s), CUFFT_FORWARD), "cufftExecC2C forward z (3D)");
}

void ConvolutionDataCUDA::forward_fft_q2D()
{
    forward_x_transposed(true);
    cufft_exec_check(cufftExecC2C(plan3d_y_c2c.handle(), cx(spec_xyz), cx(spec_xyz), CUFFT_FORWARD), "cufftExecC2C forward y (quasi-2D)");
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Inverse transforms

void ConvolutionDataCUDA::inverse_x_transposed(cu_view<float2>* c[3], bool three_d)
{
    const std::size_t Hx = N.x / 2 + 1;
    const cufftHandle x_plan = three_d ? plan3d_x_c2r.handle() : plan2d_x_c2r.handle();
    const cuSZ3 R(n.y, Hx, three_d ? n.z : 1);
    float2* from[3] = {raw(*c[0]), raw(*c[1]), raw(*c[2])};
    float2* to[3] = {raw(xrows_x), raw(xrows_y), raw(xrows_z)};
    cu_transpose_xy(R, cuSZ3(N.y, Hx, N.z), R, from, to, 3);
    const char* x_where = three_d ? "cufftExecC2R inverse x (3D)" : "cufftExecC2R inverse x (2D, transposed)";
    cufft_exec_check(cufftExecC2R(x_plan, cx(xrows_xyz), raw(real_out3)), x_where);
}

void ConvolutionDataCUDA::inverse_2D(cu_view<float2>* c[3])
{
    const cufftHandle y_plan = plan2d_y_c2c.handle();
    if (batched_2D) {
        // the spectra together, then y and x over the three components at once
        const std::size_t Hx = N.x / 2 + 1;
        cu_launch(kernel::cu_join3_kernel, Hx * N.y, raw(*c[0]), raw(*c[1]), raw(*c[2]), raw(spec3), int(Hx), int(Hx * N.y));
        cufft_exec_check(cufftExecC2C(y_plan, cx(spec3), cx(spec3), CUFFT_INVERSE), "cufftExecC2C inverse y (2D)");
        cufft_exec_check(cufftExecC2R(plan2d_x_c2r.handle(), cx(spec3), raw(real_out3)), "cufftExecC2R inverse x (2D)");
        return;
    }
    // the three views follow each other in one allocation, from the first's start
    cufft_exec_check(cufftExecC2C(y_plan, cx(*c[0]), cx(*c[0]), CUFFT_INVERSE), "cufftExecC2C inverse y (2D, transposed)");
    inverse_x_transposed(c, false);
}

void ConvolutionDataCUDA::inverse_3D(cu_view<float2>* c[3], bool z_transform)
{
    if (z_transform)
        for (int k = 0; k < 3; k++)
            cufft_exec_check(cufftExecC2C(plan3d_z_c2c.handle(), cx(*c[k]), cx(*c[k]), CUFFT_INVERSE), "cufftExecC2C inverse z (3D)");
    // the three views follow each other in one allocation, from the first's start
    cufft_exec_check(cufftExecC2C(plan3d_y_c2c.handle(), cx(*c[0]), cx(*c[0]), CUFFT_INVERSE),
                     z_transform ? "cufftExecC2C inverse y (3D)" : "cufftExecC2C inverse y (quasi-2D)");
    inverse_x_transposed(c, true);
}

void ConvolutionDataCUDA::inverse_fft_2D()
{
    cu_view<float2>* c[3] = {&spec_x, &spec_y, &spec_z};
    inverse_2D(c);
}
void ConvolutionDataCUDA::inverse_fft_2D_product()
{
    cu_view<float2>* c[3] = {&spec_out_x, &spec_out_y, &spec_out_z};
    inverse_2D(c);
}
void ConvolutionDataCUDA::inverse_fft_3D()
{
    cu_view<float2>* c[3] = {&spec_x, &spec_y, &spec_z};
    inverse_3D(c, true);
}
void ConvolutionDataCUDA::inverse_fft_3D_product()
{
    cu_view<float2>* c[3] = {&spec_out_x, &spec_out_y, &spec_out_z};
    inverse_3D(c, true);
}
void ConvolutionDataCUDA::inverse_fft_q2D()
{
    cu_view<float2>* c[3] = {&spec_x, &spec_y, &spec_z};
    inverse_3D(c, false);
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Finishing

void ConvolutionDataCUDA::store_output(cu_ptr<VEC3> In, cu_ptr<VEC3> In2, cu_ptr<VEC3> Out, cu_ptr<VEC3> Out2, cu_ptr<float> energy,
                                       bool get_energy, bool add, cu_ptr<VEC3> H_display, cu_ptr<cuVEC<float>> energy_display)
{
    const std::size_t cells = n.dim();
    // both display arrays or neither
    VEC3* Hd = H_display && energy_display ? H_display.device_address() : nullptr;
    cuVEC<float>* Ed = H_display && energy_display ? energy_display.device_address() : nullptr;
    if (get_energy) launch_count_nonempty(In, cells);
    float* c[3];
    int pitch = 0;
    real_arrays(false, c, pitch);
    float *x = c[0], *y = c[1], *z = c[2];
    if (!In2) {
        if (add) cu_launch(kernel::cuFFTArrays_to_Out_Add_forOutOfPlace, cells, In, x, y, z, Out, dev_N.dev(), pitch, energy, get_energy, Hd, Ed);
        else cu_launch(kernel::cuFFTArrays_to_Out_Set_forOutOfPlace, cells, In, x, y, z, Out, dev_N.dev(), pitch, energy, get_energy, Hd, Ed);
    }
    else if (!Out2) {
        if (add)
            cu_launch(kernel::cuFFTArrays_Averaged_to_Out_Add_forOutOfPlace, cells, In, In2, x, y, z, Out, dev_N.dev(), pitch, energy,
                      get_energy, Hd, Ed);
        else
            cu_launch(kernel::cuFFTArrays_Averaged_to_Out_Set_forOutOfPlace, cells, In, In2, x, y, z, Out, dev_N.dev(), pitch, energy,
                      get_energy, Hd, Ed);
    }
    else {
        if (add)
            cu_launch(kernel::cuFFTArrays_Averaged_to_Out_Duplicated_Add_forOutOfPlace, cells, In, In2, x, y, z, Out, Out2,
                      dev_N.dev(), pitch, energy, get_energy, Hd, Ed);
        else
            cu_launch(kernel::cuFFTArrays_Averaged_to_Out_Duplicated_Set_forOutOfPlace, cells, In, In2, x, y, z, Out, Out2,
                      dev_N.dev(), pitch, energy, get_energy, Hd, Ed);
    }
}

void ConvolutionDataCUDA::StoreOutput_Set(cu_ptr<VEC3> In, cu_ptr<VEC3> Out, cu_ptr<float> energy, bool get_energy,
                                          cu_ptr<VEC3> H_display, cu_ptr<cuVEC<float>> energy_display)
{
    store_output(In, {}, Out, {}, energy, get_energy, false, H_display, energy_display);
}
void ConvolutionDataCUDA::StoreOutput_Add(cu_ptr<VEC3> In, cu_ptr<VEC3> Out, cu_ptr<float> energy, bool get_energy,
                                          cu_ptr<VEC3> H_display, cu_ptr<cuVEC<float>> energy_display)
{
    store_output(In, {}, Out, {}, energy, get_energy, true, H_display, energy_display);
}
void ConvolutionDataCUDA::StoreOutput_Averaged_Set(cu_ptr<VEC3_VC> In, cu_ptr<VEC3_VC> In2, cu_ptr<VEC3> Out, cu_ptr<float> energy,
                                                   bool get_energy, cu_ptr<VEC3> H_display, cu_ptr<cuVEC<float>> energy_display)
{
    store_output(VEC3_VC::base(In), VEC3_VC::base(In2), Out, {}, energy, get_energy, false, H_display, energy_display);
}
void ConvolutionDataCUDA::StoreOutput_Averaged_Add(cu_ptr<VEC3_VC> In, cu_ptr<VEC3_VC> In2, cu_ptr<VEC3> Out, cu_ptr<float> energy,
                                                   bool get_energy, cu_ptr<VEC3> H_display, cu_ptr<cuVEC<float>> energy_display)
{
    store_output(VEC3_VC::base(In), VEC3_VC::base(In2), Out, {}, energy, get_energy, true, H_display, energy_display);
}
void ConvolutionDataCUDA::StoreOutput_Duplicated_Set(cu_ptr<VEC3_VC> In, cu_ptr<VEC3_VC> In2, cu_ptr<VEC3> Out, cu_ptr<VEC3> Out2,
                                                     cu_ptr<float> energy, bool get_energy, cu_ptr<VEC3> H_display,
                                                     cu_ptr<cuVEC<float>> energy_display)
{
    store_output(VEC3_VC::base(In), VEC3_VC::base(In2), Out, Out2, energy, get_energy, false, H_display, energy_display);
}
void ConvolutionDataCUDA::StoreOutput_Duplicated_Add(cu_ptr<VEC3_VC> In, cu_ptr<VEC3_VC> In2, cu_ptr<VEC3> Out, cu_ptr<VEC3> Out2,
                                                     cu_ptr<float> energy, bool get_energy, cu_ptr<VEC3> H_display,
                                                     cu_ptr<cuVEC<float>> energy_display)
{
    store_output(VEC3_VC::base(In), VEC3_VC::base(In2), Out, Out2, energy, get_energy, true, H_display, energy_display);
}
