#include "supermesh/FMeshODE.h"

#include "supermesh/SuperMesh.h"

FMeshODE::FMeshODE(FMesh& mesh_, ODECommon& solver) : mesh(mesh_)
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
    trigger = mesh.move_mesh_trigger;
    equation = std::make_unique<DifferentialEquationFM>(solver, *this);
}

FMeshODE::~FMeshODE() { equation.reset(); }

AFMeshODE::AFMeshODE(AFMesh& mesh_, ODECommon& solver) : mesh(mesh_)
{
    pM = &mesh.M;
    pHeff = &mesh.Heff;
    pM2 = &mesh.M2;
    pHeff2 = &mesh.Heff2;
    params = &mesh;
    pTemp = &mesh.Temp;
    pE = &mesh.E;
    pelC = &mesh.elC;
    pn_s = &mesh.n_s;
    ph_s = &mesh.h_s;
    plink_stochastic = &mesh.link_stochastic;
    pmeshRect = &mesh.meshRect;
    pstage_time = &solver.stagetime;
    trigger = mesh.move_mesh_trigger;
    equation = std::make_unique<DifferentialEquationAFM>(solver, *this);
}

AFMeshODE::~AFMeshODE() { equation.reset(); }

void install_fmesh_equations()
{
    set_fmesh_equation_factory([](FMesh& mesh) -> std::unique_ptr<FMeshEquation> {
        SuperMesh* owner = dynamic_cast<SuperMesh*>(mesh.pSMesh);
        if (!owner) return nullptr;
        return std::make_unique<FMeshODE>(mesh, owner->odeSolver);
    });
    set_afmesh_equation_factory([](AFMesh& mesh) -> std::unique_ptr<AFMeshEquation> {
        SuperMesh* owner = dynamic_cast<SuperMesh*>(mesh.pSMesh);
        if (!owner) return nullptr;
        return std::make_unique<AFMeshODE>(mesh, owner->odeSolver);
    });
}
