#pragma once

// Spatial variation of a material parameter: the generator dispatch, the equation form, clearing
// and the regeneration when the mesh changes. Included by materials/MatP.h.

#include "text/StringUtils.h"
#include "text/TextToValue.h"
#include "text/ValueToText.h"

#include <optional>

// The extension of a file name from its last "." (dot included), cut off the name; empty and the
// name unchanged when it holds no ".".
inline std::string get_file_extension(std::string& file_name)
{
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string::npos) return std::string();
    std::string extension = file_name.substr(dot);
    file_name.resize(dot);
    return extension;
}

namespace matp_detail {

// The file name a file generator opens: the extension appended when it differs from the one
// expected (case counts), the working directory put in front of a name without a directory.
inline std::string complete_file_name(std::string file_name, const std::string& extension)
{
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string::npos || file_name.substr(dot) != extension) file_name += extension;
    if (file_name.find_first_of("/\\") == std::string::npos) file_name = matp_working_directory() + file_name;
    return file_name;
}

// the completed name without its directory and without its extension (as the info text keeps it)
inline std::string bare_file_name(const std::string& completed)
{
    const std::size_t slash = completed.find_last_of("/\\");
    std::string name = slash == std::string::npos ? completed : completed.substr(slash + 1);
    get_file_extension(name);
    return name;
}

// generators that make no map in a form: the vector form has no mask, jagged, profile, defect or
// fault map; the scalar and pair forms have no rotation maps
template <bool vector_form>
inline bool generator_has_map(int id)
{
    if constexpr (vector_form) {
        return !(id == MATPSDEP_MASK || id == MATPSDEP_JAGGED || id == MATPSDEP_ABL_POL || id == MATPSDEP_ABL_TANH ||
                 id == MATPSDEP_ABL_EXP || id == MATPSDEP_DEFECTS || id == MATPSDEP_FAULTS);
    }
    else {
        return !(id == MATPSDEP_VORROT2D || id == MATPSDEP_VORROT3D);
    }
}

inline int nint(double x) { return static_cast<int>(std::lround(x)); }

// the argument field that holds a generator's seed or count (its last field); -1 for a generator
// without one
inline int whole_number_field(int generator)
{
    switch (generator) {
    case MATPSDEP_RANDOM: return 2;
    case MATPSDEP_JAGGED:
    case MATPSDEP_VOR2D:
    case MATPSDEP_VOR3D:
    case MATPSDEP_VORBND2D:
    case MATPSDEP_VORBND3D: return 3;
    case MATPSDEP_DEFECTS:
    case MATPSDEP_VORROT2D:
    case MATPSDEP_VORROT3D: return 5;
    case MATPSDEP_FAULTS: return 7;
    default: return -1;
    }
}

}  // namespace matp_detail

template <typename PType, typename SType>
ErrorRecord MatP<PType, SType>::set_s_scaling(DBL3 h, Rect rect, int generator, std::string arguments,
                                              BitmapLoader bitmap_loader)
{
    ErrorRecord error(std::string(form_name()) + "::set_s_scaling");

    // a generator that makes no map in this form is refused before anything changes
    if (generator >= MATPSDEP_MASK && generator <= MATPSDEP_SHAPE && generator != MATPSDEP_EQUATION &&
        !matp_detail::generator_has_map<is_vector>(generator)) {
        error.error_code = ERRCODE_PARAMMISMATCH;
        return error;
    }

    // the argument fields of ids 1 to 14 are counted before anything changes: a refused call
    // keeps the variation the parameter has, an equation included
    std::vector<std::string> f;
    if (generator >= MATPSDEP_MASK && generator <= MATPSDEP_VORROT3D) {
        f = SplitText(arguments, " ");
        std::size_t wanted = 4;
        switch (generator) {
        case MATPSDEP_MASK:
        case MATPSDEP_RANDOM: wanted = 3; break;
        case MATPSDEP_ABL_POL:
        case MATPSDEP_ABL_TANH:
        case MATPSDEP_ABL_EXP: wanted = 9; break;
        case MATPSDEP_DEFECTS:
        case MATPSDEP_VORROT2D:
        case MATPSDEP_VORROT3D: wanted = 6; break;
        case MATPSDEP_FAULTS: wanted = 8; break;
        default: break;
        }
        const bool fields_ok = generator == MATPSDEP_MASK ? f.size() >= wanted : f.size() == wanted;
        if (!fields_ok) {
            error.error_code = ERRCODE_INCORRECTVALUE;
            return error;
        }
        // the seed or count of a generator is read as a whole number: a word in another notation,
        // a fraction or a number beyond an int is refused, never cut off, clamped or read as 0
        const int whole_field = matp_detail::whole_number_field(generator);
        if (whole_field >= 0) {
            const std::string& word = f[static_cast<std::size_t>(whole_field)];
            int value = 0;
            const WholeNumberReading reading = ReadWholeNumberAs(word, value);
            if (reading != WholeNumberReading::WHOLE) {
                error.context_texts.push_back(WholeNumberRefusalText(reading, word));
                error.error_code = reading == WholeNumberReading::NOT_A_NUMBER ? ERRCODE_PARAMMISMATCH_SILENT : ERRCODE_OUTOFBOUNDS;
                return error;
            }
        }
    }
    // the shape generator reads no arguments (shapes are painted by their own command): any text
    // but its default, a file name for instance, would be dropped unseen and is refused instead
    if (generator == MATPSDEP_SHAPE) {
        const std::size_t first = arguments.find_first_not_of(' ');
        const std::string given =
            first == std::string::npos ? std::string() : arguments.substr(first, arguments.find_last_not_of(' ') + 1 - first);
        if (!given.empty() && given != spatial_generator_name(MATPSDEP_SHAPE)) {
            error.context_texts.push_back("the shape generator takes no arguments: " + given);
            error.error_code = ERRCODE_INCORRECTVALUE;
            return error;
        }
    }

    // A generator that fails (a file that cannot be read, a refused value) leaves the variation
    // the parameter had; the map and equation are kept aside until the new map is made.
    struct Kept {
        VEC<SType> map;
        int type;
        std::string info;
        TEquation<double, double, double, double> equation;
    };
    std::optional<Kept> kept;
    if (generator > MATPSDEP_NONE && generator <= MATPSDEP_SHAPE && generator != MATPSDEP_EQUATION)
        kept.emplace(Kept{s_scaling, s_scaling_type, s_scaling_info, Sscaling_eq});

    Sscaling_eq.clear();
    if (generator < MATPSDEP_NONE || generator > MATPSDEP_SHAPE || generator == MATPSDEP_EQUATION) return error;
    if (generator == MATPSDEP_NONE) {
        clear_s_scaling();
        return error;
    }

    generator_error = ERRCODE_NONE;
    generator_error_texts.clear();
    bool made = true;
    if (generator == MATPSDEP_OVF2) made = generate_ovf2(h, rect, arguments);
    else if (generator == MATPSDEP_SHAPE) made = generate_shape(h, rect, {}, SType{});
    else {
        auto number = [&](std::size_t i) { return TextToValue<double>(TextWithUnit(f[i], "")); };
        auto length = [&](std::size_t i) { return TextToValue<double>(TextWithUnit(f[i], "m")); };
        // (read and checked above)
        auto integer = [&](std::size_t i) {
            int value = 0;
            ReadWholeNumberAs(f[i], value);
            return value;
        };
        auto pair = [&](std::size_t i, const char* unit) {
            return TextToValue<DBL2>(TextWithUnit(f[i] + " " + f[i + 1], unit));
        };
        switch (generator) {
        case MATPSDEP_MASK: {
            std::vector<std::string> name_fields(f.begin() + 2, f.end());
            made = generate_mask(h, rect, number(0), number(1), JoinText(name_fields, " "), bitmap_loader);
            break;
        }
        case MATPSDEP_RANDOM: made = generate_random(h, rect, pair(0, ""), integer(2)); break;
        case MATPSDEP_JAGGED: made = generate_jagged(h, rect, pair(0, ""), length(2), integer(3)); break;
        case MATPSDEP_ABL_POL:
        case MATPSDEP_ABL_TANH:
        case MATPSDEP_ABL_EXP:
            made = generate_ablation(generator, h, rect, DBL2(number(0), number(1)), DBL2(number(2), number(3)),
                                     DBL2(number(4), number(5)), DBL3(number(6), number(7), number(8)));
            break;
        case MATPSDEP_DEFECTS: made = generate_defects(h, rect, pair(0, ""), pair(2, "m"), length(4), integer(5)); break;
        case MATPSDEP_FAULTS:
            made = generate_faults(h, rect, pair(0, ""), pair(2, "m"), pair(4, ""), length(6), integer(7));
            break;
        case MATPSDEP_VOR2D: made = generate_vor2D(h, rect, pair(0, ""), length(2), integer(3)); break;
        case MATPSDEP_VOR3D: made = generate_vor3D(h, rect, pair(0, ""), length(2), integer(3)); break;
        case MATPSDEP_VORBND2D: made = generate_vorbnd2D(h, rect, pair(0, ""), length(2), integer(3)); break;
        case MATPSDEP_VORBND3D: made = generate_vorbnd3D(h, rect, pair(0, ""), length(2), integer(3)); break;
        case MATPSDEP_VORROT2D: made = generate_vorrot2D(h, rect, pair(0, ""), pair(2, ""), length(4), integer(5)); break;
        case MATPSDEP_VORROT3D: made = generate_vorrot3D(h, rect, pair(0, ""), pair(2, ""), length(4), integer(5)); break;
        default: break;
        }
    }
    if (!made) {
        error.error_code = generator_error != ERRCODE_NONE ? generator_error : ERRCODE_OUTOFMEMORY;
        error.context_texts.insert(error.context_texts.end(), generator_error_texts.begin(), generator_error_texts.end());
        if (kept) {
            s_scaling = std::move(kept->map);
            s_scaling_type = kept->type;
            s_scaling_info = std::move(kept->info);
            Sscaling_eq = kept->equation;
            if (cuda_mirror) copy_to_cuda();
        }
    }
    return error;
}

template <typename PType, typename SType>
ErrorRecord MatP<PType, SType>::set_s_scaling_equation(const std::string& text, const vector_key<double>& userconstants,
                                                       const DBL3& mesh_dimensions)
{
    ErrorRecord error(std::string(form_name()) + "::set_s_scaling_equation");
    const TEquationBase::UserConstants user = matp_detail::constant_pairs(userconstants);
    const TEquationBase::UserConstants sizes = {{"Lx", mesh_dimensions.x}, {"Ly", mesh_dimensions.y}, {"Lz", mesh_dimensions.z}};
    // compiled on a copy first: a text that is empty or does not compile changes nothing
    {
        TEquation<double, double, double, double> trial(Sscaling_eq);
        trial.set_userconstants(user);
        if (text.empty() || !trial.make_from_string(text, sizes)) {
            error.error_code = ERRCODE_INCORRECTSTRING;
            return error;
        }
    }
    Sscaling_eq.set_userconstants(user);
    if (!Sscaling_eq.make_from_string(text, sizes)) {
        error.error_code = ERRCODE_INCORRECTSTRING;
        return error;
    }
    s_scaling.clear();
    s_scaling_type = MATPSDEP_EQUATION;
    s_scaling_info = Sscaling_eq.text_equation;
    if (cuda_mirror) copy_to_cuda();
    return error;
}

template <typename PType, typename SType>
void MatP<PType, SType>::clear_s_scaling()
{
    s_scaling.clear();
    s_scaling_type = MATPSDEP_NONE;
    s_scaling_info = spatial_generator_name(MATPSDEP_NONE);
    Sscaling_eq.clear();
    if (cuda_mirror) copy_to_cuda();
}

template <typename PType, typename SType>
bool MatP<PType, SType>::update_s_scaling(DBL3 h, Rect rect)
{
    const DBL3 L = rect.size();
    switch (s_scaling_type) {
    case MATPSDEP_NONE: return true;
    case MATPSDEP_MASK:
    case MATPSDEP_OVF2:
    case MATPSDEP_SHAPE: {
        if (s_scaling.linear_size() != 0) {
            // a map loaded from a simulation file has its cell counts only: it covers the rectangle
            if (!(s_scaling.h.x > 0.0 && s_scaling.h.y > 0.0 && s_scaling.h.z > 0.0)) {
                const SZ3 nl = s_scaling.size();
                s_scaling.h = DBL3(L.x / nl.x, L.y / nl.y, L.z / nl.z);
                s_scaling.rect = rect;
            }
            INT3 n(matp_detail::nint(L.x / h.x), matp_detail::nint(L.y / h.y), matp_detail::nint(L.z / h.z));
            // a mask stays one cell thick; so does a file or shape map made one cell thick
            if (s_scaling_type == MATPSDEP_MASK || s_scaling.size().z == 1) n.z = 1;
            if (n.x < 1 || n.y < 1 || n.z < 1) return false;
            const DBL3 hn(L.x / n.x, L.y / n.y, L.z / n.z);
            if (!s_scaling.resize(hn, rect)) return false;
        }
        if (cuda_mirror) copy_to_cuda();
        return true;
    }
    case MATPSDEP_EQUATION:
        Sscaling_eq.set_userconstants({{"Lx", L.x}, {"Ly", L.y}, {"Lz", L.z}});
        Sscaling_eq.recompile();
        if (cuda_mirror) copy_to_cuda();
        return true;
    default: {
        if (matp_detail::nearly_equal(s_scaling.h, h) && matp_detail::nearly_equal(s_scaling.rect.s, rect.s) &&
            matp_detail::nearly_equal(s_scaling.rect.e, rect.e))
            return true;
        std::vector<std::string> info_fields = SplitText(s_scaling_info, ", ", "; ");
        if (!info_fields.empty()) info_fields.erase(info_fields.begin());
        const ErrorRecord error = set_s_scaling(h, rect, s_scaling_type, JoinText(info_fields, " "), BitmapLoader());
        // a map that cannot be made again on the new mesh does not fit it: none is kept
        if (error.error_code) {
            clear_s_scaling();
            return false;
        }
        if (cuda_mirror) copy_to_cuda();
        return true;
    }
    }
}

#include "materials/MatP_generators.h"
#include "materials/MatP_voronoi.h"
#include "materials/MatP_shape.h"
