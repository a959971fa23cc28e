#include "supermesh/FMeshODE.h"

#include "meshes/AFMeshCUDA.h"
#include "meshes/FMeshCUDA.h"
#include "solvers/DifferentialEquationAFMCUDA.h"
#include "solvers/DifferentialEquationFMCUDA.h"
#include "supermesh/SuperMesh.h"

FMeshODE::FMeshODE(FMesh& mesh_, ODECommon& solver) : MeshODEBinding(mesh_, solver) { make_equation(solver); }

AFMeshODE::AFMeshODE(AFMesh& mesh_, ODECommon& solver) : MeshODEBinding(mesh_, solver)
{
    pM2 = &mesh.M2;
    pHeff2 = &mesh.Heff2;
    make_equation(solver);
}

namespace mesh_equation_twins {

// The equation's twin over the mesh's twin (M and Heff, with M2 and Heff2 for two sublattices), its
// record published in the mesh twin for the modules that read it; off: withdrawn, the twin goes.
template <typename MeshTwin, typename EquationTwin, typename Equation>
ErrorRecord switch_equation(MeshCUDA* mesh_twin, Equation& equation, bool status, bool two_sublattices)
{
    auto* twin = dynamic_cast<MeshTwin*>(mesh_twin);
    if (!status) {
        if (twin) twin->diffeq_record = {};
        return equation.SetGPUState(false);
    }
    if (!twin) return equation.SetGPUState(true, nullptr);
    ODEMeshTwinCUDA view;
    view.record = twin->managed_mesh.dev();
    view.M = twin->M.dev();
    view.Heff = twin->Heff.dev();
    if (two_sublattices) {
        view.M2 = twin->M2.dev();
        view.Heff2 = twin->Heff2.dev();
    }
    ErrorRecord error = equation.SetGPUState(true, &view);
    if (auto* eq = dynamic_cast<EquationTwin*>(equation.pEquationCUDA)) twin->diffeq_record = eq->cuDiffEq.dev();
    return error;
}

} // namespace mesh_equation_twins

ErrorRecord FMeshODE::SetGPUState(bool status)
{
    return mesh_equation_twins::switch_equation<FMeshCUDA, DifferentialEquationFMCUDA>(mesh.pMeshCUDA, *equation, status, false);
}

ErrorRecord AFMeshODE::SetGPUState(bool status)
{
    return mesh_equation_twins::switch_equation<AFMeshCUDA, DifferentialEquationAFMCUDA>(mesh.pMeshCUDA, *equation, status, true);
}

namespace {

// The equation of a mesh owned by a super-mesh, on that super-mesh's solver; null otherwise.
template <typename Binding, typename Interface, typename MeshT>
std::unique_ptr<Interface> super_mesh_equation(MeshT& mesh)
{
    SuperMesh* owner = dynamic_cast<SuperMesh*>(mesh.pSMesh);
    if (!owner) return nullptr;
    return std::make_unique<Binding>(mesh, owner->odeSolver);
}

} // namespace

void install_fmesh_equations()
{
    set_fmesh_equation_factory(super_mesh_equation<FMeshODE, FMeshEquation, FMesh>);
    set_afmesh_equation_factory(super_mesh_equation<AFMeshODE, AFMeshEquation, AFMesh>);
}
