#pragma once

// Map generators of a material parameter: mask (PNG), random, jagged, the three ablation
// profiles, defects, faults and ovf2 files. Included by materials/MatP_spatial.h.
//
// Every draw runs serially on state 0 of ThreadRandom (it starts at the seed), so a map depends
// on its arguments and the mesh only, never on the number of threads.

#include "core/ThreadRandom.h"
#include "services/OVF2.h"

namespace matp_detail {

inline constexpr double length_tolerance = 9.999999960041972e-13;

inline bool bad_spacing(double spacing) { return spacing == 0.0 || std::isnan(spacing); }

// one draw in the range: (s * unit) * (max - min) + min
inline double draw_in(ThreadRandom& rnd, const DBL2& range)
{
    return (rnd.next_state() * ThreadRandom::UNIT) * (range.y - range.x) + range.x;
}

}  // namespace matp_detail

template <typename PType, typename SType>
bool MatP<PType, SType>::resize_one_layer(DBL3 h, const Rect& rect)
{
    h.z = rect.e.z - rect.s.z;
    return s_scaling.resize(h, rect);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// mask

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_mask(DBL3 h, Rect rect, double offset, double scale, std::string file_name,
                                       const BitmapLoader& bitmap_loader)
{
    if constexpr (is_vector) {
        // a grey-scale image gives no directions: no map, nothing changed
        generator_error = ERRCODE_PARAMMISMATCH;
        return false;
    }
    else {
        generator_error = ERRCODE_NONE;
        const std::string completed = matp_detail::complete_file_name(file_name, ".png");
        const DBL3 L = rect.size();
        const int nx = matp_detail::nint(L.x / h.x), ny = matp_detail::nint(L.y / h.y);
        bool made = nx >= 1 && ny >= 1 && static_cast<bool>(bitmap_loader);
        std::vector<unsigned char> bytes;
        if (made) {
            bytes = bitmap_loader(completed, INT2(nx, ny));
            made = bytes.size() == static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * 4;
            if (!made) generator_error = ERRCODE_FILE_OPEN;
        }
        if (made) made = s_scaling.resize(DBL3(L.x / nx, L.y / ny, L.z), rect);
        if (made) {
            double* map = s_scaling.data();
#pragma omp parallel for schedule(static)
            for (int j = 0; j < ny; j++)
                for (int i = 0; i < nx; i++)
                    map[i + static_cast<std::size_t>(j) * nx] =
                        bytes[(static_cast<std::size_t>(ny - 1 - j) * nx + i) * 4] * 0.00392156862745098 * scale + offset;
        }
        return finish_generator(made, MATPSDEP_MASK,
                                ValueToText(offset) + "; " + ValueToText(scale) + "; " + matp_detail::bare_file_name(completed));
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// random

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_random(DBL3 h, Rect rect, DBL2 range, int seed)
{
    generator_error = ERRCODE_NONE;
    bool made = s_scaling.resize(h, rect);
    if (made) {
        ThreadRandom rnd(seed);
        SType* map = s_scaling.data();
        const std::size_t cells = s_scaling.linear_size();
        for (std::size_t idx = 0; idx < cells; idx++) {
            if constexpr (is_vector) {
                const double v = (rnd.next_state() * (range.y - range.x)) * ThreadRandom::UNIT + range.x;
                map[idx] = SType(v, v, v);
            }
            else map[idx] = matp_detail::draw_in(rnd, range);
        }
    }
    return finish_generator(made, MATPSDEP_RANDOM, ValueToText(range) + "; " + ValueToText(seed));
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// jagged: random values on a coarse grid joined by bilinear interpolation

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_jagged(DBL3 h, Rect rect, DBL2 range, double spacing, int seed)
{
    if constexpr (is_vector) {
        generator_error = ERRCODE_PARAMMISMATCH;
        return false;
    }
    else {
        generator_error = ERRCODE_NONE;
        bool made = !matp_detail::bad_spacing(spacing) && resize_one_layer(h, rect);
        int sx = 0, sy = 0;
        if (made) {
            sx = matp_detail::nint(spacing / s_scaling.h.x);
            sy = matp_detail::nint(spacing / s_scaling.h.y);
            // the grid walk needs steps of at least one cell
            if (sx < 1 || sy < 1) {
                generator_error = ERRCODE_INCORRECTVALUE;
                made = false;
            }
        }
        if (made) {
            const int nx = static_cast<int>(s_scaling.size().x), ny = static_cast<int>(s_scaling.size().y);
            const DBL3 hc = s_scaling.h;
            double* map = s_scaling.data();
            auto at = [&](int i, int j) -> double& { return map[i + static_cast<std::size_t>(j) * nx]; };
            ThreadRandom rnd(seed);
            for (int j = 0; j < ny; j += sy) {
                for (int i = 0; i < nx; i += sx) {
                    at(i, j) = matp_detail::draw_in(rnd, range);
                    if (j == 0) at(i, ny - 1) = matp_detail::draw_in(rnd, range);
                }
                at(nx - 1, j) = matp_detail::draw_in(rnd, range);
            }
            at(nx - 1, ny - 1) = matp_detail::draw_in(rnd, range);

            const int row_blocks = (ny - 1) / sy + 1;
#pragma omp parallel for schedule(static)
            for (int b = 0; b < row_blocks; b++) {
                const int j0 = b * sy, j1 = std::min(j0 + sy, ny - 1);
                for (int i0 = 0; i0 < nx; i0 += sx) {
                    const int i1 = std::min(i0 + sx, nx - 1);
                    const double BL = at(i0, j0), BR = at(i1, j0), TL = at(i0, j1), TR = at(i1, j1);
                    const double x0 = i0 * hc.x, x1 = i1 * hc.x, y0 = j0 * hc.y, y1 = j1 * hc.y;
                    const double W = x1 - x0, H = y1 - y0;
                    const bool w0 = std::fabs(W) < matp_detail::length_tolerance;
                    const bool h0 = std::fabs(H) < matp_detail::length_tolerance;
                    // the block's top row is the next block's bottom row: it is written by the
                    // next block only (the last block writes its own top row)
                    const int jtop = (j1 == ny - 1) ? j1 : j1 - 1;
                    for (int j = j0; j <= jtop; j++)
                        for (int i = i0; i <= i1; i++) {
                            if ((i == i0 || i == i1) && (j == j0 || j == j1)) continue;
                            const double x = i * hc.x, y = j * hc.y;
                            double v;
                            if (!w0 && !h0)
                                v = ((TR * (y - y0) + BR * (y1 - y)) * (x - x0) + (TL * (y - y0) + BL * (y1 - y)) * (x1 - x)) /
                                    (H * W);
                            else if (h0 && !w0) v = ((x1 - x) * BL + (x - x0) * BR) / W;
                            else if (w0 && !h0) v = ((y1 - y) * BL + (y - y0) * TL) / H;
                            else v = BL;
                            at(i, j) = v;
                        }
                }
            }
        }
        return finish_generator(made, MATPSDEP_JAGGED,
                                ValueToText(range) + "; " + ValueToTextWithUnit(spacing, "m") + "; " + ValueToText(seed));
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// ablation profiles: a slope from the maximum at a side to the minimum at the slope's depth

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_ablation(int type, DBL3 h, Rect rect, DBL2 ratio_x, DBL2 ratio_y, DBL2 ratio_z,
                                           DBL3 profile)
{
    if constexpr (is_vector) {
        generator_error = ERRCODE_PARAMMISMATCH;
        return false;
    }
    else {
        generator_error = ERRCODE_NONE;
        const double sigma = profile.z * 1e-9;
        // the exponential and tanh slopes are undefined for a width of 0
        bool made = true;
        if (type != MATPSDEP_ABL_POL && !(std::fabs(sigma) > 0.0)) {
            generator_error = ERRCODE_INCORRECTVALUE;
            made = false;
        }
        if (made) made = s_scaling.resize(h, rect);
        if (made) {
            const double minimum = profile.x, delta = profile.y - profile.x;
            int p = matp_detail::nint(profile.z);
            if (p < 1) p = 1;
            const SZ3 n = s_scaling.size();
            const DBL3 L = s_scaling.rect.size(), hc = s_scaling.h;
            double* map = s_scaling.data();
            const int cells = static_cast<int>(s_scaling.linear_size());
#pragma omp parallel for schedule(static)
            for (int idx = 0; idx < cells; idx++) map[idx] = minimum;

            struct Side {
                double dm, dp, Cm, Cp, rp, La, ha;
            };
            auto side = [&](const DBL2& r, double La, double ha) {
                Side s{r.x * La, r.y * La, 0.0, 0.0, r.y, La, ha};
                auto coefficient = [&](double ratio, double d, bool minus) {
                    if (!(ratio > 0.0)) return 0.0;
                    if (type == MATPSDEP_ABL_EXP) return delta / (std::exp(d / sigma) - 1.0);
                    if (type == MATPSDEP_ABL_TANH) return (0.5 / std::tanh(d / (sigma * 2.0))) * delta;
                    return minus ? std::pow(-d, -p) * delta : std::pow(r.y * La, -p) * delta;
                };
                s.Cm = coefficient(r.x, s.dm, true);
                s.Cp = coefficient(r.y, s.dp, false);
                return s;
            };
            const Side sides[3] = {side(ratio_x, L.x, hc.x), side(ratio_y, L.y, hc.y), side(ratio_z, L.z, hc.z)};
            auto term = [&](const Side& s, int index) {
                const double c = (index + 0.5) * s.ha;
                if (type == MATPSDEP_ABL_POL) {
                    if (c <= s.dm) return std::pow(c - s.dm, p) * s.Cm;
                    if (c >= (1.0 - s.rp) * s.La) return std::pow(c - (1.0 - s.rp) * s.La, p) * s.Cp;
                    return 0.0;
                }
                if (type == MATPSDEP_ABL_EXP) {
                    if (c <= s.dm) return s.Cm * (std::exp((s.dm - c) / sigma) - 1.0);
                    if (c >= s.La - s.dp) return s.Cp * (std::exp((c - (s.La - s.dp)) / sigma) - 1.0);
                    return 0.0;
                }
                if (c <= s.dm) return s.Cm * (std::tanh((s.dm * 0.5 - c) / sigma) + std::tanh(0.5 / sigma * s.dm));
                if (c >= s.La - s.dp) return s.Cp * (std::tanh((c - (s.La - s.dp * 0.5)) / sigma) + std::tanh(0.5 / sigma * s.dp));
                return 0.0;
            };
            const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
            for (int k = 0; k < nz; k++) {
#pragma omp parallel for schedule(static)
                for (int j = 0; j < ny; j++)
                    for (int i = 0; i < nx; i++) {
                        double& cell = map[i + (static_cast<std::size_t>(j) + static_cast<std::size_t>(k) * ny) * nx];
                        cell += term(sides[0], i);
                        cell += term(sides[1], j);
                        cell += term(sides[2], k);
                    }
            }
        }
        return finish_generator(made, type,
                                ValueToText(ratio_x) + "; " + ValueToText(ratio_y) + "; " + ValueToText(ratio_z) + "; " +
                                    ValueToText(profile));
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// defects: random circular spots

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_defects(DBL3 h, Rect rect, DBL2 range, DBL2 diameter_range, double spacing, int seed)
{
    if constexpr (is_vector) {
        generator_error = ERRCODE_PARAMMISMATCH;
        return false;
    }
    else {
        generator_error = ERRCODE_NONE;
        bool made = !matp_detail::bad_spacing(spacing) && diameter_range.x > 0.0 && diameter_range.y > 0.0;
        if (!made) generator_error = ERRCODE_INCORRECTVALUE;
        if (made) made = resize_one_layer(h, rect);
        if (made) {
            const int nx = static_cast<int>(s_scaling.size().x), ny = static_cast<int>(s_scaling.size().y);
            const DBL3 L = s_scaling.rect.size(), hc = s_scaling.h;
            double* map = s_scaling.data();
            const int cells = static_cast<int>(s_scaling.linear_size());
#pragma omp parallel for schedule(static)
            for (int idx = 0; idx < cells; idx++) map[idx] = 1.0;
            const double count = std::round((L.x * L.y) / (spacing * spacing));
            const int N = (count >= 1.0 && count <= 2147483647.0) ? static_cast<int>(count) : 0;
            ThreadRandom rnd(seed);
            for (int d = 0; d < N; d++) {
                const double v = matp_detail::draw_in(rnd, range);
                const double r = (rnd.next_state() * 1.1641532185403987e-10) * (diameter_range.y - diameter_range.x) +
                                 diameter_range.x * 0.5;
                const double y = (rnd.next_state() * L.y) * ThreadRandom::UNIT;
                const double x = (rnd.next_state() * L.x) * ThreadRandom::UNIT;
                const int i0 = std::max(0, matp_detail::nint((x - r) / hc.x)), i1 = std::min(matp_detail::nint((x + r) / hc.x), nx);
                const int j0 = std::max(0, matp_detail::nint((y - r) / hc.y)), j1 = std::min(matp_detail::nint((y + r) / hc.y), ny);
                for (int j = j0; j < j1; j++)
                    for (int i = i0; i < i1; i++) {
                        const double dx = x - (i + 0.5) * hc.x, dy = y - (j + 0.5) * hc.y;
                        const double w = std::sqrt(dx * dx + dy * dy) * (1.0 / r);
                        // only cells inside the disk: outside it the weight 1 - w would be negative
                        if (!(w <= 1.0)) continue;
                        const double T = std::tanh((w - 0.5) * 3.0);
                        double& cell = map[i + static_cast<std::size_t>(j) * nx];
                        cell = (T * (1.0 - v) + (v + 1.0)) * 0.5 * (1.0 - w) + w * cell;
                    }
            }
        }
        return finish_generator(made, MATPSDEP_DEFECTS,
                                ValueToText(range) + "; " + ValueToTextWithUnit(diameter_range, "m") + "; " +
                                    ValueToTextWithUnit(spacing, "m") + "; " + ValueToText(seed));
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// faults: random straight bands

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_faults(DBL3 h, Rect rect, DBL2 range, DBL2 length_range, DBL2 orientation_range,
                                         double spacing, int seed)
{
    if constexpr (is_vector) {
        generator_error = ERRCODE_PARAMMISMATCH;
        return false;
    }
    else {
        generator_error = ERRCODE_NONE;
        const double tol = matp_detail::length_tolerance;
        bool made = !matp_detail::bad_spacing(spacing) && (length_range.x >= tol || length_range.y >= tol);
        if (!made) generator_error = ERRCODE_INCORRECTVALUE;
        if (made) made = resize_one_layer(h, rect);
        if (made) {
            const int nx = static_cast<int>(s_scaling.size().x), ny = static_cast<int>(s_scaling.size().y);
            const DBL3 L = s_scaling.rect.size(), hc = s_scaling.h;
            double* map = s_scaling.data();
            const int cells = static_cast<int>(s_scaling.linear_size());
#pragma omp parallel for schedule(static)
            for (int idx = 0; idx < cells; idx++) map[idx] = 1.0;
            const double count = std::round((L.x * L.y) / (spacing * spacing));
            const int N = (count >= 1.0 && count <= 2147483647.0) ? static_cast<int>(count) : 0;
            ThreadRandom rnd(seed);
            using matp_detail::nint;
            for (int f = 0; f < N; f++) {
                const double v = matp_detail::draw_in(rnd, range);
                const double l = matp_detail::draw_in(rnd, length_range);
                const double s3 = rnd.next_state();
                const double y = (rnd.next_state() * L.y) * ThreadRandom::UNIT;
                const double x = (rnd.next_state() * L.x) * ThreadRandom::UNIT;
                const double theta = (orientation_range.y - orientation_range.x) * (s3 * 4.06366133224381e-12) +
                                     orientation_range.x * 0.017453292519943295;
                const DBL2 P1(x + std::cos(theta) * l * 0.5, y + std::sin(theta) * l * 0.5);
                const DBL2 P2(x - std::cos(theta) * l * 0.5, y - std::sin(theta) * l * 0.5);
                DBL2 A = P1, B = P2;
                if (P1.x - P2.x > -tol && P1.y - P2.y > -tol) {
                    A = P2;
                    B = P1;
                }
                else if (P2.x - P1.x > -tol && P2.y - P1.y > -tol) {
                    A = P1;
                    B = P2;
                }
                else {
                    // a direction whose cosine and sine have opposite signs: the band is drawn in
                    // the frame mirrored in y, where the segment runs up and to the right
                    A = P1.x < P2.x ? P1 : P2;
                    B = P1.x < P2.x ? P2 : P1;
                }
                const bool mirrored = B.y < A.y - tol;
                const double dxAB = B.x - A.x, dyAB = B.y - A.y;
                const double w = std::max({0.05 * std::sqrt(dxAB * dxAB + dyAB * dyAB), hc.y, hc.x});
                // in the (mirrored) frame: a = A, b = B with b.y >= a.y
                const double ax = A.x, bx = B.x, ay = mirrored ? -A.y : A.y, by = mirrored ? -B.y : B.y;
                const int i0 = std::max(0, nint(A.x / hc.x)), i1 = std::min(nint(B.x / hc.x), nx);
                const int jlo = mirrored ? nint(B.y / hc.y) : nint(A.y / hc.y);
                const int jhi = mirrored ? nint(A.y / hc.y) : nint(B.y / hc.y);
                const int j0 = std::max(0, jlo), j1 = std::min(jhi, ny);
                for (int j = j0; j < j1; j++)
                    for (int i = i0; i < i1; i++) {
                        const double X = (i + 0.5) * hc.x;
                        const double Y = mirrored ? -((j + 0.5) * hc.y) : (j + 0.5) * hc.y;
                        if ((bx - w - ax) * (Y - (ay + w)) - (by - (ay + w)) * (X - ax) < 0.0 &&
                            (Y - ay) * (bx - (ax + w)) - (X - (ax + w)) * ((by - w) - ay) >= 0.0)
                            map[i + static_cast<std::size_t>(j) * nx] = v;
                    }
            }
        }
        return finish_generator(made, MATPSDEP_FAULTS,
                                ValueToText(range) + "; " + ValueToTextWithUnit(length_range, "m") + "; " +
                                    ValueToText(orientation_range) + "; " + ValueToTextWithUnit(spacing, "m") + "; " +
                                    ValueToText(seed));
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// ovf2: the values of an OVF 2.0 file stretched over the mesh

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_ovf2(DBL3 h, Rect rect, std::string file_name)
{
    generator_error = ERRCODE_NONE;
    const std::string completed = matp_detail::complete_file_name(file_name, ".ovf");
    VEC<SType> file_map, mesh_map;
    bool made = false;
    {
        OVF2 ovf2;
        ErrorRecord error;
        if constexpr (is_vector) error = ovf2.Read_OVF2_VEC(completed, file_map);
        else error = ovf2.Read_OVF2_SCA(completed, file_map);
        made = !error.error_code && file_map.linear_size() != 0;
        if (!made) generator_error = ERRCODE_FILE_LOAD;
    }
    if (made) made = mesh_map.resize(h, rect);
    if (made) {
        const SZ3 nf = file_map.size(), n = mesh_map.size();
        const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
        const SType* src = file_map.data();
        SType* dst = mesh_map.data();
#pragma omp parallel for schedule(static)
        for (int k = 0; k < nz; k++)
            for (int j = 0; j < ny; j++)
                for (int i = 0; i < nx; i++) {
                    const std::size_t fi = static_cast<std::size_t>(i) * nf.x / n.x;
                    const std::size_t fj = static_cast<std::size_t>(j) * nf.y / n.y;
                    const std::size_t fk = static_cast<std::size_t>(k) * nf.z / n.z;
                    dst[i + (static_cast<std::size_t>(j) + static_cast<std::size_t>(k) * ny) * nx] =
                        src[fi + (fj + fk * nf.y) * nf.x];
                }
        s_scaling = std::move(mesh_map);
    }
    return finish_generator(made, MATPSDEP_OVF2, matp_detail::bare_file_name(completed));
}
