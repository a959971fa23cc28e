// The commands of the numbered data arrays: clearing, listing and editing them, loading and
// saving, arithmetic, statistics and analysis. The profile, charge and histogram commands are
// entered from Commands_DataProcessingMesh.cpp.

#include "platform/Files.h"
#include "platform/Memory.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/CommandText.h"
#include "simulation/Simulation.h"
#include "text/StringUtils.h"
#include "text/TextToValue.h"
#include "text/ValueToText.h"

#include <cerrno>
#include <cmath>
#include <fstream>
#include <initializer_list>

// Handles the text commands that work on numbered arrays of doubles held in the simulation's
// dpArr. The registration function at the end puts one handler into the table for each command
// code. A typical handler sets its defaults, parses its fields, prints the help and stops if that
// fails, then calls one operation of dpArr and stores the operation's ErrorRecord as the command's
// error. Results go out in two ways: as a printed notice when the call has its print flag, and as
// values returned to the caller. Commands with files first cut the name from the trailing indexes,
// and commands whose outputs grow with a step count first ask whether the memory is there.
void add_dataproc_mesh_commands(CommandHandlers& handlers);

namespace {

// Parses the longest form; on missing fields (code 15) the shorter one, whose missing values the
// caller has set to their defaults. Another failure of the longer form stays.
template <typename Long, typename Short>
ErrorRecord& parse_with_fallback(CommandCall& call, Long longer, Short shorter)
{
    // Both callables return call.error itself, so the comparison looks at the code the longer
    // parse has just left. A mismatch that comes with a refusal is not retried, and its error is
    // what the caller sees.
    if (longer() == ERRCODE_PARAMMISMATCH_SILENT && !call.refusal) {
        // The mismatch is cleared before the second parse, so that the record returned tells only
        // how the shorter form went.
        call.error.reset_codes();
        shorter();
    }
    // Callers test this record as a condition: set means that neither form was accepted, and the
    // handler prints the help and leaves.
    return call.error;
}

// Level outputs of the given number of points in each output array: refused as out of memory,
// before any is sized, when the machine does not have the memory for all of them together (the
// system would grant them one by one and end the program once their pages are written). What
// the outputs hold now is freed by the operation.
bool level_outputs_affordable(Simulation& sim, CommandCall& call, std::initializer_list<int> outputs, long long points)
{
    // Sizes are summed as doubles, so a huge point count cannot overflow an integer product. Two
    // outputs of 101 points need 2 * 101 * 8 = 1616 bytes.
    double needed = 0.0, released = 0.0;
    for (int index : outputs) {
        // True here does not mean that the memory is there; it only lets the command go on, so
        // that the user reads about the bad index and not about memory.
        if (!sim.dpArr.valid_arrays(index)) return true; // the operation reports the index
        needed += static_cast<double>(points) * sizeof(double);
        // The capacity is counted, not the size, because a vector may hold more memory than its
        // elements fill, and all of it comes back when it is freed.
        released += static_cast<double>(sim.dpArr[index].capacity()) * sizeof(double);
    }
    // A count of zero or less asks for no memory and is left to the operation, like a bad index.
    if (points <= 0 || platform::memory_affordable(needed, released)) return true;
    // The failure is recorded in the call here, so a caller that gets false has only to return.
    // The size is shown in units of 1e9 bytes.
    call.fail(ERRCODE_OUTOFMEMORY, call.name + " : " + std::to_string(outputs.size()) + " arrays of " + std::to_string(points) +
                                       " points, " + ValueToText(needed / 1e9) + " GB; available " +
                                       platform::available_memory_text());
    return false;
}

// ------------------------------------------------------------------ the arrays themselves

void dp_clearall(Simulation& sim, CommandCall&)
{
    sim.dpArr.clear_all();
}

void dp_clear(Simulation& sim, CommandCall& call)
{
    int index = 0;
    if (call.parse(index)) return print_help(sim, call);
    sim.dpArr.clear(index);
}

// With an index, gives the size of that array as a return value; without one, prints a line for
// each array that is not empty and returns nothing.
void dp_showsizes(Simulation& sim, CommandCall& call)
{
    int index = -1;
    // The index is optional, so a failed parse is no error here: the record is cleared and -1
    // stands for "no index", which leads to the listing below.
    if (call.parse(index)) {
        call.error.reset_codes();
        index = -1;
    }
    auto line = [&](int i) { return "dp array " + ValueToText(i) + " has size " + ValueToText(sim.dpArr[i].size()); };
    if (index >= 0) {
        // An empty array prints nothing, but its size 0 is still returned, so a script always gets
        // a number for the index it named.
        if (call.print && !sim.dpArr[index].empty()) sim.TD->PrintPlain(line(index));
        call.return_values(sim.dpArr[index].size());
        return;
    }
    // The listing exists only as printed text, so without the print flag there is nothing to do.
    if (!call.print) return;
    bool any = false;
    for (int i = 0; i < sim.dpArr.GetSize(); i++) {
        if (sim.dpArr[i].empty()) continue;
        sim.TD->PrintPlain(line(i));
        any = true;
    }
    // Reached with any still false when the loop skipped every array; without this notice the
    // command would seem to have done nothing.
    if (!any) sim.TD->PrintNotice("All arrays are empty.");
}

void dp_get(Simulation& sim, CommandCall& call)
{
    int dp_arr = 0, index = 0;
    if (call.parse(dp_arr, index)) return print_help(sim, call);
    // The cast makes a negative index a huge unsigned number, so one comparison refuses both ends.
    // In an array of 5 elements, 0 to 4 pass while 5 and -1 fail; in an empty array even 0 fails.
    if (static_cast<size_t>(index) >= sim.dpArr[dp_arr].size()) {
        print_help(sim, call);
        return call.fail(ERRCODE_INCORRECTARRAYS, call.name);
    }
    const double value = sim.dpArr[dp_arr][index];
    sim.TD->PrintPlain("dpArr[" + ValueToText(dp_arr) + "][" + ValueToText(index) + "] = " + ValueToText(value));
    call.return_values(value);
}

// Overwrites an element that exists already and never lengthens the array: an index equal to the
// size is refused, by the same unsigned comparison as in dp_get.
void dp_set(Simulation& sim, CommandCall& call)
{
    int dp_arr = 0, index = 0;
    double value = 0.0;
    if (call.parse(dp_arr, index, value)) return print_help(sim, call);
    if (static_cast<size_t>(index) >= sim.dpArr[dp_arr].size()) {
        print_help(sim, call);
        return call.fail(ERRCODE_INCORRECTARRAYS, call.name);
    }
    sim.dpArr[dp_arr][index] = value;
}

void dp_append(Simulation& sim, CommandCall& call)
{
    int dp_original = 0, dp_new = 0;
    if (call.parse(dp_original, dp_new)) return print_help(sim, call);
    // The operation's own record becomes the command's error; an empty one means success. Most
    // handlers below end in this way.
    call.error = sim.dpArr.append_array(dp_original, dp_new);
}

void dp_sequence(Simulation& sim, CommandCall& call)
{
    int dp_index = 0, points = 0;
    double start_value = 0.0, increment = 0.0;
    if (call.parse(dp_index, start_value, increment, points)) return print_help(sim, call);
    call.error = sim.dpArr.generate_sequence(dp_index, start_value, increment, points);
}

void dp_rarefy(Simulation& sim, CommandCall& call)
{
    int dp_in = 0, dp_out = 0, skip = 1;
    // With "1 2 5" the longer form fills all three fields; with "1 2" it fails on the missing
    // field, and the shorter form runs with skip put back to 1.
    if (parse_with_fallback(call, [&]() -> ErrorRecord& { return call.parse(dp_in, dp_out, skip); },
                            [&]() -> ErrorRecord& { skip = 1; return call.parse(dp_in, dp_out); }))
        return print_help(sim, call);
    call.error = sim.dpArr.rarefy(dp_in, dp_out, skip);
}

void dp_extract(Simulation& sim, CommandCall& call)
{
    int dp_in = 0, dp_out = 0, start_index = 0, length = -1;
    // The length is optional, and -1 is what extract receives when none was typed. It is set again
    // in the shorter form because the longer parse has already been handed the variable.
    if (parse_with_fallback(call, [&]() -> ErrorRecord& { return call.parse(dp_in, dp_out, start_index, length); },
                            [&]() -> ErrorRecord& { length = -1; return call.parse(dp_in, dp_out, start_index); }))
        return print_help(sim, call);
    call.error = sim.dpArr.extract(dp_in, dp_out, start_index, length);
}

void dp_erase(Simulation& sim, CommandCall& call)
{
    int dp_index = 0, start_index = 0, length = 0;
    // Unlike in dp_extract, the length must be typed here: there is no shorter form to fall back
    // on.
    if (call.parse(dp_index, start_index, length)) return print_help(sim, call);
    call.error = sim.dpArr.erase(dp_index, start_index, length);
}

// (dp_index (dp_index_out)): the output is the input when omitted
template <ErrorRecord (DPArrays::*operation)(int, int)>
void in_place_or_out(Simulation& sim, CommandCall& call)
{
    int dp_index = 0, dp_index_out = 0;
    if (parse_with_fallback(call, [&]() -> ErrorRecord& { return call.parse(dp_index, dp_index_out); },
                            [&]() -> ErrorRecord& {
                                // The parse has to come before the copy, since it is what gives
                                // dp_index its value. "3" ends as input 3 and output 3, so the
                                // operation writes over its own source.
                                ErrorRecord& e = call.parse(dp_index);
                                dp_index_out = dp_index;
                                return e;
                            }))
        return print_help(sim, call);
    // The operation is a template argument, so each command gets its own instance of this
    // function, and a new one needs only a line in the registration. The operation must take the
    // input index first and the output index second.
    call.error = (sim.dpArr.*operation)(dp_index, dp_index_out);
}

void dp_cartesiantopolar(Simulation& sim, CommandCall& call)
{
    int x = 0, y = 0, r = 0, theta = 0;
    if (parse_with_fallback(call, [&]() -> ErrorRecord& { return call.parse(x, y, r, theta); },
                            [&]() -> ErrorRecord& {
                                // With only "4 5" typed, the call becomes x = 4, y = 5, r = 4,
                                // theta = 5: the polar values replace the Cartesian ones in the
                                // same two arrays.
                                ErrorRecord& e = call.parse(x, y);
                                r = x;
                                theta = y;
                                return e;
                            }))
        return print_help(sim, call);
    call.error = sim.dpArr.Cartesian_to_Polar(x, y, r, theta);
}

// ------------------------------------------------------------------ data files

// A relative name is taken in the working folder, a name not ending in ".txt" gets ".txt".
std::string completed_file_name(Simulation& sim, std::string fileName)
{
    // The folder is resolved first and the extension is tested on the result. Another extension is
    // kept and extended, not replaced: "run.dat" becomes "run.dat.txt".
    fileName = platform::resolve_in_folder(sim.directory, fileName);
    if (GetFileExtension(fileName) != ".txt") fileName += ".txt";
    return fileName;
}

// The file name and the trailing numbers of the command's text; false (help printed, code 15)
// when either is missing.
bool file_and_numbers(Simulation& sim, CommandCall& call, std::string& fileName, std::vector<int>& numbers)
{
    std::string text;
    if (call.parse(text)) {
        print_help(sim, call);
        return false;
    }
    // The file name may itself hold spaces and numbers, so the text cannot simply be cut at the
    // first number; only the last piece is taken as the index list.
    std::vector<std::string> pieces = SplitTextAndNumbers(text);
    // A single piece means that only a name or only numbers were typed, and no piece at all that
    // the text was empty.
    if (pieces.size() < 2) {
        call.fail(ERRCODE_PARAMMISMATCH_SILENT, call.name + " needs a file name followed by index numbers");
        print_help(sim, call);
        return false;
    }
    fileName.clear();
    // All pieces but the last are joined again with single spaces. "run 5 data.txt 0 1" is cut
    // into "run", "5", "data.txt" and "0 1", which gives the name "run 5 data.txt" and the indexes
    // 0 and 1.
    for (size_t i = 0; i + 1 < pieces.size(); i++) fileName += (i ? " " : "") + pieces[i];
    fileName = completed_file_name(sim, fileName);
    numbers.clear();
    // The last piece can also be plain text, as when words follow the numbers; the whole-number
    // check in this loop then refuses it.
    for (const std::string& word : SplitText(pieces.back(), " ")) {
        // Skips the empty words that repeated spaces between the numbers can leave, which would
        // otherwise be refused as no number.
        if (word.empty()) continue;
        // an index is a whole number: never "2.5" read as 2, "--1" as 0 or a huge one clamped
        int number = 0;
        if (const ParseRefusal refused = WholeNumberRefusal(ReadWholeNumberAs(word, number), word)) {
            // The code tells the two failures apart: a word that is no number counts as a wrong
            // parameter, any other refusal as a value out of bounds. The numbers read so far stay
            // in the vector, so callers must not use it after false.
            call.fail(refused.kind == ParseRefusal::NOT_A_NUMBER ? ERRCODE_PARAMMISMATCH_SILENT : ERRCODE_OUTOFBOUNDS,
                      refused.text());
            print_help(sim, call);
            return false;
        }
        numbers.push_back(number);
    }
    return true;
}

void dp_load(Simulation& sim, CommandCall& call)
{
    std::string fileName;
    std::vector<int> indexes;
    if (!file_and_numbers(sim, call, fileName, indexes)) return;
    const std::string path = command_hooks::with_data_values(sim, fileName);
    // a file that cannot be opened is named first, whatever the indexes: which, and why
    errno = 0;
    // The probe lives only for this if statement, so the file is closed again before load_arrays
    // opens it. Since errno was zeroed just before, the value passed on cannot be left from an
    // earlier call.
    if (std::ifstream probe(path); !probe.is_open()) return call.fail(ERRCODE_FILE_LOAD, FileRefusalText(path, false, errno));
    int rows = 0;
    // For "data.txt 0 2 5 6" the indexes are 0, 2, 5 and 6: columns 0 and 2 of the file go to
    // arrays 5 and 6. The row count comes back through the last argument.
    call.error = sim.dpArr.load_arrays(path, indexes, rows);
    // the indexes come in pairs: the file's columns, then as many arrays
    if (call.error == ERRCODE_INCORRECTARRAYS && indexes.size() % 2)
        call.error.context_texts.insert(call.error.context_texts.begin(),
                                        ValueToText(static_cast<int>(indexes.size())) +
                                            " indexes given: the file's column indexes come first, then as many array indexes");
    if (!call.error && call.print) sim.TD->PrintNotice("Number of rows read : " + ValueToText(rows));
}

// Serves two commands that differ only in the flag handed to save_arrays: true adds to the file,
// false does not. The flag is fixed where the handler is registered.
template <bool append>
void dp_save_columns(Simulation& sim, CommandCall& call)
{
    std::string fileName;
    std::vector<int> indexes;
    if (!file_and_numbers(sim, call, fileName, indexes)) return;
    const std::string path = command_hooks::with_data_values(sim, fileName);
    call.error = sim.dpArr.save_arrays(path, indexes, append);
    // the file, and why it took nothing, in front of the Info
    if (call.error == ERRCODE_FILE_SAVE) call.error.context_texts.insert(call.error.context_texts.begin(), FileRefusalText(path, true, errno));
    if (!call.error && call.print) sim.TD->PrintNotice("Data saved in : " + fileName);
}

// Saves one array, through save_array_transposed. The same pair of instances as in dp_save_columns
// gives a command that appends and one that does not.
template <bool append>
void dp_save_row(Simulation& sim, CommandCall& call)
{
    std::string fileName;
    std::vector<int> indexes;
    if (!file_and_numbers(sim, call, fileName, indexes)) return;
    // the whole last group is the one index
    const int index = indexes.size() == 1 ? indexes[0] : -1;
    // Two or more numbers, as in "out.txt 0 1", have turned the index into -1 by now, so the call
    // below names no array instead of silently taking the first number.
    const std::string path = command_hooks::with_data_values(sim, fileName);
    call.error = sim.dpArr.save_array_transposed(path, index, append);
    // the file, and why it took nothing, in front of the Info
    if (call.error == ERRCODE_FILE_SAVE) call.error.context_texts.insert(call.error.context_texts.begin(), FileRefusalText(path, true, errno));
    if (!call.error && call.print) sim.TD->PrintNotice("Data saved in : " + fileName);
}

// Here the whole text is the file name: no index list is cut off, so a name that ends in numbers
// stays as typed until ".txt" is added.
void dp_newfile(Simulation& sim, CommandCall& call)
{
    std::string text;
    if (call.parse(text)) return print_help(sim, call);
    const std::string fileName = command_hooks::with_data_values(sim, completed_file_name(sim, text));
    // an empty file put in place of the old one in one step, as every save does
    platform::FileReplacement replacement;
    // Zeroed so that the reason given below comes from this replacement and not from an earlier
    // failed call.
    errno = 0;
    // The commit is tried only when begin succeeded, because the second operand is not evaluated
    // after a failed first one. Either failure is reported in the same way.
    if (!replacement.begin(fileName, false) || !replacement.commit()) call.fail(ERRCODE_FILE_SAVE, FileRefusalText(fileName, true, errno));
}

// ------------------------------------------------------------------ arithmetic

// dp_source value (dp_dest): the destination is the source when omitted
template <ErrorRecord (DPArrays::*operation)(int, int, double)>
void value_command(Simulation& sim, CommandCall& call)
{
    int dp_source = 0, dp_dest = 0;
    double value = 0.0;
    // The optional field comes last, so "2 0.5" lacks only the destination: the shorter form reads
    // source 2 and value 0.5, then sets the destination to 2.
    if (parse_with_fallback(call, [&]() -> ErrorRecord& { return call.parse(dp_source, value, dp_dest); },
                            [&]() -> ErrorRecord& {
                                ErrorRecord& e = call.parse(dp_source, value);
                                dp_dest = dp_source;
                                return e;
                            }))
        return print_help(sim, call);
    // The order changes here: the user types source, value, destination, while the operation takes
    // source, destination, value. The two indexes are both int, so swapping them would still
    // compile.
    call.error = (sim.dpArr.*operation)(dp_source, dp_dest, value);
}

void dp_dotprod(Simulation& sim, CommandCall& call)
{
    int dp_vector = 0, dp_out = 0;
    DBL3 u;
    if (call.parse(dp_vector, u, dp_out)) return print_help(sim, call);
    // A vector is stored as three arrays in a row, and only the first is named: index 3 stands for
    // x in 3, y in 4 and z in 5. The fixed vector u is typed between that index and the output
    // index.
    call.error = sim.dpArr.dotproduct(dp_vector, dp_vector + 1, dp_vector + 2, u, dp_out);
}

// Combines two arrays element by element into a third. The destination has to be typed, unlike in
// value_command, though it may name one of the sources as far as this handler is concerned.
template <ErrorRecord (DPArrays::*operation)(int, int, int)>
void array_command(Simulation& sim, CommandCall& call)
{
    int dp_x1 = 0, dp_x2 = 0, dp_dest = 0;
    if (call.parse(dp_x1, dp_x2, dp_dest)) return print_help(sim, call);
    call.error = (sim.dpArr.*operation)(dp_x1, dp_x2, dp_dest);
}

void dp_dotproddp(Simulation& sim, CommandCall& call)
{
    int dp_x1 = 0, dp_x2 = 0;
    if (call.parse(dp_x1, dp_x2)) return print_help(sim, call);
    double value = 0.0;
    call.error = sim.dpArr.dotproduct_dparr(dp_x1, dp_x2, value);
    if (!call.error && call.print) sim.TD->PrintNotice("dot product = " + ValueToText(value));
}

// ------------------------------------------------------------------ statistics and analysis

void dp_minmax(Simulation& sim, CommandCall& call)
{
    int dp_index = 0;
    if (call.parse(dp_index)) return print_help(sim, call);
    DBL2 values;
    INT2 positions;
    call.error = sim.dpArr.get_min_max(dp_index, values, &positions);
    // After a failure nothing is printed or returned, so values and positions are never shown with
    // only their starting contents. The other analysis commands stop in the same way.
    if (call.error) return;
    if (call.print)
        sim.TD->PrintNotice("Minimum = " + ValueToText(values.x) + " at index " + ValueToText(positions.x) +
                            ". Maximum = " + ValueToText(values.y) + " at index " + ValueToText(positions.y));
    // The order is part of what scripts rely on: minimum, its index, maximum, its index.
    call.return_values(values.x, positions.x, values.y, positions.y);
}

void dp_mean(Simulation& sim, CommandCall& call)
{
    int dp_index = 0;
    double ratio = 0.0;
    // The ratio is optional and goes to get_mean as 0 when it is not typed.
    if (parse_with_fallback(call, [&]() -> ErrorRecord& { return call.parse(dp_index, ratio); },
                            [&]() -> ErrorRecord& { ratio = 0.0; return call.parse(dp_index); }))
        return print_help(sim, call);
    DBL2 result;
    call.error = sim.dpArr.get_mean(dp_index, result, ratio);
    if (call.error) return;
    if (call.print) sim.TD->PrintNotice("Mean = " + ValueToText(result.x) + " +/- " + ValueToText(result.y));
    // The first value is the mean, the second the spread that the notice prints after "+/-".
    call.return_values(result.x, result.y);
}

void dp_sum(Simulation& sim, CommandCall& call)
{
    int dp_index = 0;
    if (call.parse(dp_index)) return print_help(sim, call);
    double sum = 0.0;
    call.error = sim.dpArr.get_sum(dp_index, sum);
    if (call.error) return;
    if (call.print) sim.TD->PrintNotice("Sum = " + ValueToText(sum));
    call.return_values(sum);
}

void dp_chunkedstd(Simulation& sim, CommandCall& call)
{
    int dp_index = 0, chunk = 0;
    if (call.parse(dp_index, chunk)) return print_help(sim, call);
    double std = 0.0;
    call.error = sim.dpArr.get_chunkedstd(dp_index, chunk, std);
    if (call.error) return;
    if (call.print) sim.TD->PrintNotice("Chunked std = " + ValueToText(std));
    call.return_values(std);
}

void dp_getampli(Simulation& sim, CommandCall& call)
{
    int dp_source = 0, points = 1;
    if (call.parse(dp_source, points)) return print_help(sim, call);
    double amplitude = 0.0;
    call.error = sim.dpArr.get_amplitude(dp_source, points, amplitude);
    if (call.error) return;
    if (call.print) sim.TD->PrintNotice("Max Amplitude = " + ValueToText(amplitude));
    call.return_values(amplitude);
}

void dp_linreg(Simulation& sim, CommandCall& call)
{
    int x = 0, y = 0, z = -1, out = -1;
    // Either all four indexes or just x and y are meant to be typed. In the short form z and out
    // go to linreg as -1, which tells it that neither was given.
    if (parse_with_fallback(call, [&]() -> ErrorRecord& { return call.parse(x, y, z, out); },
                            [&]() -> ErrorRecord& {
                                z = -1;
                                out = -1;
                                return call.parse(x, y);
                            }))
        return print_help(sim, call);
    DBL2 g, c;
    call.error = sim.dpArr.linreg(x, y, z, out, g, c);
    if (call.error) return;
    if (call.print)
        sim.TD->PrintNotice("y = gx + c, where g = " + ValueToText(g.x) + " +/- " + ValueToText(g.y) + " and c = " +
                            ValueToText(c.x) + " +/- " + ValueToText(c.y));
    // Each pair holds a value and its uncertainty: slope and its error, then intercept and its
    // error, in the order of the notice above.
    call.return_values(g.x, g.y, c.x, c.y);
}

void dp_coercivity(Simulation& sim, CommandCall& call)
{
    int x = 0, y = 0;
    if (call.parse(x, y)) return print_help(sim, call);
    DBL3 up, down;
    call.error = sim.dpArr.get_coercivity(x, y, up, down);
    if (call.error) return;
    // In each vector x is the field, y the error downwards and z the error upwards. The values
    // 1000, 5 and 7 print as "1000 -/+ (5, 7) A/m."
    auto branch = [](const std::string& label, const DBL3& h) {
        return label + ValueToText(h.x) + " -/+ (" + ValueToText(h.y) + ", " + ValueToText(h.z) + ") A/m. ";
    };
    if (call.print) sim.TD->PrintNotice(branch("Hc_up = ", up) + branch("Hc_dn = ", down));
    // Six plain numbers, the three of the rising branch first; a script has to split them by
    // position.
    call.return_values(up.x, up.y, up.z, down.x, down.y, down.z);
}

void dp_remanence(Simulation& sim, CommandCall& call)
{
    int x = 0, y = 0;
    if (call.parse(x, y)) return print_help(sim, call);
    double Mr_up = 0.0, Mr_dn = 0.0;
    call.error = sim.dpArr.get_remanence(x, y, Mr_up, Mr_dn);
    if (call.error) return;
    if (call.print) sim.TD->PrintNotice("Mr_up = " + ValueToText(Mr_up) + " A/m. " + "Mr_dn = " + ValueToText(Mr_dn) + " A/m.");
    call.return_values(Mr_up, Mr_dn);
}

void dp_completehysteresis(Simulation& sim, CommandCall& call)
{
    int x = 0, y = 0;
    if (call.parse(x, y)) return print_help(sim, call);
    call.error = sim.dpArr.complete_hysteresis(x, y);
}

// The mesh and the parameter are passed on by name together with the whole set of meshes; this
// handler does not look them up itself, so a wrong name has to come back in the record of
// dump_tdep.
void dp_dumptdep(Simulation& sim, CommandCall& call)
{
    std::string meshName, paramName;
    double max_temperature = 0.0;
    int dp_index = 0;
    if (call.parse(meshName, paramName, max_temperature, dp_index)) return print_help(sim, call);
    call.error = sim.dpArr.dump_tdep(sim.SMesh, meshName, paramName, max_temperature, dp_index);
}

void dp_smooth(Simulation& sim, CommandCall& call)
{
    int dp_in = 0, dp_out = 0, window = 2;
    if (call.parse(dp_in, dp_out, window)) return print_help(sim, call);
    call.error = sim.dpArr.adjacent_averaging(dp_in, dp_out, window);
}

void dp_monotonic(Simulation& sim, CommandCall& call)
{
    int in_x = 0, in_y = 0, out_x = 0, out_y = 0;
    if (call.parse(in_x, in_y, out_x, out_y)) return print_help(sim, call);
    call.error = sim.dpArr.extract_monotonic(in_x, in_y, out_x, out_y);
}

void dp_crossingshistogram(Simulation& sim, CommandCall& call)
{
    int x = 0, y = 0, level = 0, counts = 0, steps = 100;
    if (parse_with_fallback(call, [&]() -> ErrorRecord& { return call.parse(x, y, level, counts, steps); },
                            [&]() -> ErrorRecord& { steps = 100; return call.parse(x, y, level, counts); }))
        return print_help(sim, call);
    // There is one point more than steps: the default 100 gives 101 points in each output. The LL
    // makes the sum 64 bits wide, so the largest int typed as steps does not overflow when 1 is
    // added.
    if (!level_outputs_affordable(sim, call, {level, counts}, steps + 1LL)) return;
    call.error = sim.dpArr.crossings_histogram(x, y, level, counts, steps);
    if (!call.error && call.print) sim.TD->PrintNotice("Histogram computed.");
}

void dp_crossingsfrequency(Simulation& sim, CommandCall& call)
{
    int x = 0, y = 0, level = 0, up = 0, down = 0, steps = 100;
    if (parse_with_fallback(call, [&]() -> ErrorRecord& { return call.parse(x, y, level, up, down, steps); },
                            [&]() -> ErrorRecord& { steps = 100; return call.parse(x, y, level, up, down); }))
        return print_help(sim, call);
    // Three outputs are counted here, because upward and downward crossings have an array each: at
    // 100 steps that is 3 * 101 * 8 = 2424 bytes.
    if (!level_outputs_affordable(sim, call, {level, up, down}, steps + 1LL)) return;
    call.error = sim.dpArr.crossings_frequencies(x, y, level, up, down, steps);
    if (!call.error && call.print) sim.TD->PrintNotice("Histograms computed.");
}

void dp_peaksfrequency(Simulation& sim, CommandCall& call)
{
    int x = 0, y = 0, level = 0, freq = 0, steps = 100;
    if (parse_with_fallback(call, [&]() -> ErrorRecord& { return call.parse(x, y, level, freq, steps); },
                            [&]() -> ErrorRecord& { steps = 100; return call.parse(x, y, level, freq); }))
        return print_help(sim, call);
    // This command has exactly steps points, without the extra one of the two crossings commands.
    // The count given here must match what the operation sizes, or the check would judge the wrong
    // amount.
    if (!level_outputs_affordable(sim, call, {level, freq}, steps)) return;
    call.error = sim.dpArr.peaks_frequencies(x, y, level, freq, steps);
    if (!call.error && call.print) sim.TD->PrintNotice("Histogram computed.");
}

} // namespace

// Fills the table through which a command code reaches its handler; a handler without a line here
// or in the mesh part called at the end cannot be run by its code.
void add_dataproc_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_DP_CLEARALL] = dp_clearall;
    handlers[CMDCODE_DP_CLEAR] = dp_clear;
    handlers[CMDCODE_DP_SHOWSIZES] = dp_showsizes;
    handlers[CMDCODE_DP_GET] = dp_get;
    handlers[CMDCODE_DP_SET] = dp_set;
    handlers[CMDCODE_DP_LOAD] = dp_load;
    // The template argument is the append flag, so the plain save and the appending one must not
    // be swapped: false on the append command would lose what it is meant to keep.
    handlers[CMDCODE_DP_SAVE] = dp_save_columns<false>;
    handlers[CMDCODE_DP_SAVEAPPEND] = dp_save_columns<true>;
    handlers[CMDCODE_DP_SAVEASROW] = dp_save_row<false>;
    handlers[CMDCODE_DP_SAVEAPPENDASROW] = dp_save_row<true>;
    handlers[CMDCODE_DP_NEWFILE] = dp_newfile;
    handlers[CMDCODE_DP_APPEND] = dp_append;
    handlers[CMDCODE_DP_SEQUENCE] = dp_sequence;
    handlers[CMDCODE_DP_RAREFY] = dp_rarefy;
    handlers[CMDCODE_DP_EXTRACT] = dp_extract;
    handlers[CMDCODE_DP_ERASE] = dp_erase;
    handlers[CMDCODE_DP_REPLACEREPEATS] = in_place_or_out<&DPArrays::replace_repeats>;
    handlers[CMDCODE_DP_REMOVEOFFSET] = in_place_or_out<&DPArrays::remove_offset>;
    handlers[CMDCODE_DP_CARTESIANTOPOLAR] = dp_cartesiantopolar;
    handlers[CMDCODE_DP_ADD] = value_command<&DPArrays::add>;
    handlers[CMDCODE_DP_SUB] = value_command<&DPArrays::subtract>;
    handlers[CMDCODE_DP_MUL] = value_command<&DPArrays::multiply>;
    handlers[CMDCODE_DP_DIV] = value_command<&DPArrays::divide>;
    handlers[CMDCODE_DP_POW] = value_command<&DPArrays::exponentiate>;
    handlers[CMDCODE_DP_DOTPROD] = dp_dotprod;
    handlers[CMDCODE_DP_ADDDP] = array_command<&DPArrays::add_dparr>;
    handlers[CMDCODE_DP_SUBDP] = array_command<&DPArrays::subtract_dparr>;
    handlers[CMDCODE_DP_MULDP] = array_command<&DPArrays::multiply_dparr>;
    handlers[CMDCODE_DP_DIVDP] = array_command<&DPArrays::divide_dparr>;
    handlers[CMDCODE_DP_DOTPRODDP] = dp_dotproddp;
    handlers[CMDCODE_DP_MINMAX] = dp_minmax;
    handlers[CMDCODE_DP_MEAN] = dp_mean;
    handlers[CMDCODE_DP_SUM] = dp_sum;
    handlers[CMDCODE_DP_CHUNKEDSTD] = dp_chunkedstd;
    handlers[CMDCODE_DP_GETAMPLI] = dp_getampli;
    handlers[CMDCODE_DP_LINREG] = dp_linreg;
    handlers[CMDCODE_DP_COERCIVITY] = dp_coercivity;
    handlers[CMDCODE_DP_REMANENCE] = dp_remanence;
    handlers[CMDCODE_DP_COMPLETEHYSTERESIS] = dp_completehysteresis;
    handlers[CMDCODE_DP_DUMPTDEP] = dp_dumptdep;
    handlers[CMDCODE_DP_SMOOTH] = dp_smooth;
    handlers[CMDCODE_DP_MONOTONIC] = dp_monotonic;
    handlers[CMDCODE_DP_CROSSINGSHISTOGRAM] = dp_crossingshistogram;
    handlers[CMDCODE_DP_CROSSINGSFREQUENCY] = dp_crossingsfrequency;
    handlers[CMDCODE_DP_PEAKSFREQUENCY] = dp_peaksfrequency;
    // The mesh-based commands go into the same table, last, so an entry made there for a code
    // already set above would replace it.
    add_dataproc_mesh_commands(handlers);
}
