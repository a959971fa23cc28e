#include "demag/DemagKernel.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "core/WidestVector.h"
#include "demag/DemagSelfKernel.h"

namespace {

DBL3 cell_ratios(const DBL3& h) { return h / std::max({h.x, h.y, h.z}); }

// The record of a kernel calculation that failed (code 5), naming the padded grid and what its
// working arrays ask for besides the kernels: the failure is most often memory that could not
// be had, and the line that met it is refused with the figure.
ErrorRecord kernel_failure(const char* operation, const SZ3& N, double working_bytes)
{
    char figures[160];
    std::snprintf(figures, sizeof(figures), " : working arrays of %zu x %zu x %zu points, %.3g GB", N.x, N.y, N.z, working_bytes / 1e9);
    return ErrorRecord(std::string(operation) + figures).set_error(ERRCODE_OUTOFMEMORY);
}

}  // namespace

// Two runs without a branch, the second reading the kernel values backwards. The lines and the
// kernel values never overlap: every value is loaded once.
TAVIK_WIDEST
void demag_2d_line_product(ReIm* line, size_t distance, const double* k, int Ny)
{
    double* __restrict mx = reinterpret_cast<double*>(line);
    double* __restrict my = reinterpret_cast<double*>(line + distance);
    double* __restrict mz = reinterpret_cast<double*>(line + 2 * distance);
    const double* __restrict kv = k;
    const int half = Ny / 2;
    auto entry = [&](int ky, double xx, double yy, double zz, double xy) {
        const int p = 2 * ky;
        const double xr = mx[p], xi = mx[p + 1], yr = my[p], yi = my[p + 1];
        mx[p] = xx * xr + xy * yr;
        mx[p + 1] = xx * xi + xy * yi;
        my[p] = xy * xr + yy * yr;
        my[p + 1] = xy * xi + yy * yi;
        mz[p] = zz * mz[p];
        mz[p + 1] = zz * mz[p + 1];
    };
    for (int ky = 0; ky <= half; ky++) {
        const double* v = kv + 4 * ky;
        entry(ky, v[0], v[1], v[2], v[3]);
    }
    for (int ky = half + 1; ky < Ny; ky++) {
        const double* v = kv + 4 * (Ny - ky);
        entry(ky, v[0], v[1], v[2], -v[3]);
    }
}

ErrorRecord DemagKernel::AllocateKernelMemory()
{
    ErrorRecord error("DemagKernel::AllocateKernelMemory");
    Kdiag.clear_and_shrink();
    Kodiag.clear_and_shrink();
    std::vector<double>().swap(K2D_odiag);
    std::vector<DBL3>().swap(K_slabs);
    std::vector<double>().swap(K2D_blocks);
    slab_kernel = false;

    const size_t hx = N.x / 2 + 1, hy = N.y / 2 + 1, hz = N.z / 2 + 1;
    try {
        if (n.z == 1) {
            if (!Kdiag.assign_n(SZ3(hx, hy, 1), DBL3())) throw std::bad_alloc();
            K2D_odiag.assign(hx * hy, 0.0);
        }
        else {
            if (!Kdiag.assign_n(SZ3(hx, hy, hz), DBL3()) || !Kodiag.assign_n(SZ3(hx, hy, hz), DBL3()))
                throw std::bad_alloc();
        }
    }
    catch (const std::bad_alloc&) {
        Kdiag.clear_and_shrink();
        Kodiag.clear_and_shrink();
        std::vector<double>().swap(K2D_odiag);
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    // the products read the kernels a kz plane apart
    advise_huge_pages(Kdiag.data(), Kdiag.get_vector().size() * sizeof(DBL3));
    advise_huge_pages(Kodiag.data(), Kodiag.get_vector().size() * sizeof(DBL3));
    return error;
}

ErrorRecord DemagKernel::Calculate_Demag_Kernels_2D(bool include_self_demag)
{
    const char* operation = "DemagKernel::Calculate_Demag_Kernels_2D";
    ErrorRecord error(operation);
    const size_t hx = N.x / 2 + 1, hy = N.y / 2 + 1;
    if (Kdiag.get_vector().size() != hx * hy || K2D_odiag.size() != hx * hy) return error.set_error(ERRCODE_OUTOFMEMORY);
    // the tensor's two parts over the padded plane, and the kernel blocks of the embedded products
    const double working = (double)N.x * N.y * (sizeof(DBL3) + sizeof(double)) + (embed_product ? 4.0 * hx * hy * sizeof(double) : 0.0);
    std::vector<double>().swap(K2D_blocks);
    if (!demag_kernel::self_kernel_2d(*this, cell_ratios(h), include_self_demag, Kdiag.data(), K2D_odiag.data()))
        return kernel_failure(operation, N, working);
    // the embedded products read each kx's ky values in one run
    if (embed_product) {
        try {
            K2D_blocks.resize(4 * hx * hy);
        }
        catch (const std::bad_alloc&) {
            return kernel_failure(operation, N, working);
        }
        for (size_t kx = 0; kx < hx; kx++)
            for (size_t ky = 0; ky < hy; ky++) {
                const DBL3& d = Kdiag[kx + hx * ky];
                double* v = K2D_blocks.data() + 4 * (kx * hy + ky);
                v[0] = d.x;
                v[1] = d.y;
                v[2] = d.z;
                v[3] = K2D_odiag[kx + hx * ky];
            }
    }
    return error;
}

ErrorRecord DemagKernel::Calculate_Demag_Kernels_3D(bool include_self_demag)
{
    const char* operation = "DemagKernel::Calculate_Demag_Kernels_3D";
    ErrorRecord error(operation);
    const SZ3 K_size(N.x / 2 + 1, N.y / 2 + 1, N.z / 2 + 1);
    if (Kdiag.size() != K_size || Kodiag.size() != K_size) return error.set_error(ERRCODE_OUTOFMEMORY);
    // the tensor over the padded grid, and the slabs of the embedded products
    const double working = (double)N.dim() * sizeof(DBL3) + (embed_product ? 2.0 * K_size.dim() * sizeof(DBL3) : 0.0);
    if (!demag_kernel::self_kernel_3d(*this, cell_ratios(h), include_self_demag, Kdiag, Kodiag))
        return kernel_failure(operation, N, working);
    // the embedded products read the kernel block by block (slab by slab on few planes)
    if (embed_product) {
        const size_t hy = K_size.y, hz = K_size.z;
        try {
            K_slabs.assign(2 * Kdiag.linear_size(), DBL3());
            advise_huge_pages(K_slabs.data(), K_slabs.size() * sizeof(DBL3));
        }
        catch (const std::bad_alloc&) {
            return kernel_failure(operation, N, working);
        }
        arrange_in_slabs(Kdiag.data(), hy, hz, K_slabs.data(), 2, 0);
        arrange_in_slabs(Kodiag.data(), hy, hz, K_slabs.data(), 2, 1);
        slab_kernel = true;
    }
    return error;
}
