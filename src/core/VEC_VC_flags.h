#pragma once

// Bit values of the per-cell flag words of VEC_VC (ngbrFlags, ngbrFlags2).
// The GPU twin copies these words unchanged, so its flags must be taken from this header:
// every value here is fixed and shared bit for bit between CPU and GPU code.

#include <cmath>
#include <cstdint>

#include "core/HostDevice.h"

// ---------------------------------------------------------------- ngbrFlags (all 32 bits used)

// face neighbours: the neighbour lies in the mesh and is not empty (lower bit is the + side)
inline constexpr int32_t NGBR_PX = 0x1;
inline constexpr int32_t NGBR_NX = 0x2;
inline constexpr int32_t NGBR_PY = 0x4;
inline constexpr int32_t NGBR_NY = 0x8;
inline constexpr int32_t NGBR_PZ = 0x10;
inline constexpr int32_t NGBR_NZ = 0x20;

// periodic neighbour across an axis (cell on an end of the mesh, partner at the other end not empty)
inline constexpr int32_t NGBR_PBCX = 0x40;
inline constexpr int32_t NGBR_PBCY = 0x80;
inline constexpr int32_t NGBR_PBCZ = 0x100;

// the cell belongs to the shape
inline constexpr int32_t NGBR_NOTEMPTY = 0x200;
// skip cell
inline constexpr int32_t NGBR_SKIPCELL = 0x400;

// composite-media boundary on a face of the cell (lower bit is the - side)
inline constexpr int32_t NGBR_CMBND_NX = 0x800;
inline constexpr int32_t NGBR_CMBND_PX = 0x1000;
inline constexpr int32_t NGBR_CMBND_NY = 0x2000;
inline constexpr int32_t NGBR_CMBND_PY = 0x4000;
inline constexpr int32_t NGBR_CMBND_NZ = 0x8000;
inline constexpr int32_t NGBR_CMBND_PZ = 0x10000;

// diagonal neighbours in the xy, xz and yz planes (lower bit is the + side)
inline constexpr int32_t NGBR_PXPY = 0x20000;
inline constexpr int32_t NGBR_PXNY = 0x40000;
inline constexpr int32_t NGBR_NXPY = 0x80000;
inline constexpr int32_t NGBR_NXNY = 0x100000;
inline constexpr int32_t NGBR_PXPZ = 0x200000;
inline constexpr int32_t NGBR_PXNZ = 0x400000;
inline constexpr int32_t NGBR_NXPZ = 0x800000;
inline constexpr int32_t NGBR_NXNZ = 0x1000000;
inline constexpr int32_t NGBR_PYPZ = 0x2000000;
inline constexpr int32_t NGBR_PYNZ = 0x4000000;
inline constexpr int32_t NGBR_NYPZ = 0x8000000;
inline constexpr int32_t NGBR_NYNZ = 0x10000000;

// enough neighbours in a plane for the mixed second derivative
inline constexpr int32_t NGBR_MIXED_XY = 0x20000000;
inline constexpr int32_t NGBR_MIXED_XZ = 0x40000000;
inline constexpr int32_t NGBR_MIXED_YZ = static_cast<int32_t>(0x80000000u); // the sign bit

// masks
inline constexpr int32_t NGBR_PBC = 0x1C0;
inline constexpr int32_t NGBR_CMBND = 0x1F800;

inline constexpr int32_t NGBR_X = NGBR_PX | NGBR_NX;
inline constexpr int32_t NGBR_Y = NGBR_PY | NGBR_NY;
inline constexpr int32_t NGBR_Z = NGBR_PZ | NGBR_NZ;
inline constexpr int32_t NGBR_CMBND_X = NGBR_CMBND_NX | NGBR_CMBND_PX;
inline constexpr int32_t NGBR_CMBND_Y = NGBR_CMBND_NY | NGBR_CMBND_PY;
inline constexpr int32_t NGBR_CMBND_Z = NGBR_CMBND_NZ | NGBR_CMBND_PZ;

// ---------------------------------------------------------------- ngbrFlags2 (lower bit of a pair is the - side)

inline constexpr int32_t NGBR2_ROBIN_NX = 0x1;
inline constexpr int32_t NGBR2_ROBIN_PX = 0x2;
inline constexpr int32_t NGBR2_ROBIN_NY = 0x4;
inline constexpr int32_t NGBR2_ROBIN_PY = 0x8;
inline constexpr int32_t NGBR2_ROBIN_NZ = 0x10;
inline constexpr int32_t NGBR2_ROBIN_PZ = 0x20;
// the cell's Robin sides lie on an empty region inside the mesh and use robin_v
inline constexpr int32_t NGBR2_ROBIN_VOID = 0x40;

inline constexpr int32_t NGBR2_DIRICHLET_NX = 0x80;
inline constexpr int32_t NGBR2_DIRICHLET_PX = 0x100;
inline constexpr int32_t NGBR2_DIRICHLET_NY = 0x200;
inline constexpr int32_t NGBR2_DIRICHLET_PY = 0x400;
inline constexpr int32_t NGBR2_DIRICHLET_NZ = 0x800;
inline constexpr int32_t NGBR2_DIRICHLET_PZ = 0x1000;

inline constexpr int32_t NGBR2_ROBIN = 0x7F;
inline constexpr int32_t NGBR2_DIRICHLET = 0x1F80;

inline constexpr int32_t NGBR2_ROBIN_X = NGBR2_ROBIN_NX | NGBR2_ROBIN_PX;
inline constexpr int32_t NGBR2_ROBIN_Y = NGBR2_ROBIN_NY | NGBR2_ROBIN_PY;
inline constexpr int32_t NGBR2_ROBIN_Z = NGBR2_ROBIN_NZ | NGBR2_ROBIN_PZ;
inline constexpr int32_t NGBR2_DIRICHLET_X = NGBR2_DIRICHLET_NX | NGBR2_DIRICHLET_PX;
inline constexpr int32_t NGBR2_DIRICHLET_Y = NGBR2_DIRICHLET_NY | NGBR2_DIRICHLET_PY;
inline constexpr int32_t NGBR2_DIRICHLET_Z = NGBR2_DIRICHLET_NZ | NGBR2_DIRICHLET_PZ;

// The Dirichlet faces of a grid, numbered 0 .. 5 (-x, +x, -y, +y, -z, +z). The rule by which a
// cell takes a face's value is one text for the host array and its GPU twin: the cell lies in the
// face's layer (index 0 on a - face, n - 1 on a + face) and has its inward neighbour.
TAVIK_HD constexpr int32_t dirichlet_face_bit(int face)
{
    constexpr int32_t bits[6] = {NGBR2_DIRICHLET_NX, NGBR2_DIRICHLET_PX, NGBR2_DIRICHLET_NY,
                                 NGBR2_DIRICHLET_PY, NGBR2_DIRICHLET_NZ, NGBR2_DIRICHLET_PZ};
    return bits[face];
}

TAVIK_HD constexpr bool dirichlet_face_takes(int face, int i, int j, int k, int nx, int ny, int nz, int32_t flags)
{
    constexpr int32_t inward[6] = {NGBR_PX, NGBR_NX, NGBR_PY, NGBR_NY, NGBR_PZ, NGBR_NZ};
    const int axis = face / 2;
    const int c = axis == 0 ? i : axis == 1 ? j : k;
    const int last = (axis == 0 ? nx : axis == 1 ? ny : nz) - 1;
    return c == (face % 2 ? last : 0) && (flags & inward[face]) != 0;
}

// the cell's place in the face's list of values (j + ny k on an x face, i + nx k on a y face,
// i + nx j on a z face)
TAVIK_HD constexpr int dirichlet_face_index(int face, int i, int j, int k, int nx, int ny)
{
    const int axis = face / 2;
    return axis == 0 ? j + ny * k : axis == 1 ? i + nx * k : i + nx * j;
}

// The mixed-derivative rule for one plane: a group of bits counts when the integer sum of its bits,
// each with its own value, exceeds 1 (so a +x face bit alone, of value 1, does not count); the
// mixed bit holds when at least two of the three groups count. Shared with the GPU flag code.
TAVIK_HD constexpr bool ngbr_mixed_rule(int32_t flags, int32_t gp0, int32_t gp1, int32_t gp2, int32_t gn0, int32_t gn1, int32_t gn2, int32_t ga, int32_t gb)
{
    auto bit = [flags](int32_t b) -> int64_t { return (flags & b) ? static_cast<int64_t>(static_cast<uint32_t>(b)) : 0; };
    int groups = 0;
    if (bit(gp0) + bit(gp1) + bit(gp2) > 1) groups++;
    if (bit(gn0) + bit(gn1) + bit(gn2) > 1) groups++;
    if (bit(ga) + bit(gb) > 1) groups++;
    return groups >= 2;
}

// Recompute the three mixed bits of a flag word from its face and diagonal bits.
TAVIK_HD constexpr int32_t ngbr_with_mixed_bits(int32_t f)
{
    f &= ~(NGBR_MIXED_XY | NGBR_MIXED_XZ | NGBR_MIXED_YZ);
    if (ngbr_mixed_rule(f, NGBR_PX, NGBR_PXPY, NGBR_PXNY, NGBR_NX, NGBR_NXPY, NGBR_NXNY, NGBR_PY, NGBR_NY)) f |= NGBR_MIXED_XY;
    if (ngbr_mixed_rule(f, NGBR_PX, NGBR_PXPZ, NGBR_PXNZ, NGBR_NX, NGBR_NXPZ, NGBR_NXNZ, NGBR_PZ, NGBR_NZ)) f |= NGBR_MIXED_XZ;
    if (ngbr_mixed_rule(f, NGBR_PY, NGBR_PYPZ, NGBR_PYNZ, NGBR_NY, NGBR_NYPZ, NGBR_NYNZ, NGBR_PZ, NGBR_NZ)) f |= NGBR_MIXED_YZ;
    return f;
}

// Not-empty tests handed to the flag-word functions (host and device): from a snapshot of the
// NGBR_NOTEMPTY bits, one byte a cell, or from the flag words themselves.
struct NotEmptyInSnapshot {
    const unsigned char* snapshot;
    TAVIK_HD bool operator()(int c) const { return snapshot[c] != 0; }
};
struct NotEmptyInFlags {
    const int32_t* flags;
    TAVIK_HD bool operator()(int c) const { return (flags[c] & NGBR_NOTEMPTY) != 0; }
};

// Neighbour, diagonal and mixed bits of the non-empty cell (i, j, k) of an nx x ny x nz mesh with
// flag word f; ne(idx) tells whether a cell is non-empty. Bits whose cell would lie outside the
// mesh keep their value; the mixed bits are recomputed from the result.
template <typename NotEmpty>
TAVIK_HD int32_t ngbr_flags_word(int32_t f, int i, int j, int k, int nx, int ny, int nz, const NotEmpty& ne)
{
    const int nxy = nx * ny;
    const int idx = i + nx * (j + ny * k);

    auto put = [&f](int32_t bit, bool set) { f = set ? (f | bit) : (f & ~bit); };

    if (i < nx - 1) {
        put(NGBR_PX, ne(idx + 1));
        if (j < ny - 1) put(NGBR_PXPY, ne(idx + 1 + nx));
        if (j > 0) put(NGBR_PXNY, ne(idx + 1 - nx));
    }
    if (i > 0) {
        put(NGBR_NX, ne(idx - 1));
        if (j < ny - 1) put(NGBR_NXPY, ne(idx - 1 + nx));
        if (j > 0) put(NGBR_NXNY, ne(idx - 1 - nx));
    }
    if (j < ny - 1) {
        put(NGBR_PY, ne(idx + nx));
        if (k < nz - 1) put(NGBR_PYPZ, ne(idx + nx + nxy));
        if (k > 0) put(NGBR_PYNZ, ne(idx + nx - nxy));
    }
    if (j > 0) {
        put(NGBR_NY, ne(idx - nx));
        if (k < nz - 1) put(NGBR_NYPZ, ne(idx - nx + nxy));
        if (k > 0) put(NGBR_NYNZ, ne(idx - nx - nxy));
    }
    if (k < nz - 1) {
        put(NGBR_PZ, ne(idx + nxy));
        if (i < nx - 1) put(NGBR_PXPZ, ne(idx + 1 + nxy));
        if (i > 0) put(NGBR_NXPZ, ne(idx - 1 + nxy));
    }
    if (k > 0) {
        put(NGBR_NZ, ne(idx - nxy));
        if (i < nx - 1) put(NGBR_PXNZ, ne(idx + 1 - nxy));
        if (i > 0) put(NGBR_NXNZ, ne(idx - 1 - nxy));
    }

    return ngbr_with_mixed_bits(f);
}

// Periodic bits of the non-empty cell (i, j, k): set at an end of the mesh when the axis switch is
// on and the partner cell at the other end is non-empty (with one cell along the axis, the cell
// itself).
template <typename NotEmpty>
TAVIK_HD int32_t pbc_flags_word(int32_t f, int i, int j, int k, int nx, int ny, int nz, int pbc_x, int pbc_y, int pbc_z,
                                const NotEmpty& ne)
{
    auto cell = [nx, ny](int a, int b, int c) { return a + nx * (b + ny * c); };

    f &= ~NGBR_PBC;
    if (pbc_x) {
        if ((i == 0 && ne(cell(nx - 1, j, k))) || (i == nx - 1 && ne(cell(0, j, k)))) f |= NGBR_PBCX;
    }
    if (pbc_y) {
        if ((j == 0 && ne(cell(i, ny - 1, k))) || (j == ny - 1 && ne(cell(i, 0, k)))) f |= NGBR_PBCY;
    }
    if (pbc_z) {
        if ((k == 0 && ne(cell(i, j, nz - 1))) || (k == nz - 1 && ne(cell(i, j, 0)))) f |= NGBR_PBCZ;
    }
    return f;
}

// Which Robin pairs are set (first component non-zero), one bit per pair in the order of the
// extended bits: -x, +x, -y, +y, -z, +z, then the pair of faces next to empty cells.
inline constexpr int ROBIN_SET_NX = 0x1, ROBIN_SET_PX = 0x2, ROBIN_SET_NY = 0x4, ROBIN_SET_PY = 0x8;
inline constexpr int ROBIN_SET_NZ = 0x10, ROBIN_SET_PZ = 0x20, ROBIN_SET_V = 0x40;

// Robin bits of the extended word f2 of cell (i, j, k) (the other bits kept); a cell on a mesh
// face takes the face's pair when its inner neighbour is non-empty, a cell next to an empty cell
// inside the mesh takes the void pair (and NGBR2_ROBIN_VOID) likewise. Empty cells get no bits.
template <typename NotEmpty>
TAVIK_HD int32_t robin_flags_word(int32_t f2, int i, int j, int k, int nx, int ny, int nz, int robin_set, const NotEmpty& ne)
{
    const int idx = i + nx * (j + ny * k);
    f2 &= ~NGBR2_ROBIN;
    if (!ne(idx)) return f2;
    const bool r_v = (robin_set & ROBIN_SET_V) != 0;
    auto axis = [&](int c, int nc, int st, bool r_p, bool r_n, int32_t bit_p, int32_t bit_n) {
        // + side
        if (c == nc - 1) {
            if (r_p && c > 0 && ne(idx - st)) f2 |= bit_p;
        }
        else if (!ne(idx + st)) {
            if (r_v && c > 0 && ne(idx - st)) f2 |= bit_p | NGBR2_ROBIN_VOID;
        }
        // - side
        if (c == 0) {
            if (r_n && c < nc - 1 && ne(idx + st)) f2 |= bit_n;
        }
        else if (!ne(idx - st)) {
            if (r_v && c < nc - 1 && ne(idx + st)) f2 |= bit_n | NGBR2_ROBIN_VOID;
        }
    };
    axis(i, nx, 1, robin_set & ROBIN_SET_PX, robin_set & ROBIN_SET_NX, NGBR2_ROBIN_PX, NGBR2_ROBIN_NX);
    axis(j, ny, nx, robin_set & ROBIN_SET_PY, robin_set & ROBIN_SET_NY, NGBR2_ROBIN_PY, NGBR2_ROBIN_NY);
    axis(k, nz, nx * ny, robin_set & ROBIN_SET_PZ, robin_set & ROBIN_SET_NZ, NGBR2_ROBIN_PZ, NGBR2_ROBIN_NZ);
    return f2;
}

// The number of cell layers of a column of nz layers that a mask pixel of grey level g (0 .. 1)
// empties, with the depth given as its sign dn (-1, 0, +1) and its size adn in cells: depth 0
// empties the whole column where g > 0.5, otherwise ceil(g adn) layers, at most nz (from the top
// for dn > 0, from the bottom for dn < 0). Shared by the host and GPU mask operations.
TAVIK_HD inline int bitmap_mask_layers(double g, int dn, double adn, int nz)
{
    if (dn == 0) return g > 0.5 ? nz : 0;
    const double cd = ceil(g / (1.0 / adn));
    return cd >= static_cast<double>(nz) ? nz : (cd > 0.0 ? static_cast<int>(cd) : 0);
}
