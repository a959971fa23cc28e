#pragma once

// MeshOwner: what a mesh needs of the object that owns it (the super-mesh). A mesh reaches its
// owner only through these calls; the super-mesh implements them, tests use a small owner of
// their own.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "core/vector_lut.h"
#include "meshes/EvaluationStamp.h"

class MeshBase;
class Modules;

class MeshOwner {
public:
    virtual ~MeshOwner() = default;

    // ---- the mesh list, in list order, keyed by mesh name
    virtual int GetNumMeshes() const = 0;
    virtual MeshBase* GetMesh(int index) const = 0;
    virtual std::string GetMeshName(int index) const = 0;

    // The name under which the mesh with this identifier is listed; empty when none is.
    std::string GetMeshNameFromId(int meshId) const;
    // The mesh of a name; null when none.
    MeshBase* FindMesh(const std::string& name) const;

    // ---- configuration: rebuild own grids and pass the message to every mesh, module and solver
    virtual ErrorRecord UpdateConfiguration(int cfgMessage) = 0;
    virtual void UpdateConfigurationValues(int cfgMessage) = 0;

    // ---- the GPU: the twin arrays of a mesh for a reader of its CPU arrays (its own alone here)
    virtual ErrorRecord HandBackTwinArrays(MeshBase& mesh);

    // ---- time: the time elapsed in the current stage (s)
    virtual double GetStageTime() const = 0;

    // ---- Monte Carlo: cone-angle limits (minimum, maximum) in degrees; the flag that a
    // demagnetising module takes part in Monte Carlo stages
    virtual DBL2 Get_MonteCarlo_ConeAngleLimits() const = 0;
    virtual void Set_Demag_MonteCarlo_Flag(bool status) = 0;

    // ---- domain-wall outputs: -1 automatic, 0 x, 1 y, 2 z
    virtual int Get_dwpos_component() const = 0;

    // ---- output data and stages: whether the output-data list holds the quantity for this mesh
    // (with a rectangle for the second form), whether the stage list holds a stage of the type
    virtual bool IsOutputDataSet(int datumId, const MeshBase* pMesh) const = 0;
    virtual bool IsOutputDataSet_withRect(int datumId, const MeshBase* pMesh) const = 0;
    virtual bool IsStageSet(int stageType) const = 0;

    // ---- moving mesh: the settings of the moving-mesh test (walls antisymmetric, otherwise
    // skyrmions; the alignment threshold of the end strips)
    virtual bool Get_MoveMeshAntisymmetric() const { return true; }
    virtual double Get_MoveMeshThreshold() const { return 0.25; }

    // ---- output data: (quantity id, rectangle) of every entry of the output-data list, in
    // list order (the skyrmion trackers keep the tracks these entries use)
    virtual std::vector<std::pair<int, Rect>> GetOutputDataRects() const { return {}; }

    // ---- the owner's own modules (spanning meshes), keyed by module id
    virtual const vector_lut<Modules*>& GetSuperMeshModules() const = 0;
    bool IsSuperMeshModuleSet(int moduleID) const;

    // The first owner module of class Owner (in list order) answers the member function; with
    // none, the default value of the result type and nothing is called.
    template <typename Owner, typename Ret, typename... Params, typename... Args>
    Ret CallOnModuleOfType(Ret (Owner::*fn)(Params...), Args... args) const;

    // ---- demagnetising-field evaluation speed-up: the level (0 none, 1 step ... 6 quintic),
    // whether the current evaluation must be a full one, and the time (s) of the current
    // evaluation sub-step. The defaults: no speed-up, every evaluation full, time 0.
    virtual int GetEvaluationSpeedup() const { return 0; }
    virtual bool IsSpeedupUpdateDue() { return true; }
    virtual double GetSubStepTime() const { return 0.0; }
    // where the current evaluation stands in the run (EvaluationStamp.h): a field stored at an
    // evaluation that a later one takes back leaves the history. The default: every evaluation at
    // the start of a step of its own, begun at the sub-step time.
    virtual EvaluationStamp GetEvaluationStamp() const { return {GetSubStepTime(), 0}; }

    // ---- the demagnetising kernels of the GPU convolutions: calculated in device memory first
    // (true), or on the host (false; command gpukernels). The default: in device memory.
    virtual bool GetKernelInitializeOnGPU() const { return true; }

    // ---- the super-mesh grids the super-mesh modules work on; an owner without them answers
    // with empty grids. The electric super-mesh: cell counts, cell size, rectangle (the Oersted
    // module rewrites it to cover the magnetic super-mesh); the magnetic super-mesh rectangle.
    virtual SZ3 Get_n_e() const { return SZ3(); }
    virtual DBL3 Get_h_e() const { return DBL3(); }
    virtual Rect Get_sMeshRect_e() const { return Rect(); }
    virtual Rect Get_sMeshRect_fm() const { return Rect(); }
    virtual void Set_ElectricGrid(SZ3 /*n_e*/, DBL3 /*h_e*/, Rect /*sMeshRect_e*/) {}

    // ---- the periodic images of the demagnetising field a mesh sees: those of the mesh's own
    // demag module when it holds one, else those of the owner's super-mesh demag module; none
    // (0, 0, 0) when neither exists
    virtual INT3 Get_Demag_PBC_Images(const MeshBase* /*pMesh*/) const { return INT3(); }

    // ---- the owner's transport module (looked up among the owner modules): whether it
    // recalculated the transport solution in the current step; false without one
    virtual bool TransportSolutionRecalculated() const { return false; }

    // ---- the time advance as the transport solver sees it: whether the chosen equation of motion
    // solves for the spin accumulation, and whether the present evaluation ends a completed time
    // step; false for an owner without equations
    virtual bool IsSAEquation() const { return false; }
    virtual bool IsTimeStepComplete() const { return false; }
    // the fields are computed for a read of the state as it stands: the transport solver keeps the
    // potential and spin accumulation it holds (a read changes nothing); false for an owner
    // without reads
    virtual bool IsFieldsReadAtRest() const { return false; }
    // the step just completed waits for its judgement at the next step's first sub-step (RK23,
    // RKDP54): a rejection there may still undo it; false for an owner without equations
    virtual bool StepAwaitsJudgement() const { return false; }
    // the solver time step (s); 0 for an owner without equations
    virtual double GetTimeStep() const { return 0.0; }
    // a notice for the console of a run (the first one given before the run shows it); an owner
    // without a run drops it
    virtual void PostRunNotice(const std::string& /*text*/) {}

    // ---- the magnetic super-mesh cell size h_fm (with Get_sMeshRect_fm the grid the owner's field
    // modules keep their fields on); zero without one
    virtual DBL3 Get_h_fm() const { return DBL3(); }

    // ---- the GPU: the whole set-up leaves the device (every twin freed, their arrays handed back
    // to the host) or goes to it on the chosen device; an owner without twins cannot
    virtual ErrorRecord SetGPUState(bool /*status*/, int /*device*/)
    {
        return ErrorRecord("MeshOwner::SetGPUState").set_error(ERRCODE_INCORRECTACTION);
    }
    // A change whose put-back found no device memory (the failed attempt's arrays may still hold
    // it): the set-up leaves the device, which frees every twin, is put back and configured on the
    // host, and goes back to the device on it (values_back first, when given). False when leaving
    // the device or the configuration failed. A device that cannot take the set-up back leaves the
    // simulation on the CPU, and gpu_refusal holds its record.
    bool put_back_through_host(int device, const std::function<void()>& put_back, const std::function<bool()>& configure,
                               const std::function<void()>& values_back, ErrorRecord& gpu_refusal);
};

template <typename Owner, typename Ret, typename... Params, typename... Args>
Ret MeshOwner::CallOnModuleOfType(Ret (Owner::*fn)(Params...), Args... args) const
{
    const vector_lut<Modules*>& mods = GetSuperMeshModules();
    for (int i = 0; i < mods.size(); i++) {
        if (Owner* m = dynamic_cast<Owner*>(mods[i])) return (m->*fn)(args...);
    }
    if constexpr (!std::is_void_v<Ret>) return Ret();
}
