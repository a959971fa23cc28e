#pragma once

// MeshParamsBase: what every parameter set has, whatever the kind of its mesh: the table of the
// parameters the mesh offers (key = handle, major id = PARAM_ id, value = descriptor), the base
// temperature and the equation that can drive it over the stage time, the two thermal parameters
// Q and cT, and the dispatch through which every operation that names a parameter by id reaches
// the member of the concrete set (MeshParams or Atom_MeshParams).
//
// It is a virtual base of both the mesh base class and the concrete set, so a mesh holds exactly
// one. A free-standing concrete set (the materials database) builds it itself.
//
// Ids: an operation given the id of a parameter the concrete set does not have is refused (it
// changes nothing; results are an empty text, false, a null address or an "Incorrect name."
// error). An id that the set has but the mesh's table does not list is acted on as any other.
// Operations that accept -1 run once per table entry, in table order.

#include <string>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/ShapeSpec.h"
#include "core/VAL.h"
#include "core/VEC.h"
#include "core/vector_lut.h"
#include "equations/TEquation.h"
#include "materials/MatP.h"
#include "materials/MeshParamDescriptor.h"
#include "text/Any.h"

class MeshParams;
class Atom_MeshParams;

// tensorial anisotropy terms (d, e1, e2, e3) as "dxe1ye2ze3" texts (ValueToText numbers) joined
// by one blank: the form the tensorial anisotropy command takes
std::string tensorial_anisotropy_text(const std::vector<DBL4>& terms);

class MeshParamsBase {
public:
    // which concrete set this base belongs to: 0 MeshParams, 1 Atom_MeshParams
    int meshBaseType = 0;
    // the concrete set (not owned): a MeshParams* or an Atom_MeshParams*, as meshBaseType says
    void* implementation = nullptr;

    // the parameters the mesh offers, in the order of the mesh type's list
    vector_key_lut<MeshParamDescriptor> paramsTable;

    // the mesh base temperature (K): every parameter's current_value is its value at it
    double base_temperature = 0.0;
    // base temperature as a function of the stage time t; empty when not set
    TEquation<double> T_equation{{"t"}};

    // heat source (W/m3), id 38
    MatP<double, double> Q{0.0};
    // thermal factor, id 37
    MatP<double, double> cT{1.0};

    MeshParamsBase() = default;
    MeshParamsBase(const MeshParamsBase&) = delete;
    MeshParamsBase& operator=(const MeshParamsBase&) = delete;
    virtual ~MeshParamsBase() = default;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Overridden by the concrete sets

    // temperature equation for one parameter, or every table entry for -1
    virtual ErrorRecord set_meshparam_t_equation(int id, const std::string& text,
                                                 const vector_key<double>& userconstants) = 0;
    // refreshes the named constants of one parameter's equations (no -1 form)
    virtual bool update_meshparam_equations(int id, const vector_key<double>& userconstants,
                                            DBL3 meshDimensions) = 0;
    // the tensorial anisotropy terms as "dxn1yn2zn3" texts joined by a blank
    virtual std::string get_tensorial_anisotropy_string() const { return std::string(); }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // The table

    int get_num_meshparams() const { return paramsTable.size(); }
    // id of the entry at an index; -1 outside the table
    int get_meshparam_id_from_index(int index) const { return paramsTable.get_id_from_index(index).x; }
    bool contains_param(const std::string& handle) const { return paramsTable.has_key(handle); }
    bool contains_param(int id) const { return id >= 0 && paramsTable.is_id_set(LUTId(id, 0)); }
    // id of a handle; -1 when the table has none
    int get_meshparam_id(const std::string& handle) const { return paramsTable.get_id_from_key(handle); }
    // handle of an id; empty when the table has none
    std::string get_meshparam_handle(int id) const { return id >= 0 ? paramsTable.get_key_from_id(id) : std::string(); }
    // descriptor of an id; null when the table has none
    const MeshParamDescriptor* get_meshparam_descriptor(int id) const
    {
        return contains_param(id) ? &paramsTable.get_by_major_id(id) : nullptr;
    }
    // the unit of an id: its descriptor's, else the one the parameter tables give the set's kind
    std::string get_meshparam_unit(int id) const;
    // true when the concrete set has a member for the id
    bool has_param_member(int id) const;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Values

    // value_at_0K as plain text: "v", "x, y" or "x, y, z"
    std::string get_meshparam_value(int id) const;
    // value_at_0K with SI prefix and unit
    std::string get_meshparam_value_text(int id) const;
    std::string get_meshparam_value_by_index(int index) const;
    std::string get_meshparam_value_text_by_index(int index) const;
    // value_at_0K from text in the parameter's unit, then current_value at the base temperature;
    // a text that does not read as the parameter's value is refused ("Incorrect value.")
    ErrorRecord set_meshparam_value(int id, const std::string& value_text);
    // current_value at base_temperature (-1: every table entry)
    void update_meshparam_value(int id);
    // false exactly for the vector parameters
    bool is_s_scaling_scalar(int id) const;
    bool is_param_nonconst(int id) const;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Temperature dependence

    // handle, ": ", t_scaling_info
    std::string get_meshparam_t_scaling_info(int id) const;
    bool is_param_temperature_dependent(int id) const;
    bool is_param_t_equation_set(int id) const;
    // the scaling at 0, 1, 2 ... K up to max_temperature (at most 3000 K)
    bool get_meshparam_t_scaling_table(int id, double max_temperature, std::vector<double>& x, std::vector<double>& y,
                                       std::vector<double>& z) const;
    bool set_meshparam_tscaling_array(int id, std::vector<double> temperatures, std::vector<double> scaling_x,
                                      std::vector<double> scaling_y, std::vector<double> scaling_z);
    void set_meshparam_tscaling_info(int id, const std::string& info_text);
    // -1: every table entry
    void clear_meshparam_temp(int id);

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Spatial variation

    ErrorRecord set_meshparam_var(int id, int generator, DBL3 h, Rect rect, const std::string& arguments,
                                  const BitmapLoader& bitmap_loader = {});
    ErrorRecord set_meshparam_shape(int id, DBL3 h, Rect rect, const std::vector<ShapeSpec>& shapes,
                                    const std::string& value_text);
    // -1: every table entry
    void set_meshparam_s_equation(int id, const std::string& text, const vector_key<double>& userconstants,
                                  DBL3 meshDimensions);
    // -1: every table entry
    void clear_meshparam_variation(int id);
    bool update_meshparam_var(int id, DBL3 h, Rect rect);
    // handle, ": ", s_scaling_info
    std::string get_meshparam_s_scaling_info(int id) const;
    bool is_param_spatially_varying(int id) const;
    bool is_param_s_equation_set(int id) const;
    // the map: a VEC<double> (scalar and pair) or a VEC<DBL3> (vector, see is_s_scaling_scalar);
    // null for an id the set does not have
    void* get_meshparam_s_scaling(int id);
    // the spatial factor at a position (relative to the mesh rectangle) and time: a double, or a
    // DBL3 for a vector parameter; empty for an id the set does not have
    Any get_meshparam_s_scaling_value(int id, DBL3 position, double time) const;
    // fills the array from the spatial equation at its cell centres (scalar and pair parameters)
    void calculate_meshparam_s_scaling(int id, VEC<double>& displayVEC_SCA, double time) const;
    // fills the array from the spatial equation at its cell centres (vector parameters)
    void calculate_meshparam_s_scaling(int id, VEC<DBL3>& displayVEC_VEC, double time) const;

protected:
    // Runs op(member) on the member of the id in the concrete set; false (op not run) when the
    // set has no member for it.
    template <typename Op>
    bool run_on_param(int id, Op&& op);
    template <typename Op>
    bool run_on_param(int id, Op&& op) const;
    // once per table entry, in table order, for -1; else once for the id
    template <typename Op>
    void run_on_params(int id, Op&& op);
};
