// STransport: the coupled solve of the potential and the spin accumulation of every mesh with a
// Transport module, while a spin-accumulation equation is chosen, and its contact steps.

#include <algorithm>
#include <functional>

#include "meshes/Mesh.h"
#include "transport/STransport.h"
#include "transport/Transport.h"
#include "transport/STransportCUDA.h"
#include "transport/TransportCUDA.h"

namespace {

// the error of one iteration over all meshes: the largest change relative to the largest value
double relative_error(double maxChange, double maxValue) { return maxValue > 0.0 ? maxChange / maxValue : maxChange; }

// the callbacks of one side of a contact, bound to its Transport module
struct SpinVSide {
    const Transport& t;
    double a_func_sec(DBL3 p, DBL3 d, DBL3 st) const { return t.CMBND_SpinV_FluxSource_Sec(p, d, st); }
    double a_func_pri(int c1, int c2, DBL3 d) const { return t.CMBND_SpinV_FluxSource_Pri(c1, c2, d); }
    double b_func_sec(DBL3 p, DBL3 d, DBL3 st) const { return t.CMBND_SpinV_Coefficient_Sec(p, d, st); }
    double b_func_pri(int c1, int c2) const { return t.CMBND_SpinV_Coefficient_Pri(c1, c2); }
    double diff2_sec(DBL3 p, DBL3 st, DBL3 d) const { return t.CMBND_SpinV_SecondDerivative_Sec(p, st, d); }
    double diff2_pri(int c1, DBL3 d) const { return t.CMBND_SpinV_SecondDerivative_Pri(c1, d); }
};

struct SpinSSide {
    const Transport& t;
    DBL3 a_func_sec(DBL3 p, DBL3 d, DBL3 st) const { return t.CMBND_SpinS_FluxSource_Sec(p, d, st); }
    DBL3 a_func_pri(int c1, int c2, DBL3 d) const { return t.CMBND_SpinS_FluxSource_Pri(c1, c2, d); }
    double b_func_sec(DBL3 p, DBL3 d, DBL3 st) const { return t.CMBND_SpinS_Coefficient_Sec(p, d, st); }
    double b_func_pri(int c1, int c2) const { return t.CMBND_SpinS_Coefficient_Pri(c1, c2); }
    DBL3 diff2_sec(DBL3 p, DBL3 st, DBL3 d) const { return t.CMBND_SpinS_SecondDerivative_Sec(p, st, d); }
    DBL3 diff2_pri(int c1, DBL3 d) const { return t.CMBND_SpinS_SecondDerivative_Pri(c1, d); }
    double factor_sec(DBL3 p, DBL3 st) const { return t.SpinPotentialFactor_Sec(p, st); }
    double factor_pri(int c) const { return t.SpinPotentialFactor_Pri(c); }
};

// the interface functions of the potential
struct InterfaceV {
    const STransport& st;
    const Transport &sec, &pri;
    double A_func(int c1, int c2, DBL3 p, DBL3 d, DBL3 s) const { return st.A_func_V(c1, c2, p, d, s, sec, pri); }
    double B_func(int c1, int c2, DBL3 p, DBL3 d, DBL3 s) const { return st.B_func_V(c1, c2, p, d, s, sec, pri); }
};

// the interface functions of the spin accumulation, the primary-side ones of the primary's own
// material: PrimaryIsMagnet selects the ferromagnet or the normal-metal forms for the primary
template <bool PrimaryIsMagnet>
struct InterfaceS {
    const STransport& st;
    const Transport &sec, &pri;
    DBL3 A_func_pri(int c1, int c2, DBL3 p, DBL3 d, DBL3 s) const
    {
        return PrimaryIsMagnet ? st.A_func_S_Ferromagnet(c1, c2, p, d, s, sec, pri) : st.A_func_S_NormalMetal(c1, c2, p, d, s, sec, pri);
    }
    DBL3 A_func_sec(int c1, int c2, DBL3 p, DBL3 d, DBL3 s) const
    {
        return PrimaryIsMagnet ? st.A_func_S_NormalMetal(c1, c2, p, d, s, sec, pri) : st.A_func_S_Ferromagnet(c1, c2, p, d, s, sec, pri);
    }
    DBL33 B_func_pri(int c1, int c2, DBL3 p, DBL3 d, DBL3 s) const
    {
        return PrimaryIsMagnet ? st.B_func_S_Ferromagnet(c1, c2, p, d, s, sec, pri) : st.B_func_S_NormalMetal(c1, c2, p, d, s, sec, pri);
    }
    DBL33 B_func_sec(int c1, int c2, DBL3 p, DBL3 d, DBL3 s) const
    {
        return PrimaryIsMagnet ? st.B_func_S_NormalMetal(c1, c2, p, d, s, sec, pri) : st.B_func_S_Ferromagnet(c1, c2, p, d, s, sec, pri);
    }
};

}  // namespace

bool STransport::UsesInterfaceConductances(const CMBNDInfo& contact) const
{
    const size_t sec = contact.mesh_idx.x, pri = contact.mesh_idx.y;
    if (sec >= meshTransports.size() || pri >= meshTransports.size()) return false;
    const int kp = meshTransports[pri]->spinSolverKind, ks = meshTransports[sec]->spinSolverKind;
    const bool pair = (kp == SPINSOLVE_NORMALMETAL && ks == SPINSOLVE_FERROMAGNET) || (kp == SPINSOLVE_FERROMAGNET && ks == SPINSOLVE_NORMALMETAL);
    if (!pair) return false;
    const INT3 cs = contact.cell_shift;
    const bool secondary_on_top = cs.x < 0 || cs.y < 0 || cs.z < 0;
    return meshTransports[secondary_on_top ? sec : pri]->pMesh->SpinMixingEnabled();
}

void STransport::set_cmbnd_spintransport_V()
{
    const std::function<double(const Transport&, DBL3, DBL3, DBL3)> flux_sec = &Transport::CMBND_SpinV_FluxSource_Sec;
    const std::function<double(const Transport&, int, int, DBL3)> flux_pri = &Transport::CMBND_SpinV_FluxSource_Pri;
    const std::function<double(const Transport&, DBL3, DBL3, DBL3)> coef_sec = &Transport::CMBND_SpinV_Coefficient_Sec;
    const std::function<double(const Transport&, int, int)> coef_pri = &Transport::CMBND_SpinV_Coefficient_Pri;
    const std::function<double(const Transport&, DBL3, DBL3, DBL3)> diff2_sec = &Transport::CMBND_SpinV_SecondDerivative_Sec;
    const std::function<double(const Transport&, int, DBL3)> diff2_pri = &Transport::CMBND_SpinV_SecondDerivative_Pri;
    for (const auto& contacts : contactLists)
        for (const CMBNDInfo& contact : contacts) {
            const int sec = static_cast<int>(contact.mesh_idx.x), pri = static_cast<int>(contact.mesh_idx.y);
            if (UsesInterfaceConductances(contact)) {
                const Transport &ts = *meshTransports[sec], &tp = *meshTransports[pri];
                meshPotentials[pri]->set_cmbnd_continuousflux(*meshPotentials[sec], contact, SpinVSide{ts}, SpinVSide{tp},
                                                              InterfaceV{*this, ts, tp});
                continue;
            }
            meshPotentials[pri]->set_cmbnd_continuous(*meshPotentials[sec], contact, flux_sec, flux_pri, coef_sec, coef_pri, diff2_sec,
                                                      diff2_pri, *meshTransports[sec], *meshTransports[pri]);
        }
}

void STransport::set_cmbnd_spintransport_S()
{
    const std::function<DBL3(const Transport&, DBL3, DBL3, DBL3)> flux_sec = &Transport::CMBND_SpinS_FluxSource_Sec;
    const std::function<DBL3(const Transport&, int, int, DBL3)> flux_pri = &Transport::CMBND_SpinS_FluxSource_Pri;
    const std::function<double(const Transport&, DBL3, DBL3, DBL3)> coef_sec = &Transport::CMBND_SpinS_Coefficient_Sec;
    const std::function<double(const Transport&, int, int)> coef_pri = &Transport::CMBND_SpinS_Coefficient_Pri;
    const std::function<DBL3(const Transport&, DBL3, DBL3, DBL3)> diff2_sec = &Transport::CMBND_SpinS_SecondDerivative_Sec;
    const std::function<DBL3(const Transport&, int, DBL3)> diff2_pri = &Transport::CMBND_SpinS_SecondDerivative_Pri;
    for (const auto& contacts : contactLists)
        for (const CMBNDInfo& contact : contacts) {
            const int sec = static_cast<int>(contact.mesh_idx.x), pri = static_cast<int>(contact.mesh_idx.y);
            if (meshTransports[sec]->spinSolverKind == SPINSOLVE_NONE || meshTransports[pri]->spinSolverKind == SPINSOLVE_NONE) continue;
            VEC_VC<DBL3>& S_pri = *meshSpinAccumulations[pri];
            const VEC_VC<DBL3>& S_sec = *meshSpinAccumulations[sec];
            if (!S_pri.linear_size() || !S_sec.linear_size()) continue;
            if (UsesInterfaceConductances(contact)) {
                const Transport &ts = *meshTransports[sec], &tp = *meshTransports[pri];
                if (tp.spinSolverKind == SPINSOLVE_FERROMAGNET)
                    S_pri.set_cmbnd_discontinuous(S_sec, contact, SpinSSide{ts}, SpinSSide{tp}, InterfaceS<true>{*this, ts, tp});
                else
                    S_pri.set_cmbnd_discontinuous(S_sec, contact, SpinSSide{ts}, SpinSSide{tp}, InterfaceS<false>{*this, ts, tp});
                continue;
            }
            S_pri.set_cmbnd_continuous(S_sec, contact, flux_sec, flux_pri, coef_sec, coef_pri, diff2_sec, diff2_pri, *meshTransports[sec],
                                       *meshTransports[pri]);
        }
}

void STransport::SolvePoisson_Spin()
{
    // The error of a pass does not see the contact step that follows it: with contacts a pass must
    // follow one contact step before a loop may stop (as in the charge solve).
    bool contacts = false, spin_contacts = false;
    for (const auto& list : contactLists)
        for (const CMBNDInfo& c : list) {
            contacts = true;
            spin_contacts |= meshTransports[c.mesh_idx.x]->spinSolverKind != SPINSOLVE_NONE &&
                             meshTransports[c.mesh_idx.y]->spinSolverKind != SPINSOLVE_NONE;
        }

    charge_iterations = 0;
    for (Transport* t : meshTransports) {
        t->UpdateConductivityUniformity();
        if (t->spinSolverKind != SPINSOLVE_NONE) t->PrimeSpinSolver_Charge();
    }
    double err = 0.0;
    do {
        double maxChange = 0.0, maxValue = 0.0;
        for (Transport* t : meshTransports) {
            const DBL2 cv = t->spinSolverKind != SPINSOLVE_NONE ? t->IterateSpinSolver_Charge_SOR(SOR_damping.x)
                                                                : t->IterateChargeSolver_SOR(SOR_damping.x);
            if (takes_over_max(cv.x, maxChange)) maxChange = cv.x;
            if (takes_over_max(cv.y, maxValue)) maxValue = cv.y;
        }
        err = relative_error(maxChange, maxValue);
        set_cmbnd_spintransport_V();
        charge_iterations++;
    } while ((err > errorMaxLaplace || (contacts && charge_iterations < 2)) && charge_iterations < maxLaplaceIterations);

    for (Transport* t : meshTransports) t->CalculateElectricField();

    spin_iterations = 0;
    for (Transport* t : meshTransports)
        if (t->spinSolverKind != SPINSOLVE_NONE) t->PrimeSpinSolver_Spin();
    do {
        double maxChange = 0.0, maxValue = 0.0;
        for (Transport* t : meshTransports) {
            if (t->spinSolverKind == SPINSOLVE_NONE) continue;
            const DBL2 cv = t->IterateSpinSolver_Spin_SOR(SOR_damping.y);
            if (takes_over_max(cv.x, maxChange)) maxChange = cv.x;
            if (takes_over_max(cv.y, maxValue)) maxValue = cv.y;
        }
        err = relative_error(maxChange, maxValue);
        set_cmbnd_spintransport_S();
        spin_iterations++;
    } while ((err > s_errorMax || (spin_contacts && spin_iterations < 2)) && spin_iterations < s_maxIterations);

    energy = err;
    // S and the fields it drives follow M: the next completed step solves again
    recalculate_solution = true;
}

void STransport::CalculateSAInterfaceField()
{
    for (const auto& contacts : contactLists)
        for (const CMBNDInfo& contact : contacts) {
            const size_t sec = contact.mesh_idx.x, pri = contact.mesh_idx.y;
            if (sec >= meshTransports.size() || pri >= meshTransports.size()) continue;
            meshTransports[pri]->CalculateSAInterfaceField(*meshTransports[sec], contact);
        }
}

VEC<DBL3>& STransport::GetInterfacialSpinTorque(Transport* t)
{
    if (!t->PrepareSpinDisplay(t->pMesh->h)) return t->spinDisplay;
    // on the device: its torque of its M and S, brought here
    if (twin() && t->twin()) {
        if (cu_obj<cuVEC<cuReal3>>* d = twin()->GetInterfacialSpinTorque(t->twin())) (void)cuVEC<cuReal3>::copy_to_cpu(d->dev(), t->spinDisplay);
        return t->spinDisplay;
    }
    for (const auto& contacts : contactLists)
        for (const CMBNDInfo& contact : contacts) {
            const size_t sec = contact.mesh_idx.x, pri = contact.mesh_idx.y;
            if (sec >= meshTransports.size() || pri >= meshTransports.size() || meshTransports[pri] != t) continue;
            t->CalculateDisplaySAInterfaceTorque(*meshTransports[sec], contact);
        }
    return t->spinDisplay;
}
