// Error display and the error log.

#include <cstdio>
#include <fstream>

#include "simulation/Simulation.h"

std::string Simulation::DateTimeText(std::time_t time)
{
    static constexpr const char* weekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

    std::tm t{};
    // The blanks match the width of a normal text with a four-digit year, 24 characters, so the
    // column stays aligned.
    if (!localtime_r(&time, &t)) return std::string(24, ' ');
    // the names are English whatever the locale
    char text[64];
    // The double modulo keeps the index inside the table even for a negative field: -1 gives
    // weekday 6.
    std::snprintf(text, sizeof(text), "%.3s %.3s%3d %.2d:%.2d:%.2d %d", weekdays[(t.tm_wday % 7 + 7) % 7], months[(t.tm_mon % 12 + 12) % 12],
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
    return text;
}

void Simulation::PrintAndLogError(ErrorRecord error, std::string text, bool print)
{
    if (print) {
        if (error.warning_code) TD->PrintWarning(text);
        else TD->PrintError(text);
    }

    // The log gets the text even when print is false.
    append_to_log(text);

    // what the error left behind shows at once
    UpdateDisplay();
}

void Simulation::append_to_log(const std::string& text)
{
    if (!log_errors) return;
    bool written = false;
    bool warn = false;
    {
        std::lock_guard<std::mutex> lock(errorLogMutex);
        if (!errorLogFile.empty()) {
            std::ofstream log(errorLogFile, std::ios::app);
            if (log) {
                log << DateTimeText(std::time(nullptr)) << '\n' << text << '\n';
                // Closing flushes the buffer, so a write that fails only then, as on a full disk,
                // is still seen by the test below.
                log.close();
                written = !log.fail();
            }
        }
        // The flag changes under the lock, so only one thread warns; the printing itself waits
        // until the lock is released.
        if (!written && !errorLogWarned) {
            errorLogWarned = true;
            warn = true;
        }
    }
    // said once; the entries that follow still try the file
    if (warn) TD->PrintWarning("WARNING : Could not write to the error log file. Info : " + errorLogFile);
}
