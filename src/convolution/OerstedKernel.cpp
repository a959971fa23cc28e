/*
 * Builds the Oersted kernel in Fourier space and multiplies transformed lines with it.
 * FillRealSpaceTensor evaluates the tensor at the cell offsets, Calculate_Oersted_Kernels_3D
 * transforms it along x, y and z in turn into oe_kernel, and the multiplication methods read that
 * array. AllocateKernelMemory has to size oe_kernel for the present N first. Each component is odd
 * along one axis and even along the other two, so one real number per component and the lower half
 * of the frequencies are enough.
 */
#include "convolution/OerstedKernel.h"

#include <cstring>

#include "convolution/OerstedKernelFormulas.h"

namespace {

// Which part of each transformed component is kept: the imaginary part along its odd axis.
struct KeptParts {
    // A DBL3 of the tensor holds Kxy in x, Kxz in y and Kyz in z.
    bool xy_im, xz_im, yz_im;
};

// The transform of an even real line is real and that of an odd one imaginary, so the part left
// out is zero but for rounding.
inline DBL3 kept(const ReIm3& v, const KeptParts& p)
{
    return DBL3(p.xy_im ? v.x.Im : v.x.Re, p.xz_im ? v.y.Im : v.y.Re, p.yz_im ? v.z.Im : v.z.Re);
}

inline void load(double* line, const DBL3& v, size_t i)
{
    line[3 * i] = v.x;
    line[3 * i + 1] = v.y;
    line[3 * i + 2] = v.z;
}

}  // namespace

ErrorRecord OerstedKernel::AllocateKernelMemory()
{
    ErrorRecord error("OerstedKernel::AllocateKernelMemory");
    if (!oe_kernel.assign_n(SZ3(N.x / 2 + 1, N.y / 2 + 1, N.z / 2 + 1), DBL3()))
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    return error;
}

bool OerstedKernel::FillRealSpaceTensor(VEC<DBL3>& T) const
{
    if (!T.assign_n(N, DBL3())) return false;
    const int nx = (int)n.x, ny = (int)n.y, nz = (int)n.z;
    const size_t Nx = N.x, Ny = N.y, Nz = N.z;
    const DBL3 hc = h;
    DBL3* t = T.data();
    auto at = [&](int ox, int oy, int oz) -> DBL3& {
        // Negative offsets wrap to the end of the axis, as a cyclic convolution expects: with N.x
        // = 8, offset -3 goes to entry 5. Entries that no offset reaches keep the zero from
        // assign_n.
        size_t i = ox >= 0 ? ox : Nx + ox, j = oy >= 0 ? oy : Ny + oy, k = oz >= 0 ? oz : Nz + oz;
        return t[i + Nx * (j + Ny * k)];
    };

#pragma omp parallel for schedule(static)
    // One oy writes only the rows of oy and -oy, so threads do not meet as long as N.y is at least
    // 2*n.y - 1.
    for (int oy = 0; oy < ny; oy++) {
        for (int oz = 0; oz < nz; oz++) {
            for (int ox = 0; ox < nx; ox++) {
                const DBL3 K = oersted_formula::tensor(ox * hc.x, oy * hc.y, oz * hc.z, hc);
                const double xy = K.x, xz = K.y, yz = K.z;
                // each component changes sign with its odd axis only
                at(ox, oy, oz) = DBL3(xy, xz, yz);
                at(-ox, oy, oz) = DBL3(xy, xz, -yz);
                at(ox, -oy, oz) = DBL3(xy, -xz, yz);
                at(ox, oy, -oz) = DBL3(-xy, xz, yz);
                at(-ox, -oy, oz) = DBL3(xy, -xz, -yz);
                at(-ox, oy, -oz) = DBL3(-xy, xz, -yz);
                at(ox, -oy, -oz) = DBL3(-xy, -xz, yz);
                at(-ox, -oy, -oz) = DBL3(-xy, -xz, -yz);
            }
        }
    }
    return true;
}

ErrorRecord OerstedKernel::Calculate_Oersted_Kernels_3D()
{
    ErrorRecord error("OerstedKernel::Calculate_Oersted_Kernels_3D");

    const size_t w = W(), Nx = N.x, Ny = N.y, Nz = N.z, hy = N.y / 2 + 1, hz = N.z / 2 + 1;
    // Refuses a kernel array sized for another N, and a grid of a single layer.
    if (oe_kernel.size() != SZ3(w, hy, hz) || n.z < 2) return error.set_error(ERRCODE_INCORRECTCONFIG);

    VEC<DBL3> T;
    if (!FillRealSpaceTensor(T)) return error.set_error(ERRCODE_OUTOFMEMORY);

    KernelFFTLines lines;
    if (lines.Allocate(N)) return error.set_error(ERRCODE_OUTOFMEMORY);

    double* real_line = lines.real_line;
    ReIm3* spectrum = lines.complex_line;
    fftw_complex* spectrum_c = reinterpret_cast<fftw_complex*>(spectrum);
    DBL3* t = T.data();
    DBL3* k = oe_kernel.data();

    // Pass x: rows of N.x points compacted to W entries; Kyz is odd along x.
    const KeptParts pass_x{false, false, true};
    // Compaction is in place and needs rising r: with N.x = 8 and w = 5, row 1 is read from 8..15
    // and written to 5..9, short of row 2 at 16, still to be read.
    for (size_t r = 0; r < Ny * Nz; r++) {
        std::memcpy(real_line, t + r * Nx, Nx * sizeof(DBL3));
        fftw_execute_dft_r2c(lines.plan_x, real_line, spectrum_c);
        for (size_t kx = 0; kx < w; kx++) t[kx + w * r] = kept(spectrum[kx], pass_x);
    }

    // Pass y: columns of N.y values, ky = 0 .. N.y/2 kept; Kxz is odd along y.
    const KeptParts pass_y{false, true, false};
    // Also in place: results for column kx land only in column kx, already copied to real_line, so
    // the plane's other columns stay intact and later planes lie further on.
    for (size_t z = 0; z < Nz; z++) {
        for (size_t kx = 0; kx < w; kx++) {
            for (size_t y = 0; y < Ny; y++) load(real_line, t[kx + w * (y + Ny * z)], y);
            fftw_execute_dft_r2c(lines.plan_y, real_line, spectrum_c);
            for (size_t ky = 0; ky < hy; ky++) t[kx + w * (ky + hy * z)] = kept(spectrum[ky], pass_y);
        }
    }

    // Pass z: lines of N.z values into oe_kernel, kz = 0 .. N.z/2; Kxy is odd along z.
    const KeptParts pass_z{true, false, false};
    for (size_t ky = 0; ky < hy; ky++) {
        for (size_t kx = 0; kx < w; kx++) {
            for (size_t z = 0; z < Nz; z++) load(real_line, t[kx + w * (ky + hy * z)], z);
            fftw_execute_dft_r2c(lines.plan_z, real_line, spectrum_c);
            for (size_t kz = 0; kz < hz; kz++) k[kx + w * (ky + hy * kz)] = kept(spectrum[kz], pass_z);
        }
    }
    return error;
}

void OerstedKernel::KernelMultiplication_3D(ReIm3* line, int kx, int ky)
{
    // the block product of one line
    KernelMultiplication_3D_Block(line, kx, 1, ky);
}

void OerstedKernel::KernelMultiplication_3D_Block(ReIm3* block, int kx0, int width, int ky)
{
    const int w = (int)W(), Ny = (int)N.y, Nz = (int)N.z, hy = Ny / 2 + 1, half_z = Nz / 2;
    // Kxz is odd in y, Kxy odd in z: mirrored entries take their negatives
    const bool y_mirrored = ky > Ny / 2;
    // Rows are stored for ky = 0 .. N.y/2 only: with N.y = 8, ky = 6 reads row 2 with Kxz negated,
    // while ky = 4 reads its own row. There is no mirroring in kx, so kx0 + width must not exceed
    // W().
    const DBL3* row = oe_kernel.data() + kx0 + (size_t)w * (y_mirrored ? Ny - ky : ky);
    const size_t plane = (size_t)w * hy;
    const double sy = y_mirrored ? -1.0 : 1.0;
    for (int kz = 0; kz < Nz; kz++) {
        const bool z_mirrored = kz > half_z;
        const DBL3* K = row + plane * (size_t)(z_mirrored ? Nz - kz : kz);
        for (int j = 0; j < width; j++)
            oersted_formula::multiply(block[(size_t)j * Nz + kz], z_mirrored ? -K[j].x : K[j].x, sy * K[j].y, K[j].z);
    }
}

void OerstedKernel::KernelMultiplication_3D_Lines(ReIm* lines, size_t distance, size_t stride, int kx0, int width,
                                                  int ky)
{
    const int w = (int)W(), Ny = (int)N.y, Nz = (int)N.z, hy = Ny / 2 + 1, half_z = Nz / 2;
    // Kxz is odd in y, Kxy odd in z: mirrored entries take their negatives
    const bool y_mirrored = ky > Ny / 2;
    const DBL3* row = oe_kernel.data() + kx0 + (size_t)w * (y_mirrored ? Ny - ky : ky);
    const size_t plane = (size_t)w * hy;
    const double sy = y_mirrored ? -1.0 : 1.0;
    for (int j = 0; j < width; j++) {
        // Line j keeps its components in three lines `distance` apart: with distance 12, those of
        // j = 1 start at 36, 48 and 60.
        ReIm* x = lines + 3 * j * distance;
        ReIm* y = x + distance;
        ReIm* z = y + distance;
        for (int kz = 0; kz < Nz; kz++) {
            const bool z_mirrored = kz > half_z;
            const DBL3& K = row[plane * (size_t)(z_mirrored ? Nz - kz : kz) + j];
            const size_t at = kz * stride;
            // The components are brought together because multiply works in place on one ReIm3
            // entry; the results are then written back to their separate lines.
            ReIm3 v(x[at], y[at], z[at]);
            oersted_formula::multiply(v, z_mirrored ? -K.x : K.x, sy * K.y, K.z);
            x[at] = v.x;
            y[at] = v.y;
            z[at] = v.z;
        }
    }
}
