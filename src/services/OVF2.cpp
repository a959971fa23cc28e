#include "services/OVF2.h"

#include "platform/Files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "text/TextConversion.h"

namespace {

constexpr const char* CTX_READ_SCA = "OVF2::Read_OVF2_SCA";
constexpr const char* CTX_READ_VEC = "OVF2::Read_OVF2_VEC";
constexpr const char* CTX_WRITE_SCA = "OVF2::Write_OVF2_SCA";
constexpr const char* CTX_WRITE_VEC = "OVF2::Write_OVF2_VEC";

// Check values that follow the data-begin line of binary blocks, as their little-endian bytes:
// 1234567.0 as a single, 123456789012345.0 as a double.
constexpr unsigned char CHECK_BIN4[4] = {0x38, 0xB4, 0x96, 0x49};
constexpr unsigned char CHECK_BIN8[8] = {0x40, 0xDE, 0x77, 0x83, 0x21, 0x12, 0xDC, 0x42};

// Cell arrays index their cells with int: a file may not promise more cells than that.
constexpr unsigned long long MAX_CELLS = static_cast<unsigned long long>(INT_MAX);

template <typename Cell>
constexpr int cell_dim()
{
    if constexpr (std::is_same_v<Cell, double> || std::is_same_v<Cell, float>) return 1;
    else return 3;
}

// Numbers of a cell as an array of its components.
inline double& component(double& c, int) { return c; }
inline double& component(VAL3<double>& c, int i) { return i == 0 ? c.x : (i == 1 ? c.y : c.z); }

// Raw numbers of the data block, converted from little-endian to the machine's order.
template <typename F>
void from_little_endian(F* values, size_t count)
{
    if constexpr (std::endian::native == std::endian::little) {
        (void)values;
        (void)count;
    }
    else {
        for (size_t i = 0; i < count; i++) {
            unsigned char b[sizeof(F)];
            std::memcpy(b, &values[i], sizeof(F));
            std::reverse(b, b + sizeof(F));
            std::memcpy(&values[i], b, sizeof(F));
        }
    }
}

template <typename F>
void append_little_endian(std::string& out, F value)
{
    unsigned char b[sizeof(F)];
    std::memcpy(b, &value, sizeof(F));
    if constexpr (std::endian::native != std::endian::little) std::reverse(b, b + sizeof(F));
    out.append(reinterpret_cast<const char*>(b), sizeof(F));
}

// A data-block number as text: general notation with 6 significant digits, as an output stream with
// its default settings writes it.
void append_text_number(std::string& out, double value)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, 6);
    out.append(buf, res.ptr);
}

// A header number (a bound, base or step size) in general notation with the fewest significant
// digits, at least 6, that read back to the same double: a reader places the cells exactly where
// they are.
std::string header_number(double value)
{
    char buf[64];
    for (int digits = 6;; digits++) {
        auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, digits);
        double back = 0.0;
        auto parsed = std::from_chars(buf, res.ptr, back);
        if (digits >= std::numeric_limits<double>::max_digits10 || !std::isfinite(value) ||
            (parsed.ec == std::errc() && back == value))
            return std::string(buf, res.ptr);
    }
}

// Characters a value label or unit may not hold: line breaks would break the header, "#" could start
// a comment, and braces, backslashes and quotes would need a quoting that readers do not all share.
bool is_header_word(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0#{}\\\"", 8)) == std::string::npos;
}

// One entry of a valuelabels or valueunits line: "{}" for an unknown one, braces around one with blanks.
std::string list_entry(const std::string& text)
{
    if (text.empty()) return "{}";
    if (text.find_first_of(" \t") != std::string::npos) return "{" + text + "}";
    return text;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool same_text_any_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The words of a text separated by single blanks, whatever runs of blanks and tabs stood between them.
std::string join_words(std::string_view text)
{
    std::string words;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && is_blank(text[pos])) pos++;
        size_t end = pos;
        while (end < text.size() && !is_blank(text[end])) end++;
        if (end > pos) {
            if (!words.empty()) words += ' ';
            words.append(text.substr(pos, end - pos));
        }
        pos = end;
    }
    return words;
}

// A header line "# key: value ## comment" as its key and its value: the comment after "##" and the
// blanks and tabs around key and value are dropped. False for a line that holds no key (an empty or
// "#" line, a comment line, text without a colon).
bool split_header_line(std::string_view line, std::string_view& key, std::string_view& value)
{
    line = line.substr(0, line.find("##"));
    line = trim_blanks(line);
    if (line.empty() || line.front() != '#') return false;
    line.remove_prefix(1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    key = trim_blanks(line.substr(0, colon));
    value = trim_blanks(line.substr(colon + 1));
    return !key.empty();
}

std::string lower_case(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Header and data numbers: the leading number of the text, read without a unit; 0 when there is none.
double text_to_double(std::string text) { return TextToValue<double>(TextWithUnit(std::move(text), "")); }
int text_to_int(std::string text) { return TextToValue<int>(TextWithUnit(std::move(text), "")); }

// A data number: the leading number of the text [begin, end), as the stream extraction of
// TextToValue reads it (0 when there is none). Plain decimal numbers are converted directly;
// anything else (no digits, an incomplete exponent, a value out of range, inf or nan texts) goes
// through the same classic-locale stream extraction, so that both give the same value. Returns
// whether the text begins with a number: the extraction failed without a value (an empty text,
// a word, a lone sign, an incomplete exponent) means none; a value out of range reads as the
// nearest limit and counts as a number.
bool scan_data_number(const char* begin, const char* end, double& value)
{
    const char* p = begin;
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) p++;
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-')) q++;
    if (q < end && (std::isdigit(static_cast<unsigned char>(*q)) || *q == '.')) {
        if (*p == '+') p++;
        value = 0.0;
        auto res = std::from_chars(p, end, value, std::chars_format::general);
        if (res.ec == std::errc() && !(res.ptr < end && (*res.ptr == 'e' || *res.ptr == 'E'))) return true;
    }
    std::istringstream ss(std::string(begin, end));
    ss.imbue(std::locale::classic());
    value = 0.0;
    ss >> value;
    return !ss.fail() || value != 0.0;
}

// A file written beside the one it replaces, under a temporary name in the same folder, and moved
// over it only once every byte has been written: a failed write leaves an existing file intact.
// Runs one operation; memory that cannot be had is reported as such, never thrown to the caller.
template <typename Operation>
ErrorRecord guarded(const char* context, Operation operation)
{
    try {
        return operation();
    }
    catch (const std::bad_alloc&) {
        ErrorRecord error(context);
        return error.set_error(ERRCODE_OUTOFMEMORY);
    }
}

class ReplacingFile {
public:
    // bytes gathered before they are handed to the system
    static constexpr size_t FLUSH_SIZE = size_t(1) << 20;

    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile() { discard(); }

    // Create the temporary file beside fileName (beside the file a symbolic link points to).
    bool open(const std::string& fileName)
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path target(fileName);
        if (fs::is_symlink(fs::symlink_status(target, ec))) {
            fs::path resolved = fs::weakly_canonical(target, ec);
            if (!ec) target = resolved;
        }
        target_name = target.string();

        fd = platform::open_temporary_beside(target_name, 0666, temp_name);
        if (fd < 0) return false;
        // a replaced file keeps its access rights
        struct stat st;
        if (::stat(target_name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            // (the owner can be kept only by a privileged process; otherwise it stays ours)
            if (::fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0;
            (void)::fchmod(fd, st.st_mode & 07777);
        }
        buf.reserve(FLUSH_SIZE + 4096);
        return true;
    }

    std::string& buffer() { return buf; }

    // Hand the gathered bytes to the system; false when they could not all be written.
    bool flush()
    {
        size_t done = 0;
        while (done < buf.size()) {
            ssize_t w = ::write(fd, buf.data() + done, buf.size() - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                buf.clear();
                return false;
            }
            done += static_cast<size_t>(w);
        }
        buf.clear();
        return true;
    }

    // Write the rest, make it durable and put the file in place of the target.
    bool commit()
    {
        if (fd < 0 || !flush() || ::fsync(fd) != 0) return false;
        int closed = ::close(fd);
        fd = -1;
        if (closed != 0 || ::rename(temp_name.c_str(), target_name.c_str()) != 0) return false;
        temp_name.clear();
        return true;
    }

private:
    void discard()
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!temp_name.empty()) ::unlink(temp_name.c_str());
        temp_name.clear();
    }

    int fd = -1;
    std::string target_name, temp_name;
    std::string buf;
};

} // namespace

////////////////////////////////////////////////////////////////////////////////////////////////
// Tables

OVF2::OVF2()
{
    static const char* const keys[HEADERKEY_NUMKEYS] = {
        "# OOMMF OVF 2.0", "# meshtype: ", "# meshunit: ", "# valuedim: ",
        "# xmin: ", "# ymin: ", "# zmin: ", "# xmax: ", "# ymax: ", "# zmax: ",
        "# xnodes: ", "# ynodes: ", "# znodes: ",
        "# xstepsize: ", "# ystepsize: ", "# zstepsize: ",
        "# Begin: data ", "# End: data ",
        "# Begin: Segment", "# End: Segment",
        "# Begin: Header", "# End: Header"};
    for (int id = 0; id < HEADERKEY_NUMKEYS; id++) headerKeys.push_back(keys[id], id);

    static const char* const kinds[DATAKIND_NUMKINDS] = {"binary 4", "binary 8", "text"};
    for (int id = 0; id < DATAKIND_NUMKINDS; id++) dataKinds.push_back(kinds[id], id);
}

OVF2::~OVF2()
{
    dataKinds.clear();
    headerKeys.clear();
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Reading

bool OVF2::ReadLine(std::istream& file, char* line)
{
    line_length = 0;
    file.getline(line, LINE_BUFFER_SIZE);
    // end of file before any character, a read error, or a line longer than the buffer
    if (file.fail() || file.bad()) {
        line[0] = '\0';
        return false;
    }
    // the count of extracted characters includes the line feed, unless the line ended the file
    std::streamsize extracted = file.gcount();
    size_t length = static_cast<size_t>(file.eof() ? extracted : std::max<std::streamsize>(0, extracted - 1));
    if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
    line_length = length;
    return true;
}

int OVF2::ProcessHeaderLine(std::string line, int expected_valuedim)
{
    std::string_view key, value;
    if (!split_header_line(line, key, value)) return HEADER_GOON;

    // the key word of a table text ("xmin" of "# xmin: ") and what follows its colon ("data" of
    // "# Begin: data ")
    auto key_value = [&](int id) {
        std::string_view table_key, table_value;
        split_header_line(header_key(id), table_key, table_value);
        return std::pair(table_key, table_value);
    };
    auto is_key = [&](int id) { return same_text_any_case(key, key_value(id).first); };

    if (is_key(HEADERKEY_MESHTYPE)) {
        if (value != "rectangular") return HEADER_BAD;
        header.rectangular = true;
        return HEADER_GOON;
    }

    if (is_key(HEADERKEY_MESHUNIT)) {
        if (value == "m") header.length_scale = 1.0;
        else if (value == "nm") header.length_scale = 1e-9;
        else return HEADER_BAD;
        return HEADER_GOON;
    }

    if (is_key(HEADERKEY_VALUEDIM)) {
        if (value != std::to_string(expected_valuedim)) return HEADER_BAD;
        header.valuedim = expected_valuedim;
        return HEADER_GOON;
    }

    double* bounds[6] = {&header.rect.s.x, &header.rect.s.y, &header.rect.s.z,
                         &header.rect.e.x, &header.rect.e.y, &header.rect.e.z};
    for (int i = 0; i < 6; i++) {
        if (is_key(HEADERKEY_XMIN + i)) {
            *bounds[i] = text_to_double(std::string(value)) * header.length_scale;
            return HEADER_GOON;
        }
    }

    int* nodes[3] = {&header.nodes.x, &header.nodes.y, &header.nodes.z};
    for (int i = 0; i < 3; i++) {
        if (is_key(HEADERKEY_XNODES + i)) {
            *nodes[i] = text_to_int(std::string(value));
            return HEADER_GOON;
        }
    }

    double* steps[3] = {&header.stepsize.x, &header.stepsize.y, &header.stepsize.z};
    for (int i = 0; i < 3; i++) {
        if (is_key(HEADERKEY_XSTEPSIZE + i)) {
            *steps[i] = text_to_double(std::string(value)) * header.length_scale;
            return HEADER_GOON;
        }
    }

    // "# Begin: data <kind>", in any letter case and spacing; other begin lines (segment, header)
    // are passed over
    if (is_key(HEADERKEY_BEGINDATA)) {
        const std::string words = lower_case(join_words(value));
        const std::string data_word = lower_case(std::string(key_value(HEADERKEY_BEGINDATA).second));
        if (words.compare(0, data_word.size(), data_word) != 0) return HEADER_GOON;
        if (words.size() > data_word.size() && words[data_word.size()] != ' ') return HEADER_GOON;
        const std::string kind = words.size() > data_word.size() ? words.substr(data_word.size() + 1) : std::string();
        if (kind == data_kind(DATAKIND_BIN4)) header.datakind_code = 4;
        else if (kind == data_kind(DATAKIND_BIN8)) header.datakind_code = 8;
        else if (kind == data_kind(DATAKIND_TEXT)) header.datakind_code = 1;
        // a data block of a kind we cannot read: nothing after this line can be taken as header
        else return HEADER_BAD;
        return HEADER_DATA;
    }

    return HEADER_GOON;
}

template <typename Cell>
ErrorRecord OVF2::read_file(const std::string& context, const std::string& fileName, VEC<Cell>& data)
{
    constexpr int dim = cell_dim<Cell>();

    ErrorRecord error(context);

    // a folder opens as a stream on this platform, but holds no file to read
    std::error_code ec;
    if (std::filesystem::is_directory(fileName, ec)) {
        error.context_texts.push_back(fileName + " : a folder, not a file");
        return error.set_error(ERRCODE_FILE_OPEN);
    }

    // the name as opened, so that the user sees the folder and extension that were put to it
    std::ifstream file(fileName, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        error.context_texts.push_back(fileName + " : no such file, or it cannot be read");
        return error.set_error(ERRCODE_FILE_OPEN);
    }

    // size of the file, to check what the header promises against what is there
    long long file_size = -1;
    file.seekg(0, std::ios::end);
    if (file) file_size = static_cast<long long>(file.tellg());
    file.clear();
    file.seekg(0, std::ios::beg);
    if (!file) return error.set_error(ERRCODE_FILE_OPEN);

    header = HeaderState();

    std::vector<char> line(LINE_BUFFER_SIZE);

    // the first line is exactly the format's signature; the record says which of the two ways
    // the file misses it
    if (file_size == 0) {
        error.context_texts.push_back(fileName + " : empty file");
        return error.set_error(ERRCODE_FILE_VERSIONMISMATCH);
    }
    if (!ReadLine(file, line.data()) ||
        std::string_view(line.data(), line_length) != header_key(HEADERKEY_FIRSTLINE)) {
        error.context_texts.push_back(fileName + " : not an OVF 2.0 file");
        return error.set_error(ERRCODE_FILE_VERSIONMISMATCH);
    }

    // header lines up to the data-begin line; a file that ends first is truncated
    for (;;) {
        if (!ReadLine(file, line.data())) return error.set_error(ERRCODE_FILE_LOAD);
        int result = ProcessHeaderLine(std::string(line.data(), line_length), dim);
        if (result == HEADER_BAD) return error.set_error(ERRCODE_FILE_LOAD);
        if (result == HEADER_DATA) break;
    }

    const Rect rect = header.rect;
    const DBL3 h = header.stepsize;

    if (!header.rectangular || header.valuedim != dim || rect.is_null() ||
        (header.nodes.x == 0 && header.nodes.y == 0 && header.nodes.z == 0) ||
        (IsZero(h.x) && IsZero(h.y) && IsZero(h.z))) {
        return error.set_error(ERRCODE_FILE_LOAD);
    }

    // check value of binary blocks, byte for byte
    if (header.datakind_code == 4 || header.datakind_code == 8) {
        const unsigned char* expected = header.datakind_code == 4 ? CHECK_BIN4 : CHECK_BIN8;
        char bytes[8] = {};
        file.read(bytes, header.datakind_code);
        if (file.gcount() != header.datakind_code || std::memcmp(bytes, expected, header.datakind_code) != 0)
            return error.set_error(ERRCODE_FILE_LOAD);
    }

    // Cell counts the step sizes give over the rectangle. Every axis needs a usable step size of the
    // same sign as the extent; the counts must fit a cell array.
    const double extent[3] = {rect.e.x - rect.s.x, rect.e.y - rect.s.y, rect.e.z - rect.s.z};
    const double step[3] = {h.x, h.y, h.z};
    for (int i = 0; i < 3; i++) {
        if (IsZero(step[i])) return error.set_error(ERRCODE_FILE_LOAD);
        double ratio = extent[i] / step[i];
        if (!std::isfinite(ratio) || ratio < 0.0 || ratio > static_cast<double>(MAX_CELLS))
            return error.set_error(ERRCODE_FILE_LOAD);
    }

    const SZ3 n = get_n_from_h_and_rect(h, rect);
    if (header.nodes.x < 0 || header.nodes.y < 0 || header.nodes.z < 0 ||
        n.x != static_cast<size_t>(header.nodes.x) || n.y != static_cast<size_t>(header.nodes.y) ||
        n.z != static_cast<size_t>(header.nodes.z)) {
        data.clear();
        return error.set_error(ERRCODE_FILE_LOAD);
    }

    // the counts must fit a cell array, and the data block must be able to hold them
    unsigned long long cells = n.x;
    if (n.y > MAX_CELLS / cells) return error.set_error(ERRCODE_FILE_LOAD);
    cells *= n.y;
    if (n.z > MAX_CELLS / cells) return error.set_error(ERRCODE_FILE_LOAD);
    cells *= n.z;

    long long position = file_size >= 0 ? static_cast<long long>(file.tellg()) : -1;
    if (file_size < 0 || position < 0 || position > file_size) return error.set_error(ERRCODE_FILE_LOAD);
    const unsigned long long remaining = static_cast<unsigned long long>(file_size - position);

    const size_t numbers = static_cast<size_t>(cells) * dim;

    // Read the whole data block aside first: the caller's array changes only once it is complete.
    std::vector<float> block4;
    std::vector<double> block8;
    std::vector<Cell> block_text;

    if (header.datakind_code == 4 || header.datakind_code == 8) {
        const size_t number_size = header.datakind_code == 4 ? sizeof(float) : sizeof(double);
        const unsigned long long bytes = static_cast<unsigned long long>(numbers) * number_size;
        if (bytes > remaining) return error.set_error(ERRCODE_FILE_LOAD);

        char* target = nullptr;
        if (header.datakind_code == 4) {
            if (!try_resize_vector(block4, numbers)) return error.set_error(ERRCODE_OUTOFMEMORY);
            target = reinterpret_cast<char*>(block4.data());
        }
        else {
            if (!try_resize_vector(block8, numbers)) return error.set_error(ERRCODE_OUTOFMEMORY);
            target = reinterpret_cast<char*>(block8.data());
        }
        file.read(target, static_cast<std::streamsize>(bytes));
        if (static_cast<unsigned long long>(file.gcount()) != bytes) return error.set_error(ERRCODE_FILE_LOAD);

        if (header.datakind_code == 4) from_little_endian(block4.data(), numbers);
        else from_little_endian(block8.data(), numbers);
    }
    else {
        // every cell takes one line, of at least its line feed
        if (cells > remaining) return error.set_error(ERRCODE_FILE_LOAD);
        if (!try_resize_vector(block_text, static_cast<size_t>(cells))) return error.set_error(ERRCODE_OUTOFMEMORY);

        const char* const buf = line.data();
        for (size_t idx = 0; idx < cells; idx++) {
            if (!ReadLine(file, line.data())) return error.set_error(ERRCODE_FILE_LOAD);
            // blanks (not tabs) at the start of the line are passed over
            size_t start = 0;
            while (start < line_length && buf[start] == ' ') start++;

            if constexpr (dim == 1) {
                // a line that is empty or does not begin with a number cannot be read
                if (!scan_data_number(buf + start, buf + line_length, block_text[idx])) return error.set_error(ERRCODE_FILE_LOAD);
            }
            else {
                // the first three numbers, separated by runs of blanks and tabs (text data may align its
                // columns with more than one blank, or a sign blank before positive numbers)
                const char* piece_begin[3];
                const char* piece_end[3];
                int pieces = 0;
                size_t pos = start;
                while (pieces < 3) {
                    while (pos < line_length && is_blank(buf[pos])) pos++;
                    if (pos == line_length) break;
                    piece_begin[pieces] = buf + pos;
                    while (pos < line_length && !is_blank(buf[pos])) pos++;
                    piece_end[pieces] = buf + pos;
                    pieces++;
                }
                // a cell without all its components cannot be read, nor one with a component that
                // does not begin with a number (as a scalar line)
                if (pieces < 3) return error.set_error(ERRCODE_FILE_LOAD);
                double component[3];
                for (int c = 0; c < 3; c++)
                    if (!scan_data_number(piece_begin[c], piece_end[c], component[c])) return error.set_error(ERRCODE_FILE_LOAD);
                block_text[idx] = Cell(component[0], component[1], component[2]);
            }
        }
    }

    file.close();

    // size the caller's array to the file's rectangle and step sizes, then fill it
    if (!data.resize(h, rect)) {
        data.clear();
        return error.set_error(ERRCODE_OUTOFMEMORY);
    }
    if (data.n.x != n.x || data.n.y != n.y || data.n.z != n.z) {
        data.clear();
        return error.set_error(ERRCODE_FILE_LOAD);
    }

    const int num_cells = static_cast<int>(cells);
    if (header.datakind_code == 4) {
        for (int idx = 0; idx < num_cells; idx++)
            for (int c = 0; c < dim; c++) component(data[idx], c) = static_cast<double>(block4[static_cast<size_t>(idx) * dim + c]);
    }
    else if (header.datakind_code == 8) {
        for (int idx = 0; idx < num_cells; idx++)
            for (int c = 0; c < dim; c++) component(data[idx], c) = block8[static_cast<size_t>(idx) * dim + c];
    }
    else {
        for (int idx = 0; idx < num_cells; idx++) data[idx] = block_text[idx];
    }

    // a successful result carries no context
    return ErrorRecord(error);
}

ErrorRecord OVF2::Read_OVF2_SCA(std::string fileName, VEC<double>& data)
{
    return guarded(CTX_READ_SCA, [&] { return read_file(CTX_READ_SCA, fileName, data); });
}

ErrorRecord OVF2::Read_OVF2_VEC(std::string fileName, VEC<VAL3<double>>& data)
{
    return guarded(CTX_READ_VEC, [&] { return read_file(CTX_READ_VEC, fileName, data); });
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Writing

template <typename Cell, typename Convert>
ErrorRecord OVF2::write_file(const std::string& context, const std::string& fileName, const VEC<Cell>& data,
                             const std::string& dataType, const std::string& valueLabel, const std::string& valueUnit,
                             Convert convert)
{
    constexpr int dim = cell_dim<Cell>();

    ErrorRecord error(context);

    int kind = -1;
    if (dataType == "bin4") kind = DATAKIND_BIN4;
    else if (dataType == "bin8") kind = DATAKIND_BIN8;
    else if (dataType == "text") kind = DATAKIND_TEXT;
    if (kind < 0) return error.set_error(ERRCODE_INCORRECTNAME);

    // the file name is written into the title line: it may not break the header into more lines
    if (fileName.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return error.set_error(ERRCODE_INCORRECTNAME);
    if (fileName.empty()) return error.set_error(ERRCODE_FILE_SAVE);
    if (!is_header_word(valueLabel) || !is_header_word(valueUnit)) return error.set_error(ERRCODE_INCORRECTNAME);

    // one label and one unit per component, as lists: "M_x M_y M_z", "A/m A/m A/m"
    std::string labels, units;
    for (int c = 0; c < dim; c++) {
        static const char* const suffix[3] = {"_x", "_y", "_z"};
        if (c) {
            labels += ' ';
            units += ' ';
        }
        labels += list_entry(valueLabel.empty() || dim == 1 ? valueLabel : valueLabel + suffix[c]);
        units += list_entry(valueUnit);
    }

    const std::string& kind_text = data_kind(kind);

    // the new file is written beside the old one and takes its place only when complete
    ReplacingFile out;
    if (!out.open(fileName)) return error.set_error(ERRCODE_FILE_SAVE);

    std::string& buf = out.buffer();

    auto line = [&](const std::string& text) {
        buf += text;
        buf += '\n';
    };
    auto key_line = [&](int key, const std::string& value) {
        buf += header_key(key);
        buf += value;
        buf += '\n';
    };

    line(header_key(HEADERKEY_FIRSTLINE));
    line("#");
    line("# Segment count: 1");
    line("#");
    line(header_key(HEADERKEY_BEGINSEGMENT));
    line(header_key(HEADERKEY_BEGINHEADER));
    line("#");
    line("# Title: " + fileName);
    line("#");
    key_line(HEADERKEY_MESHUNIT, "m");
    line("#");
    key_line(HEADERKEY_MESHTYPE, "rectangular");
    // the centre of the first cell
    line("# xbase: " + header_number(data.rect.s.x + data.h.x / 2));
    line("# ybase: " + header_number(data.rect.s.y + data.h.y / 2));
    line("# zbase: " + header_number(data.rect.s.z + data.h.z / 2));
    line("#");
    key_line(HEADERKEY_XMIN, header_number(data.rect.s.x));
    key_line(HEADERKEY_YMIN, header_number(data.rect.s.y));
    key_line(HEADERKEY_ZMIN, header_number(data.rect.s.z));
    key_line(HEADERKEY_XMAX, header_number(data.rect.e.x));
    key_line(HEADERKEY_YMAX, header_number(data.rect.e.y));
    key_line(HEADERKEY_ZMAX, header_number(data.rect.e.z));
    line("#");
    key_line(HEADERKEY_XNODES, std::to_string(data.n.x));
    key_line(HEADERKEY_YNODES, std::to_string(data.n.y));
    key_line(HEADERKEY_ZNODES, std::to_string(data.n.z));
    line("#");
    key_line(HEADERKEY_XSTEPSIZE, header_number(data.h.x));
    key_line(HEADERKEY_YSTEPSIZE, header_number(data.h.y));
    key_line(HEADERKEY_ZSTEPSIZE, header_number(data.h.z));
    line("#");
    key_line(HEADERKEY_VALUEDIM, std::to_string(dim));
    line("# valuelabels: " + labels);
    line("# valueunits: " + units);
    line("#");
    line(header_key(HEADERKEY_ENDHEADER));
    line("#");
    key_line(HEADERKEY_BEGINDATA, kind_text);

    if (kind == DATAKIND_BIN4) buf.append(reinterpret_cast<const char*>(CHECK_BIN4), sizeof(CHECK_BIN4));
    else if (kind == DATAKIND_BIN8) buf.append(reinterpret_cast<const char*>(CHECK_BIN8), sizeof(CHECK_BIN8));

    const size_t num_cells = static_cast<size_t>(data.n.x) * data.n.y * data.n.z;
    // a cell array holds its values for every cell; write no more than it has
    const size_t cells = std::min(num_cells, data.quantity.size());

    for (size_t idx = 0; idx < cells; idx++) {
        const std::array<double, dim> v = convert(data.quantity[idx]);
        if (kind == DATAKIND_BIN4) {
            for (int c = 0; c < dim; c++) append_little_endian(buf, static_cast<float>(v[c]));
        }
        else if (kind == DATAKIND_BIN8) {
            for (int c = 0; c < dim; c++) append_little_endian(buf, v[c]);
        }
        else {
            for (int c = 0; c < dim; c++) {
                if (c) buf += ' ';
                append_text_number(buf, v[c]);
            }
            buf += '\n';
        }
        if (buf.size() >= ReplacingFile::FLUSH_SIZE && !out.flush()) return error.set_error(ERRCODE_FILE_SAVE);
    }

    key_line(HEADERKEY_ENDDATA, kind_text);
    line(header_key(HEADERKEY_ENDSEGMENT));

    if (!out.commit()) return error.set_error(ERRCODE_FILE_SAVE);

    // a successful result carries no context
    return ErrorRecord(error);
}

ErrorRecord OVF2::Write_OVF2_SCA(std::string fileName, const VEC<float>& data, std::string dataType,
                                 std::string valueLabel, std::string valueUnit)
{
    return guarded(CTX_WRITE_SCA, [&] {
        return write_file(CTX_WRITE_SCA, fileName, data, dataType, valueLabel, valueUnit,
                          [](float c) { return std::array<double, 1>{static_cast<double>(c)}; });
    });
}

ErrorRecord OVF2::Write_OVF2_SCA(std::string fileName, const VEC<double>& data, std::string dataType,
                                 std::string valueLabel, std::string valueUnit)
{
    return guarded(CTX_WRITE_SCA, [&] {
        return write_file(CTX_WRITE_SCA, fileName, data, dataType, valueLabel, valueUnit,
                          [](double c) { return std::array<double, 1>{c}; });
    });
}

ErrorRecord OVF2::Write_OVF2_VEC(std::string fileName, const VEC<VAL3<float>>& data, std::string dataType, double divisor,
                                 std::string valueLabel, std::string valueUnit)
{
    const double r = 1.0 / divisor;
    // each component widened, scaled and rounded to a single; every data kind writes those singles
    auto single = [r](float c) { return static_cast<double>(static_cast<float>(static_cast<double>(c) * r)); };
    return guarded(CTX_WRITE_VEC, [&] {
        return write_file(CTX_WRITE_VEC, fileName, data, dataType, valueLabel, valueUnit, [single](const VAL3<float>& c) {
            return std::array<double, 3>{single(c.x), single(c.y), single(c.z)};
        });
    });
}

ErrorRecord OVF2::Write_OVF2_VEC(std::string fileName, const VEC<VAL3<double>>& data, std::string dataType, double divisor,
                                 std::string valueLabel, std::string valueUnit)
{
    const double r = 1.0 / divisor;
    return guarded(CTX_WRITE_VEC, [&] {
        return write_file(CTX_WRITE_VEC, fileName, data, dataType, valueLabel, valueUnit, [r](const VAL3<double>& c) {
            return std::array<double, 3>{c.x * r, c.y * r, c.z * r};
        });
    });
}
