#pragma once

// Atom_MeshParams: the parameter set of the atomistic meshes. Its parameters are per atom or per
// moment (moment in Bohr magnetons; exchange, DMI and anisotropy constants as energies in J).
// No special-function tables and no Curie temperature: "Tc" of its temperature equations is 0.

#include <string>
#include <vector>

#include "core/VAL.h"
#include "materials/MatP.h"
#include "materials/MeshParamsBase.h"

class Atom_MeshParams : public virtual MeshParamsBase {
public:
    // handle in the comment where it differs from the member name
    MatP<double, double> grel{1.0};
    MatP<double, double> alpha{0.02};                   // damping
    MatP<double, double> mu_s{2.22};
    MatP<double, double> J{7.05e-21};
    MatP<double, double> D{5e-23};
    MatP<DBL3, DBL3> D_dir{DBL3(0.0, 0.0, 1.0)};        // Ddir
    MatP<double, double> Js{-1e-21};
    MatP<double, double> K1{5.65e-25};
    MatP<double, double> K2{0.0};
    MatP<double, double> K3{0.0};
    MatP<DBL3, DBL3> mcanis_ea1{DBL3(1.0, 0.0, 0.0)};   // ea1
    MatP<DBL3, DBL3> mcanis_ea2{DBL3(0.0, 1.0, 0.0)};   // ea2
    MatP<DBL3, DBL3> mcanis_ea3{DBL3(0.0, 0.0, 1.0)};   // ea3

    // tensorial anisotropy terms (d, e1, e2, e3), set by the atomistic mesh
    std::vector<DBL4> Kt;

    MatP<DBL2, double> Nxy{DBL2(0.0, 0.0)};
    MatP<double, double> cHA{1.0};                      // cHa
    MatP<double, double> cHmo{0.0};
    MatP<double, double> elecCond{7e6};                 // elC
    MatP<double, double> thermCond{46.4};               // thermK
    MatP<double, double> density{8740.0};
    MatP<double, double> shc{430.0};
    MatP<double, double> shc_e{40.0};
    MatP<double, double> G_e{1e18};

    // params_list: the PARAM_ ids of the mesh type (ids that are not atomistic are skipped)
    explicit Atom_MeshParams(const std::vector<int>& params_list, bool construct_base = true);
    Atom_MeshParams(const Atom_MeshParams&) = delete;
    Atom_MeshParams& operator=(const Atom_MeshParams&) = delete;
    ~Atom_MeshParams() override = default;

    // this set's table parameters and the base temperature, from the source
    void copy_parameters(const Atom_MeshParams& source);

    ErrorRecord set_meshparam_t_equation(int id, const std::string& text,
                                         const vector_key<double>& userconstants) override;
    bool update_meshparam_equations(int id, const vector_key<double>& userconstants, DBL3 meshDimensions) override;
    std::string get_tensorial_anisotropy_string() const override { return tensorial_anisotropy_text(Kt); }

    // Calls op(member) with the member of the id, in its own form; false (op not called) for an
    // id that has no atomistic member.
    template <typename Op>
    bool apply_to_param(int id, Op&& op);
    template <typename Op>
    bool apply_to_param(int id, Op&& op) const
    {
        return const_cast<Atom_MeshParams*>(this)->apply_to_param(id, [&](auto& member) { op(std::as_const(member)); });
    }
};

template <typename Op>
bool Atom_MeshParams::apply_to_param(int id, Op&& op)
{
    switch (id) {
    case PARAM_GREL: op(grel); return true;
    case PARAM_DEMAGXY: op(Nxy); return true;
    case PARAM_ELC: op(elecCond); return true;
    case PARAM_THERMCOND: op(thermCond); return true;
    case PARAM_DENSITY: op(density); return true;
    case PARAM_SHC: op(shc); return true;
    case PARAM_HA: op(cHA); return true;
    case PARAM_T: op(cT); return true;
    case PARAM_Q: op(Q); return true;
    case PARAM_SHC_E: op(shc_e); return true;
    case PARAM_G_E: op(G_e); return true;
    case PARAM_HMO: op(cHmo); return true;
    case PARAM_ATOM_SC_DAMPING: op(alpha); return true;
    case PARAM_ATOM_SC_MUS: op(mu_s); return true;
    case PARAM_ATOM_SC_J: op(J); return true;
    case PARAM_ATOM_SC_D: op(D); return true;
    case PARAM_ATOM_SC_K1: op(K1); return true;
    case PARAM_ATOM_EA1: op(mcanis_ea1); return true;
    case PARAM_ATOM_EA2: op(mcanis_ea2); return true;
    case PARAM_ATOM_EA3: op(mcanis_ea3); return true;
    case PARAM_ATOM_SC_K2: op(K2); return true;
    case PARAM_ATOM_SC_K3: op(K3); return true;
    case PARAM_ATOM_JS: op(Js); return true;
    case PARAM_DMI_DIR: op(D_dir); return true;
    default: return false;
    }
}
