#pragma once

// STransport: the super-mesh module that solves the charge-transport problem of every mesh with a
// Transport module together. It holds the electrodes (rectangles in absolute coordinates, each at
// a potential, at most one of them the ground), drives them at a set potential (the ground at
// -V/2, every other electrode at +V/2) or at a constant current, and at completed time steps
// iterates the potential equation mesh by mesh, one red-black SOR pass per mesh per iteration,
// each pass taking the current through the faces its cells share with cells of touching meshes
// (the spin form: with the contact conditions between touching meshes applied after each pass). It measures the
// electrode currents, the net current and the resistance, and applies time equations of the
// potential or the current. A solve runs only while one is pending (the problem changed) or an
// equation drives the electrodes; the previous solution is the starting point, rescaled when the
// drive changes. With a spin-accumulation equation it solves the potential and the spin
// accumulation S together instead, at every completed time step, and adds the bulk
// spin-accumulation field of every ferromagnet at every evaluation.

#include <tuple>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "core/VEC_VC.h"
#include "core/vector_lut.h"
#include "equations/TEquation.h"
#include "meshes/Modules.h"
#include "state/ProgramState.h"
#include "transport/ConductingBodies.h"

class MeshOwner;
class Transport;
class STransportCUDA;

class STransport : public Modules,
                   public ProgramState<STransport,
                                       std::tuple<vector_lut<Rect>, std::vector<double>, int, double, double, double, double, bool,
                                                  double, int, double, int, DBL2, TEquation<double>, TEquation<double>>,
                                       std::tuple<>> {
public:
    // ---- saved
    vector_lut<Rect> electrode_rects;
    std::vector<double> electrode_potentials;
    int ground_electrode_index = -1;
    double potential = 0.0;
    double current = 0.0;
    double net_current = 0.0;
    double resistance = 0.0;
    bool constant_current_source = false;
    static constexpr double default_errorMaxLaplace = 1e-6, default_s_errorMax = 1e-5;
    static constexpr int default_maxLaplaceIterations = 500, default_s_maxIterations = 200;
    static constexpr double default_SOR_damping_V = 1.4, default_SOR_damping_S = 0.5;
    // the relative error the device's single-precision iterations are sure to reach (eight float
    // epsilons): below it their rounding alone can keep the values moving, and a device solve
    // whose error no longer falls there ends
    static constexpr double device_sor_floor = 8 * 1.1920928955078125e-7;
    // true when a solve on the device is asked for less than device_sor_floor (the spin solve
    // counts where a mesh solves for the spin accumulation)
    bool tolerance_below_device_floor() const;
    double errorMaxLaplace = default_errorMaxLaplace;
    int maxLaplaceIterations = default_maxLaplaceIterations;
    double s_errorMax = default_s_errorMax;
    int s_maxIterations = default_s_maxIterations;
    DBL2 SOR_damping = DBL2(default_SOR_damping_V, default_SOR_damping_S);
    TEquation<double> V_equation{{"t"}};
    TEquation<double> I_equation{{"t"}};

    // ---- run time
    MeshOwner* pSMesh;
    std::vector<Transport*> meshTransports;
    std::vector<VEC_VC<double>*> meshPotentials;
    std::vector<VEC_VC<DBL3>*> meshSpinAccumulations;
    std::vector<std::vector<CMBNDInfo>> contactLists;
    int charge_iterations = 0;
    int spin_iterations = 0;
    // a spin solve ended at its iteration limit above its tolerance, and the run was told: it is
    // told again only after a solve that reached it
    bool spin_limit_told = false;
    bool recalculate_solution = true;
    bool solution_recalculated = true;
    // of the last CalculateElectrodeCurrents: the current measured (in constant-current mode
    // before the set current takes its place), the current the potential held leaves unbalanced
    // (current_floor), and the largest current that is no measurement (that one, at least 1e-12 A)
    double measured_current = 0.0;
    double measured_unbalanced = 0.0;
    double measured_floor = 0.0;
    // the potential and spin accumulation are those a loaded file holds, solved in the run that
    // saved them: the initialisation takes them as they are (the run goes on from them as the run
    // without the load does), until the set-up changes
    bool solution_held = false;
    // an electrode's potential was set since the meshes took the electrodes' potentials: they take
    // them at the next solve (until then the potential and the electrode conditions the meshes hold
    // are the solution's, whose current a read shows, also after a rebuild such as a switch of the
    // GPU); applied_potentials are those the meshes hold
    bool potentials_pending = false;
    std::vector<double> applied_potentials;

private:
    // the mesh lists, electrode conditions and contacts built again
    ErrorRecord rebuild();
    void empty_lists();
    // the solve of one completed time step: the spin form with a spin-accumulation equation
    void solve();
    // the solve at a completed time step, when one is pending or an equation drives the electrodes
    void update_solution();
    void tell_spin_limit();
    // The current the potential held leaves unbalanced in the cells of every mesh (A, summed in
    // magnitude), by the equations the solver balances. The current measured through the
    // electrodes differs from the one the exact solution carries by no more than this (each
    // electrode's current is the flux of the cells' imbalances, weighted by a discrete harmonic
    // function between 0 and 1): a current no larger is no measurement, at any tolerance the solve
    // stopped at. A solved bar's is nothing; a solve stopped far from its solution (a resistive
    // barrier between leads at a loose tolerance) leaves more than its current.
    double current_floor() const;
    // the rectangles of the electrodes after index (which hold the face cells it shares with them)
    std::vector<Rect> later_electrodes(int index) const;
    // every electrode's potential set in every mesh, in the list's order (a face cell two
    // electrodes share takes the later one's); false when storage for the values failed
    bool apply_electrode_potentials();
    bool no_current_flows() const { return !(std::fabs(measured_current) > measured_floor); }

    // ---- where a current can go (STransportElectrodes.cpp)
    // The conducting bodies of the meshes and, per electrode, the bodies on which its face cells
    // hold its potential (the cells the solver holds at it and the readers count), found again
    // after every configuration change: configuration_count counts them.
    int configuration_count = 0;
    struct ElectrodeBodies {
        int made_for = -1;
        std::vector<char> conducting;
        std::vector<std::size_t> cells;
        ConductingBodies bodies;
        std::vector<std::vector<int>> of_electrode;
        // the bodies were found this many times
        int builds = 0;
    };
    mutable ElectrodeBodies electrode_bodies;
    const ElectrodeBodies& find_electrode_bodies() const;
    // the potentials the meshes hold at their electrodes
    const std::vector<double>& held_potentials() const;
    // What the potentials held can drive: drives, a conducting body holds two electrodes at
    // different potentials (a current flows between them, and a set current can be applied by
    // scaling the potential); flows, a current can pass through an electrode at all (it is driven,
    // or a source of the spin solve, charge or spin pumping, drives one between two electrodes
    // of one body); uniform, no body holds two potentials and nothing else drives V, so that each body's
    // potential is one value and the spin accumulation none (the solution without passes). Also
    // the number of electrodes that hold their potential on a conductor, and the first that
    // holds none (-1: all hold one).
    struct CurrentPaths {
        bool drives = false, flows = false, uniform = true;
        int holding = 0, first_holding_none = -1;
    };
    CurrentPaths current_paths() const;
    // why no current can be driven through the electrodes (for a refused read)
    std::string no_drive_reason(const CurrentPaths& paths) const;
    // With no current anywhere to go (CurrentPaths::uniform and no flow), the solution is set
    // without passes: each conducting body at the potential of its electrodes, a body of none at
    // the mean of its values, S zero, E from V (on the device where the twin holds them). False
    // when the solve must run.
    bool settle_without_current();
    // the bodies and potentials of the last settled solution (builds -1: none held, a solve or a
    // priming wrote the potential since); a solve on the same ones has nothing to set again
    struct Settled {
        int builds = -1;
        bool spin = false;
        std::vector<double> potentials;
    } settled;
    void RefreshEquationConstants();
    ErrorRecord set_stage_equation(TEquation<double>& equation, TEquation<double>& other, const std::string& text, int step);

public:
    explicit STransport(MeshOwner* pSMesh_);
    ~STransport() override = default;

    static std::string type_name_text() { return "class STransport"; }

    ErrorRecord Initialize() override;
    void Uninitialize() override;
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int cfgMessage) override;
    // the twin (STransportCUDA) solving the charge and spin problems on the device
    ErrorRecord CreateCUDAModule() override;
    // the GPU twin (null while the module runs on the CPU)
    STransportCUDA* twin() const;
    double UpdateField() override;

    void save_module_state(std::ostream& os) const override { save_state(os); }
    bool load_module_state(std::istream& is) override { return load_state(is); }
    // Solver settings a file may hold but no pass can work with take their defaults: a damping
    // outside 0.1 .. 2 or not a number (0 leaves every value as it is and reads as converged at
    // once), a convergence error that is negative or not a number, a pass limit below 1.
    void after_load() override;

    // ---- electrodes (indices are positions in the list)
    void AddElectrode(double electrode_potential, Rect electrode_rect);
    bool DelElectrode(int index);
    void ClearElectrodes();
    bool SetElectrodeRect(int index, Rect electrode_rect);
    bool SetElectrodePotential(int index, double electrode_potential);
    void DesignateGround(int index);
    // (rectangle, potential); zeros for an index naming no electrode
    std::pair<Rect, double> GetElectrodeInfo(int index) const;
    int GetElectrodeId(int index) const;
    int GetNumberofElectrodes() const { return electrode_rects.size(); }
    int GetGroundElectrodeIndex() const { return ground_electrode_index; }

    // ---- drive
    void SetPotential(double V);
    void SetPotential_Command(double V, bool clear_equation);
    DBL2 SetCurrent(double I, bool clear_equation);
    void PrimePotential();
    // some mesh holds a potential other than 0 (a solution, or a primed start)
    bool holds_potential() const;
    // (current, net current)
    DBL2 CalculateElectrodeCurrents();
    double GetResistance();
    // Why the electrode currents are no measurement (empty when they are one): an electrode that
    // touches a conductor but holds its potential in none (inside a mesh, on a contact between
    // meshes, or not a plane on a mesh face: nothing is set there), whose current is no current.
    // Also (read after CalculateElectrodeCurrents or GetResistance) a current no larger than the
    // one the potential held leaves unbalanced (current_floor), where that is not nothing: the
    // current cannot be told from the solver's error, and a set current is not applied (it is not
    // what flows). For the resistance, no current beyond what the solution leaves unbalanced: V / I
    // has no value, and 0 is not one.
    std::string CurrentUnmeasured() const;
    std::string ResistanceUnmeasured() const;
    // the first part of both: an electrode that holds no potential
    std::string ElectrodeUnmeasured() const;
    double GetPotential() const { return potential; }

    // ---- solver settings
    void SetChargeSolverConfig(double error, int iterations);
    void SetSpinSolverConfig(double error, int iterations);
    void SetSORDamping(DBL2 damping) { SOR_damping = damping; }
    DBL2 GetSORDamping() const { return SOR_damping; }
    ErrorRecord SetPotentialEquation(std::string text, int step);
    ErrorRecord SetCurrentEquation(std::string text, int step);
    void FlagRecalculation() { recalculate_solution = true; }
    bool SolutionRecalculated() const { return solution_recalculated; }

    // ---- the charge solve: passes until the relative error falls below errorMaxLaplace or the
    // iteration limit is reached; then E of every mesh
    void SolvePoisson_Charge();
    void SetCMBND_Charge();

    // ---- the spin solve (with a spin-accumulation equation): the potential with its spin terms,
    // then E, then the spin accumulation; always leaves recalculate_solution set
    void SolvePoisson_Spin();
    // the contact steps of V (every contact) and of S (contacts between two meshes of the spin solver)
    void set_cmbnd_spintransport_V();
    void set_cmbnd_spintransport_S();
    // whether the spin form solves V through the contact faces as the charge solve does: where
    // nothing drives S; otherwise every contact of V takes its continuity step
    bool SpinContactsAsFaces() const;
    // whether a contact joins a metal and a ferromagnet through interface conductances (the top
    // mesh, on the side of larger coordinate along the normal, has "Gmix" set)
    bool UsesInterfaceConductances(const CMBNDInfo& contact) const;
    // the interfacial spin-accumulation field of every ferromagnet/metal contact with interface
    // conductances (each met once, from the ferromagnet)
    void CalculateSAInterfaceField();
    // the interfacial spin torque of the module's mesh in its spinDisplay (on its magnetic grid)
    VEC<DBL3>& GetInterfacialSpinTorque(Transport* t);

    // ---- the interface functions of such a contact, for the boundary cell c1 of the primary mesh
    // (c2 the next cell inwards), the first secondary position p1 (relative to its rectangle),
    // the shift d of the secondary cellsize along the normal and the stencil
    double A_func_V(int c1, int c2, DBL3 p1, DBL3 d, DBL3 stencil, const Transport& sec, const Transport& pri) const;
    double B_func_V(int c1, int c2, DBL3 p1, DBL3 d, DBL3 stencil, const Transport& sec, const Transport& pri) const;
    DBL3 A_func_S_NormalMetal(int c1, int c2, DBL3 p1, DBL3 d, DBL3 stencil, const Transport& sec, const Transport& pri) const;
    DBL3 A_func_S_Ferromagnet(int c1, int c2, DBL3 p1, DBL3 d, DBL3 stencil, const Transport& sec, const Transport& pri) const;
    DBL33 B_func_S_NormalMetal(int c1, int c2, DBL3 p1, DBL3 d, DBL3 stencil, const Transport& sec, const Transport& pri) const;
    DBL33 B_func_S_Ferromagnet(int c1, int c2, DBL3 p1, DBL3 d, DBL3 stencil, const Transport& sec, const Transport& pri) const;
};
