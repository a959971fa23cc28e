#pragma once

// SuperMesh: the owner of every mesh (by unique name, in insertion order) and of the modules
// that span meshes; the one object through which commands, stages, output data and the display
// reach the simulated system.
//
// It keeps the focused mesh, the magnetic and electric super-mesh grids over the meshes, the two
// time-integration objects, and a few run-wide options. Every structural change travels as one
// configuration message through UpdateConfiguration: the grids are recomputed, then the solvers,
// every mesh and every super-mesh module are told, in that order, until one reports an error.
//
// The file pairs: SuperMesh.cpp (construction, lookups, accessors, saved state),
// SuperMesh_Config.cpp (messages and grids), SuperMesh_Time.cpp (time step, fields, Monte
// Carlo), SuperMesh_GPU.cpp (GPU switch), SuperMesh_Meshes.cpp (adding, deleting, renaming,
// focusing meshes), SuperMesh_Modules.cpp (modules and equations of motion),
// SuperMesh_Magnetisation.cpp (starting states and applied fields), SuperMesh_Params.cpp
// (parameters across meshes), SuperMesh_Rects.cpp (mesh rectangles, shapes, roughness, grains),
// SuperMesh_Options.cpp (periodic boundaries, coupling, per-mesh options, output and stage
// queries), SuperMesh_Display.cpp (displayed quantities, their profile, average and file),
// SuperMesh_MovingMesh.cpp (moving-mesh set-ups), SuperMesh_Temperature.cpp (temperatures and
// temperature models), SuperMesh_SDemagSeam.cpp (what these ask of the super-mesh demag).

#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/ShapeSpec.h"
#include "core/VAL.h"
#include "core/vector_lut.h"
#include "meshes/MeshBase.h"
#include "meshes/MeshDefs.h"
#include "meshes/MeshOwner.h"
#include "meshes/Modules.h"
#include "meshes/SimulationSharedData.h"
#include "solvers/ODECommon.h"
#include "state/ProgramState.h"
#include "atomistic/Atom_ODECommon.h"
#include "supermesh/SuperMeshGPU.h"
#include "supermesh/SuperMeshState.h"

class SuperMesh;
class SuperMeshCUDA;

// the saved members, in file order
using SuperMeshSavedTypes = std::tuple<int, int, SZ3, DBL3, Rect, SZ3, DBL3, Rect, ODECommon, Atom_ODECommon,
                                       vector_key<MeshStateProxy*>, vector_lut<SModStateProxy*>, std::string,
                                       std::string, bool, bool, int, bool, bool, DBL2>;
using SuperMeshStateBase = ProgramState<SuperMesh, SuperMeshSavedTypes, SuperMeshSlots>;

// One entry of the output-data list as the super-mesh reads it.
struct OutputDatumEntry {
    int datumId = 0;
    std::string meshName;
    // relative to the mesh; the null rectangle means the whole mesh
    Rect rectangle;
};

// What the super-mesh asks of the run control about output data and stages (the simulation
// installs these; without them every answer is false).
struct SuperMeshRunQueries {
    std::function<bool(int datumId, const MeshBase* pMesh)> output_data_set;
    std::function<bool(int datumId, const MeshBase* pMesh)> output_data_set_with_rect;
    std::function<bool(int stageType)> stage_set;
    std::function<std::vector<std::pair<int, Rect>>()> output_data_rects;
    // the output-data list as (datum id, mesh name, rectangle) and the type of every stage; when
    // installed, the three queries above are answered from these by the super-mesh itself
    std::function<std::vector<OutputDatumEntry>()> output_data_entries;
    std::function<std::vector<int>()> stage_types;
};

class SuperMesh : public SimulationSharedData, public SuperMeshStateBase, public MeshOwner {
public:
    // the GPU twin (owned); exists exactly while GPU computation is on
    SuperMeshCUDA* pSuperMeshCUDA = nullptr;

    // errors left by loading, until CollectCreationErrors hands them out
    ErrorRecord error_on_create;

    int displayedPhysicalQuantity = MESHDISPLAY_NONE;
    int vec3rep = 0;

    std::string activeMeshName = "permalloy";

    std::vector<double> averaged_profile_dbl;
    std::vector<DBL3> averaged_profile_vec;

    // union of every mesh rectangle
    Rect sMeshRect;
    // magnetic super-mesh grid (over the meshes with magnetisation dynamics)
    SZ3 n_fm = SZ3(0, 0, 0);
    DBL3 h_fm = DBL3(5e-9);
    Rect sMeshRect_fm;
    // electric super-mesh grid (over the meshes with an electric grid)
    SZ3 n_e = SZ3(0, 0, 0);
    DBL3 h_e = DBL3(5e-9);
    Rect sMeshRect_e;

    ODECommon odeSolver;
    Atom_ODECommon atom_odeSolver;

    // the meshes by unique name, owned
    vector_key<MeshBase*> pMesh;
    // the super-mesh modules by MOD_ id, at most one of each, owned
    vector_lut<Modules*> pSMod;

    bool scale_rects = false;
    bool coupled_dipoles = false;
    bool kernel_initialize_on_gpu = true;
    int dwpos_component = -1;
    bool computefields_if_MC = false;
    bool demag_in_MonteCarlo = false;
    DBL2 cone_angle_minmax = DBL2(1.0, 180.0);

    double total_energy_density = 0.0;
    std::vector<double> mesh_energy_weights;

    std::string superMeshHandle = "supermesh";

    SuperMeshRunQueries runQueries;

    ErrorRecord step_error;

private:
    // the saved forms of the two lists, filled just before saving and read by loading
    mutable vector_key<MeshStateProxy*> pMesh_state;
    mutable vector_lut<SModStateProxy*> pSMod_state;

public:
    SuperMesh();
    SuperMesh(const SuperMesh&) = delete;
    SuperMesh& operator=(const SuperMesh&) = delete;
    virtual ~SuperMesh();

    // ---- saved state
    void save_state(std::ostream& os) const;
    void after_load() override;
    ErrorRecord CollectCreationErrors();

    // ---- lookups
    // the mesh of exactly this name; null when none has it (never another mesh in its place)
    MeshBase* operator[](const std::string& name) const { return mesh_named(name); }
    // the first mesh of the list; null when there is none
    MeshBase* first_mesh() const { return pMesh.empty() ? nullptr : pMesh[0]; }
    bool contains(const std::string& name) const { return pMesh.has_key(name); }
    Modules* FindSuperMeshModule(int moduleID) const;
    bool HasSuperMeshModule(int moduleID) const { return FindSuperMeshModule(moduleID) != nullptr; }
    bool Get_MonteCarlo_ComputeFields() const { return computefields_if_MC || demag_in_MonteCarlo; }
    DBL3 GetSuperMeshCellsize_FM() const { return h_fm; }
    DBL3 GetSuperMeshCellsize_ES() const { return h_e; }
    Rect GetSuperMeshRect_ES() const { return sMeshRect_e; }
    Rect GetSuperMeshRect_FM() const { return sMeshRect_fm; }
    Rect GetSuperMeshRect() const { return sMeshRect; }
    SZ3 GetSuperMeshSize_FM() const { return n_fm; }
    SZ3 GetSuperMeshSize_ES() const { return n_e; }
    int size() const { return pMesh.size(); }
    std::string GetMeshKey(int index) const { return pMesh.get_key_from_index(index); }
    // a copy of the name of the mesh at a position of the list; empty outside the list
    std::string GetMeshNameByIndex(int index) const { return pMesh.get_key_from_index(index); }

    // ---- MeshOwner
    int GetNumMeshes() const override { return pMesh.size(); }
    MeshBase* GetMesh(int index) const override { return pMesh[index]; }
    std::string GetMeshName(int index) const override { return pMesh.get_key_from_index(index); }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int cfgMessage) override;
    double GetStageTime() const override { return odeSolver.stagetime; }
    void PostRunNotice(const std::string& text) override { odeSolver.post_notice(text); }
    DBL2 Get_MonteCarlo_ConeAngleLimits() const override { return cone_angle_minmax; }
    void Set_Demag_MonteCarlo_Flag(bool status) override { demag_in_MonteCarlo = status; }
    bool GetKernelInitializeOnGPU() const override { return kernel_initialize_on_gpu; }
    int Get_dwpos_component() const override { return dwpos_component; }
    bool IsOutputDataSet(int datumId, const MeshBase* mesh) const override;
    bool IsOutputDataSet_withRect(int datumId, const MeshBase* mesh) const override;
    bool IsStageSet(int stageType) const override;
    const vector_lut<Modules*>& GetSuperMeshModules() const override { return pSMod; }
    bool Get_MoveMeshAntisymmetric() const override { return odeSolver.moving_mesh_antisymmetric; }
    double Get_MoveMeshThreshold() const override { return odeSolver.moving_mesh_threshold; }
    std::vector<std::pair<int, Rect>> GetOutputDataRects() const override
    {
        return runQueries.output_data_rects ? runQueries.output_data_rects() : std::vector<std::pair<int, Rect>>();
    }
    using MeshOwner::CallOnModuleOfType;
    SZ3 Get_n_e() const override { return n_e; }
    DBL3 Get_h_e() const override { return h_e; }
    Rect Get_sMeshRect_e() const override { return sMeshRect_e; }
    Rect Get_sMeshRect_fm() const override { return sMeshRect_fm; }
    DBL3 Get_h_fm() const override { return h_fm; }
    void Set_ElectricGrid(SZ3 n_e_, DBL3 h_e_, Rect sMeshRect_e_) override
    {
        n_e = n_e_;
        h_e = h_e_;
        sMeshRect_e = sMeshRect_e_;
    }
    INT3 Get_Demag_PBC_Images(const MeshBase* mesh) const override;
    // the super-mesh transport module's flag that it recalculated in the present step; false without it
    bool TransportSolutionRecalculated() const override;

    // ---- configuration and grids
    ErrorRecord SetFMSMeshCellsize(DBL3 h);
    ErrorRecord SetESMeshCellsize(DBL3 h);
    void CoupleToDipoles();

    // ---- time advance and fields
    ErrorRecord InitializeAllModules();
    ErrorRecord InitializeAllModules_CUDA();
    // One time step of the solver. A step of RK23 or RKDP54 that waits for its judgement (made at
    // the first sub-step of the next step) is judged first: once the judgement accepts it,
    // judged is called, before the step goes on from there; when it returns false, the time step
    // ends there (nothing is advanced; the next step evaluates afresh). Without judged the
    // judgement runs inside the step, as the method's schedule has it.
    void AdvanceTime(const std::function<bool()>& judged = {});
    // the error of the last time step when the solver could not complete it (its magnetisation
    // was restored; the run must stop); empty otherwise
    const ErrorRecord& GetStepError() const { return step_error; }
    void AdvanceTimeCUDA(const std::function<bool()>& judged = {});
    // The frame of every set-up that writes the magnetisation outside a step (between two
    // iterations of a run, or after one): a step of RK23 or RKDP54 still held for its judgement
    // is judged first, at the state it reached and on the processor the run uses, so that a
    // trial too large is rejected (the state and clock of its start put back) before the write
    // and an accepted one stands judged; then write() runs, and the methods that go on from
    // earlier evaluations start afresh from the state written. write() returns nothing, or an
    // ErrorRecord (a write that failed changed nothing: the solver is then left as it is).
    template <typename Write>
    auto set_magnetisation_outside_step(Write&& write)
    {
        // (a step that fails its judgement is undone: the write then starts from its start)
        (void)JudgeHeldStep();
        if constexpr (std::is_void_v<decltype(write())>) {
            write();
            odeSolver.MagnetisationSetOutsideStep();
            fields_stand = false;
        }
        else {
            auto result = write();
            if (!result) {
                odeSolver.MagnetisationSetOutsideStep();
                fields_stand = false;
            }
            return result;
        }
    }
    // The judgement of a step of RK23 or RKDP54 held for it, alone, at the state it reached and
    // on the processor the run uses: a trial too large is rejected (the state and clock of its
    // start put back), an accepted one stands judged. Nothing without a step held. The record of
    // a step that failed there (it is undone). A rejected step leaves the solver resting as after
    // a completed step (the next step takes the rejected one again); at_rest (a stop: no run goes
    // on from here), with the fields and energies of the state put back computed.
    ErrorRecord JudgeHeldStep(bool at_rest = false);
    // The fields and energies of the state standing at rest, on the processor in use, as a
    // completed step has them: for what is read after a step rejected at rest, whose judgement
    // computed them at the trial. It advances nothing: the heat solver keeps its time and the
    // demagnetising speed-up its stored evaluations (every field is evaluated in full).
    void ComputeFieldsAtRest();
    // The fields for a read of the state as it stands (an energy, a torque, a data row): as
    // ComputeFieldsAtRest, and the transport solver solves nothing afresh, its potential and spin
    // accumulation (and the fields they drive) being those the state holds.
    void ComputeFieldsForRead();
    // The modules initialised for such a read (InitializeAllModules, or its device form): the
    // transport solver solves nothing and stays to be initialised by the run.
    ErrorRecord InitializeModulesForRead(bool gpu);
    // The fields, energies and module fields the meshes hold are of the state that stands (its
    // own evaluation: at rest, or the judgement of a held step), not of a trial stage of the
    // last step or of a state since changed; what reads them (a data row, a read after a run)
    // computes them at rest first otherwise.
    bool FieldsOfStateStand() const { return fields_stand; }
    // A value the fields depend on was set outside the super-mesh's own setters (a stage's
    // value applied to its modules): the fields held are of the value before.
    void FieldsOutOfDate() { fields_stand = false; }
    void ComputeFields();
    void ComputeFieldsCUDA();
    void UpdateTransportSolver();
    void UpdateTransportSolverCUDA();
    double GetTotalEnergyDensity();
    void Iterate_MonteCarlo(double acceptance_rate);
    void Iterate_MonteCarloCUDA(double acceptance_rate);
    ErrorRecord Set_MonteCarlo_Serial(bool status, std::string meshName);
    ErrorRecord Set_MonteCarlo_Constrained(bool status, DBL3 direction, std::string meshName);
    ErrorRecord Set_MonteCarlo_Disabled(bool status, std::string meshName);
    // moves every mesh along x (the moving-mesh shift)
    void MoveAllMeshes(double x_shift);

    // ---- GPU switch
    // On: refused (code 8) before anything is made on the GPU when a mesh is too large for the
    // device's indices (CheckGPUIndexRange), and code 8 naming the fault when the device faulted
    // while the objects went to it.
    ErrorRecord SetGPUState(bool status, int device) override;
    // Code 8 naming the mesh, the grid and its count for the first mesh with a grid (or a padded
    // demagnetising convolution) whose cells pass what a device index holds; empty otherwise.
    ErrorRecord CheckGPUIndexRange() const;
    // After a device fault: everything leaves the GPU and then the device is reset without copying
    // anything back (the CPU arrays keep what the GPU last handed them: what a faulted device
    // holds cannot be trusted), and the fault is forgotten. Nothing happens without a recorded
    // fault; true when it did.
    bool LeaveFaultedGPU(int device);
    // The cell data of every mesh's twin into its CPU arrays, for a save: the twins and what
    // the device computed stay as they are. An error when a copy failed.
    ErrorRecord CopyTwinArraysToCPU();
    // For a reader of one mesh's CPU arrays: its twin's arrays, with those of every other mesh
    // when the device stepped since the last hand-back (the CPU arrays hold one state).
    ErrorRecord HandBackTwinArrays(MeshBase& mesh) override;
    // The clock of the state the CPU arrays hold while the GPU computes: that of the switch to
    // the device or of the last hand-back of every mesh's twin (a stage's start hands them back).
    // A device fault leaves the simulation in that state (nothing later can be read from a
    // faulted device), with this clock and moving-mesh shift.
    struct HandedBackState {
        int iteration = 0, stageiteration = 0;
        double time = 0.0, stagetime = 0.0, time_stoch = 0.0, time_speedup = 0.0, dwshift = 0.0;
        // the heat equation's clock (the super-mesh heat module's)
        double heat_time = 0.0;
        bool heat_clock_set = false;
    };
    // While on the GPU: the refusal (code 8, module and mesh named) of the first module, of the
    // given mesh or of any mesh and the super-mesh (null), that has no GPU twin. The GPU steps
    // would leave that module's field out, so the simulation does not go to the GPU with it, and
    // a mesh or module made while on the GPU without a twin is not kept.
    ErrorRecord check_gpu_forms(const MeshBase* only = nullptr) const;

    // ---- mesh management
    // What the mesh changes refuse of their arguments before they change anything (they apply
    // these tests), so that a caller can tell a refused change from one that will be made: why a
    // name cannot be a new mesh's (empty when it can); a new mesh's rectangle (finite corners,
    // every extent positive); a changed mesh rectangle (finite corners, every extent at least
    // 1e-12 m); a super-mesh cell size (finite and positive).
    std::string NewMeshNameRefusal(const std::string& name) const;
    static bool NewMeshRectAcceptable(const Rect& rect);
    static bool MeshRectAcceptable(const Rect& rect);
    static bool SuperMeshCellsizeAcceptable(const DBL3& h);
    ErrorRecord AddMesh(std::string meshName, int meshType, Rect meshRect);
    ErrorRecord DelMesh(std::string meshName);
    ErrorRecord RenameMesh(std::string oldName, std::string newName);
    ErrorRecord SetMeshFocus(std::string meshName);
    std::string GetMeshFocus() const { return activeMeshName; }
    MeshBase* active_mesh() const { return mesh_named(activeMeshName); }

    // ---- modules and equations of motion
    ErrorRecord AddModule(std::string meshName, int moduleID);
    ErrorRecord DelModule(std::string meshName, int moduleID);
    ErrorRecord SetODE(int equation, int method);
    ErrorRecord SetAtomisticODE(int equation, int method);
    ErrorRecord SetODEEval(int method);
    // the clock, the step and the solver's state begin again (the magnetisation stays)
    void ResetODE();
    void BeginStageODE();

    // ---- magnetisation set-up and applied fields
    ErrorRecord SetMagAngle(std::string meshName, double polar, double azimuthal);
    ErrorRecord SetMagAngle_Rect(std::string meshName, double polar, double azimuthal, Rect rectangle);
    ErrorRecord SetMagAngle_Shape(std::string meshName, double polar, double azimuthal, std::vector<ShapeSpec> shapes);
    ErrorRecord SetMagAngle_Object(std::string meshName, double polar, double azimuthal, DBL3 position);
    ErrorRecord SetMagFlower(std::string meshName, int direction, DBL3 centre, double radius, double thickness);
    ErrorRecord SetMagOnion(std::string meshName, int direction, DBL3 centre, double radius1, double radius2, double thickness);
    ErrorRecord SetMagCrosstie(std::string meshName, int direction, DBL3 centre, double radius, double thickness);
    ErrorRecord SetInvertedMag(std::string meshName, bool x, bool y, bool z);
    ErrorRecord SetMirroredMag(std::string meshName, std::string axis);
    ErrorRecord SetRandomMag(std::string meshName, int seed);
    ErrorRecord SetRandomXYMag(std::string meshName, int seed);
    ErrorRecord SetMagDomainWall(std::string meshName, std::string longitudinal, std::string transverse, double width,
                                 double position);
    ErrorRecord SetSkyrmion(std::string meshName, int core, int chirality, double diameter, DBL2 position);
    ErrorRecord SetSkyrmionBloch(std::string meshName, int core, int chirality, double diameter, DBL2 position);
    ErrorRecord SetField(std::string meshName, DBL3 field);
    ErrorRecord SetUniformStress(std::string meshName, DBL3 stress);

    // ---- parameters across meshes
    ErrorRecord set_meshparam_value(std::string meshName, std::string handle, std::string value_text);
    ErrorRecord get_meshparam_value(std::string meshName, std::string handle, std::string& value_text);
    ErrorRecord set_meshparam_t_equation(std::string meshName, std::string handle, std::string equation_text);
    ErrorRecord set_meshparam_tscaling_array(std::string meshName, std::string handle, std::vector<double> temperatures,
                                             std::vector<double> scaling_x, std::vector<double> scaling_y,
                                             std::vector<double> scaling_z, std::string fileName);
    ErrorRecord clear_meshparam_temp(std::string meshName, std::string handle);
    ErrorRecord set_meshparam_s_equation(std::string meshName, std::string handle, std::string equation_text);
    ErrorRecord clear_meshparam_variation(std::string meshName, std::string handle);
    ErrorRecord set_meshparamvar_display(std::string meshName, std::string handle);
    ErrorRecord set_meshparam_var(std::string meshName, std::string handle, std::string generatorName,
                                  std::string generatorArgs, BitmapLoader bitmap_loader = {});
    ErrorRecord set_meshparam_shape(std::string meshName, std::string handle, std::vector<ShapeSpec> shapes,
                                    std::string scaling_value);
    ErrorRecord copy_mesh_parameters(std::string sourceName, std::string destinationName);

    // ---- mesh rectangles, shapes, roughness and grains
    // called after each mesh rectangle change with the mesh's name and its rectangle before it
    using RectChangeCallback = std::function<void(std::string, Rect)>;
    ErrorRecord SetMeshRect(std::string meshName, Rect meshRect, RectChangeCallback on_rect_changed);
    ErrorRecord copy_mesh_data(std::string sourceName, std::string destinationName);
    ErrorRecord delrect(std::string meshName, Rect rectangle);
    ErrorRecord setrect(std::string meshName, Rect rectangle);
    ErrorRecord resetrect(std::string meshName);
    ErrorRecord RoughenMeshSides(std::string meshName, std::string side, double depth, int seed);
    ErrorRecord RoughenMeshSurfaces_Jagged(std::string meshName, double depth, double spacing, int seed, std::string sides);
    ErrorRecord GenerateGrains2D(std::string meshName, double spacing, int seed);
    ErrorRecord GenerateGrains3D(std::string meshName, double spacing, int seed);
    ErrorRecord SetMeshRoughnessRefinement(std::string meshName, INT3 refine);
    ErrorRecord ClearMeshRoughness(std::string meshName);
    bool GetScaleMeshRects() const { return scale_rects; }
    void SetScaleMeshRects(bool status) { scale_rects = status; }

    // ---- periodic boundaries, coupling and per-mesh options
    ErrorRecord Set_PBC(std::string meshName, std::string flag, int images);
    ErrorRecord Set_ExchangeCoupledMeshes(bool status, std::string meshName);
    ErrorRecord Set_Demag_Exclusion(bool exclude_this_mesh, std::string meshName);
    ErrorRecord SetLinkStochastic(bool link_stochastic, std::string meshName);
    ErrorRecord SetEFromJcValue(DBL3 Jcvalue, std::string meshName);

    // ---- displayed quantities
    ErrorRecord SetDisplayedPhysicalQuantity(std::string meshName, int displayedPhysicalQuantity_);
    ErrorRecord SetDisplayedBackgroundPhysicalQuantity(std::string meshName, int displayedBackgroundPhysicalQuantity_);
    ErrorRecord SetVEC3Rep(std::string meshName, int vec3rep_);
    int GetVEC3Rep(std::string meshName) const;
    std::vector<PhysQ> FetchOnScreenPhysicalQuantity(double detail_level = 0.0);
    // start and end relative to the mesh (or to the grid of the super-mesh quantity)
    void GetPhysicalQuantityProfile(DBL3 start, DBL3 end, double step, DBL3 stencil, std::vector<DBL3>*& pprofile_dbl3,
                                    std::vector<double>*& pprofile_dbl, std::string meshName, bool do_average,
                                    bool read_average);
    Any GetAverageDisplayedMeshValue(std::string meshName, Rect rel_rect, std::vector<ShapeSpec> shapes = {});
    ErrorRecord SaveOnScreenPhysicalQuantity(std::string meshName, std::string fileName, std::string ovf2_dataType);

    // ---- moving-mesh set-ups
    // Why a set-up refuses the mesh, naming it: no mesh of the name or one without computed
    // magnetisation (code 18), or a mesh lying where a dipole at its ends goes (code 19, that mesh
    // named too); a clean record when the set-ups take it. It reads and changes nothing.
    ErrorRecord MovingMeshRefusal(const std::string& meshName) const;
    ErrorRecord PrepareMovingMesh(std::string meshName);
    ErrorRecord PrepareMovingMesh_Bloch(std::string meshName);
    ErrorRecord PrepareMovingMesh_Neel(std::string meshName);
    ErrorRecord PrepareMovingMesh_Skyrmion(std::string meshName);
    void ClearMovingMesh();

    // ---- temperatures and temperature models
    ErrorRecord SetBaseTemperature(std::string meshName, double Temperature);
    ErrorRecord SetAmbientTemperature(std::string meshName, double T_ambient);
    ErrorRecord SetAlphaHeatBoundary(std::string meshName, double alpha_boundary);
    ErrorRecord SetInsulatingSides(std::string meshName, std::string literal, bool status);
    ErrorRecord SetTemperatureModel(std::string meshName, int tmtype);
    ErrorRecord SetCurieTemperature(std::string meshName, double T_Curie);
    ErrorRecord SetCurieTemperatureMaterial(std::string meshName, double T_Curie_material);
    ErrorRecord SetAtomicMagneticMoment(std::string meshName, DBL2 atomic_moment);
    ErrorRecord SetTcCoupling(std::string meshName, DBL2 tau_ii, DBL2 tau_ij);
    ErrorRecord SetTcCoupling_Intra(std::string meshName, DBL2 tau);
    ErrorRecord SetTcCoupling_Inter(std::string meshName, DBL2 tau);

    // ---- accessors of the shared time-integration state
    void SetTimeStep(double dT) { odeSolver.SetdT(dT); }
    ErrorRecord SetAdaptiveTimeStepCtrl(double err_high_fail, double dT_increase, double dT_min, double dT_max)
    {
        return odeSolver.SetAdaptiveTimeStepCtrl(err_high_fail, dT_increase, dT_min, dT_max);
    }
    void SetStochTimeStep(double dTstoch) { odeSolver.SetdTstoch(dTstoch); }
    double GetStochTimeStep() const { return odeSolver.GetStochTimeStep(); }
    void SetLink_dTstoch(bool flag) { odeSolver.SetLink_dTstoch(flag); }
    bool GetLink_dTstoch() const { return odeSolver.link_dTstoch; }
    void SetSpeedupTimeStep(double dTspeedup) { odeSolver.SetdTspeedup(dTspeedup); }
    double GetSpeedupTimeStep() const { return odeSolver.GetSpeedupTimeStep(); }
    void SetLink_dTspeedup(bool flag) { odeSolver.SetLink_dTspeedup(flag); }
    bool GetLink_dTspeedup() const { return odeSolver.link_dTspeedup; }
    void SetEvaluationSpeedup(int level);
    int GetEvaluationSpeedup() const override { return fields_at_rest ? 0 : odeSolver.use_evaluation_speedup; }
    bool IsTimeStepComplete() const override { return odeSolver.available; }
    bool IsFieldsReadAtRest() const override { return fields_read_at_rest; }
    bool StepAwaitsJudgement() const override { return odeSolver.StepAwaitsJudgement(); }
    bool IsSpeedupUpdateDue() override { return odeSolver.IsSpeedupUpdateDue(); }
    double GetSubStepTime() const override { return odeSolver.GetSubStepTime(); }
    EvaluationStamp GetEvaluationStamp() const override { return odeSolver.GetEvaluationStamp(); }
    // the micromagnetic equation solves for the spin accumulation (as set, put back or loaded:
    // the meshes a file brings size their arrays for the equation the file holds)
    bool IsSAEquation() const override { return odeSolver.is_SA_type; }
    void SetMoveMeshAntisymmetric(bool flag) { odeSolver.moving_mesh_antisymmetric = flag; }
    bool IsMovingMeshAntisymmetric() const { return odeSolver.moving_mesh_antisymmetric; }
    void SetMoveMeshThreshold(double threshold) { odeSolver.moving_mesh_threshold = threshold; }
    double GetMovingMeshThreshold() const { return odeSolver.moving_mesh_threshold; }
    void SetMoveMeshTrigger(bool status, std::string meshName);
    int GetMovingMeshTriggerId() const { return odeSolver.GetMoveMeshTrigger(); }
    bool IsMovingMeshSet() const { return odeSolver.moving_mesh; }
    double Get_dwshift() const { return odeSolver.moving_mesh_dwshift; }
    void GetODEAndEvaluation(int& equation, int& method) const
    {
        equation = odeSolver.setODE;
        method = odeSolver.evalMethod;
    }
    void GetODE(int& equation) const { equation = odeSolver.setODE; }
    void GetAtomODEAndEvaluation(int& equation, int& method) const
    {
        equation = atom_odeSolver.setODE;
        method = odeSolver.evalMethod;
    }
    void GetAtomODE(int& equation) const { equation = atom_odeSolver.setODE; }
    int GetIteration() const { return odeSolver.iteration; }
    int GetStageIteration() const { return odeSolver.stageiteration; }
    double GetTime() const { return odeSolver.time; }
    double GetTimeStep() const { return odeSolver.dT; }
    double Get_mxh() { return odeSolver.Get_mxh(); }
    double Get_dmdt() { return odeSolver.Get_dmdt(); }
    // mxh and dmdt of the state that stands at rest measured and held, on the processor in use
    // (ODECommon::MeasureMonitorsAtRest), from its fields, computed at rest for it when the meshes
    // hold those of another state (whether the fields then count as standing is left as it was:
    // what changes a setting does not tell them); false leaves the held values, as with the
    // transport solver set and fields that are not of the state (its solve would move on)
    // (adopt: ODECommon::MeasureMonitorsAtRest's, for the processor taken by a switch)
    bool MeasureMonitorsAtRest(bool adopt = false);
    double GetStepErrorLimit() const { return odeSolver.err_high_fail; }
    DBL3 GetStepSizeLimits() const { return DBL3(odeSolver.dT_increase, odeSolver.dT_min, odeSolver.dT_max); }

    // the settings of the super-mesh demag (SDemag, through the module's class); -1 or zero
    // counts without the module
    int GetMultilayerConvolutionFlag() const;
    int GetForce2DConvolutionFlag() const;
    int GetUseDefaultNFlag() const;
    SZ3 GetCommonCellCount() const;
    // the SDemag readers, installed by the super-mesh demag
    struct SDemagReaders {
        std::function<bool(const Modules&)> use_multilayered_convolution;
        std::function<int(const Modules&)> force_2d_convolution;
        std::function<bool(const Modules&)> use_default_n;
        std::function<SZ3(const Modules&)> n_common;
    };
    static inline SDemagReaders sdemagReaders;

    // A configuration change whose arrays could not be had (out of host or device memory):
    // put_back restores the set-up before it, whose configuration is then made again under
    // cfgMessage. The refusal is then not critical (a critical error reloads the last file), and
    // says that what was there stays. When the device cannot take the set-up back either (what
    // the change freed was taken meanwhile), the GPU is left, the set-up configured on the CPU
    // with the magnetisation the twins hand back, and the GPU tried again; when it still cannot
    // be had, the simulation stays on the CPU and the refusal says so. Only a set-up that cannot
    // be configured again on the CPU leaves the failure critical. Other errors are returned as
    // they are.
    ErrorRecord refuse_out_of_memory(ErrorRecord error, int cfgMessage, const std::function<void()>& put_back,
                                     const std::string& kept);
    // A change that cannot be put back (a deletion: what it removed is gone) whose configuration
    // found no memory: the change stays, and the set-up is configured again as above (put_back
    // doing nothing); the change is then answered as done, with a warning (done and why the GPU
    // is off) when the simulation stayed on the CPU. Other errors, and a set-up that cannot be
    // configured even on the CPU, are returned as they are.
    ErrorRecord keep_change_configured(ErrorRecord error, int cfgMessage, const std::string& done);
    // The set-up configured once more under cfgMessage; when the device cannot take it, the GPU
    // is left, put_back run again and the set-up configured on the CPU, and the GPU tried again:
    // lost says so when the simulation stayed on the CPU. False when no configuration worked.
    bool configure_again(int cfgMessage, const std::function<void()>& put_back, std::string& lost);
    // The device initialisation of the super-mesh modules with a GPU twin (the super-mesh demag's
    // kernels, transforms and transfers), made at once by the change that brings one (adding it,
    // a load): the device memory it takes is part of that change, which is refused when it
    // cannot be had. Only a shortage is returned; any other failure is left to the
    // initialisation before a run, as it was met there before. A clean record on the CPU.
    ErrorRecord weigh_supermesh_initialisation();

private:
    HandedBackState handed_back;
    // the CPU arrays hold the state of the clock now (as handed back)
    bool handed_back_now() const;
    void record_handed_back();
    // after a device fault: the clock and shift of the state the CPU arrays hold, the solver
    // resting there (no step part-way or held for its judgement)
    void put_back_handed_back_state();

    // the fields are computed at rest (ComputeFieldsAtRest): nothing that advances with time moves
    bool fields_at_rest = false;
    // see FieldsOfStateStand
    bool fields_stand = false;
    // the fields are computed for a read (ComputeFieldsForRead)
    bool fields_read_at_rest = false;
    // the mesh index of a name; -1 when none has it
    int mesh_index(const std::string& name) const { return pMesh.get_index_from_key(name); }
    // every mesh of a name (empty name: every mesh), or code 18 in the record
    bool resolve_meshes(const std::string& meshName, bool empty_means_all, std::vector<MeshBase*>& targets,
                        ErrorRecord& error) const;
    // the mesh of exactly this name; null when none has it
    MeshBase* mesh_named(const std::string& name) const
    {
        const int index = mesh_index(name);
        return index >= 0 ? pMesh[index] : nullptr;
    }
    // the name under which a mesh is listed; empty when it is not
    std::string listed_name(const MeshBase* mesh) const;

    // ---- what the operations ask of the super-mesh demag (SuperMesh_SDemagSeam.cpp)
    // the super-mesh demag's field on the magnetic grid; null without the module
    VEC<DBL3>* sdemag_field();
    // With the super-mesh demag present: its periodic images with the flagged component set to
    // images, through its own setter, merged into error (code 13 for a bad flag, nothing
    // changed); true. Without the module: false, nothing done.
    bool sdemag_set_pbc(const std::string& flag, int images, ErrorRecord& error);

    // the field array of a super-mesh display quantity (Hdemag, HOe, Hstray); null when the
    // quantity is none of these or its module is absent
    VEC<DBL3>* supermesh_display_field(int quantity);
    // one preparation of a moving-mesh set-up (the variants are rows of a table)
    struct MovingMeshVariant;
    ErrorRecord prepare_moving_mesh(const std::string& meshName, const MovingMeshVariant& variant);

    // the grids over the meshes (steps of the full configuration update)
    void update_grids();
    void record_memory_figures();
    void select_process_device();
    // one field evaluation on the GPU: the meshes' iteration preparation, their modules, then
    // the super-mesh modules' twins
    void compute_fields_cuda();
    // AdvanceTime on the CPU or on the equations' twins
    void advance_time(bool gpu, const std::function<bool()>& judged);
    // follow-up of adding module id for a mesh name or the handle (consistency rules)
    void add_module_followup(const std::string& name, int moduleID, ErrorRecord& error);
    void delete_supermesh_module(int moduleID);

    // what AddModule does once its arguments are checked
    ErrorRecord add_module(const std::string& meshName, int moduleID);
    // The equations and step settings of both solvers, to put an equation change back.
    struct SolverSettings {
        ODESharedState shared;
        int equation, atom_equation;
    };
    SolverSettings solver_settings() const;
    void restore_solver_settings(const SolverSettings& settings);
    // The modules of every mesh and of the super-mesh, to put a module change back.
    struct ModuleSetUp {
        std::vector<std::vector<int>> mesh_modules;
        std::vector<int> supermesh_modules;
        bool operator==(const ModuleSetUp&) const = default;
    };
    ModuleSetUp module_setup() const;
    void restore_module_setup(const ModuleSetUp& setup);
    // the list proxies before saving / the loaded meshes and modules taken over
    void wrap_lists_for_saving() const;
    void take_loaded_lists();
};

// The saved-state code of the super-mesh is compiled once, in SuperMesh.cpp, not in every file
// that saves or loads one.
extern template class ProgramState<SuperMesh, SuperMeshSavedTypes, SuperMeshSlots>;

// Registers the mesh kinds built in the layers below (metal and insulator meshes, ferromagnetic
// and dipole meshes) where no kind is registered for their ids yet; the constructor calls it.
// With replace, they take the place of any kind registered for their ids (a double of a test).
void register_standard_mesh_kinds(bool replace = false);

// Registers the super-mesh modules built in the layers below (the Oersted and stray fields) where no
// factory is registered for their ids yet; the constructor calls it.
void register_standard_supermesh_modules();
// The mesh kinds, super-mesh modules and equations of motion every super-mesh knows; the first
// super-mesh made registers them (again after a test replaced them: registering is idempotent).
void register_standard_supermesh_kinds();
