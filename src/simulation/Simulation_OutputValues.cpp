// The value of each output quantity, and its text. Everything that shows or saves output data
// (data box, data file, handles in texts, commands, script returns) goes through these two.

#include "atomistic/Atom_Mesh.h"
#include "meshes/DWFit.h"
#include "meshes/Mesh.h"
#include "meshes/ModulesCUDA.h"
#include "modules/ZeemanBase.h"
#include "simulation/Simulation.h"
#include "transport/SHeat.h"
#include "transport/STransport.h"
#include "transport/Transport.h"

namespace {

// Whether the module keeps its field in its field array (its twin's while it has one).
bool holds_field(const Modules& module)
{
    if (module.pModuleCUDA) return module.pModuleCUDA->Module_Heff_size != 0;
    return module.Module_Heff.linear_size() != 0;
}

// Whether the module keeps its energy density per cell (its twin's while it has one).
bool holds_energy(const Modules& module)
{
    if (module.pModuleCUDA) return module.pModuleCUDA->Module_energy_size != 0;
    return module.Module_energy.linear_size() != 0;
}

// A module keeps its field and its energy per cell only while they are shown or an output needs
// them; asked at another time (showdata t_zee, an energy over a rectangle), the fields are
// computed once at rest (nothing that advances with time moves) with the module shown in the
// display slot given, read, and the display is put back as it was (the arrays are freed at the
// next initialisation). A set-up the initialisation refuses, or an initialisation that fails,
// gives nothing: the reason goes into refusal and the set-up is left as it was.
template <class Value, class Read>
Value read_with_module_shown(Simulation& sim, MeshBase& mesh, Modules& module, int id, int MeshBase::*display,
                             Read read, ErrorRecord& refusal, const char* what)
{
    if (ErrorRecord refused = sim.RefuseSetUpBeforeComputing()) {
        refusal = std::move(refused);
        return Value();
    }
    const int shown = mesh.*display;
    auto uninitialize = [&] {
        module.Uninitialize();
        if (module.pModuleCUDA) module.pModuleCUDA->Uninitialize();
    };
    mesh.*display = id;
    uninitialize();
    const bool gpu = SimulationSharedData::cudaEnabled;
    ErrorRecord initialized = sim.SMesh.InitializeModulesForRead(gpu);
    Value value = Value();
    if (!initialized.error_code) {
        // (at rest: the heat equation is not integrated by a read)
        sim.SMesh.ComputeFieldsForRead();
        value = read();
    }
    mesh.*display = shown;
    uninitialize();
    // a device fault on the way: the simulation is on the CPU now, which gives the value
    if (gpu && sim.LeaveGPUAfterFaultIn(what))
        return read_with_module_shown<Value>(sim, mesh, *mesh.pMod.get_by_major_id(id), id, display, read, refusal, what);
    if (initialized.error_code) refusal = std::move(initialized);
    return value;
}

// The energy density of the module group over the mesh (the module's energy of its last
// evaluation) or over a rectangle of it (the mean of its energy per cell). A module that keeps no
// energy per cell has it computed at rest for the read; during a run nothing is computed here
// (the run's output list holds the rectangle, so its module keeps its energy per cell).
double energy_density(Simulation& sim, MeshBase& mesh, int moduleID, Rect rect, ErrorRecord& refusal)
{
    const int id = mesh.GetModuleOfGroup(moduleID);
    if (id < 0 || mesh.is_whole_mesh(rect) || sim.IsSimulationRunning() || holds_energy(*mesh.pMod.get_by_major_id(id)))
        return mesh.GetEnergyDensity(moduleID, rect);
    return read_with_module_shown<double>(
        sim, mesh, *mesh.pMod.get_by_major_id(id), id, &MeshBase::Module_Energy_Display,
        [&] { return mesh.GetEnergyDensity(moduleID, rect); }, refusal, "the evaluation of a module's energy");
}

// The torque of the module group's field on M, computed at rest for the read when the module
// keeps no field (see above). During a run nothing is computed here: the run's output list
// holds the torque, so its module keeps its field.
DBL3 module_torque(Simulation& sim, MeshBase& mesh, int moduleID, Rect rect, ErrorRecord& refusal)
{
    const int id = mesh.GetModuleOfGroup(moduleID);
    if (id < 0) return DBL3();
    Modules* module = mesh.pMod.get_by_major_id(id);
    if (holds_field(*module) || sim.IsSimulationRunning()) return mesh.GetModuleTorque(moduleID, rect);
    return read_with_module_shown<DBL3>(
        sim, mesh, *module, id, &MeshBase::Module_Heff_Display, [&] { return mesh.GetModuleTorque(moduleID, rect); },
        refusal, "the evaluation of a module's torque");
}

// The value of a mesh-bound quantity when there is no mesh to ask: zero of the id's type.
Any zero_value(int datumId)
{
    switch (datumId) {
    case DATUM_AVM:
    case DATUM_HA:
    case DATUM_S:
    case DATUM_AVM2:
    case DATUM_AVMXDMDT:
    case DATUM_AVDMDT:
    case DATUM_AVMXDMDT2:
    case DATUM_AVDMDT2:
    case DATUM_T_SURFEXCH:
    case DATUM_T_EXCH:
    case DATUM_T_ZEE:
    case DATUM_T_ANIS:
    case DATUM_AVMTH:
        return DBL3();
    case DATUM_SKYSHIFT:
    case DATUM_MXMINMAX:
    case DATUM_MYMINMAX:
    case DATUM_MZMINMAX:
    case DATUM_MMINMAX:
    case DATUM_DWPOS_X:
    case DATUM_DWPOS_Y:
    case DATUM_DWPOS_Z:
    case DATUM_MONTECARLOPARAMS:
        return DBL2();
    case DATUM_SKYPOS:
        return DBL4();
    case DATUM_JC:
    case DATUM_JSX:
    case DATUM_JSY:
    case DATUM_JSZ:
        return 0;
    default:
        return 0.0;
    }
}

// The applied field of the mesh's first applied-field module; none gives (0, 0, 0).
DBL3 applied_field(MeshBase& mesh)
{
    for (int i = 0; i < mesh.pMod.size(); i++)
        if (ZeemanBase* zeeman = dynamic_cast<ZeemanBase*>(mesh.pMod[i])) return zeeman->GetField();
    return DBL3();
}

} // namespace

bool Simulation::IsFieldQuantity(int datumId)
{
    switch (datumId) {
    case DATUM_E_TOTAL:
    case DATUM_E_DEMAG:
    case DATUM_E_EXCH:
    case DATUM_E_SURFEXCH:
    case DATUM_E_ZEE:
    case DATUM_E_ANIS:
    case DATUM_E_ROUGH:
    case DATUM_E_MELASTIC:
    case DATUM_E_MOPTICAL:
    case DATUM_T_SURFEXCH:
    case DATUM_T_EXCH:
    case DATUM_T_ZEE:
    case DATUM_T_ANIS: return true;
    default: return false;
    }
}

namespace {

// A value of the electrodes, with the reason it is no measurement in refusal when one is asked
template <typename Value>
Value transport_read(const STransport& st, Value value, std::string (STransport::*unmeasured)() const, ErrorRecord* refusal)
{
    if (!refusal) return value;
    const std::string why = (st.*unmeasured)();
    if (!why.empty()) *refusal = ErrorRecord(why).set_error(ERRCODE_NOTCOMPUTED);
    return value;
}

}  // namespace

bool Simulation::MakeFieldsOfStateStand(ErrorRecord& refusal)
{
    if (SMesh.FieldsOfStateStand()) return true;
    if (IsSimulationRunning()) {
        // only the run's own thread (a data row) computes between its steps; another reader
        // during a run takes the fields as they are held
        if (on_job_slot(THREADSLOT_RUNLOOP)) SMesh.ComputeFieldsForRead();
        return true;
    }
    if (ErrorRecord refused = RefuseSetUpBeforeComputing()) {
        refusal = std::move(refused);
        return false;
    }
    const bool gpu = cudaEnabled;
    const ErrorRecord initialized = SMesh.InitializeModulesForRead(gpu);
    if (!initialized.error_code) SMesh.ComputeFieldsForRead();
    // a device fault on the way: the simulation is on the CPU now, which computes them
    if (gpu && LeaveGPUAfterFaultIn("the evaluation of the fields for a read")) return MakeFieldsOfStateStand(refusal);
    if (initialized.error_code) {
        refusal = initialized;
        return false;
    }
    return true;
}

Any Simulation::GetDataValue(DatumConfig datum, ErrorRecord* refusal)
{
    ErrorRecord unread;
    ErrorRecord& why = refusal ? *refusal : unread;
    const Rect& rect = datum.rectangle;
    STransport* st = dynamic_cast<STransport*>(SMesh.FindSuperMeshModule(MOD_STRANSPORT));

    // ---- quantities of the whole system
    switch (datum.datumId) {
    case DATUM_STEP: return GetStageStep();
    case DATUM_TIME: return SMesh.GetTime();
    case DATUM_STAGETIME: return SMesh.GetStageTime();
    case DATUM_ITERATIONS: return SMesh.GetIteration();
    case DATUM_SITERATIONS: return SMesh.GetStageIteration();
    case DATUM_DT: return SMesh.GetTimeStep();
    case DATUM_MXH: {
        // Read at rest (showdata), the torque of the state as it stands where it is no longer the
        // one held (the magnetisation or a field changed since, before a save as well); the
        // monitors held stay as they are.
        if (refusal && !IsSimulationRunning() && SMesh.odeSolver.rest_mxh >= 0.0) {
            ErrorRecord unread;
            if (MakeFieldsOfStateStand(unread)) return SMesh.odeSolver.TorqueAsItStands(cudaEnabled);
        }
        return SMesh.Get_mxh();
    }
    case DATUM_DMDT: return SMesh.Get_dmdt();
    case DATUM_DWSHIFT: return SMesh.Get_dwshift();
    case DATUM_E_TOTAL: return MakeFieldsOfStateStand(why) ? SMesh.GetTotalEnergyDensity() : 0.0;
    // the super-mesh transport and heat modules (zeros without them)
    case DATUM_POTENTIAL: return st ? st->GetPotential() : 0.0;
    // (a current or a resistance the electrodes do not measure: the read says why)
    case DATUM_CURRENT: return st ? transport_read(*st, st->CalculateElectrodeCurrents(), &STransport::CurrentUnmeasured, refusal) : DBL2();
    case DATUM_RESISTANCE: return st ? transport_read(*st, st->GetResistance(), &STransport::ResistanceUnmeasured, refusal) : 0.0;
    case DATUM_TRANSPORT_ITERSV: return st ? st->charge_iterations : 0;
    case DATUM_TRANSPORT_ITERSS: return st ? st->spin_iterations : 0;
    case DATUM_TRANSPORT_ERRORV: return st ? st->GetEnergy() : 0.0;
    case DATUM_HEATDT: {
        const SHeat* sheat = dynamic_cast<const SHeat*>(SMesh.FindSuperMeshModule(MOD_SHEAT));
        return sheat ? sheat->get_heat_dT() : 0.0;
    }
    // the number of buffered command lines; reading it runs nothing (a data save that holds it
    // has the run loop replay the buffer after its iteration)
    case DATUM_COMMBUFFER: return (int)command_buffer.size();
    default: break;
    }

    // ---- quantities of a mesh: the named one; a record without a mesh name (a quantity handle
    // written into a text) takes the first mesh, and a name no mesh has gives the zero value
    if (datum.datumId < 1 || datum.datumId > DATUM_AVMTH || datum.datumId == 39) return 0;
    MeshBase* pmesh = datum.meshName.empty() ? SMesh.first_mesh() : SMesh[datum.meshName];
    if (!pmesh) return zero_value(datum.datumId);
    MeshBase& mesh = *pmesh;
    // (an energy or a torque is that of the state that stands)
    if (IsFieldQuantity(datum.datumId) && !MakeFieldsOfStateStand(why)) return zero_value(datum.datumId);
    Mesh* mm = dynamic_cast<Mesh*>(pmesh);
    // an atomistic mesh gives its moments as a magnetisation: muB per cell volume
    Atom_Mesh* am = mesh.is_atomistic() ? dynamic_cast<Atom_Mesh*>(pmesh) : nullptr;
    const double to_M = am ? 9.27400968e-24 / (am->h.x * am->h.y * am->h.z) : 0.0;

    switch (datum.datumId) {
    // magnetisation of the micromagnetic meshes, moments of the atomistic ones (one sub-lattice)
    case DATUM_AVM: return mm ? mm->GetAverageMagnetization(rect) : am ? am->GetAverageMoment(rect) * to_M : DBL3();
    case DATUM_AVM2: return mm ? mm->GetAverageMagnetization2(rect) : DBL3();
    case DATUM_MXMINMAX: return mm ? mm->GetMagnetizationXMinMax(rect) : am ? am->GetMomentXMinMax(rect) * to_M : DBL2();
    case DATUM_MYMINMAX: return mm ? mm->GetMagnetizationYMinMax(rect) : am ? am->GetMomentYMinMax(rect) * to_M : DBL2();
    case DATUM_MZMINMAX: return mm ? mm->GetMagnetizationZMinMax(rect) : am ? am->GetMomentZMinMax(rect) * to_M : DBL2();
    case DATUM_MMINMAX: return mm ? mm->GetMagnetizationMinMax(rect) : am ? am->GetMomentMinMax(rect) * to_M : DBL2();
    case DATUM_AVMTH: return mesh.GetThermodynamicAverageMagnetization(rect);
    case DATUM_HA: return applied_field(mesh);

    // the charge current and the spin currents of the mesh's transport module; a single 0 without it
    case DATUM_JC: {
        Transport* transport = mm ? dynamic_cast<Transport*>(mm->GetModule(MOD_TRANSPORT)) : nullptr;
        if (!transport) return 0;
        return transport->GetAverageChargeCurrent(rect);
    }
    case DATUM_JSX:
    case DATUM_JSY:
    case DATUM_JSZ: {
        Transport* transport = mm ? dynamic_cast<Transport*>(mm->GetModule(MOD_TRANSPORT)) : nullptr;
        if (!transport) return 0;
        return transport->GetAverageSpinCurrent(datum.datumId == DATUM_JSX ? 0 : datum.datumId == DATUM_JSY ? 1 : 2, rect);
    }

    case DATUM_V: return mesh.GetAverageElectricalPotential(rect);
    case DATUM_S: return mesh.GetAverageSpinAccumulation(rect);
    case DATUM_ELC: return mesh.GetAverageElectricalConductivity(rect);
    case DATUM_TEMP: return mesh.GetAverageTemperature(rect);
    case DATUM_TEMP_L: return mesh.GetAverageLatticeTemperature(rect);

    case DATUM_E_DEMAG: {
        // the super-mesh demag holds the energy unless it convolves layer by layer
        Modules* sdemag = SMesh.FindSuperMeshModule(MOD_SDEMAG);
        if (sdemag && SMesh.GetMultilayerConvolutionFlag() != 1)
            return rect.is_null() ? sdemag->GetEnergy() : sdemag->GetEnergyDensity(rect);
        return energy_density(*this, mesh, MOD_DEMAG, rect, why);
    }
    case DATUM_E_EXCH: return energy_density(*this, mesh, MOD_EXCHANGE, rect, why);
    case DATUM_E_SURFEXCH: return energy_density(*this, mesh, MOD_SURFEXCHANGE, rect, why);
    case DATUM_E_ZEE: return energy_density(*this, mesh, MOD_ZEEMAN, rect, why);
    case DATUM_E_ANIS: return energy_density(*this, mesh, MOD_ANIUNI, rect, why);
    case DATUM_E_ROUGH: return energy_density(*this, mesh, MOD_ROUGHNESS, rect, why);
    case DATUM_E_MELASTIC: return energy_density(*this, mesh, MOD_MELASTIC, rect, why);
    case DATUM_E_MOPTICAL: return energy_density(*this, mesh, MOD_MOPTICAL, rect, why);

    case DATUM_T_SURFEXCH: return module_torque(*this, mesh, MOD_SURFEXCHANGE, rect, why);
    case DATUM_T_EXCH: return module_torque(*this, mesh, MOD_EXCHANGE, rect, why);
    case DATUM_T_ZEE: return module_torque(*this, mesh, MOD_ZEEMAN, rect, why);
    case DATUM_T_ANIS: return module_torque(*this, mesh, MOD_ANIUNI, rect, why);

    case DATUM_SKYSHIFT: return mesh.GetSkyrmionShift(rect);
    case DATUM_SKYPOS: return mesh.GetSkyrmionPosition(rect);
    case DATUM_Q_TOPO: return mesh.GetTopologicalCharge(rect);
    case DATUM_DWPOS_X: return domain_wall(mesh, datum, mesh.Get_dwpos_x(rect));
    case DATUM_DWPOS_Y: return domain_wall(mesh, datum, mesh.Get_dwpos_y(rect));
    case DATUM_DWPOS_Z: return domain_wall(mesh, datum, mesh.Get_dwpos_z(rect));
    case DATUM_MONTECARLOPARAMS: return DBL2(mesh.mc_cone_angledeg, mesh.mc_acceptance_rate);
    // dM/dt is of a step of the equations of motion: 0 before the first and after a Monte Carlo step
    case DATUM_AVMXDMDT: return SMesh.odeSolver.dmdt_measured ? mesh.Average_mxdmdt(rect) : DBL3();
    case DATUM_AVDMDT: return SMesh.odeSolver.dmdt_measured ? mesh.Average_dmdt(rect) : DBL3();
    case DATUM_AVMXDMDT2: return SMesh.odeSolver.dmdt_measured ? mesh.Average_mxdmdt2(rect) : DBL3();
    case DATUM_AVDMDT2: return SMesh.odeSolver.dmdt_measured ? mesh.Average_dmdt2(rect) : DBL3();
    default: return 0;
    }
}

// A wall fit that found no wall reads (0, 0), which looks like a wall at the start of the line:
// the first such answer of a run says what it means.
DBL2 Simulation::domain_wall(const MeshBase& mesh, const DatumConfig& datum, DBL2 fit)
{
    if (DWRunTimeFit::IsWall(fit) || noWallWarningShown.exchange(true)) return fit;
    TD->PrintWarning("WARNING : " + outputQuantityTable.get_key_from_id(datum.datumId) + " found no domain wall in mesh " +
                     mesh.GetMeshName() +
                     ": a position and width of 0 mean no wall was found (said once per run).");
    return fit;
}

std::string Simulation::GetDataValueString(DatumConfig datum, bool ignore_unit)
{
    std::string unit;
    if (!ignore_unit && outputQuantityTable.is_id_set(LUTId(datum.datumId, 0)))
        unit = outputQuantityTable.get_by_major_id(datum.datumId).unit;
    const Any value = GetDataValue(std::move(datum));
    return value.holds_value() ? value.to_text_with_unit(unit) : std::string();
}
