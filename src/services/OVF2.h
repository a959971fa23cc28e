#pragma once

// OVF 2.0 files: cell arrays as a text header followed by a data block of text, 4-byte or
// 8-byte little-endian numbers. One segment, a rectangular mesh, scalar (valuedim 1) or
// vector (valuedim 3) values, cells in x-fastest order.
//
// Each user builds an OVF2 object for one read or write and drops it afterwards.

#include <istream>
#include <string>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "core/VEC.h"
#include "core/vector_lut.h"

class OVF2 {
public:
    // Header lines, by id: first line, mesh keys, bounds, node counts, step sizes, data and segment markers.
    enum HEADERKEY_ {
        HEADERKEY_FIRSTLINE = 0,
        HEADERKEY_MESHTYPE, HEADERKEY_MESHUNIT, HEADERKEY_VALUEDIM,
        HEADERKEY_XMIN, HEADERKEY_YMIN, HEADERKEY_ZMIN, HEADERKEY_XMAX, HEADERKEY_YMAX, HEADERKEY_ZMAX,
        HEADERKEY_XNODES, HEADERKEY_YNODES, HEADERKEY_ZNODES,
        HEADERKEY_XSTEPSIZE, HEADERKEY_YSTEPSIZE, HEADERKEY_ZSTEPSIZE,
        HEADERKEY_BEGINDATA, HEADERKEY_ENDDATA,
        HEADERKEY_BEGINSEGMENT, HEADERKEY_ENDSEGMENT,
        HEADERKEY_BEGINHEADER, HEADERKEY_ENDHEADER,
        HEADERKEY_NUMKEYS
    };

    // Data kinds, by id.
    enum DATAKIND_ { DATAKIND_BIN4 = 0, DATAKIND_BIN8, DATAKIND_TEXT, DATAKIND_NUMKINDS };

    // Size of the line buffer of the readers, terminating null included.
    static constexpr int LINE_BUFFER_SIZE = 50000;

    // Results of ProcessHeaderLine.
    static constexpr int HEADER_BAD = 0, HEADER_GOON = 1, HEADER_DATA = 2;

    OVF2();
    ~OVF2();

    OVF2(const OVF2&) = delete;
    OVF2& operator=(const OVF2&) = delete;

    // Read a scalar (valuedim 1) file into data.
    ErrorRecord Read_OVF2_SCA(std::string fileName, VEC<double>& data);
    // Read a vector (valuedim 3) file into data.
    ErrorRecord Read_OVF2_VEC(std::string fileName, VEC<VAL3<double>>& data);

    // Write a scalar file; dataType is "bin4", "bin8" or "text". valueLabel and valueUnit name the
    // quantity and the unit of the values as written ("Temperature", "K"); empty when not known.
    ErrorRecord Write_OVF2_SCA(std::string fileName, const VEC<float>& data, std::string dataType,
                               std::string valueLabel = "", std::string valueUnit = "");
    ErrorRecord Write_OVF2_SCA(std::string fileName, const VEC<double>& data, std::string dataType,
                               std::string valueLabel = "", std::string valueUnit = "");

    // Write a vector file, every component divided by divisor (1 writes the values as they are).
    // valueLabel names the quantity, its components are labelled with "_x", "_y" and "_z" appended;
    // valueUnit is the unit of the components as written, after the division ("A/m" for a
    // magnetisation written with divisor 1, empty for normalised values); both empty when not known.
    ErrorRecord Write_OVF2_VEC(std::string fileName, const VEC<VAL3<float>>& data, std::string dataType, double divisor,
                               std::string valueLabel = "", std::string valueUnit = "");
    ErrorRecord Write_OVF2_VEC(std::string fileName, const VEC<VAL3<double>>& data, std::string dataType, double divisor,
                               std::string valueLabel = "", std::string valueUnit = "");

    // Read one line into line (a buffer of LINE_BUFFER_SIZE characters); a trailing carriage return is removed.
    // False at end of file, on a read error, or for a line that does not fit the buffer.
    bool ReadLine(std::istream& file, char* line);

    // Interpret one header line "# key: value ## comment" of the read in progress, expecting the given
    // valuedim (1 or 3). Keys are known in any letter case; a comment after "##" and the blanks around
    // the value are dropped.
    // HEADER_BAD: the header cannot be used (also a data block of a kind that cannot be read);
    // HEADER_GOON: read the next line; HEADER_DATA: the data block follows.
    int ProcessHeaderLine(std::string line, int expected_valuedim);

    // The text of a header key or data kind.
    const std::string& header_key(int id) const { return headerKeys.get_by_major_id(id); }
    const std::string& data_kind(int id) const { return dataKinds.get_by_major_id(id); }

private:
    // Header state of one read, reset at its start.
    struct HeaderState {
        bool rectangular = false;
        double length_scale = 1.0;
        int valuedim = 0;
        Rect rect;
        VAL3<int> nodes;
        VAL3<double> stepsize;
        // 0 none, 4 "binary 4", 8 "binary 8", 1 "text"
        int datakind_code = 0;
    };

    template <typename Cell>
    ErrorRecord read_file(const std::string& context, const std::string& fileName, VEC<Cell>& data);

    template <typename Cell, typename Convert>
    ErrorRecord write_file(const std::string& context, const std::string& fileName, const VEC<Cell>& data,
                           const std::string& dataType, const std::string& valueLabel, const std::string& valueUnit,
                           Convert convert);

    // texts stored under their ids (major id, minor id 0)
    vector_lut<std::string> headerKeys;
    vector_lut<std::string> dataKinds;

    HeaderState header;

    // length of the line last read by ReadLine (it may hold null characters)
    size_t line_length = 0;
};
