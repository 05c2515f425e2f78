// GET over WinHTTP, the Windows counterpart of the libcurl client: the same
// transport rule on every hop, the same limits and the same texts.
//
// Requests run in WinHTTP's asynchronous mode so that the waiting thread
// waits on an event it shares with TransferAbort: abort() closes the
// request handle from its own thread (the GUI thread at quit) and wakes the
// waiter at once, even where a blocked read would only end at its timeout.
#include "lib/update/http_client.hpp"

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

#include "lib/update/platform/windows/windows_text.hpp"
#include "text/utf16.hpp"
#include "lib/update/transport_rule.hpp"
#include "lib/update/url.hpp"

namespace lumora::update {
namespace {

constexpr int max_redirects = 5;
constexpr int connect_timeout_ms = 15'000;
// A transfer that receives nothing for this long counts as stalled.
constexpr int stall_ms = 60'000;
constexpr DWORD read_chunk = 64 * 1024;

using Clock = std::chrono::steady_clock;

// One request as the waiting thread and WinHTTP's callback share it. The
// waiter holds one reference and WinHTTP the other until it reports the
// request handle closing; the read buffer lives here because a read still
// pending at an abort completes into it later.
struct Transfer {
    HANDLE completed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HINTERNET request = nullptr;
    std::atomic<int> references{1};
    DWORD error = 0;
    DWORD bytes = 0;
    std::vector<char> buffer = std::vector<char>(read_chunk);

    ~Transfer() { CloseHandle(completed); }
    void release() {
        if (references.fetch_sub(1) == 1) delete this;
    }
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* transfer = reinterpret_cast<Transfer*>(context);
    if (transfer == nullptr) return;
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        transfer->error = 0;
        SetEvent(transfer->completed);
        break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        transfer->error = 0;
        transfer->bytes = *static_cast<DWORD*>(info);
        SetEvent(transfer->completed);
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        transfer->error = 0;
        transfer->bytes = length;
        SetEvent(transfer->completed);
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        transfer->error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
        SetEvent(transfer->completed);
        break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        transfer->release();
        break;
    default:
        break;
    }
}

struct InternetHandle {
    HINTERNET handle = nullptr;
    ~InternetHandle() {
        if (handle != nullptr) WinHttpCloseHandle(handle);
    }
};

std::string network_error(DWORD code) {
    return "网络错误: " + windows_error_text(code, GetModuleHandleW(L"winhttp.dll"));
}

// The parts of a URL WinHTTP asks for separately.
struct Target {
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // with the query
    bool secure = false;
};

std::optional<Target> split(const std::string& url) {
    const std::wstring wide = text::to_utf16(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return std::nullopt;
    Target target;
    target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    target.port = parts.nPort;
    target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo != nullptr) {
        // The fragment stays on this side, as with any HTTP client.
        std::wstring extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        target.path += extra.substr(0, extra.find(L'#'));
    }
    if (target.path.empty()) target.path = L"/";
    target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return target;
}

// One request and its reply; `location` receives a redirect's target.
class Exchange {
public:
    Exchange(const HttpRequest& request, std::optional<Clock::time_point> deadline)
        : request_(request), deadline_(deadline), transfer_(new Transfer) {}

    ~Exchange() {
        if (transfer_->request != nullptr) {
            // abort() may have closed the handle already; then it is not ours.
            const bool ours = request_.abort == nullptr || request_.abort->leave(transfer_);
            if (ours) WinHttpCloseHandle(transfer_->request);
        }
        transfer_->release();
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    Result<HttpResponse> run(const ParsedUrl& url, std::string* location) {
        const auto target = split(url.text);
        if (!target) return fail(network_error(GetLastError()));
        const std::wstring agent = text::to_utf16(request_.user_agent);
        // A proxy cannot reach this machine's loopback.
        const bool loopback = is_loopback_host(url.host);
        session_.handle = WinHttpOpen(agent.c_str(),
                                      loopback ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (session_.handle == nullptr && !loopback) {
            // Before Windows 8.1 the system's proxy settings are read this way.
            session_.handle = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        }
        if (session_.handle == nullptr) return fail(network_error(GetLastError()));
        WinHttpSetTimeouts(session_.handle, 0, connect_timeout_ms, stall_ms, stall_ms);
        // Compressed replies, as libcurl asks for them; older systems without
        // the option simply receive them uncompressed.
        DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
        WinHttpSetOption(session_.handle, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof(decompression));

        connection_.handle = WinHttpConnect(session_.handle, target->host.c_str(), target->port, 0);
        if (connection_.handle == nullptr) return fail(network_error(GetLastError()));
        HINTERNET request = WinHttpOpenRequest(connection_.handle, L"GET", target->path.c_str(), nullptr,
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                               target->secure ? WINHTTP_FLAG_SECURE : 0);
        if (request == nullptr) return fail(network_error(GetLastError()));
        transfer_->request = request;
        if (request_.abort != nullptr && !request_.abort->enter(transfer_)) {
            WinHttpCloseHandle(request);
            transfer_->request = nullptr;
            return fail(transfer_aborted_error);
        }

        // Every hop is checked by the caller against the transport rule.
        DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof(no_redirects));
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(transfer_);
        WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
        if (WinHttpSetStatusCallback(request, on_status,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK) {
            return fail(network_error(GetLastError()));
        }
        transfer_->references.fetch_add(1);  // released by HANDLE_CLOSING

        const std::wstring headers = text::to_utf16("Accept: " + request_.accept);
        if (!WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                                WINHTTP_NO_REQUEST_DATA, 0, 0, context)) {
            return fail(network_error(GetLastError()));
        }
        if (auto waited = wait(); !waited) return std::move(waited).take_error();
        if (!WinHttpReceiveResponse(request, nullptr)) return fail(network_error(GetLastError()));
        if (auto waited = wait(); !waited) return std::move(waited).take_error();

        HttpResponse response;
        DWORD status = 0;
        DWORD size = sizeof(status);
        if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return fail(network_error(GetLastError()));
        }
        response.status = static_cast<long>(status);
        *location = header(WINHTTP_QUERY_LOCATION);

        while (true) {
            if (!WinHttpQueryDataAvailable(request, nullptr)) return fail(network_error(GetLastError()));
            if (auto waited = wait(); !waited) return std::move(waited).take_error();
            if (transfer_->bytes == 0) return response;
            const DWORD want = std::min<DWORD>(transfer_->bytes, read_chunk);
            if (!WinHttpReadData(request, transfer_->buffer.data(), want, nullptr)) {
                return fail(network_error(GetLastError()));
            }
            if (auto waited = wait(); !waited) return std::move(waited).take_error();
            if (response.body.size() + transfer_->bytes > request_.max_bytes) {
                return fail("响应过大（超过 " + std::to_string(request_.max_bytes) + " 字节）");
            }
            response.body.append(transfer_->buffer.data(), transfer_->bytes);
        }
    }

private:
    // Waits for the operation just started. Fails when it failed, when the
    // transfer was aborted or when the total time is up.
    Status wait() {
        DWORD timeout = INFINITE;
        if (deadline_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
            timeout = static_cast<DWORD>(std::max<long long>(left.count(), 0));
        }
        const DWORD waited = WaitForSingleObject(transfer_->completed, timeout);
        if (request_.abort != nullptr && request_.abort->aborted()) return fail(transfer_aborted_error);
        if (waited == WAIT_TIMEOUT) return fail(network_error(ERROR_WINHTTP_TIMEOUT));
        if (transfer_->error != 0) return fail(network_error(transfer_->error));
        return {};
    }

    std::string header(DWORD which) const {
        DWORD size = 0;
        WinHttpQueryHeaders(transfer_->request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                            WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
        std::wstring text(size / sizeof(wchar_t), L'\0');
        if (!WinHttpQueryHeaders(transfer_->request, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                                 WINHTTP_NO_HEADER_INDEX)) {
            return {};
        }
        text.resize(size / sizeof(wchar_t));
        return text::from_utf16(text);
    }

    const HttpRequest& request_;
    std::optional<Clock::time_point> deadline_;
    Transfer* transfer_;
    // Closed after the request (members are destroyed after the body of
    // ~Exchange, in reverse order).
    InternetHandle session_;
    InternetHandle connection_;
};

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

void TransferAbort::abort() {
    std::lock_guard lock(mutex_);
    aborted_.store(true);
    for (void* waiting : waiting_) {
        auto* transfer = static_cast<Transfer*>(waiting);
        WinHttpCloseHandle(transfer->request);
        SetEvent(transfer->completed);
    }
    waiting_.clear();
}

bool TransferAbort::enter(void* transfer) {
    std::lock_guard lock(mutex_);
    if (aborted_.load()) return false;
    waiting_.push_back(transfer);
    return true;
}

bool TransferAbort::leave(void* transfer) {
    std::lock_guard lock(mutex_);
    return std::erase(waiting_, transfer) > 0;
}

Result<HttpResponse> http_get(const HttpRequest& request) {
    auto target = parse_url(request.url);
    if (!target) return fail("地址无效: " + target.error());
    std::optional<Clock::time_point> deadline;
    if (request.total_timeout_seconds > 0) {
        deadline = Clock::now() + std::chrono::seconds(request.total_timeout_seconds);
    }

    for (int hop = 0; hop <= max_redirects; ++hop) {
        if (auto refusal = transport_refusal(target->scheme, target->host, target->text)) {
            return fail(*refusal);
        }
        std::string location;
        auto response = Exchange(request, deadline).run(*target, &location);
        // An abort between two calls on the request shows as a closed handle.
        if (!response && request.abort != nullptr && request.abort->aborted()) {
            return fail(transfer_aborted_error);
        }
        if (!response || !is_redirect(response->status) || location.empty()) return response;
        auto next = resolve_url(target->text, location);
        if (!next) return fail("重定向地址无效: " + next.error());
        target = std::move(next);
    }
    return fail("重定向次数过多");
}

}  // namespace lumora::update
