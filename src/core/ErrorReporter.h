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

// What the reporter needs of the object it reports for (the simulation): printing and logging
// the text of a record.
class ErrorReporterOwner {
public:
    // prints the text (when print is set) in the colour of the record's kind and logs it
    virtual void PrintAndLogError(ErrorRecord error, std::string text, bool print) = 0;

protected:
    ~ErrorReporterOwner() = default;
};

class ErrorReporter {
    ErrorReporterOwner* owner = nullptr;

public:
    // error codes 0 to 39, warning codes 0 to 2
    static constexpr int num_error_codes = ERRCODE_LAST + 1;
    static constexpr int num_warning_codes = WARNCODE_LAST + 1;

    ErrorReporter() = default;
    // reports through the owner (not owned)
    explicit ErrorReporter(ErrorReporterOwner* owner_) : owner(owner_) {}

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

    // A record whose error code is silent and that carries no warning (success included) shows
    // nothing; any other is handed, with its text, to the owner's PrintAndLogError. Without an
    // owner nothing is shown.
    void show_error(ErrorRecord error, bool print) const;
};
