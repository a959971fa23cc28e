/*
 * Connects the mesh code to the transport and heat modules at run time: factories go into the
 * module table under their ids, and a shared set of callbacks is filled for the mesh to call. The
 * callbacks capture nothing and look the module up in the mesh they are given on each call, so no
 * module pointer is kept between calls. A mesh without the module gets a no-op, a null pointer, a
 * zero vector or an unfilled display source. Interfacial spin torque also needs the supermesh's
 * STransport, which is handed the mesh's own Transport.
 */
#include "transport/TransportModules.h"

#include "meshes/Mesh.h"
#include "meshes/ModuleCalls.h"
#include "meshes/ModuleTable.h"
#include "transport/Heat.h"
#include "transport/STransport.h"
#include "transport/TorqueFields.h"
#include "transport/Transport.h"
#include "transport/STransportCUDA.h"
#include "transport/TransportCUDA.h"

namespace {

// A dynamic_cast of null gives null, so a missing module and one of another type look the same to
// callers, which test the result before use.
Transport* transport_of(Mesh& mesh) { return dynamic_cast<Transport*>(mesh.GetModule(MOD_TRANSPORT)); }

Heat* heat_of(Mesh& mesh) { return dynamic_cast<Heat*>(mesh.GetModule(MOD_HEAT)); }

// STransport is held by the supermesh, not by the mesh, so its module list is scanned and the
// first match wins. The result is null without a supermesh or without a match.
STransport* stransport_of(Mesh& mesh)
{
    if (!mesh.pSMesh) return nullptr;
    const vector_lut<Modules*>& mods = mesh.pSMesh->GetSuperMeshModules();
    for (int i = 0; i < mods.size(); i++)
        if (STransport* st = dynamic_cast<STransport*>(mods[i])) return st;
    return nullptr;
}

}  // namespace

void register_transport_modules()
{
    // The factory yields null when the MeshBase is not a Mesh, since Transport is built on a Mesh.
    register_module(MOD_TRANSPORT, "Transport", [](MeshBase* mesh) -> Modules* {
        Mesh* m = dynamic_cast<Mesh*>(mesh);
        return m ? new Transport(m) : nullptr;
    });
    register_module(MOD_SOTFIELD, "SOTField", [](MeshBase* mesh) -> Modules* {
        Mesh* m = dynamic_cast<Mesh*>(mesh);
        return m ? new SOTField(m) : nullptr;
    });
    register_module(MOD_STFIELD, "STField", [](MeshBase* mesh) -> Modules* {
        Mesh* m = dynamic_cast<Mesh*>(mesh);
        return m ? new STField(m) : nullptr;
    });

    register_module(MOD_HEAT, "Heat", [](MeshBase* mesh) -> Modules* {
        Mesh* m = dynamic_cast<Mesh*>(mesh);
        return m ? new Heat(m) : nullptr;
    });

    // Must stay a reference: the assignments below have to land in the shared table, not in a
    // copy.
    MeshModuleCalls& calls = mesh_module_calls();
    calls.heat_shift_temperature_x = [](Mesh& mesh, double x_shift) {
        if (Heat* h = heat_of(mesh)) h->ShiftTemperatureX(x_shift);
    };
    calls.heat_set_base_temperature = [](Mesh& mesh, double Temperature) {
        if (Heat* h = heat_of(mesh)) h->SetBaseTemperature(Temperature);
    };
    calls.transport_shift_x = [](Mesh& mesh, double x_shift) {
        if (Transport* t = transport_of(mesh)) t->MoveMeshShift(x_shift);
    };
    // a new base temperature changes a temperature-dependent conductivity
    calls.transport_calculate_electric_field = [](Mesh& mesh) {
        if (Transport* t = transport_of(mesh)) t->CalculateElectricalConductivity(true);
    };
    // the charge current, a row of the spin current, the bulk and the interfacial spin torque
    calls.transport_display = [](Mesh& mesh, int quantity) {
        ModuleDisplaySource source;
        Transport* t = transport_of(mesh);
        if (!t) return source;
        switch (quantity) {
        case MESHDISPLAY_CURRDENSITY:
            // Holds the address of the array the module returns by reference, so the caller reads
            // the module's own data.
            source.vec = &t->GetChargeCurrent();
            source.shaped = true;
            break;
        // The index selects the flow axis: JSX, JSY and JSZ map to 0, 1 and 2.
        case MESHDISPLAY_JSX: source.vec = &t->GetSpinCurrent(0); break;
        case MESHDISPLAY_JSY: source.vec = &t->GetSpinCurrent(1); break;
        case MESHDISPLAY_JSZ: source.vec = &t->GetSpinCurrent(2); break;
        case MESHDISPLAY_TS: source.vec = &t->GetSpinTorque(); break;
        case MESHDISPLAY_TSI:
            if (STransport* st = stransport_of(mesh)) source.vec = &st->GetInterfacialSpinTorque(t);
            break;
        default: break;
        }
        return source;
    };
    calls.transport_charge_current_cuda = [](Mesh& mesh) -> cu_obj<cuVEC_VC<cuReal3>>* {
        Transport* t = transport_of(mesh);
        return t && t->twin() ? t->twin()->GetChargeCurrent() : nullptr;
    };
    calls.transport_spin_display_cuda = [](Mesh& mesh, int quantity) -> cu_obj<cuVEC<cuReal3>>* {
        Transport* t = transport_of(mesh);
        TransportCUDA* twin = t ? t->twin() : nullptr;
        if (!twin) return nullptr;
        switch (quantity) {
        case MESHDISPLAY_JSX: return twin->GetSpinCurrent(0);
        case MESHDISPLAY_JSY: return twin->GetSpinCurrent(1);
        case MESHDISPLAY_JSZ: return twin->GetSpinCurrent(2);
        case MESHDISPLAY_TS: return twin->GetSpinTorque();
        case MESHDISPLAY_TSI: {
            STransport* st = stransport_of(mesh);
            // Needs two device twins, the mesh's Transport twin and the STransport twin; if either
            // is absent the result is null.
            return st && st->twin() ? st->twin()->GetInterfacialSpinTorque(twin) : nullptr;
        }
        default: return nullptr;
        }
    };
    calls.transport_average = [](Mesh& mesh, int quantity, const Rect& rect, const std::vector<ShapeSpec>& shapes) {
        Transport* t = transport_of(mesh);
        // Zero also stands for "no module", so a caller cannot tell it from a true zero average.
        if (!t) return DBL3();
        switch (quantity) {
        case MESHDISPLAY_CURRDENSITY: return t->GetAverageChargeCurrent(rect, shapes);
        case MESHDISPLAY_JSX: return t->GetAverageSpinCurrent(0, rect, shapes);
        case MESHDISPLAY_JSY: return t->GetAverageSpinCurrent(1, rect, shapes);
        case MESHDISPLAY_JSZ: return t->GetAverageSpinCurrent(2, rect, shapes);
        case MESHDISPLAY_TS: return t->GetAverageSpinTorque(rect, shapes);
        case MESHDISPLAY_TSI: {
            STransport* st = stransport_of(mesh);
            if (!st) return DBL3();
            (void)st->GetInterfacialSpinTorque(t);
            // Read from the Transport only after STransport has been asked for the torque of that
            // same Transport; the returned array itself is not needed here.
            return t->GetAverageInterfacialSpinTorque(rect, shapes);
        }
        default: return DBL3();
        }
    };
}
