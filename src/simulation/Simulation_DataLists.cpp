// The two lists of chosen output quantities (saveDataList: the data-file columns; dataBoxList:
// the data-box lines), the lines of the data box, and handles between percent signs in texts.

#include <mutex>

#include "simulation/Simulation.h"

namespace {

// the interactive-object kind of a data-box entry's label
constexpr int DATABOX_ENTRY_OBJECT = 3;

// Rescales the rectangles of a mesh's entries by the ratio of the mesh's new size to its old
// size, axis by axis; null rectangles keep meaning the whole mesh. An axis whose old extent is
// zero has no ratio and is left as it is.
void rescale_rectangles(vector_lut<DatumConfig>& list, const Rect& oldMeshRect, const Rect& newMeshRect,
                        const std::string& meshName)
{
    // The sizes are taken once, since every entry of this mesh shares the same three factors.
    const DBL3 old_size = oldMeshRect.size(), new_size = newMeshRect.size();
    auto factor = [](double n, double o) { return IsZero(o) ? 1.0 : n / o; };
    const DBL3 f(factor(new_size.x, old_size.x), factor(new_size.y, old_size.y), factor(new_size.z, old_size.z));

    for (int i = 0; i < list.size(); i++) {
        DatumConfig& d = list[i];
        if (d.meshName != meshName || d.rectangle.is_null()) continue;
        // Both corners are multiplied with no mesh origin subtracted, so they count as offsets
        // from the mesh's start. If the x size goes from 100 to 200, the factor is 2 and a
        // rectangle from 10 to 30 becomes 20 to 60.
        d.rectangle.s = DBL3(d.rectangle.s.x * f.x, d.rectangle.s.y * f.y, d.rectangle.s.z * f.z);
        d.rectangle.e = DBL3(d.rectangle.e.x * f.x, d.rectangle.e.y * f.y, d.rectangle.e.z * f.z);
    }
}

// The name is an entry's only link to its mesh, so a renamed mesh must be renamed here too.
// Positions and ids in the list do not change.
void rename_mesh(vector_lut<DatumConfig>& list, const std::string& oldName, const std::string& newName)
{
    for (int i = 0; i < list.size(); i++)
        if (list[i].meshName == oldName) list[i].meshName = newName;
}

} // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////
// saveDataList

bool Simulation::apply_save_entry_rules(int datumId, std::string meshName, Rect rectangle, DatumConfig& entry) const
{
    const int index = outputQuantityTable.get_index_from_id(datumId);
    // an id without a kind is stored as given, as meshless and boxless
    const DatumSpecifier spec = index >= 0 ? outputQuantityTable[index] : DatumSpecifier();

    // Refusal comes before entry is written, so a caller that gets false finds its entry
    // untouched.
    if (!spec.meshless && !SMesh.contains(meshName)) return false;
    // An empty name marks an entry without a mesh, and the output queries below skip such entries.
    if (spec.meshless) meshName.clear();
    if (spec.boxless) rectangle = Rect();
    else if (rectangle.is_null()) {
        // The whole mesh is stored as an explicit rectangle, so it scales later with the mesh like
        // any other.
        if (const MeshBase* mesh = SMesh[meshName]) rectangle = mesh->whole_mesh_rect();
    }

    // meshName is moved from here, so the lookups that need it have to come earlier.
    entry = DatumConfig(datumId, std::move(meshName), rectangle);
    return true;
}

void Simulation::AddSaveDataEntry(int datumId, std::string meshName, Rect rectangle)
{
    // A refused quantity leaves the list as it was, and the caller is not told. Duplicates are
    // accepted.
    DatumConfig entry;
    if (apply_save_entry_rules(datumId, std::move(meshName), rectangle, entry)) saveDataList.push_back(entry, 0);
}

void Simulation::EditSaveDataEntry(int index, int datumId, std::string meshName, Rect rectangle)
{
    if (index < 0 || index >= saveDataList.size()) return;
    // The rules fill a local entry first, so a refused edit keeps the old one in place.
    DatumConfig entry;
    if (apply_save_entry_rules(datumId, std::move(meshName), rectangle, entry)) saveDataList[index] = entry;
}

void Simulation::RemoveMeshFromSaveDataList(const std::string& meshName)
{
    // The index advances only when nothing was erased, because erasing moves the next entry into
    // position i. With two matching entries at 1 and 2, both are erased at i = 1.
    for (int i = 0; i < saveDataList.size();) {
        if (saveDataList[i].meshName == meshName) saveDataList.erase(i);
        else i++;
    }
}

void Simulation::RenameMeshInSaveDataList(const std::string& oldName, const std::string& newName)
{
    rename_mesh(saveDataList, oldName, newName);
}

void Simulation::UpdateSaveDataRectangles(Rect oldMeshRect, Rect newMeshRect, const std::string& meshName)
{
    rescale_rectangles(saveDataList, oldMeshRect, newMeshRect, meshName);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// dataBoxList and the data box

std::string Simulation::DataBoxLineMarkup(const DatumConfig& datum, int identifier, int position) const
{
    // The id must be in the table: both callers test is_id_set before they come here.
    const DatumSpecifier& spec = outputQuantityTable.get_by_major_id(datum.datumId);

    // Identifier 5 at position 2 for a mesh named film gives the object fields 3, 5, 2, film, and
    // the name is shown before the label. Without a mesh the last field is a blank and no name is
    // shown.
    std::string line = "<b>[tc0,0,0,1/tc][io" + std::to_string(DATABOX_ENTRY_OBJECT) + "," + std::to_string(identifier) + "," +
                       std::to_string(position);
    if (datum.meshName.empty() || spec.meshless) line += ", /io]";
    else line += "," + datum.meshName + "/io]<" + datum.meshName + "> ";
    return line + spec.label + "</io></b>";
}

void Simulation::AddDataBoxEntry(DatumConfig datum)
{
    // The id is tested first because the label lookup needs an id that is set. A quantity with an
    // empty label is not stored at all.
    if (!outputQuantityTable.is_id_set(LUTId(datum.datumId, 0)) ||
        outputQuantityTable.get_by_major_id(datum.datumId).label.empty())
        return;

    // The entry goes into the list first, since its minor id and its position exist only
    // afterwards; both are written into the line's markup.
    const int minor = dataBoxList.push_back(datum, 0);
    const int position = dataBoxList.last();
    TD->AddDataBoxField(DataBoxLineMarkup(datum, minor, position) + GetDataValueString(datum));
}

void Simulation::RebuildDataBox()
{
    {
        // The braces release the lock before the fields are added: clearing and refreshing run
        // with displayMutex held, while adding and updating fields run without it.
        std::lock_guard<std::mutex> lock(TD->displayMutex);
        TD->ClearDataBox();
        TD->Refresh(WINSPACE_ALL);
    }
    for (int i = 0; i < dataBoxList.size(); i++) {
        const DatumConfig& datum = dataBoxList[i];
        if (!outputQuantityTable.is_id_set(LUTId(datum.datumId, 0)) ||
            outputQuantityTable.get_by_major_id(datum.datumId).label.empty())
            continue;
        // The y part of the entry's id is the minor id that push_back returned in AddDataBoxEntry,
        // so a rebuilt line identifies the same entry, while its position follows the present
        // order.
        TD->AddDataBoxField(DataBoxLineMarkup(datum, dataBoxList.get_id_from_index(i).y, i) + GetDataValueString(datum));
    }
}

void Simulation::UpdateDataBoxValues()
{
    // Fields are addressed by list index, so after entries are erased the box has to be rebuilt
    // before this is called.
    for (int i = 0; i < dataBoxList.size(); i++) TD->UpdateDataBoxField(i, GetDataValueString(dataBoxList[i]));
}

void Simulation::RemoveMeshFromDataBoxList(const std::string& meshName)
{
    // Going backwards, an erase moves only entries already tested. The lines on display are not
    // touched here.
    for (int i = dataBoxList.last(); i >= 0; i--)
        if (dataBoxList[i].meshName == meshName) dataBoxList.erase(i);
}

void Simulation::RenameMeshInDataBoxList(const std::string& oldName, const std::string& newName)
{
    rename_mesh(dataBoxList, oldName, newName);
}

void Simulation::UpdateDataBoxRectangles(Rect oldMeshRect, Rect newMeshRect, const std::string& meshName)
{
    rescale_rectangles(dataBoxList, oldMeshRect, newMeshRect, meshName);
}

void Simulation::UpdateDataRectanglesForMesh(std::string meshName, Rect oldMeshRect)
{
    if (!SMesh.contains(meshName)) return;
    // The new rectangle is read from the mesh, so call this after the mesh has taken its new size,
    // and once per change: a second call with the same old rectangle would scale the entries
    // again.
    const Rect newMeshRect = SMesh[meshName]->GetMeshRect();
    UpdateSaveDataRectangles(oldMeshRect, newMeshRect, meshName);
    UpdateDataBoxRectangles(oldMeshRect, newMeshRect, meshName);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Handles in texts

std::string Simulation::ReplaceDataNamesWithValues(std::string text)
{
    size_t pos = 0;
    for (;;) {
        const size_t open = text.find('%', pos);
        if (open == std::string::npos || open + 1 >= text.size()) break;
        const size_t close = text.find('%', open + 1);
        if (close == std::string::npos) break;

        const std::string handle = text.substr(open + 1, close - open - 1);
        if (!outputQuantityTable.has_key(handle)) {
            // An unknown handle stays in the text with both its signs, and the search resumes
            // after the closing one.
            pos = close + 1;
            continue;
        }
        const std::string value = GetDataValueString(DatumConfig(outputQuantityTable.get_id_from_key(handle)));
        text.replace(open, close - open + 1, value);
        // The search resumes behind the inserted value, so a percent sign inside a value is not
        // read as a handle. With signs at 2 and 7, six characters are replaced, and a
        // three-character value sets pos to 5.
        pos = open + value.size();
    }
    return text;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// What the modules and skyrmion trackers ask of the output list

bool Simulation::IsOutputDataSet(int datumId, const MeshBase* mesh) const
{
    for (int i = 0; i < saveDataList.size(); i++) {
        const DatumConfig& d = saveDataList[i];
        // Meshes are compared by address, after the empty name of a meshless entry has been ruled
        // out.
        if (d.datumId == datumId && !d.meshName.empty() && SMesh[d.meshName] == mesh) return true;
    }
    return false;
}

bool Simulation::IsOutputDataSet_withRect(int datumId, const MeshBase* mesh) const
{
    // The mesh is dereferenced below, so null is answered here.
    if (!mesh) return false;
    for (int i = 0; i < saveDataList.size(); i++) {
        const DatumConfig& d = saveDataList[i];
        // An entry added without a rectangle was stored with the whole mesh's, and so does not
        // count here.
        if (d.datumId == datumId && !d.meshName.empty() && SMesh[d.meshName] == mesh && !mesh->is_whole_mesh(d.rectangle))
            return true;
    }
    return false;
}

std::vector<std::pair<int, Rect>> Simulation::GetOutputDataRects() const
{
    std::vector<std::pair<int, Rect>> rects;
    rects.reserve(saveDataList.size());
    // One pair per entry, in list order with duplicates kept; boxless quantities carry a null
    // rectangle.
    for (int i = 0; i < saveDataList.size(); i++) rects.emplace_back(saveDataList[i].datumId, saveDataList[i].rectangle);
    return rects;
}

void Simulation::InstallOutputDataQueries()
{
    // The queries capture this object, which must outlive their use. They read the list at each
    // call, so later edits are seen without installing them again.
    SMesh.runQueries.output_data_set = [this](int datumId, const MeshBase* mesh) { return IsOutputDataSet(datumId, mesh); };
    SMesh.runQueries.output_data_set_with_rect = [this](int datumId, const MeshBase* mesh) {
        return IsOutputDataSet_withRect(datumId, mesh);
    };
    SMesh.runQueries.output_data_rects = [this]() { return GetOutputDataRects(); };
    // and whether some stage of the schedule has a type (the demag modules ask for Monte Carlo)
    SMesh.runQueries.stage_set = [](int stageType) {
        // The lambda captures nothing, so simStages is shared and not held per object. An empty
        // schedule answers false.
        for (int i = 0; i < simStages.size(); i++)
            if (simStages[i].stage_type() == stageType) return true;
        return false;
    };
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Screen

void Simulation::ClearScreen()
{
    {
        // This lock must end before RebuildDataBox, which takes the same non-recursive mutex
        // itself and would otherwise deadlock.
        std::lock_guard<std::mutex> lock(TD->displayMutex);
        TD->ClearConsole();
        TD->ClearDataBox();
        TD->Refresh(WINSPACE_ALL);
    }
    RebuildDataBox();
    std::lock_guard<std::mutex> lock(TD->displayMutex);
    TD->Refresh(WINSPACE_ALL);
}

std::vector<PhysQ> Simulation::FetchDisplayedQuantities()
{
    // the representation names each quantity after the shared display tables
    static std::once_flag labels_set;
    // Installed once per process, though the tables are read at each call. A quantity missing from
    // a table leaves the name or unit as it was passed in.
    std::call_once(labels_set, [] {
        PhysQRep::SetQuantityLabels([](int quantity, std::string& name, std::string& unit) {
            const LUTId id(quantity, 0);
            if (SimulationSharedData::displayHandles.is_id_set(id)) name = SimulationSharedData::displayHandles.get_by_major_id(quantity);
            if (SimulationSharedData::displayUnits.is_id_set(id)) unit = SimulationSharedData::displayUnits.get_by_major_id(quantity);
        });
    });
    // the super-mesh's list: its own quantity first when it shows one, each mesh's foreground
    // (with the focus flag) and background entries, transparencies and thresholds
    return SMesh.FetchOnScreenPhysicalQuantity(TD->MeshWindow().GetDetailLevel());
}

void Simulation::UpdateDisplay()
{
    UpdateDataBoxValues();
    TD->UpdateMeshDisplayIfFree(FetchDisplayedQuantities());
}
