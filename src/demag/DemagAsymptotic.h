/*
 * Evaluates demagnetising tensor elements between distant equal cells from a series in inverse
 * distance. A constructor turns the cell sides into polynomial coefficients once, and the const
 * evaluators then combine them with an offset, so one record can serve many offsets. Two forms
 * suffice: the element structs at the end build each form with permuted sides and must call it
 * with the offset permuted in the same way. Cubic cells take a shorter path through both the setup
 * and the evaluation.
 */
#pragma once

// Asymptotic series of the demagnetising tensor between two equal cuboid cells far apart: the
// point-dipole term and its corrections in 1/R^5, 1/R^7 and 1/R^9 (the multipole expansion of the
// cell-to-cell tensor, as used with Newell's exact forms near the origin). DemagAsymptoticDiag is
// the Nxx form, DemagAsymptoticOffDiag the Nxy form; the other elements follow by permuting the
// axes. Both are plain copyable records: set up once per cell shape, evaluated at many offsets.
//
// Host and device code: the GPU tensor calculator sets up and evaluates the same records.
//
// Sign convention: H = -N M, so the leading coefficient -V/(4 pi) is negative.

#include <cmath>

#include "core/HostDevice.h"
#include "core/VAL.h"

struct DemagAsymptoticDiag {
    bool is_cube = false;
    // The coefficients are grouped by degree in tx, ty, tz, the squared offsets over R^4. lead
    // goes with degree 1, a with 2, b with 3 and c with 4, and each degree adds two powers of 1/R.
    // A default record has all of them zero and so evaluates to 0.
    double lead = 0.0;
    double a1 = 0, a2 = 0, a3 = 0, a4 = 0, a5 = 0, a6 = 0;
    double b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, b7 = 0, b8 = 0, b9 = 0, b10 = 0;
    double c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0, c6 = 0, c7 = 0, c8 = 0, c9 = 0, c10 = 0, c11 = 0, c12 = 0,
           c13 = 0, c14 = 0, c15 = 0;

    DemagAsymptoticDiag() = default;

    // cells of sides hx, hy, hz, in the length unit of the offsets evaluated later
    TAVIK_HD DemagAsymptoticDiag(double hx, double hy, double hz)
    {
        // X, Y and Z are squared sides, since the coefficients depend on the sides only through
        // these squares and the volume in lead.
        double X = hx * hx, Y = hy * hy, Z = hz * hz;
        lead = hz * (-0.07957747154594767) * (hy * hx);
        // An exact comparison: sides that differ only by rounding take the general path, where the
        // a terms come out close to zero, so the two paths agree closely.
        is_cube = (X == Y && Y == Z);

        if (is_cube) {
            double l16 = lead / 16.0 * X * X, l192 = lead / 192.0 * X * X * X;
            // These are the general coefficients with X = Y = Z, where each bracket reduces to the
            // sum of its factors. For b1 that is 32 - 40 - 40 + 12 + 10 + 12 = -14. The a brackets
            // sum to zero, so a1 to a6 keep their default. Any change to the tables below must be
            // carried over here.
            b1 = -14 * l16; b2 = 105 * l16; b3 = 105 * l16; b4 = -105 * l16; b5 = 0;
            b6 = -105 * l16; b7 = 7 * l16; b8 = 0; b9 = 0; b10 = 7 * l16;
            c1 = 32 * l192; c2 = -448 * l192; c3 = -448 * l192; c4 = -150 * l192; c5 = 7620 * l192;
            c6 = -150 * l192; c7 = 314 * l192; c8 = -3810 * l192; c9 = -3810 * l192; c10 = 314 * l192;
            c11 = -16 * l192; c12 = 134 * l192; c13 = 300 * l192; c14 = 134 * l192; c15 = -16 * l192;
            return;
        }

        double l4 = lead / 4.0;
        // For sides 2, 1, 1, X = 4 and Y = Z = 1, so a1 = lead / 4 * (32 - 4 - 4) = 6 * lead.
        a1 = l4 * (8 * X - 4 * Y - 4 * Z);
        a2 = l4 * (-24 * X + 27 * Y - 3 * Z);
        a3 = l4 * (-24 * X - 3 * Y + 27 * Z);
        a4 = l4 * (3 * X - 4 * Y + 1 * Z);
        a5 = l4 * (6 * X - 3 * Y - 3 * Z);
        a6 = l4 * (3 * X + 1 * Y - 4 * Z);

        double X2 = X * X, XY = X * Y, XZ = X * Z, Y2 = Y * Y, YZ = Y * Z, Z2 = Z * Z;
        // The arguments follow the order X2, XY, XZ, Y2, YZ, Z2; swapping two of them gives a
        // wrong tensor without any error.
        auto quad = [&](double k1, double k2, double k3, double k4, double k5, double k6) {
            return lead / 16.0 * (k1 * X2 + k2 * XY + k3 * XZ + k4 * Y2 + k5 * YZ + k6 * Z2);
        };
        b1 = quad(32, -40, -40, 12, 10, 12);
        b2 = quad(-240, 580, 20, -202, -75, 22);
        // Nxx does not change when y and z are exchanged together with their sides, so the rows
        // pair up. Swapping the Y and Z roles in b2 gives b3, and likewise b4 and b6, b7 and b10,
        // b8 and b9. This is a quick check after an edit.
        b3 = quad(-240, 20, 580, 22, -75, -202);
        b4 = quad(180, -505, 55, 232, -75, 8);
        b5 = quad(360, -450, -450, -180, 900, -180);
        b6 = quad(180, 55, -505, 8, -75, 232);
        b7 = quad(-10, 30, -5, -16, 10, -2);
        b8 = quad(-30, 55, 20, 8, -75, 22);
        b9 = quad(-30, 20, 55, 22, -75, 8);
        b10 = quad(-10, -5, 30, -2, 10, -16);

        double X3 = X2 * X, X2Y = X2 * Y, X2Z = X2 * Z, XY2 = X * Y2, XYZ = XY * Z, XZ2 = X * Z2, Y3 = Y2 * Y,
               Y2Z = Y2 * Z, YZ2 = Y * Z2, Z3 = Z2 * Z;
        // The arguments follow the order X3, X2Y, X2Z, XY2, XYZ, XZ2, Y3, Y2Z, YZ2, Z3. The Y and
        // Z exchange pairs c2 with c3, c4 with c6, c7 with c10, c8 with c9, c11 with c15 and c12
        // with c14, while c1, c5 and c13 map to themselves.
        auto cubic = [&](double k1, double k2, double k3, double k4, double k5, double k6, double k7, double k8,
                         double k9, double k10) {
            return lead / 192.0 *
                   (k1 * X3 + k2 * X2Y + k3 * X2Z + k4 * XY2 + k5 * XYZ + k6 * XZ2 + k7 * Y3 + k8 * Y2Z + k9 * YZ2 +
                    k10 * Z3);
        };
        c1 = cubic(384, -896, -896, 672, 560, 672, -120, -112, -112, -120);
        c2 = cubic(-5376, 22624, 2464, -19488, -7840, 672, 3705, 2198, 938, -345);
        c3 = cubic(-5376, 2464, 22624, 672, -7840, -19488, -345, 938, 2198, 3705);
        c4 = cubic(10080, -48720, 1680, 49770, -2625, -630, -10440, -1050, 2100, -315);
        c5 = cubic(20160, -47040, -47040, -6300, 133350, -6300, 7065, -26670, -26670, 7065);
        c6 = cubic(10080, 1680, -48720, -630, -2625, 49770, -315, 2100, -1050, -10440);
        c7 = cubic(-3360, 17290, -1610, -19488, 5495, -588, 4848, -3136, 938, -75);
        c8 = cubic(-10080, 32970, 14070, -6300, -66675, 12600, -10080, 53340, -26670, 3015);
        c9 = cubic(-10080, 14070, 32970, 12600, -66675, -6300, 3015, -26670, 53340, -10080);
        c10 = cubic(-3360, -1610, 17290, -588, 5495, -19488, -75, 938, -3136, 4848);
        c11 = cubic(105, -560, 70, 672, -280, 42, -192, 224, -112, 15);
        c12 = cubic(420, -1610, -350, 672, 2345, -588, 528, -3136, 2198, -345);
        c13 = cubic(630, -1470, -1470, -630, 5250, -630, 360, -1050, -1050, 360);
        c14 = cubic(420, -350, -1610, -588, 2345, 672, -345, 2198, -3136, 528);
        c15 = cubic(105, 70, -560, 42, -280, 672, 15, -112, 224, -192);
    }

    // Nxx at offset (x, y, z)
    TAVIK_HD double AsymptoticLdia(double x, double y, double z) const
    {
        double R2 = x * x + y * y + z * z;
        double R = std::sqrt(R2);
        // The series has no value at zero offset, so 0 is returned instead of a division by zero.
        if (R == 0.0) return 0.0;
        double iR2 = 1.0 / R2;
        // Written as a negated comparison so that NaN is caught too. An R2 that overflowed to
        // infinity gives iR2 = 0 and also returns 0.
        if (!(iR2 > 0.0)) return 0.0;
        double tx = x * x * iR2 * iR2, ty = y * y * iR2 * iR2, tz = z * z * iR2 * iR2;
        double tx2 = tx * tx, ty2 = ty * ty, tz2 = tz * tz;

        // The point-dipole term. At (10, 0, 0), tx = 100 / 10^4 = 0.01, so S = 0.02 * lead and S /
        // R = 0.002 * lead. At (0, 10, 0) it is -0.001 * lead. Only squares of the offset enter,
        // so the sign of x, y or z does not matter.
        double S = lead * (2 * tx - ty - tz);
        if (is_cube) {
            // b5, b8 and b9 are zero for a cube, so their products are left out along with the a
            // terms.
            S += b1 * tx2 * tx + b2 * tx2 * ty + b3 * tx2 * tz + b4 * tx * ty2 + b6 * tx * tz2 + b7 * ty2 * ty +
                 b10 * tz2 * tz;
        }
        else {
            S += a1 * tx2 + a2 * tx * ty + a3 * tx * tz + a4 * ty2 + a5 * ty * tz + a6 * tz2;
            S += b1 * tx2 * tx + b2 * tx2 * ty + b3 * tx2 * tz + b4 * tx * ty2 + b5 * tx * ty * tz + b6 * tx * tz2 +
                 b7 * ty2 * ty + b8 * ty2 * tz + b9 * ty * tz2 + b10 * tz2 * tz;
        }
        S += c1 * tx2 * tx2 + c2 * tx2 * tx * ty + c3 * tx2 * tx * tz + c4 * tx2 * ty2 + c5 * tx2 * ty * tz +
             c6 * tx2 * tz2 + c7 * tx * ty2 * ty + c8 * tx * ty2 * tz + c9 * tx * ty * tz2 + c10 * tx * tz2 * tz +
             c11 * ty2 * ty2 + c12 * ty2 * ty * tz + c13 * ty2 * tz2 + c14 * ty * tz2 * tz + c15 * tz2 * tz2;
        return S / R;
    }
};

// The common factor x * y / R^4 is taken out of the series and applied at the end. The polynomials
// are therefore one degree lower than in the diagonal form: 3 a terms, 6 b terms and 10 c terms.
struct DemagAsymptoticOffDiag {
    bool is_cube = false;
    double lead = 0.0;
    double a1 = 0, a2 = 0, a3 = 0;
    double b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    double c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0, c6 = 0, c7 = 0, c8 = 0, c9 = 0, c10 = 0;

    DemagAsymptoticOffDiag() = default;

    TAVIK_HD DemagAsymptoticOffDiag(double hx, double hy, double hz)
    {
        double X = hx * hx, Y = hy * hy, Z = hz * hz;
        lead = hz * (-0.07957747154594767) * (hy * hx);
        is_cube = (X == Y && Y == Z);

        if (is_cube) {
            double l16 = 7.0 * lead / 16.0 * X * X, l64 = lead / 64.0 * X * X * X;
            // Again the general brackets with equal sides: for b1, 16 - 30 - 10 + 10 + 5 + 2 = -7.
            // The a brackets cancel here too.
            b1 = -7 * l16; b2 = 19 * l16; b3 = 13 * l16; b4 = -7 * l16; b5 = 13 * l16; b6 = -13 * l16;
            c1 = 48 * l64; c2 = -142 * l64; c3 = -582 * l64; c4 = -142 * l64; c5 = 2840 * l64;
            c6 = -450 * l64; c7 = 48 * l64; c8 = -582 * l64; c9 = -450 * l64; c10 = 180 * l64;
            return;
        }

        double l4 = 5.0 * lead / 4.0;
        // For sides 2, 1, 1 this is 5 * lead / 4 * (16 - 3 - 1) = 15 * lead.
        a1 = l4 * (4 * X - 3 * Y - 1 * Z);
        a2 = l4 * (-3 * X + 4 * Y - 1 * Z);
        a3 = l4 * (-3 * X - 3 * Y + 6 * Z);

        double X2 = X * X, XY = X * Y, XZ = X * Z, Y2 = Y * Y, YZ = Y * Z, Z2 = Z * Z;
        auto quad = [&](double k1, double k2, double k3, double k4, double k5, double k6) {
            return 7.0 * lead / 16.0 * (k1 * X2 + k2 * XY + k3 * XZ + k4 * Y2 + k5 * YZ + k6 * Z2);
        };
        // Nxy is symmetric in x and y, so exchanging X and Y turns b1 into b4 and b3 into b5,
        // while b2 and b6 map to themselves.
        b1 = quad(16, -30, -10, 10, 5, 2);
        b2 = quad(-40, 105, -5, -40, -5, 4);
        b3 = quad(-40, -15, 115, 20, -35, -32);
        b4 = quad(10, -30, 5, 16, -10, 2);
        b5 = quad(20, -15, -35, -40, 115, -32);
        b6 = quad(10, 15, -40, 10, -40, 32);

        double X3 = X2 * X, X2Y = X2 * Y, X2Z = X2 * Z, XY2 = X * Y2, XYZ = XY * Z, XZ2 = X * Z2, Y3 = Y2 * Y,
               Y2Z = Y2 * Z, YZ2 = Y * Z2, Z3 = Z2 * Z;
        auto cubic = [&](double k1, double k2, double k3, double k4, double k5, double k6, double k7, double k8,
                         double k9, double k10) {
            return lead / 64.0 *
                   (k1 * X3 + k2 * X2Y + k3 * X2Z + k4 * XY2 + k5 * XYZ + k6 * XZ2 + k7 * Y3 + k8 * Y2Z + k9 * YZ2 +
                    k10 * Z3);
        };
        // The same exchange pairs c1 with c7, c2 with c4, c3 with c8 and c6 with c9; c5 and c10
        // map to themselves.
        c1 = cubic(576, -2016, -672, 1680, 840, 336, -315, -210, -126, -45);
        c2 = cubic(-3024, 13664, 448, -12670, -2485, 546, 2520, 910, 84, -135);
        c3 = cubic(-3024, 1344, 12768, 2730, -10185, -8694, -945, 1680, 2394, 1350);
        c4 = cubic(2520, -12670, 910, 13664, -2485, 84, -3024, 448, 546, -135);
        c5 = cubic(5040, -9940, -13580, -9940, 49700, -6300, 5040, -13580, -6300, 2700);
        c6 = cubic(2520, 2730, -14490, 420, -7875, 17640, -945, 3990, -840, -3600);
        c7 = cubic(-315, 1680, -210, -2016, 840, -126, 576, -672, 336, -45);
        c8 = cubic(-945, 2730, 1680, 1344, -10185, 2394, -3024, 12768, -8694, 1350);
        c9 = cubic(-945, 420, 3990, 2730, -7875, -840, 2520, -14490, 17640, -3600);
        c10 = cubic(-315, -630, 2100, -630, 3150, -3360, -315, 2100, -3360, 1440);
    }

    // Nxy at offset (x, y, z)
    TAVIK_HD double AsymptoticLodia(double x, double y, double z) const
    {
        double R2 = x * x + y * y + z * z;
        // The negated test returns 0 for a zero offset and for NaN.
        if (!(R2 > 0.0)) return 0.0;
        double R = std::sqrt(R2);
        double iR2 = 1.0 / R2;
        double tx = x * x * iR2 * iR2, ty = y * y * iR2 * iR2, tz = z * z * iR2 * iR2;

        double S = 3.0 * lead;
        if (!is_cube) S += a1 * tx + a2 * ty + a3 * tz;
        S += b1 * tx * tx + b2 * tx * ty + b3 * tx * tz + b4 * ty * ty + b5 * ty * tz + b6 * tz * tz;
        S += c1 * tx * tx * tx + c2 * tx * tx * ty + c3 * tx * tx * tz + c4 * tx * ty * ty + c5 * tx * ty * tz +
             c6 * tx * tz * tz + c7 * ty * ty * ty + c8 * ty * ty * tz + c9 * ty * tz * tz + c10 * tz * tz * tz;
        // x * y carries the sign, since S holds only squares: the element flips when x or y flips
        // and vanishes when either is zero. At (3, 4, 0) the leading part is 3 * lead * 12 / 625 /
        // 5 = 0.01152 * lead.
        return S * x * y * iR2 * iR2 / R;
    }
};

// The three diagonal elements (Nxx, Nyy, Nzz) at a signed displacement (x, y, z) between cells of
// sides h, each evaluator set up in its element's own axis order.
struct DemagAsymptoticDiagElements {
    DemagAsymptoticDiag xx, yy, zz;

    DemagAsymptoticDiagElements() = default;
    // Each evaluator gets its own axis first. The order of sides here must match the order of
    // offsets in operator(), or the coefficients would belong to a different cell shape.
    TAVIK_HD explicit DemagAsymptoticDiagElements(const DBL3& h) : xx(h.x, h.y, h.z), yy(h.y, h.x, h.z), zz(h.z, h.y, h.x) {}

    TAVIK_HD DBL3 operator()(double x, double y, double z) const
    {
        return DBL3(xx.AsymptoticLdia(x, y, z), yy.AsymptoticLdia(y, x, z), zz.AsymptoticLdia(z, y, x));
    }
};

// The three off-diagonal elements (Nxy, Nxz, Nyz), likewise.
struct DemagAsymptoticOffDiagElements {
    DemagAsymptoticOffDiag xy, xz, yz;

    DemagAsymptoticOffDiagElements() = default;
    TAVIK_HD explicit DemagAsymptoticOffDiagElements(const DBL3& h) : xy(h.x, h.y, h.z), xz(h.x, h.z, h.y), yz(h.y, h.z, h.x) {}

    TAVIK_HD DBL3 operator()(double x, double y, double z) const
    {
        // The element's two axes come first and the remaining one last, as in the constructor. The
        // signs of x, y and z must be kept, because these elements are odd in their own two axes.
        return DBL3(xy.AsymptoticLodia(x, y, z), xz.AsymptoticLodia(x, z, y), yz.AsymptoticLodia(y, z, x));
    }
};
