/*
 * Turns the holder's compiled field equation into its device form, all or nothing: three component
 * programs first, then the special-function tables.
 */
#include "modules/ZeemanFieldCUDA.h"

#include "equations/EqComp.h"

namespace zeeman_cuda {

bool make_field_equation(TEquationCUDA& H_equation, const TEquation<double, double, double, double>& equation,
                         const std::array<const cu_obj<Funcs_SpecialCUDA>*, 8>& tables)
{
    if (!equation.is_vector()) return false;
    bool ok = true;
    // The call stands left of && so that each component is attempted even after a failure.
    for (int k = 0; k < 3; k++) ok = H_equation.make_component_tree(k, equation.component(k).program) && ok;
    for (int s = 0; s < 8; s++) H_equation.set_special_function(EQFUNC_ME + s, tables[s]);
    ok = ok && H_equation.set_special_functions();
    if (!ok) H_equation.clear();
    return ok;
}

} // namespace zeeman_cuda
