/*
 * Ties each device mirror to its CPU parameter for the lifetime of the copy: the constructor
 * attaches them all and the destructor detaches them.
 */
#include "atomistic/Atom_MeshParamsCUDA.h"

Atom_MeshParamsCUDA::Atom_MeshParamsCUDA(Atom_MeshParams* pameshParams_) : pameshParams(pameshParams_)
{
    bool ok = !Kt.is_null() && !base_temperature.is_null();
    if (!pameshParams) {
        error_on_create = ERRCODE_OUTOFGPUMEMORY_CRIT;
        return;
    }
    // With ok last, the remaining mirrors are still attached after one has failed.
    for_each_mirror([&](auto& holder, auto& parameter) { ok = holder.attach(parameter) && holder.is_complete() && ok; });
    set_base_temperature(pameshParams->base_temperature);
    if (!ok) error_on_create = ERRCODE_OUTOFGPUMEMORY_CRIT;
}

Atom_MeshParamsCUDA::~Atom_MeshParamsCUDA()
{
    if (pameshParams) for_each_mirror([&](auto& holder, auto& parameter) { holder.detach(parameter); });
}

void Atom_MeshParamsCUDA::set_base_temperature(double T)
{
    if (!base_temperature.is_null()) set_gpu_value(base_temperature.dev(), static_cast<float>(T));
}
