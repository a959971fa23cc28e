#pragma once

// The settings through which the tests point HTTPClient at a local HTTPS server. Only code
// calls them (no command, file or environment variable reaches them), and the address must be
// an https address on the loopback 127.0.0.0/8.

#include <string>

namespace http_test_settings {

struct Settings {
    // a CA file trusted in place of the system's store (the test server's own certificate)
    std::string caFile;
    // "https://127.0.0.1:<port>/": replaces "https://<host>/" in every request
    std::string baseAddress;
    // time-outs in milliseconds; 0 keeps the client's own
    long connectTimeout_ms = 0;
    long exchangeTimeout_ms = 0;
};

// Sets the settings; false (and nothing set) for an address that is not https on 127.x.x.x.
bool set(const Settings& settings);
// Back to the program's own behaviour.
void clear();

} // namespace http_test_settings
