/*
 * Computes exchange plus bulk DMI on the CPU by handing the shared dmi_loops templates a small
 * policy object and a contact correction. UpdateField sums the cells' energy densities, lets the
 * contact faces join that sum when coupling is on, and averages last. The policy is built anew on
 * each call, so its thickness flag follows the present mesh.
 */
#include "modules/DMExchange.h"

#include "modules/DMExchangeCUDA.h"
#include "modules/DMExchangeCell.h"
#include "modules/DMExchangeLoops.h"

namespace {

// the bulk form: a cell is interior with all six neighbours (four on a mesh one cell thick in
// z, which has no z faces to condition)
struct BulkForm {
    // With this false the loops do not follow Ddir from cell to cell, and the methods below ignore
    // their last argument.
    static constexpr bool directional = false;
    static constexpr bool bulk = true;
    bool single_layer;

    bool interior(int32_t f) const { return dmi_cell::bulk_interior(f, single_layer); }
    DBL3 dmi(const DBL33& G, const DBL3&) const { return dmi_cell::curl(G); }
    DBL33 bmatrix(double c, const DBL3& V, const DBL3&) const { return dmi_cell::bmatrix_bulk(c, V); }
    // Takes the curl directly, for callers that do not need the gradient as well.
    DBL3 dmi_interior(const VEC_VC<DBL3>& M, int idx, const DBL3&) const { return M.curl_neu(idx); }
};

double bulk_coupling(int c, int c2, const DBL3& position, const DBL3& stencil, const DBL3& hshift, Mesh& primary,
                     Mesh& secondary)
{
    return dmi_loops::coupling(c, c2, position, stencil, hshift, primary, secondary, dmi_cell::face_correction_bulk<double>);
}

}  // namespace

DMExchange::DMExchange(Mesh* pMesh) : LocalModule(pMesh, "DMExchange"), ExchangeBase(pMesh), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord DMExchange::Initialize()
{
    ErrorRecord error(class_name);
    error = ExchangeBase::Initialize();
    dmi_loops::initialize_display(*this, *owner_mesh, error, MOD_DMEXCHANGE);
    return error;
}

ErrorRecord DMExchange::CreateCUDAModule() { return create_twin<DMExchangeCUDA>(this); }

double DMExchange::UpdateField()
{
    Mesh& mesh = *owner_mesh;
    const int type = mesh.GetMeshType();
    if (type != MESHTYPE_FERROMAGNETIC && type != MESHTYPE_ANTIFERROMAGNETIC) return energy = 0.0;
    double S = dmi_loops::update(mesh, *this, BulkForm{mesh.M.n.z == 1});
    // S goes in before the averaging, so contact energy counts in the same sum as the cells'.
    if (mesh.GetMeshExchangeCoupling()) CalculateExchangeCoupling(S, bulk_coupling);
    energy = average_energy(mesh, S);
    return energy;
}

double DMExchange::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    return dmi_loops::energy_change(*owner_mesh, BulkForm{owner_mesh->M.n.z == 1}, spin_index, Mnew);
}
