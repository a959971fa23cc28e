#pragma once

// Voronoi generators of a material parameter: grain values, grain boundaries and grain
// rotations, in 2D (grains through the thickness) and 3D. Included by materials/MatP_spatial.h.
//
// All draws run serially on state 0 of ThreadRandom, so a map depends on its arguments and the
// mesh only, never on the number of threads.

#include "core/ThreadRandom.h"
#include "core/Voronoi.h"

namespace matp_detail {

struct GrainPoint {
    double x = 0.0, y = 0.0, z = 0.0;
};

// nearest integer of the grain count; 0 when it is not a usable count
inline int grain_count(bool three_d, const DBL3& L, double spacing)
{
    const double value = three_d ? (L.z / (spacing * spacing * spacing)) * (L.y * L.x) : L.y * L.x / (spacing * spacing);
    return voronoi_point_count(value);
}

}  // namespace matp_detail

template <typename PType, typename SType>
bool MatP<PType, SType>::finish_generator(bool made, int id, const std::string& info)
{
    if (made) {
        s_scaling_type = id;
        s_scaling_info = spatial_generator_name(id) + "; " + info;
    }
    else clear_s_scaling();
    if (cuda_mirror) copy_to_cuda();
    return made;
}

template <typename PType, typename SType>
template <typename ValueFn>
bool MatP<PType, SType>::voronoi_grains(bool three_d, DBL3 h, Rect rect, double spacing, int seed, ValueFn&& value)
{
    if (!three_d) h.z = rect.e.z - rect.s.z;
    if (spacing == 0.0 || std::isnan(spacing) || !s_scaling.resize(h, rect)) return false;
    const DBL3 L = s_scaling.rect.size();
    const int N = matp_detail::grain_count(three_d, L, spacing);
    // no grain would leave a map that does not describe the variation (factors of 0): refused
    if (N <= 0) {
        generator_error = ERRCODE_INCORRECTVALUE;
        return false;
    }
    std::vector<matp_detail::GrainPoint> points;
    std::vector<SType> values;
    std::vector<int> grain;
    try {
        points.resize(N);
        values.resize(N);
        grain.resize(s_scaling.linear_size());
    }
    catch (const std::bad_alloc&) {
        return false;
    }
    ThreadRandom rnd(seed);
    for (auto& p : points) {
        p.x = (L.x * rnd.next_state()) * ThreadRandom::UNIT;
        p.y = (L.y * rnd.next_state()) * ThreadRandom::UNIT;
        if (three_d) p.z = (L.z * rnd.next_state()) * ThreadRandom::UNIT;
    }
    for (auto& v : values) v = value(rnd);
    if (three_d) voronoi_assign_3D(s_scaling, points, grain);
    else voronoi_assign_2D(s_scaling, points, grain);

    const SZ3 n = s_scaling.size();
    const std::size_t layer = n.x * n.y;
    SType* map = s_scaling.data();
    const int cells = static_cast<int>(s_scaling.linear_size());
#pragma omp parallel for schedule(static)
    for (int idx = 0; idx < cells; idx++) map[idx] = values[grain[three_d ? idx : idx % layer]];
    return true;
}

template <typename PType, typename SType>
template <typename ValueFn>
bool MatP<PType, SType>::voronoi_boundaries(bool three_d, DBL3 h, Rect rect, double spacing, int seed, ValueFn&& value)
{
    if (!three_d) h.z = rect.e.z - rect.s.z;
    if (spacing == 0.0 || std::isnan(spacing) || !s_scaling.resize(h, rect)) return false;
    const DBL3 L = s_scaling.rect.size();
    const int N = matp_detail::grain_count(three_d, L, spacing);
    if (N <= 0) {
        generator_error = ERRCODE_INCORRECTVALUE;
        return false;
    }
    std::vector<matp_detail::GrainPoint> points;
    std::vector<int> label;
    try {
        points.resize(N);
        label.resize(s_scaling.linear_size());
    }
    catch (const std::bad_alloc&) {
        return false;
    }
    ThreadRandom rnd(seed);
    for (auto& p : points) {
        p.x = (L.x * rnd.next_state()) * ThreadRandom::UNIT;
        p.y = (L.y * rnd.next_state()) * ThreadRandom::UNIT;
        if (three_d) p.z = (L.z * rnd.next_state()) * ThreadRandom::UNIT;
    }
    if (three_d) voronoi_assign_3D(s_scaling, points, label);
    else voronoi_assign_2D(s_scaling, points, label);

    const int nx = static_cast<int>(s_scaling.size().x), ny = static_cast<int>(s_scaling.size().y),
              nz = static_cast<int>(s_scaling.size().z);
    SType* map = s_scaling.data();
    const SType base = neutral_entry_of_ones();
    const int cells = static_cast<int>(s_scaling.linear_size());
#pragma omp parallel for schedule(static)
    for (int idx = 0; idx < cells; idx++) map[idx] = base;
    // a 2D label covers the whole column of cells
    auto lab = [&](int i, int j, int k) { return three_d ? label[i + (j + k * ny) * nx] : label[i + j * nx]; };
    for (int i = 0; i < nx; i++)
        for (int j = 0; j < ny; j++)
            for (int k = 0; k < nz; k++) {
                const int own = lab(i, j, k);
                const bool boundary = (i + 1 < nx && lab(i + 1, j, k) != own) || (j + 1 < ny && lab(i, j + 1, k) != own) ||
                                      (three_d && k + 1 < nz && lab(i, j, k + 1) != own);
                if (!boundary) continue;
                if (three_d) map[i + (j + k * ny) * nx] = value(rnd);
                else {
                    // one value for the boundary column, drawn when the scan reaches its first cell
                    if (k == 0) {
                        const SType v = value(rnd);
                        for (int kk = 0; kk < nz; kk++) map[i + (j + kk * ny) * nx] = v;
                    }
                }
            }
    return true;
}

namespace matp_detail {

// ((max - min) * s) * unit + min, one draw
inline double draw_uniform(ThreadRandom& rnd, const DBL2& range)
{
    return ((range.y - range.x) * rnd.next_state()) * ThreadRandom::UNIT + range.x;
}

// two draws: polar angle, then azimuth (degrees); the unit direction
inline DBL3 draw_direction(ThreadRandom& rnd, const DBL2& theta, const DBL2& phi)
{
    const double t = draw_uniform(rnd, theta) * 0.017453292519943295;
    const double p = draw_uniform(rnd, phi) * 0.017453292519943295;
    return DBL3(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t));
}

}  // namespace matp_detail

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_vor2D(DBL3 h, Rect rect, DBL2 range, double spacing, int seed)
{
    generator_error = ERRCODE_NONE;
    auto value = [&](ThreadRandom& rnd) {
        const double v = matp_detail::draw_uniform(rnd, range);
        if constexpr (is_vector) return SType(v, v, v);
        else return v;
    };
    const bool made = voronoi_grains(false, h, rect, spacing, seed, value);
    return finish_generator(made, MATPSDEP_VOR2D,
                            ValueToText(range) + "; " + ValueToTextWithUnit(spacing, "m") + "; " + ValueToText(seed));
}

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_vor3D(DBL3 h, Rect rect, DBL2 range, double spacing, int seed)
{
    generator_error = ERRCODE_NONE;
    auto value = [&](ThreadRandom& rnd) {
        const double v = matp_detail::draw_uniform(rnd, range);
        if constexpr (is_vector) return SType(v, v, v);
        else return v;
    };
    const bool made = voronoi_grains(true, h, rect, spacing, seed, value);
    return finish_generator(made, MATPSDEP_VOR3D,
                            ValueToText(range) + "; " + ValueToTextWithUnit(spacing, "m") + "; " + ValueToText(seed));
}

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_vorbnd2D(DBL3 h, Rect rect, DBL2 range, double spacing, int seed)
{
    generator_error = ERRCODE_NONE;
    auto value = [&](ThreadRandom& rnd) {
        const double v = matp_detail::draw_uniform(rnd, range);
        if constexpr (is_vector) return SType(v, v, v);
        else return v;
    };
    const bool made = voronoi_boundaries(false, h, rect, spacing, seed, value);
    return finish_generator(made, MATPSDEP_VORBND2D,
                            ValueToText(range) + "; " + ValueToTextWithUnit(spacing, "m") + "; " + ValueToText(seed));
}

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_vorbnd3D(DBL3 h, Rect rect, DBL2 range, double spacing, int seed)
{
    generator_error = ERRCODE_NONE;
    auto value = [&](ThreadRandom& rnd) {
        const double v = matp_detail::draw_uniform(rnd, range);
        if constexpr (is_vector) return SType(v, v, v);
        else return v;
    };
    const bool made = voronoi_boundaries(true, h, rect, spacing, seed, value);
    return finish_generator(made, MATPSDEP_VORBND3D,
                            ValueToText(range) + "; " + ValueToTextWithUnit(spacing, "m") + "; " + ValueToText(seed));
}

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_vorrot2D(DBL3 h, Rect rect, DBL2 theta, DBL2 phi, double spacing, int seed)
{
    // a scalar is not turned by a direction: no map, nothing changed
    if constexpr (!is_vector) {
        generator_error = ERRCODE_PARAMMISMATCH;
        return false;
    }
    else {
        generator_error = ERRCODE_NONE;
        auto value = [&](ThreadRandom& rnd) { return matp_detail::draw_direction(rnd, theta, phi); };
        const bool made = voronoi_grains(false, h, rect, spacing, seed, value);
        return finish_generator(made, MATPSDEP_VORROT2D,
                                ValueToText(theta) + "; " + ValueToText(phi) + "; " + ValueToTextWithUnit(spacing, "m") +
                                    "; " + ValueToText(seed));
    }
}

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_vorrot3D(DBL3 h, Rect rect, DBL2 theta, DBL2 phi, double spacing, int seed)
{
    if constexpr (!is_vector) {
        generator_error = ERRCODE_PARAMMISMATCH;
        return false;
    }
    else {
        generator_error = ERRCODE_NONE;
        auto value = [&](ThreadRandom& rnd) { return matp_detail::draw_direction(rnd, theta, phi); };
        const bool made = voronoi_grains(true, h, rect, spacing, seed, value);
        return finish_generator(made, MATPSDEP_VORROT3D,
                                ValueToText(theta) + "; " + ValueToText(phi) + "; " + ValueToTextWithUnit(spacing, "m") +
                                    "; " + ValueToText(seed));
    }
}
