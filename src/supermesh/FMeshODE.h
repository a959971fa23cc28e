#pragma once

// The equation of motion of a ferromagnetic mesh held by a super-mesh: the solvers' equation
// object (DifferentialEquationFM) on a view of the mesh's arrays, registered with the super-mesh's
// micromagnetic solver. The super-mesh installs it as the factory of ferromagnetic-mesh equations;
// a mesh whose owner is not a super-mesh keeps the neutral equation.

#include <memory>

#include "meshes/AFMesh.h"
#include "meshes/FMesh.h"
#include "meshes/FMeshEquation.h"
#include "solvers/DifferentialEquationAFM.h"
#include "solvers/DifferentialEquationFM.h"
#include "solvers/ODEMeshView.h"

class FMeshODE : public FMeshEquation, public ODEMeshView {
public:
    FMeshODE(FMesh& mesh_, ODECommon& solver);
    ~FMeshODE() override;

    ErrorRecord UpdateConfiguration(int cfgMessage) override { return equation->UpdateConfiguration(cfgMessage); }
    ErrorRecord SetGPUState(bool status) override { return equation->SetGPUState(status); }
    DBL3 dMdt(int idx) override { return equation->dMdt(idx); }

    double CheckMoveMesh(bool, double) override { return mesh.CheckMoveMesh(); }
    void MoveMesh(double shift) override { mesh.MoveMesh(shift); }
    void SetMoveMeshTrigger(bool status) override
    {
        trigger = status;
        mesh.move_mesh_trigger = status;
    }
    bool GetMoveMeshTrigger() const override { return trigger; }
    int GetMeshId() const override { return mesh.get_id(); }

private:
    FMesh& mesh;
    bool trigger = false;
    std::unique_ptr<DifferentialEquationFM> equation;
};

// The same for an antiferromagnetic mesh: the two-sublattice equation object on a view that
// holds M2 and Heff2 as well.
class AFMeshODE : public AFMeshEquation, public ODEMeshView {
public:
    AFMeshODE(AFMesh& mesh_, ODECommon& solver);
    ~AFMeshODE() override;

    ErrorRecord UpdateConfiguration(int cfgMessage) override { return equation->UpdateConfiguration(cfgMessage); }
    ErrorRecord SetGPUState(bool status) override { return equation->SetGPUState(status); }
    DBL3 dMdt(int idx) override { return equation->dMdt(idx); }
    DBL3 dMdt2(int idx) override { return equation->dMdt2(idx); }

    double CheckMoveMesh(bool, double) override { return mesh.CheckMoveMesh(); }
    void MoveMesh(double shift) override { mesh.MoveMesh(shift); }
    void SetMoveMeshTrigger(bool status) override
    {
        trigger = status;
        mesh.move_mesh_trigger = status;
    }
    bool GetMoveMeshTrigger() const override { return trigger; }
    int GetMeshId() const override { return mesh.get_id(); }

private:
    AFMesh& mesh;
    bool trigger = false;
    std::unique_ptr<DifferentialEquationAFM> equation;
};

// Installs the factories of ferromagnetic- and antiferromagnetic-mesh equations (meshes owned by
// a super-mesh).
void install_fmesh_equations();
