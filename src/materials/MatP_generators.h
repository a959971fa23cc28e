#pragma once

// Map generators of a material parameter: mask (PNG), random, jagged, the three ablation
// profiles, defects, faults and ovf2 files. Included by materials/MatP_spatial.h.
//
// The scalar and pair forms make their maps with the cell-array generators of core/VEC_generators.h;
// this file adds the refusals that are the parameter's own, the error reasons, the vector form and
// the type and info texts. Every draw runs serially on state 0 of ThreadRandom (it starts at the
// seed), so a map depends on its arguments and the mesh only, never on the number of threads.

#include "core/ThreadRandom.h"
#include "core/VEC_generators.h"
#include "core/CellThreads.h"
#include "services/OVF2.h"

namespace matp_detail {

inline constexpr double length_tolerance = 9.999999960041972e-13;

inline bool bad_spacing(double spacing) { return spacing == 0.0 || std::isnan(spacing); }

}  // namespace matp_detail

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
        // one cell per pixel, one layer
        if (made) made = generate_from_bitmap(s_scaling, SZ3(nx, ny, 1), rect, offset, scale, bytes);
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
    bool made = false;
    if constexpr (is_vector) {
        made = s_scaling.resize(h, rect);
        if (made) {
            ThreadRandom rnd(seed);
            SType* map = s_scaling.data();
            const std::size_t cells = s_scaling.linear_size();
            for (std::size_t idx = 0; idx < cells; idx++) {
                const double v = (rnd.next_state() * (range.y - range.x)) * ThreadRandom::UNIT + range.x;
                map[idx] = SType(v, v, v);
            }
        }
    }
    else made = ::generate_random(s_scaling, h, rect, range, seed);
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
        bool made = !matp_detail::bad_spacing(spacing);
        if (!made) generator_error = ERRCODE_INCORRECTVALUE;
        else {
            made = ::generate_jagged(s_scaling, h, rect, range, spacing, seed);
            // sized but refused: the spacing rounds below one cell, and the grid walk would not advance
            if (!made && s_scaling.linear_size() != 0) generator_error = ERRCODE_INCORRECTVALUE;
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
        // the exponential and tanh slopes are undefined for a width of 0
        bool made = true;
        if (type != MATPSDEP_ABL_POL && !(std::fabs(profile.z * 1e-9) > 0.0)) {
            generator_error = ERRCODE_INCORRECTVALUE;
            made = false;
        }
        if (made) {
            if (type == MATPSDEP_ABL_EXP) made = generate_ablation_exp(s_scaling, h, rect, ratio_x, ratio_y, ratio_z, profile);
            else if (type == MATPSDEP_ABL_TANH) made = generate_ablation_tanh(s_scaling, h, rect, ratio_x, ratio_y, ratio_z, profile);
            else made = generate_ablation_pol(s_scaling, h, rect, ratio_x, ratio_y, ratio_z, profile);
        }
        return finish_generator(made, type,
                                ValueToText(ratio_x) + "; " + ValueToText(ratio_y) + "; " + ValueToText(ratio_z) + "; " +
                                    ValueToText(profile));
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// defects: random circular spots on the factor 1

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
        if (made) made = ::generate_defects(s_scaling, h, rect, range, 1.0, diameter_range, spacing, seed);
        return finish_generator(made, MATPSDEP_DEFECTS,
                                ValueToText(range) + "; " + ValueToTextWithUnit(diameter_range, "m") + "; " +
                                    ValueToTextWithUnit(spacing, "m") + "; " + ValueToText(seed));
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// faults: random straight bands on the factor 1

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
        if (made) made = ::generate_faults(s_scaling, h, rect, range, 1.0, length_range, orientation_range, spacing, seed);
        return finish_generator(made, MATPSDEP_FAULTS,
                                ValueToText(range) + "; " + ValueToTextWithUnit(length_range, "m") + "; " +
                                    ValueToText(orientation_range) + "; " + ValueToTextWithUnit(spacing, "m") + "; " +
                                    ValueToText(seed));
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// ovf2//////////////////////////////////////////////////////////////////////////////////////////////////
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
        if (!made) {
            generator_error = ERRCODE_FILE_LOAD;
            generator_error_texts = error.context_texts;
            if (!error.error_code) generator_error_texts.push_back("no values in " + completed);
        }
    }
    if (made) made = mesh_map.resize(h, rect);
    if (made) {
        const SZ3 nf = file_map.size(), n = mesh_map.size();
        const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
        const SType* src = file_map.data();
        SType* dst = mesh_map.data();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)nx * ny * nz))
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
