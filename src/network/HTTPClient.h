#pragma once

// HTTPClient: the program's HTTPS client for the maker's web host, on libcurl with OpenSSL.
//
// One client serves one task (an update check, a database exchange): it resolves the host once
// and may then make several requests, each on a connection of its own. Only https addresses are
// used; certificates are checked against the system's store. A request gives the whole reply
// body (as HTTP framed it: Content-Length, chunks or the end of the connection) when the host
// answered with status 200, in any HTTP version; on any failure it returns false and leaves the
// caller's reply text as it was. Nothing is printed here.

#include <cstddef>
#include <functional>
#include <string>

class HTTPClient {
public:
    // the most a reply body may hold; a longer reply fails
    static constexpr size_t MAX_REPLY_BYTES = 64u << 20;
    // time-outs in seconds: to make the connection, and for a whole exchange
    static constexpr long CONNECT_TIMEOUT_S = 10;
    static constexpr long EXCHANGE_TIMEOUT_S = 60;
    // the exchange time-out of the long download (the shared materials table)
    static constexpr long LONG_EXCHANGE_TIMEOUT_S = 300;

    // Stores the host name and resolves it (get_host_address).
    explicit HTTPClient(std::string hostName);

    // Resolves the host name; false when it has no address (every request then fails at once).
    bool get_host_address(const std::string& hostName);
    bool is_resolved() const { return resolved; }
    // the text form of the address found (the last of the resolver's list)
    const std::string& address() const { return addressText; }

    // GET of the page (a path on the host without its leading slash, "version.php").
    bool get_request(const std::string& page, std::string& reply, long exchangeTimeout_s = EXCHANGE_TIMEOUT_S);
    // POST of a form-urlencoded body (sent as given: the caller encodes it) to the page.
    bool post_request(const std::string& page, const std::string& body, std::string& reply,
                      long exchangeTimeout_s = EXCHANGE_TIMEOUT_S);

    // A question asked while a request runs: true ends it at once (as a failure), so that a
    // thread that is asked to stop is not held for the whole time-out.
    void set_cancel(std::function<bool()> cancelled_) { cancelled = std::move(cancelled_); }

    // The https address of a page of this client's host.
    std::string page_url(const std::string& page) const;
    // Whether the address is one this client may request: https only (an http:// or any other
    // address is refused before any connection).
    static bool is_allowed_url(const std::string& url);

private:
    std::string hostName;
    std::string addressText;
    bool resolved = false;
    std::function<bool()> cancelled;

    bool request(const std::string& page, const std::string* body, std::string& reply, long exchangeTimeout_s);
};

// Makes a host text safe to show: control characters (escape sequences included) removed, line
// ends and tabs become blanks, at most maxChars characters of one line.
std::string PlainHostText(const std::string& text, size_t maxChars = 200);
