#include "transport/STransportCUDA.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "core/ExtremeRule.h"
#include "meshes/SimulationSharedData.h"
#include "meshes/MeshOwner.h"
#include "meshes/MeshCUDA.h"
#include "transport/STransport.h"
#include "transport/Transport.h"
#include "transport/TransportCUDA.h"
#include "transport/TransportSpinSite.h"

namespace {

// The device iterates float potentials and spin accumulations: near a relative change of a few
// float spacings per iteration the rounding of the values alone keeps them moving, and the error
// stops falling. Below device_sor_floor an error that no longer falls ends the solve.
constexpr double device_sor_floor = STransport::device_sor_floor;
// the iterations without a new lowest error after which a solve whose lowest error lies below
// the floor ends: half the iterations it took to reach that lowest (a solve still converging
// finds a new low within far fewer), within these bounds
constexpr int shortest_floor_window = 8, longest_floor_window = 1000;

// The watch of a solve's errors for its end at the device's floor
struct FloorWatch {
    double lowest = std::numeric_limits<double>::infinity();
    int lowest_at = 0;
    // the largest error of the tests since the lowest: the band the values keep moving in
    double highest_since = 0.0;

    // the error err of the test at iteration it: true once the solve has stopped falling
    bool stalled(double err, int it)
    {
        if (err < lowest) {
            lowest = err;
            lowest_at = it;
            highest_since = err;
            return false;
        }
        highest_since = std::max(highest_since, err);
        if (!(lowest < device_sor_floor)) return false;
        return it - lowest_at >= std::clamp(lowest_at / 2, shortest_floor_window, longest_floor_window);
    }
};

// The iterations between two convergence tests: 1 after the first test, then twice the last
// gap up to this many, and never more than the fall of the error between the last two tests
// says it still needs to reach the tolerance (at its rate per iteration). A solve that is already
// converged (the usual case from one time step to the next) ends after its first passes as it
// would testing every iteration, a long one reads the maxima about once per this many
// iterations, and its end comes a few iterations after the one that converged.
constexpr int longest_test_interval = 16;

int next_test_interval(int last_interval, double err, double err_before, double tolerance)
{
    int interval = std::min(2 * last_interval, longest_test_interval);
    if (err_before > err && err > tolerance && err > 0.0 && tolerance > 0.0 && std::isfinite(err_before)) {
        // ln(err) falls by this per iteration
        const double rate = std::log(err_before / err) / last_interval;
        const double needed = std::ceil(std::log(err / tolerance) / rate);
        if (needed < interval) interval = std::max(1, static_cast<int>(needed));
    }
    return interval;
}

// A device solve: pass(maxima, parity) makes one iteration of every mesh, merging their largest
// change and value into pair parity of the device record maxima, then contacts() the continuity
// steps. The record is read (one copy) only at a convergence test: after min_passes iterations,
// then at the intervals above, and at the cap; the loop ends once a test finds the relative
// change at most tolerance, at the cap, or at the device's floor: once the error, below the
// floor, has stopped falling (FloorWatch), and at the first test when an earlier solve ended so
// without reaching this tolerance and this error lies within twice the band that solve's values
// kept moving in (the kept solution is at the floor already). A solve that ends by a stop of its
// fall leaves its floor in kept. The iterations into iterations; the error of the last test is
// returned (infinite when the record could not be had).
template <typename Pass, typename Contacts>
double solve_on_device(cu_obj<SorMaxima>& maxima, double tolerance, int min_passes, int max_iterations, SolveFloor& kept, int& iterations,
                       Pass&& pass, Contacts&& contacts)
{
    iterations = 0;
    double err = std::numeric_limits<double>::infinity();
    if (maxima.is_null()) return err;
    // both pairs zeroed by a fill launch (a copy from the host would wait for the device)
    static_assert(sizeof(SorMaxima) == 4 * sizeof(float));
    set_gpu_array(4, cu_ptr<float>(reinterpret_cast<float*>(maxima.dev().device_address())), 0.0f);
    FloorWatch watch;
    int parity = 0, next_test = std::max(min_passes, 1), interval = 0, last_test = 0;
    bool at_floor = false, kept_at_floor = false;
    do {
        pass(maxima.dev(), parity);
        contacts();
        iterations++;
        if (iterations == next_test || iterations >= max_iterations) {
            const SorMaxima m = get_gpu_value(maxima.dev());
            const double change = m.change[parity], value = m.value[parity];
            const double err_before = err;
            err = value > 0.0 ? change / value : change;
            kept_at_floor = interval == 0 && kept.lowest > tolerance && err <= 2.0 * kept.band;
            at_floor = watch.stalled(err, iterations) || kept_at_floor;
            interval = interval == 0 ? 1 : next_test_interval(iterations - last_test, err, err_before, tolerance);
            last_test = iterations;
            next_test = iterations + interval;
        }
        parity ^= 1;
    } while ((err > tolerance || iterations < min_passes) && iterations < max_iterations && !at_floor);
    if (at_floor && !kept_at_floor && err > tolerance)
        kept = SolveFloor{watch.lowest, std::min(std::max(kept.band, watch.highest_since), device_sor_floor)};
    return err;
}

} // namespace

STransportCUDA::STransportCUDA(STransport* pSTransport_) : pSTransport(pSTransport_)
{
    error_on_create = ErrorRecord(std::string("STransportCUDA"));
    if (!base_allocated() || sor_maxima.is_null()) {
        error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    error_on_create = UpdateConfiguration(0);
}

ErrorRecord STransportCUDA::Initialize()
{
    ErrorRecord error = pSTransport->Initialize();
    // (as the CPU module: one initialised for a read at rest is still to be initialised by the run)
    initialized = !error.error_code && pSTransport->initialized;
    return error;
}

ErrorRecord STransportCUDA::UpdateConfiguration(int /*cfgMessage*/)
{
    ErrorRecord error(std::string("STransportCUDA"));
    Uninitialize();
    // a new configuration has its own floor
    charge_floor = spin_floor = SolveFloor{};
    std::size_t largest = 0;
    for (const auto& list : pSTransport->contactLists)
        for (const CMBNDInfo& contact : list) largest = std::max(largest, TransportContactCUDA(contact).cells());
    // sized here, never in a step; kept when large enough
    if (largest > contact_scratch_size || (largest == 0 && contact_scratch_size == 0)) {
        if (!contact_scratch.resize(std::max<std::size_t>(largest, 1)) || !contact_scratch_S.resize(std::max<std::size_t>(largest, 1))) {
            contact_scratch_size = 0;
            return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        }
        contact_scratch_size = std::max<std::size_t>(largest, 1);
    }
    return error;
}

void STransportCUDA::UpdateField()
{
    // the drive and the solve as the CPU module makes them (its solve turns to this twin)
    (void)pSTransport->UpdateField();
    if (SimulationSharedData::static_transport_solver || SimulationSharedData::disabled_transport_solver) return;
    if (pSTransport->pSMesh && pSTransport->pSMesh->IsSAEquation()) CalculateSAField();
}

namespace {

// the device twins of two meshes of a contact, both present
bool contact_twins(const STransport& st, const CMBNDInfo& contact, TransportCUDA*& pri, TransportCUDA*& sec)
{
    const std::size_t s = contact.mesh_idx.x, p = contact.mesh_idx.y;
    if (s >= st.meshTransports.size() || p >= st.meshTransports.size()) return false;
    pri = st.meshTransports[p]->twin();
    sec = st.meshTransports[s]->twin();
    return pri && sec;
}

}  // namespace

namespace {

// A contact seen from the ferromagnet fm (the primary) facing the metal nm through interface
// conductances, for the interfacial field and torque; false where the contact has none (as the
// CPU's InterfaceSpinGeometry)
bool sa_interface_geometry(const Transport& fm, const Transport& nm, const CMBNDInfo& contact, SAInterfaceGeometryCUDA& g)
{
    Mesh& mf = *fm.pMesh;
    Mesh& mn = *nm.pMesh;
    const INT3 cs = contact.cell_shift;
    const bool nm_on_top = cs.x < 0 || cs.y < 0 || cs.z < 0;
    const bool top_mixing = nm_on_top ? mn.SpinMixingEnabled() : mf.SpinMixingEnabled();
    if (!top_mixing || fm.spinSolverKind != SPINSOLVE_FERROMAGNET || nm.spinSolverKind != SPINSOLVE_NORMALMETAL) return false;
    if (!mf.M.linear_size() || !mf.S.linear_size() || !mn.S.linear_size() || !mf.V.linear_size()) return false;
    const Box& b = contact.cells_box;
    if (b.count() <= 0) return false;
    const DBL3 hM = mf.M.h;
    const DBL3 hs = contact.hshift_secondary;
    const double hs_n = hs.norm();
    if (!(hs_n > 0.0)) return false;
    const DBL3 n = hs / hs_n;
    const double hn = DBL3(std::abs(cs.x) * hM.x, std::abs(cs.y) * hM.y, std::abs(cs.z) * hM.z).norm();
    if (!(hn > 0.0)) return false;
    auto mcell = [&](const INT3& e) {
        const int idx = transport_cell::cell_at(mf.M, mf.V.cellidx_to_position(e));
        const int nx = static_cast<int>(mf.M.n.x), ny = static_cast<int>(mf.M.n.y);
        return INT3(idx % nx, (idx / nx) % ny, idx / (nx * ny));
    };
    const INT3 first = mcell(b.s), last = mcell(b.e - INT3(1, 1, 1));
    g.fx = first.x;
    g.fy = first.y;
    g.fz = first.z;
    g.lx = last.x;
    g.ly = last.y;
    g.lz = last.z;
    g.hn = static_cast<float>(hn);
    g.n = cuReal3(n);
    g.stencil = cuReal3(DBL3(n.x != 0.0 ? hs_n : hM.x, n.y != 0.0 ? hs_n : hM.y, n.z != 0.0 ? hs_n : hM.z));
    g.offset_nm = cuReal3(mf.M.rect.s - mn.S.rect.s);
    g.hshift_primary = cuReal3(contact.hshift_primary);
    g.hshift_secondary = cuReal3(contact.hshift_secondary);
    g.interface_point = cuReal3(mf.V.cellidx_to_position(b.s) + contact.hshift_primary * 0.5);
    g.nm_on_top = nm_on_top ? 1 : 0;
    return true;
}

}  // namespace

void STransportCUDA::CalculateSAField()
{
    STransport& st = *pSTransport;
    for (Transport* t : st.meshTransports)
        if (TransportCUDA* g = t->twin()) g->CalculateSAField();
    // the interfacial fields of the ferromagnets at their contacts with metals
    for (const auto& contacts : st.contactLists)
        for (const CMBNDInfo& contact : contacts) {
            TransportCUDA *tp = nullptr, *ts = nullptr;
            SAInterfaceGeometryCUDA geometry{};
            if (!contact_twins(st, contact, tp, ts) || !sa_interface_geometry(*tp->pTransport, *ts->pTransport, contact, geometry)) continue;
            if (!tp->has_field_array()) continue;
            TransportCUDA_SAInterfaceField(tp->funcs_Spin_S.dev(), ts->funcs_Spin_S.dev(), geometry, nullptr);
        }
}

cu_obj<cuVEC<cuReal3>>* STransportCUDA::GetInterfacialSpinTorque(TransportCUDA* t)
{
    STransport& st = *pSTransport;
    cu_obj<cuVEC<cuReal3>>* display = t->PrepareSpinDisplay(t->pTransport->pMesh->h);
    // only a ferromagnet facing a metal has an interfacial torque: the zeros stay otherwise
    if (!display || t->pTransport->spinSolverKind != SPINSOLVE_FERROMAGNET || t->magnetic_cells() == 0 ||
        t->spin_display_cells() != t->magnetic_cells())
        return display;
    for (const auto& contacts : st.contactLists)
        for (const CMBNDInfo& contact : contacts) {
            TransportCUDA *tp = nullptr, *ts = nullptr;
            SAInterfaceGeometryCUDA geometry{};
            if (!contact_twins(st, contact, tp, ts) || tp != t || !sa_interface_geometry(*tp->pTransport, *ts->pTransport, contact, geometry))
                continue;
            TransportCUDA_SAInterfaceField(tp->funcs_Spin_S.dev(), ts->funcs_Spin_S.dev(), geometry, display->dev().device_address());
        }
    return display;
}


void STransportCUDA::set_cmbnd_spintransport_V()
{
    STransport& st = *pSTransport;
    for (const auto& contacts : st.contactLists)
        for (const CMBNDInfo& contact : contacts) {
            TransportCUDA *tp = nullptr, *ts = nullptr;
            if (!contact_twins(st, contact, tp, ts)) continue;
            const TransportContactCUDA c(contact);
            if (c.cells() > contact_scratch_size) continue;
            if (st.UsesInterfaceConductances(contact))
                TransportCUDA_SpinChargeContactGInterf(tp->pMeshCUDA->V.dev(), ts->pMeshCUDA->V.dev(), tp->funcs_Spin_V.dev(),
                                                       ts->funcs_Spin_V.dev(), c, contact_scratch.data());
            else
                TransportCUDA_SpinChargeContact(tp->pMeshCUDA->V.dev(), ts->pMeshCUDA->V.dev(), tp->funcs_Spin_V.dev(), ts->funcs_Spin_V.dev(),
                                                c, contact_scratch.data());
        }
}

void STransportCUDA::set_cmbnd_spintransport_S()
{
    STransport& st = *pSTransport;
    for (const auto& contacts : st.contactLists)
        for (const CMBNDInfo& contact : contacts) {
            TransportCUDA *tp = nullptr, *ts = nullptr;
            if (!contact_twins(st, contact, tp, ts)) continue;
            // contacts with a mesh outside the spin solver are left alone
            if (tp->pTransport->spinSolverKind == SPINSOLVE_NONE || ts->pTransport->spinSolverKind == SPINSOLVE_NONE) continue;
            const TransportContactCUDA c(contact);
            if (c.cells() > contact_scratch_size) continue;
            if (st.UsesInterfaceConductances(contact))
                TransportCUDA_SpinContactGInterf(tp->pMeshCUDA->S.dev(), ts->pMeshCUDA->S.dev(), tp->funcs_Spin_S.dev(), ts->funcs_Spin_S.dev(),
                                                 c, tp->pTransport->spinSolverKind == SPINSOLVE_FERROMAGNET, contact_scratch_S.data());
            else
                TransportCUDA_SpinContact(tp->pMeshCUDA->S.dev(), ts->pMeshCUDA->S.dev(), tp->funcs_Spin_S.dev(), ts->funcs_Spin_S.dev(), c,
                                          contact_scratch_S.data());
        }
}

void STransportCUDA::SolvePoisson_Spin()
{
    STransport& st = *pSTransport;
    // as on the CPU: with contacts a pass must follow one contact step before a loop may stop
    bool contacts = false, spin_contacts = false;
    for (const auto& list : st.contactLists)
        for (const CMBNDInfo& c : list) {
            contacts = true;
            spin_contacts |= st.meshTransports[c.mesh_idx.x]->spinSolverKind != SPINSOLVE_NONE &&
                             st.meshTransports[c.mesh_idx.y]->spinSolverKind != SPINSOLVE_NONE;
        }

    // As on the CPU: V through the contact faces where nothing drives S (V is then the charge
    // potential, solved by the charge passes with their contact faces), otherwise every contact
    // of V by its continuity step. The contact bits of V follow (those of the faces or of the
    // steps), onto the device where they change.
    auto take_steps = [&](bool steps) {
        for (Transport* t : st.meshTransports) {
            TransportCUDA* g = t->twin();
            if (t->TakeContactSteps(steps) && g && !g->pMeshCUDA->V.is_null())
                (void)cuVEC_VC<float>::copy_flags_from_cpu(g->pMeshCUDA->V.dev(), t->pMesh->V);
        }
    };
    const bool as_faces = st.SpinContactsAsFaces();
    take_steps(!as_faces);
    std::vector<TransportCUDA*> twins;
    for (Transport* t : st.meshTransports) {
        t->UpdateConductivityUniformity();
        if (TransportCUDA* g = t->twin()) {
            (void)g->refresh_record();
            (void)g->refresh_spin_records();
            twins.push_back(g);
        }
    }
    const bool faces = as_faces && upload_contact_faces();
    if (as_faces && !faces) take_steps(true);
    if (faces) contacts = false;

    for (TransportCUDA* g : twins)
        if (g->pTransport->spinSolverKind != SPINSOLVE_NONE) g->PrimeSpinSolver_Charge();
    const float dampingV = static_cast<float>(st.SOR_damping.x), dampingS = static_cast<float>(st.SOR_damping.y);
    double err = solve_on_device(
        sor_maxima, st.errorMaxLaplace, contacts ? 2 : 1, st.maxLaplaceIterations, charge_floor, st.charge_iterations,
        [&](cu_ptr<SorMaxima> maxima, int parity) {
            if (faces)
                for (TransportCUDA* g : twins)
                    if (g->HasContactFaces()) TransportCUDA_ContactShifts(g->poisson_V.dev(), g->contact_record.count);
            for (TransportCUDA* g : twins) {
                if (!faces && g->pTransport->spinSolverKind != SPINSOLVE_NONE) g->IterateSpinSolver_Charge_SOR(dampingV, maxima, parity);
                else g->IterateChargeSolver_SOR(dampingV, maxima, parity);
            }
        },
        [&]() {
            if (!faces) set_cmbnd_spintransport_V();
        });

    for (TransportCUDA* g : twins) g->CalculateElectricField();

    for (TransportCUDA* g : twins)
        if (g->pTransport->spinSolverKind != SPINSOLVE_NONE) g->PrimeSpinSolver_Spin();
    err = solve_on_device(
        sor_maxima, st.s_errorMax, spin_contacts ? 2 : 1, st.s_maxIterations, spin_floor, st.spin_iterations,
        [&](cu_ptr<SorMaxima> maxima, int parity) {
            for (TransportCUDA* g : twins)
                if (g->pTransport->spinSolverKind != SPINSOLVE_NONE) g->IterateSpinSolver_Spin_SOR(dampingS, maxima, parity);
        },
        [&]() { set_cmbnd_spintransport_S(); });

    report_error(err);
    // S and the fields it drives follow M: the next completed step solves again
    st.recalculate_solution = true;
}

void STransportCUDA::SetCMBND_Charge()
{
    STransport& st = *pSTransport;
    for (const auto& contacts : st.contactLists)
        for (const CMBNDInfo& contact : contacts) {
            const int sec = static_cast<int>(contact.mesh_idx.x), pri = static_cast<int>(contact.mesh_idx.y);
            TransportCUDA* tp = st.meshTransports[pri]->twin();
            TransportCUDA* ts = st.meshTransports[sec]->twin();
            if (!tp || !ts) continue;
            const TransportContactCUDA c(contact);
            if (c.cells() > contact_scratch_size) continue;
            TransportCUDA_ChargeContact(tp->poisson_V.dev(), ts->poisson_V.dev(), c, contact_scratch.data());
        }
}

bool STransportCUDA::upload_contact_faces()
{
    STransport& st = *pSTransport;
    std::vector<TransportCUDA*> by_grid;
    bool any = false;
    for (Transport* t : st.meshTransports) {
        by_grid.push_back(t->twin());
        any |= t->HasContactFaces();
    }
    if (!any) return false;
    for (TransportCUDA* g : by_grid)
        if (!g) return false;
    bool faces = false;
    for (TransportCUDA* g : by_grid) {
        if (!g->upload_contact_faces(by_grid) || !g->refresh_record()) {
            // none of them then: the contact steps take the contacts
            for (TransportCUDA* h : by_grid) {
                h->contact_record = TransportContactFacesCUDA{};
                h->contact_generation = -1;
                (void)h->refresh_record();
            }
            return false;
        }
        if (g->HasContactFaces()) {
            TransportCUDA_ContactWeights(g->poisson_V.dev(), g->contact_record.count);
            faces = true;
        }
    }
    return faces;
}

void STransportCUDA::SolvePoisson_Charge()
{
    STransport& st = *pSTransport;
    std::vector<TransportCUDA*> twins;
    for (Transport* t : st.meshTransports) {
        t->UpdateConductivityUniformity();
        if (TransportCUDA* g = t->twin()) {
            (void)g->refresh_record();
            twins.push_back(g);
        }
    }
    // Contact faces are part of each pass (as on the CPU); without them, with contacts a pass
    // must follow one contact step before the loop may stop
    const bool faces = upload_contact_faces();
    bool contacts = false;
    if (!faces)
        for (const auto& list : st.contactLists) contacts |= !list.empty();
    const float damping = static_cast<float>(st.SOR_damping.x);
    const double err = solve_on_device(
        sor_maxima, st.errorMaxLaplace, contacts ? 2 : 1, st.maxLaplaceIterations, charge_floor, st.charge_iterations,
        [&](cu_ptr<SorMaxima> maxima, int parity) {
            // (the shifts of every mesh's faces from the values before any mesh's pass, once per
            // iteration)
            if (faces)
                for (TransportCUDA* g : twins)
                    if (g->HasContactFaces()) TransportCUDA_ContactShifts(g->poisson_V.dev(), g->contact_record.count);
            for (TransportCUDA* g : twins) g->IterateChargeSolver_SOR(damping, maxima, parity);
        },
        [&]() {
            if (!faces) SetCMBND_Charge();
        });

    if (st.charge_iterations == st.maxLaplaceIterations) st.recalculate_solution = true;
    for (TransportCUDA* g : twins) g->CalculateElectricField();
    report_error(err);
}

void STransportCUDA::report_error(double err)
{
    // the CPU module keeps the error; the twin's energy, which the error output reads while the
    // twin exists, holds it as well
    pSTransport->energy = err;
    (void)set_gpu_value(energy.dev(), static_cast<float>(err));
}
