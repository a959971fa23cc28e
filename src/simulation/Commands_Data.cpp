// Output data and the data box: showdata, data, adddata, setdata, deldata, editdata,
// addpinneddata, delpinneddata.
//
// A data name, or a mesh name, that names nothing gives code 18, a rectangle outside the mesh or
// an index outside the list code 17, besides the help.

#include <string>

#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"

namespace {


void data(Simulation& sim, CommandCall& call)
{
    if (call.print) {
        sim.ListDataSaveList();
        sim.ListAvailableDatums();
    }
    call.return_values(sim.saveDataList.size());
}

// An output quantity as a command names it: (mesh name) data name (rectangle).
struct DatumEntry {
    int index = 0;
    int datumId = 0;
    std::string meshName;
    std::string dataName;
    Rect rectangle;
};

// Parses the entry (with a leading list index for editdata) and tests its names: false, with the
// call's record set, when it names nothing (the help is printed with the print flag).
bool read_datum_entry(Simulation& sim, CommandCall& call, bool withIndex, DatumEntry& entry)
{
    sim.EnsureMeshNameFirst(call, false);
    auto parse = [&](bool withRectangle) {
        if (withIndex && withRectangle) return call.parse(entry.meshName, entry.index, entry.dataName, entry.rectangle);
        if (withIndex) return call.parse(entry.meshName, entry.index, entry.dataName);
        if (withRectangle) return call.parse(entry.meshName, entry.dataName, entry.rectangle);
        return call.parse(entry.meshName, entry.dataName);
    };
    if (parse(true) == ERRCODE_PARAMMISMATCH_SILENT && !call.refusal) {
        // without a rectangle: the data name is the rest of the line
        call.error.reset_codes();
        entry.rectangle = Rect();
        parse(false);
    }
    // (before the parse's own failure: the data name after a misspelt mesh name reads as a
    // rectangle that is no number)
    if (refuse_misspelt_mesh_name(sim, call, ERRCODE_INCORRECTNAME,
                                  [&](const std::string& word) { return sim.outputQuantityTable.has_key(word); })) {
        print_help(sim, call);
        return false;
    }
    if (call.error) {
        print_help(sim, call);
        return false;
    }
    if (!sim.outputQuantityTable.has_key(entry.dataName)) {
        print_help(sim, call);
        call.fail(ERRCODE_INCORRECTNAME, entry.dataName);
        return false;
    }
    if (!sim.SMesh.contains(entry.meshName)) {
        print_help(sim, call);
        call.fail(ERRCODE_INCORRECTNAME, entry.meshName);
        return false;
    }
    entry.datumId = sim.outputQuantityTable.get_id_from_key(entry.dataName);
    return true;
}

// The rectangle (relative to the mesh) lies inside the mesh; the all-zero rectangle always does.
bool rectangle_in_mesh(Simulation& sim, CommandCall& call, const DatumEntry& entry)
{
    if (entry.rectangle.is_null()) return true;
    const Rect mesh(DBL3(), sim.SMesh[entry.meshName]->GetMeshDimensions());
    if (mesh.contains(entry.rectangle.s) && mesh.contains(entry.rectangle.e)) return true;
    call.fail(ERRCODE_OUTOFBOUNDS,
         "Rectangle " + ValueToTextWithUnit(entry.rectangle, "m") + " outside the mesh " + ValueToTextWithUnit(mesh, "m"));
    return false;
}

bool list_index_ok(CommandCall& call, int index, int size)
{
    if (index >= 0 && index < size) return true;
    call.fail(ERRCODE_OUTOFBOUNDS, "Index " + ValueToText(index) + ", entries 0 to " + ValueToText(size - 1));
    return false;
}

void showdata(Simulation& sim, CommandCall& call)
{
    DatumEntry entry;
    if (!read_datum_entry(sim, call, false, entry)) return;
    const DatumSpecifier& quantity = sim.outputQuantityTable.get_by_major_id(entry.datumId);
    const DatumConfig datum(entry.datumId, entry.meshName, entry.rectangle);
    ErrorRecord refusal;
    const Any value = sim.GetDataValue(datum, &refusal);
    // a value the GPU could not hand over (a copy failed, or the device had faulted) is no value:
    // the zeros a failed read leaves are not shown
    if (refuse_unread_gpu_data(sim, call, ERRCODE_GPU_CRIT)) return;
    // nor is one the set-up does not let be computed: the line fails with the set-up's reason
    if (refusal) {
        call.error = std::move(refusal);
        return;
    }
    if (call.print) {
        std::string line;
        if (!quantity.meshless) line += "<b><" + entry.meshName + "> ";
        if (!quantity.boxless && !entry.rectangle.is_null()) line += "<b>(" + ValueToTextWithUnit(entry.rectangle, "m") + ") ";
        line += "<b>" + quantity.label + "</c><i>" + (value.holds_value() ? value.to_text_with_unit(quantity.unit) : std::string()) + "</i>";
        sim.TD->PrintMarkup(line);
    }
    if (call.returns) call.return_values(value);
}

void adddata(Simulation& sim, CommandCall& call)
{
    DatumEntry entry;
    if (!read_datum_entry(sim, call, false, entry) || !rectangle_in_mesh(sim, call, entry)) return;
    sim.AddSaveDataEntry(entry.datumId, entry.meshName, entry.rectangle);
    sim.RefreshScreen();
}

void setdata(Simulation& sim, CommandCall& call)
{
    DatumEntry entry;
    if (!read_datum_entry(sim, call, false, entry) || !rectangle_in_mesh(sim, call, entry)) return;
    // (a list emptied by the removal of its meshes takes the entry as its first)
    if (sim.saveDataList.size()) sim.EditSaveDataEntry(0, entry.datumId, entry.meshName, entry.rectangle);
    else sim.AddSaveDataEntry(entry.datumId, entry.meshName, entry.rectangle);
    while (sim.saveDataList.size() >= 2) sim.saveDataList.erase(1);
    sim.RefreshScreen();
}

void editdata(Simulation& sim, CommandCall& call)
{
    DatumEntry entry;
    if (!read_datum_entry(sim, call, true, entry) || !rectangle_in_mesh(sim, call, entry)) return;
    if (!list_index_ok(call, entry.index, sim.saveDataList.size())) return;
    sim.EditSaveDataEntry(entry.index, entry.datumId, entry.meshName, entry.rectangle);
    sim.RefreshScreen();
}

void deldata(Simulation& sim, CommandCall& call)
{
    int index = 0;
    if (call.parse(index)) return print_help(sim, call);
    if (index == -1) {
        sim.saveDataList.clear();
        sim.AddSaveDataEntry(DATUM_TIME, sim.SMesh.GetMeshFocus(), Rect());
    }
    else if (index < sim.saveDataList.size() && sim.saveDataList.size() >= 2) sim.saveDataList.erase(index);
    else {
        // the list keeps at least one entry
        call.fail(ERRCODE_INCORRECTACTION,
             "Output data index " + ValueToText(index) + " of " + ValueToText(sim.saveDataList.size()) + " entries");
    }
    sim.RefreshScreen();
}

void addpinneddata(Simulation& sim, CommandCall& call)
{
    DatumEntry entry;
    if (!read_datum_entry(sim, call, false, entry)) return;
    if (sim.outputQuantityTable.get_by_major_id(entry.datumId).meshless) sim.AddDataBoxEntry(DatumConfig(entry.datumId));
    else sim.AddDataBoxEntry(DatumConfig(entry.datumId, entry.meshName, entry.rectangle));
    sim.RefreshScreen();
}

void delpinneddata(Simulation& sim, CommandCall& call)
{
    int index = 0;
    if (call.parse(index)) return print_help(sim, call);
    if (!list_index_ok(call, index, sim.dataBoxList.size())) return print_help(sim, call);
    sim.dataBoxList.erase(index);
    // the data box shows one line per entry
    sim.RebuildDataBox();
    sim.RefreshScreen();
}

} // namespace

void add_data_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_SHOWDATA] = showdata;
    handlers[CMDCODE_DATA] = data;
    handlers[CMDCODE_ADDDATA] = adddata;
    handlers[CMDCODE_SETDATA] = setdata;
    handlers[CMDCODE_DELDATA] = deldata;
    handlers[CMDCODE_EDITDATA] = editdata;
    handlers[CMDCODE_ADDPINNEDDATA] = addpinneddata;
    handlers[CMDCODE_DELPINNEDDATA] = delpinneddata;
}
