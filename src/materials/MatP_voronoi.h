#pragma once

// Voronoi generators of a material parameter: grain values, grain boundaries and grain
// rotations, in 2D (grains through the thickness) and 3D. Included by materials/MatP_spatial.h.
//
// All draws run serially on state 0 of ThreadRandom, so a map depends on its arguments and the
// mesh only, never on the number of threads.

#include "core/ThreadRandom.h"
#include "core/VEC_generators_voronoi.h"
#include "core/Voronoi.h"

namespace matp_detail {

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

// The map is sized here (2D: one layer as thick as the rectangle) and filled by the cell-array
// Voronoi fills. A spacing of 0 or not a number makes no map; so does a spacing too large for the
// rectangle, for which no grain would be placed and the map would hold no factors at all.
template <typename PType, typename SType>
template <typename ValueFn>
bool MatP<PType, SType>::voronoi_grains(bool three_d, DBL3 h, Rect rect, double spacing, int seed, ValueFn&& value)
{
    if (!three_d) h.z = rect.e.z - rect.s.z;
    if (matp_detail::bad_spacing(spacing)) {
        generator_error = ERRCODE_INCORRECTVALUE;
        return false;
    }
    if (!s_scaling.resize(h, rect)) return false;
    if (matp_detail::grain_count(three_d, s_scaling.rect.size(), spacing) <= 0) {
        generator_error = ERRCODE_INCORRECTVALUE;
        return false;
    }
    ThreadRandom rnd(seed);
    auto draw = [&]() { return value(rnd); };
    return three_d ? voronoi3D_fill(s_scaling, spacing, rnd, draw) : voronoi2D_fill(s_scaling, spacing, rnd, draw);
}

// Boundary cells (those whose +x, +y or, in 3D, +z neighbour lies in another grain) take one drawn
// value each, on the neutral factor 1 (or (1, 1, 1)).
template <typename PType, typename SType>
template <typename ValueFn>
bool MatP<PType, SType>::voronoi_boundaries(bool three_d, DBL3 h, Rect rect, double spacing, int seed, ValueFn&& value)
{
    if (!three_d) h.z = rect.e.z - rect.s.z;
    if (matp_detail::bad_spacing(spacing)) {
        generator_error = ERRCODE_INCORRECTVALUE;
        return false;
    }
    if (!s_scaling.resize(h, rect)) return false;
    if (matp_detail::grain_count(three_d, s_scaling.rect.size(), spacing) <= 0) {
        generator_error = ERRCODE_INCORRECTVALUE;
        return false;
    }
    ThreadRandom rnd(seed);
    auto draw = [&]() { return value(rnd); };
    const SType base = neutral_entry_of_ones();
    return three_d ? voronoi_boundary3D_fill(s_scaling, spacing, base, rnd, draw)
                   : voronoi_boundary2D_fill(s_scaling, spacing, base, rnd, draw);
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
bool MatP<PType, SType>::generate_voronoi_uniform(bool three_d, bool boundaries, int id, DBL3 h, Rect rect, DBL2 range,
                                                  double spacing, int seed)
{
    generator_error = ERRCODE_NONE;
    auto value = [&](ThreadRandom& rnd) {
        const double v = matp_detail::draw_uniform(rnd, range);
        if constexpr (is_vector) return SType(v, v, v);
        else return v;
    };
    const bool made = boundaries ? voronoi_boundaries(three_d, h, rect, spacing, seed, value)
                                 : voronoi_grains(three_d, h, rect, spacing, seed, value);
    return finish_generator(made, id, ValueToText(range) + "; " + ValueToTextWithUnit(spacing, "m") + "; " + ValueToText(seed));
}

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_vor2D(DBL3 h, Rect rect, DBL2 range, double spacing, int seed)
{
    return generate_voronoi_uniform(false, false, MATPSDEP_VOR2D, h, rect, range, spacing, seed);
}

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_vor3D(DBL3 h, Rect rect, DBL2 range, double spacing, int seed)
{
    return generate_voronoi_uniform(true, false, MATPSDEP_VOR3D, h, rect, range, spacing, seed);
}

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_vorbnd2D(DBL3 h, Rect rect, DBL2 range, double spacing, int seed)
{
    return generate_voronoi_uniform(false, true, MATPSDEP_VORBND2D, h, rect, range, spacing, seed);
}

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_vorbnd3D(DBL3 h, Rect rect, DBL2 range, double spacing, int seed)
{
    return generate_voronoi_uniform(true, true, MATPSDEP_VORBND3D, h, rect, range, spacing, seed);
}

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_voronoi_rotations(bool three_d, int id, DBL3 h, Rect rect, DBL2 theta, DBL2 phi,
                                                    double spacing, int seed)
{
    // a scalar is not turned by a direction: no map, nothing changed
    if constexpr (!is_vector) {
        generator_error = ERRCODE_PARAMMISMATCH;
        return false;
    }
    else {
        generator_error = ERRCODE_NONE;
        auto value = [&](ThreadRandom& rnd) { return matp_detail::draw_direction(rnd, theta, phi); };
        const bool made = voronoi_grains(three_d, h, rect, spacing, seed, value);
        return finish_generator(made, id,
                                ValueToText(theta) + "; " + ValueToText(phi) + "; " + ValueToTextWithUnit(spacing, "m") +
                                    "; " + ValueToText(seed));
    }
}

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_vorrot2D(DBL3 h, Rect rect, DBL2 theta, DBL2 phi, double spacing, int seed)
{
    return generate_voronoi_rotations(false, MATPSDEP_VORROT2D, h, rect, theta, phi, spacing, seed);
}

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_vorrot3D(DBL3 h, Rect rect, DBL2 theta, DBL2 phi, double spacing, int seed)
{
    return generate_voronoi_rotations(true, MATPSDEP_VORROT3D, h, rect, theta, phi, spacing, seed);
}
