/*
 * Binds the biaxial cell formula to the cell loops shared with the cubic anisotropy. UpdateField
 * and GetEnergyChange pass the same callable, so the field update and a single-cell trial change
 * follow one expression.
 */
#include "modules/Anisotropy_Biaxial.h"

#include "modules/Anisotropy_BiaxialCUDA.h"
#include "modules/AnisotropyThreeAxis.h"
#include "modules/Anisotropy_BiaxialCell.h"

namespace {

// The lambda fixes the template's R to double and gives the shared functions one object to take as
// their cell argument; ε is returned and H goes out through the last parameter.
constexpr auto biaxial_cell = [](double Ms, double K1, double K2, const DBL3& ea1, const DBL3& ea2, const DBL3& ea3, const DBL3& M,
                         DBL3& H) { return anisotropy_cell::biaxial(Ms, K1, K2, ea1, ea2, ea3, M, H); };

}  // namespace

Anisotropy_Biaxial::Anisotropy_Biaxial(Mesh* pMesh) : LocalModule(pMesh, "Anisotropy_Biaxial"), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord Anisotropy_Biaxial::CreateCUDAModule() { return create_twin<Anisotropy_BiaxialCUDA>(); }

ErrorRecord Anisotropy_Biaxial::Initialize()
{
    ErrorRecord error(class_name);
    initialize_display(error, MOD_ANIBI, DATA_E_ANIS);
    return error;
}

double Anisotropy_Biaxial::UpdateField()
{
    energy = update_three_axis_anisotropy(*owner_mesh, *this, biaxial_cell);
    return energy;
}

double Anisotropy_Biaxial::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    return three_axis_anisotropy_energy_change(*owner_mesh, spin_index, Mnew, biaxial_cell);
}
