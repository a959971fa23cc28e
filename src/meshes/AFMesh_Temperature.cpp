/*
 * Keeps the temperature-dependent parameters in step with the Neel temperature, the couplings and
 * the atomic moments. Each public setter ends in SetCurieTemperature, which rebuilds the tables,
 * evaluates the dependent parameters again and then updates the GPU twin. The moment and coupling
 * setters pass the present T_Curie and false, so the scaling equations already chosen stay in
 * place.
 */
#include "meshes/MeshCUDA.h"
#include "materials/SpecialFunctionTables.h"
#include "meshes/AFMesh.h"

namespace {

// a pair parameter given a new value, at 0 K and now
void set_pair(MatP<DBL2, double>& param, const DBL2& value)
{
    param.value_at_0K = value;
    param.current_value = value;
    param.update_cuda_value();
}

// Calls f(parameter, equation) for the ten parameters with a default temperature dependence on
// the Neel temperature, in table order.
template <typename F>
void for_each_default_dependence(MeshParams& p, const F& f)
{
    f(p.Ms_AFM, "me1(T/Tc), me2(T/Tc)");
    f(p.A_AFM, "me1(T/Tc)^2, me2(T/Tc)^2");
    f(p.Ah, "me1(T/Tc)*me2(T/Tc)");
    f(p.Anh, "me1(T/Tc)*me2(T/Tc)");
    f(p.D_AFM, "me1(T/Tc)^2, me2(T/Tc)^2");
    f(p.Dh, "me1(T/Tc)*me2(T/Tc)");
    f(p.K1_AFM, "me1(T/Tc)^3, me2(T/Tc)^3");
    f(p.K2_AFM, "me1(T/Tc)^3, me2(T/Tc)^3");
    f(p.susrel_AFM, "chi1(T/Tc), chi2(T/Tc)");
    f(p.alpha_AFM, "alpha1(T/Tc), alpha2(T/Tc)");
}

}  // namespace

DBL2 AFMesh::reduced_field()
{
    MeshModuleCalls& calls = mesh_module_calls();
    // The field getter may be unset, in which case the field counts as zero. Only the strength of
    // the field is used, not its direction; moments of (2, 1) give the first sub-lattice twice the
    // term of the second.
    const DBL3 Happ = calls.zeeman_get_field ? calls.zeeman_get_field(*this) : DBL3();
    const double H = Happ.norm();
    const DBL2 mu = atomic_moment_AFM.current_value;
    return DBL2(special_functions::mu0_muB_kB * H * mu.x, special_functions::mu0_muB_kB * H * mu.y);
}

void AFMesh::rebuild_special_functions(double Tc, DBL2 field_term)
{
    using namespace special_functions;
    const DBL2 t_ii = tau_ii.current_value, t_ij = tau_ij.current_value;
    Funcs_Special* me1 = special_function_to_rebuild(2);
    Funcs_Special* me2 = special_function_to_rebuild(3);
    // The susceptibility and damping tables below are computed from the values of me1 and me2, so
    // nothing is rebuilt unless both are there.
    if (!me1 || !me2) return;
    make_me_coupled(*me1, 1, t_ii, t_ij, field_term, Tc);
    make_me_coupled(*me2, 2, t_ii, t_ij, field_term, Tc);

    if (Funcs_Special* chi1 = special_function_to_rebuild(4))
        make_chi_coupled(*chi1, 1, me1->values, me2->values, t_ii, t_ij, atomic_moment_AFM.current_value, Tc);
    if (Funcs_Special* chi2 = special_function_to_rebuild(5))
        make_chi_coupled(*chi2, 2, me1->values, me2->values, t_ii, t_ij, atomic_moment_AFM.current_value, Tc);

    // the damping shapes take the couplings at 0 K; couplings that give a sample no value leave
    // the table as it was (the super-mesh refuses those a sub-lattice without coupling gives)
    if (Funcs_Special* alpha1 = special_function_to_rebuild(6))
        make_alpha1_coupled(*alpha1, me1->values, me2->values, tau_ii.value_at_0K, tau_ij.value_at_0K);
    if (Funcs_Special* alpha2 = special_function_to_rebuild(7))
        make_alpha2_coupled(*alpha2, me1->values, me2->values, tau_ii.value_at_0K, tau_ij.value_at_0K);
}

void AFMesh::SetCurieTemperature(double Tc, bool set_default_dependences)
{
    // Compared before T_Curie is assigned; afterwards the two would be equal and the equation
    // constants would not be refreshed.
    const bool changed = Tc != T_Curie;

    if (Tc > 0.0) {
        T_Curie = Tc;
        if (changed) UpdateParamsEquationConstants();
        rebuild_special_functions(T_Curie, reduced_field());

        if (set_default_dependences)
            for_each_default_dependence(*this, [&](auto& param, const char* equation) {
                param.set_t_scaling_equation(equation, userConstants, T_Curie, base_temperature);
            });
        // Runs even when no equation was set: a new coupling with the same T_Curie changes the
        // tables, and the current values at the base temperature have to follow.
        for_each_default_dependence(*this, [&](auto& param, const char*) { param.update(base_temperature); });
    }
    else {
        // Zero and negative input both end as 0, so -5 is stored as 0. No table is rebuilt in this
        // branch.
        T_Curie = 0.0;
        if (changed) UpdateParamsEquationConstants();
        if (set_default_dependences)
            for_each_default_dependence(*this, [](auto& param, const char*) { param.clear_t_scaling(); });
    }

    if (pMeshCUDA) {
        pMeshCUDA->set_T_Curie(T_Curie);
        pMeshCUDA->set_special_functions_data();
    }
}

void AFMesh::SetAtomicMagneticMoment(DBL2 atomic_moment_)
{
    set_pair(atomic_moment_AFM, atomic_moment_);
    SetCurieTemperature(T_Curie, false);
}

void AFMesh::SetTcCoupling(DBL2 tau_intra, DBL2 tau_inter)
{
    // Both pairs are stored before the single rebuild; calling the two separate setters would
    // rebuild twice, the first time with the old inter-lattice coupling.
    set_pair(tau_ii, tau_intra);
    set_pair(tau_ij, tau_inter);
    SetCurieTemperature(T_Curie, false);
}

void AFMesh::SetTcCoupling_Intra(DBL2 tau)
{
    set_pair(tau_ii, tau);
    SetCurieTemperature(T_Curie, false);
}

void AFMesh::SetTcCoupling_Inter(DBL2 tau)
{
    set_pair(tau_ij, tau);
    SetCurieTemperature(T_Curie, false);
}
