/*
 * Runs HTTP GETs through libcurl and follows redirects by hand, one hop at a time. On every hop
 * http_get checks the transport rule, picks the system proxy and uses a fresh easy handle. perform
 * runs each hop on its own multi handle registered with TransferAbort, so abort() can wake a
 * waiting poll from another thread. write_body limits the body to max_bytes.
 */
#include "lib/update/http_client.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "lib/update/platform/linux/system_proxy.hpp"
#include "lib/update/transport_rule.hpp"
#include "lib/update/url.hpp"

namespace lumora::update {
namespace {

// hop runs 0 to 5: the first request plus five redirects, so a sixth redirect status ends in the
// too-many-redirects error.
constexpr int max_redirects = 5;
constexpr long connect_timeout_seconds = 15;
// A transfer slower than 1 byte/s for this long counts as stalled.
constexpr long stall_seconds = 60;

// How long a wait on the network may last before the abort flag is read
// again; abort() also wakes the wait at once.
constexpr int poll_milliseconds = 250;

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// too_large lets http_get tell the size limit apart from other write failures, since both end the
// transfer the same way.
struct Sink {
    std::string* body;
    std::size_t max_bytes;
    bool too_large = false;
};

// Appending exactly up to max_bytes is allowed. With max 1000, a body of 900 and a 200-byte chunk,
// nothing is appended and 0 is returned, which libcurl treats as a write error.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (sink->body->size() + n > sink->max_bytes) {
        sink->too_large = true;
        return 0;  // aborts the transfer
    }
    sink->body->append(data, n);
    return n;
}

// call_once makes the process-wide libcurl setup run only once, even when several threads start
// requests.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only these statuses are followed; others, such as 300 or 304, are returned as the response.
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Runs one transfer on its own multi handle so the wait can be woken from
// another thread.
CURLcode perform(CURL* curl, TransferAbort* abort, bool* aborted) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) return CURLE_OUT_OF_MEMORY;
    // If the transfer was aborted before it could register, it never starts.
    if (abort != nullptr && !abort->enter(multi.get())) {
        *aborted = true;
        return CURLE_ABORTED_BY_CALLBACK;
    }
    curl_multi_add_handle(multi.get(), curl);
    CURLcode result = CURLE_OK;
    int running = 1;
    // Each pass reads the abort flag, advances the transfer, and then sleeps in poll for up to 250
    // ms or until abort() wakes it.
    while (running > 0) {
        if (abort != nullptr && abort->aborted()) {
            *aborted = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        // Polling only while running keeps a finished transfer from waiting another 250 ms.
        if (running > 0) curl_multi_poll(multi.get(), nullptr, 0, poll_milliseconds, nullptr);
    }
    // The transfer's own result is read only if it finished; after an abort or a multi error the
    // code set above stands.
    if (running == 0) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE) result = message->data.result;
        }
    }
    // The easy handle is detached before the multi handle is freed, so http_get can still read its
    // status and Location.
    curl_multi_remove_handle(multi.get(), curl);
    // Unregistering before the multi handle is freed means abort() never wakes a handle that is
    // gone. The shared mutex makes a running abort() finish first.
    if (abort != nullptr) abort->leave(multi.get());
    return result;
}

}  // namespace

// Sets the flag and wakes every registered wait while holding the mutex that enter and leave also
// take.
void TransferAbort::abort() {
    std::lock_guard lock(mutex_);
    aborted_.store(true);
    for (void* multi : waiting_) curl_multi_wakeup(static_cast<CURLM*>(multi));
}

// Refuses once aborted, so a transfer that registers late does not start.
bool TransferAbort::enter(void* multi) {
    std::lock_guard lock(mutex_);
    if (aborted_.load()) return false;
    waiting_.push_back(multi);
    return true;
}

// Returns whether the handle was still registered.
bool TransferAbort::leave(void* multi) {
    std::lock_guard lock(mutex_);
    return std::erase(waiting_, multi) > 0;
}

Result<HttpResponse> http_get(const HttpRequest& request) {
    global_init();
    auto target = parse_url(request.url);
    if (!target) return fail("地址无效: " + target.error());

    for (int hop = 0; hop <= max_redirects; ++hop) {
        // Checked on every hop, so a redirect cannot lead to a target the rule refuses.
        if (auto refusal = transport_refusal(target->scheme, target->host, target->text)) {
            return fail(*refusal);
        }
        // The web view's proxy for this address; a proxy cannot reach this
        // machine's loopback.
        auto proxy = is_loopback_host(target->host) ? Result<std::string>(std::string()) : system_proxy_for(target->text);
        if (!proxy) return fail(proxy.error());
        // A new easy handle for each hop, so no option or state carries over from the previous
        // hop.
        std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        if (!curl) return fail("网络错误: 无法初始化 libcurl");
        // The header list must outlive the transfer; it is freed when this hop ends.
        std::unique_ptr<curl_slist, ListDeleter> headers(
            curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));

        HttpResponse response;
        Sink sink{&response.body, request.max_bytes};
        char error[CURL_ERROR_SIZE] = {};
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, target->text.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // libcurl does not follow redirects itself; the loop does, so each hop passes the checks
        // above.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for timeouts, which matters when transfers run on
        // threads other than the main one.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // An empty string asks for every encoding libcurl supports and decodes replies
        // automatically.
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, request.total_timeout_seconds);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall_seconds);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
        // "" is a direct connection, whatever the environment says: GIO has read it already
        curl_easy_setopt(c, CURLOPT_PROXY, proxy->c_str());

        bool aborted = false;
        const CURLcode rc = perform(c, request.abort, &aborted);
        // An abort is reported first, whatever code libcurl gave for the stopped transfer.
        if (aborted) return fail(transfer_aborted_error);
        // Checked before rc, because the limit shows up as a write error from libcurl.
        if (sink.too_large) {
            return fail("响应过大（超过 " + std::to_string(request.max_bytes) + " 字节）");
        }
        if (rc != CURLE_OK) {
            // libcurl's detailed error buffer is used when it has text; otherwise the generic text
            // for the code.
            return fail(std::string("网络错误: ") + (error[0] ? error : curl_easy_strerror(rc)));
        }
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
        // Any status that is not a redirect, 404 included, goes to the caller to judge.
        if (!is_redirect(response.status)) return response;

        char* location = nullptr;
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
        // A redirect status without a Location header is returned as an ordinary response.
        if (location == nullptr) return response;
        // A relative Location is resolved against the current hop's URL.
        auto next = resolve_url(target->text, location);
        if (!next) return fail("重定向地址无效: " + next.error());
        target = std::move(next);
    }
    return fail("重定向次数过多");
}

}  // namespace lumora::update
