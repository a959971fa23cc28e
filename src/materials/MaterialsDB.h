#pragma once

// MaterialsDB: the materials database in use, a tab-separated text file in which each line after
// the header describes one material (six descriptive cells, then a value and a DOI reference for
// every material parameter of the program), the table as last read, the parameter set that
// receives one material's values before a mesh takes them, and the exchange of entries with the
// online database of the maker's web host.
//
// Every store writes a temporary file beside the database and renames it over the old one, so a
// failed store leaves the old file as it was. Cells are kept whole and lines may be of any length.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/ErrorRecord.h"
#include "materials/MeshParams.h"

using TextTable = std::vector<std::vector<std::string>>;

// The largest database file read or written. An entry takes about a kilobyte, so this holds
// thousands of times the materials any database lists, while a file of another kind cannot fill
// the memory.
inline constexpr size_t MDB_MAX_FILE_BYTES = size_t(16) << 20;

// Reads a text table: one row per line (CR LF or LF ends), cells split at the separator (adjacent
// separators give empty cells, one at the end of a line adds none, an empty line gives a row
// without cells). Only a regular file of at most MDB_MAX_FILE_BYTES is read (a FIFO or device is
// refused at once). False, with the table unchanged and why in `why` when given, when the file
// cannot be read.
bool ReadTextTable(const std::string& path, const std::string& separator, TextTable& table, std::string* why = nullptr);
// Writes a text table through a temporary file renamed over the target; false (target unchanged)
// when any step fails, or when the text would be larger than a database file is read.
bool WriteTextTable(const std::string& path, const std::string& separator, const TextTable& table);
// Replaces a file's contents in one step (temporary file beside it, synced, then renamed); false,
// the old file untouched, on any failure.
bool WriteFileReplacing(const std::string& path, const std::string& bytes);

// The POST through which the online exchange reaches the web host: (host, page, form body, reply
// out, long exchange) -> true when the host answered with status 200 (the reply then holds the
// body); false when the host could not be resolved or reached, the reply then untouched.
using MDBPost = std::function<bool(const std::string& host, const std::string& page, const std::string& body,
                                   std::string& reply, bool longExchange)>;

class MaterialsDB {
public:
    std::string defaultFileName = "TavikMDB.txt";
    // the database file in use
    std::string mdbFile;
    // the table as last loaded from, or about to be stored to, the file; row 0 is the header
    TextTable entries;
    // the rows of the file as last read, quotes and all: a row that no operation changed is
    // written back as it was
    TextTable entriesAsRead;
    // receives a material's values before they are copied to a mesh; reset to the defaults
    // before each material is loaded into it
    MeshParams stagingParams;
    // the parameters the staging set is built with
    std::vector<int> stagingParamsList;
    // the cells before the parameter columns
    int fixedColumns = 6;
    // the Type column's text for each mesh-type id (no name for the atomistic type)
    std::vector<std::pair<int, std::string>> meshTypeNames;
    // the DOI resolver put in front of a bare DOI sent to the online database
    std::string doiLinkPrefix = "https://doi.org/";

    // Builds the staging set from the parameter list; no file is touched (Open does that).
    explicit MaterialsDB(const std::vector<int>& paramsList);
    MaterialsDB(const MaterialsDB&) = delete;
    MaterialsDB& operator=(const MaterialsDB&) = delete;

    // Makes the default file of the user folder the database in use: repairs it when it exists,
    // else creates it (and any missing folder), then loads it. The record of what failed.
    ErrorRecord Open(const std::string& userFolder);

    // the six fixed column names
    static const std::vector<std::string>& fixed_column_names();
    // a parameter's column name: its handle, or the handle, a blank and the unit in parentheses
    std::string column_name(int paramId) const;
    // the expected parameter column names, in the staging set's order
    std::vector<std::string> expected_column_names() const;
    // the column name without its " (unit)" parts: the bare handle
    static std::string bare_handle(const std::string& columnName);
    // the mesh-type id of a Type text, -1 for none; the Type text of an id, empty for none
    int mesh_type_id(const std::string& name) const;
    std::string mesh_type_name(int id) const;

    // Writes a new file holding only the header (creating missing folders), then loads the
    // database in use. 21 when the file cannot be written.
    ErrorRecord make_mdb_file(const std::string& path);
    // Loads the file in use and brings its parameter columns into line with the staging set,
    // storing it when it changed. 12 for a table without rows, without parameter columns or whose
    // header does not begin with the six fixed names (nothing written, the table in use kept).
    ErrorRecord fix_mdb_file();
    // Replaces the table by the file's contents; 22 (table unchanged) when it cannot be read.
    ErrorRecord load_entries();
    // Writes the table to the file in use; 25 (old file untouched) when that fails.
    ErrorRecord store_entries();
    // The row of the first entry (row 1 on) whose first cell is the name, else -1.
    int find_entry(const std::string& name) const;
    // Why no entry of that name can be had: the database file and the names it holds (or how
    // many, when many).
    std::string missing_entry_text(const std::string& name) const;

    // the operations the commands call
    ErrorRecord SwitchDataBase(std::string path);
    ErrorRecord LoadMaterial(std::string name, int& meshType);
    void copy_parameters(MeshParams& destination);
    ErrorRecord AddMDBEntry(std::string name, const MeshParams& source, int meshType);
    ErrorRecord DelMDBEntry(std::string name);
    ErrorRecord RefreshMDB();
    ErrorRecord RequestMDBSync(std::string name, std::string host, std::string page, std::string email, std::string& reply,
                               const MDBPost& post);
    ErrorRecord UpdateMDB(std::string host, std::string page, std::string& message, const MDBPost& post);
    ErrorRecord CheckMDBLastUpdate() { return ErrorRecord("MaterialsDB::CheckMDBLastUpdate"); }

    // The upload text of one entry (before encoding) and its form body: "newentry=" followed by
    // the text with every "+" as "<asc>43</asc>", then percent-encoded.
    std::string entry_upload_text(int row, const std::string& email) const;
    static std::string upload_form_body(const std::string& entryText);
    // a DOI cell as it is sent: "N/A" stays, a link is completed, a bare DOI gets the prefix
    std::string normalised_doi(const std::string& doi) const;

private:
    // whether the header row begins with the six fixed names and has parameter columns
    static bool is_database_header(const TextTable& table);
    // the column repair of a table; true when it changed
    bool repair_columns(TextTable& table) const;
    // the table with the shared entries of the online reply merged in; 12 on a malformed table
    ErrorRecord merge_online(TextTable& table, const std::string& replyBody) const;
};
