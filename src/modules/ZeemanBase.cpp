/*
 * Reads a field file into Havec and clears the equation only once the array has been fitted, so a
 * failed load leaves a set equation in force.
 */
#include "modules/ZeemanBase.h"

#include "services/OVF2.h"

ErrorRecord ZeemanBase::load_field_array(const std::string& context, const std::string& fileName,
                                         const std::function<bool()>& fit)
{
    ErrorRecord error(context);
    OVF2 ovf2;
    error = ovf2.Read_OVF2_VEC(fileName, Havec);
    if (error) {
        Havec.clear();
        return error;
    }
    if (!fit()) return error.set_error(ERRCODE_OUTOFMEMORY);
    if (H_equation.is_set()) H_equation.clear();
    return error;
}
