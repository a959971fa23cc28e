#pragma once

// TransportCUDA: the GPU twin of the charge-transport module of one micromagnetic mesh. The
// mesh twin holds the potential V, the conductivity elC and the electric field E; the twin holds
// the device record of the potential equation's callbacks (right-hand side and boundary
// derivative of del.(sigma grad V) = 0) over those arrays, and launches the red/black passes,
// the field E = -grad V and the composite-media step of a contact with another conducting mesh.
// The conductivity is formed here from the mesh twin's M, E and Temp (the CPU module's settings
// decide when); the super-mesh twin (STransportCUDA) drives the solve.

#include <cstddef>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/VEC_VC.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "meshes/ModulesCUDA.h"
#include "transport/TransportSpinCUDA.h"

class MeshCUDA;
class Transport;

// The contact faces of one mesh with cells of other meshes, on the device (the CPU module's
// contactFaces, Transport.h): a cell's faces found by its face tables (as ContactTerms,
// VEC_VC_contact.h); each adds weight (V_other + shift) to the cell's neighbour sum and weight to
// its weight. Per link: the other mesh and cell, this mesh's cell, the area and half-widths of
// the face, the in-plane offsets (3 floats) from this and from the other cell's centre to the
// face's centre; weight and shift are formed on the device (TransportCUDA_ContactWeights,
// TransportCUDA_ContactShifts). V and elC: per mesh of the super-mesh module's list, its arrays.
// count 0: no contact faces (composite-media cells left to a continuity step).
struct TransportContactFacesCUDA {
    int count;
    int self_grid;
    int nx, ny, nz;
    int face_base[6];
    const int* offsets;
    const int* other_grid;
    const int* other_cell;
    const int* link_cell;
    const float* area;
    const float* d_self;
    const float* d_other;
    const float* off_self;
    const float* off_other;
    float* weight;
    float* shift;
    cuVEC_VC<float>* const* V;
    cuVEC_VC<float>* const* elC;

    __device__ void operator()(int idx, float& S, float& W) const;
};

static_assert(std::is_trivially_copyable_v<TransportContactFacesCUDA>);

// The callbacks of the charge equation del^2 V = -(grad V . grad sigma) / sigma over the device
// arrays of one mesh (device addresses). With uniform set every non-empty cell has the same
// conductivity and the right-hand side vanishes. contact: the mesh's contact faces.
struct TransportCUDA_V_Funcs {
    cuVEC_VC<float>* pV;
    cuVEC_VC<float>* pelC;
    int uniform;
    TransportContactFacesCUDA contact;

    __device__ float Poisson_RHS(int idx) const;
    __device__ cuReal3 bdiff(int idx) const;
};

static_assert(std::is_trivially_copyable_v<TransportCUDA_V_Funcs>);

// One contact between two conducting meshes in single precision (the CPU's CMBNDInfo)
struct TransportContactCUDA {
    cuReal3 hshift_primary, hshift_secondary;
    float ratio_secondary, ratio_primary;
    int shift_x, shift_y, shift_z;
    int box_sx, box_sy, box_sz, box_ex, box_ey, box_ez;

    TransportContactCUDA() = default;
    explicit TransportContactCUDA(const CMBNDInfo& c)
        : hshift_primary(c.hshift_primary), hshift_secondary(c.hshift_secondary), ratio_secondary(static_cast<float>(c.ratio_secondary)),
          ratio_primary(static_cast<float>(c.ratio_primary)), shift_x(c.cell_shift.x), shift_y(c.cell_shift.y), shift_z(c.cell_shift.z),
          box_sx(c.cells_box.s.x), box_sy(c.cells_box.s.y), box_sz(c.cells_box.s.z), box_ex(c.cells_box.e.x), box_ey(c.cells_box.e.y),
          box_ez(c.cells_box.e.z)
    {}
    std::size_t cells() const
    {
        const long long bx = box_ex - box_sx, by = box_ey - box_sy, bz = box_ez - box_sz;
        return bx > 0 && by > 0 && bz > 0 ? static_cast<std::size_t>(bx * by * bz) : 0;
    }
};

static_assert(std::is_trivially_copyable_v<TransportContactCUDA>);

// kernel launchers (TransportCUDA.cu)
// one red/black pass of V of the shape given; (largest change, largest value) of the cells updated
// merged into pair parity of maxima
void TransportCUDA_IterateCharge(cu_ptr<cuVEC_VC<float>> V, cu_ptr<TransportCUDA_V_Funcs> funcs, float damping,
                                 const gpu_detail::HostShape& shape, cu_ptr<SorMaxima> maxima, int parity);
// E = -grad V (Neumann boundaries, Dirichlet faces) in the non-empty cells of V, zero elsewhere
void TransportCUDA_ElectricField(std::size_t cells, cu_ptr<cuVEC_VC<float>> V, cu_ptr<cuVEC_VC<cuReal3>> E);
// Jc into J over the cells of V: E elC (from_field), -elC grad V otherwise; zero in empty cells
void TransportCUDA_ChargeCurrent(std::size_t cells, cu_ptr<cuVEC_VC<float>> V, cu_ptr<cuVEC_VC<float>> elC, cu_ptr<cuVEC_VC<cuReal3>> E,
                                 cu_ptr<cuVEC_VC<cuReal3>> J, bool from_field);
// elC with anisotropic magnetoresistance from the mesh twin's M and E, over the electric cells
void TransportCUDA_AMRConductivity(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh);
// elC from its parameter (with the mesh twin's Temp where it has cells), over the electric cells
void TransportCUDA_Conductivity(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh);
// the sum over the cells of an electrode face that hold its potential of elC (V - D), added to sum
// (the weight is the caller's)
// the current V leaves unbalanced in its cells by the equations of the pass of record funcs
// (the charge pass; the spin form's, TransportSpinCUDA.cu), summed in magnitude into sum
void TransportCUDA_UnbalancedCharge(std::size_t cells, cu_ptr<cuVEC_VC<float>> V, cu_ptr<cuVEC_VC<float>> elC, cu_ptr<TransportCUDA_V_Funcs> funcs,
                                    cu_ptr<float> sum);
void TransportCUDA_UnbalancedSpinCharge(std::size_t cells, cu_ptr<cuVEC_VC<float>> V, cu_ptr<cuVEC_VC<float>> elC,
                                        cu_ptr<TransportCUDA_Spin_V_Funcs> funcs, cu_ptr<float> sum);
void TransportCUDA_ElectrodeFace(cu_ptr<cuVEC_VC<float>> V, cu_ptr<cuVEC_VC<float>> elC, const transport_cell::ElectrodeFace& face,
                                 cu_ptr<float> sum);
// the weights of the contact faces of record funcs from the present conductivities (once per
// solve), and their shifts from the present potentials (once per iteration, before the passes)
void TransportCUDA_ContactWeights(cu_ptr<TransportCUDA_V_Funcs> funcs, std::size_t links);
void TransportCUDA_ContactShifts(cu_ptr<TransportCUDA_V_Funcs> funcs, std::size_t links);
// The continuity step of the potential at one contact: the new values of the primary's contact
// cells into scratch (one per cell of the contact box, NaN where a cell keeps its value), then
// written into the primary's V. The two phases keep a cell's value from being read by a
// neighbour's update in the same launch.
void TransportCUDA_ChargeContact(cu_ptr<TransportCUDA_V_Funcs> pri, cu_ptr<TransportCUDA_V_Funcs> sec, const TransportContactCUDA& contact,
                                 cu_ptr<float> scratch);

class TransportCUDA : public ModulesCUDA {
public:
    MeshCUDA* pMeshCUDA;
    Transport* pTransport;

    cu_obj<TransportCUDA_V_Funcs> poisson_V;
    // the CPU module's contact faces on the device (of its contact generation uploaded), and the
    // record's part that names them
    cu_arr<int> contact_ints;
    cu_arr<float> contact_floats;
    cu_arr<cuVEC_VC<float>*> contact_arrays;
    int contact_generation = -1;
    TransportContactFacesCUDA contact_record{};
    // the CPU module's contact faces onto the device (when they changed), the other meshes'
    // arrays those of twins (by the super-mesh module's list); false on failure (no contact
    // faces then)
    bool upload_contact_faces(const std::vector<TransportCUDA*>& twins);
    bool HasContactFaces() const { return contact_record.count > 0; }
    // the sum of one electrode face
    cu_obj<float> electrode_sum;
    // the charge current density for display (the cells and shape of V)
    cu_obj<cuVEC_VC<cuReal3>> chargeCurrentDisplay;

    // the spin solver's records and fixed sources (sized while a spin-accumulation equation is
    // chosen, at initialisation: never inside a solve)
    cu_obj<TransportCUDA_Spin_V_Funcs> funcs_Spin_V;
    cu_obj<TransportCUDA_Spin_S_Funcs> funcs_Spin_S;
    cu_obj<TransportCUDA_Spin_S_LocalFuncs> funcs_Spin_S_local;
    cu_obj<cuVEC<float>> fixedSource_V;
    cu_obj<cuVEC<cuReal3>> fixedSource_S;
    // dM/dt over the cells and shape of M while charge pumping is on (the CPU module's rule), filled
    // from the equation twin once per solve; the topological factors of the potential equation
    // (electric cells, while "the_eff" is set in a magnetic mesh)
    cu_obj<cuVEC_VC<cuReal3>> dM_dt;
    cu_obj<cuVEC<cuReal3>> topoFactor_V;
    // the spin display: a row of the spin current density (electric cells), the bulk or the
    // interfacial spin torque (magnetic cells), whichever was asked for last
    cu_obj<cuVEC<cuReal3>> spinDisplay;
    // what the records were last written with
    SpinTerms spin_terms{};

    // code 6 in error_on_create when a device value cannot be allocated
    TransportCUDA(MeshCUDA* pMeshCUDA_, Transport* pTransport_);
    ~TransportCUDA() override = default;

    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    // the arrays the CPU module has just sized (V, elC, E) copied into the mesh twin
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    // the conductivity refreshed at completed time steps (no field)
    void UpdateField() override;

    // the record's array addresses and uniformity flag written again
    bool refresh_record();
    // The conductivity formed on the device, as the CPU module forms it: with anisotropic
    // magnetoresistance from the mesh twin's M and E; otherwise from the parameter at the mesh
    // twin's temperature when it depends on temperature and the twin has Temp, or always with
    // force. False when nothing was formed (or the arrays do not fit).
    bool CalculateElectricalConductivity(bool force);
    // magnetoresistance applies (M with cells, a non-zero percentage)
    bool magnetoresistive() const;
    // the conductivity depends on temperature and the mesh twin has Temp cells
    bool temperature_dependent() const;

    // V, elC and E from the CPU module's mesh (values, flags, conditions); false on failure
    bool push_arrays();
    // V (values) of the device into the CPU mesh; with elC and E as well when all is set
    void pull_arrays(bool all);

    // one pass of the charge solver, its largest change and value merged into pair parity of
    // maxima (nothing read back); the field E
    void IterateChargeSolver_SOR(float damping, cu_ptr<SorMaxima> maxima, int parity);
    void CalculateElectricField();
    // the charge current density into chargeCurrentDisplay (sized here, outside any step): the
    // set field with the solver disabled, with the spin terms while a spin-accumulation equation
    // is chosen, -elC grad V otherwise; null when it cannot be had
    cu_obj<cuVEC_VC<cuReal3>>* GetChargeCurrent();
    // the current through the faces of an electrode (A), summed on the device
    double CalculateElectrodeCurrent(const std::vector<transport_cell::ElectrodeFace>& faces);
    // the current the potential leaves unbalanced in the cells (A), by the equations of the
    // charge pass or (spin_form, where the mesh solves for S) the spin form's, summed on the device
    double UnbalancedCurrent(bool spin_form);

    // ---- spin transport
    // the fixed sources, dM/dt and the topological factors sized as the CPU module's (code 6
    // when they cannot be)
    bool size_spin_sources();
    // the spin records written again from the CPU module's present tests and the mesh's present
    // equation twin; false on failure
    bool refresh_spin_records();
    // dM/dt, the topological factors and the fixed source of V (the fixed source of S) from the
    // present arrays
    void PrimeSpinSolver_Charge();
    void PrimeSpinSolver_Spin();
    // one pass of V (of S) with the spin terms, merged into maxima as IterateChargeSolver_SOR
    void IterateSpinSolver_Charge_SOR(float damping, cu_ptr<SorMaxima> maxima, int parity);
    void IterateSpinSolver_Spin_SOR(float damping, cu_ptr<SorMaxima> maxima, int parity);
    // the bulk spin-accumulation field added to the mesh twin's Heff (ferromagnets)
    void CalculateSAField();
    // the bulk spin torque into spinDisplay (magnetic cells; zeros but in a ferromagnet), one row
    // of the spin current density (flow along x, y or z: component 0, 1, 2; electric cells); null
    // when the buffer cannot be had
    cu_obj<cuVEC<cuReal3>>* GetSpinTorque();
    cu_obj<cuVEC<cuReal3>>* GetSpinCurrent(int component);
    // spinDisplay on the grid of the given cell size over the mesh rectangle (as the CPU module's
    // buffer) and zeroed, the records refreshed (sized here, outside any step); null and freed
    // without a spin-accumulation equation or electric cells, null when it cannot be had
    cu_obj<cuVEC<cuReal3>>* PrepareSpinDisplay(const DBL3& cellsize);
    // the mesh twin's Heff has the cells of M
    bool has_field_array() const;
    // the magnetic and electric cell counts of the mesh twin
    std::size_t magnetic_cells() const;
    std::size_t electric_cells() const;
    std::size_t spin_display_cells() const;
};
