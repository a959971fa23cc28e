/*
 * Fetches pages over HTTPS from one host whose name is resolved once, when the client is
 * constructed. GET and POST both go through request, which builds the URL, pins the connection to
 * the resolved address, runs one blocking libcurl transfer and hands back the body only for a
 * complete reply with status 200. Process-wide test settings, guarded by a mutex, can redirect the
 * requests to a loopback server with its own CA file and timeouts. PlainHostText stands apart and
 * reduces received text to one printable line.
 */
#include "network/HTTPClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <mutex>

#include "network/HTTPTestSettings.h"

namespace {

std::mutex testMutex;
http_test_settings::Settings testSettings;
bool testSettingsOn = false;

http_test_settings::Settings current_test_settings(bool& on)
{
    // Flag and settings are copied under one lock, so a caller gets a matching pair and can use it
    // after the lock is released.
    std::lock_guard<std::mutex> lock(testMutex);
    on = testSettingsOn;
    return testSettings;
}

void global_init()
{
    static std::once_flag once;
    // Threads that make their first requests together wait here until libcurl's global setup has
    // finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The body as it arrives, refused beyond the cap (the transfer then fails).
struct Body {
    std::string text;
    bool tooLong = false;
};

size_t append_body(char* data, size_t size, size_t count, void* user)
{
    Body& body = *static_cast<Body*>(user);
    const size_t bytes = size * count;
    // A chunk that would pass the cap is refused whole, so text never grows beyond
    // MAX_REPLY_BYTES; a body of exactly that size is accepted. Returning fewer bytes than were
    // offered makes libcurl abort the transfer.
    if (body.text.size() + bytes > HTTPClient::MAX_REPLY_BYTES) {
        body.tooLong = true;
        return 0;
    }
    body.text.append(data, bytes);
    return bytes;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto& cancelled = *static_cast<const std::function<bool()>*>(user);
    // A nonzero result makes libcurl abort the transfer; an empty function never cancels.
    return cancelled && cancelled() ? 1 : 0;
}

// A text shorter than the prefix compares unequal, so no length test is needed.
bool starts_with(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// "https://127.x.y.z[:port]/": the only addresses the test settings accept
bool is_loopback_base(const std::string& base)
{
    const std::string scheme = "https://";
    // The prefix test comes first and so guarantees that back() is not called on an empty string.
    if (!starts_with(base, scheme) || base.back() != '/') return false;
    std::string host = base.substr(scheme.size());
    host = host.substr(0, host.find_first_of(":/"));
    in_addr address {};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
    // ntohl brings the first octet to the top byte, so the shift leaves 127 for the whole loopback
    // block. Host names have already failed in inet_pton, which takes only numeric addresses.
    return (ntohl(address.s_addr) >> 24) == 127;
}

} // namespace

namespace http_test_settings {

bool set(const Settings& settings)
{
    // Refused settings leave the earlier ones in force.
    if (!is_loopback_base(settings.baseAddress)) return false;
    std::lock_guard<std::mutex> lock(testMutex);
    testSettings = settings;
    testSettingsOn = true;
    return true;
}

void clear()
{
    std::lock_guard<std::mutex> lock(testMutex);
    testSettings = Settings();
    testSettingsOn = false;
}

} // namespace http_test_settings

HTTPClient::HTTPClient(std::string hostName_) : hostName(std::move(hostName_)) { resolved = get_host_address(hostName); }

bool HTTPClient::get_host_address(const std::string& hostName_)
{
    // The constructor passes hostName itself, which makes this a self-assignment; std::string
    // allows that.
    hostName = hostName_;
    addressText.clear();
    if (hostName.empty()) return false;
    bool testing = false;
    current_test_settings(testing);

    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // under the test settings nothing may ask a name server: only address texts resolve
    if (testing) hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    if (getaddrinfo(hostName.c_str(), "443", &hints, &list) != 0 || !list) return false;

    // Each entry overwrites the one before, so the last IPv4 or IPv6 address in the list is kept.
    // An IPv6 entry that cannot be converted drops any address already found and fails the whole
    // lookup.
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ai_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr, text, sizeof(text));
            addressText = text;
        }
        else if (entry->ai_family == AF_INET6) {
            if (!inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr, text, sizeof(text))) {
                freeaddrinfo(list);
                addressText.clear();
                return false;
            }
            addressText = text;
        }
    }
    freeaddrinfo(list);
    return !addressText.empty();
}

// The scheme alone is 8 characters long, so at least one more must follow it.
bool HTTPClient::is_allowed_url(const std::string& url) { return starts_with(url, "https://") && url.size() > 8; }

std::string HTTPClient::page_url(const std::string& page) const
{
    bool testing = false;
    const http_test_settings::Settings settings = current_test_settings(testing);
    // One leading slash is dropped because both bases below supply their own: "/a/b" and "a/b"
    // give the same URL.
    const std::string path = starts_with(page, "/") ? page.substr(1) : page;
    if (testing) return settings.baseAddress + path;
    return "https://" + hostName + "/" + path;
}

bool HTTPClient::get_request(const std::string& page, std::string& reply, long exchangeTimeout_s)
{
    return request(page, nullptr, reply, exchangeTimeout_s);
}

bool HTTPClient::post_request(const std::string& page, const std::string& body, std::string& reply, long exchangeTimeout_s)
{
    return request(page, &body, reply, exchangeTimeout_s);
}

// Runs one exchange, as a POST when postBody is not null and otherwise as a GET. It blocks until
// the transfer ends, fails or is cancelled, and reply is left untouched on failure.
bool HTTPClient::request(const std::string& page, const std::string* postBody, std::string& reply, long exchangeTimeout_s)
{
    // a request asked after the stop goes nowhere
    if (!resolved || (cancelled && cancelled())) return false;
    const std::string url = page_url(page);
    if (!is_allowed_url(url)) return false;

    bool testing = false;
    const http_test_settings::Settings settings = current_test_settings(testing);

    global_init();
    CURL* curl = curl_easy_init();
    if (!curl) return false;

    Body body;
    curl_slist* headers = nullptr;
    curl_slist* pinned = nullptr;

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Redirects are not followed, so a 301 or 302 reaches the status test below and counts as a
    // failure.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which matters when requests run on several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     testing && settings.connectTimeout_ms > 0 ? settings.connectTimeout_ms : CONNECT_TIMEOUT_S * 1000);
    // This limits the whole exchange, connecting included; libcurl takes 0 as no limit.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     testing && settings.exchangeTimeout_ms > 0 ? settings.exchangeTimeout_ms : exchangeTimeout_s * 1000);
    // This stops a transfer early only when the size is known beforehand; append_body enforces the
    // cap for the rest.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_REPLY_BYTES));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (cancelled) {
        // Progress callbacks are off by default in libcurl, so without this line cancelled would
        // not be polled during the transfer.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancelled);
    }
    if (testing) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.c_str());
    else {
        // the connection goes to the address resolved once, under the host's own name (its
        // certificate is checked against that name)
        const std::string address = addressText.find(':') != std::string::npos ? "[" + addressText + "]" : addressText;
        // An IPv6 address contains colons itself and needs the brackets to be told from the host
        // and port fields. The entry covers port 443, the default that page_url leaves implied.
        const std::string entry = hostName + ":443:" + address;
        pinned = curl_slist_append(pinned, entry.c_str());
        curl_easy_setopt(curl, CURLOPT_RESOLVE, pinned);
    }

    // no "Expect: 100-continue" pause before a long body
    headers = curl_slist_append(headers, "Expect:");
    if (postBody) {
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy this buffer, so the caller's string must stay unchanged until the
        // transfer ends. The explicit size below lets the body contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    }
    else {
        headers = curl_slist_append(headers, "Connection: close");
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    if (result == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

    // libcurl only borrows both lists, so they may be freed no earlier than after the transfer;
    // freeing a null list does nothing.
    curl_slist_free_all(headers);
    curl_slist_free_all(pinned);
    curl_easy_cleanup(curl);

    if (result != CURLE_OK || status != 200 || body.tooLong) return false;
    reply = std::move(body.text);
    return true;
}

// Makes one line of at most maxChars bytes from text: runs of line breaks and tabs become one
// space, while escape sequences and other control characters vanish. "ab\r\n\tc" gives "ab c".
std::string PlainHostText(const std::string& text, size_t maxChars)
{
    std::string plain;
    for (size_t i = 0; i < text.size() && plain.size() < maxChars; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r' || c == '\t') {
            if (!plain.empty() && plain.back() != ' ') plain.push_back(' ');
        }
        else if (c == 0x1b && i + 1 < text.size()) {
            // an escape sequence goes whole: ESC [ parameters final byte; ESC ] (and the other
            // string commands) up to BEL or ESC \; else ESC, its intermediate bytes and a final one
            const char kind = text[++i];
            if (kind == '[') {
                // Stops on the final byte, which the for loop then steps over: in ESC [ 3 1 m the
                // scan ends at m and nothing is kept.
                while (++i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e)) {}
            }
            else if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
                // A string command without a terminator swallows the rest of the text.
                while (++i < text.size() && text[i] != '\x07' && !(text[i] == 0x1b && i + 1 < text.size() && text[i + 1] == '\\')) {}
                if (i < text.size() && text[i] == 0x1b) i++;
            }
            else {
                // intermediate bytes, then the final one
                while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x2f) i++;
            }
        }
        else if (c >= 0x20 && c != 0x7f) plain.push_back(static_cast<char>(c));
    }
    while (!plain.empty() && plain.back() == ' ') plain.pop_back();
    return plain;
}
