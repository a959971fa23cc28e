#pragma once

// DemagKernel: the demagnetising kernel of one mesh in the frequency space of the FFT convolution,
// and its product with the transformed magnetisation.
//
// The kernel is the discrete Fourier transform of -N on the padded grid (the tensor calculated
// with `minus` set), so the transformed field is the plain product H(k) = K(k) M(k); the 1/N.dim()
// of the inverse transform belongs to the convolution. Every tensor element is even or odd along
// each axis, so each transform is real up to a factor i per odd axis: only the real value of the
// full transform is kept, and only at the non-negative frequencies (N.x/2+1, N.y/2+1, N.z/2+1).
// The products recover the other frequencies from the parities: the diagonal kernels are even
// along every axis, Kxy odd in kx and ky, Kxz odd in kx and kz, Kyz odd in ky and kz.
//
// Two-dimensional meshes (n.z = 1) keep Kdiag of (N.x/2+1, N.y/2+1, 1) and the transformed Nxy
// in K2D_odiag (index kx + ky*(N.x/2+1)); three-dimensional ones Kdiag and Kodiag (xy, xz, yz).
//
// The kernel class of Convolution<Owner, DemagKernel> for the demag module, the single-grid
// super-mesh demag and the atomistic demag (kernel contract: convolution/Convolution.h).

#include <string>
#include <vector>

#include "convolution/ConvolutionData.h"
#include "core/ErrorRecord.h"
#include "core/ReIm.h"
#include "core/VAL.h"
#include "core/VEC.h"

// The 2D product on one transformed column of three component lines (component c at
// line + c*distance, entries ky = 0 .. Ny-1), from the column's kernel values in block order
// (xx, yy, zz, xy for ky = 0 .. Ny/2; ky and Ny - ky read the same values, xy with its sign
// changed).
void demag_2d_line_product(ReIm* line, size_t distance, const double* k, int Ny);

class DemagKernel : public virtual ConvolutionData {
public:
    // two-dimensional kernel only: transformed Nxy, (N.x/2+1)*(N.y/2+1) values
    std::vector<double> K2D_odiag;
    // transformed (Nxx, Nyy, Nzz)
    VEC<DBL3> Kdiag;
    // three-dimensional kernel only: transformed (Nxy, Nxz, Nyz)
    VEC<DBL3> Kodiag;
    // three-dimensional kernels: Kdiag and Kodiag interleaved in the block order of the
    // convolution's products (ConvolutionData::slab_offset), diagonal values at even, off-diagonal
    // at odd entries, so that each product reads its block's values in one run
    std::vector<DBL3> K_slabs;
    // two-dimensional kernels calculated here, for the embedded products: (Kxx, Kyy, Kzz, Kxy) of
    // each kx, its ky values in one run, entry (kx, ky) at 4*(kx*(N.y/2+1) + ky) (empty: the
    // products read Kdiag and K2D_odiag)
    std::vector<double> K2D_blocks;

public:
    DemagKernel() = default;
    ~DemagKernel() override = default;

    static std::string type_name_text() { return "class DemagKernel"; }

    // Sizes the arrays for the current dimensions, filled with zeros until calculated; error 4
    // (arrays left empty) when memory runs out.
    ErrorRecord AllocateKernelMemory();

    // The kernels of the current dimensions (with the periodic images of ConvolutionData);
    // error 5 when the tensor or its working storage cannot be had. Transform plans come from the
    // process-wide plan store; working storage is released on every exit.
    ErrorRecord Calculate_Demag_Kernels_2D(bool include_self_demag = true);
    ErrorRecord Calculate_Demag_Kernels_3D(bool include_self_demag = true);

    // The product on one transformed line, in place (see the header comment for the parities):
    // the block product of one line.
    void KernelMultiplication_2D(ReIm3* line, int kx) { KernelMultiplication_2D_Block(line, kx, 1); }
    void KernelMultiplication_3D(ReIm3* line, int kx, int ky) { KernelMultiplication_3D_Block(line, kx, 1, ky); }

    // The products on a block of `width` neighbouring lines kx0 .. kx0+width-1 held one after
    // the other (line j at block + j*N.y, or block + j*N.z): each frequency's kernel values of the
    // block's kx are read together.
    void KernelMultiplication_2D_Block(ReIm3* block, int kx0, int width)
    {
        const int Ny = (int)N.y, hx = (int)(N.x / 2 + 1), half_y = Ny / 2;
        const DBL3* kd = Kdiag.data();
        const double* kxy = K2D_odiag.data();
        for (int ky = 0; ky < Ny; ky++) {
            const int ky_s = ky <= half_y ? ky : Ny - ky;
            const double s = ky <= half_y ? 1.0 : -1.0;
            const size_t idx = (size_t)kx0 + (size_t)ky_s * hx;
            for (int j = 0; j < width; j++) {
                const DBL3 d = kd[idx + j];
                const double xy = s * kxy[idx + j];
                ReIm3& entry = block[(size_t)j * Ny + ky];
                const ReIm3 m = entry;
                entry = ReIm3(d.x * m.x + xy * m.y, xy * m.x + d.y * m.y, d.z * m.z);
            }
        }
    }

    void KernelMultiplication_3D_Block(ReIm3* block, int kx0, int width, int ky)
    {
        const int Ny = (int)N.y, Nz = (int)N.z, hx = (int)(N.x / 2 + 1), hy = Ny / 2 + 1;
        const int ky_s = ky <= Ny / 2 ? ky : Ny - ky;
        const double sy = ky <= Ny / 2 ? 1.0 : -1.0;
        const DBL3* kd = Kdiag.data();
        const DBL3* ko = Kodiag.data();
        for (int kz = 0; kz < Nz; kz++) {
            const int kz_s = kz <= Nz / 2 ? kz : Nz - kz;
            const double sz = kz <= Nz / 2 ? 1.0 : -1.0;
            const size_t idx = (size_t)kx0 + (size_t)hx * (ky_s + (size_t)hy * kz_s);
            for (int j = 0; j < width; j++) {
                const DBL3 d = kd[idx + j];
                const DBL3 o = ko[idx + j];
                ReIm3& entry = block[(size_t)j * Nz + kz];
                entry = product(entry, d, sy * o.x, sz * o.y, sy * sz * o.z);
            }
        }
    }

    // The same in the layout of the convolution's transforms (2D: entry ky of component c of
    // line j at lines + (3*j + c)*line_distance_y + ky; 3D: entry kz at
    // lines + (3*j + c)*distance + kz*stride). In 3D the block is one whole block of the
    // convolution (kernel_block_lines wide, or the narrower last one), whose kernel values lie
    // together when they are in block order (slab_kernel).
    void KernelMultiplication_2D_Lines(ReIm* lines, int kx0, int width)
    {
        const int Ny = (int)N.y, hx = (int)(N.x / 2 + 1), half_y = Ny / 2;
        const size_t L = line_distance_y;
        if (!K2D_blocks.empty()) {
            const size_t hy = (size_t)half_y + 1;
            for (int j = 0; j < width; j++)
                demag_2d_line_product(lines + 3 * j * L, L, K2D_blocks.data() + 4 * (size_t)(kx0 + j) * hy, Ny);
            return;
        }
        const DBL3* kd = Kdiag.data() + kx0;
        const double* kxy = K2D_odiag.data() + kx0;
        for (int j = 0; j < width; j++) {
            ReIm* mx = lines + 3 * j * L;
            ReIm* my = mx + L;
            ReIm* mz = my + L;
            for (int ky = 0; ky < Ny; ky++) {
                const bool mirrored = ky > half_y;
                const size_t idx = (size_t)(mirrored ? Ny - ky : ky) * hx + j;
                const DBL3 d = kd[idx];
                const double xy = mirrored ? -kxy[idx] : kxy[idx];
                const ReIm x = mx[ky], y = my[ky];
                mx[ky] = d.x * x + xy * y;
                my[ky] = xy * x + d.y * y;
                mz[ky] = d.z * mz[ky];
            }
        }
    }

    void KernelMultiplication_3D_Lines(ReIm* lines, size_t distance, size_t stride, int kx0, int width, int ky)
    {
        const int Ny = (int)N.y, Nz = (int)N.z, hx = (int)(N.x / 2 + 1), hy = Ny / 2 + 1, hz = Nz / 2 + 1;
        const int ky_s = ky <= Ny / 2 ? ky : Ny - ky;
        const double sy = ky <= Ny / 2 ? 1.0 : -1.0;
        // entry (j, kz_s) of the diagonal values at kd[j*j_step + kz_s*kz_step], off-diagonal at ko
        const DBL3 *kd, *ko;
        size_t j_step, kz_step;
        if (slab_kernel) {
            kd = K_slabs.data() + 2 * (slab_offset(kx0, hy, hz) + (size_t)ky_s * hz * width);
            ko = kd + 1;
            j_step = 2 * (size_t)hz;
            kz_step = 2;
        }
        else {
            const size_t first = (size_t)kx0 + (size_t)hx * ky_s;
            kd = Kdiag.data() + first;
            ko = Kodiag.data() + first;
            j_step = 1;
            kz_step = (size_t)hx * hy;
        }
        for (int j = 0; j < width; j++) {
            ReIm* line = lines + 3 * j * distance;
            const DBL3* d_j = kd + j * j_step;
            const DBL3* o_j = ko + j * j_step;
            // kz and N.z - kz read the same kernel values (xz and yz change sign)
            for (int kz = 0; kz <= Nz / 2; kz++) {
                const DBL3 d = d_j[kz * kz_step], o = o_j[kz * kz_step];
                const double xy = sy * o.x, xz = o.y, yz = sy * o.z;
                multiply_entry(line + kz * stride, distance, d, xy, xz, yz);
                const int mirror = Nz - kz;
                if (kz > 0 && mirror > kz) multiply_entry(line + mirror * stride, distance, d, xy, -xz, -yz);
            }
        }
    }

    // The product of a whole slab of a few-plane grid (kernel in block order, slab_kernel): entry
    // (kz, ky) of component c of line j at slab + (3*(kz*width + j) + c)*line_distance_y + ky.
    void KernelMultiplication_3D_Slab(ReIm* slab, int kx0, int width)
    {
        const int Ny = (int)N.y, Nz = (int)N.z, hy = Ny / 2 + 1, hz = Nz / 2 + 1, half_y = Ny / 2;
        const size_t L = line_distance_y;
        const DBL3* kv = K_slabs.data() + 2 * slab_offset(kx0, hy, hz);
        for (int j = 0; j < width; j++) {
            for (int kz = 0; kz < Nz; kz++) {
                const bool z_mirrored = kz > Nz / 2;
                const double sz = z_mirrored ? -1.0 : 1.0;
                // diagonal values of ky at k[2*ky], off-diagonal at k[2*ky + 1]
                const DBL3* k = kv + 2 * ((size_t)j * hz + (z_mirrored ? Nz - kz : kz)) * hy;
                ReIm* line = slab + (size_t)3 * (kz * width + j) * L;
                for (int ky = 0; ky <= half_y; ky++) {
                    const DBL3& o = k[2 * ky + 1];
                    multiply_entry(line + ky, L, k[2 * ky], o.x, sz * o.y, sz * o.z);
                }
                // ky and N.y - ky read the same values (xy and yz change sign)
                for (int ky = half_y + 1; ky < Ny; ky++) {
                    const DBL3& o = k[2 * (Ny - ky) + 1];
                    multiply_entry(line + ky, L, k[2 * (Ny - ky)], -o.x, sz * o.y, -sz * o.z);
                }
            }
        }
    }

private:
    static ReIm3 product(const ReIm3& m, const DBL3& d, double xy, double xz, double yz)
    {
        return ReIm3(d.x * m.x + xy * m.y + xz * m.z, xy * m.x + d.y * m.y + yz * m.z, xz * m.x + yz * m.y + d.z * m.z);
    }

    // one entry of the three component lines of one line (L apart)
    static void multiply_entry(ReIm* entry, size_t L, const DBL3& d, double xy, double xz, double yz)
    {
        ReIm& x = entry[0];
        ReIm& y = entry[L];
        ReIm& z = entry[2 * L];
        const ReIm mx = x, my = y, mz = z;
        x = d.x * mx + xy * my + xz * mz;
        y = xy * mx + d.y * my + yz * mz;
        z = xz * mx + yz * my + d.z * mz;
    }
};
