#pragma once

// MatP: one material parameter of a mesh (Ms, damping, A, an easy axis ...): its value at 0 K,
// an optional temperature dependence (a table resampled on a 1 K grid, or an equation in T that
// may call the special functions of the reduced temperature) and an optional spatial variation
// (a map with one entry per cell made by a named generator, or an equation in x, y, z, t).
//
// Three forms:
//   MatP<double, double>              scalar value, map entry a factor
//   MatP<VAL2<double>, double>        one value per sub-lattice, map entry a factor on both
//   MatP<VAL3<double>, VAL3<double>>  vector value, map entry a direction that turns it
//
// The value operations (get, get_spatial, get_full) run in the cell loops of the solvers from
// many threads at once: they only read. Every other operation runs under the command mutex.
//
// Saved in simulation files through ProgramState (MatPState below): value_at_0K, current_value,
// the factor arrays, the map (its cell counts and values), the info texts, the map type and both
// equations. A loaded map has no cell size: the mesh places it on its cells with update_s_scaling.
//
// The GPU mirror attaches through cuda_mirror (borrowed, never owned): while it is set, every
// operation that changes the parameter pushes the change through copy_to_cuda /
// update_cuda_value (materials/MatPCUDA.h: the mirror, its holder and the device evaluation).

#include <omp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "core/VEC.h"
#include "core/VEC_VC.h"
#include "core/ShapeSpec.h"
#include "core/VEC_shapes.h"
#include "core/vector_lut.h"
#include "equations/Funcs_Special.h"
#include "equations/TEquation.h"
#include "materials/MatPCUDAFormulas.h"
#include "materials/MatPTables.h"
#include "state/ProgramState.h"
#include "core/CellThreads.h"

// the image loader handed to set_s_scaling: file name, pixel counts -> BGRA bytes, rows from the top
using BitmapLoader = std::function<std::vector<unsigned char>(std::string, INT2)>;

namespace matp_detail {

// within the program tolerance of each other (single-precision 1e-12)
inline bool nearly_equal(double a, double b)
{
    const double t = 9.999999960041972e-13;
    const double d = a - b;
    return -t < d && d < t;
}
inline bool nearly_equal(const DBL3& a, const DBL3& b)
{
    return nearly_equal(a.x, b.x) && nearly_equal(a.y, b.y) && nearly_equal(a.z, b.z);
}

template <typename PType, typename SType>
struct form_name;
template <>
struct form_name<double, double> {
    static constexpr const char* text = "MatP<double,double>";
};
template <>
struct form_name<VAL2<double>, double> {
    static constexpr const char* text = "MatP<struct VAL2<double>,double>";
};
template <>
struct form_name<VAL3<double>, VAL3<double>> {
    static constexpr const char* text = "MatP<struct VAL3<double>,struct VAL3<double> >";
};

// user constants of a vector_key as (name, value) pairs in their order
inline TEquationBase::UserConstants constant_pairs(const vector_key<double>& constants)
{
    TEquationBase::UserConstants pairs;
    pairs.reserve(constants.size());
    for (int i = 0; i < constants.size(); i++) pairs.emplace_back(constants.get_key_from_index(i), constants[i]);
    return pairs;
}

// Resamples column S over the sorted, distinct temperatures T (n >= 2, T[0] >= 0) onto the 1 K
// grid up to min(T[n-1], 3000) K.
bool resample_column(const std::vector<double>& T, const std::vector<double>& S, std::vector<double>& D);

}  // namespace matp_detail

template <typename PType, typename SType>
class MatP;

// The saved members of a parameter, in file order: value_at_0K, current_value, the three factor
// arrays, the map, t_scaling_info, s_scaling_type, s_scaling_info and the two equations. The
// GPU mirror and the special-function tables are not saved.
template <typename PType, typename SType>
using MatPState = ProgramState<MatP<PType, SType>,
                               std::tuple<PType, PType, std::vector<double>, std::vector<double>, std::vector<double>,
                                          VEC<SType>, std::string, int, std::string, TEquation<double>,
                                          TEquation<double, double, double, double>>,
                               std::tuple<>>;

template <typename PType, typename SType>
class MatP : public MatPState<PType, SType> {
public:
    static constexpr bool is_scalar = std::is_same_v<PType, double>;
    static constexpr bool is_pair = std::is_same_v<PType, VAL2<double>>;
    static constexpr bool is_vector = std::is_same_v<PType, VAL3<double>>;
    static_assert(is_scalar || is_pair || is_vector, "MatP has three forms only");
    static_assert(std::is_same_v<SType, std::conditional_t<is_vector, VAL3<double>, double>>, "map entry of the form");

    // the highest temperature of the tabulated dependences
    static constexpr double max_table_temperature = 3000.0;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Members

    // GPU mirror of this parameter: its MatPCUDAHolder (borrowed; null: none)
    void* cuda_mirror = nullptr;

    PType value_at_0K{};
    PType current_value{};

    // temperature factors on a 1 K grid (element k at k kelvin), per component
    std::vector<double> t_scaling, t_scaling_y, t_scaling_z;

    TEquation<double> Tscaling_eq{{"T"}};

    // me, chi, me1, me2, chi1, chi2, alpha1, alpha2 (shared with the parameter set that made them)
    SpecialFunctionSlots special_functions{};

    // the spatial map; no cells when there is none
    VEC<SType> s_scaling;

    TEquation<double, double, double, double> Sscaling_eq{{"x", "y", "z", "t"}};

    std::string t_scaling_info = temperature_dependence_name(MATPTDEP_NONE);
    int s_scaling_type = MATPSDEP_NONE;
    std::string s_scaling_info = spatial_generator_name(MATPSDEP_NONE);

    // the base temperature the current value was last computed at (not saved): the array setter
    // computes the current value at it, as the equation setter does
    double base_temperature = 0.0;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Construction

    MatP() : MatP(PType{}) {}
    explicit MatP(PType value) : MatPState<PType, SType>(this, saved_members()), value_at_0K(value), current_value(value) {}
    // every member copied except the GPU mirror (a mirror serves one parameter: the copy starts
    // without one); the copy registers its own members
    MatP(const MatP& other);
    MatP& operator=(const MatP& other) { return copy_from(other); }
    virtual ~MatP() = default;

    MatP& copy_from(const MatP& other);

    // a fresh default parameter (owned by the caller); the argument is not used
    template <typename Any>
    static MatP* make_default(const Any*) { return new MatP(); }

    // repairs t_scaling_info after loading (the equations have compiled themselves by then)
    void after_load() override;

    // scalar and pair forms (a pair scales both values by one factor): cells that M marks
    // non-empty and whose factor is 0 take |M| / magnitude
    template <typename P = PType, std::enable_if_t<std::is_same_v<P, double> || std::is_same_v<P, DBL2>, int> = 0>
    void fill_zero_scaling_from_magnitude(const VEC_VC<DBL3>& M, double magnitude);

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Values (cell loops: read only)

    bool is_tdep() const { return Tscaling_eq.is_set() || !t_scaling.empty(); }
    bool is_sdep() const { return Sscaling_eq.is_set() || s_scaling.linear_size() != 0; }

    PType get(double T) const;
    PType get_spatial(const DBL3& position, double time) const { return combine(current_value, spatial_entry(position, time)); }
    PType get_full(const DBL3& position, double time, double T) const { return combine(get(T), spatial_entry(position, time)); }

    // v read in the right-handed frame whose first axis is d (d not normalised)
    static DBL3 rotate_vector(const DBL3& v, const DBL3& d);

    // the map entry (or equation value) at a position relative to the mesh rectangle
    SType spatial_entry(const DBL3& p, double time) const;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Temperature dependence

    bool set_t_scaling_array(std::vector<double> T, std::vector<double> c1, std::vector<double> c2 = {},
                             std::vector<double> c3 = {});
    ErrorRecord set_t_scaling_equation(const std::string& text, const vector_key<double>& userconstants, double Tc,
                                       double Tb);
    bool set_t_scaling_equation_constants(const vector_key<double>& userconstants, const DBL3& mesh_dimensions, double Tc,
                                          double Tb);
    void set_t_scaling_special_functions(std::shared_ptr<const Funcs_Special> me, std::shared_ptr<const Funcs_Special> chi,
                                         std::shared_ptr<const Funcs_Special> me1, std::shared_ptr<const Funcs_Special> me2,
                                         std::shared_ptr<const Funcs_Special> chi1, std::shared_ptr<const Funcs_Special> chi2,
                                         std::shared_ptr<const Funcs_Special> alpha1,
                                         std::shared_ptr<const Funcs_Special> alpha2);
    void set_t_scaling_special_functions(const SpecialFunctionSlots& tables);
    void update(double T);
    template <typename P = PType, std::enable_if_t<std::is_same_v<P, double>, int> = 0>
    void set_value(double v)
    {
        value_at_0K = v;
        current_value = v;
        update_cuda_value();
    }
    template <typename P = PType, std::enable_if_t<!std::is_same_v<P, double>, int> = 0>
    void set_value(const PType& v)
    {
        value_at_0K = v;
        current_value = v;
        update_cuda_value();
    }
    void clear_t_scaling();
    void set_t_scaling_info(std::string text);
    bool is_t_equation_set() const { return !Tscaling_eq.text_equation.empty(); }
    bool sample_t_scaling(double Tmax, std::vector<double>& x, std::vector<double>& y, std::vector<double>& z) const;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Spatial variation (MatP_spatial.h)

    ErrorRecord set_s_scaling(DBL3 h, Rect rect, int generator, std::string arguments, BitmapLoader bitmap_loader = {});
    ErrorRecord set_s_scaling_equation(const std::string& text, const vector_key<double>& userconstants,
                                       const DBL3& mesh_dimensions);
    void clear_s_scaling();
    bool update_s_scaling(DBL3 h, Rect rect);

    // generators (MatP_generators.h, MatP_voronoi.h); false: nothing made, reported by set_s_scaling
    bool generate_mask(DBL3 h, Rect rect, double offset, double scale, std::string file_name,
                       const BitmapLoader& bitmap_loader);
    bool generate_random(DBL3 h, Rect rect, DBL2 range, int seed);
    bool generate_jagged(DBL3 h, Rect rect, DBL2 range, double spacing, int seed);
    bool generate_ablation(int type, DBL3 h, Rect rect, DBL2 ratio_x, DBL2 ratio_y, DBL2 ratio_z, DBL3 profile);
    bool generate_abl_pol(DBL3 h, Rect rect, DBL2 rx, DBL2 ry, DBL2 rz, DBL3 p) { return generate_ablation(MATPSDEP_ABL_POL, h, rect, rx, ry, rz, p); }
    bool generate_abl_tanh(DBL3 h, Rect rect, DBL2 rx, DBL2 ry, DBL2 rz, DBL3 p) { return generate_ablation(MATPSDEP_ABL_TANH, h, rect, rx, ry, rz, p); }
    bool generate_abl_exp(DBL3 h, Rect rect, DBL2 rx, DBL2 ry, DBL2 rz, DBL3 p) { return generate_ablation(MATPSDEP_ABL_EXP, h, rect, rx, ry, rz, p); }
    bool generate_defects(DBL3 h, Rect rect, DBL2 range, DBL2 diameter_range, double spacing, int seed);
    bool generate_faults(DBL3 h, Rect rect, DBL2 range, DBL2 length_range, DBL2 orientation_range, double spacing, int seed);
    bool generate_ovf2(DBL3 h, Rect rect, std::string file_name);
    bool generate_vor2D(DBL3 h, Rect rect, DBL2 range, double spacing, int seed);
    bool generate_vor3D(DBL3 h, Rect rect, DBL2 range, double spacing, int seed);
    bool generate_vorbnd2D(DBL3 h, Rect rect, DBL2 range, double spacing, int seed);
    bool generate_vorbnd3D(DBL3 h, Rect rect, DBL2 range, double spacing, int seed);
    bool generate_vorrot2D(DBL3 h, Rect rect, DBL2 theta, DBL2 phi, double spacing, int seed);
    bool generate_vorrot3D(DBL3 h, Rect rect, DBL2 theta, DBL2 phi, double spacing, int seed);

    // shapes (MatP_shape.h): value written inside the composite shape of the list
    ErrorRecord set_s_scaling_shape(DBL3 h, Rect rect, std::vector<ShapeSpec> shapes, std::string value_text);
    bool generate_shape(DBL3 h, Rect rect, std::vector<ShapeSpec> shapes, SType value);

    //////////////////////////////////////////////////////////////////////////////////////////////
    // GPU mirror hooks

    // full copy (values, arrays, map, equations) and value-only copy to the mirror; only while
    // cuda_mirror is set (materials/MatPCUDA.cpp)
    void copy_to_cuda();
    void update_cuda_value();

    static const char* form_name() { return matp_detail::form_name<PType, SType>::text; }

private:
    typename MatPState<PType, SType>::SavedMemberTuple saved_members()
    {
        return {SavedMember<PType>(&value_at_0K, "value_at_0K"),
                SavedMember<PType>(&current_value, "current_value"),
                SavedMember<std::vector<double>>(&t_scaling, "t_scaling"),
                SavedMember<std::vector<double>>(&t_scaling_y, "t_scaling_y"),
                SavedMember<std::vector<double>>(&t_scaling_z, "t_scaling_z"),
                SavedMember<VEC<SType>>(&s_scaling, "s_scaling"),
                SavedMember<std::string>(&t_scaling_info, "t_scaling_info"),
                SavedMember<int>(&s_scaling_type, "s_scaling_type"),
                SavedMember<std::string>(&s_scaling_info, "s_scaling_info"),
                SavedMember<TEquation<double>>(&Tscaling_eq, "Tscaling_eq"),
                SavedMember<TEquation<double, double, double, double>>(&Sscaling_eq, "Sscaling_eq")};
    }

    // why the last generator failed (0: no reason given, reported as out of memory), and what the
    // reader of a file it read said of it (the texts join the caller's error)
    int generator_error = ERRCODE_NONE;
    std::vector<std::string> generator_error_texts;

    // grain and rotation maps: positions, then one value per grain, then nearest-grain assignment
    template <typename ValueFn>
    bool voronoi_grains(bool three_d, DBL3 h, Rect rect, double spacing, int seed, ValueFn&& value);
    template <typename ValueFn>
    bool voronoi_boundaries(bool three_d, DBL3 h, Rect rect, double spacing, int seed, ValueFn&& value);
    // success: type and info set; failure: variation cleared; the mirror refreshed either way
    bool finish_generator(bool made, int id, const std::string& info);
    // grains (or grain boundaries) in 2D or 3D, each taking a value drawn uniformly from the range
    bool generate_voronoi_uniform(bool three_d, bool boundaries, int id, DBL3 h, Rect rect, DBL2 range, double spacing,
                                  int seed);
    // grains in 2D or 3D, each turning the vector by a direction drawn from the polar and azimuthal ranges
    bool generate_voronoi_rotations(bool three_d, int id, DBL3 h, Rect rect, DBL2 theta, DBL2 phi, double spacing, int seed);

    static PType combine(const PType& v, const SType& s)
    {
        if constexpr (is_vector) return rotate_vector(v, s);
        else return v * s;
    }
    // the neutral map entry: factor 1, or the x axis (no turn)
    static SType neutral_entry_of_ones()
    {
        if constexpr (is_vector) return SType(1.0, 1.0, 1.0);
        else return 1.0;
    }
    static SType neutral_entry()
    {
        if constexpr (is_vector) return SType(1.0, 0.0, 0.0);
        else return 1.0;
    }
    void apply_special_functions();
};

//////////////////////////////////////////////////////////////////////////////////////////////////
// Construction, copying, loading

template <typename PType, typename SType>
MatP<PType, SType>::MatP(const MatP& other)
    : MatPState<PType, SType>(this, saved_members()),
      value_at_0K(other.value_at_0K),
      current_value(other.current_value),
      t_scaling(other.t_scaling),
      t_scaling_y(other.t_scaling_y),
      t_scaling_z(other.t_scaling_z),
      Tscaling_eq(other.Tscaling_eq),
      special_functions(other.special_functions),
      s_scaling(other.s_scaling),
      Sscaling_eq(other.Sscaling_eq),
      t_scaling_info(other.t_scaling_info),
      s_scaling_type(other.s_scaling_type),
      s_scaling_info(other.s_scaling_info),
      base_temperature(other.base_temperature),
      generator_error(other.generator_error)
{}

template <typename PType, typename SType>
MatP<PType, SType>& MatP<PType, SType>::copy_from(const MatP& other)
{
    if (this == &other) return *this;
    value_at_0K = other.value_at_0K;
    current_value = other.current_value;
    t_scaling = other.t_scaling;
    t_scaling_y = other.t_scaling_y;
    t_scaling_z = other.t_scaling_z;
    Tscaling_eq = other.Tscaling_eq;
    Sscaling_eq = other.Sscaling_eq;
    t_scaling_info = other.t_scaling_info;
    // The map keeps its own cells and takes the other's values resampled. A map without cells
    // takes the other's map as it is, and an absent source map removes this one, so that the
    // type and info copied below always describe the map this parameter holds.
    if (other.s_scaling.linear_size() == 0) s_scaling.clear();
    else if (s_scaling.linear_size() == 0) s_scaling = other.s_scaling;
    else s_scaling.copy_region_from(other.s_scaling);
    s_scaling_type = other.s_scaling_type;
    s_scaling_info = other.s_scaling_info;
    special_functions = other.special_functions;
    base_temperature = other.base_temperature;
    if (cuda_mirror) copy_to_cuda();
    return *this;
}

template <typename PType, typename SType>
void MatP<PType, SType>::after_load()
{
    // The value lookups index every factor array with the length of the first one: a file whose
    // second or third array does not match it (edited or damaged) loses that array, and the
    // first array scales every component, as when it is the only one. A third array needs the second.
    if (t_scaling_y.size() != t_scaling.size()) {
        t_scaling_y.clear();
        t_scaling_z.clear();
    }
    if (t_scaling_z.size() != t_scaling.size()) t_scaling_z.clear();
    if (!Tscaling_eq.is_set() && t_scaling.empty()) t_scaling_info = temperature_dependence_name(MATPTDEP_NONE);
    else if (t_scaling_info == temperature_dependence_name(MATPTDEP_NONE))
        t_scaling_info = temperature_dependence_name(MATPTDEP_ARRAY);
}

template <typename PType, typename SType>
template <typename P, std::enable_if_t<std::is_same_v<P, double> || std::is_same_v<P, DBL2>, int>>
void MatP<PType, SType>::fill_zero_scaling_from_magnitude(const VEC_VC<DBL3>& M, double magnitude)
{
    const SZ3 n = s_scaling.size(), nm = M.size();
    if (n.x != nm.x || n.y != nm.y || n.z != nm.z) return;
    // a zero magnitude would write infinite factors: nothing to scale by
    if (magnitude == 0.0 || std::isnan(magnitude)) return;
    const int cells = static_cast<int>(s_scaling.linear_size());
    double* s = s_scaling.data();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells))
    for (int idx = 0; idx < cells; idx++) {
        if (M.is_not_empty(idx) && s[idx] == 0.0) s[idx] = M[idx].norm() / magnitude;
    }
    if (cuda_mirror) copy_to_cuda();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Values

template <typename PType, typename SType>
PType MatP<PType, SType>::get(double T) const
{
    const PType& v = value_at_0K;
    if (Tscaling_eq.is_set()) {
        if constexpr (is_scalar) {
            return v * Tscaling_eq.evaluate(T);
        }
        else if constexpr (is_pair) {
            if (Tscaling_eq.is_dual()) {
                const DBL2 c = Tscaling_eq.evaluate_dual(T);
                return PType(v.x * c.x, v.y * c.y);
            }
            return v * Tscaling_eq.evaluate(T);
        }
        else {
            if (Tscaling_eq.is_vector()) {
                const DBL3 c = Tscaling_eq.evaluate_vector(T);
                return PType(v.x * c.x, v.y * c.y, v.z * c.z);
            }
            return v * Tscaling_eq.evaluate(T);
        }
    }
    if (t_scaling.empty()) return v;

    const int n = static_cast<int>(t_scaling.size());
    const int i = matp_detail::kelvin_index(T);
    auto factor = [&](const std::vector<double>& a) { return matp_detail::table_factor(a.data(), n, i, T); };
    if constexpr (is_scalar) {
        return v * factor(t_scaling);
    }
    else if constexpr (is_pair) {
        if (t_scaling_y.empty()) return v * factor(t_scaling);
        return PType(v.x * factor(t_scaling), v.y * factor(t_scaling_y));
    }
    else {
        if (t_scaling_z.empty() || t_scaling_y.empty()) return v * factor(t_scaling);
        return PType(v.x * factor(t_scaling), v.y * factor(t_scaling_y), v.z * factor(t_scaling_z));
    }
}

template <typename PType, typename SType>
SType MatP<PType, SType>::spatial_entry(const DBL3& p, double time) const
{
    if (s_scaling_type == MATPSDEP_EQUATION) {
        if constexpr (is_vector) return Sscaling_eq.evaluate_vector(p.x, p.y, p.z, time);
        else return Sscaling_eq.evaluate(p.x, p.y, p.z, time);
    }
    const SZ3 n = s_scaling.size();
    // a map-less parameter under a map type (possible only in an edited file) is not turned or scaled
    if (n.x == 0 || n.y == 0 || n.z == 0) return neutral_entry();
    const DBL3& h = s_scaling.h;
    const int i = matp_detail::map_cell(p.x, h.x, n.x), j = matp_detail::map_cell(p.y, h.y, n.y),
              k = matp_detail::map_cell(p.z, h.z, n.z);
    return s_scaling.data()[i + (j + static_cast<size_t>(k) * n.y) * n.x];
}

template <typename PType, typename SType>
DBL3 MatP<PType, SType>::rotate_vector(const DBL3& v, const DBL3& d)
{
    return matp_detail::rotate_vector(v, d);
}

#include "materials/MatP_temperature.h"
#include "materials/MatP_spatial.h"
