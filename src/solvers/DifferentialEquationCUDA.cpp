#include "solvers/DifferentialEquationCUDA.h"

#include "solvers/DifferentialEquation.h"
#include "solvers/ODECommon.h"
#include "solvers/ODECommonCUDA.h"

DifferentialEquationCUDA::DifferentialEquationCUDA(DifferentialEquation& owner, const ODEMeshTwinCUDA& mesh_twin)
    : pmeshODE(&owner), pODE(owner.pODE), mesh(mesh_twin)
{}

cu_obj<cuVEC<cuReal3>>* DifferentialEquationCUDA::stage_array(int j)
{
    cu_obj<cuVEC<cuReal3>>* stages[ODE_STAGE_ARRAYS] = {&sEval0, &sEval1, &sEval2, &sEval3, &sEval4, &sEval5, &sEval6};
    return (j >= 0 && j < ODE_STAGE_ARRAYS) ? stages[j] : nullptr;
}

bool DifferentialEquationCUDA::stochastic() const { return H_stoch_values != nullptr; }

void DifferentialEquationCUDA::GenerateThermalFieldWhenDue()
{
    if (!pODE || !pODE->odeCUDA || !pODE->stoch_draw_due || !stochastic()) return;
    cu_ptr<float> dt = pODE->odeCUDA->dT.dev();
    if (!pODE->link_dTstoch) {
        set_gpu_value(deltaT.dev(), static_cast<float>(pODE->stoch_draw_dT));
        dt = deltaT.dev();
    }
    if (Torque_stoch_values) GenerateThermalField_and_Torque(dt);
    else GenerateThermalField(dt);
}

void DifferentialEquationCUDA::ensure_arrays()
{
    if (!pODE) return;
    // the mesh twin's M has the cells of the CPU mesh's
    const std::size_t cells = pmeshODE->pMesh->M().linear_size();
    if (sized_method == pODE->evalMethod && sized_equation == pODE->setODE && sized_cells == cells) return;
    AllocateMemory(false);
}

void DifferentialEquationCUDA::refresh_pass_arrays()
{
    auto values = [](const cu_obj<cuVEC<cuReal3>>& a) -> cuReal3* {
        if (a.is_null() || cuVEC<cuReal3>::get_gpu_size(a.dev()) == 0) return nullptr;
        return get_gpu_value(a.dev().member(&cuVEC<cuReal3>::quantity));
    };
    cu_step::PassArraysCUDA a{};
    if (mesh.M.device_address()) {
        a.ncells = static_cast<int>(get_gpu_value(mesh.M.member(&cuVEC<cuReal3>::n)).dim());
        a.M = get_gpu_value(mesh.M.member(&cuVEC<cuReal3>::quantity));
        a.flags = get_gpu_value(mesh.M.member(&cuVEC_VC<cuReal3>::ngbrFlags));
    }
    if (mesh.Heff.device_address()) a.Heff = get_gpu_value(mesh.Heff.member(&cuVEC<cuReal3>::quantity));
    a.sM1 = values(sM1);
    for (int j = 0; j < ODE_STAGE_ARRAYS; j++) a.sEval[j] = values(*stage_array(j));
    a.buffer = values(rates);
    arrays = a;
    n = n_s = cuSZ3();
    h = h_s = cuReal3();
    if (mesh.M.device_address()) {
        n = get_gpu_value(mesh.M.member(&cuVEC<cuReal3>::n));
        h = get_gpu_value(mesh.M.member(&cuVEC<cuReal3>::h));
    }
    H_stoch_values = values(H_stoch);
    Torque_stoch_values = nullptr;
    if (H_stoch_values) {
        n_s = get_gpu_value(H_stoch.dev().member(&cuVEC<cuReal3>::n));
        h_s = get_gpu_value(H_stoch.dev().member(&cuVEC<cuReal3>::h));
        cuReal3* torque = values(Torque_stoch);
        if (torque && get_gpu_value(Torque_stoch.dev().member(&cuVEC<cuReal3>::n)) == n_s) Torque_stoch_values = torque;
    }
}
