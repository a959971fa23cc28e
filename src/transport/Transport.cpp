#include "transport/Transport.h"

#include <algorithm>
#include <cmath>

#include "core/CellThreads.h"
#include "core/ConfigChange.h"
#include "core/VEC_shapes.h"
#include "meshes/Mesh.h"
#include "meshes/MeshOwner.h"
#include "meshes/SimulationSharedData.h"
#include "transport/STransport.h"
#include "transport/TransportCell.h"
#include "transport/TransportCUDA.h"
#include "meshes/MeshCUDA.h"
#include "gpu/cuVEC_VC.h"

namespace {

// the messages on which the electric grid is fitted again and the arrays resized
bool resizing_message(int cfgMessage)
{
    switch (cfgMessage) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHSHAPE:
    case CONFIGCHANGE_MESHRECT:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED:
        return true;
    default:
        return false;
    }
}

// cells along one axis: extent / cell size rounded half away from zero, at least 2
size_t electric_cells(double extent, double hc)
{
    const double r = std::round(extent / hc);
    if (!(r >= 2.0)) return 2;
    if (!(r < 2147483647.0)) return 2147483647;
    return static_cast<size_t>(r);
}

}  // namespace

Transport::Transport(Mesh* pMesh_)
    : ProgramState<Transport, std::tuple<>, std::tuple<>>(this, {}), pMesh(pMesh_), pSMesh(pMesh_->pSMesh)
{
    UpdateSpinSolverKind();
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    // with the GPU enabled the twin is made at once
    if (SimulationSharedData::cudaEnabled && !error_on_create.error_code) error_on_create = SetGPUState(true);
}

ErrorRecord Transport::CreateCUDAModule()
{
    ErrorRecord error("Transport");
    if (!pMesh->pMeshCUDA) return error;
    return make_twin<TransportCUDA>(error, pMesh->pMeshCUDA, this);
}

TransportCUDA* Transport::twin() const { return static_cast<TransportCUDA*>(pModuleCUDA); }

Transport::~Transport()
{
    // the mesh's electric arrays exist only while this module does
    pMesh->V.clear();
    pMesh->elC.clear();
    pMesh->E.clear();
    pMesh->S.clear();
}

void Transport::UpdateSpinSolverKind()
{
    const bool sa = pSMesh && pSMesh->IsSAEquation();
    if (!sa) {
        spinSolverKind = SPINSOLVE_NONE;
        return;
    }
    switch (pMesh->GetMeshType()) {
    case MESHTYPE_FERROMAGNETIC:
    case MESHTYPE_DIPOLE: spinSolverKind = SPINSOLVE_FERROMAGNET; break;
    case MESHTYPE_METAL: spinSolverKind = SPINSOLVE_NORMALMETAL; break;
    case MESHTYPE_INSULATOR: spinSolverKind = SPINSOLVE_INSULATOR; break;
    case MESHTYPE_ANTIFERROMAGNETIC: spinSolverKind = SPINSOLVE_NONE; break;
    default: break;
    }
}

bool Transport::IsChargePumping() const
{
    return spinSolverKind == SPINSOLVE_FERROMAGNET && transport_cell::nonzero(pMesh->cpump_eff.value_at_0K);
}

bool Transport::NeedsFixedSource_V() const
{
    return spinSolverKind == SPINSOLVE_FERROMAGNET &&
           (transport_cell::nonzero(pMesh->betaD.value_at_0K) || transport_cell::nonzero(pMesh->cpump_eff.value_at_0K));
}

bool Transport::NeedsFixedSource_S() const
{
    return spinSolverKind == SPINSOLVE_FERROMAGNET ||
           (spinSolverKind == SPINSOLVE_NORMALMETAL && transport_cell::nonzero(pMesh->SHA.value_at_0K));
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Configuration

bool Transport::size_electric_arrays(bool shape)
{
    Mesh& mesh = *pMesh;
    const DBL3 size = mesh.meshRect.size();
    mesh.n_e = SZ3(electric_cells(size.x, mesh.h_e.x), electric_cells(size.y, mesh.h_e.y), electric_cells(size.z, mesh.h_e.z));
    mesh.h_e = DBL3(size.x / mesh.n_e.x, size.y / mesh.n_e.y, size.z / mesh.n_e.z);
    const DBL3 h_e = mesh.h_e;
    const Rect& rect = mesh.meshRect;
    const double sigma0 = mesh.elecCond.current_value;

    // A new conductivity, and one on a new electric grid, takes the mesh's shape (M's, or that a
    // mesh without M keeps), whichever came first, the cut or the module; a shape edit assigns it
    // again (M's shape, or its own as just edited in a mesh without M).
    bool ok = true;
    if (!mesh.elC.linear_size()) ok = mesh.assign_with_mesh_shape(mesh.elC, h_e, sigma0);
    else if (!shape) ok = mesh.resize_with_mesh_shape(mesh.elC, h_e);
    else if (mesh.M.linear_size()) ok = mesh.elC.assign_with_shape(h_e, rect, sigma0, mesh.M);
    else ok = mesh.elC.assign(h_e, rect, sigma0);
    if (ok) {
        if (mesh.V.linear_size() && !shape) ok = mesh.V.resize_with_shape(h_e, rect, mesh.elC);
        else ok = mesh.V.assign_with_shape(h_e, rect, 0.0, mesh.elC);
    }
    if (ok) {
        if (mesh.E.linear_size() && !shape) ok = mesh.E.resize_with_shape(h_e, rect, mesh.elC);
        else ok = mesh.E.assign_with_shape(h_e, rect, DBL3(), mesh.elC);
    }
    return ok;
}

bool Transport::size_spin_accumulation(bool previous_ok, bool shape)
{
    Mesh& mesh = *pMesh;
    if (previous_ok && spinSolverKind != SPINSOLVE_NONE) {
        if (mesh.S.linear_size() && !shape) return mesh.S.resize_with_shape(mesh.h_e, mesh.meshRect, mesh.elC);
        return mesh.S.assign_with_shape(mesh.h_e, mesh.meshRect, DBL3(), mesh.elC);
    }
    mesh.S.clear();
    spinDisplay.clear();
    return previous_ok;
}

ErrorRecord Transport::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error("Transport");
    Uninitialize();
    UpdateSpinSolverKind();

    if (IsChargePumping()) {
        if (!dM_dt.assign_with_shape(pMesh->h, pMesh->meshRect, DBL3(), pMesh->M)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    else dM_dt.clear();

    bool ok = true;
    if (resizing_message(cfgMessage)) {
        // the device holds the live arrays: the CPU resizes them from their present values
        if (twin()) twin()->pull_arrays(true);
        const bool shape = cfgMessage == CONFIGCHANGE_MESHSHAPE;
        ok = size_electric_arrays(shape);
        ok = size_spin_accumulation(ok, shape);
    }
    else if (cfgMessage == CONFIGCHANGE_EQUATION) ok = size_spin_accumulation(true, false);

    if (!ok) {
        pMesh->S.clear();
        spinDisplay.clear();
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    UpdateConductivityUniformity();
    if (pModuleCUDA) error = pModuleCUDA->UpdateConfiguration(cfgMessage);
    return error;
}

ErrorRecord Transport::Initialize()
{
    ErrorRecord error("Transport");
    if (IsChargePumping()) {
        // (dM/dt of the last solve kept while it has the cells of M: the charge current read from
        // it stays, and the next solve forms it afresh)
        const bool kept = dM_dt.linear_size() && dM_dt.linear_size() == pMesh->M.linear_size() &&
                          dM_dt.resize_with_shape(pMesh->h, pMesh->meshRect, pMesh->M);
        if (!kept && !dM_dt.assign_with_shape(pMesh->h, pMesh->meshRect, DBL3(), pMesh->M)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    else dM_dt.clear();

    if (pSMesh && pSMesh->IsSAEquation()) {
        if (NeedsFixedSource_V()) {
            // (the fixed source of the last solve kept while it has the electric cells: the
            // potential held is the solution of the equation with it, whose imbalance a read of
            // the current measures; the next solve forms it afresh)
            const bool kept = fixedSource_V.linear_size() == pMesh->V.linear_size() && fixedSource_V.h == pMesh->h_e &&
                              fixedSource_V.rect == pMesh->meshRect;
            if (!kept && !fixedSource_V.assign(pMesh->h_e, pMesh->meshRect, 0.0)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        }
        else fixedSource_V.clear();
        if (NeedsFixedSource_S()) {
            if (!fixedSource_S.assign(pMesh->h_e, pMesh->meshRect, DBL3())) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        }
        else fixedSource_S.clear();
    }
    else {
        fixedSource_V.clear();
        fixedSource_S.clear();
        topoFactor_V.clear();
    }
    initialized = true;
    return error;
}

double Transport::UpdateField()
{
    // (a read at rest keeps the conductivity the state holds: the current it gives stays)
    if (!SimulationSharedData::static_transport_solver && !SimulationSharedData::disabled_transport_solver && pSMesh &&
        pSMesh->IsTimeStepComplete() && !pSMesh->IsFieldsReadAtRest())
        CalculateElectricalConductivity(false);
    return 0.0;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Conductivity and field

void Transport::UpdateConductivityUniformity()
{
    const VEC_VC<double>& elC = pMesh->elC;
    const int N = static_cast<int>(elC.linear_size());
    if (N == 0 || elC.ngbrFlags.size() != static_cast<size_t>(N)) {
        uniform_conductivity = false;
        return;
    }
    int first = -1;
    for (int idx = 0; idx < N && first < 0; idx++)
        if (elC.is_not_empty(idx)) first = idx;
    if (first < 0) {
        uniform_conductivity = true;
        return;
    }
    const double v0 = elC[first];
    int differing = 0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N)) reduction(+ : differing)
    for (int idx = 0; idx < N; idx++)
        if (elC.is_not_empty(idx) && elC[idx] != v0) differing++;
    uniform_conductivity = differing == 0;
}

void Transport::CalculateElectricalConductivity(bool force)
{
    Mesh& mesh = *pMesh;
    // while on the device the conductivity is formed there, from the device's M, E and Temp
    if (twin()) {
        if (twin()->CalculateElectricalConductivity(force) && pSMesh) pSMesh->CallOnModuleOfType(&STransport::FlagRecalculation);
        return;
    }
    VEC_VC<double>& elC = mesh.elC;
    const int N = static_cast<int>(elC.linear_size());

    if (mesh.M.linear_size() && transport_cell::nonzero(mesh.amrPercentage.current_value)) {
        const auto sigma_c = mesh.cell_parameter_ecoarse(mesh.elecCond);
        const auto amr_c = mesh.cell_parameter_ecoarse(mesh.amrPercentage);
        const VEC_VC<DBL3>& M = mesh.M;
        const VEC_VC<DBL3>& E = mesh.E;
        const int nx = static_cast<int>(elC.n.x), ny = static_cast<int>(elC.n.y);
        const DBL3 ratio(elC.h.x / M.h.x, elC.h.y / M.h.y, elC.h.z / M.h.z);
        const int mx = static_cast<int>(M.n.x), my = static_cast<int>(M.n.y), mz = static_cast<int>(M.n.z);
        const bool same_E = E.linear_size() == elC.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int idx = 0; idx < N; idx++) {
            if (!elC.is_not_empty(idx)) continue;
            const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
            const int mi = std::min(static_cast<int>((i + 0.5) * ratio.x), mx - 1);
            const int mj = std::min(static_cast<int>((j + 0.5) * ratio.y), my - 1);
            const int mk = std::min(static_cast<int>((k + 0.5) * ratio.z), mz - 1);
            const DBL3 m = M[mi + mx * (mj + my * mk)];
            const DBL3 J = same_E ? E[idx] * elC[idx] : DBL3();
            elC[idx] = transport_cell::amr_conductivity(sigma_c(idx), amr_c(idx), m, J);
        }
    }
    else if (force || (mesh.elecCond.is_tdep() && mesh.Temp.linear_size())) {
        const auto sigma_c = mesh.cell_parameter_ecoarse(mesh.elecCond);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int idx = 0; idx < N; idx++)
            if (elC.is_not_empty(idx)) elC[idx] = sigma_c(idx);
    }
    else return;

    UpdateConductivityUniformity();
    if (pSMesh) pSMesh->CallOnModuleOfType(&STransport::FlagRecalculation);
}

void Transport::CalculateElectricField()
{
    if (twin()) {
        twin()->CalculateElectricField();
        return;
    }
    Mesh& mesh = *pMesh;
    VEC_VC<DBL3>& E = mesh.E;
    const VEC_VC<double>& V = mesh.V;
    const int N = static_cast<int>(E.linear_size());
    if (N == 0 || V.linear_size() != E.linear_size()) return;
    if (spinSolverKind == SPINSOLVE_NORMALMETAL && transport_cell::nonzero(mesh.iSHA.value_at_0K) && mesh.S.linear_size() == V.linear_size()) {
        // the inverse spin Hall effect enters at the boundaries: the normal derivative there
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int idx = 0; idx < N; idx++) E[idx] = V.is_not_empty(idx) ? V.grad_nneu(idx, bdiff_V(idx)) * -1.0 : DBL3();
        return;
    }
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) E[idx] = V.is_not_empty(idx) ? V.grad_neu(idx) * -1.0 : DBL3();
}

double Transport::ChargePoissonRHS(int idx) const
{
    const Mesh& mesh = *pMesh;
    return transport_cell::charge_rhs(mesh.V.grad_neu(idx), mesh.elC.grad_sided(idx), mesh.elC[idx]);
}

namespace {

// use(rhs) with rhs the charge equation's right-hand side at a cell (ChargePoissonRHS): V has the
// shape of elC, so a cell with both V neighbours along every axis has both elC neighbours too, and
// takes the central differences of both inline
template <typename Use>
decltype(auto) with_charge_rhs(const VEC_VC<double>& V, const VEC_VC<double>& elC, Use&& use)
{
    const int32_t* flags = V.ngbrFlags.data();
    const double* v = V.data();
    const double* s = elC.data();
    const int sy = static_cast<int>(V.n.x), sz = static_cast<int>(V.n.x * V.n.y);
    const DBL3 c(0.25 / (V.h.x * V.h.x), 0.25 / (V.h.y * V.h.y), 0.25 / (V.h.z * V.h.z));
    auto boundary = [&V, &elC](int idx) __attribute__((noinline)) { return transport_cell::charge_rhs(V.grad_neu(idx), elC.grad_sided(idx), elC[idx]); };
    return use([&](int idx) __attribute__((always_inline)) {
        if (vc_detail::is_interior(flags[idx]))
            return transport_cell::charge_rhs_interior(DBL3(v[idx + 1] - v[idx - 1], v[idx + sy] - v[idx - sy], v[idx + sz] - v[idx - sz]),
                                                       DBL3(s[idx + 1] - s[idx - 1], s[idx + sy] - s[idx - sy], s[idx + sz] - s[idx - sz]), c,
                                                       s[idx]);
        return boundary(idx);
    });
}

}  // namespace

DBL2 Transport::IterateChargeSolver_SOR(double damping)
{
    VEC_VC<double>& V = pMesh->V;
    const VEC_VC<double>& elC = pMesh->elC;
    if (HasContactFaces() && contactWeights.size() == contactFaces.links.size()) {
        const ContactTerms<double, double> contact = contact_terms();
        if (uniform_conductivity) return V.IteratePoisson_SOR_contact([](int) { return 0.0; }, damping, contact);
        if (elC.linear_size() != V.linear_size() || elC.ngbrFlags.size() != V.ngbrFlags.size()) return DBL2();
        return with_charge_rhs(V, elC, [&](const auto& rhs) { return V.IteratePoisson_SOR_contact(rhs, damping, contact); });
    }
    if (uniform_conductivity) return V.IteratePoisson_SOR_inline([](int) { return 0.0; }, damping);
    if (elC.linear_size() != V.linear_size() || elC.ngbrFlags.size() != V.ngbrFlags.size()) return DBL2();
    return with_charge_rhs(V, elC, [&](const auto& rhs) { return V.IteratePoisson_SOR_inline(rhs, damping); });
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Contact faces

void Transport::SetContactFaces(ContactFaces faces)
{
    contactFaces = std::move(faces);
    contactGeneration++;
    contactArrays.take(contactFaces);
    contactWeights.clear();
    contactPotentials.clear();
    contactStepsTaken = false;
}

bool Transport::RefreshContactWeights(const std::vector<Transport*>& meshes)
{
    contactWeights.clear();
    contactPotentials.assign(meshes.size(), nullptr);
    if (!HasContactFaces()) return true;
    for (size_t g = 0; g < meshes.size(); g++) {
        const Mesh& m = *meshes[g]->pMesh;
        if (m.V.linear_size() == 0 || m.elC.linear_size() != m.V.linear_size()) return false;
        contactPotentials[g] = m.V.data();
    }
    const VEC_VC<double>& V = pMesh->V;
    const VEC_VC<double>& elC = pMesh->elC;
    if (elC.linear_size() != V.linear_size()) return false;
    const PoissonWeights<double> pw = poisson_weights(V.h.x, V.h.y, V.h.z, 1.0);
    const double vol = V.h.x * V.h.y * V.h.z;
    const size_t L = contactFaces.links.size();
    contactWeights.resize(L);
    contactOffsetSelf.resize(L);
    contactOffsetOther.resize(L);
    contactShift.assign(L, 0.0);
    for (size_t l = 0; l < L; l++) {
        const ContactLink& c = contactFaces.links[l];
        const VEC_VC<double>& Vo = meshes[c.other_grid]->pMesh->V;
        contactOffsetSelf[l] = c.centre - (V.rect.s + V.cellidx_to_position(c.cell));
        contactOffsetOther[l] = c.centre - (Vo.rect.s + Vo.cellidx_to_position(c.other_cell));
        // (in the plane only: along the normal the half-widths are in the conductance)
        double* ds[3] = {&contactOffsetSelf[l].x, &contactOffsetSelf[l].y, &contactOffsetSelf[l].z};
        double* dos[3] = {&contactOffsetOther[l].x, &contactOffsetOther[l].y, &contactOffsetOther[l].z};
        *ds[c.axis] = 0.0;
        *dos[c.axis] = 0.0;
        const double s_self = elC[c.cell], s_other = meshes[c.other_grid]->pMesh->elC[c.other_cell];
        const double G = contact_face_conductance(c.area, c.d_self, s_self, c.d_other, s_other);
        contactWeights[l] = G > 0.0 ? G * pw.hmax2 / (s_self * vol) : 0.0;
    }
    return true;
}

ContactTerms<double, double> Transport::contact_terms() const
{
    ContactTerms<double, double> t{};
    t.nx = contactArrays.nx, t.ny = contactArrays.ny, t.nz = contactArrays.nz;
    for (int f = 0; f < 6; f++) t.face_base[f] = contactArrays.face_base[f];
    t.offsets = contactArrays.offsets.data();
    t.other_grid = contactArrays.other_grid.data();
    t.other_cell = contactArrays.other_cell.data();
    t.weight = contactWeights.data();
    t.others = contactPotentials.data();
    t.shift = contactShift.size() == contactWeights.size() ? contactShift.data() : nullptr;
    return t;
}

void Transport::RefreshContactShifts(const std::vector<Transport*>& meshes)
{
    const size_t L = contactFaces.links.size();
    if (contactShift.size() != L || contactOffsetSelf.size() != L) return;
    const VEC_VC<double>& V = pMesh->V;
    // The two-point current between cells whose centres lie apart along the plane, taken between
    // the two sides' values at the face's centre: exact for a potential linear in the plane (a
    // current along a contact between layers of unequal cells makes none across it). Both sides
    // of a face take the same difference, so what leaves one cell enters the other.
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(static_cast<int>(L)))
    for (int l = 0; l < static_cast<int>(L); l++) {
        const ContactLink& c = contactFaces.links[l];
        const DBL3& ds = contactOffsetSelf[l];
        const DBL3& dob = contactOffsetOther[l];
        double sh = 0.0;
        if (ds.x != 0.0 || ds.y != 0.0 || ds.z != 0.0) sh -= V.grad_neu(c.cell) * ds;
        if (dob.x != 0.0 || dob.y != 0.0 || dob.z != 0.0) sh += meshes[c.other_grid]->pMesh->V.grad_neu(c.other_cell) * dob;
        contactShift[l] = sh;
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Contact callbacks

double Transport::CMBND_FluxSource_Sec(DBL3, DBL3, DBL3) const { return 0.0; }
double Transport::CMBND_FluxSource_Pri(int, int, DBL3) const { return 0.0; }

double Transport::CMBND_Coefficient_Sec(DBL3 relpos, DBL3 shift, DBL3 stencil) const
{
    const VEC_VC<double>& elC = pMesh->elC;
    return 0.5 * elC.weighted_average(relpos + shift, stencil) - 1.5 * elC.weighted_average(relpos, stencil);
}

double Transport::CMBND_Coefficient_Pri(int cell1, int cell2) const
{
    const VEC_VC<double>& elC = pMesh->elC;
    return 0.5 * elC[cell2] - 1.5 * elC[cell1];
}

double Transport::CMBND_SecondDerivative_Sec(DBL3 relpos, DBL3, DBL3) const
{
    const VEC_VC<double>& V = pMesh->V;
    auto axis = [](double p, double hc, size_t n) {
        const double f = p / hc;
        const double c = std::floor(f + std::min(std::fabs(f) * 1e-7, 1e-4));
        return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(n) - 1.0));
    };
    const int i = axis(relpos.x, V.h.x, V.n.x), j = axis(relpos.y, V.h.y, V.n.y), k = axis(relpos.z, V.h.z, V.n.z);
    return ChargePoissonRHS(V.index(i, j, k));
}

double Transport::CMBND_SecondDerivative_Pri(int cell, DBL3) const { return ChargePoissonRHS(cell); }

//////////////////////////////////////////////////////////////////////////////////////////////////
// Electrodes

bool Transport::SetElectrodePotential(Rect electrode_rect, double potential)
{
    // the face and its cells decided once, in double, and set on the host array and on the
    // device's alike: both hold the potential on the same cells, which both count
    transport_cell::ElectrodeFace f;
    if (!electrode_face(electrode_rect, f)) return true;
    const int face = f.dirichlet_side();
    const Box cells = f.cells();
    bool ok = pMesh->V.set_dirichlet_face(face, cells, potential);
    if (twin() && !pMesh->pMeshCUDA->V.is_null())
        ok = cuVEC_VC<float>::set_dirichlet_face(pMesh->pMeshCUDA->V.dev(), face, cuBox(cells), static_cast<float>(potential)) && ok;
    return ok;
}

void Transport::ClearElectrodePotentials()
{
    pMesh->V.clear_dirichlet_flags();
    if (twin() && !pMesh->pMeshCUDA->V.is_null()) cuVEC_VC<float>::clear_dirichlet_flags(pMesh->pMeshCUDA->V.dev());
}

std::vector<transport_cell::ElectrodeFace> Transport::ElectrodeFaces(Rect electrode_rect, const std::vector<Rect>& later) const
{
    std::vector<transport_cell::ElectrodeFace> faces = WholeElectrodeFace(electrode_rect);
    // each later electrode's cells on the same face cut out of every piece (a piece less a box of
    // cells: up to four pieces, the rows below and above the box and the cells beside it)
    for (const Rect& r : later) {
        if (faces.empty()) break;
        for (const transport_cell::ElectrodeFace& g : WholeElectrodeFace(r)) {
            std::vector<transport_cell::ElectrodeFace> cut;
            for (const transport_cell::ElectrodeFace& f : faces) {
                const int a1 = std::max(f.s1, g.s1), e1 = std::min(f.s1 + f.n1, g.s1 + g.n1);
                const int a2 = std::max(f.s2, g.s2), e2 = std::min(f.s2 + f.n2, g.s2 + g.n2);
                if (g.axis != f.axis || g.plus != f.plus || a1 >= e1 || a2 >= e2) {
                    cut.push_back(f);
                    continue;
                }
                auto piece = [&](int s1, int n1, int s2, int n2) {
                    if (n1 <= 0 || n2 <= 0) return;
                    transport_cell::ElectrodeFace p = f;
                    p.s1 = s1, p.n1 = n1, p.s2 = s2, p.n2 = n2;
                    cut.push_back(p);
                };
                piece(f.s1, f.n1, f.s2, a2 - f.s2);
                piece(f.s1, f.n1, e2, f.s2 + f.n2 - e2);
                piece(f.s1, a1 - f.s1, a2, e2 - a2);
                piece(e1, f.s1 + f.n1 - e1, a2, e2 - a2);
            }
            faces = std::move(cut);
        }
    }
    return faces;
}

bool Transport::electrode_face(Rect electrode_rect, transport_cell::ElectrodeFace& f) const
{
    // The face the electrode's potential is set on (VEC_VC::dirichlet_face_of): the intersection
    // with the mesh flat along an axis (the first, x, y, z) and lying on a face of the mesh there,
    // covering an area of it; its cells the layer one cell deep from that face. Anywhere else
    // (inside the mesh, not flat, or touching the mesh only along an edge) the electrode holds no
    // potential here: no face.
    const VEC_VC<double>& V = pMesh->V;
    int face = 0;
    Box box;
    if (!V.linear_size() || !V.dirichlet_face_of(electrode_rect, face, box)) return false;
    f = transport_cell::ElectrodeFace::of_box(face, box, VAL3<int>(static_cast<int>(V.n.x), static_cast<int>(V.n.y), static_cast<int>(V.n.z)),
                                              V.h);
    return f.n1 > 0 && f.n2 > 0 && f.layer_in(box);
}

std::vector<transport_cell::ElectrodeFace> Transport::WholeElectrodeFace(Rect electrode_rect) const
{
    std::vector<transport_cell::ElectrodeFace> faces;
    if (pMesh->elC.linear_size() != pMesh->V.linear_size()) return faces;
    transport_cell::ElectrodeFace f;
    if (electrode_face(electrode_rect, f)) faces.push_back(f);
    return faces;
}

namespace {

// the Dirichlet values of the face of an electrode face in V (null without them)
const double* face_values(const VEC_VC<double>& V, const transport_cell::ElectrodeFace& f)
{
    const std::vector<double>* d[6] = {&V.dirichlet_nx, &V.dirichlet_px, &V.dirichlet_ny, &V.dirichlet_py, &V.dirichlet_nz, &V.dirichlet_pz};
    const std::vector<double>& v = *d[f.dirichlet_side()];
    return v.size() == static_cast<size_t>(f.dirichlet_count()) ? v.data() : nullptr;
}

}  // namespace

std::pair<int, double> Transport::ElectrodeContact(Rect electrode_rect, const std::vector<Rect>& later) const
{
    const VEC_VC<double>& V = pMesh->V;
    const VEC_VC<double>& elC = pMesh->elC;
    int cells = 0;
    double conductance = 0.0;
    if (V.ngbrFlags2.size() != V.linear_size() || V.ngbrFlags.size() != V.linear_size()) return {0, 0.0};
    for (const transport_cell::ElectrodeFace& f : ElectrodeFaces(electrode_rect, later)) {
        if (!face_values(V, f)) continue;
        for (int t = 0; t < f.faces(); t++) {
            const int c = f.cell(t);
            if (!f.holds_potential(V.ngbrFlags[c], V.ngbrFlags2[c])) continue;
            cells++;
            conductance += f.weight * elC[c];
        }
    }
    return {cells, conductance};
}

double Transport::CalculateElectrodeCurrent(Rect electrode_rect, const std::vector<Rect>& later)
{
    const std::vector<transport_cell::ElectrodeFace> faces = ElectrodeFaces(electrode_rect, later);
    // on the device, from its potential, flags and conductivity
    if (twin()) return twin()->CalculateElectrodeCurrent(faces);
    const VEC_VC<double>& V = pMesh->V;
    const VEC_VC<double>& elC = pMesh->elC;
    if (V.ngbrFlags2.size() != V.linear_size() || V.ngbrFlags.size() != V.linear_size()) return 0.0;
    double current = 0.0;
    for (const transport_cell::ElectrodeFace& f : faces) {
        const double* D = face_values(V, f);
        if (!D) continue;
        const int faces = f.faces();
        const int* flags = V.ngbrFlags.data();
        const int* flags2 = V.ngbrFlags2.data();
        double sum = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(faces)) reduction(+ : sum)
        for (int t = 0; t < faces; t++) {
            const int c = f.cell(t);
            if (f.holds_potential(flags[c], flags2[c])) sum += transport_cell::electrode_cell_current(elC[c], V[c], D[f.dirichlet_index(t)]);
        }
        current += sum * f.weight;
    }
    return current;
}

namespace {

// The current (A) the potential V leaves unbalanced in its cells, summed in magnitude: per cell
// with an equation of the SOR pass (the same stencil, right-hand side and boundary values), the
// imbalance of that equation (transport_cell::CellImbalance) as a current. With contact terms a
// composite-media cell's equation takes its contact faces; without, such cells are written by
// the contact step after every pass and add none of their own.
template <bool nneu, typename RHS, typename BDiff, typename Contact = vc_detail::NoContact>
double unbalanced_current(const VEC_VC<double>& V, const VEC_VC<double>& elC, const RHS& rhs, const BDiff& bdiff, const Contact& contact = {})
{
    const int N = static_cast<int>(V.linear_size());
    if (!N || V.ngbrFlags.size() != static_cast<size_t>(N) || elC.linear_size() != static_cast<size_t>(N)) return 0.0;
    VCView<double, double> view = vc_view(V);
    if (V.ngbrFlags2.size() != static_cast<size_t>(N)) view.flags2 = nullptr;
    const PoissonWeights<double> pw = poisson_weights(V.h.x, V.h.y, V.h.z, 1.0);
    const double scale = V.h.x * V.h.y * V.h.z / pw.hmax2;
    const transport_cell::CellImbalance<double> imbalance{V.data()};
    const int32_t* flags = V.ngbrFlags.data();
    const double* sigma = elC.data();
    double sum = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N)) reduction(+ : sum)
    for (int idx = 0; idx < N; idx++) {
        double r = 0.0;
        if (poisson_sor_update<nneu>(view, idx, flags[idx], pw, rhs, bdiff, r, imbalance, contact))
            sum += transport_cell::unbalanced_cell_current(r, sigma[idx], scale);
    }
    return sum;
}

}  // namespace

double Transport::UnbalancedCurrent(bool spin_form) const
{
    const Mesh& mesh = *pMesh;
    const VEC_VC<double>& V = mesh.V;
    const VEC_VC<double>& elC = mesh.elC;
    auto none = [](int) { return DBL3(); };
    const bool faces = HasContactFaces() && contactWeights.size() == contactFaces.links.size();
    if (spin_form && spinSolverKind != SPINSOLVE_NONE) {
        // the right-hand side and boundary values the spin form's pass of V takes
        auto imbalance = [&]<bool nneu>(const auto& rhs, const auto& bd) {
            return faces ? unbalanced_current<nneu>(V, elC, rhs, bd, contact_terms()) : unbalanced_current<nneu>(V, elC, rhs, bd);
        };
        if (spinSolverKind != SPINSOLVE_FERROMAGNET && transport_cell::nonzero(mesh.iSHA.current_value))
            return imbalance.template operator()<true>([this](int idx) { return SpinChargePoissonRHS(idx); }, [this](int idx) { return bdiff_V(idx); });
        const bool metal_ish = spinSolverKind == SPINSOLVE_NORMALMETAL && transport_cell::nonzero(mesh.iSHA.value_at_0K);
        const bool topo = topoFactor_V.linear_size() == V.linear_size();
        const bool fixed = fixedSource_V.linear_size() == V.linear_size();
        if (metal_ish || topo || fixed) {
            if (!metal_ish && !topo && uniform_conductivity) {
                const double* fs = fixedSource_V.data();
                return imbalance.template operator()<false>([fs](int idx) { return fs[idx]; }, none);
            }
            return imbalance.template operator()<false>([this](int idx) { return SpinChargePoissonRHS(idx); }, none);
        }
    }
    if (faces) {
        const ContactTerms<double, double> contact = contact_terms();
        if (uniform_conductivity) return unbalanced_current<false>(V, elC, [](int) { return 0.0; }, none, contact);
        if (elC.linear_size() != V.linear_size() || elC.ngbrFlags.size() != V.ngbrFlags.size()) return 0.0;
        return with_charge_rhs(V, elC, [&](const auto& rhs) { return unbalanced_current<false>(V, elC, rhs, none, contact); });
    }
    if (uniform_conductivity) return unbalanced_current<false>(V, elC, [](int) { return 0.0; }, none);
    if (elC.linear_size() != V.linear_size() || elC.ngbrFlags.size() != V.ngbrFlags.size()) return 0.0;
    return with_charge_rhs(V, elC, [&](const auto& rhs) { return unbalanced_current<false>(V, elC, rhs, none); });
}

void Transport::MoveMeshShift(double x_shift)
{
    Mesh& mesh = *pMesh;
    const Rect& r0 = mesh.meshRect;
    const double length = r0.e.x - r0.s.x;
    const Rect r(DBL3(r0.s.x + 0.1 * length, r0.s.y, r0.s.z), DBL3(r0.e.x - 0.1 * length, r0.e.y, r0.e.z));
    // while on the device its conductivity and spin accumulation are the live ones: shifted here
    // and given back
    if (twin()) twin()->pull_arrays(true);
    mesh.elC.shift_x(x_shift, r);
    if (mesh.S.linear_size()) mesh.S.shift_x(x_shift, r);
    UpdateConductivityUniformity();
    if (twin()) (void)(twin()->push_arrays() && twin()->refresh_record());
    if (pSMesh) pSMesh->CallOnModuleOfType(&STransport::FlagRecalculation);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Display quantities

VEC_VC<DBL3>& Transport::GetChargeCurrent()
{
    Mesh& mesh = *pMesh;
    const VEC_VC<double>& V = mesh.V;
    const VEC_VC<double>& elC = mesh.elC;
    const VEC_VC<DBL3>& E = mesh.E;
    if (!V.linear_size()) {
        chargeCurrentDisplay.clear();
        return chargeCurrentDisplay;
    }
    if (!chargeCurrentDisplay.assign_with_shape(mesh.h_e, mesh.meshRect, DBL3(), V)) {
        chargeCurrentDisplay.clear();
        return chargeCurrentDisplay;
    }
    // on the device: its current density of its arrays, brought here
    if (twin()) {
        cu_obj<cuVEC_VC<cuReal3>>* J = twin()->GetChargeCurrent();
        if (!J || !cuVEC<cuReal3>::copy_to_cpu(cuVEC_VC<cuReal3>::base(J->dev()), chargeCurrentDisplay)) chargeCurrentDisplay.set(DBL3());
        return chargeCurrentDisplay;
    }
    const int N = static_cast<int>(chargeCurrentDisplay.linear_size());
    if (N != static_cast<int>(elC.linear_size()) || N != static_cast<int>(E.linear_size())) return chargeCurrentDisplay;

    if (SimulationSharedData::disabled_transport_solver) {
        // a set current density: the stored field
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int idx = 0; idx < N; idx++) chargeCurrentDisplay[idx] = elC.is_not_empty(idx) ? E[idx] * elC[idx] : DBL3();
    }
    else if (spinSolverKind != SPINSOLVE_NONE) spin_charge_current();
    else {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int idx = 0; idx < N; idx++)
            chargeCurrentDisplay[idx] = V.is_not_empty(idx) ? V.grad_neu(idx) * -elC[idx] : DBL3();
    }
    return chargeCurrentDisplay;
}

DBL3 Transport::GetAverageChargeCurrent(Rect rel_rect, std::vector<ShapeSpec> shapes)
{
    // on the device: computed and averaged there, over the rectangle
    if (twin()) {
        cu_obj<cuVEC_VC<cuReal3>>* J = twin()->GetChargeCurrent();
        if (!J) return DBL3();
        const cuReal3 average = cuVEC_VC<cuReal3>::average_nonempty(J->dev(), cuRect(rel_rect));
        return DBL3(average.x, average.y, average.z);
    }
    VEC_VC<DBL3>& Jc = GetChargeCurrent();
    if (!Jc.linear_size()) return DBL3();
    if (!shapes.empty()) return shape_getaverage(Jc, shapes);
    return Jc.average_nonempty(rel_rect);
}
