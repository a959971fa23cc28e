/*
 * Binds the cubic cell formula to the cell loops shared with the biaxial anisotropy, so the
 * whole-mesh field update and a single-cell trial change use one expression.
 */
#include "modules/Anisotropy_Cubic.h"

#include "modules/Anisotropy_CubicCUDA.h"
#include "modules/AnisotropyThreeAxis.h"
#include "modules/Anisotropy_CubicCell.h"

namespace {

// With orthonormal axes and M of length Ms halfway between ea1 and ea2, a² = b² = 1/2 and c = 0,
// so the K1 sum is 1/4, the K2 product is 0 and ε = K1/4.
constexpr auto cubic_cell = [](double Ms, double K1, double K2, const DBL3& ea1, const DBL3& ea2, const DBL3& ea3, const DBL3& M,
                         DBL3& H) { return anisotropy_cell::cubic(Ms, K1, K2, ea1, ea2, ea3, M, H); };

}  // namespace

Anisotropy_Cubic::Anisotropy_Cubic(Mesh* pMesh) : LocalModule(pMesh, "Anisotropy_Cubic"), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord Anisotropy_Cubic::CreateCUDAModule() { return create_twin<Anisotropy_CubicCUDA>(); }

ErrorRecord Anisotropy_Cubic::Initialize()
{
    ErrorRecord error(class_name);
    initialize_display(error, MOD_ANICUBI, DATA_E_ANIS);
    return error;
}

double Anisotropy_Cubic::UpdateField()
{
    energy = update_three_axis_anisotropy(*owner_mesh, *this, cubic_cell);
    return energy;
}

double Anisotropy_Cubic::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    return three_axis_anisotropy_energy_change(*owner_mesh, spin_index, Mnew, cubic_cell);
}
