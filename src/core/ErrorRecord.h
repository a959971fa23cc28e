#pragma once

// ErrorRecord: the result of every operation that can fail.
//
// A record carries an error code, a warning code (0 means none for both) and a chain of
// context texts naming where the failure happened, outermost caller first. Operations start
// their record from their own name, set a code on their own failures, and assign the records
// of the operations they call into their own:
//
//   ErrorRecord SuperMesh::setrect(...)
//   {
//       ErrorRecord error("SuperMesh::setrect");
//       if (bad) return error.set_error(ERRCODE_INCORRECTVALUE);
//       error = pMesh->change_mesh_shape(...);    // success changes nothing
//       return error;                             // success copies as an empty record
//   }
//
// The codes index the message tables of ErrorReporter.

#include <string>
#include <utility>
#include <vector>

// Error codes: indices into the error table of ErrorReporter. Where two codes share a message,
// the suffix names the kind of the one that is not a plain (shown) error.
enum ERRCODE_ {
    ERRCODE_NONE = 0,
    ERRCODE_COMMAND_NOTRECOGNIZED = 1,
    ERRCODE_BUSY = 2,
    ERRCODE_FAILED = 3,
    ERRCODE_OUTOFMEMORY_CRIT = 4,
    ERRCODE_OUTOFMEMORY = 5,
    ERRCODE_OUTOFGPUMEMORY_CRIT = 6,
    ERRCODE_OUTOFGPUMEMORY = 7,
    ERRCODE_GPU_CRIT = 8,
    ERRCODE_GPU_VERSIONMISMATCH = 9,
    ERRCODE_INCORRECTMODCONFIG = 10,
    ERRCODE_INCORRECTCONFIG = 11,
    ERRCODE_INCORRECTARRAYS = 12,
    ERRCODE_INCORRECTVALUE = 13,
    ERRCODE_INCORRECTSTRING = 14,
    ERRCODE_PARAMMISMATCH_SILENT = 15,
    ERRCODE_PARAMMISMATCH = 16,
    ERRCODE_OUTOFBOUNDS = 17,
    ERRCODE_INCORRECTNAME = 18,
    ERRCODE_INCORRECTACTION = 19,
    ERRCODE_INCORRECTACTION_SILENT = 20,
    ERRCODE_FILE_OPEN = 21,
    ERRCODE_FILE_LOAD = 22,
    ERRCODE_FILE_VERSIONMISMATCH = 23,
    ERRCODE_FILE_LOAD_CRIT = 24,
    ERRCODE_FILE_SAVE = 25,
    ERRCODE_CONNECT = 26,
    ERRCODE_HARDWARE_UNAVAILABLE = 27,
    ERRCODE_NOTMAGNETIC = 28,
    ERRCODE_NOTANTIFERROMAGNETIC = 29,
    ERRCODE_NOTATOMISTIC = 30,
    ERRCODE_NOHEAT = 31,
    ERRCODE_NOTRANSPORT = 32,
    ERRCODE_MESHNAME_UNKNOWN = 33,
    ERRCODE_NOTCOMPUTED = 34,
    ERRCODE_SPINTRANSPORT_TS = 35,
    ERRCODE_SPINTRANSPORT = 36,
    ERRCODE_SPINTRANSPORT_HM = 37,
    ERRCODE_MESHORDER_METAL_FM = 38,
    ERRCODE_NAME_UNDEFINED = 39,
    ERRCODE_LAST = ERRCODE_NAME_UNDEFINED
};

// Warning codes: indices into the warning table of ErrorReporter.
enum WARNCODE_ {
    WARNCODE_NONE = 0,
    WARNCODE_CELLSIZE = 1,
    WARNCODE_GPU_FALLBACK = 2,
    WARNCODE_LAST = WARNCODE_GPU_FALLBACK
};

class ErrorRecord {
public:
    int error_code = 0;
    int warning_code = 0;
    // where it happened, outermost first
    std::vector<std::string> context_texts;

    ErrorRecord() = default;

    // A record holding an error code and no context.
    ErrorRecord(int code) : error_code(code) {}

    // A successful record whose only context text is the operation's name.
    explicit ErrorRecord(std::string context) { context_texts.push_back(std::move(context)); }

    // A record without codes copies as an empty record, whatever texts it holds: a successful
    // result never carries context.
    ErrorRecord(const ErrorRecord& other)
    {
        if (other.error_code || other.warning_code) {
            error_code = other.error_code;
            warning_code = other.warning_code;
            context_texts = other.context_texts;
        }
    }

    ErrorRecord(ErrorRecord&& other) noexcept
    {
        if (other.error_code || other.warning_code) {
            error_code = other.error_code;
            warning_code = other.warning_code;
            context_texts = std::move(other.context_texts);
        }
    }

    ~ErrorRecord() = default;

    // Combination: a record without codes changes nothing; one with codes hands over its codes
    // and appends its context after ours. A record that carries only a warning adds the warning
    // but never clears an error already held, so a failure is not lost by a later warning.
    ErrorRecord& operator+=(const ErrorRecord& other)
    {
        if (!other.error_code && !other.warning_code) return *this;
        take_codes(other);
        if (&other == this) {
            std::vector<std::string> own = context_texts;
            context_texts.insert(context_texts.end(), own.begin(), own.end());
        }
        else {
            context_texts.insert(context_texts.end(), other.context_texts.begin(), other.context_texts.end());
        }
        return *this;
    }

    // Assignment combines exactly as operator+= does (it never replaces the context).
    ErrorRecord& operator=(const ErrorRecord& other)
    {
        if (&other == this) return *this;
        return *this += other;
    }

    ErrorRecord& operator=(ErrorRecord&& other)
    {
        if (&other == this) return *this;
        if (!other.error_code && !other.warning_code) return *this;
        take_codes(other);
        if (context_texts.empty()) context_texts = std::move(other.context_texts);
        else {
            for (auto& text : other.context_texts) context_texts.push_back(std::move(text));
        }
        return *this;
    }

    // Stores an error code; the warning code and the context stay.
    ErrorRecord& operator=(int code)
    {
        error_code = code;
        return *this;
    }

    ErrorRecord& set_error(int code)
    {
        error_code = code;
        return *this;
    }

    // A fallback that still succeeded: the error becomes this warning.
    ErrorRecord& set_warning(int code)
    {
        warning_code = code;
        error_code = 0;
        return *this;
    }

    // Clears both codes and keeps the context, so that a retry's record can replace a failure.
    ErrorRecord& reset_codes()
    {
        error_code = 0;
        warning_code = 0;
        return *this;
    }

    // True for a failure; a warning alone is not one.
    explicit operator bool() const { return error_code != 0; }
    bool operator==(int code) const { return error_code == code; }
    bool operator!=(int code) const { return error_code != code; }
    bool has_warning() const { return warning_code != 0; }

    // The context texts joined by " > ", outermost first.
    std::string info() const
    {
        std::string text;
        for (size_t i = 0; i < context_texts.size(); i++) {
            if (i) text += " > ";
            text += context_texts[i];
        }
        return text;
    }

private:
    void take_codes(const ErrorRecord& other)
    {
        if (other.error_code) error_code = other.error_code;
        warning_code = other.warning_code;
    }
};
