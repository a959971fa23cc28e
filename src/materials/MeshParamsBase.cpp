/*
 * Implements by-id access to a mesh's parameters, whose members differ in value type. A call goes
 * through run_on_param, which uses meshBaseType to pick the derived set; that set's apply_to_param
 * hands the member, in its own type, to a generic lambda. The lambda cannot return a result to the
 * caller, so it writes to captured locals. When the id has no member the lambda never runs and
 * those locals keep their initial values, which therefore serve as the "not found" answers; the
 * setters that return an ErrorRecord report ERRCODE_INCORRECTNAME instead. The derived constructor
 * must have set implementation and meshBaseType before these calls can reach a member.
 */
#include "materials/MeshParamsBase.h"

#include <locale>
#include <sstream>
#include <type_traits>

#include "materials/Atom_MeshParams.h"
#include "materials/MeshParams.h"
#include "materials/MeshParamsTables.h"
#include "text/StringUtils.h"
#include "text/TextWithUnit.h"
#include "core/CellThreads.h"

namespace {

// The value type of a parameter, without const or reference, so the generic lambdas below can pass
// decltype(p) as it is.
template <typename M>
using value_of = std::remove_cvref_t<decltype(std::declval<M>().value_at_0K)>;

// Only a DBL3 value counts as a vector. A DBL2 parameter is MatP<DBL2, double>: its two components
// share one scalar scaling, so it belongs with the scalars.
template <typename M>
constexpr bool is_vector_param = std::is_same_v<value_of<M>, DBL3>;

// The whole text (blanks around it allowed) is one number as the value readers take it.
bool is_complete_number(const std::string& text)
{
    // The classic locale keeps "." as the decimal point whatever the global locale of the process
    // is.
    std::istringstream ss(text);
    ss.imbue(std::locale::classic());
    double value = 0.0;
    ss >> value;
    if (ss.fail()) return false;
    // Only blanks may follow the number: "1.5 " passes, "1.5x" stops at the x and fails. The test
    // is eof() and not the stream state, because after "1.5" the end is already reached and
    // skipping blanks there can set the fail bit.
    ss >> std::ws;
    return ss.eof();
}

// a field of a value record: its blanks are removed before it is read
bool is_number_field(const std::string& field) { return is_complete_number(RemoveSpaces(field)); }

// True when the text, after the unit step, is a complete value of the parameter's form in one
// of the forms the value readers accept; a text they would only read in part, or not at all
// (and so turn into 0 or leave unchanged), is not.
template <typename PType>
bool value_text_converts(const std::string& value_text, const std::string& unit)
{
    const std::string text = ApplyUnit(value_text, unit);
    if constexpr (std::is_same_v<PType, double>) {
        return is_complete_number(text);
    }
    else {
        // The number of fields decides which form is being read, so it is checked along with the
        // fields themselves.
        const std::vector<std::string> fields = text_detail::record_fields(text);
        auto all_numbers = [&] {
            for (const std::string& f : fields)
                if (!is_number_field(f)) return false;
            return true;
        };
        if constexpr (std::is_same_v<PType, DBL2>) {
            return (fields.size() == 1 || fields.size() == 2) && all_numbers();
        }
        else {
            if (fields.size() == 1 || fields.size() == 3) return all_numbers();
            // Two fields can only be the polar form. "1; 90, 0" arrives as "1; 90" and "0", and
            // the first splits again at the semicolon into "1" and "90". Two plain numbers such as
            // "1, 2" have no semicolon and are refused.
            if (fields.size() != 2) return false;
            // polar form "r; theta, phi"
            const std::vector<std::string> rt = SplitText(fields[0], ";");
            return rt.size() == 2 && is_number_field(rt[0]) && is_number_field(rt[1]) && is_number_field(fields[1]);
        }
    }
}

// Parameters that are magnitudes by their physics: a saturation magnetisation or atomic moment,
// a damping (a negative one pumps energy into the spins and the run diverges), conductivities,
// heat capacities, a density, a Curie temperature, a carrier density, a diffusion constant, the
// spin-transport lengths and the Young's modulus. A negative value of any of them describes no
// material. Signed constants (exchange, DMI, anisotropies, couplings, spin-Hall angles, the
// polarisation) take either sign.
bool is_magnitude_param(int id)
{
    // One switch serves both kinds of mesh, since none of the ids listed here changes its meaning
    // between them. An id left out accepts either sign, so a new magnitude parameter has to be
    // added here to be checked.
    switch (id) {
    case PARAM_GDAMPING:
    case PARAM_MS:
    case PARAM_SUSREL:
    case PARAM_SUSPREL:
    case PARAM_ELC:
    case PARAM_DE:
    case PARAM_LSF:
    case PARAM_LEX:
    case PARAM_LPH:
    case PARAM_THERMCOND:
    case PARAM_DENSITY:
    case PARAM_SHC:
    case PARAM_TC:
    case PARAM_MUB:
    case PARAM_GDAMPING_AFM:
    case PARAM_MS_AFM:
    case PARAM_NDENSITY:
    case PARAM_YOUNGSMOD:
    case PARAM_SHC_E:
    case PARAM_G_E:
    case PARAM_SUSREL_AFM:
    case PARAM_MUB_AFM:
    case PARAM_ATOM_SC_DAMPING:
    case PARAM_ATOM_SC_MUS: return true;
    default: return false;
    }
}

// One negative component is enough: DBL2(8e5, -1) counts as negative. Zero passes, and so does
// -0.0, because neither is less than 0.0.
template <typename V>
bool has_negative_component(const V& value)
{
    if constexpr (std::is_same_v<V, double>) return value < 0.0;
    else if constexpr (std::is_same_v<V, DBL2>) return value.x < 0.0 || value.y < 0.0;
    else return value.x < 0.0 || value.y < 0.0 || value.z < 0.0;
}

// Fills the array from a compiled spatial equation at its cell centres (relative to the array's
// own origin); nothing without a compiled equation.
template <typename M, typename SType>
void calculate_s_scaling(const M& param, VEC<SType>& array, double time)
{
    if (!param.Sscaling_eq.is_set()) return;
    const SZ3 n = array.size();
    const long long N = static_cast<long long>(n.x * n.y * n.z);
    // An empty array has no cells to write and is left as it is.
    if (N < 1) return;
    const DBL3 h = array.h;
    SType* out = array.data();
    // All threads evaluate this one equation object, so its evaluate functions must stay callable
    // concurrently. Each iteration writes only its own out[idx], which is why the loop needs no
    // locking.
    const auto& eq = param.Sscaling_eq;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (long long i = 0; i < N; i++) {
        const std::size_t idx = static_cast<std::size_t>(i);
        // Cells are stored with x running fastest, then y, then z, and 0.5 moves from the cell's
        // corner to its centre. With n = (4, 3, 2), idx 17 gives x cell 17 % 4 = 1, y cell (17 /
        // 4) % 3 = 1 and z cell 17 / 12 = 1, so the point is (1.5 h.x, 1.5 h.y, 1.5 h.z).
        const double x = (static_cast<double>(idx % n.x) + 0.5) * h.x;
        const double y = (static_cast<double>((idx / n.x) % n.y) + 0.5) * h.y;
        const double z = (static_cast<double>(idx / (n.x * n.y)) + 0.5) * h.z;
        if constexpr (std::is_same_v<SType, DBL3>) {
            // a component the equation lacks gives 0
            out[idx] = eq.evaluate_vector(x, y, z, time);
        }
        else {
            out[idx] = eq.evaluate(x, y, z, time);
        }
    }
}

}  // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////
// Dispatch

template <typename Op>
bool MeshParamsBase::run_on_param(int id, Op&& op)
{
    // Returns false, with op not called, when no set is registered or the id has no member. The
    // cast must name exactly the class whose constructor stored its this pointer, so
    // implementation and meshBaseType have to be set together.
    if (!implementation) return false;
    if (meshBaseType == 1) return static_cast<Atom_MeshParams*>(implementation)->apply_to_param(id, op);
    return static_cast<MeshParams*>(implementation)->apply_to_param(id, op);
}

// Casting to a pointer to const selects the const apply_to_param, so a reader's op gets the member
// as const.
template <typename Op>
bool MeshParamsBase::run_on_param(int id, Op&& op) const
{
    if (!implementation) return false;
    if (meshBaseType == 1) return static_cast<const Atom_MeshParams*>(implementation)->apply_to_param(id, op);
    return static_cast<const MeshParams*>(implementation)->apply_to_param(id, op);
}

// An id of -1 stands for the entries of paramsTable, not for every member of the set, while a
// single id reaches its member even if the table does not list it. An id without a member is
// passed over silently. op is not forwarded, because it may be called many times.
template <typename Op>
void MeshParamsBase::run_on_params(int id, Op&& op)
{
    if (id != -1) {
        run_on_param(id, op);
        return;
    }
    for (int i = 0; i < paramsTable.size(); i++) run_on_param(get_meshparam_id_from_index(i), op);
}

// The empty op leaves just the found flag. True means the set has such a member, not that this
// mesh's table lists it.
bool MeshParamsBase::has_param_member(int id) const
{
    return run_on_param(id, [](const auto&) {});
}

std::string MeshParamsBase::get_meshparam_unit(int id) const
{
    if (const MeshParamDescriptor* descriptor = get_meshparam_descriptor(id)) return descriptor->unit;
    // A member outside this mesh's table can still be read and set by id, so its unit comes from
    // the fixed tables of the mesh's kind.
    const MeshParamInfo* info = meshBaseType == 1 ? find_atomistic_param_info(id) : find_micromagnetic_param_info(id);
    return info ? info->unit : std::string();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Values

std::string MeshParamsBase::get_meshparam_value(int id) const
{
    // Reads value_at_0K, the value as it was set, not current_value, which follows the
    // temperature.
    std::string text;
    run_on_param(id, [&](const auto& p) { text = ValueToText(p.value_at_0K); });
    return text;
}

std::string MeshParamsBase::get_meshparam_value_text(int id) const
{
    std::string text;
    run_on_param(id, [&](const auto& p) { text = ValueToTextWithUnit(p.value_at_0K, get_meshparam_unit(id)); });
    return text;
}

std::string MeshParamsBase::get_meshparam_value_by_index(int index) const
{
    const int id = get_meshparam_id_from_index(index);
    // A negative id marks an index without an entry and gives empty text.
    return id >= 0 ? get_meshparam_value(id) : std::string();
}

std::string MeshParamsBase::get_meshparam_value_text_by_index(int index) const
{
    const int id = get_meshparam_id_from_index(index);
    return id >= 0 ? get_meshparam_value_text(id) : std::string();
}

// Both checks run before anything is stored, so a refused text leaves the parameter unchanged. For
// example "-8e5" converts for PARAM_MS but is refused with ERRCODE_OUTOFBOUNDS, while PARAM_K1
// takes it.
ErrorRecord MeshParamsBase::set_meshparam_value(int id, const std::string& value_text)
{
    ErrorRecord error("MeshParamsBase::set_meshparam_value");
    const std::string unit = get_meshparam_unit(id);
    bool converts = true;
    bool negative = false;
    const bool found = run_on_param(id, [&](auto& p) {
        using PType = value_of<decltype(p)>;
        if (!value_text_converts<PType>(value_text, unit)) {
            converts = false;
            return;
        }
        const PType value = TextToValue<PType>(TextWithUnit(value_text, unit));
        if (is_magnitude_param(id) && has_negative_component(value)) {
            negative = true;
            return;
        }
        p.value_at_0K = value;
        // The new value is in place on both the CPU and GPU side before update is run for
        // base_temperature; without that last step a temperature-dependent parameter would stay at
        // its 0 K value.
        p.current_value = p.value_at_0K;
        p.update_cuda_value();
        p.update(base_temperature);
    });
    // This test comes first because for an unknown id the lambda never ran, and converts and
    // negative still hold their initial values, which look like success.
    if (!found) return error.set_error(ERRCODE_INCORRECTNAME);
    if (!converts) return error.set_error(ERRCODE_INCORRECTVALUE);
    if (negative) {
        error.context_texts.push_back(get_meshparam_handle(id) + " cannot be negative");
        return error.set_error(ERRCODE_OUTOFBOUNDS);
    }
    return error;
}

void MeshParamsBase::update_meshparam_value(int id)
{
    run_on_params(id, [&](auto& p) { p.update(base_temperature); });
}

// Tells a caller which calculate_meshparam_s_scaling overload fits the parameter. DBL2 parameters
// answer true, and so does an id without a member.
bool MeshParamsBase::is_s_scaling_scalar(int id) const
{
    bool scalar = true;
    run_on_param(id, [&](const auto& p) { scalar = !is_vector_param<decltype(p)>; });
    return scalar;
}

bool MeshParamsBase::is_param_nonconst(int id) const
{
    bool nonconst = false;
    run_on_param(id, [&](const auto& p) { nonconst = p.is_tdep() || p.is_sdep(); });
    return nonconst;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Temperature dependence

std::string MeshParamsBase::get_meshparam_t_scaling_info(int id) const
{
    std::string text;
    run_on_param(id, [&](const auto& p) { text = get_meshparam_handle(id) + ": " + p.t_scaling_info; });
    return text;
}

bool MeshParamsBase::is_param_temperature_dependent(int id) const
{
    bool tdep = false;
    run_on_param(id, [&](const auto& p) { tdep = p.is_tdep(); });
    return tdep;
}

bool MeshParamsBase::is_param_t_equation_set(int id) const
{
    bool set = false;
    run_on_param(id, [&](const auto& p) { set = p.is_t_equation_set(); });
    return set;
}

bool MeshParamsBase::get_meshparam_t_scaling_table(int id, double max_temperature, std::vector<double>& x,
                                                   std::vector<double>& y, std::vector<double>& z) const
{
    bool result = false;
    run_on_param(id, [&](const auto& p) { result = p.sample_t_scaling(max_temperature, x, y, z); });
    return result;
}

bool MeshParamsBase::set_meshparam_tscaling_array(int id, std::vector<double> temperatures,
                                                  std::vector<double> scaling_x, std::vector<double> scaling_y,
                                                  std::vector<double> scaling_z)
{
    bool result = false;
    run_on_param(id, [&](auto& p) {
        // Moving out of the captured arguments works because run_on_param calls the lambda at most
        // once. Under run_on_params the second parameter would get emptied arrays.
        result = p.set_t_scaling_array(std::move(temperatures), std::move(scaling_x), std::move(scaling_y),
                                       std::move(scaling_z));
    });
    return result;
}

void MeshParamsBase::set_meshparam_tscaling_info(int id, const std::string& info_text)
{
    run_on_param(id, [&](auto& p) { p.set_t_scaling_info(info_text); });
}

void MeshParamsBase::clear_meshparam_temp(int id)
{
    // clear_t_scaling refreshes the GPU mirror itself
    run_on_params(id, [&](auto& p) { p.clear_t_scaling(); });
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Spatial variation

ErrorRecord MeshParamsBase::set_meshparam_var(int id, int generator, DBL3 h, Rect rect, const std::string& arguments,
                                              const BitmapLoader& bitmap_loader)
{
    // The parameter's own errors are merged into this record, so a caller sees a generator failure
    // and an unknown id in the same way.
    ErrorRecord error("MeshParamsBase::set_meshparam_var");
    const bool found =
        run_on_param(id, [&](auto& p) { error += p.set_s_scaling(h, rect, generator, arguments, bitmap_loader); });
    if (!found) error.set_error(ERRCODE_INCORRECTNAME);
    return error;
}

ErrorRecord MeshParamsBase::set_meshparam_shape(int id, DBL3 h, Rect rect, const std::vector<ShapeSpec>& shapes,
                                                const std::string& value_text)
{
    ErrorRecord error("MeshParamsBase::set_meshparam_shape");
    const bool found = run_on_param(id, [&](auto& p) { error += p.set_s_scaling_shape(h, rect, shapes, value_text); });
    if (!found) error.set_error(ERRCODE_INCORRECTNAME);
    return error;
}

void MeshParamsBase::set_meshparam_s_equation(int id, const std::string& text, const vector_key<double>& userconstants,
                                              DBL3 meshDimensions)
{
    // Nothing is returned here: an id without a member is simply skipped.
    run_on_params(id, [&](auto& p) { p.set_s_scaling_equation(text, userconstants, meshDimensions); });
}

void MeshParamsBase::clear_meshparam_variation(int id)
{
    run_on_params(id, [&](auto& p) { p.clear_s_scaling(); });
}

bool MeshParamsBase::update_meshparam_var(int id, DBL3 h, Rect rect)
{
    bool result = false;
    run_on_param(id, [&](auto& p) { result = p.update_s_scaling(h, rect); });
    return result;
}

std::string MeshParamsBase::get_meshparam_s_scaling_info(int id) const
{
    std::string text;
    run_on_param(id, [&](const auto& p) { text = get_meshparam_handle(id) + ": " + p.s_scaling_info; });
    return text;
}

bool MeshParamsBase::is_param_spatially_varying(int id) const
{
    bool sdep = false;
    run_on_param(id, [&](const auto& p) { sdep = p.is_sdep(); });
    return sdep;
}

bool MeshParamsBase::is_param_s_equation_set(int id) const
{
    bool set = false;
    run_on_param(id, [&](const auto& p) { set = p.Sscaling_eq.is_set(); });
    return set;
}

// Gives the address of the parameter's own s_scaling, not a copy, so changes made through it reach
// the parameter and it must not outlive the set. The pointer is untyped because the element type
// depends on the parameter; is_s_scaling_scalar tells which one to cast to.
void* MeshParamsBase::get_meshparam_s_scaling(int id)
{
    void* address = nullptr;
    run_on_param(id, [&](auto& p) { address = &p.s_scaling; });
    return address;
}

Any MeshParamsBase::get_meshparam_s_scaling_value(int id, DBL3 position, double time) const
{
    // Stays a default Any when the id has no member; otherwise the type it holds follows the
    // parameter.
    Any value;
    run_on_param(id, [&](const auto& p) { value = Any(p.spatial_entry(position, time)); });
    return value;
}

void MeshParamsBase::calculate_meshparam_s_scaling(int id, VEC<double>& displayVEC_SCA, double time) const
{
    // A vector parameter leaves the array untouched, as does one without a compiled equation, so
    // old contents remain in it.
    run_on_param(id, [&](const auto& p) {
        if constexpr (!is_vector_param<decltype(p)>) calculate_s_scaling(p, displayVEC_SCA, time);
    });
}

void MeshParamsBase::calculate_meshparam_s_scaling(int id, VEC<DBL3>& displayVEC_VEC, double time) const
{
    // The counterpart for DBL3 parameters; a scalar or DBL2 one leaves the array untouched.
    run_on_param(id, [&](const auto& p) {
        if constexpr (is_vector_param<decltype(p)>) calculate_s_scaling(p, displayVEC_VEC, time);
    });
}
