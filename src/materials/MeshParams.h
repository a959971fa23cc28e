#pragma once

// MeshParams: the parameter set of every micromagnetic mesh (ferromagnetic, antiferromagnetic,
// dipole, metal, insulator) and of a materials-database entry. One MatP per material parameter,
// named as the meshes save it (alpha for the handle "damping", elecCond for "elC" ...), with the
// fixed defaults of the parameter tables; the eight special-function tables that temperature
// equations may call; the tensorial anisotropy terms.
//
// The table of the base lists the parameters of the mesh type given to the constructor, in that
// list's order; every member exists whatever the list.

#include <memory>
#include <string>
#include <vector>

#include "core/VAL.h"
#include "equations/Funcs_Special.h"
#include "materials/MatP.h"
#include "materials/MeshParamsBase.h"

class MeshParams : public virtual MeshParamsBase {
public:
    //////////////////////////////////////////////////////////////////////////////////////////////
    // Special functions of the reduced temperature (shared with every parameter that got them).
    // Every set starts with the same eight tables, built once per process and shared read-only
    // by all sets; a mesh that refills a table takes it through special_function_to_rebuild,
    // which gives the set a table of its own first.

    std::shared_ptr<const Funcs_Special> pCurieWeiss;   // me
    std::shared_ptr<const Funcs_Special> pLongRelSus;   // chi
    std::shared_ptr<const Funcs_Special> pCurieWeiss1;  // me1
    std::shared_ptr<const Funcs_Special> pCurieWeiss2;  // me2
    std::shared_ptr<const Funcs_Special> pLongRelSus1;  // chi1
    std::shared_ptr<const Funcs_Special> pLongRelSus2;  // chi2
    std::shared_ptr<const Funcs_Special> pAlpha1;       // alpha1
    std::shared_ptr<const Funcs_Special> pAlpha2;       // alpha2

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Parameters (handle in the comment where it differs from the member name)

    MatP<double, double> grel{1.0};
    MatP<DBL2, double> grel_AFM{DBL2(1.0, 1.0)};
    MatP<double, double> alpha{0.02};                   // damping
    MatP<DBL2, double> alpha_AFM{DBL2(0.02, 0.02)};     // damping_AFM
    MatP<double, double> Ms{8e5};
    MatP<DBL2, double> Ms_AFM{DBL2(8e5, 8e5)};
    MatP<DBL2, double> Nxy{DBL2(0.0, 0.0)};
    MatP<double, double> A{1.3e-11};
    MatP<DBL2, double> A_AFM{DBL2(1.3e-11, 1.3e-11)};
    MatP<DBL2, double> Ah{DBL2(-1e7, -1e7)};
    MatP<DBL2, double> Anh{DBL2(-1e-11, -1e-11)};
    MatP<double, double> D{3e-3};
    MatP<DBL2, double> D_AFM{DBL2(3e-3, 3e-3)};
    MatP<DBL3, DBL3> D_dir{DBL3(0.0, 0.0, 1.0)};        // Ddir
    MatP<double, double> Dh{0.0};
    MatP<DBL3, DBL3> dh_dir{DBL3(1.0, 0.0, 0.0)};
    MatP<DBL2, double> tau_ii{DBL2(0.5, 0.5)};
    MatP<DBL2, double> tau_ij{DBL2(0.5, 0.5)};
    MatP<double, double> J1{-1e-3};
    MatP<double, double> J2{0.0};
    MatP<double, double> K1{1e4};
    MatP<double, double> K2{0.0};
    MatP<double, double> K3{0.0};
    MatP<DBL3, DBL3> mcanis_ea1{DBL3(1.0, 0.0, 0.0)};   // ea1
    MatP<DBL3, DBL3> mcanis_ea2{DBL3(0.0, 1.0, 0.0)};   // ea2
    MatP<DBL3, DBL3> mcanis_ea3{DBL3(0.0, 0.0, 1.0)};   // ea3

    // tensorial anisotropy terms (d, e1, e2, e3): d times the direction cosines of m along ea1,
    // ea2, ea3 raised to e1, e2, e3; Kt2 for the second sub-lattice. Set by the meshes.
    std::vector<DBL4> Kt, Kt2;

    MatP<DBL2, double> K1_AFM{DBL2(1e5, 1e5)};
    MatP<DBL2, double> K2_AFM{DBL2(0.0, 0.0)};
    MatP<DBL2, double> K3_AFM{DBL2(0.0, 0.0)};
    MatP<double, double> susrel{1.0};
    MatP<DBL2, double> susrel_AFM{DBL2(1.0, 1.0)};
    MatP<double, double> susprel{1.0};
    MatP<double, double> cHA{1.0};                      // cHa
    MatP<double, double> cHmo{0.0};                     // Hmo
    MatP<double, double> elecCond{7e6};                 // elC
    MatP<double, double> amrPercentage{0.0};            // amr
    MatP<double, double> P{0.4};
    MatP<double, double> beta{0.04};
    MatP<double, double> De{1e-2};
    MatP<double, double> n_density{1.8e29};             // n
    MatP<double, double> betaD{0.5};
    MatP<double, double> SHA{0.1};
    MatP<double, double> iSHA{0.1};
    MatP<double, double> flSOT{0.0};                    // flST
    MatP<DBL2, double> STq{DBL2(1.0, 0.0)};
    MatP<DBL2, double> STa{DBL2(0.6, 0.4)};
    MatP<DBL3, DBL3> STp{DBL3(0.0, 0.0, 1.0)};
    MatP<double, double> l_sf{10e-9};
    MatP<double, double> l_ex{2e-9};                    // l_J
    MatP<double, double> l_ph{4e-9};                    // l_phi
    MatP<DBL2, double> Gi{DBL2(1e15, 1e14)};
    MatP<DBL2, double> Gmix{DBL2(1e15, 1e14)};
    MatP<double, double> ts_eff{1.0};
    MatP<double, double> tsi_eff{1.0};
    MatP<double, double> pump_eff{0.0};
    MatP<double, double> cpump_eff{0.0};
    MatP<double, double> the_eff{0.0};

    // the Curie temperature in use by the mesh (K): "Tc" of the temperature equations
    double T_Curie = 0.0;

    MatP<double, double> T_Curie_material{870.0};       // Tc
    MatP<double, double> atomic_moment{1.0};            // muB
    MatP<DBL2, double> atomic_moment_AFM{DBL2(1.0, 1.0)};  // muB_AFM
    MatP<double, double> thermCond{46.4};               // thermK
    MatP<double, double> density{8740.0};
    MatP<double, double> shc{430.0};
    MatP<double, double> shc_e{40.0};
    MatP<double, double> G_e{1e18};
    MatP<DBL2, double> MEc{DBL2(8e6, 8e6)};
    MatP<double, double> Ym{1.13e11};
    MatP<double, double> Pr{0.3};

    // kept and saved by the ferromagnetic mesh, not in any table
    MatP<double, double> lambda{1e-5};
    MatP<double, double> cTsig{1.0};
    MatP<DBL3, DBL3> dTsig{DBL3(1.0, 0.0, 0.0)};

    //////////////////////////////////////////////////////////////////////////////////////////////

    // params_list: the PARAM_ ids of the mesh type (ids that are not micromagnetic are skipped).
    // construct_base: true when the set stands on its own; the shared base is built by the most
    // derived class in either case, so the flag only documents the caller's intent.
    explicit MeshParams(const std::vector<int>& params_list, bool construct_base = true);
    MeshParams(const MeshParams&) = delete;
    MeshParams& operator=(const MeshParams&) = delete;
    ~MeshParams() override = default;

    // the source's table parameters, base temperature and T_Curie
    void copy_parameters(const MeshParams& source);

    // the eight special-function tables to one parameter, or to every table entry for -1
    void set_special_functions_data(int id = -1);

    // The table of a slot (0 me, 1 chi, 2 me1, 3 me2, 4 chi1, 5 chi2, 6 alpha1, 7 alpha2) for a
    // builder to refill in place; null for another slot. While the table is still the one shared
    // by all sets, this set first takes a copy of its own, and every parameter of this set that
    // held the shared table (and its equation) is given the copy; other sets never see the
    // refill. Runs under the command mutex, never during a computation step.
    Funcs_Special* special_function_to_rebuild(int slot);

    ErrorRecord set_meshparam_t_equation(int id, const std::string& text,
                                         const vector_key<double>& userconstants) override;
    bool update_meshparam_equations(int id, const vector_key<double>& userconstants, DBL3 meshDimensions) override;
    std::string get_tensorial_anisotropy_string() const override;

    // Calls op(member) with the member of the id, in its own form; false (op not called) for an
    // id that has no micromagnetic member.
    template <typename Op>
    bool apply_to_param(int id, Op&& op);
    template <typename Op>
    bool apply_to_param(int id, Op&& op) const
    {
        return const_cast<MeshParams*>(this)->apply_to_param(id, [&](auto& member) { op(std::as_const(member)); });
    }

private:
    std::shared_ptr<const Funcs_Special>& special_function_slot(int slot);
    // true for a slot whose table this set made for itself (never shared with another set)
    bool own_special_function[8] = {};
};

template <typename Op>
bool MeshParams::apply_to_param(int id, Op&& op)
{
    switch (id) {
    case PARAM_GREL: op(grel); return true;
    case PARAM_GDAMPING: op(alpha); return true;
    case PARAM_MS: op(Ms); return true;
    case PARAM_DEMAGXY: op(Nxy); return true;
    case PARAM_A: op(A); return true;
    case PARAM_D: op(D); return true;
    case PARAM_J1: op(J1); return true;
    case PARAM_J2: op(J2); return true;
    case PARAM_K1: op(K1); return true;
    case PARAM_K2: op(K2); return true;
    case PARAM_EA1: op(mcanis_ea1); return true;
    case PARAM_EA2: op(mcanis_ea2); return true;
    case PARAM_SUSREL: op(susrel); return true;
    case PARAM_SUSPREL: op(susprel); return true;
    case PARAM_ELC: op(elecCond); return true;
    case PARAM_AMR: op(amrPercentage); return true;
    case PARAM_P: op(P); return true;
    case PARAM_BETA: op(beta); return true;
    case PARAM_DE: op(De); return true;
    case PARAM_BETAD: op(betaD); return true;
    case PARAM_SHA: op(SHA); return true;
    case PARAM_ISHA: op(iSHA); return true;
    case PARAM_LSF: op(l_sf); return true;
    case PARAM_LEX: op(l_ex); return true;
    case PARAM_LPH: op(l_ph); return true;
    case PARAM_GI: op(Gi); return true;
    case PARAM_GMIX: op(Gmix); return true;
    case PARAM_TSEFF: op(ts_eff); return true;
    case PARAM_TSIEFF: op(tsi_eff); return true;
    case PARAM_PUMPEFF: op(pump_eff); return true;
    case PARAM_THERMCOND: op(thermCond); return true;
    case PARAM_DENSITY: op(density); return true;
    case PARAM_SHC: op(shc); return true;
    case PARAM_FLSOT: op(flSOT); return true;
    case PARAM_HA: op(cHA); return true;
    case PARAM_TC: op(T_Curie_material); return true;
    case PARAM_MUB: op(atomic_moment); return true;
    case PARAM_T: op(cT); return true;
    case PARAM_Q: op(Q); return true;
    case PARAM_GREL_AFM: op(grel_AFM); return true;
    case PARAM_GDAMPING_AFM: op(alpha_AFM); return true;
    case PARAM_MS_AFM: op(Ms_AFM); return true;
    case PARAM_A_AFM: op(A_AFM); return true;
    case PARAM_A_AFNH: op(Anh); return true;
    case PARAM_D_AFM: op(D_AFM); return true;
    case PARAM_CPUMP_EFF: op(cpump_eff); return true;
    case PARAM_THE_EFF: op(the_eff); return true;
    case PARAM_NDENSITY: op(n_density); return true;
    case PARAM_MECOEFF: op(MEc); return true;
    case PARAM_YOUNGSMOD: op(Ym); return true;
    case PARAM_POISSONRATIO: op(Pr); return true;
    case PARAM_SHC_E: op(shc_e); return true;
    case PARAM_G_E: op(G_e); return true;
    case PARAM_A_AFH: op(Ah); return true;
    case PARAM_SUSREL_AFM: op(susrel_AFM); return true;
    case PARAM_AFTAU: op(tau_ii); return true;
    case PARAM_AFTAUCROSS: op(tau_ij); return true;
    case PARAM_MUB_AFM: op(atomic_moment_AFM); return true;
    case PARAM_K1_AFM: op(K1_AFM); return true;
    case PARAM_K2_AFM: op(K2_AFM); return true;
    case PARAM_HMO: op(cHmo); return true;
    case PARAM_STQ: op(STq); return true;
    case PARAM_STA: op(STa); return true;
    case PARAM_STP: op(STp); return true;
    case PARAM_EA3: op(mcanis_ea3); return true;
    case PARAM_K3: op(K3); return true;
    case PARAM_K3_AFM: op(K3_AFM); return true;
    case PARAM_DMI_DIR: op(D_dir); return true;
    case PARAM_DMI_DH: op(Dh); return true;
    case PARAM_DMI_DH_DIR: op(dh_dir); return true;
    default: return false;
    }
}
