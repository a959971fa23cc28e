/*
 * Builds the device copy of a parameter set and keeps its temperatures and special-function tables
 * current. The constructor attaches the mirrors, pushes the temperatures, fills the tables and
 * hands them to the mirrors, gathering failures into error_on_create, and the destructor undoes
 * the attachment.
 */
#include "materials/MeshParamsCUDA.h"

MeshParamsCUDA::MeshParamsCUDA(MeshParams* pmeshParams_) : pmeshParams(pmeshParams_)
{
    bool ok = true;
    for (const auto& table : special_functions_cuda) ok = ok && !table.is_null();
    ok = ok && !Kt.is_null() && !Kt2.is_null() && !base_temperature.is_null() && !T_Curie.is_null();
    // Everything below dereferences the set, so a null one ends construction with no mirror
    // attached; the destructor makes the same test.
    if (!pmeshParams) {
        error_on_create = ERRCODE_OUTOFGPUMEMORY_CRIT;
        return;
    }
    // attach stands first in the && chain so that it runs for every mirror, even once ok is false.
    for_each_mirror([&](auto& holder, auto& parameter) { ok = holder.attach(parameter) && holder.is_complete() && ok; });
    set_base_temperature(pmeshParams->base_temperature);
    set_T_Curie(pmeshParams->T_Curie);
    set_special_functions_data();
    // Must follow the attachment of the mirrors, because a parameter whose cuda_mirror is null is
    // skipped.
    attach_special_functions(-1);
    // a missing device object would leave kernels an address of 0: the twin cannot be used
    for (const auto& table : special_functions_cuda)
        ok = ok && get_gpu_value(table.dev().member(&Funcs_SpecialCUDA::count)) != 0;
    if (!ok) error_on_create = ERRCODE_OUTOFGPUMEMORY_CRIT;
}

MeshParamsCUDA::~MeshParamsCUDA()
{
    if (pmeshParams) for_each_mirror([&](auto& holder, auto& parameter) { holder.detach(parameter); });
}

void MeshParamsCUDA::set_special_functions_data()
{
    if (!pmeshParams) return;
    // Position pairs each table with its device slot: s = 3 copies pCurieWeiss2 into
    // special_functions_cuda[3], so both orders must change together.
    const std::shared_ptr<const Funcs_Special>* tables[8] = {
        &pmeshParams->pCurieWeiss,  &pmeshParams->pLongRelSus,  &pmeshParams->pCurieWeiss1, &pmeshParams->pCurieWeiss2,
        &pmeshParams->pLongRelSus1, &pmeshParams->pLongRelSus2, &pmeshParams->pAlpha1,      &pmeshParams->pAlpha2};
    for (int s = 0; s < 8; s++) {
        const Funcs_Special* t = tables[s]->get();
        // a set without a table: no table on the device either (the neutral value)
        if (t) Funcs_SpecialCUDA::set(special_functions_cuda[s].dev(), t->values, t->start, t->resolution);
        else Funcs_SpecialCUDA::set(special_functions_cuda[s].dev(), {}, 0.0, 1);
    }
}

void MeshParamsCUDA::attach_special_functions(int param_id)
{
    if (!pmeshParams) return;
    std::array<const cu_obj<Funcs_SpecialCUDA>*, 8> tables{};
    for (int s = 0; s < 8; s++) tables[s] = &special_functions_cuda[s];
    auto give = [&](int id) {
        pmeshParams->apply_to_param(id, [&](auto& parameter) {
            using Holder = typename matp_holder_of<std::remove_cvref_t<decltype(parameter)>>::type;
            // Holder is derived from the parameter's own type, which the cast relies on.
            if (parameter.cuda_mirror) static_cast<Holder*>(parameter.cuda_mirror)->set_t_scaling_special_functions_cuda(tables);
        });
    };
    if (param_id != -1) {
        give(param_id);
        return;
    }
    for (int i = 0; i < pmeshParams->paramsTable.size(); i++) give(pmeshParams->get_meshparam_id_from_index(i));
}

void MeshParamsCUDA::set_base_temperature(double T)
{
    // The constructor calls this even after a failed allocation, hence the null test.
    if (!base_temperature.is_null()) set_gpu_value(base_temperature.dev(), static_cast<float>(T));
}

void MeshParamsCUDA::set_T_Curie(double Tc)
{
    if (!T_Curie.is_null()) set_gpu_value(T_Curie.dev(), static_cast<float>(Tc));
}
