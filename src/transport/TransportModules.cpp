#include "transport/TransportModules.h"

#include "meshes/Mesh.h"
#include "meshes/ModuleCalls.h"
#include "meshes/ModuleTable.h"
#include "transport/Heat.h"
#include "transport/TorqueFields.h"
#include "transport/Transport.h"

namespace {

Transport* transport_of(Mesh& mesh) { return dynamic_cast<Transport*>(mesh.GetModule(MOD_TRANSPORT)); }

Heat* heat_of(Mesh& mesh) { return dynamic_cast<Heat*>(mesh.GetModule(MOD_HEAT)); }

}  // namespace

void register_transport_modules()
{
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
    // the charge current; the spin quantities come with the spin-transport solver
    calls.transport_display = [](Mesh& mesh, int quantity) {
        ModuleDisplaySource source;
        Transport* t = transport_of(mesh);
        if (!t || quantity != MESHDISPLAY_CURRDENSITY) return source;
        source.vec = &t->GetChargeCurrent();
        source.shaped = true;
        return source;
    };
    calls.transport_average = [](Mesh& mesh, int quantity, const Rect& rect, const std::vector<ShapeSpec>& shapes) {
        Transport* t = transport_of(mesh);
        if (!t || quantity != MESHDISPLAY_CURRDENSITY) return DBL3();
        return t->GetAverageChargeCurrent(rect, shapes);
    };
}
