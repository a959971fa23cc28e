/*
 * Keeps one mesh's charge and spin transport running on the device, with the CPU module Transport
 * as the source of settings, shapes and contact faces. Arrays are pushed from the CPU mesh at
 * creation and at every configuration change, and solved values come back through pull_arrays.
 * Kernels get their inputs from small device records: poisson_V for the charge equation and the
 * funcs_Spin records for the coupled equations of V and S. Those records hold device addresses and
 * flags worked out from buffer sizes, so a change of buffer, solver kind or contact faces takes
 * effect once refresh_record or refresh_spin_records has run. The kind of spin solver then decides
 * which kernel each pass, field or display method starts, and a method whose arrays do not match
 * in cell count does nothing or returns null, zero or false.
 */
#include <algorithm>

#include "transport/TransportCUDA.h"

#include "core/ConfigChange.h"
#include "meshes/Mesh.h"
#include "meshes/MeshCUDA.h"
#include "meshes/FMeshCUDA.h"
#include "transport/Transport.h"
#include "transport/TransportCell.h"
#include "meshes/MeshOwner.h"
#include "meshes/SimulationSharedData.h"

// The host's solver kind is copied as a plain number into the device's spin terms, so both sets of
// constants have to agree value by value.
static_assert(spin_kind::none == SPINSOLVE_NONE && spin_kind::normal_metal == SPINSOLVE_NORMALMETAL &&
              spin_kind::ferromagnet == SPINSOLVE_FERROMAGNET && spin_kind::insulator == SPINSOLVE_INSULATOR);

namespace transport_cuda_host {

// the values of a device flagged array into the CPU array of the same cell count
template <typename VType, typename HType>
void values_to_cpu(cu_obj<cuVEC_VC<VType>>& gpu, VEC_VC<HType>& cpu)
{
    // A missing device object, an empty CPU array or a different cell count leaves the CPU values
    // as they were; nothing is resized here.
    if (gpu.is_null() || cpu.linear_size() == 0 || device_cells(gpu) != cpu.linear_size()) return;
    (void)cuVEC<VType>::copy_to_cpu(cuVEC_VC<VType>::base(gpu.dev()), cpu);
}

}  // namespace transport_cuda_host

// Failures are not thrown but left in error_on_create, which the creator has to read before using
// the object.
TransportCUDA::TransportCUDA(MeshCUDA* pMeshCUDA_, Transport* pTransport_) : pMeshCUDA(pMeshCUDA_), pTransport(pTransport_)
{
    error_on_create = ErrorRecord(std::string("TransportCUDA"));
    // a device value that could not be had leaves the module on the CPU
    if (!base_allocated() || poisson_V.is_null() || electrode_sum.is_null() || chargeCurrentDisplay.is_null() || funcs_Spin_V.is_null() || funcs_Spin_S.is_null() || funcs_Spin_S_local.is_null() ||
        fixedSource_V.is_null() || fixedSource_S.is_null() || dM_dt.is_null() || topoFactor_V.is_null() || spinDisplay.is_null() || pMeshCUDA->V.is_null() || pMeshCUDA->elC.is_null() ||
        pMeshCUDA->E.is_null() || pMeshCUDA->S.is_null()) {
        error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        // Nothing below may run without the device objects, because push_arrays and refresh_record
        // dereference them.
        return;
    }
    // the mesh twin copied the arrays when it was made; a module made after it brings its own
    Mesh& mesh = *pTransport->pMesh;
    // Only cell counts are compared, not values: equal counts in all four arrays are taken to mean
    // that the mesh twin already copied them. One differing count is enough to push every array
    // again.
    const bool sized = device_cells(pMeshCUDA->V) == mesh.V.linear_size() && device_cells(pMeshCUDA->elC) == mesh.elC.linear_size() &&
                       device_cells(pMeshCUDA->E) == mesh.E.linear_size() && device_cells(pMeshCUDA->S) == mesh.S.linear_size();
    // push_arrays runs only when the sizes differ, and the record is written only if that push did
    // not fail.
    if ((!sized && !push_arrays()) || !refresh_record()) error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
}

// Writes the charge equation's record as a whole: the addresses of V and elC, the uniformity flag
// and the contact faces. upload_contact_faces changes just the host copy contact_record, so this
// has to run after it before a charge pass sees the new faces.
bool TransportCUDA::refresh_record()
{
    if (poisson_V.is_null()) return false;
    // a conductivity formed on the device (following M, or the device's temperature) is never
    // taken as uniform: the CPU module's test sees only the values it formed itself
    TransportCUDA_V_Funcs record{pMeshCUDA->V.dev().device_address(), pMeshCUDA->elC.dev().device_address(),
                                 pTransport->IsUniformConductivity() && !magnetoresistive() && !temperature_dependent() ? 1 : 0,
                                 contact_record};
    return set_gpu_value(poisson_V.dev(), record) == cudaSuccess;
}

// Flattens the CPU module's contact links into three device buffers (integers, floats, array
// pointers) and builds contact_record with addresses into them. The twins must stand in the order
// of the mesh list the links were built on, since other_grid indexes it. It returns true without
// work when the faces already uploaded are of the present generation.
bool TransportCUDA::upload_contact_faces(const std::vector<TransportCUDA*>& twins)
{
    const Transport& t = *pTransport;
    if (contact_generation == t.contactGeneration && contact_record.count == static_cast<int>(t.contactFaces.links.size())) return true;
    contact_record = TransportContactFacesCUDA{};
    // Until the end is reached the record counts as not uploaded. A return of false below
    // therefore leaves a record with no links and a generation of -1, and the next call tries
    // again instead of taking the early exit.
    contact_generation = -1;
    const ContactFaces& cf = t.contactFaces;
    const std::size_t L = cf.links.size();
    // Having no contact faces is a valid state: the empty record is marked as current, and no
    // buffer is touched.
    if (L == 0) {
        contact_generation = t.contactGeneration;
        return true;
    }
    const Mesh& mesh = *t.pMesh;
    const std::size_t G = twins.size(), No = cf.offsets.size();
    // Layout: the No offsets, then L entries each of other_grid, other_cell and link_cell. With No
    // = 7 and L = 2 that makes 13 integers, with other_grid from 7, other_cell from 9 and
    // link_cell from 11.
    std::vector<int> ints(No + 3 * L);
    // Eleven floats per link, grouped by quantity: area, d_self and d_other take one each, the two
    // offsets three each, weight and shift one each. With L = 2 the groups start at 0, 2, 4, 6,
    // 12, 18 and 20. The weights and shifts are left at zero by this method.
    std::vector<float> floats(11 * L, 0.0f);
    // The first G pointers are the potentials of the meshes, the next G their conductivities, so
    // mesh g has its conductivity at G + g.
    std::vector<cuVEC_VC<float>*> arrays(2 * G, nullptr);
    std::copy(cf.offsets.begin(), cf.offsets.end(), ints.begin());
    int self = -1;
    for (std::size_t g = 0; g < G; g++) {
        if (!twins[g]) return false;
        arrays[g] = twins[g]->pMeshCUDA->V.dev().device_address();
        arrays[G + g] = twins[g]->pMeshCUDA->elC.dev().device_address();
        if (twins[g] == this) self = static_cast<int>(g);
    }
    // This mesh has to be in the list itself, because the record names its own place there as
    // self_grid.
    if (self < 0) return false;
    for (std::size_t l = 0; l < L; l++) {
        const ContactLink& c = cf.links[l];
        // The index is checked here because twins[c.other_grid] is dereferenced a few lines
        // further on.
        if (c.other_grid < 0 || static_cast<std::size_t>(c.other_grid) >= G) return false;
        ints[No + l] = c.other_grid;
        ints[No + L + l] = c.other_cell;
        ints[No + 2 * L + l] = c.cell;
        floats[l] = static_cast<float>(c.area);
        floats[L + l] = static_cast<float>(c.d_self);
        floats[2 * L + l] = static_cast<float>(c.d_other);
        // the in-plane offsets from each cell's centre to the face's centre
        const Mesh& other = *twins[c.other_grid]->pTransport->pMesh;
        // cellidx_to_position is relative to the mesh, so the rectangle's start is added to bring
        // the cell centre into the same absolute frame as the face centre. The subtraction is done
        // in double precision, and only the small difference is stored as a float.
        DBL3 ds = c.centre - (mesh.V.rect.s + mesh.V.cellidx_to_position(c.cell));
        DBL3 dob = c.centre - (other.V.rect.s + other.V.cellidx_to_position(c.other_cell));
        // The pointers let the component along the contact normal be picked by c.axis and set to
        // zero. With axis 2, an offset of (1, 2, 5) becomes (1, 2, 0).
        double* a[3] = {&ds.x, &ds.y, &ds.z};
        double* b[3] = {&dob.x, &dob.y, &dob.z};
        *a[c.axis] = 0.0;
        *b[c.axis] = 0.0;
        // Offsets are packed as x, y, z per link, so link l has its own three floats at 3 * l
        // within each group.
        for (int q = 0; q < 3; q++) {
            floats[3 * L + 3 * l + q] = static_cast<float>(*a[q]);
            floats[6 * L + 3 * l + q] = static_cast<float>(*b[q]);
        }
    }
    // Buffers are reallocated only when a length changes. This must come before any address is
    // taken from them, as a resize may move the storage.
    if ((contact_ints.size() != ints.size() && !contact_ints.resize(ints.size())) ||
        (contact_floats.size() != floats.size() && !contact_floats.resize(floats.size())) ||
        (contact_arrays.size() != arrays.size() && !contact_arrays.resize(arrays.size())))
        return false;
    if (cpu_to_gpu_converted(contact_ints.data(), ints.data(), ints.size()) != cudaSuccess ||
        cpu_to_gpu_converted(contact_floats.data(), floats.data(), floats.size()) != cudaSuccess ||
        cpu_to_gpu_converted(contact_arrays.data(), arrays.data(), arrays.size()) != cudaSuccess)
        return false;

    // The offsets into the buffers below must mirror the layout used when filling ints, floats and
    // arrays; a change to one side needs the same change on the other.
    TransportContactFacesCUDA r{};
    r.count = static_cast<int>(L);
    r.self_grid = self;
    r.nx = cf.nx, r.ny = cf.ny, r.nz = cf.nz;
    for (int f = 0; f < 6; f++) r.face_base[f] = cf.face_base[f];
    const int* ib = contact_ints.data().device_address();
    float* fb = contact_floats.data().device_address();
    cuVEC_VC<float>* const* ab = contact_arrays.data().device_address();
    r.offsets = ib;
    r.other_grid = ib + No;
    r.other_cell = ib + No + L;
    r.link_cell = ib + No + 2 * L;
    r.area = fb;
    r.d_self = fb + L;
    r.d_other = fb + 2 * L;
    r.off_self = fb + 3 * L;
    r.off_other = fb + 6 * L;
    r.weight = fb + 9 * L;
    r.shift = fb + 10 * L;
    r.V = ab;
    r.elC = ab + G;
    // The record and its generation are replaced together, and only after all three uploads have
    // succeeded.
    contact_record = r;
    contact_generation = t.contactGeneration;
    return true;
}

// Each copy is called on the left of the &&, so a failure of one array does not keep the others
// from being copied; the result is true only if all succeeded. Flags and shape come from the CPU
// arrays too, which makes this the way a new mesh shape reaches the device.
bool TransportCUDA::push_arrays()
{
    Mesh& mesh = *pTransport->pMesh;
    bool ok = cuVEC_VC<float>::set_from_cpu(pMeshCUDA->V.dev(), mesh.V);
    ok = cuVEC_VC<float>::set_from_cpu(pMeshCUDA->elC.dev(), mesh.elC) && ok;
    ok = cuVEC_VC<cuReal3>::set_from_cpu(pMeshCUDA->E.dev(), mesh.E) && ok;
    // S only while the CPU module has it (a spin-accumulation equation)
    if (mesh.S.linear_size()) ok = cuVEC_VC<cuReal3>::set_from_cpu(pMeshCUDA->S.dev(), mesh.S) && ok;
    else cuVEC_VC<cuReal3>::clear(pMeshCUDA->S.dev());
    return ok;
}

// V and S, the solved unknowns, are copied on every call; the conductivity, the field and dM/dt
// only when all is set. Arrays whose cell counts differ are skipped without notice.
void TransportCUDA::pull_arrays(bool all)
{
    Mesh& mesh = *pTransport->pMesh;
    transport_cuda_host::values_to_cpu(pMeshCUDA->V, mesh.V);
    transport_cuda_host::values_to_cpu(pMeshCUDA->S, mesh.S);
    if (!all) return;
    transport_cuda_host::values_to_cpu(pMeshCUDA->elC, mesh.elC);
    transport_cuda_host::values_to_cpu(pMeshCUDA->E, mesh.E);
    // dM/dt of the device's last solve, with the arrays it belongs to
    transport_cuda_host::values_to_cpu(dM_dt, pTransport->dM_dt);
}

// Sizes the source buffers only. The flags in the spin records depend on those sizes, so
// refresh_spin_records has to run afterwards and before a spin solve.
ErrorRecord TransportCUDA::Initialize()
{
    ErrorRecord error(std::string("TransportCUDA"));
    if (!size_spin_sources()) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    initialized = true;
    return error;
}

// Each buffer is allocated when its term is needed and its cell count is wrong, kept with its
// contents when the count fits, and freed when the term is off. The size of a buffer thus tells
// refresh_spin_records whether its term is on.
bool TransportCUDA::size_spin_sources()
{
    Mesh& mesh = *pTransport->pMesh;
    MeshOwner* sm = pTransport->pSMesh;
    const bool spin = sm && sm->IsSAEquation();
    const cuReal3 h_e(mesh.h_e);
    const cuRect rect(mesh.meshRect);
    bool ok = true;
    // the sizes the CPU module gives them at its initialisation
    if (spin && pTransport->NeedsFixedSource_V()) {
        if (device_cells(fixedSource_V) != mesh.V.linear_size()) ok = cuVEC<float>::assign(fixedSource_V.dev(), h_e, rect, 0.0f);
    }
    else cuVEC<float>::clear(fixedSource_V.dev());
    if (spin && pTransport->NeedsFixedSource_S()) {
        if (device_cells(fixedSource_S) != mesh.V.linear_size())
            ok = cuVEC<cuReal3>::assign(fixedSource_S.dev(), h_e, rect, cuReal3(0.0f, 0.0f, 0.0f)) && ok;
    }
    else cuVEC<cuReal3>::clear(fixedSource_S.dev());
    // dM/dt with the shape of M (as it is now) while charge pumping is on; that of the last solve
    // kept while it has the cells of M (the charge current read from it stays)
    const std::size_t nm = magnetic_cells();
    // The device and the CPU magnetisation must have the same number of cells, since the shape is
    // taken from the device's M but the cell size from the CPU mesh.
    if (spin && pTransport->IsChargePumping() && nm != 0 && nm == mesh.M.linear_size()) {
        if (device_cells(dM_dt) != nm)
            ok = cuVEC_VC<cuReal3>::assign_with_shape(dM_dt.dev(), cuReal3(mesh.h), cuRect(mesh.meshRect), cuReal3(0.0f, 0.0f, 0.0f),
                                                      pMeshCUDA->M.dev()) &&
                 ok;
        else ok = cuVEC_VC<cuReal3>::resize_with_shape(dM_dt.dev(), cuReal3(mesh.h), cuRect(mesh.meshRect), pMeshCUDA->M.dev()) && ok;
    }
    else cuVEC_VC<cuReal3>::clear(dM_dt.dev());
    // the topological factors of a ferromagnet's potential equation
    const int kind = pTransport->spinSolverKind;
    if (spin && nm != 0 && transport_cell::nonzero(mesh.the_eff.value_at_0K) && (kind == SPINSOLVE_FERROMAGNET || kind == SPINSOLVE_INSULATOR)) {
        if (device_cells(topoFactor_V) != mesh.V.linear_size())
            ok = cuVEC<cuReal3>::assign(topoFactor_V.dev(), h_e, rect, cuReal3(0.0f, 0.0f, 0.0f)) && ok;
    }
    else cuVEC<cuReal3>::clear(topoFactor_V.dev());
    // All or nothing: after one failed allocation every source buffer is freed, so no term is left
    // switched on beside others that are missing.
    if (!ok) {
        cuVEC<float>::clear(fixedSource_V.dev());
        cuVEC<cuReal3>::clear(fixedSource_S.dev());
        cuVEC_VC<cuReal3>::clear(dM_dt.dev());
        cuVEC<cuReal3>::clear(topoFactor_V.dev());
    }
    return ok;
}

std::size_t TransportCUDA::magnetic_cells() const { return device_cells(pMeshCUDA->M); }
std::size_t TransportCUDA::electric_cells() const { return device_cells(pMeshCUDA->V); }
std::size_t TransportCUDA::spin_display_cells() const { return device_cells(spinDisplay); }

// Decides from the present parameters, solver kind and buffer sizes which terms the spin kernels
// evaluate, then writes the three spin records. It has to run again after any of these change,
// because the records hold copies of the flags and parameters.
bool TransportCUDA::refresh_spin_records()
{
    using transport_cell::nonzero;
    const Mesh& mesh = *pTransport->pMesh;
    const int kind = pTransport->spinSolverKind;
    const std::size_t ne = electric_cells();
    SpinTerms t{};
    t.spinSolverKind = kind;
    t.iSHA0 = nonzero(mesh.iSHA.value_at_0K);
    t.SHA0 = nonzero(mesh.SHA.value_at_0K);
    t.betaD0 = nonzero(mesh.betaD.value_at_0K);
    t.magnetic = magnetic_cells() != 0 && mesh.M.linear_size() != 0;
    // These two flags are for the normal metal and insulator kinds. They test the current value of
    // the parameters, while iSHA0 and SHA0 above test the value at 0 K; S_nneu also needs the
    // electric field on the cells of V.
    t.V_nneu = kind != SPINSOLVE_NONE && kind != SPINSOLVE_FERROMAGNET && nonzero(mesh.iSHA.current_value);
    t.S_nneu = kind != SPINSOLVE_NONE && kind != SPINSOLVE_FERROMAGNET && nonzero(mesh.SHA.current_value) && t.SHA0 &&
               device_cells(pMeshCUDA->E) == ne;
    t.S_local = kind == SPINSOLVE_FERROMAGNET && t.magnetic;
    // The test for ne != 0 matters: with an empty mesh and a freed buffer both counts are 0 and
    // would compare equal.
    t.fixed_V = ne != 0 && device_cells(fixedSource_V) == ne;
    t.fixed_S = ne != 0 && device_cells(fixedSource_S) == ne;
    t.cpump_eff = static_cast<float>(mesh.cpump_eff.value_at_0K);
    t.the_eff = static_cast<float>(mesh.the_eff.value_at_0K);
    t.pumping = t.magnetic && kind == SPINSOLVE_FERROMAGNET && nonzero(mesh.cpump_eff.value_at_0K) &&
                device_cells(dM_dt) == magnetic_cells();
    t.topological = nonzero(mesh.the_eff.value_at_0K);
    t.topo_V = t.magnetic && ne != 0 && device_cells(topoFactor_V) == ne;
    // The host keeps the same terms, so that the priming methods and the choice of spin pass
    // follow the flags the kernels were given.
    spin_terms = t;

    // the equation twin of the mesh as it is now: a new equation (setode) or solver kind brings a
    // new record, taken here at every refresh
    ManagedDiffEqFMCUDA* diffeq = nullptr;
    // Meshes that are not an FMeshCUDA leave this pointer null.
    if (auto* fm = dynamic_cast<FMeshCUDA*>(pMeshCUDA)) diffeq = fm->Get_ManagedDiffEqFMCUDA().device_address();

    ManagedMeshCUDA* m = pMeshCUDA->managed_mesh.dev().device_address();
    cuVEC_VC<cuReal3>* mdot = dM_dt.dev().device_address();
    const TransportCUDA_Spin_V_Funcs v{m, fixedSource_V.dev().device_address(), mdot, topoFactor_V.dev().device_address(), diffeq, t};
    // The S record holds the address of the V record on the device, not a copy of it, so a later
    // write to funcs_Spin_V is seen through it as well.
    TransportCUDA_Spin_S_Funcs s{m, fixedSource_S.dev().device_address(), mdot, diffeq, funcs_Spin_V.dev().device_address(), t};
    TransportCUDA_Spin_S_LocalFuncs local;
    static_cast<TransportCUDA_Spin_S_Funcs&>(local) = s;
    // The writes stop at the first failure, so false can mean that some records are new and others
    // still the old ones.
    return set_gpu_value(funcs_Spin_V.dev(), v) == cudaSuccess && set_gpu_value(funcs_Spin_S.dev(), s) == cudaSuccess &&
           set_gpu_value(funcs_Spin_S_local.dev(), local) == cudaSuccess;
}

// Acts on the flags of the last refresh_spin_records. dM/dt and the topological factors are filled
// before the fixed source, since all three kernels work through the one record that points to
// these buffers.
void TransportCUDA::PrimeSpinSolver_Charge()
{
    if (spin_terms.pumping) TransportCUDA_PrimeDMDT(magnetic_cells(), funcs_Spin_V.dev());
    if (spin_terms.topo_V) TransportCUDA_PrimeTopologicalV(electric_cells(), funcs_Spin_V.dev());
    if (spin_terms.fixed_V) TransportCUDA_PrimeSpinCharge(electric_cells(), funcs_Spin_V.dev());
}

void TransportCUDA::PrimeSpinSolver_Spin()
{
    if (spin_terms.fixed_S) TransportCUDA_PrimeSpin(electric_cells(), funcs_Spin_S.dev());
}

// The largest change and value go to the device address maxima instead of being returned as on the
// CPU. An empty V makes the pass a no-op.
void TransportCUDA::IterateSpinSolver_Charge_SOR(float damping, cu_ptr<SorMaxima> maxima, int parity)
{
    const gpu_detail::HostShape shape = cuVEC_VC<float>::get_shape(pMeshCUDA->V.dev());
    if (shape.n.dim() == 0) return;
    TransportCUDA_IterateSpinCharge(pMeshCUDA->V.dev(), funcs_Spin_V.dev(), damping, shape, maxima, parity);
}

void TransportCUDA::IterateSpinSolver_Spin_SOR(float damping, cu_ptr<SorMaxima> maxima, int parity)
{
    const gpu_detail::HostShape shape = cuVEC_VC<cuReal3>::get_shape(pMeshCUDA->S.dev());
    const std::size_t ne = electric_cells();
    // S must cover exactly the cells of V; once S has been freed, its count of 0 ends the pass
    // here.
    if (ne == 0 || shape.n.dim() != ne) return;
    if (spin_terms.S_local) {
        // the rotating cell term bounds the over-relaxation that converges, as on the CPU
        const float w = std::min(damping, static_cast<float>(transport_cell::SPIN_SOR_FERROMAGNET_DAMPING_MAX));
        TransportCUDA_IterateSpinLocal(pMeshCUDA->S.dev(), funcs_Spin_S_local.dev(), w, shape, maxima, parity);
        return;
    }
    TransportCUDA_IterateSpin(pMeshCUDA->S.dev(), funcs_Spin_S.dev(), damping, shape, maxima, parity);
}

// Applies only to a ferromagnet that has M, S and a field array of matching size. It uses the S
// record as last written and does not refresh it.
void TransportCUDA::CalculateSAField()
{
    const std::size_t nm = magnetic_cells();
    if (pTransport->spinSolverKind != SPINSOLVE_FERROMAGNET || nm == 0 || device_cells(pMeshCUDA->S) == 0) return;
    if (!has_field_array()) return;
    TransportCUDA_SAField(nm, funcs_Spin_S.dev());
}

bool TransportCUDA::has_field_array() const
{
    const std::size_t nm = magnetic_cells();
    return nm != 0 && device_cells(pMeshCUDA->Heff) == nm;
}

// Returns the buffer sized to the mesh, zeroed and with the spin records up to date, ready for a
// kernel to fill. Null means there is no spin-accumulation equation, no electric cells, an
// unusable cell size or a failure on the device.
cu_obj<cuVEC<cuReal3>>* TransportCUDA::PrepareSpinDisplay(const DBL3& cellsize)
{
    const Mesh& mesh = *pTransport->pMesh;
    MeshOwner* sm = pTransport->pSMesh;
    if (!sm || !sm->IsSAEquation() || electric_cells() == 0 || !(cellsize.x > 0.0 && cellsize.y > 0.0 && cellsize.z > 0.0)) {
        cuVEC<cuReal3>::clear(spinDisplay.dev());
        return nullptr;
    }
    // the cells of the CPU module's buffer: the rectangle divided by the cell size, rounded
    const DBL3 size = mesh.meshRect.size();
    // At least one cell per axis: an extent of 10 with a cell size of 4 gives 2.5, rounded to 3
    // cells, while an extent of 1 gives 0.25, rounded to 0 and raised to 1.
    auto count = [](double extent, double hc) { return std::max(1.0, std::round(extent / hc)); };
    const DBL3 n(count(size.x, cellsize.x), count(size.y, cellsize.y), count(size.z, cellsize.z));
    // The cell size is recomputed so that whole cells fill the rectangle: 3 cells over an extent
    // of 10 are 3.33 each, not the 4 asked for.
    const cuReal3 h(DBL3(size.x / n.x, size.y / n.y, size.z / n.z));
    const cuSZ3 have = cuVEC<cuReal3>::get_n(spinDisplay.dev());
    const cuReal3 have_h = get_gpu_value(spinDisplay.dev().member(&cuVEC<cuReal3>::h));
    // The cell sizes are compared exactly; a mismatch costs no more than a new allocation.
    const bool same = have.x == static_cast<std::size_t>(n.x) && have.y == static_cast<std::size_t>(n.y) && have.z == static_cast<std::size_t>(n.z) &&
                      have_h.x == h.x && have_h.y == h.y && have_h.z == h.z;
    if (!same && !cuVEC<cuReal3>::assign(spinDisplay.dev(), h, cuRect(mesh.meshRect), cuReal3(0.0f, 0.0f, 0.0f))) {
        cuVEC<cuReal3>::clear(spinDisplay.dev());
        return nullptr;
    }
    // A buffer that is reused still holds the last quantity shown, and cells a kernel does not
    // write have to read zero.
    cuVEC<cuReal3>::set(spinDisplay.dev(), device_cells(spinDisplay), cuReal3(0.0f, 0.0f, 0.0f));
    if (!refresh_spin_records()) return nullptr;
    return &spinDisplay;
}

// Works on the magnetic cell size. The kernel runs over the cells of M, so it starts only if the
// rounded display grid has exactly that many.
cu_obj<cuVEC<cuReal3>>* TransportCUDA::GetSpinTorque()
{
    cu_obj<cuVEC<cuReal3>>* display = PrepareSpinDisplay(pTransport->pMesh->h);
    const std::size_t nm = magnetic_cells();
    // only a ferromagnet has a bulk torque: the zeros stay otherwise
    if (display && pTransport->spinSolverKind == SPINSOLVE_FERROMAGNET && nm != 0 && device_cells(pMeshCUDA->S) != 0 &&
        device_cells(spinDisplay) == nm)
        TransportCUDA_SATorqueDisplay(nm, funcs_Spin_S.dev(), spinDisplay.dev());
    return display;
}

// Works on the electric cell size. A component outside 0 to 2, a mesh with no spin solver or a
// missing S gives a buffer of zeros, not null.
cu_obj<cuVEC<cuReal3>>* TransportCUDA::GetSpinCurrent(int component)
{
    cu_obj<cuVEC<cuReal3>>* display = PrepareSpinDisplay(pTransport->pMesh->h_e);
    const std::size_t ne = electric_cells();
    if (display && pTransport->spinSolverKind != SPINSOLVE_NONE && component >= 0 && component <= 2 &&
        device_cells(pMeshCUDA->S) == ne && device_cells(spinDisplay) == ne)
        TransportCUDA_SpinCurrent(ne, component, funcs_Spin_S.dev(), spinDisplay.dev());
    return display;
}

// Pushes the arrays before anything else, because the records written afterwards compare buffer
// sizes with the new cell counts. A source buffer of the old size fails that comparison, which
// keeps its term off until Initialize has sized it again and the records are refreshed.
ErrorRecord TransportCUDA::UpdateConfiguration(int /*cfgMessage*/)
{
    ErrorRecord error(std::string("TransportCUDA"));
    Uninitialize();
    if (!push_arrays() || !refresh_record()) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    // the display buffer is sized again when next asked for
    cuVEC<cuReal3>::clear(spinDisplay.dev());
    // an equation or spin solver kind changed: the spin records name the present ones at once
    if (!error.error_code && !refresh_spin_records()) error.set_error(ERRCODE_GPU_CRIT);
    return error;
}

// at every completed step: the conductivity refreshed on the device through the CPU module
// (Transport::UpdateField calls CalculateElectricalConductivity)
void TransportCUDA::UpdateField() { (void)pTransport->UpdateField(); }

// Needs the magnetisation on both sides, CPU and device, and a nonzero current value of the
// parameter.
bool TransportCUDA::magnetoresistive() const
{
    const Mesh& mesh = *pTransport->pMesh;
    return mesh.M.linear_size() && transport_cell::nonzero(mesh.amrPercentage.current_value) && magnetic_cells() != 0;
}

bool TransportCUDA::temperature_dependent() const
{
    return pTransport->pMesh->elecCond.is_tdep() && device_cells(pMeshCUDA->Temp) != 0;
}

// Returns true if the device formed the conductivity and false if nothing was computed. With
// magnetoresistance it is formed at every call, whatever force says, as it follows M; otherwise
// only when forced or when it depends on the device's temperature. The charge record is rewritten
// afterwards because its uniformity flag may no longer hold.
bool TransportCUDA::CalculateElectricalConductivity(bool force)
{
    const std::size_t cells = electric_cells();
    if (cells == 0 || cells != device_cells(pMeshCUDA->elC)) return false;
    if (magnetoresistive()) TransportCUDA_AMRConductivity(cells, pMeshCUDA->managed_mesh.dev());
    else if (force || temperature_dependent()) TransportCUDA_Conductivity(cells, pMeshCUDA->managed_mesh.dev());
    else return false;
    (void)refresh_record();
    return true;
}

void TransportCUDA::IterateChargeSolver_SOR(float damping, cu_ptr<SorMaxima> maxima, int parity)
{
    const gpu_detail::HostShape shape = cuVEC_VC<float>::get_shape(pMeshCUDA->V.dev());
    if (shape.n.dim() == 0) return;
    TransportCUDA_IterateCharge(pMeshCUDA->V.dev(), poisson_V.dev(), damping, shape, maxima, parity);
}

// V, the conductivity and the field must have equal, nonzero cell counts, or the display buffer is
// freed and null returned. The spin form is used only while the transport solver is enabled and
// the mesh has a spin solver kind; otherwise the plain kernel is told whether the solver is
// disabled.
cu_obj<cuVEC_VC<cuReal3>>* TransportCUDA::GetChargeCurrent()
{
    const Mesh& mesh = *pTransport->pMesh;
    const std::size_t cells = device_cells(pMeshCUDA->V);
    if (cells == 0 || cells != device_cells(pMeshCUDA->elC) || cells != device_cells(pMeshCUDA->E)) {
        cuVEC_VC<cuReal3>::clear(chargeCurrentDisplay.dev());
        return nullptr;
    }
    // An existing buffer is reused when its cell count fits; a new one takes its shape from V.
    if (device_cells(chargeCurrentDisplay) != cells &&
        !cuVEC_VC<cuReal3>::assign_with_shape(chargeCurrentDisplay.dev(), cuReal3(mesh.h_e), cuRect(mesh.meshRect), cuReal3(0.0f, 0.0f, 0.0f),
                                              pMeshCUDA->V.dev())) {
        cuVEC_VC<cuReal3>::clear(chargeCurrentDisplay.dev());
        return nullptr;
    }
    if (!SimulationSharedData::disabled_transport_solver && pTransport->spinSolverKind != SPINSOLVE_NONE) {
        // the spin terms as the CPU module's tests decide them now
        if (!refresh_spin_records()) return nullptr;
        TransportCUDA_SpinChargeCurrent(cells, funcs_Spin_V.dev(), chargeCurrentDisplay.dev());
    }
    else
        TransportCUDA_ChargeCurrent(cells, pMeshCUDA->V.dev(), pMeshCUDA->elC.dev(), pMeshCUDA->E.dev(), chargeCurrentDisplay.dev(),
                                    SimulationSharedData::disabled_transport_solver);
    return &chargeCurrentDisplay;
}

// Adds up the pieces of an electrode's face, each summed on the device, scaled by its weight and
// accumulated in double precision. An empty list gives 0, and so does a failed write to the
// device, even if earlier pieces were already added.
double TransportCUDA::CalculateElectrodeCurrent(const std::vector<transport_cell::ElectrodeFace>& faces)
{
    const std::size_t cells = device_cells(pMeshCUDA->V);
    if (cells == 0 || cells != device_cells(pMeshCUDA->elC)) return 0.0;
    double current = 0.0;
    for (const transport_cell::ElectrodeFace& f : faces) {
        // The accumulator is reset for each face, or a piece would include the sum of the one
        // before it.
        if (set_gpu_value(electrode_sum.dev(), 0.0f) != cudaSuccess) return 0.0;
        TransportCUDA_ElectrodeFace(pMeshCUDA->V.dev(), pMeshCUDA->elC.dev(), f, electrode_sum.dev());
        current += static_cast<double>(get_gpu_value(electrode_sum.dev())) * f.weight;
    }
    return current;
}

// Shares electrode_sum with CalculateElectrodeCurrent, so the value has to be read back before
// either method runs again. A mesh without a spin solver kind uses the charge form even when
// spin_form is set.
double TransportCUDA::UnbalancedCurrent(bool spin_form)
{
    const std::size_t cells = device_cells(pMeshCUDA->V);
    if (cells == 0 || cells != device_cells(pMeshCUDA->elC)) return 0.0;
    if (set_gpu_value(electrode_sum.dev(), 0.0f) != cudaSuccess) return 0.0;
    // the records the passes take, as they stand
    if (spin_form && pTransport->spinSolverKind != SPINSOLVE_NONE) {
        if (!refresh_spin_records()) return 0.0;
        TransportCUDA_UnbalancedSpinCharge(cells, pMeshCUDA->V.dev(), pMeshCUDA->elC.dev(), funcs_Spin_V.dev(), electrode_sum.dev());
    }
    else TransportCUDA_UnbalancedCharge(cells, pMeshCUDA->V.dev(), pMeshCUDA->elC.dev(), poisson_V.dev(), electrode_sum.dev());
    return static_cast<double>(get_gpu_value(electrode_sum.dev()));
}

void TransportCUDA::CalculateElectricField()
{
    const std::size_t cells = device_cells(pMeshCUDA->E);
    if (cells == 0 || cells != device_cells(pMeshCUDA->V)) return;
    // in a metal of the spin solver the inverse spin Hall effect sets the normal derivative at the
    // boundaries (as the CPU module's field); the spin record is written before every spin solve
    const Mesh& mesh = *pTransport->pMesh;
    // The kind stored in spin_terms is tested as well as the module's, so that the spin kernel
    // does not run on a record written for another kind. If any condition fails, the field comes
    // from the potential alone.
    if (pTransport->spinSolverKind == SPINSOLVE_NORMALMETAL && transport_cell::nonzero(mesh.iSHA.value_at_0K) &&
        mesh.S.linear_size() == mesh.V.linear_size() && spin_terms.spinSolverKind == SPINSOLVE_NORMALMETAL &&
        device_cells(pMeshCUDA->S) == cells) {
        TransportCUDA_SpinElectricField(cells, funcs_Spin_V.dev(), pMeshCUDA->E.dev());
        return;
    }
    TransportCUDA_ElectricField(cells, pMeshCUDA->V.dev(), pMeshCUDA->E.dev());
}
