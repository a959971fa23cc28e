// The output-data file: rows of saveDataList's values, kept in two buffers and written in blocks
// by a writer thread (slot 7) so that the run loop does not wait for the disk.
//
// The header is composed when the first row of a fresh run is made (the run loop holds the
// command mutex then) and kept, with rows the file did not take, as pending text: the writer
// reads no list, mesh or setting that a command may change meanwhile. A run that goes on from
// where the last one stopped appends to its file, with a header of its own in front of its
// rows when the file is new or empty or last names other columns (and again where the columns
// or the file change while it runs), so that every row stands under the heading of its
// columns; rows made while data saving is off carry the header of their columns to the write
// that takes them, which alone knows the file. A file that cannot be written is reported once
// per run; what it did not take is written by the next write that succeeds (with the header of
// its first rows in front, when that is to another file), and the run stops once that has grown
// to dataPendingBound. A run that does not go on from the last stop in the same set-up (after a
// reset, a load, another mesh) takes none of it: before it starts, that text goes to the file it
// was made for, or is dropped, said on the console. Rows left buffered while data saving was off
// are dropped when the next run starts, said as well. Rows go only to the file the run locked:
// once its name gives another file, or none, the run saves no more rows to it and stops there
// (it failed), rather than compute rows that go nowhere.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/Files.h"
#include "platform/Memory.h"
#include "simulation/CommandText.h"
#include "simulation/Simulation.h"

namespace {

// A value text without unit as data-file fields: one field per number, padded with zeros to the
// kind's component count so that every later column stays under its heading.
std::string value_fields(const std::string& value, int components)
{
    std::string fields;
    fields.reserve(value.size() + 4);
    int count = 1;
    for (size_t i = 0; i < value.size(); i++) {
        if (value[i] == ',' && i + 1 < value.size() && value[i + 1] == ' ') {
            fields += '\t';
            count++;
            i++;
        }
        else fields += value[i];
    }
    for (; count < components; count++) fields += "\t0";
    return fields;
}

// The line in front of the heading line of a header, and the empty line after it.
const std::string SAVED_DATA_LINES = "Saved data (dataname (unit) <meshname> (cells_rectangle)) : \n\n";

// The heading line after the last header in text (false when text holds none).
bool last_heading_in_text(const std::string& text, std::string& heading)
{
    const size_t at = text.rfind(SAVED_DATA_LINES);
    if (at == std::string::npos) return false;
    const size_t from = at + SAVED_DATA_LINES.size();
    heading = text.substr(from, text.find('\n', from) - from);
    return true;
}

// size bytes of the open file from offset into into (what was read, when it ends early); true
// when all of them were read
bool read_file_at(int fd, off_t offset, size_t size, std::string& into)
{
    into.assign(size, '\0');
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, into.data() + done, size - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    into.resize(done);
    return done == size;
}

// The heading line after the last header of the file (false when it has none, or cannot be read):
// read backwards from its end in blocks, so that only the tail after that header is read.
bool last_heading_in_file(const std::string& fileName, std::string& heading)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool found = false;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        constexpr off_t BLOCK = 1 << 16;
        // each block overlaps the one after it by the marker's length less one
        const off_t overlap = static_cast<off_t>(SAVED_DATA_LINES.size()) - 1;
        off_t end = st.st_size, marker = -1;
        std::string block;
        while (end > 0 && marker < 0) {
            const off_t start = std::max<off_t>(0, end - BLOCK);
            const off_t stop = std::min<off_t>(st.st_size, end + overlap);
            if (!read_file_at(fd, start, static_cast<size_t>(stop - start), block)) break;
            const size_t at = block.rfind(SAVED_DATA_LINES);
            if (at != std::string::npos) marker = start + static_cast<off_t>(at);
            end = start;
        }
        if (marker >= 0) {
            heading.clear();
            std::string part;
            for (off_t at = marker + static_cast<off_t>(SAVED_DATA_LINES.size()); at < st.st_size; at += BLOCK) {
                read_file_at(fd, at, static_cast<size_t>(std::min<off_t>(BLOCK, st.st_size - at)), part);
                const size_t line_end = part.find('\n');
                heading += part.substr(0, line_end);
                if (line_end != std::string::npos || part.empty()) break;
            }
            found = true;
        }
    }
    ::close(fd);
    return found;
}

// The last line of the file, without its line end (false when it has none, cannot be read, or
// is longer than a row could be).
bool last_line_in_file(const std::string& fileName, std::string& line)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool found = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        constexpr off_t TAIL = 1 << 16;
        const off_t start = std::max<off_t>(0, st.st_size - TAIL);
        std::string tail;
        if (read_file_at(fd, start, static_cast<size_t>(st.st_size - start), tail)) {
            if (tail.back() == '\n') tail.pop_back();
            const size_t from = tail.rfind('\n');
            if (from != std::string::npos || start == 0) {
                line = tail.substr(from == std::string::npos ? 0 : from + 1);
                found = true;
            }
        }
    }
    ::close(fd);
    return found;
}

// The rows among the lines of text (a row begins with a number; the lines of a header do not).
long long rows_in_text(const std::string& text)
{
    long long rows = 0;
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (std::isdigit(c) || c == '-' || c == '+' || c == '.') rows++;
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return rows;
}

// Whether text begins with a header (its date line, the empty line and a mesh line) rather than
// with rows.
bool starts_with_header(const std::string& text) { return text.size() > 27 && text.compare(24, 3, "\n\n<") == 0; }

// A row made while data saving was off, of other columns than the rows before it, is held as this
// character, the header of its columns, then the row: the write that takes it puts the header in
// front of it where the text before it last names other columns.
constexpr char HEADING_CARRIED = '\x01';

// Appends a row held with the header of its columns to text, the text fileName is to take (from
// its end, or afresh when replace), with the header in front when the heading before it differs.
void append_carried_row(std::string& text, const std::string& row, bool replace, const std::string& fileName)
{
    const size_t from = row.find(SAVED_DATA_LINES) + SAVED_DATA_LINES.size();
    const size_t heading_end = row.find('\n', from);
    const size_t header_end = heading_end + 2;
    std::string last;
    bool found = last_heading_in_text(text, last);
    if (!found && !replace) found = last_heading_in_file(fileName, last);
    if (!found || last.compare(0, std::string::npos, row, from, heading_end - from) != 0) text.append(row, 1, header_end - 1);
    text.append(row, header_end, std::string::npos);
    text += '\n';
}

} // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////
// Rows and header

void Simulation::measure_monitors_for_row()
{
    const ODECommon& ode = SMesh.odeSolver;
    const bool due = std::any_of(saveDataList.begin(), saveDataList.end(), [&](const DatumConfig& d) {
        return (d.datumId == DATUM_MXH && ode.mxh_unmeasured) || (d.datumId == DATUM_DMDT && ode.dmdt_unmeasured);
    });
    if (!due || (IsSimulationRunning() && !on_job_slot(THREADSLOT_RUNLOOP))) return;
    ErrorRecord unread;
    if (MakeFieldsOfStateStand(unread)) SMesh.MeasureMonitorsAtRest();
}

std::string Simulation::ComposeDataRow()
{
    // a row of an energy or a torque stands for the state, not for the last stage of its step
    if (std::any_of(saveDataList.begin(), saveDataList.end(), [](const DatumConfig& d) { return IsFieldQuantity(d.datumId); })) {
        ErrorRecord unread;
        MakeFieldsOfStateStand(unread);
    }
    measure_monitors_for_row();
    std::string row;
    for (int i = 0; i < saveDataList.size(); i++) {
        const DatumConfig& datum = saveDataList[i];
        const int components =
            outputQuantityTable.is_id_set(LUTId(datum.datumId, 0)) ? outputQuantityTable.get_by_major_id(datum.datumId).components : 1;
        if (i) row += '\t';
        row += value_fields(GetDataValueString(datum, true), components);
    }
    return row;
}

std::string Simulation::ComposeDataFileHeader() { return ComposeDataFileHeader(ComposeDataHeading()); }

std::string Simulation::ComposeDataFileHeader(const std::string& heading)
{
    auto geometry_line = [](const std::string& name, const Rect& rect, const SZ3& n, const DBL3& h) {
        return "<" + name + "> : Rectangle : " + ValueToTextWithUnit(rect, "m") + ". Cells : " + ValueToText(n) +
               ". Cellsize : " + ValueToTextWithUnit(h, "m") + "\n";
    };

    std::string header = DateTimeText(std::time(nullptr)) + "\n\n";
    for (int i = 0; i < SMesh.size(); i++) {
        const MeshBase* mesh = SMesh.GetMesh(i);
        header += geometry_line(SMesh.GetMeshName(i), mesh->GetMeshRect(), mesh->GetMeshSize(), mesh->GetMeshCellsize());
    }
    header += geometry_line(SMesh.superMeshHandle, SMesh.GetSuperMeshRect_FM(), SMesh.GetSuperMeshSize_FM(),
                            SMesh.GetSuperMeshCellsize_FM());
    header += "\n" + SAVED_DATA_LINES;
    return header + heading + "\n\n";
}

void Simulation::keep_data_columns()
{
    dataHeadingColumns.assign(saveDataList.begin(), saveDataList.end());
    dataHeadingPrecision = GetTextPrecision();
}

bool Simulation::data_columns_kept() const
{
    return dataHeadingPrecision == GetTextPrecision() && same_data_columns(dataHeadingColumns);
}

bool Simulation::same_data_columns(const std::vector<DatumConfig>& columns) const
{
    if (saveDataList.size() != (int)columns.size()) return false;
    auto same_point = [](const DBL3& a, const DBL3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    for (int i = 0; i < saveDataList.size(); i++) {
        const DatumConfig &now = saveDataList[i], &then = columns[i];
        if (now.datumId != then.datumId || now.meshName != then.meshName || !same_point(now.rectangle.s, then.rectangle.s) ||
            !same_point(now.rectangle.e, then.rectangle.e))
            return false;
    }
    return true;
}

std::string Simulation::ComposeDataHeading()
{
    std::string header;
    for (int i = 0; i < saveDataList.size(); i++) {
        const DatumConfig& datum = saveDataList[i];
        int components = 1;
        if (outputQuantityTable.is_id_set(LUTId(datum.datumId, 0))) {
            const DatumSpecifier& spec = outputQuantityTable.get_by_major_id(datum.datumId);
            components = spec.components;
            header += outputQuantityTable.get_key_from_id(datum.datumId);
            if (!spec.unit.empty()) header += " (" + spec.unit + ")";
            if (!spec.meshless) header += " <" + datum.meshName + ">";
            if (!spec.boxless) header += " (" + ValueToTextWithUnit(datum.rectangle, "m") + ")";
        }
        header.append(components, '\t');
    }
    return header;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Buffers

ErrorRecord Simulation::PrepareDataBuffers()
{
    ErrorRecord error("Simulation::PrepareDataBuffers");

    // the buffers change hands only while no write is under way
    stop_thread(THREADSLOT_DATAWRITER);

    // rows a stop left unwritten (data saving was off) go now: the row of the state the last save
    // test was made of may be among them
    if (outputRowBuffers[0].count || outputRowBuffers[1].count) saveTestRecord.rows_discarded = true;
    if (const long long left = (long long)outputRowBuffers[0].count + outputRowBuffers[1].count; left > 0)
        TD->PrintWarning("WARNING : " + std::to_string(left) +
                         " data rows made while data saving was off were dropped: they were written to no file.");

    const int slots = savedata_diskbuffer_size > 0 ? savedata_diskbuffer_size : 1;
    // the empty slots alone must fit in the memory available (when the machine tells it): a
    // size beyond it would be granted by the system and fail only when touched
    const platform::MemoryStatus memory = platform::memory_status();
    const double slot_bytes = 2.0 * slots * sizeof(std::string);
    if (memory.available_bytes && slot_bytes > (double)memory.available_bytes) error.set_error(ERRCODE_OUTOFMEMORY);
    else {
        try {
            for (DataRowBuffer& buffer : outputRowBuffers) {
                buffer.rows.assign(slots, std::string());
                buffer.count = 0;
            }
        }
        catch (const std::bad_alloc&) {
            error.set_error(ERRCODE_OUTOFMEMORY);
        }
        catch (const std::length_error&) {
            error.set_error(ERRCODE_OUTOFMEMORY);
        }
    }
    if (error) {
        for (DataRowBuffer& buffer : outputRowBuffers) {
            std::vector<std::string>().swap(buffer.rows);
            buffer.count = 0;
        }
    }

    // the run's first row has its header judged
    dataHeadingKnown = false;
    dataFirstRowOfRun = true;
    dataHeadingCarried = false;

    std::lock_guard<std::mutex> lock(dataFileMutex);
    dataFileErrorShown = false;
    imageErrorShown = false;
    noWallWarningShown.store(false);
    return error;
}

void Simulation::settle_pending_rows()
{
    // (no write is under way between runs)
    stop_thread(THREADSLOT_DATAWRITER);
    std::string setup = ComposeDataFileHeader(std::string());
    setup.erase(0, setup.find('\n') + 1);

    std::string file;
    long long rows = 0;
    {
        std::lock_guard<std::mutex> lock(dataFileMutex);
        const std::string kept_setup = dataPendingSetUp;
        dataPendingSetUp = setup;
        if (dataPendingText.empty()) return;
        // the run goes on from where the last one stopped, in the set-up the rows were made of:
        // they are written with its rows, under their own heading
        const INT2 position = RepairStageStep();
        const bool fresh = position == INT2(0, 0) && SMesh.GetStageIteration() == 0;
        if (!fresh && iterationAtStop != -1 && kept_setup == setup) return;
        file = dataPendingFile;
        rows = rows_in_text(dataPendingText);
        // a header with no row under it leaves nothing to lose
        if (!rows || file.empty()) {
            dataPendingText.clear();
            dataPendingReplace = false;
            if (!rows) return;
        }
    }
    // else they go to the file they were made for, and nowhere else
    if (!file.empty()) {
        DataRowBuffer none;
        write_data_buffer(none, true, file);
    }
    {
        std::lock_guard<std::mutex> lock(dataFileMutex);
        if (dataPendingText.empty()) return;
        dataPendingText.clear();
        dataPendingReplace = false;
        dataFileErrorShown = false;
    }
    show_data_file_error();
    TD->PrintWarning("WARNING : " + std::to_string(rows) + " data rows kept for " + (file.empty() ? std::string("a data file") : file) +
                     ", which would not take them, were dropped: the simulation they were made of was reset, loaded or "
                     "changed since, and they go into no other file.");
}

std::string Simulation::InterruptionText() const
{
    std::string text = "interrupted at t = " + ValueToText(SMesh.GetTime()) + " s, iteration " + ValueToText(SMesh.GetIteration());
    if (!saveDataFlag || savedataFile.empty() || dataRowsMade == 0) return text + "; no data saved";
    long long unwritten = 0;
    std::string refused_by;
    {
        std::lock_guard<std::mutex> lock(dataFileMutex);
        if (dataFileLostInRun) return text + "; rows were saved to a data file that was removed or replaced during the run";
        unwritten = rows_in_text(dataPendingText);
        refused_by = dataPendingFile;
    }
    // the last rows made, which the file would not take, are in no file
    if (unwritten > 0)
        return text + "; data saved up to row " + std::to_string(std::max(0LL, dataRowsMade - unwritten)) + "; the last " +
               std::to_string(unwritten) + " rows, which " + refused_by + " would not take, are lost";
    return text + "; data saved up to row " + std::to_string(dataRowsMade) + " of " + directory + savedataFile;
}

void Simulation::SaveData()
{
    show_data_file_error();

    // buffers that were never prepared (a data save outside a run) get their slots now
    if (outputRowBuffers[0].rows.empty() && !is_thread_running(THREADSLOT_DATAWRITER)) {
        ErrorRecord error = PrepareDataBuffers();
        if (error) {
            errorReporter.show_error(error, true);
            return;
        }
    }

    const bool enabled = saveDataFlag && !savedataFile.empty();
    std::string row = ComposeDataRow();
    std::string carried_heading;
    bool carries = false;
    if (!appendToDataFile) {
        // the first row of a fresh run: the file starts afresh with this header
        std::string heading = ComposeDataHeading();
        std::string header = ComposeDataFileHeader(heading);
        std::lock_guard<std::mutex> lock(dataFileMutex);
        // anything an earlier run left pending would have been replaced by this file
        dataPendingText = std::move(header);
        dataPendingReplace = true;
        dataPendingGeneration++;
        appendToDataFile = true;
        dataHeadingKnown = true;
        dataHeadingFile = directory + savedataFile;
        dataHeading = std::move(heading);
        keep_data_columns();
    }
    // The heading is judged where it may have changed: the run's first row, another file, or
    // columns other than those it was composed for (the list compared entry by entry, so that
    // no way of editing it goes unseen).
    else if (enabled) {
        const bool same_file = dataHeadingKnown && dataHeadingFile.size() == directory.size() + savedataFile.size() &&
                               dataHeadingFile.compare(0, directory.size(), directory) == 0 &&
                               dataHeadingFile.compare(directory.size(), std::string::npos, savedataFile) == 0;
        if (!same_file || !data_columns_kept()) {
            std::string heading = ComposeDataHeading();
            bool header_put = false;
            if (!same_file || heading != dataHeading) header_put = put_data_heading(directory + savedataFile, heading);
            // (a heading of the same text stands: only the columns it was composed for are new)
            else keep_data_columns();
            // A run that goes on from a state whose row the file holds already (one loaded from
            // a simulation file saved where the last run ended, say) saves no second row of it.
            if (dataFirstRowOfRun && !header_put && repeats_last_row(directory + savedataFile, row)) {
                dataFirstRowOfRun = false;
                return;
            }
        }
    }
    // While data saving is off the rows wait for a file, which is known only when they are
    // written: the first row the run holds so, and the first of other columns, carries the
    // header of its columns, for the write to put in front of it where needed.
    else if (const bool first = !dataHeadingKnown && !dataHeadingCarried; first || !data_columns_kept()) {
        std::string heading = ComposeDataHeading();
        if (first || heading != dataHeading) {
            carried_heading = std::move(heading);
            carries = true;
            row = HEADING_CARRIED + ComposeDataFileHeader(carried_heading) + row;
        }
        else keep_data_columns();
    }

    DataRowBuffer& main = outputRowBuffers[0];
    DataRowBuffer& overflow = outputRowBuffers[1];
    dataFirstRowOfRun = false;
    const long long rows_before = dataRowsMade;
    auto store = [&](DataRowBuffer& buffer) {
        if (buffer.count >= (int)buffer.rows.size()) return;
        if (buffer.count == 0) buffer.first_row = dataRowsMade;
        buffer.rows[buffer.count++] = std::move(row);
        dataRowsMade++;
    };

    // The full main buffer goes to the writer, older rows of the overflow buffer written first.
    // Only with data saving on: a writer with it off would write nothing and leave the rows, and
    // rows made while it was under way would go to the overflow buffer, to be written ahead of
    // them once saving is on again. So the overflow buffer takes only rows made while rows are
    // being written, younger than those, and its own are always older than the main buffer's.
    auto hand_main_to_writer = [&]() {
        if (overflow.count && overflow.first_row < main.first_row) WriteDataBuffer(overflow.rows, overflow.count);

        // the writer gets the file settings of now, and reads nothing a command may change
        const std::string fileName = directory + savedataFile;
        bool launched = false;
        try {
            while (!single_call_launch(&Simulation::data_writer_job, 0, enabled, fileName, (int)THREADSLOT_DATAWRITER)) {
                std::this_thread::yield();
            }
            launched = true;
        }
        catch (const std::system_error&) {
        }
        // no thread to be had: write here
        if (!launched) write_data_buffer(main, enabled, fileName);
    };

    // rows kept while data saving was off fill the main buffer: with saving on again they go to
    // the writer before this row, which finds room instead of being dropped
    if (enabled && !is_thread_running(THREADSLOT_DATAWRITER) && main.count >= (int)main.rows.size()) hand_main_to_writer();

    if (is_thread_running(THREADSLOT_DATAWRITER)) {
        store(overflow);
        if (overflow.count == (int)overflow.rows.size()) {
            // wait for the write under way, then write this buffer here
            stop_thread(THREADSLOT_DATAWRITER);
            WriteDataBuffer(overflow.rows, overflow.count);
        }
    }
    else {
        store(main);
        if (enabled && main.count == (int)main.rows.size()) hand_main_to_writer();
    }

    // the rows after one that carries its heading stand under it (a row dropped, for a full
    // buffer, leaves the next to carry it)
    if (carries && dataRowsMade != rows_before) {
        dataHeadingCarried = true;
        dataHeading = std::move(carried_heading);
        keep_data_columns();
    }

    if (saveImageFlag) save_mesh_image();

    // Rows the file does not take wait in memory, up to dataPendingBound: there the file is tried
    // once more, and while it still fails the run stops (the file error shown once per run) rather
    // than hold ever more rows; the pending rows, and those still buffered, go into the file when
    // it can be written again.
    auto pending_full = [&]() {
        std::lock_guard<std::mutex> lock(dataFileMutex);
        return dataPendingText.size() >= dataPendingBound;
    };
    if (enabled && pending_full()) {
        stop_thread(THREADSLOT_DATAWRITER);
        int none = 0;
        std::vector<std::string> no_rows;
        WriteDataBuffer(no_rows, none);
        if (pending_full()) {
            show_data_file_error();
            halt_run(true);
        }
    }
}

bool Simulation::put_data_heading(const std::string& fileName, const std::string& heading)
{
    {
        std::lock_guard<std::mutex> lock(dataFileMutex);
        // a file the run no longer writes takes no header either
        if (!dataFileForsaken.empty() && dataFileForsaken == fileName) return true;
    }
    // the rows made so far go first, under the heading they were made for: to the file they were
    // made for, when the name has changed since; what that file did not take goes to this one
    const std::string rowsFile = dataHeadingKnown ? dataHeadingFile : fileName;
    stop_thread(THREADSLOT_DATAWRITER);
    lead_pending_rows_to(rowsFile);
    write_buffered_rows(true, rowsFile);
    lead_pending_rows_to(fileName);

    // The heading the next row stands under: the run's own, when it wrote this file last; else
    // the last in the text still to be written (with a fresh header pending, the file's present
    // text is to be replaced), else the file's last.
    bool needed = true;
    if (!(dataHeadingKnown && dataHeadingFile == fileName)) {
        std::string last;
        bool found, replace;
        {
            std::lock_guard<std::mutex> lock(dataFileMutex);
            found = last_heading_in_text(dataPendingText, last);
            replace = dataPendingReplace;
        }
        if (!found && !replace) found = last_heading_in_file(fileName, last);
        needed = !found || last != heading;
    }
    if (needed) {
        std::string header = ComposeDataFileHeader(heading);
        std::lock_guard<std::mutex> lock(dataFileMutex);
        dataPendingText += header;
    }
    dataHeadingKnown = true;
    dataHeadingFile = fileName;
    dataHeading = heading;
    keep_data_columns();
    return needed;
}

bool Simulation::repeats_last_row(const std::string& fileName, const std::string& row) const
{
    const bool names_the_state = std::any_of(saveDataList.begin(), saveDataList.end(), [](const DatumConfig& datum) {
        return datum.datumId == DATUM_TIME || datum.datumId == DATUM_ITERATIONS;
    });
    if (!names_the_state) return false;
    std::string last;
    {
        std::lock_guard<std::mutex> lock(dataFileMutex);
        if (!dataPendingText.empty()) {
            // (the text ends with its last row's line end)
            const std::string& text = dataPendingText;
            if (text.size() < 2 || text.back() != '\n') return false;
            const size_t from = text.rfind('\n', text.size() - 2);
            return same_state_row(text.substr(from == std::string::npos ? 0 : from + 1, std::string::npos), row);
        }
        if (dataPendingReplace) return false;
    }
    return last_line_in_file(fileName, last) && same_state_row(last, row);
}

bool Simulation::same_state_row(std::string last, const std::string& row) const
{
    if (!last.empty() && last.back() == '\n') last.pop_back();
    // The fields of each column, compared but for those of mxh and dmdt: a monitor is measured
    // when the state's step is taken and again at a stop, so the row of one state may show
    // either; the other columns (the time or the iteration among them) tell the state.
    size_t a = 0, b = 0;
    for (int i = 0; i < saveDataList.size(); i++) {
        const DatumConfig& datum = saveDataList[i];
        const int components =
            outputQuantityTable.is_id_set(LUTId(datum.datumId, 0)) ? outputQuantityTable.get_by_major_id(datum.datumId).components : 1;
        const bool monitor = datum.datumId == DATUM_MXH || datum.datumId == DATUM_DMDT;
        for (int c = 0; c < components; c++) {
            // (a line of fewer fields than the columns is another row)
            if (a == std::string::npos || b == std::string::npos) return false;
            const size_t a_end = last.find('\t', a), b_end = row.find('\t', b);
            const size_t a_len = (a_end == std::string::npos ? last.size() : a_end) - a;
            const size_t b_len = (b_end == std::string::npos ? row.size() : b_end) - b;
            if (!monitor && last.compare(a, a_len, row, b, b_len) != 0) return false;
            a = a_end == std::string::npos ? a_end : a_end + 1;
            b = b_end == std::string::npos ? b_end : b_end + 1;
        }
    }
    // both lines end with the last column
    return a == std::string::npos && b == std::string::npos;
}

void Simulation::lead_pending_rows_to(const std::string& fileName)
{
    // (the text was judged at the end of the file the run's rows last went to)
    if (fileName == dataHeadingFile) return;
    {
        std::lock_guard<std::mutex> lock(dataFileMutex);
        if (dataPendingText.empty() || dataPendingReplace || starts_with_header(dataPendingText)) return;
    }
    std::string lead, last;
    if (!last_heading_in_file(dataHeadingFile, lead)) lead = dataHeading;
    if (last_heading_in_file(fileName, last) && last == lead) return;
    std::string header = ComposeDataFileHeader(lead);
    std::lock_guard<std::mutex> lock(dataFileMutex);
    dataPendingText.insert(0, header);
}

void Simulation::write_buffered_rows(bool enabled, const std::string& fileName)
{
    stop_thread(THREADSLOT_DATAWRITER);

    DataRowBuffer& main = outputRowBuffers[0];
    DataRowBuffer& overflow = outputRowBuffers[1];
    DataRowBuffer* order[2] = {&overflow, &main};
    if (main.count && overflow.count && main.first_row < overflow.first_row) std::swap(order[0], order[1]);
    for (DataRowBuffer* buffer : order)
        if (buffer->count) write_data_buffer(*buffer, enabled, fileName);
}

void Simulation::FlushDataBuffers()
{
    // the rows go to the file they were made for, also when another has been named since
    const bool enabled = saveDataFlag && !savedataFile.empty();
    const std::string fileName = dataHeadingKnown ? dataHeadingFile : directory + savedataFile;
    if (enabled) {
        stop_thread(THREADSLOT_DATAWRITER);
        lead_pending_rows_to(fileName);
    }
    write_buffered_rows(enabled, fileName);

    // a header with no rows yet (a run stopped before its first buffer) still reaches the file
    {
        std::unique_lock<std::mutex> lock(dataFileMutex);
        const bool pending = !dataPendingText.empty();
        lock.unlock();
        if (pending) {
            DataRowBuffer none;
            write_data_buffer(none, enabled, fileName);
        }
    }

    show_data_file_error();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Writing

void Simulation::WriteDataBuffer(std::vector<std::string>& rows, int& count)
{
    const bool enabled = saveDataFlag && !savedataFile.empty();
    const std::string fileName = directory + savedataFile;

    DataRowBuffer buffer;
    buffer.rows.swap(rows);
    buffer.count = count;
    write_data_buffer(buffer, enabled, fileName);
    rows.swap(buffer.rows);
    count = buffer.count;
}

void Simulation::data_writer_job(int buffer, bool enabled, std::string fileName)
{
    write_data_buffer(outputRowBuffers[buffer], enabled, fileName);
}

void Simulation::write_data_buffer(DataRowBuffer& buffer, bool enabled, const std::string& fileName)
{
    // with data saving off the rows wait in their buffer
    if (!enabled) return;

    // the text to write: what earlier writes left pending, then this buffer's rows; the lock is
    // not held at the disk, so the run loop never waits for it
    std::string text;
    bool replace;
    long long generation;
    {
        std::lock_guard<std::mutex> lock(dataFileMutex);
        text = dataPendingText;
        replace = dataPendingReplace;
        generation = dataPendingGeneration;
    }
    for (int i = 0; i < buffer.count && i < (int)buffer.rows.size(); i++) {
        const std::string& row = buffer.rows[i];
        if (!row.empty() && row[0] == HEADING_CARRIED) {
            append_carried_row(text, row, replace, fileName);
            continue;
        }
        text += row;
        text += '\n';
    }
    // from here the rows live in the text: the buffer is free again whatever the file does
    buffer.count = 0;
    if (text.empty()) return;

    ErrorRecord error("Simulation::WriteDataBuffer");
    {
        std::lock_guard<std::mutex> lock(dataFileMutex);
        // a file this run found to be no longer its own takes nothing more from it
        if (!dataFileForsaken.empty() && dataFileForsaken == fileName) {
            if (generation == dataPendingGeneration) {
                dataPendingText.clear();
                dataPendingReplace = false;
            }
            return;
        }
        // a file named while the run went on is taken before the first byte goes to it
        if (!lock_data_file(fileName, error)) {
            if (generation != dataPendingGeneration) return;
            dataPendingText = std::move(text);
            dataPendingFile = fileName;
            if (!dataFileError) dataFileError = error;
            return;
        }
    }

    // The rows go to the file the lock holds, opened by its name: a name that now gives another
    // file (the locked one removed or renamed, another run's file made under the name) or none
    // takes nothing, the run saves no more rows to it and stops. The file is not created here
    // (the lock made it) and is cut to its start, for a fresh header, only once known to be the one.
    // Read access is asked too, to see the file's last byte; a file that grants writing alone is
    // appended to unread.
    int fd = ::open(fileName.c_str(), O_RDWR | O_APPEND | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    const int open_cause = errno;
    // Whether the name now gives no file, or another than the locked one: also when the name
    // cannot be opened for writing (a folder or another user's file put in its place), which is
    // then told by the identity of what the name gives. False where that cannot be told.
    auto name_gives_another_file = [&]() {
        if (fd >= 0) return !dataFileLock.holds_file_of(fd);
        if (open_cause == ENOENT) return true;
        const int probe = ::open(fileName.c_str(), O_PATH | O_CLOEXEC);
        if (probe < 0) return errno == ENOENT;
        const bool other = !dataFileLock.holds_file_of(probe);
        ::close(probe);
        return other;
    };
    std::string refusal;
    {
        std::lock_guard<std::mutex> lock(dataFileMutex);
        if (fd >= 0 && platform::is_command_file_descriptor(fd))
            refusal = FileRefusalText(fileName, true) + ": the run stops here, and saves no more rows to it";
        // (a lock that could not be had, the folder missing say, leaves the write to fail)
        else if (dataFileLock.held() && dataFileLock.path() == fileName && name_gives_another_file()) {
            refusal = "the data file \"" + fileName +
                      "\" was removed or replaced while this run wrote it: the run stops here, and saves no more rows to it";
            dataFileLostInRun = true;
        }
        if (!refusal.empty()) {
            dataFileForsaken = fileName;
            dataFileLock.release();
            if (generation == dataPendingGeneration) {
                dataPendingText.clear();
                dataPendingReplace = false;
                if (!dataFileError) {
                    error.context_texts.insert(error.context_texts.begin(), refusal);
                    dataFileError = error.set_error(ERRCODE_FILE_SAVE);
                }
            }
        }
    }
    if (!refusal.empty()) {
        if (fd >= 0) ::close(fd);
        // (the stop runs on its own slot: this may be the writer's thread, which the stop waits
        // for; without a thread for it the halted loop queues it again)
        if (IsSimulationRunning()) {
            try {
                halt_run(true);
            }
            catch (const std::system_error&) {
            }
        }
        return;
    }

    off_t size_before = 0;
    if (fd < 0) error.set_error(ERRCODE_FILE_OPEN);
    else {
        struct stat st {};
        bool ok = ::fstat(fd, &st) == 0;
        size_before = ok && !replace ? st.st_size : 0;
        if (ok && replace) ok = ::ftruncate(fd, 0) == 0;
        // What is appended starts on a line of its own, also after a last line that lost its line
        // end (a run killed in a write, an edit by hand). Only for this write: the text that
        // stays pending on a failure is the rows alone, and the next write looks again.
        bool line_end_added = false;
        char last = '\n';
        if (ok && size_before > 0 && ::pread(fd, &last, 1, size_before - 1) == 1 && last != '\n') {
            text.insert(text.begin(), '\n');
            line_end_added = true;
        }
        for (size_t done = 0; ok && done < text.size();) {
            const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) ok = false;
            else done += static_cast<size_t>(written);
        }
        // a partial append is taken back, so that the next write does not repeat rows
        if (!ok) {
            error.set_error(ERRCODE_FILE_SAVE);
            if (::ftruncate(fd, size_before) != 0) errno = 0;
        }
        if (line_end_added) text.erase(text.begin());
        if (::close(fd) != 0 && ok) error.set_error(ERRCODE_FILE_SAVE);
    }

    std::lock_guard<std::mutex> lock(dataFileMutex);
    // a write outside a run (a save by command) holds the file no longer than the write
    if (!IsSimulationRunning()) dataFileLock.release();
    // a fresh header composed meanwhile starts the file again: what this write held is superseded
    if (generation != dataPendingGeneration) return;
    if (error) {
        dataPendingText = std::move(text);
        dataPendingFile = fileName;
        if (!dataFileError) {
            dataFileError = error;
            dataFileError.context_texts.push_back(fileName);
        }
        return;
    }
    dataPendingText.clear();
    dataPendingReplace = false;
}

bool Simulation::lock_data_file(const std::string& fileName, ErrorRecord& error)
{
    long holder = 0;
    if (dataFileLock.acquire(fileName, holder) != platform::FileWriteLock::Result::HELD_ELSEWHERE) return true;
    error.context_texts.insert(error.context_texts.begin(),
                               "the data file \"" + fileName + "\" is being written by another run (" +
                                   (holder > 0 ? "process " + std::to_string(holder) : std::string("process not known")) +
                                   "): name another file with savedatafile, or wait until that run ends");
    error.set_error(ERRCODE_FILE_OPEN);
    return false;
}

ErrorRecord Simulation::hold_data_file()
{
    ErrorRecord error;
    bool saves_rows = false;
    for (int i = 0; i < simStages.size(); i++) saves_rows = saves_rows || simStages[i].dsave_type() != DATASAVE_NONE;
    std::lock_guard<std::mutex> lock(dataFileMutex);
    dataFileForsaken.clear();
    dataFileLostInRun = false;
    if (!saveDataFlag || savedataFile.empty() || !saves_rows) {
        dataFileLock.release();
        return error;
    }
    const std::string fileName = directory + savedataFile;
    // the rows would be written over the lines being read
    if (platform::is_command_file(fileName)) {
        dataFileLock.release();
        error.context_texts.push_back(FileRefusalText(fileName, true) + ": name another file with savedatafile");
        return error.set_error(ERRCODE_FILE_OPEN);
    }
    lock_data_file(fileName, error);
    return error;
}

void Simulation::show_data_file_error()
{
    ErrorRecord error;
    {
        std::lock_guard<std::mutex> lock(dataFileMutex);
        if (!dataFileError) return;
        if (!dataFileErrorShown) error = dataFileError;
        dataFileErrorShown = true;
        dataFileError.reset_codes();
        dataFileError.context_texts.clear();
    }
    // the reason as a command's error line gives it, without the writer's own name
    KeepReasonsOnly(error);
    if (error) errorReporter.show_error(error, true);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Mesh images

void Simulation::save_mesh_image()
{
    TD->UpdateMeshDisplayIfFree(FetchDisplayedQuantities());

    const std::string fileName = directory + imageSaveFileBase + std::to_string(SMesh.GetIteration()) + ".png";
    bool saved;
    {
        std::lock_guard<std::mutex> lock(TD->displayMutex);
        saved = TD->MeshWindow().SaveMeshImage(fileName, image_cropping);
    }
    if (!saved && !imageErrorShown) {
        imageErrorShown = true;
        ErrorRecord error("Simulation::SaveData");
        error.context_texts.push_back(fileName);
        error.set_error(ERRCODE_FILE_SAVE);
        KeepReasonsOnly(error);
        errorReporter.show_error(error, true);
    }
}
