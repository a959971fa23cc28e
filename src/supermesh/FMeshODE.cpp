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

ErrorRecord FMeshODE::SetGPUState(bool status)
{
    auto* twin = dynamic_cast<FMeshCUDA*>(mesh.pMeshCUDA);
    if (!status) {
        if (twin) twin->diffeq_record = cu_ptr<ManagedDiffEqFMCUDA>();
        return equation->SetGPUState(false);
    }
    if (!twin) return equation->SetGPUState(true, nullptr);
    ODEMeshTwinCUDA view;
    view.record = twin->managed_mesh.dev();
    view.M = twin->M.dev();
    view.Heff = twin->Heff.dev();
    ErrorRecord error = equation->SetGPUState(true, &view);
    if (auto* eq = dynamic_cast<DifferentialEquationFMCUDA*>(equation->pEquationCUDA)) twin->diffeq_record = eq->cuDiffEq.dev();
    return error;
}

ErrorRecord AFMeshODE::SetGPUState(bool status)
{
    auto* twin = dynamic_cast<AFMeshCUDA*>(mesh.pMeshCUDA);
    if (!status) {
        if (twin) twin->diffeq_record = cu_ptr<ManagedDiffEqAFMCUDA>();
        return equation->SetGPUState(false);
    }
    if (!twin) return equation->SetGPUState(true, nullptr);
    ODEMeshTwinCUDA view;
    view.record = twin->managed_mesh.dev();
    view.M = twin->M.dev();
    view.Heff = twin->Heff.dev();
    view.M2 = twin->M2.dev();
    view.Heff2 = twin->Heff2.dev();
    ErrorRecord error = equation->SetGPUState(true, &view);
    if (auto* eq = dynamic_cast<DifferentialEquationAFMCUDA*>(equation->pEquationCUDA)) twin->diffeq_record = eq->cuDiffEq.dev();
    return error;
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
