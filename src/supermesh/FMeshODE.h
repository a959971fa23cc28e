#pragma once

// The equation of motion of a ferromagnetic or antiferromagnetic mesh held by a super-mesh: the
// solvers' equation object (DifferentialEquationFM / DifferentialEquationAFM) on a view of the
// mesh's arrays, registered with the super-mesh's micromagnetic solver. The super-mesh installs
// them as the factories of mesh equations; a mesh whose owner is not a super-mesh keeps the
// neutral equation.

#include <memory>

#include "meshes/AFMesh.h"
#include "meshes/FMesh.h"
#include "meshes/FMeshEquation.h"
#include "solvers/DifferentialEquationAFM.h"
#include "solvers/DifferentialEquationFM.h"
#include "solvers/ODEMeshView.h"

// What both mesh kinds share: the view of the mesh's first-sublattice arrays, parameters and
// stochastic grid, the moving-mesh calls and the forwarding to the equation object. The kind
// binds what only it has, then makes the equation (make_equation) once the view is complete.
template <typename Interface, typename MeshT, typename Equation>
class MeshODEBinding : public Interface, public ODEMeshView {
public:
    ErrorRecord UpdateConfiguration(int cfgMessage) override { return equation->UpdateConfiguration(cfgMessage); }
    ErrorRecord SetGPUState(bool status) override { return equation->SetGPUState(status); }
    DBL3 dMdt(int idx) override { return equation->dMdt(idx); }
    FMeshEquation::DeviceRateBase device_rate_base(int sublattice) override
    {
        FMeshEquation::DeviceRateBase base;
        base.before = equation->device_rate_base(sublattice, base.dT, base.none);
        return base;
    }

    double CheckMoveMesh(bool, double) override { return mesh.CheckMoveMesh(); }
    void MoveMesh(double shift) override { mesh.MoveMesh(shift); }
    // the trigger is the mesh's own saved member: a load sets it after the binding was made
    void SetMoveMeshTrigger(bool status) override { mesh.move_mesh_trigger = status; }
    bool GetMoveMeshTrigger() const override { return mesh.move_mesh_trigger; }
    int GetMeshId() const override { return mesh.get_id(); }

protected:
    MeshODEBinding(MeshT& mesh_, ODECommon& solver) : mesh(mesh_)
    {
        pM = &mesh.M;
        pHeff = &mesh.Heff;
        params = &mesh;
        pTemp = &mesh.Temp;
        pE = &mesh.E;
        pelC = &mesh.elC;
        pn_s = &mesh.n_s;
        ph_s = &mesh.h_s;
        plink_stochastic = &mesh.link_stochastic;
        pmeshRect = &mesh.meshRect;
        pstage_time = &solver.stagetime;
    }

    void make_equation(ODECommon& solver) { equation = std::make_unique<Equation>(solver, *this); }

    MeshT& mesh;
    std::unique_ptr<Equation> equation;
};

class FMeshODE : public MeshODEBinding<FMeshEquation, FMesh, DifferentialEquationFM> {
public:
    FMeshODE(FMesh& mesh_, ODECommon& solver);
    // the equation object goes while the whole binding is still in place
    ~FMeshODE() override { equation.reset(); }

    // The equation's twin over the mesh's twin (which the mesh makes first), published in the
    // mesh twin for the modules that read the equation's record; off: the twin goes.
    ErrorRecord SetGPUState(bool status) override;
};

// The two-sublattice form: the view holds M2 and Heff2 as well.
class AFMeshODE : public MeshODEBinding<AFMeshEquation, AFMesh, DifferentialEquationAFM> {
public:
    AFMeshODE(AFMesh& mesh_, ODECommon& solver);
    ~AFMeshODE() override { equation.reset(); }

    // The equation's twin over the mesh's twin (both sublattices), published in the mesh twin;
    // off: the twin goes.
    ErrorRecord SetGPUState(bool status) override;

    DBL3 dMdt2(int idx) override { return equation->dMdt2(idx); }
};

// Installs the factories of ferromagnetic- and antiferromagnetic-mesh equations (meshes owned by
// a super-mesh).
void install_fmesh_equations();
