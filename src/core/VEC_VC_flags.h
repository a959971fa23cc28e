#pragma once

// Bit values of the per-cell flag words of VEC_VC (ngbrFlags, ngbrFlags2).
// The GPU twin copies these words unchanged, so its flags must be taken from this header:
// every value here is fixed and shared bit for bit between CPU and GPU code.

#include <cstdint>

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

// The mixed-derivative rule for one plane: a group of bits counts when the integer sum of its bits,
// each with its own value, exceeds 1 (so a +x face bit alone, of value 1, does not count); the
// mixed bit holds when at least two of the three groups count. Shared with the GPU flag code.
constexpr bool ngbr_mixed_rule(int32_t flags, int32_t gp0, int32_t gp1, int32_t gp2, int32_t gn0, int32_t gn1, int32_t gn2, int32_t ga, int32_t gb)
{
    auto bit = [flags](int32_t b) -> int64_t { return (flags & b) ? static_cast<int64_t>(static_cast<uint32_t>(b)) : 0; };
    int groups = 0;
    if (bit(gp0) + bit(gp1) + bit(gp2) > 1) groups++;
    if (bit(gn0) + bit(gn1) + bit(gn2) > 1) groups++;
    if (bit(ga) + bit(gb) > 1) groups++;
    return groups >= 2;
}

// Recompute the three mixed bits of a flag word from its face and diagonal bits.
constexpr int32_t ngbr_with_mixed_bits(int32_t f)
{
    f &= ~(NGBR_MIXED_XY | NGBR_MIXED_XZ | NGBR_MIXED_YZ);
    if (ngbr_mixed_rule(f, NGBR_PX, NGBR_PXPY, NGBR_PXNY, NGBR_NX, NGBR_NXPY, NGBR_NXNY, NGBR_PY, NGBR_NY)) f |= NGBR_MIXED_XY;
    if (ngbr_mixed_rule(f, NGBR_PX, NGBR_PXPZ, NGBR_PXNZ, NGBR_NX, NGBR_NXPZ, NGBR_NXNZ, NGBR_PZ, NGBR_NZ)) f |= NGBR_MIXED_XZ;
    if (ngbr_mixed_rule(f, NGBR_PY, NGBR_PYPZ, NGBR_PYNZ, NGBR_NY, NGBR_NYPZ, NGBR_NYNZ, NGBR_PZ, NGBR_NZ)) f |= NGBR_MIXED_YZ;
    return f;
}
