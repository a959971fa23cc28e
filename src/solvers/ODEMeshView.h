#pragma once

// ODEMeshView: what an equation object sees of its magnetic mesh.
//
// A ferromagnetic or antiferromagnetic mesh fills one view with the addresses of its own members
// and keeps it (and the equation object built on it) for its whole life:
//   pM, pHeff              magnetisation (with its cell flags) and effective field; required
//   pM2, pHeff2            second sublattice, antiferromagnetic meshes only (same cells as M)
//   params                 the mesh's parameter set (Ms, alpha, grel, Ms_AFM, alpha_AFM, grel_AFM,
//                          base_temperature, T_Curie ...); required
//   pTemp                  temperature grid; null or no cells without heat flow
//   pE, pelC               electric field and conductivity arrays; null or no cells without transport
//   pn_s, ph_s, plink_stochastic   stochastic grid of the mesh (written by the equation object)
//   pmeshRect              the mesh rectangle; required
//   pstage_time            the stage time the spatial variations are evaluated at; null: 0
// The virtual calls are made once per step, never per cell.
//
// Parameters are evaluated per cell through the MeshParamsEvaluation entry points:
//     double Ms = params->Ms.current_value;
//     view.update_parameters_mcoarse(idx, params->Ms, Ms);

#include "core/Rect.h"
#include "core/VAL.h"
#include "core/VEC.h"
#include "core/VEC_VC.h"
#include "materials/MeshParams.h"
#include "materials/MeshParamsEvaluation.h"

class ODEMeshView : public MeshParamsEvaluation<ODEMeshView> {
public:
    VEC_VC<DBL3>* pM = nullptr;
    VEC<DBL3>* pHeff = nullptr;
    VEC_VC<DBL3>* pM2 = nullptr;
    VEC<DBL3>* pHeff2 = nullptr;
    MeshParams* params = nullptr;
    const VEC<double>* pTemp = nullptr;
    const VEC<DBL3>* pE = nullptr;
    const VEC<double>* pelC = nullptr;
    SZ3* pn_s = nullptr;
    DBL3* ph_s = nullptr;
    const bool* plink_stochastic = nullptr;
    const Rect* pmeshRect = nullptr;
    const double* pstage_time = nullptr;

    virtual ~ODEMeshView() = default;

    VEC_VC<DBL3>& M() const { return *pM; }
    VEC<DBL3>& Heff() const { return *pHeff; }
    VEC_VC<DBL3>& M2() const { return *pM2; }
    VEC<DBL3>& Heff2() const { return *pHeff2; }
    bool has_second_sublattice() const { return pM2 && pHeff2; }
    const VEC<double>& Temp() const { return pTemp ? *pTemp : no_cells_double(); }
    bool has_E() const { return pE && pE->linear_size() != 0; }
    double base_temperature() const { return params->base_temperature; }
    double T_Curie() const { return params->T_Curie; }
    const Rect& meshRect() const { return *pmeshRect; }
    double stage_time() const { return pstage_time ? *pstage_time : 0.0; }

    // MeshParamsEvaluation's view of the mesh
    const VEC<DBL3>& eval_grid_magnetic() const { return *pM; }
    const VEC<double>& eval_grid_thermal() const { return Temp(); }
    double eval_stage_time() const { return stage_time(); }

    // the signed shift (m, along x) that keeps the mesh's domain structure centred, 0 for none;
    // it reads the solver's moving-mesh symmetry and threshold
    virtual double CheckMoveMesh(bool antisymmetric, double threshold) = 0;
    // shifts the mesh's cell data along x
    virtual void MoveMesh(double shift) = 0;
    virtual void SetMoveMeshTrigger(bool status) = 0;
    virtual bool GetMoveMeshTrigger() const = 0;
    // the mesh id, unique within the super-mesh
    virtual int GetMeshId() const = 0;

private:
    static const VEC<double>& no_cells_double()
    {
        static const VEC<double> none;
        return none;
    }
};
