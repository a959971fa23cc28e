#include "materials/MeshParams.h"

#include <type_traits>

#include "materials/MeshParamsTables.h"
#include "materials/SpecialFunctionTables.h"
#include "text/ValueToText.h"

MeshParams::MeshParams(const std::vector<int>& params_list, bool /*construct_base*/)
{
    meshBaseType = 0;
    implementation = this;

    for (int id : params_list) {
        const MeshParamInfo* info = find_micromagnetic_param_info(id);
        // ids without a micromagnetic parameter (51, the atomistic-only ids, 82 and above) are skipped
        if (!info || contains_param(id)) continue;
        paramsTable.push_back(info->handle, MeshParamDescriptor(info->paramType, info->unit, info->hidden), id);
    }

    using special_functions::make_special_function;
    pCurieWeiss = make_special_function(52);
    pLongRelSus = make_special_function(53);
    special_functions::make_chi(*pLongRelSus, pCurieWeiss->values, atomic_moment.current_value,
                                T_Curie_material.current_value);
    pCurieWeiss1 = make_special_function(54);
    pCurieWeiss2 = make_special_function(55);
    pLongRelSus1 = make_special_function(56);
    pLongRelSus2 = make_special_function(57);
    special_functions::make_chi_coupled(*pLongRelSus1, 1, pCurieWeiss1->values, pCurieWeiss2->values,
                                        tau_ii.current_value, tau_ij.current_value, atomic_moment_AFM.current_value,
                                        T_Curie_material.current_value);
    special_functions::make_chi_coupled(*pLongRelSus2, 2, pCurieWeiss1->values, pCurieWeiss2->values,
                                        tau_ii.current_value, tau_ij.current_value, atomic_moment_AFM.current_value,
                                        T_Curie_material.current_value);
    pAlpha1 = make_special_function(58);
    pAlpha2 = make_special_function(59);

    set_special_functions_data(-1);
}

void MeshParams::copy_parameters(const MeshParams& source)
{
    for (int i = 0; i < source.paramsTable.size(); i++) {
        const int id = source.get_meshparam_id_from_index(i);
        apply_to_param(id, [&](auto& mine) {
            source.apply_to_param(id, [&](const auto& theirs) {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(mine)>, std::remove_cvref_t<decltype(theirs)>>)
                    mine.copy_from(theirs);
            });
        });
    }
    base_temperature = source.base_temperature;
    T_Curie = source.T_Curie;
}

void MeshParams::set_special_functions_data(int id)
{
    auto give = [&](int pid) {
        apply_to_param(pid, [&](auto& member) {
            member.set_t_scaling_special_functions(pCurieWeiss, pLongRelSus, pCurieWeiss1, pCurieWeiss2, pLongRelSus1,
                                                   pLongRelSus2, pAlpha1, pAlpha2);
        });
    };
    if (id != -1) {
        give(id);
        return;
    }
    for (int i = 0; i < paramsTable.size(); i++) give(get_meshparam_id_from_index(i));
}

ErrorRecord MeshParams::set_meshparam_t_equation(int id, const std::string& text,
                                                 const vector_key<double>& userconstants)
{
    ErrorRecord error("MeshParams::set_meshparam_t_equation");
    auto set = [&](int pid) {
        const bool found = apply_to_param(
            pid, [&](auto& member) { error += member.set_t_scaling_equation(text, userconstants, T_Curie, base_temperature); });
        if (!found) error.set_error(ERRCODE_INCORRECTNAME);
    };
    if (id != -1) set(id);
    else
        for (int i = 0; i < paramsTable.size(); i++) set(get_meshparam_id_from_index(i));
    return error;
}

bool MeshParams::update_meshparam_equations(int id, const vector_key<double>& userconstants, DBL3 meshDimensions)
{
    bool result = false;
    apply_to_param(id, [&](auto& member) {
        result = member.set_t_scaling_equation_constants(userconstants, meshDimensions, T_Curie, base_temperature);
    });
    return result;
}

// the terms (d, e1, e2, e3) as "dxe1ye2ze3", one blank between terms
std::string tensorial_anisotropy_text(const std::vector<DBL4>& terms)
{
    std::string text;
    for (std::size_t i = 0; i < terms.size(); i++) {
        if (i) text += " ";
        const DBL4& t = terms[i];
        text += ValueToText(t.x) + "x" + ValueToText(t.y) + "y" + ValueToText(t.z) + "z" + ValueToText(t.t);
    }
    return text;
}

std::string MeshParams::get_tensorial_anisotropy_string() const { return tensorial_anisotropy_text(Kt); }
