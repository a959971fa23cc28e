/*
 * Turns numeric error and warning codes into text and decides whether a record reaches the owner.
 * Two constant tables, indexed directly by code, feed the static lookups, which check the range
 * before reading. show_error filters on the kind first, then has get_error_text compose the line
 * and passes record and text to the owner. The same kind lookup tells the guarded call in the
 * header whether to start recovery.
 */
#include "core/ErrorReporter.h"

namespace {

// One row per code, found by position alone, so a row inserted in the middle shifts the meaning of
// every later code. Surplus rows fail to compile, but missing ones are zero-filled: a null
// message, from which no std::string may be built, and kind 0, which is silent.
struct ErrorEntry {
    const char* message;
    int kind;
};

// index = error code
constexpr ErrorEntry error_table[ErrorReporter::num_error_codes] = {
    {"", ERRKIND_SILENT},
    {"Command not recognized.", ERRKIND_ERROR},
    {"Busy... please wait.", ERRKIND_ERROR},
    {"Operation failed.", ERRKIND_ERROR},
    {"Out of memory.", ERRKIND_CRITICAL},
    {"Out of memory.", ERRKIND_ERROR},
    {"Out of GPU memory.", ERRKIND_CRITICAL},
    {"Out of GPU memory.", ERRKIND_ERROR},
    {"GPU error.", ERRKIND_CRITICAL},
    {"Device CUDA version mismatch. Use matching Tavik CUDA version.", ERRKIND_ERROR},
    {"Incorrect modules configuration.", ERRKIND_ERROR},
    {"Incorrect configuration.", ERRKIND_ERROR},
    {"Incorrect arrays.", ERRKIND_ERROR},
    {"Incorrect value.", ERRKIND_ERROR},
    {"Incorrect std::string.", ERRKIND_ERROR},
    {"Parameters mismatch.", ERRKIND_SILENT},
    {"Parameters mismatch.", ERRKIND_ERROR},
    {"Parameter out of bounds.", ERRKIND_ERROR},
    {"Incorrect name.", ERRKIND_ERROR},
    {"Incorrect action for current program state.", ERRKIND_ERROR},
    {"Incorrect action for current program state.", ERRKIND_SILENT},
    {"Could not open file.", ERRKIND_ERROR},
    {"Could not load file.", ERRKIND_ERROR},
    {"Could not load file : version mismatch.", ERRKIND_ERROR},
    {"Could not load file.", ERRKIND_CRITICAL},
    {"Could not save file.", ERRKIND_ERROR},
    {"Couldn't connect.", ERRKIND_ERROR},
    {"Hardware not available or not enabled.", ERRKIND_ERROR},
    {"Focused mesh must be magnetic.", ERRKIND_ERROR},
    {"Focused mesh must be antiferromagnetic (or use 2 sub-lattice model).", ERRKIND_ERROR},
    {"Focused mesh must be atomistic.", ERRKIND_ERROR},
    {"Heat module not enabled.", ERRKIND_ERROR},
    {"Transport module not enabled.", ERRKIND_ERROR},
    {"Mesh name doesn't exist.", ERRKIND_ERROR},
    {"Not computed.", ERRKIND_ERROR},
    {"Must be ferromagnetic mesh with transport module added and spin transport solver enabled. "
     "Must also have either Ts or Tsi computed.",
     ERRKIND_ERROR},
    {"Must be ferromagnetic mesh with transport module added and spin transport solver enabled.", ERRKIND_ERROR},
    {"Must be ferromagnetic mesh with transport module added and spin transport solver enabled. "
     "hm_mesh must be a metal mesh with transport module added.",
     ERRKIND_ERROR},
    {"Must give metal and ferromagnetic meshes in this order.", ERRKIND_ERROR},
    {"Name not defined.", ERRKIND_ERROR},
};

// index = warning code
constexpr const char* warning_table[ErrorReporter::num_warning_codes] = {
    "",
    "Working with incorrect cellsize.",
    "Could not initialize on GPU. Initialized on CPU instead.",
};

}  // namespace

std::string ErrorReporter::error_message(int code)
{
    // The lower bound matters as much as the upper, since code is signed: -1 and 40 both fall
    // through to the text below.
    if (code >= 0 && code < num_error_codes) return error_table[code].message;
    return "Unknown error code " + std::to_string(code) + ".";
}

int ErrorReporter::error_kind(int code)
{
    if (code >= 0 && code < num_error_codes) return error_table[code].kind;
    return ERRKIND_ERROR;
}

std::string ErrorReporter::warning_message(int code)
{
    if (code >= 0 && code < num_warning_codes) return warning_table[code];
    return "Unknown warning code " + std::to_string(code) + ".";
}

std::string ErrorReporter::get_error_text(ErrorRecord error) const
{
    // The warning is tested first, so a record with error 4 and warning 1 reads "WARNING : Working
    // with incorrect cellsize." and its error message does not appear.
    if (error.warning_code) return "WARNING : " + warning_message(error.warning_code) + " Info : " + error.info();
    return "ERROR : " + error_message(error.error_code) + " Info : " + error.info();
}

void ErrorReporter::show_error(ErrorRecord error, bool print) const
{
    // Code 0 is itself silent, so without the warning test a successful record carrying only a
    // warning would be dropped here.
    if (error_kind(error.error_code) == ERRKIND_SILENT && !error.warning_code) return;
    if (!owner) return;
    // The text must be built before the next statement, which moves the record away.
    std::string text = get_error_text(error);
    owner->PrintAndLogError(std::move(error), std::move(text), print);
}
