#pragma once

// STransportCUDA: the GPU twin of the super-mesh transport module. It runs the charge solve of
// STransport on the device: one red/black pass per conducting mesh per iteration, the largest
// change and value of the passes merged on the device over the meshes, then the continuity step
// of every contact between touching meshes, until a convergence test (a read of the merged
// maxima, every few iterations) finds the relative change below the set error or the pass limit
// is reached; then E of every mesh. The iteration count and the error go to the
// CPU module. Everything else (the drive, the electrodes, the currents, the stage equations) is
// the CPU module's, which turns to the twin for the device arrays.

#include <cstddef>

#include "core/ErrorRecord.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "meshes/ModulesCUDA.h"

class STransport;
class TransportCUDA;

// Where a device solve ended once its error had stopped falling: its lowest error and the
// largest error of its tests since (the band the float values kept moving in); none: 0, 0
struct SolveFloor {
    double lowest = 0.0, band = 0.0;
};

class STransportCUDA : public ModulesCUDA {
public:
    STransport* pSTransport;

    // the scratch of the contact steps: as many values as the largest contact box has cells
    cu_arr<float> contact_scratch;
    cu_arr<cuReal3> contact_scratch_S;
    std::size_t contact_scratch_size = 0;
    // the largest change and value of the iterations of a solve, merged on the device over every
    // mesh and read at the convergence tests
    cu_obj<SorMaxima> sor_maxima;
    // the floor of the last charge and spin solves that ended at the device's floor (since the
    // last configuration change): a solve whose first error lies within twice its band ends there
    SolveFloor charge_floor, spin_floor;

    // code 6 in error_on_create when a device value cannot be allocated
    explicit STransportCUDA(STransport* pSTransport_);
    ~STransportCUDA() override = default;

    // the CPU module's start of a run with the solve on the device
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    // the scratch sized to the CPU module's contacts (code 6 when it cannot be)
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    // the CPU module's update at a completed time step, solving on the device
    void UpdateField() override;

    // the charge solve on the device; err into the CPU module's energy, the passes into its
    // charge_iterations. A solve whose error has stopped falling below what float iterations are
    // sure to reach ends there, instead of at the iteration cap; one from a kept solution already
    // at that floor ends at its first test.
    // the meshes' contact faces onto the device, their weights from the present conductivities;
    // true when a mesh has contact faces (every mesh of the list on the device)
    bool upload_contact_faces();
    void SolvePoisson_Charge();
    // the continuity steps of every contact
    void SetCMBND_Charge();
    // the error of the last solve into the CPU module's energy and the twin's (what ts_err reads)
    void report_error(double err);

    // The coupled solve of V and S on the device (a spin-accumulation equation): the potential
    // with the spin terms, E, then the spin accumulation, each pass followed by the contact steps
    // of that quantity; the passes into charge_iterations and spin_iterations, err into energy.
    void SolvePoisson_Spin();
    void set_cmbnd_spintransport_V();
    void set_cmbnd_spintransport_S();
    // the bulk and interfacial spin-accumulation fields of every ferromagnet added to the device Heff
    void CalculateSAField();
    // the interfacial spin torque of the ferromagnet of t at its contacts with metals joined
    // through interface conductances, in t's display buffer; null when it cannot be had
    cu_obj<cuVEC<cuReal3>>* GetInterfacialSpinTorque(TransportCUDA* t);
};
