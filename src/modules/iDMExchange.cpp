/*
 * Computes the combined exchange and interfacial DMI field and its energy by giving the shared
 * loops in dmi_loops a small form object with the interfacial formulas. UpdateField runs the loop
 * over the mesh, adds the coupling across contacts and then averages the energy sum, while
 * GetEnergyChange uses the same form for a single trial moment.
 */
#include "modules/iDMExchange.h"

#include "modules/iDMExchangeCUDA.h"
#include "modules/DMExchangeLoops.h"
#include "modules/iDMExchangeCell.h"

namespace {

// the interfacial form: surface condition at the x and y faces only
struct InterfacialForm {
    static constexpr bool directional = false;
    static constexpr bool bulk = false;

    bool interior(int32_t f) const { return dmi_loops::inplane_interior(f); }
    DBL3 dmi(const DBL33& G, const DBL3&) const { return dmi_cell::dmi(G); }
    DBL33 bmatrix(double k, const DBL3& V, const DBL3&) const { return dmi_cell::bmatrix_interfacial(k, V); }
    // both in-plane neighbours exist: the four derivatives are central differences
    DBL3 dmi_interior(const VEC_VC<DBL3>& M, int idx, const DBL3&) const
    {
        // Valid only where interior() holds: idx ± 1 and idx ± nx are read without a check.
        const int nx = static_cast<int>(M.n.x);
        const DBL3 &xp = M[idx + 1], &xm = M[idx - 1], &yp = M[idx + nx], &ym = M[idx - nx];
        // The neighbours lie two cells apart, hence 0.5/h: a difference of 0.2 with h.x = 2 gives
        // a derivative of 0.05.
        const double ax = 0.5 / M.h.x, ay = 0.5 / M.h.y;
        return DBL3((xp.z - xm.z) * ax, (yp.z - ym.z) * ay, -(xp.x - xm.x) * ax - (yp.y - ym.y) * ay);
    }
};

double interfacial_coupling(int c, int c2, const DBL3& position, const DBL3& stencil, const DBL3& hshift, Mesh& primary,
                            Mesh& secondary)
{
    return dmi_loops::coupling(c, c2, position, stencil, hshift, primary, secondary,
                               dmi_cell::face_correction_interfacial<double>);
}

}  // namespace

iDMExchange::iDMExchange(Mesh* pMesh) : LocalModule(pMesh, "iDMExchange"), ExchangeBase(pMesh), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord iDMExchange::Initialize()
{
    ErrorRecord error(class_name);
    error = ExchangeBase::Initialize();
    dmi_loops::initialize_display(*this, *owner_mesh, error, MOD_IDMEXCHANGE);
    return error;
}

ErrorRecord iDMExchange::CreateCUDAModule() { return create_twin<iDMExchangeCUDA>(this); }

double iDMExchange::UpdateField()
{
    Mesh& mesh = *owner_mesh;
    const int type = mesh.GetMeshType();
    if (type != MESHTYPE_FERROMAGNETIC && type != MESHTYPE_ANTIFERROMAGNETIC) return energy = 0.0;
    double S = dmi_loops::update(mesh, *this, InterfacialForm());
    // The coupling works on the same sum S, so it has to run before the average is taken.
    if (mesh.GetMeshExchangeCoupling()) CalculateExchangeCoupling(S, interfacial_coupling);
    energy = average_energy(mesh, S);
    return energy;
}

double iDMExchange::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    return dmi_loops::energy_change(*owner_mesh, InterfacialForm(), spin_index, Mnew);
}
