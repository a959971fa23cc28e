#pragma once

// Transport: the charge-transport module of one micromagnetic mesh. It gives the mesh an electric
// grid (n_e, h_e over the mesh rectangle, at least 2 cells per axis) and sizes the mesh's arrays
// on it: the potential V, the conductivity elC (with the shape of M in a magnetic mesh), the
// electric field E and, while a spin-accumulation equation is chosen, the spin accumulation S.
// It computes the conductivity (optionally with anisotropic magnetoresistance), the field
// E = -grad V, the current into an electrode, and the mesh's part of the potential problem
// del.(sigma grad V) = 0: the right-hand side, the electrode (Dirichlet) faces and the callbacks
// of contacts with other meshes. The super-mesh module STransport drives the solve; this module
// adds no field and its energy is 0.

#include <tuple>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/ShapeSpec.h"
#include "core/VAL.h"
#include <string>

#include "core/VEC.h"
#include "core/VEC_VC.h"
#include "meshes/Modules.h"
#include "state/ProgramState.h"
#include "transport/TransportCell.h"

class Mesh;
class MeshOwner;
class TransportCUDA;

// how the spin-accumulation solver treats a mesh that carries a Transport module
enum SPINSOLVE_ {
    SPINSOLVE_NONE = 0,
    SPINSOLVE_NORMALMETAL = 1,
    SPINSOLVE_FERROMAGNET = 2,
    SPINSOLVE_INSULATOR = 4,
};

class Transport : public Modules, public ProgramState<Transport, std::tuple<>, std::tuple<>> {
public:
    int spinSolverKind = SPINSOLVE_NONE;

    // the owning mesh and its owner (not owned)
    Mesh* pMesh;
    MeshOwner* pSMesh;

    // display buffers: spin current or torque (magnetic or electric grid), charge current density
    VEC<DBL3> spinDisplay;
    VEC_VC<DBL3> chargeCurrentDisplay;

    // rate of change of M (charge pumping only); fixed parts of the spin solver's right-hand sides
    VEC_VC<DBL3> dM_dt;
    VEC<double> fixedSource_V;
    VEC<DBL3> fixedSource_S;

    // per electric cell of a ferromagnet (or insulator with M), filled once per spin solve while
    // "the_eff" is set: the factors of dV/dx and -dV/dy in the topological Hall term of the potential
    // equation, K (m . dyT, m . dxT)
    VEC<DBL2> topoFactor_V;

private:
    // every non-empty cell of elC holds the same value: the right-hand side of the potential
    // equation vanishes everywhere (recomputed whenever elC is written here)
    bool uniform_conductivity = false;

    // the electric grid and arrays for a resizing message (shape: the message is a shape change)
    bool size_electric_arrays(bool shape);
    // the charge current density with the spin terms, into chargeCurrentDisplay
    void spin_charge_current();
    // S sized or freed by spinSolverKind (and spinDisplay freed with it)
    bool size_spin_accumulation(bool previous_ok, bool shape);

public:
    explicit Transport(Mesh* pMesh_);
    ~Transport() override;

    static std::string type_name_text() { return "class Transport"; }

    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    // the twin on the mesh's twin (TransportCUDA)
    ErrorRecord CreateCUDAModule() override;
    // refreshes the conductivity at completed time steps; no field, energy 0
    double UpdateField() override;

    void save_module_state(std::ostream& os) const override { save_state(os); }
    bool load_module_state(std::istream& is) override { return load_state(is); }
    void after_load() override {}

    void UpdateSpinSolverKind();
    bool IsChargePumping() const;
    bool NeedsFixedSource_V() const;
    bool NeedsFixedSource_S() const;

    // ---- conductivity, field, potential problem
    void CalculateElectricalConductivity(bool force = false);
    void CalculateElectricField();
    // Notes whether elC is uniform over its non-empty cells (then the right-hand side vanishes and a
    // pass skips it). Run after writing elC from outside; the charge solve runs it once per solve.
    void UpdateConductivityUniformity();
    bool IsUniformConductivity() const { return uniform_conductivity; }
    // the GPU twin (null while the module runs on the CPU)
    TransportCUDA* twin() const;
    // one red-black SOR pass on V; (largest change, largest value)
    DBL2 IterateChargeSolver_SOR(double damping);
    double ChargePoissonRHS(int idx) const;

    // ---- contact faces with other meshes of the electrical grid (STransport sets them): each
    // contact cell's equation takes the current through its contact faces, from the other meshes'
    // potentials, in every pass
    ContactFaces contactFaces;
    ContactArrays contactArrays;
    // per link of contactFaces: G hmax^2 / (elC vol), G the face's conductance (refreshed by
    // RefreshContactWeights)
    std::vector<double> contactWeights;
    // per mesh of STransport's list, its potential values
    std::vector<const double*> contactPotentials;
    // per link: from this cell's centre and from the other cell's to the face's centre (in the
    // contact plane), and the difference of the two sides' potentials there from their cells'
    // (RefreshContactShifts, from the in-plane gradients)
    std::vector<DBL3> contactOffsetSelf, contactOffsetOther;
    std::vector<double> contactShift;
    // the shifts from the present potentials of every mesh
    void RefreshContactShifts(const std::vector<Transport*>& meshes);
    bool HasContactFaces() const { return !contactFaces.empty(); }
    // counts the changes of contactFaces (a twin uploads them again when it differs)
    int contactGeneration = 0;
    void SetContactFaces(ContactFaces faces);
    // the weights and value pointers from the present conductivities of every mesh (the list the
    // faces were built on); false, with no contact terms, where a mesh of the list is not sized
    bool RefreshContactWeights(const std::vector<Transport*>& meshes);
    ContactTerms<double, double> contact_terms() const;
    // the spin form: the contact bits of V its continuity steps take (per cell, as set_cmbnd_flags
    // sets them), kept where contact faces are built as well. TakeContactSteps(true) puts them on
    // V and leaves the faces out of the passes (a spin solve where S is driven, or with interface
    // conductances); TakeContactSteps(false) puts the faces' bits back (the weights are refreshed
    // by the solve).
    std::vector<int32_t> contactStepBits;
    bool contactStepsTaken = false;
    void KeepContactStepBits();
    // true where the bits of V changed
    bool TakeContactSteps(bool steps);

    // contact callbacks of the potential (positions relative to this mesh; cell indices of V)
    double CMBND_FluxSource_Sec(DBL3 relpos, DBL3 shift, DBL3 stencil) const;
    double CMBND_FluxSource_Pri(int cell1, int cell2, DBL3 shift) const;
    double CMBND_Coefficient_Sec(DBL3 relpos, DBL3 shift, DBL3 stencil) const;
    double CMBND_Coefficient_Pri(int cell1, int cell2) const;
    double CMBND_SecondDerivative_Sec(DBL3 relpos, DBL3 stencil, DBL3 shift) const;
    double CMBND_SecondDerivative_Pri(int cell, DBL3 shift) const;

    // ---- spin transport (with a spin-accumulation equation): the coupled problem of V and S
    // refreshes dM_dt, fixedSource_V and the topological factors, once per solve
    void PrimeSpinSolver_Charge();
    // one red-black SOR pass of V (of S) with the spin terms; (largest change, largest value)
    DBL2 IterateSpinSolver_Charge_SOR(double damping);
    double SpinChargePoissonRHS(int idx) const;
    DBL3 bdiff_V(int idx) const;
    // refreshes fixedSource_S from the present V and E
    void PrimeSpinSolver_Spin();
    DBL2 IterateSpinSolver_Spin_SOR(double damping);
    DBL3 SpinPoissonRHS(int idx) const;
    // the terms of the spin equation at a cell, del^2 S = L S + F (what SpinPoissonRHS evaluates)
    transport_cell::SpinCellEquation<double> SpinCellEquationAt(int idx) const;
    DBL33 bdiff_S(int idx) const;

    // the bulk spin-accumulation field added to Heff (ferromagnets only)
    void CalculateSAField();

    // the interfacial spin-accumulation field added to Heff of this ferromagnet at a contact with
    // a normal metal (the other module) joined through interface conductances; its torque added
    // to spinDisplay
    void CalculateSAInterfaceField(const Transport& other, const CMBNDInfo& contact);
    void CalculateDisplaySAInterfaceTorque(const Transport& other, const CMBNDInfo& contact);

    // contact callbacks of the spin solver: V and S (positions relative to this mesh)
    double CMBND_SpinV_FluxSource_Sec(DBL3 relpos, DBL3 shift, DBL3 stencil) const;
    double CMBND_SpinV_FluxSource_Pri(int cell1, int cell2, DBL3 shift) const;
    double CMBND_SpinV_Coefficient_Sec(DBL3 relpos, DBL3 shift, DBL3 stencil) const;
    double CMBND_SpinV_Coefficient_Pri(int cell1, int cell2) const;
    double CMBND_SpinV_SecondDerivative_Sec(DBL3 relpos, DBL3 stencil, DBL3 shift) const;
    double CMBND_SpinV_SecondDerivative_Pri(int cell, DBL3 shift) const;
    DBL3 CMBND_SpinS_FluxSource_Sec(DBL3 relpos, DBL3 shift, DBL3 stencil) const;
    DBL3 CMBND_SpinS_FluxSource_Pri(int cell1, int cell2, DBL3 shift) const;
    double CMBND_SpinS_Coefficient_Sec(DBL3 relpos, DBL3 shift, DBL3 stencil) const;
    double CMBND_SpinS_Coefficient_Pri(int cell1, int cell2) const;
    DBL3 CMBND_SpinS_SecondDerivative_Sec(DBL3 relpos, DBL3 stencil, DBL3 shift) const;
    DBL3 CMBND_SpinS_SecondDerivative_Pri(int cell, DBL3 shift) const;
    // (e/muB) De / elC, turning S into a spin chemical potential: at a cell; at a position with
    // elC averaged over the stencil
    double SpinPotentialFactor_Pri(int cell) const;
    double SpinPotentialFactor_Sec(DBL3 relpos, DBL3 stencil) const;

    // ---- electrodes (rectangles absolute)
    bool SetElectrodePotential(Rect electrode_rect, double potential);
    void ClearElectrodePotentials();
    // The electrodes set after this one (later) hold the face cells they share with it: a cell
    // two electrodes' rectangles both reach (straddling the line where they meet) takes the
    // potential of the one set last, and is counted for that one alone.
    // the current flowing from the conductor into the electrode (A), across the face cells that
    // hold its potential; on the device with a twin
    double CalculateElectrodeCurrent(Rect electrode_rect, const std::vector<Rect>& later = {});
    // the mesh face the electrode's potential is set on, with its cells under the electrode (none
    // when the rectangle lies on no outer face of the electric cells), less those of the later
    // electrodes on the same face: pieces of the face, apart from each other
    std::vector<transport_cell::ElectrodeFace> ElectrodeFaces(Rect electrode_rect, const std::vector<Rect>& later = {}) const;
    // the face with all its cells under the electrode (one face or none)
    std::vector<transport_cell::ElectrodeFace> WholeElectrodeFace(Rect electrode_rect) const;
    // that face, the one decision of which cells hold the electrode's potential (the host's and
    // the device's arrays set on its cells): false where the electrode holds none here
    bool electrode_face(Rect electrode_rect, transport_cell::ElectrodeFace& f) const;
    // (the number of face cells that hold the electrode's potential in the solver's equations, their
    // conductance to it in S, sum of 2 A elC / h), from the host's flags and conductivity
    std::pair<int, double> ElectrodeContact(Rect electrode_rect, const std::vector<Rect>& later = {}) const;
    // The current the potential held leaves unbalanced in the cells of this mesh, summed in
    // magnitude (A), by the equations of the SOR pass of V (the spin form's when spin_form and the
    // mesh solves for S). An electrode's current differs from the one the exact solution carries
    // by no more than this summed over every mesh.
    double UnbalancedCurrent(bool spin_form) const;

    // the moving-mesh shift of the conductivity (and S)
    void MoveMeshShift(double x_shift);

    // ---- display quantities: the charge current density Jc (A/m2) and its average over a
    // rectangle relative to the mesh (null: all) or over shapes. With a twin every one is formed
    // on the device from its arrays (the buffers copied here); the averages of Jc and of the
    // spin currents are taken there too, over the rectangle alone.
    VEC_VC<DBL3>& GetChargeCurrent();
    DBL3 GetAverageChargeCurrent(Rect rel_rect, std::vector<ShapeSpec> shapes = {});
    // spinDisplay sized to the mesh rectangle with about this cell size and zeroed, while a
    // spin-accumulation equation is chosen and V has cells; otherwise freed (false)
    bool PrepareSpinDisplay(DBL3 cellsize);
    // one row of the spin current density (component 0, 1, 2: flow along x, y, z; A/s) on the
    // electric grid; the bulk spin torque on the magnetic grid; their averages
    VEC<DBL3>& GetSpinCurrent(int component);
    VEC<DBL3>& GetSpinTorque();
    DBL3 GetAverageSpinCurrent(int component, Rect rel_rect, std::vector<ShapeSpec> shapes = {});
    DBL3 GetAverageSpinTorque(Rect rel_rect, std::vector<ShapeSpec> shapes = {});
    // the average of spinDisplay as filled by STransport::GetInterfacialSpinTorque
    DBL3 GetAverageInterfacialSpinTorque(Rect rel_rect, std::vector<ShapeSpec> shapes = {});
};
