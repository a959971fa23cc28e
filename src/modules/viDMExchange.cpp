#include "modules/viDMExchange.h"

#include "modules/viDMExchangeCUDA.h"
#include "modules/DMExchangeLoops.h"
#include "modules/viDMExchangeCell.h"

namespace {

// the interface along Ddir: surface condition in the cells missing an in-plane neighbour
struct DirectionalForm {
    static constexpr bool directional = true;
    static constexpr bool bulk = false;

    bool interior(int32_t f) const { return dmi_loops::inplane_interior(f); }
    DBL3 dmi(const DBL33& G, const DBL3& d) const { return dmi_cell::vdmi(G, d); }
    DBL33 bmatrix(double k, const DBL3& V, const DBL3& d) const { return dmi_cell::bmatrix_vector(k, V, d); }
    DBL3 dmi_interior(const VEC_VC<DBL3>& M, int idx, const DBL3& d) const { return dmi_cell::vdmi(M.grad_neu(idx), d); }
};

}  // namespace

viDMExchange::viDMExchange(Mesh* pMesh) : LocalModule(pMesh, "viDMExchange"), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord viDMExchange::Initialize()
{
    ErrorRecord error(class_name);
    // no coupling across meshes: no face of the mesh is a contact (the exchange modules, which
    // mark contacts, exclude this one)
    owner_mesh->M.clear_cmbnd_flags();
    if (owner_mesh->M2.linear_size()) owner_mesh->M2.clear_cmbnd_flags();
    dmi_loops::initialize_display(*this, *owner_mesh, error, MOD_VIDMEXCHANGE);
    return error;
}

ErrorRecord viDMExchange::CreateCUDAModule() { return create_twin<viDMExchangeCUDA>(); }

double viDMExchange::UpdateField()
{
    Mesh& mesh = *owner_mesh;
    energy = average_energy(mesh, dmi_loops::update(mesh, *this, DirectionalForm()));
    return energy;
}

double viDMExchange::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    return dmi_loops::energy_change(*owner_mesh, DirectionalForm(), spin_index, Mnew);
}
