#include "materials/MeshParams.h"

#include <type_traits>

#include "materials/MeshParamsTables.h"
#include "materials/SpecialFunctionTables.h"
#include "text/ValueToText.h"

namespace {

// The eight tables built as a new set builds them (start 0, resolution 10000): me 52; chi 53,
// then filled again from me's samples with the moment mu and Curie temperature Tc; me1 54;
// me2 55; chi1 56 and chi2 57, then filled again for sub-lattices 1 and 2 from me1's and me2's
// samples with tau_ii, tau_ij, the moments mu_afm and Tc; alpha1 58; alpha2 59.
SpecialFunctionSlots build_special_functions(double mu, double Tc, const DBL2& tau_ii, const DBL2& tau_ij,
                                             const DBL2& mu_afm)
{
    using special_functions::make_special_function;
    std::shared_ptr<Funcs_Special> me = make_special_function(52), chi = make_special_function(53);
    special_functions::make_chi(*chi, me->values, mu, Tc);
    std::shared_ptr<Funcs_Special> me1 = make_special_function(54), me2 = make_special_function(55);
    std::shared_ptr<Funcs_Special> chi1 = make_special_function(56), chi2 = make_special_function(57);
    special_functions::make_chi_coupled(*chi1, 1, me1->values, me2->values, tau_ii, tau_ij, mu_afm, Tc);
    special_functions::make_chi_coupled(*chi2, 2, me1->values, me2->values, tau_ii, tau_ij, mu_afm, Tc);
    return {me, chi, me1, me2, chi1, chi2, make_special_function(58), make_special_function(59)};
}

// The tables for the given inputs. Those of the inputs every new set has (the defaults) are
// built once per process, on first use (thread-safe), and shared read-only; other inputs get
// tables of their own.
SpecialFunctionSlots shared_special_functions(double mu, double Tc, const DBL2& tau_ii, const DBL2& tau_ij,
                                              const DBL2& mu_afm)
{
    static const double mu0 = 1.0, Tc0 = 870.0;
    static const DBL2 tau_ii0(0.5, 0.5), tau_ij0(0.5, 0.5), mu_afm0(1.0, 1.0);
    const bool defaults = mu == mu0 && Tc == Tc0 && tau_ii.x == tau_ii0.x && tau_ii.y == tau_ii0.y &&
                          tau_ij.x == tau_ij0.x && tau_ij.y == tau_ij0.y && mu_afm.x == mu_afm0.x &&
                          mu_afm.y == mu_afm0.y;
    if (!defaults) return build_special_functions(mu, Tc, tau_ii, tau_ij, mu_afm);
    static const SpecialFunctionSlots shared = build_special_functions(mu0, Tc0, tau_ii0, tau_ij0, mu_afm0);
    return shared;
}

}  // namespace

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

    // The tables depend only on the kind codes and on muB, Tc, tau_ii, tau_ij and muB_AFM, which
    // hold their defaults at construction: every set shares the tables built once for them.
    const SpecialFunctionSlots tables = shared_special_functions(
        atomic_moment.current_value, T_Curie_material.current_value, tau_ii.current_value, tau_ij.current_value,
        atomic_moment_AFM.current_value);
    pCurieWeiss = tables[0];
    pLongRelSus = tables[1];
    pCurieWeiss1 = tables[2];
    pCurieWeiss2 = tables[3];
    pLongRelSus1 = tables[4];
    pLongRelSus2 = tables[5];
    pAlpha1 = tables[6];
    pAlpha2 = tables[7];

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

std::shared_ptr<const Funcs_Special>& MeshParams::special_function_slot(int slot)
{
    std::shared_ptr<const Funcs_Special>* slots[8] = {&pCurieWeiss,  &pLongRelSus,  &pCurieWeiss1, &pCurieWeiss2,
                                                      &pLongRelSus1, &pLongRelSus2, &pAlpha1,      &pAlpha2};
    return *slots[slot];
}

Funcs_Special* MeshParams::special_function_to_rebuild(int slot)
{
    if (slot < 0 || slot >= 8) return nullptr;
    std::shared_ptr<const Funcs_Special>& table = special_function_slot(slot);
    if (!own_special_function[slot] || !table) {
        const std::shared_ptr<const Funcs_Special> shared = table;
        auto own = shared ? std::make_shared<Funcs_Special>(*shared) : std::make_shared<Funcs_Special>(0.0, 10000, std::vector<double>());
        table = own;
        own_special_function[slot] = true;
        // every parameter of this set that held the shared table takes this set's own
        SpecialFunctionSlots give{};
        give[slot] = table;
        for (int id = 0; id < PARAM_COUNT; id++)
            apply_to_param(id, [&](auto& member) {
                if (member.special_functions[slot] == shared) member.set_t_scaling_special_functions(give);
            });
        // the base's cT and Q are reached through their ids above
    }
    // the table is this set's alone: the builders may write it
    return const_cast<Funcs_Special*>(table.get());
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
