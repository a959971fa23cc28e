// Output data and the data box: data.
//
// showdata, adddata, setdata, deldata, editdata, addpinneddata and delpinneddata edit the lists
// through the output-data operations and enter here with them.

#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"

namespace {

// One line per output-data entry (index, handle, mesh, rectangle), then the handles that can be
// chosen.
void list_data(Simulation& sim)
{
    for (int i = 0; i < sim.saveDataList.size(); i++) {
        const DatumConfig& datum = sim.saveDataList[i];
        std::string line = ValueToText(i) + ": " + sim.outputQuantityTable.get_key_from_id(datum.datumId);
        if (!datum.meshName.empty()) line += " <" + datum.meshName + ">";
        if (!datum.rectangle.is_null()) line += " (" + ValueToTextWithUnit(datum.rectangle, "m") + ")";
        sim.TD->PrintPlain(line);
    }
    std::string available = "Available data: ";
    for (int i = 0; i < sim.outputQuantityTable.size(); i++) {
        if (i) available += ", ";
        available += sim.outputQuantityTable.get_key_from_index(i);
    }
    sim.TD->PrintPlain(available);
}

void data(Simulation& sim, CommandCall& call)
{
    if (call.print) list_data(sim);
    call.return_values(sim.saveDataList.size());
}

} // namespace

void add_data_commands(CommandHandlers& handlers) { handlers[CMDCODE_DATA] = data; }
