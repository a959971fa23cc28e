/*
 * Builds the parameter table of an atomistic mesh from a list of ids, then copies parameters
 * between sets and passes temperature equations to them. The table decides which ids a loop
 * visits, while apply_to_param turns each id into its typed member, so the constructor must fill
 * the table first.
 */
#include "materials/Atom_MeshParams.h"

#include <type_traits>

#include "materials/MeshParamsTables.h"

Atom_MeshParams::Atom_MeshParams(const std::vector<int>& params_list, bool /*construct_base*/)
{
    meshBaseType = 1;
    implementation = this;

    for (int id : params_list) {
        // ids 80 and above, and every id the atomistic set does not have, are skipped
        const MeshParamInfo* info = id < 80 ? find_atomistic_param_info(id) : nullptr;
        // A repeated id keeps its first entry: {5, 5} adds at most one row.
        if (!info || contains_param(id)) continue;
        paramsTable.push_back(info->handle, MeshParamDescriptor(info->paramType, info->unit, info->hidden), id);
    }
}

// Only ids in this table are copied; the source's member is read by id, whether or not its own
// table lists it.
void Atom_MeshParams::copy_parameters(const Atom_MeshParams& source)
{
    // walks this set's own table
    for (int i = 0; i < paramsTable.size(); i++) {
        const int id = get_meshparam_id_from_index(i);
        apply_to_param(id, [&](auto& mine) {
            source.apply_to_param(id, [&](const auto& theirs) {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(mine)>, std::remove_cvref_t<decltype(theirs)>>)
                    mine.copy_from(theirs);
            });
        });
    }
    base_temperature = source.base_temperature;
}

ErrorRecord Atom_MeshParams::set_meshparam_t_equation(int id, const std::string& text,
                                                      const vector_key<double>& userconstants)
{
    ErrorRecord error("Atom_MeshParams::set_meshparam_t_equation");
    auto set = [&](int pid) {
        // Errors accumulate, so with id -1 a failing parameter does not stop the later ones.
        const bool found = apply_to_param(
            pid, [&](auto& member) { error += member.set_t_scaling_equation(text, userconstants, 0.0, base_temperature); });
        if (!found) error.set_error(ERRCODE_INCORRECTNAME);
    };
    if (id != -1) set(id);
    else
        for (int i = 0; i < paramsTable.size(); i++) set(get_meshparam_id_from_index(i));
    return error;
}

// False means either that the id has no member or that the member itself returned false; -1 does
// not loop over the table here.
bool Atom_MeshParams::update_meshparam_equations(int id, const vector_key<double>& userconstants, DBL3 meshDimensions)
{
    bool result = false;
    apply_to_param(id, [&](auto& member) {
        result = member.set_t_scaling_equation_constants(userconstants, meshDimensions, 0.0, base_temperature);
    });
    return result;
}
