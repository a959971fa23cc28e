#pragma once

// ErrorReporter: the tables of error and warning messages, the kind of each error code, and
// the text shown for an error record.

#include <string>

#include "core/ErrorRecord.h"

// How an error code is treated when a record carrying it is shown.
enum ERRKIND_ {
    ERRKIND_SILENT = 0,    // not shown unless the record also carries a warning
    ERRKIND_ERROR = 1,     // shown
    ERRKIND_CRITICAL = 2   // shown; a guarded call that returns it starts the recovery
};

class ErrorReporter {
public:
    // error codes 0 to 39, warning codes 0 to 2
    static constexpr int num_error_codes = ERRCODE_LAST + 1;
    static constexpr int num_warning_codes = WARNCODE_LAST + 1;

    ErrorReporter() = default;

    // The message of an error code; a code outside the table gets a text naming it.
    static std::string error_message(int code);
    // The kind of an error code (ERRKIND_); a code outside the table counts as a plain error,
    // so that it is shown rather than dropped.
    static int error_kind(int code);
    // The message of a warning code; a code outside the table gets a text naming it.
    static std::string warning_message(int code);

    // "WARNING : " + warning message + " Info : " + context when the record carries a warning,
    // else "ERROR : " + error message + " Info : " + context.
    std::string get_error_text(ErrorRecord error) const;
};
