// Sizing of the GPU convolution: padded grid, device descriptors, layout, FFT plans and arrays.

#include "convolution/ConvolutionDataCUDA.h"

#include <algorithm>
#include <type_traits>

#include "gpu/GpuFault.h"
#include "gpu/gpu_memory.h"
#include "meshes/MeshMemory.h"

const char* cufft_result_text(int result)
{
    // by value: the emulated library declares only the results it gives
    switch (result) {
    case 0x0: return "success";
    case 0x1: return "invalid plan handle";
    case 0x2: return "allocation failed";
    case 0x3: return "invalid type";
    case 0x4: return "invalid value (argument or data pointer)";
    case 0x5: return "internal error of the FFT library";
    case 0x6: return "execution failed on the device";
    case 0x7: return "FFT library setup failed";
    case 0x8: return "invalid transform size";
    case 0x9: return "unaligned data";
    case 0xB: return "invalid device";
    case 0xD: return "no work area given";
    case 0xE: return "not implemented";
    case 0x10: return "not supported";
    case 0x11: return "missing dependency";
    case 0x12: return "runtime compilation failed";
    case 0x13: return "runtime linking failed";
    case 0x14: return "multi-device library failure";
    default: return "unknown FFT library error";
    }
}

int cufft_check(int result, const char* where) { return gpu_check_fft(result, where, cufft_result_text(result)); }
int cufft_exec_check(int result, const char* where) { return gpu_check_fft_exec(result, where, cufft_result_text(result)); }

bool CuFFTPlan::make(const char* where, cufftType type, int length, int istride, int idist, int ostride, int odist, int batch)
{
    destroy();
    work_size_ = 0;
    const int created = cufftCreate(&handle_);
    if (created == CUFFT_ALLOC_FAILED) return out_of_memory(where);
    if (cufft_check(created, where) != CUFFT_SUCCESS) return false;
    // the handle exists from here: every failure below destroys it
    valid_ = true;
    // the plan takes no work area of its own: the convolution gives all its plans one, of the
    // largest size they report
    if (cufft_check(cufftSetAutoAllocation(handle_, 0), where) != CUFFT_SUCCESS) {
        destroy();
        return false;
    }
    int n = length;
    // the storage of a line: its length (at least n, as the library asks of embedding arrays)
    int inembed = length, onembed = length;
    std::size_t work = 0;
    const int result = cufftMakePlanMany(handle_, 1, &n, &inembed, istride, idist, &onembed, ostride, odist, type, batch, &work);
    if (result != CUFFT_SUCCESS) {
        destroy();
        if (result == CUFFT_ALLOC_FAILED) return out_of_memory(where);
        (void)cufft_check(result, where);
        return false;
    }
    work_size_ = work;
    return true;
}

bool CuFFTPlan::out_of_memory(const char* where)
{
    // The device had no memory for the plan: out of GPU memory for the caller, as an array that
    // cannot be had is, and no fault of the device (a fault pending from an earlier kernel is
    // recorded by the wait).
    (void)gpu_check(cudaDeviceSynchronize(), where);
    return false;
}

bool CuFFTPlan::set_work_area(void* area, const char* where)
{
    if (!valid_) return false;
    return cufft_check(cufftSetWorkArea(handle_, area), where) == CUFFT_SUCCESS;
}

void CuFFTPlan::destroy()
{
    if (!valid_) return;
    cufftDestroy(handle_);
    valid_ = false;
}

ConvolutionDataCUDA::ConvolutionDataCUDA()
{
    // a descriptor that could not be allocated is left alone (SetConvolutionDimensions refuses
    // to size without it): a copy to no address would be a device fault
    for (cu_obj<cuSZ3>* d : {&dev_N, &dev_dims_xy, &dev_dims_yx, &dev_dims_xy_half})
        if (!d->is_null()) set_gpu_value(d->dev(), cuSZ3());
    for (cu_obj<cuRect>* r : {&dev_ypad, &dev_ypad_yx, &dev_zpad, &dev_zpad_half})
        if (!r->is_null()) set_gpu_value(r->dev(), cuRect());
}

ConvolutionDataCUDA::~ConvolutionDataCUDA() { destroy_plans(); }

void ConvolutionDataCUDA::destroy_plans()
{
    for (CuFFTPlan* p : {&plan2d_x_r2c, &plan2d_y_c2c, &plan2d_x_c2r, &plan3d_x_r2c, &plan3d_y_c2c, &plan3d_z_c2c, &plan3d_x_c2r})
        p->destroy();
}

namespace {
// the largest count of cells or elements a device index and a plan size hold (2^31 - 1)
constexpr std::size_t gpu_convolution_index_limit = 2147483647;
} // namespace

ErrorRecord ConvolutionDataCUDA::SetConvolutionDimensions(cuSZ3 n_, cuReal3 h_, bool embed_product_, INT3 pbc_images_)
{
    ErrorRecord error("ConvolutionDataCUDA::SetConvolutionDimensions");

    pbc_images = pbc_images_;
    embed_product = embed_product_;
    // every live plan, whatever configuration made it (a failed resize leaves some absent)
    destroy_plans();
    work_area.clear();

    // Every device convolution (a mesh's demagnetising field, the super-mesh's, the layers of a
    // multilayered one, the Oersted field) comes through here: a grid whose 32-bit plan sizes or
    // kernel indices would wrap is refused before anything is made.
    {
        const SZ3 cells(n_.x, n_.y, n_.z);
        const GpuConvolutionLayout planned = gpu_convolution_layout(cells, pbc_images, embed_product);
        const std::size_t count = saturating_product(saturating_product(cells.x, cells.y), cells.z);
        const char* what = nullptr;
        std::size_t figure = 0;
        if (count > gpu_convolution_index_limit) {
            what = " cells";
            figure = count;
        }
        else if (planned.execution_elements > gpu_convolution_index_limit) {
            what = " elements in one transform execution";
            figure = planned.execution_elements;
        }
        if (what) {
            n = cuSZ3();
            N = cuSZ3();
            error.context_texts.push_back("a convolution of " + std::to_string(cells.x) + " x " + std::to_string(cells.y) + " x " +
                                          std::to_string(cells.z) + " cells cannot be made on the GPU: it takes " +
                                          std::to_string(figure) + what + ", more than the " +
                                          std::to_string(gpu_convolution_index_limit) + " a device index holds");
            // a grid the device cannot hold, as one whose arrays do not fit: the configuration
            // change that asked for it is refused with the set-up put back, not a device fault
            return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        }
    }
    // the size descriptors the kernels read, allocated by the constructor
    if (!descriptors_allocated()) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    n = n_;
    h = h_;
    // the sizes and the form of the transforms, as the index and memory checks weigh them
    const GpuConvolutionLayout layout = gpu_convolution_layout(SZ3(n.x, n.y, n.z), pbc_images, embed_product);
    N = cuSZ3(layout.Nx, layout.Ny, layout.Nz);
    q2D_mode = layout.q2D_mode;
    transpose_xy = layout.transpose_xy;
    batched_2D = layout.batched_2D;
    const std::size_t Hx = layout.Hx;

    set_gpu_value(dev_N.dev(), N);
    set_gpu_value(dev_dims_xy.dev(), cuSZ3(Hx, N.y, N.z));
    set_gpu_value(dev_dims_yx.dev(), cuSZ3(N.y, Hx, N.z));
    set_gpu_value(dev_dims_xy_half.dev(), cuSZ3(Hx, N.y, N.z / 2));
    auto box = [](std::size_t sx, std::size_t sy, std::size_t sz, std::size_t ex, std::size_t ey, std::size_t ez) {
        return cuRect(cuReal3(float(sx), float(sy), float(sz)), cuReal3(float(ex), float(ey), float(ez)));
    };
    set_gpu_value(dev_ypad.dev(), box(0, n.y, 0, Hx, N.y, n.z));
    set_gpu_value(dev_ypad_yx.dev(), box(n.y, 0, 0, N.y, Hx, n.z));
    set_gpu_value(dev_zpad.dev(), box(0, 0, n.z, Hx, N.y, N.z));
    set_gpu_value(dev_zpad_half.dev(), box(0, 0, n.z, Hx, N.y, N.z / 2));

    if (!make_plans() || !share_work_area() || !size_arrays()) {
        // nothing half made is left to run
        destroy_plans();
        work_area.clear();
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    return error;
}

bool ConvolutionDataCUDA::share_work_area()
{
    CuFFTPlan* plans[] = {&plan2d_x_r2c, &plan2d_y_c2c, &plan2d_x_c2r, &plan3d_x_r2c, &plan3d_y_c2c, &plan3d_z_c2c, &plan3d_x_c2r};
    std::size_t largest = 0;
    for (const CuFFTPlan* p : plans) largest = std::max(largest, p->work_size());
    if (!largest) return true;
    if (!work_area.resize((largest + sizeof(float2) - 1) / sizeof(float2))) return false;
    void* area = work_area.data().device_address();
    for (CuFFTPlan* p : plans)
        if (p->valid() && !p->set_work_area(area, "cufftSetWorkArea")) return false;
    return true;
}

bool ConvolutionDataCUDA::make_plans()
{
    const int Nx = int(N.x), Ny = int(N.y), Nz = int(N.z), Hx = Nx / 2 + 1, ny = int(n.y), nz = int(n.z);
    if (batched_2D) {
        // the three components row by row: the x lines of all of them follow each other, and the
        // y lines of component c start at c Hx + i, 3 Hx apart along y
        return plan2d_x_r2c.make("cufftPlanMany R2C x (2D)", CUFFT_R2C, Nx, 1, Nx, 1, Hx, 3 * ny) &&
               plan2d_y_c2c.make("cufftPlanMany C2C y (2D)", CUFFT_C2C, Ny, 3 * Hx, 1, 3 * Hx, 1, 3 * Hx) &&
               plan2d_x_c2r.make("cufftPlanMany C2R x (2D)", CUFFT_C2R, Nx, 1, Hx, 1, Nx, 3 * ny);
    }
    // the components one after the other: the x lines of all three follow each other N.x (real)
    // and Hx (rows) apart, the y lines of the transposed spectrum N.y apart over every plane
    if (n.z == 1) {
        // transposed: one plane per component
        return plan2d_x_r2c.make("cufftPlanMany R2C x (2D)", CUFFT_R2C, Nx, 1, Nx, 1, Hx, 3 * ny) &&
               plan2d_y_c2c.make("cufftPlanMany C2C y (2D, transposed)", CUFFT_C2C, Ny, 1, Ny, 1, Ny, 3 * Hx) &&
               plan2d_x_c2r.make("cufftPlanMany C2R x (2D)", CUFFT_C2R, Nx, 1, Hx, 1, Nx, 3 * ny);
    }
    const int planes = q2D_mode ? Nz / 2 : Nz;
    if (!plan3d_x_r2c.make("cufftPlanMany R2C x (3D)", CUFFT_R2C, Nx, 1, Nx, 1, Hx, 3 * nz * ny)) return false;
    if (!plan3d_y_c2c.make("cufftPlanMany C2C y (3D)", CUFFT_C2C, Ny, 1, Ny, 1, Ny, 3 * Hx * planes)) return false;
    if (!plan3d_x_c2r.make("cufftPlanMany C2R x (3D)", CUFFT_C2R, Nx, 1, Hx, 1, Nx, 3 * nz * ny)) return false;
    if (q2D_mode) return true;
    const int P = Hx * Ny;
    return plan3d_z_c2c.make("cufftPlanMany C2C z (3D)", CUFFT_C2C, Nz, P, 1, P, 1, P);
}

bool ConvolutionDataCUDA::size_arrays()
{
    const std::size_t Hx = N.x / 2 + 1;
    const std::size_t real_size = N.x * n.y * n.z;
    const std::size_t spec_full = Hx * N.y * N.z;
    const std::size_t spec_size = q2D_mode ? spec_full / 2 : spec_full;

    // views first emptied: a failure leaves none pointing at freed memory
    set_views(false);
    auto size_real = [&](cu_arr<float>& a, std::size_t count) {
        if (!a.resize(count)) return false;
        set_gpu_array(count, a.data(), 0.0f);
        return true;
    };
    auto size_complex = [&](cu_arr<float2>& a, std::size_t count) {
        if (!a.resize(count)) return false;
        set_gpu_array(count, a.data(), make_float2(0.0f, 0.0f));
        return true;
    };
    // the same sizes whether the components are row by row or one after the other
    if (!size_real(real_in3, 3 * real_size) || !size_real(real_out3, 3 * real_size)) return false;
    if (batched_2D) {
        if (!size_complex(spec3, 3 * spec_full)) return false;
    }
    else spec3.clear();
    if (!size_complex(spec_xyz, 3 * spec_size)) return false;
    if (embed_product) spec_out_xyz.clear();
    else if (!size_complex(spec_out_xyz, 3 * spec_full)) return false;
    if (transpose_xy) {
        if (!size_complex(xrows_xyz, 3 * Hx * n.y * n.z)) return false;
    }
    else xrows_xyz.clear();
    set_views(true);
    return true;
}

void ConvolutionDataCUDA::set_views(bool live)
{
    auto split = [live](auto& all, auto& x, auto& y, auto& z, bool use) {
        use = use && live;
        using View = std::decay_t<decltype(x)>;
        const std::size_t count = use ? all.size() / 3 : 0;
        auto* base = use && count ? all.data().device_address() : nullptr;
        x = View(base, count);
        y = View(base ? base + count : nullptr, count);
        z = View(base ? base + 2 * count : nullptr, count);
    };
    // the real arrays of the row-by-row form are no component's
    split(real_in3, real_in_x, real_in_y, real_in_z, !batched_2D);
    split(real_out3, real_out_x, real_out_y, real_out_z, !batched_2D);
    split(spec_xyz, spec_x, spec_y, spec_z, true);
    split(spec_out_xyz, spec_out_x, spec_out_y, spec_out_z, true);
    split(xrows_xyz, xrows_x, xrows_y, xrows_z, true);
}
