/*
 * Keeps materials in a tab-separated text file, one line each, and moves single ones between that
 * table, a staging parameter set and an online database. Open or SwitchDataBase has to run first:
 * they set mdbFile and fill entries, the quote-free table that lookups and edits work on, while
 * entriesAsRead keeps the quoted form for store_entries. LoadMaterial fills stagingParams and
 * copy_parameters passes the values on. Adding and deleting change entries, store the whole file
 * and undo the change when the store fails. UpdateMDB merges into a copy instead. Failures come
 * back as an ErrorRecord, which tests true when it holds an error.
 */
#include "materials/MaterialsDB.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <sstream>

#include "platform/Files.h"
#include "text/StringUtils.h"

namespace {

using platform::USER_FOLDER_NAME;

ErrorRecord failure(const char* context, int code)
{
    ErrorRecord error(context);
    return error.set_error(code);
}

// Ends every row with a line feed, the last one too, so ReadTextTable gets back the same number of
// rows; a row without cells becomes an empty line.
std::string table_text(const std::string& separator, const TextTable& table)
{
    std::string text;
    for (const auto& row : table) {
        text += JoinText(row, separator);
        text += '\n';
    }
    return text;
}

// Whether nothing of that name exists (a file that exists but cannot be read is not replaced by
// a new database).
bool is_missing(const std::string& path)
{
    // lstat does not follow links, so a link to nothing counts as existing and no database is
    // created through it. Any other failure, such as a folder that may not be searched, also gives
    // false; the read that follows then reports why.
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// a load failure (code 22) with the context, and why the file was not read after it
ErrorRecord load_failure(const char* context, const std::string& why)
{
    ErrorRecord error = failure(context, ERRCODE_FILE_LOAD);
    if (!why.empty()) error.context_texts.push_back(why);
    return error;
}

// the folder part of a path ("" when it has none)
std::string folder_of(const std::string& path)
{
    // Keeps the slash: "/a/b.txt" gives "/a/", and "b.txt" gives "", for which make_mdb_file makes
    // no folder.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////
// Files

bool ReadTextTable(const std::string& path, const std::string& separator, TextTable& table, std::string* why)
{
    std::string bytes;
    const platform::ReadStatus status = platform::read_regular_file(path, MDB_MAX_FILE_BYTES, bytes);
    if (status != platform::ReadStatus::ok) {
        if (why) *why = platform::read_status_text(status, path, MDB_MAX_FILE_BYTES);
        return false;
    }
    // Rows gather in a local table and reach the caller's only after the last line is split, so
    // running out of memory halfway leaves the caller's table as it was.
    TextTable read;
    try {
        // A line feed at the very end starts no extra row: for "a\n" begin becomes 2, the size,
        // and the loop stops. A last line without a line feed is still read, and an empty file
        // gives a table without rows, which callers must check before using row 0.
        for (size_t begin = 0; begin < bytes.size();) {
            size_t end = bytes.find('\n', begin);
            if (end == std::string::npos) end = bytes.size();
            size_t length = end - begin;
            // The length test keeps an empty line from looking at the byte before its start.
            if (length && bytes[begin + length - 1] == '\r') length--;
            read.push_back(SplitText(bytes.substr(begin, length), separator));
            begin = end + 1;
        }
    }
    catch (const std::bad_alloc&) {
        if (why) *why = "\"" + path + "\" : too many cells for the memory; not read";
        return false;
    }
    table = std::move(read);
    return true;
}

bool WriteFileReplacing(const std::string& path, const std::string& bytes)
{
    return platform::write_file_replacing(path, bytes.data(), bytes.size());
}

bool WriteTextTable(const std::string& path, const std::string& separator, const TextTable& table)
{
    const std::string text = table_text(separator, table);
    // a file that would be refused when read next is not written
    if (text.size() > MDB_MAX_FILE_BYTES) return false;
    return WriteFileReplacing(path, text);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// The table

MaterialsDB::MaterialsDB(const std::vector<int>& paramsList) : stagingParams(paramsList), stagingParamsList(paramsList)
{
    // The texts are what the Type column of existing files holds, and mesh_type_id compares them
    // letter for letter, so renaming one makes LoadMaterial refuse the entries written with the
    // old text.
    meshTypeNames = {{0, "supermesh"}, {1, "ferromagnetic"}, {5, "antiferromagnetic"},
                     {2, "dipole"},    {3, "metal"},         {4, "insulator"}};
}

ErrorRecord MaterialsDB::Open(const std::string& userFolder)
{
    // The two parts are joined with nothing between them, so userFolder has to end in a slash;
    // "/home/u" would give a file named "uTavikMDB.txt" in "/home".
    mdbFile = userFolder + defaultFileName;
    // Only a file that is truly absent is created. One that exists but cannot be read goes to
    // fix_mdb_file, which fails without writing.
    if (!is_missing(mdbFile)) return fix_mdb_file();
    return make_mdb_file(mdbFile);
}

// The order is part of the file format: other methods reach these cells by number, such as 0 for
// the name, 2 for the type and 5 for the state. The list is built at the first call and lives
// until the program ends, so the reference stays valid.
const std::vector<std::string>& MaterialsDB::fixed_column_names()
{
    static const std::vector<std::string> names = {"Name", "Formula", "Type", "Description", "Contributor", "State"};
    return names;
}

// Header cells are looked up by this whole text, unit included. A parameter whose handle or unit
// changes in the program therefore no longer matches its old column: repair_columns removes that
// column with its values and adds a new one filled with "N/A".
std::string MaterialsDB::column_name(int paramId) const
{
    const std::string handle = stagingParams.get_meshparam_handle(paramId);
    const std::string unit = stagingParams.get_meshparam_unit(paramId);
    return unit.empty() ? handle : handle + " (" + unit + ")";
}

std::vector<std::string> MaterialsDB::expected_column_names() const
{
    std::vector<std::string> names;
    for (int i = 0; i < stagingParams.get_num_meshparams(); i++)
        names.push_back(column_name(stagingParams.get_meshparam_id_from_index(i)));
    return names;
}

std::string MaterialsDB::bare_handle(const std::string& columnName)
{
    std::string handle = columnName;
    size_t open;
    // For "ab (A/m)" the blank is at 2 and the closing parenthesis at 7, so six characters go and
    // "ab" is left. An opening without a closing one ends the loop, which would otherwise find the
    // same place forever.
    while ((open = handle.find(" (")) != std::string::npos) {
        const size_t close = handle.find(')', open);
        if (close == std::string::npos) break;
        handle.erase(open, close - open + 1);
    }
    return handle;
}

int MaterialsDB::mesh_type_id(const std::string& name) const
{
    for (const auto& [id, text] : meshTypeNames)
        if (text == name) return id;
    return -1;
}

std::string MaterialsDB::mesh_type_name(int id) const
{
    for (const auto& [typeId, text] : meshTypeNames)
        if (typeId == id) return text;
    return std::string();
}

bool MaterialsDB::is_database_header(const TextTable& table)
{
    // More than six cells means at least one parameter column. The test also keeps the comparison
    // below within the row, and it lets repair_columns use row 0 without checking.
    if (table.empty() || (int)table[0].size() <= 6) return false;
    const std::vector<std::string>& fixed = fixed_column_names();
    for (size_t i = 0; i < fixed.size(); i++)
        if (table[0][i] != fixed[i]) return false;
    return true;
}

ErrorRecord MaterialsDB::make_mdb_file(const std::string& path)
{
    ErrorRecord error("MaterialsDB::make_mdb_file");
    std::vector<std::string> header = fixed_column_names();
    for (const std::string& name : expected_column_names()) {
        // Every parameter takes two columns, value then DOI. Loops over the header rely on this
        // when they start at fixedColumns and step by two.
        header.push_back(name);
        header.push_back("DOI");
    }
    const std::string folder = folder_of(path);
    // A folder that could not be made shows up as the failed write below.
    if (!folder.empty()) platform::make_folder(folder);
    if (!WriteTextTable(path, "\t", TextTable{header})) return error.set_error(ERRCODE_FILE_OPEN);
    error += load_entries();
    return error;
}

ErrorRecord MaterialsDB::load_entries()
{
    ErrorRecord error("MaterialsDB::load_entries");
    TextTable table;
    std::string why;
    if (!ReadTextTable(mdbFile, "\t", table, &why)) {
        error.context_texts.push_back(why);
        return error.set_error(ERRCODE_FILE_LOAD);
    }
    // The copy is taken before the quotes are erased, since store_entries needs the quoted form to
    // write unchanged rows back. Names in entries hold no quotes, so find_entry has to be given
    // names without them.
    entriesAsRead = table;
    for (auto& row : table)
        for (auto& cell : row) cell = EraseAll(cell, "\"");
    entries = std::move(table);
    return error;
}

ErrorRecord MaterialsDB::store_entries()
{
    ErrorRecord error("MaterialsDB::store_entries");
    // each row as the file held it where only its quotes differ from the row in use
    TextTable rows = entries;
    std::vector<bool> used(entriesAsRead.size(), false);
    for (auto& row : rows) {
        for (size_t r = 0; r < entriesAsRead.size(); r++) {
            // A row already taken is skipped, so two rows that are equal without their quotes each
            // get back their own original. The width test also keeps the cell comparison in range.
            if (used[r] || entriesAsRead[r].size() != row.size()) continue;
            bool same = true;
            // A file cell "5" with its quotes matches 5 in use, and the row is written with the
            // quotes again. A row with any changed cell, or with columns added or removed, matches
            // nothing and is written without quotes.
            for (size_t c = 0; c < row.size() && same; c++) same = EraseAll(entriesAsRead[r][c], "\"") == row[c];
            if (!same) continue;
            row = entriesAsRead[r];
            used[r] = true;
            break;
        }
    }
    if (!WriteTextTable(mdbFile, "\t", rows)) return error.set_error(ERRCODE_FILE_SAVE);
    // Done only after the write succeeded, so that the next store compares against what the file
    // really holds.
    entriesAsRead = std::move(rows);
    return error;
}

bool MaterialsDB::repair_columns(TextTable& table) const
{
    const std::vector<std::string> expected = expected_column_names();
    bool changed = false;

    // parameter columns the program does not know go, with the DOI column after each
    std::vector<int> unknown;
    // Steps over value columns only; the DOI headers between them are not looked up and so never
    // count as unknown.
    for (int k = fixedColumns; k < (int)table[0].size(); k += 2)
        if (find_string_index(expected, table[0][k]) < 0) unknown.push_back(k);
    if (!unknown.empty()) {
        changed = true;
        for (auto& row : table) {
            int removed = 0;
            for (int k : unknown) {
                // Earlier removals shift the later columns left. With columns 6 and 10 unknown, 6
                // and 7 go first, and the old column 10 is then found at 10 - 2 = 8. A row too
                // short to hold the pair is left alone.
                const int at = k - removed;
                if (at + 1 >= (int)row.size()) continue;
                row.erase(row.begin() + at, row.begin() + at + 2);
                removed += 2;
            }
        }
    }

    // missing columns are added at the end, "N/A" in every full-width entry
    std::vector<std::string> missing;
    for (const std::string& name : expected)
        if (find_string_index(table[0], name) < 0) missing.push_back(name);
    if (!missing.empty()) {
        changed = true;
        // The width is taken after the removals and before the header grows, so it is the width a
        // complete row has at this point. Shorter rows are not padded, because cells added to
        // their end would land under the wrong columns; LoadMaterial refuses them when a value is
        // missing.
        const size_t width = table[0].size();
        for (const std::string& name : missing) {
            table[0].push_back(name);
            table[0].push_back("DOI");
        }
        for (size_t r = 1; r < table.size(); r++) {
            if (table[r].size() != width) continue;
            for (size_t n = 0; n < missing.size(); n++) {
                table[r].push_back("N/A");
                table[r].push_back("N/A");
            }
        }
    }
    return changed;
}

ErrorRecord MaterialsDB::fix_mdb_file()
{
    ErrorRecord error("MaterialsDB::fix_mdb_file");
    TextTable table;
    std::string why;
    if (!ReadTextTable(mdbFile, "\t", table, &why)) return error += load_failure("MaterialsDB::load_entries", why);
    // Taken before the quotes go, and put in place only after the header check, so a refused file
    // leaves both tables in use as they were.
    TextTable asRead = table;
    for (auto& row : table)
        for (auto& cell : row) cell = EraseAll(cell, "\"");
    // a tab-separated file that is no materials database is never rewritten
    if (!is_database_header(table)) return error.set_error(ERRCODE_INCORRECTARRAYS);

    const bool changed = repair_columns(table);
    entriesAsRead = std::move(asRead);
    // Has to come before the store, which writes entries and not the local table. If the store
    // fails, the repaired table stays in use while the file keeps its old columns.
    entries = std::move(table);
    if (changed) error += store_entries();
    return error;
}

// Starts at 1 so the header is never taken for a material, even for the name "Name". A found row
// is therefore always above 0, which AddMDBEntry tests for. Of several entries with one name, only
// the first can be reached.
int MaterialsDB::find_entry(const std::string& name) const
{
    for (size_t r = 1; r < entries.size(); r++)
        if (!entries[r].empty() && entries[r][0] == name) return (int)r;
    return -1;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Operations

ErrorRecord MaterialsDB::SwitchDataBase(std::string path)
{
    ErrorRecord error("MaterialsDB::SwitchDataBase");
    if (is_missing(path)) {
        if (error += make_mdb_file(path)) return error;
    }
    else {
        // a file that cannot be read (a FIFO, a device, one too large for a database) or that is
        // no database is refused before it becomes the one in use; the Info begins with why
        TextTable table;
        std::string why;
        if (!ReadTextTable(path, "\t", table, &why)) {
            error += failure("MaterialsDB::load_entries", ERRCODE_FILE_LOAD);
            error.context_texts.insert(error.context_texts.begin(), why);
            return error;
        }
        if (!is_database_header(table)) {
            const std::string why = "\"" + path + "\" : not a materials database (its header lacks the columns)";
            error.context_texts.insert(error.context_texts.begin(), why);
            return error.set_error(ERRCODE_INCORRECTARRAYS);
        }
    }
    // Set only after the checks above, so a refused path leaves the former file and table in use.
    // fix_mdb_file works on mdbFile and reads the file again.
    mdbFile = path;
    error += fix_mdb_file();
    return error;
}

ErrorRecord MaterialsDB::LoadMaterial(std::string name, int& meshType)
{
    ErrorRecord error("MaterialsDB::LoadMaterial");
    // Each refusal adds its reason to the record and sets the code, and returning the result ends
    // the load.
    auto refuse = [&](int code, const std::string& why) {
        error.context_texts.push_back(why);
        return error.set_error(code);
    };
    const int row = find_entry(name);
    if (row < 0) return refuse(ERRCODE_INCORRECTNAME, missing_entry_text(name));
    const std::vector<std::string>& entry = entries[row];
    const std::string entry_named = "the entry \"" + name + "\" of the materials database " + mdbFile;
    // A line can be shorter than the header, so the Type cell at index 2 needs at least three
    // cells.
    if (entry.size() < 3) return refuse(ERRCODE_INCORRECTARRAYS, entry_named + " ends before its Type column");
    const int type = mesh_type_id(entry[2]);
    if (type < 0) {
        std::vector<std::string> known;
        for (const auto& [id, text] : meshTypeNames)
            if (id != 0) known.push_back(text);
        return refuse(ERRCODE_INCORRECTCONFIG, entry_named + " gives the Type \"" + entry[2] +
                                                   "\", which is no mesh type a material makes (" + JoinText(known, ", ") + ")");
    }
    // Refusals above leave the caller's meshType alone. It is set before the values are read, so a
    // refusal further down returns with it changed; the returned record tells whether the load
    // succeeded.
    meshType = type;

    // "N/A" leaves a parameter at its default, whatever material was loaded before
    stagingParams.copy_parameters(MeshParams(stagingParamsList));
    for (int i = 0; i < stagingParams.get_num_meshparams(); i++) {
        const int id = stagingParams.get_meshparam_id_from_index(i);
        // Columns are found by name because the file's order can differ from the program's:
        // repair_columns appends missing columns at the end and keeps the rest in place.
        const int column = find_string_index(entries[0], column_name(id));
        if (column < 0 || column >= (int)entry.size())
            return refuse(ERRCODE_INCORRECTARRAYS, entry_named + " holds no value for " + column_name(id));
        if (entry[column] == "N/A") continue;
        // The first value refused ends the load, with the parameters before it already set in
        // stagingParams and the later ones at their defaults.
        if (ErrorRecord refused = stagingParams.set_meshparam_value(id, entry[column])) {
            error.context_texts.push_back(entry_named + " gives " + column_name(id) + " the value \"" + entry[column] +
                                          "\", which it does not take");
            return error += refused;
        }
    }
    return error;
}

// Hands over whatever the staging set holds, so LoadMaterial has to have succeeded just before for
// these to be a material's values.
void MaterialsDB::copy_parameters(MeshParams& destination) { destination.copy_parameters(stagingParams); }

ErrorRecord MaterialsDB::AddMDBEntry(std::string name, const MeshParams& source, int meshType)
{
    ErrorRecord error("MaterialsDB::AddMDBEntry");
    if (entries.empty()) return error.set_error(ERRCODE_INCORRECTARRAYS);
    const int oldRow = find_entry(name);
    // A full copy, used twice: its descriptive cells and DOIs carry over into the new row, and it
    // is put back when the store fails.
    const std::vector<std::string> old = oldRow > 0 ? entries[oldRow] : std::vector<std::string>();

    // Replacing an entry keeps its formula, description and contributor, but the type is taken
    // anew and the state becomes "LOCAL", which keeps the entry from being dropped as shared by
    // merge_online.
    std::vector<std::string> row = {name,
                                    old.size() >= 2 ? old[1] : "edit this",
                                    mesh_type_name(meshType),
                                    old.size() >= 4 ? old[3] : "edit this",
                                    old.size() >= 5 ? old[4] : "N/A",
                                    "LOCAL"};
    const std::vector<std::string>& header = entries[0];
    // Follows the header's order, so each value lands under its own column whatever order the
    // staging set has. A column that matches no parameter, or one the source lacks, gets "N/A".
    for (size_t i = fixedColumns; i < header.size(); i += 2) {
        std::string value = "N/A";
        for (int k = 0; k < stagingParams.get_num_meshparams(); k++) {
            const int id = stagingParams.get_meshparam_id_from_index(k);
            if (header[i] != column_name(id)) continue;
            if (source.contains_param(id)) value = source.get_meshparam_value(id);
            break;
        }
        row.push_back(value);
        // The DOI sits one cell after the value, at i + 1. It is kept even when the value changes;
        // a new entry, or an old row too short to have one, gets "N/A".
        row.push_back(old.size() > i + 1 ? old[i + 1] : "N/A");
    }
    // Adding a row can move all rows in memory, so the header reference above must not be used
    // after this.
    if (oldRow > 0) entries[oldRow] = std::move(row);
    else entries.push_back(std::move(row));
    if (ErrorRecord refused = store_entries()) {
        // the file keeps what it held: so does the table in use
        if (oldRow > 0) entries[oldRow] = old;
        else entries.pop_back();
        error.context_texts.push_back("the materials database " + mdbFile + " could not be written; " +
                                      (oldRow > 0 ? "the entry \"" + name + "\" keeps its former values"
                                                  : "no entry \"" + name + "\" was added to it"));
        return error += refused;
    }
    return error;
}

ErrorRecord MaterialsDB::DelMDBEntry(std::string name)
{
    ErrorRecord error("MaterialsDB::DelMDBEntry");
    const int row = find_entry(name);
    if (row < 0) {
        error.context_texts.push_back(missing_entry_text(name));
        return error.set_error(ERRCODE_INCORRECTNAME);
    }
    const std::vector<std::string> deleted = entries[row];
    // find_entry never returns 0, so the header cannot be erased here.
    entries.erase(entries.begin() + row);
    if (ErrorRecord refused = store_entries()) {
        // the file keeps the entry: so does the table in use
        entries.insert(entries.begin() + row, deleted);
        error.context_texts.push_back("the materials database " + mdbFile + " could not be written; the entry \"" + name +
                                      "\" stays in it");
        return error += refused;
    }
    return error;
}

std::string MaterialsDB::missing_entry_text(const std::string& name) const
{
    const std::string text = "no entry named \"" + name + "\" in the materials database " + mdbFile;
    std::vector<std::string> names;
    for (size_t r = 1; r < entries.size(); r++)
        if (!entries[r].empty()) names.push_back(entries[r][0]);
    if (names.empty()) return text + ", which holds no entries (addmdbentry adds one)";
    // the names, when few (they match letter for letter, case included)
    constexpr size_t FEW = 12;
    // Up to 12 names are listed; from 13 on only their number is given, which keeps the message
    // short.
    if (names.size() > FEW)
        return text + " (it holds " + std::to_string(names.size()) + " entries; a name must match one of them exactly)";
    return text + " (its entries: " + JoinText(names, ", ") + ")";
}

// Reads the file again without repairing its columns; Open, SwitchDataBase and UpdateMDB do that
// through fix_mdb_file. When the read fails, the table in use stays.
ErrorRecord MaterialsDB::RefreshMDB()
{
    ErrorRecord error("MaterialsDB::RefreshMDB");
    error += load_entries();
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// The online exchange

std::string MaterialsDB::normalised_doi(const std::string& doi) const
{
    if (doi == "N/A") return doi;
    if (doi.find(doiLinkPrefix) != std::string::npos) return doi;
    const std::string scheme = "https://";
    const std::string bare = doiLinkPrefix.compare(0, scheme.size(), scheme) == 0 ? doiLinkPrefix.substr(scheme.size()) : doiLinkPrefix;
    if (doi.find(bare) != std::string::npos) return scheme + doi;
    return doiLinkPrefix + doi;
}

// Gives the six fixed cells, the email, then one field for each parameter, separated by tabs. A
// column "ab (A/m)" with value 5 and DOI "N/A" becomes "ab;5;N/A;". The row must be at least as
// wide as the header, since cells are read without a check; RequestMDBSync tests this first.
std::string MaterialsDB::entry_upload_text(int row, const std::string& email) const
{
    const std::vector<std::string>& entry = entries[row];
    const std::vector<std::string>& header = entries[0];
    std::vector<std::string> fixed(entry.begin(), entry.begin() + fixedColumns);
    std::string text = JoinText(fixed, "\t") + "\t" + email;
    for (size_t i = fixedColumns; i + 1 < header.size(); i += 2)
        text += "\t" + bare_handle(header[i]) + ";" + entry[i] + ";" + normalised_doi(entry[i + 1]) + ";";
    return text + "\t";
}

std::string MaterialsDB::upload_form_body(const std::string& entryText)
{
    std::string text = entryText;
    // Has to run before the encoding, so that the marker's own "<", "/" and ">" are
    // percent-encoded with the rest; "a+b" is sent as "a%3Casc%3E43%3C%2Fasc%3Eb".
    ReplaceAll(text, "+", "<asc>43</asc>");
    static const char* hex = "0123456789ABCDEF";
    std::string encoded = "newentry=";
    // The bytes are taken as unsigned so that those above 127 give table positions from 0 to 15. A
    // tab, value 9, becomes "%09": 9 >> 4 is 0 and 9 & 15 is 9.
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                           c == '_' || c == '~';
        if (plain) encoded.push_back(static_cast<char>(c));
        else {
            encoded.push_back('%');
            encoded.push_back(hex[c >> 4]);
            encoded.push_back(hex[c & 15]);
        }
    }
    return encoded;
}

ErrorRecord MaterialsDB::RequestMDBSync(std::string name, std::string host, std::string page, std::string email,
                                        std::string& reply, const MDBPost& post)
{
    ErrorRecord error("MaterialsDB::RequestMDBSync");
    // Reads the file first, so what is sent is the stored entry and not an older table in memory.
    if (error += load_entries()) return error;
    const int row = find_entry(name);
    if (row < 0) return error.set_error(ERRCODE_INCORRECTNAME);
    if (entries[row].size() < entries[0].size() || (int)entries[row].size() < fixedColumns)
        return error.set_error(ERRCODE_INCORRECTARRAYS);

    const std::string body = upload_form_body(entry_upload_text(row, email));
    // An empty function is tested for first, because calling one throws.
    if (!post || !post(host, page, body, reply, false)) return error.set_error(ERRCODE_CONNECT);
    // Only this exact text counts as success. With any other answer the caller still has the
    // host's words in reply.
    if (reply != "Server message: Entry received.") return error.set_error(ERRCODE_INCORRECTACTION_SILENT);
    return error;
}

ErrorRecord MaterialsDB::merge_online(TextTable& table, const std::string& replyBody) const
{
    ErrorRecord error("MaterialsDB::UpdateMDB");
    std::vector<std::string> localHandles;
    // The online header is matched against handles without units, so the units are removed here
    // once. Position n in this list stands for the value column fixedColumns + 2 * n.
    for (size_t i = fixedColumns; i < table[0].size(); i += 2) localHandles.push_back(bare_handle(table[0][i]));

    TextTable online;
    for (std::string line : SplitText(replyBody, "\n")) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        online.push_back(SplitText(line, "\t"));
    }

    // every shared row goes; the online ones come back in its place
    TextTable kept;
    // Rows are moved out as the loop goes, so a refusal leaves the given table partly emptied;
    // UpdateMDB therefore passes a copy. The width test comes first because row[5] is read next,
    // and one row shorter than six cells refuses the whole merge.
    for (auto& row : table) {
        if ((int)row.size() < fixedColumns) return error.set_error(ERRCODE_INCORRECTARRAYS);
        if (&row != &table[0] && row[5] == "SHARED") continue;
        kept.push_back(std::move(row));
    }
    table = std::move(kept);

    // Searches the table being merged, including rows just added, so a name that comes twice in
    // the reply fills one row and the later line wins.
    auto find_row = [&table](const std::string& name) -> int {
        for (size_t r = 1; r < table.size(); r++)
            if (!table[r].empty() && table[r][0] == name) return (int)r;
        return -1;
    };

    for (size_t o = 1; o < online.size(); o++) {
        const std::vector<std::string>& cells = online[o];
        if (cells.size() < 6) return error.set_error(ERRCODE_INCORRECTARRAYS);
        int r = find_row(cells[0]);
        if (r < 0) {
            // A new row starts with "N/A" in every column, so parameters the online line does not
            // give stay unset. An entry kept from the local file under the same name is
            // overwritten instead and becomes shared; parameters not given online keep their local
            // values there.
            table.push_back(std::vector<std::string>(table[0].size(), "N/A"));
            r = (int)table.size() - 1;
        }
        std::vector<std::string>& row = table[r];
        for (int c = 0; c < 5; c++) row[c] = cells[c];
        row[5] = "SHARED";
        // Online lines have no State cell, so their parameters start at 5, one place earlier than
        // in the local table.
        for (size_t c = 5; c < cells.size(); c++) {
            if (c >= online[0].size()) return error.set_error(ERRCODE_INCORRECTARRAYS);
            const std::string& cell = cells[c];
            std::string value = cell, doi;
            // One online cell holds value and DOI together. In "8e5 [10.1/x]" the blank is at 3
            // and the "]" at 11, so the DOI is the 11 - 3 - 2 = 6 characters from 5 on, and the
            // loop below leaves "8e5" as the value.
            const size_t open = cell.find(" ["), close = cell.find(']');
            if (open != std::string::npos && close != std::string::npos && close > open) doi = cell.substr(open + 2, close - open - 2);
            // the value: every " [...]" part removed
            size_t at;
            while ((at = value.find(" [")) != std::string::npos) {
                const size_t end = value.find(']', at);
                if (end == std::string::npos) break;
                value.erase(at, end - at + 1);
            }
            const int index = find_string_index(localHandles, online[0][c]);
            // Refuses a parameter without a local column and a row too short for its pair. For
            // index 1 the value goes to 8 and the DOI to 9, so the row needs at least 10 cells.
            if (index < 0 || (int)row.size() <= fixedColumns + 2 * index + 1) return error.set_error(ERRCODE_INCORRECTARRAYS);
            row[fixedColumns + 2 * index] = value;
            row[fixedColumns + 2 * index + 1] = doi;
        }
    }
    return error;
}

ErrorRecord MaterialsDB::UpdateMDB(std::string host, std::string page, std::string& message, const MDBPost& post)
{
    ErrorRecord error("MaterialsDB::UpdateMDB");
    // Reads and repairs the current file again, so the merge starts from what is stored and finds
    // a column for every parameter of the program.
    if (error += SwitchDataBase(mdbFile)) return error;

    std::string reply;
    if (!post || !post(host, page, std::string(), reply, true)) return error.set_error(ERRCODE_CONNECT);
    // A reply of one line or none has a header at most and no entries, so it is taken as a message
    // from the host and handed to the caller; the table and file stay as they are.
    if (SplitText(reply, "\n").size() <= 1) {
        message = reply;
        return error.set_error(ERRCODE_INCORRECTACTION_SILENT);
    }

    // the merge works on a copy: the table in use changes only once the merged file is stored
    TextTable merged = entries;
    ErrorRecord merge = merge_online(merged, reply);
    if (merge) {
        error.set_error(merge.error_code);
        return error;
    }
    // Writes the merged copy directly, because store_entries would write entries, which still
    // holds the old table at this point.
    if (!WriteTextTable(mdbFile, "\t", merged)) return error += failure("MaterialsDB::store_entries", ERRCODE_FILE_SAVE);
    entries = std::move(merged);
    return error;
}
