#pragma once

// A magnetic mesh for the solver tests: M (and M2) on a small grid, an effective field the test
// sets, a parameter set, and the moving-mesh calls recorded. advance_time plays the super-mesh's
// loop of one time step (the field is fixed, so nothing is recomputed between sub-steps).

#include <cmath>

#include "core/VEC_VC.h"
#include "materials/MeshParams.h"
#include "materials/MeshParamsTables.h"
#include "solvers/ODECommon.h"
#include "solvers/ODEMeshView.h"

struct TestMesh : ODEMeshView {
    VEC_VC<DBL3> M_, M2_;
    VEC<DBL3> Heff_, Heff2_;
    MeshParams params_;
    Rect rect;
    SZ3 n_s;
    DBL3 h_s;
    bool link_stochastic = true;
    bool trigger = false;
    int id = 0;
    double shift = 0.0;

    TestMesh(const SZ3& n, const DBL3& h, const DBL3& m0, bool two_sublattices = false)
        : params_(params_for_meshtype(two_sublattices ? MESHPARAMLIST_ANTIFERROMAGNETIC : MESHPARAMLIST_FERROMAGNETIC))
    {
        rect = Rect(DBL3(), cmul(h, DBL3(n)));
        M_.assign(h, rect, m0);
        Heff_.assign(h, rect, DBL3());
        pM = &M_;
        pHeff = &Heff_;
        if (two_sublattices) {
            M2_.assign(h, rect, -m0);
            Heff2_.assign(h, rect, DBL3());
            pM2 = &M2_;
            pHeff2 = &Heff2_;
        }
        params = &params_;
        pn_s = &n_s;
        ph_s = &h_s;
        plink_stochastic = &link_stochastic;
        pmeshRect = &rect;
    }

    void set_empty(int idx)
    {
        M_.ngbrFlags[idx] &= ~NGBR_NOTEMPTY;
        M_[idx] = DBL3();
    }
    void set_skip(int idx) { M_.ngbrFlags[idx] |= NGBR_SKIPCELL; }

    double CheckMoveMesh(bool, double) override { return shift; }
    void MoveMesh(double) override {}
    void SetMoveMeshTrigger(bool status) override { trigger = status; }
    bool GetMoveMeshTrigger() const override { return trigger; }
    int GetMeshId() const override { return id; }
};

// One time step as the super-mesh runs it; false when the driver reported an error.
inline bool advance_time(ODECommon& ode)
{
    do {
        if (ode.Iterate()) return false;
    } while (!ode.available);
    return true;
}

inline void set_param(MatP<double, double>& p, double v) { p.set_value(v); }
inline void set_param(MatP<DBL2, double>& p, DBL2 v)
{
    p.value_at_0K = v;
    p.current_value = v;
}
