// A test-only WebView2Loader.dll: the WebView2 interfaces lumora.exe uses,
// forwarded over a loopback socket to host.mjs, which runs each view as a
// page of a real Chromium. Every callback reaches the program on the thread
// that created the environment, through that thread's message loop (a
// message-only window), never from the socket's reader thread.
//
// Protocol: one JSON text per line. The DLL sends operations ({"op", "id"
// when it waits for a reply, "view"}); the host answers {"re": id, "hr"}
// and sends events ({"ev", "view"}).

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview2_uuids.hpp"
#include "webview2_defaults.hpp"

using nlohmann::json;

namespace webview2_stand_in {
namespace {

// Posted to the message-only window each time the reader thread queues a line from the host. The
// window procedure then drains the queue on the program's thread.
constexpr UINT wm_host = WM_APP + 1;
// Returned by view and controller operations once the view is closed.
const HRESULT invalid_state = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Null and empty input both give an empty string. The first call measures the text including its
// terminator, and the resize after the copy trims that terminator.
std::string utf8(LPCWSTR text) {
    if (text == nullptr || *text == L'\0') return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size) - 1);
    return out;
}

// The length is passed explicitly, so no terminator is counted or written.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// COM out-strings must be CoTaskMemAlloc'd and null-terminated; the caller frees them with
// CoTaskMemFree. A null out pointer gives E_POINTER.
HRESULT co_string(const std::string& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    const std::wstring w = wide(text);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
    if (*out == nullptr) return E_OUTOFMEMORY;
    w.copy(*out, w.size());
    (*out)[w.size()] = L'\0';
    return S_OK;
}

// A getter's answer through the caller's pointer.
template <typename T>
HRESULT give(T* out, T value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
}

// The same for an interface, with a reference of the caller's (none for null).
template <typename I, typename Object>
HRESULT give_reference(I** out, Object* object) {
    if (out == nullptr) return E_POINTER;
    // COM getters hand the caller its own reference, hence the AddRef. A null object gives a null
    // result and still S_OK.
    if (object != nullptr) object->AddRef();
    *out = object;
    return S_OK;
}

// Encodes bytes without line breaks so they fit on one JSON line. The first call gets the size
// including the terminating null. The second call reports the written length without it, and the
// resize trims to that length.
std::string base64(const std::string& bytes) {
    if (bytes.empty()) return {};
    DWORD size = 0;
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &size);
    std::string out(size, '\0');
    CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, out.data(), &size);
    out.resize(size);
    return out;
}

// COM identity and reference counting for one interface.
template <typename I>
class Object : public Defaults<I> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(I)) {
            *object = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // The count starts at 1 for the creator, so each new here must be balanced by one Release. The
    // object deletes itself when the count reaches 0.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    // Protected, so objects are destroyed only through Release.
    virtual ~Object() = default;

private:
    std::atomic<ULONG> references_{1};
};

// The handlers added for one event, in order, each with its token.
template <typename Handler>
class Handlers {
public:
    // The list holds a reference on each handler while it is registered. A null handler or token
    // gives E_INVALIDARG.
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (handler == nullptr || token == nullptr) return E_INVALIDARG;
        handler->AddRef();
        // Tokens count up from 1 within this list and are never reused.
        token->value = ++last_;
        list_.emplace_back(token->value, handler);
        return S_OK;
    }
    // An unknown or already removed token is ignored and still gives S_OK.
    HRESULT remove(EventRegistrationToken token) {
        for (auto it = list_.begin(); it != list_.end(); ++it) {
            if (it->first == token.value) {
                it->second->Release();
                list_.erase(it);
                break;
            }
        }
        return S_OK;
    }
    template <typename Sender, typename Args>
    void raise(Sender* sender, Args* args) {
        // A handler may remove itself while it runs.
        auto copy = list_;
        // Each copied handler gets its own reference. A handler removed during the loop, and
        // released by remove, therefore lives until its Invoke returns.
        for (auto& entry : copy) entry.second->AddRef();
        for (auto& entry : copy) {
            // Handlers run in the order they were added, and Invoke's result is ignored.
            entry.second->Invoke(sender, args);
            entry.second->Release();
        }
    }
    ~Handlers() {
        for (auto& entry : list_) entry.second->Release();
    }

private:
    std::vector<std::pair<INT64, Handler*>> list_;
    INT64 last_ = 0;
};

class WebView;

// The connection to the host, and the window through which its messages
// reach the thread that made the environment.
class Host {
public:
    // One connection per process, shared by every environment and view.
    static Host& get() {
        static Host host;
        return host;
    }

    // On the program's thread: connects once. False when no host answers.
    bool connect() {
        // Later calls reuse the connection made by the first successful one.
        if (socket_ != INVALID_SOCKET) return true;
        char port[16] = {};
        // The port comes from an environment variable. Without it there is no host to reach, and
        // the caller reports the runtime as missing.
        if (GetEnvironmentVariableA("WEBVIEW2_STAND_IN_PORT", port, sizeof(port)) == 0) return false;
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
        // Only the loopback address is ever contacted.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (s == INVALID_SOCKET || ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            if (s != INVALID_SOCKET) closesocket(s);
            return false;
        }
        // Turns off Nagle batching so each short JSON line is sent at once.
        const BOOL no_delay = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof(no_delay));
        // The class is registered and the window created on the calling thread. Posted wm_host
        // messages are therefore handled by that thread's message loop, and that loop must run for
        // any callback to arrive.
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"webview2-stand-in";
        RegisterClassW(&window_class);
        // HWND_MESSAGE makes this a message-only window: it is never shown and only receives
        // posted messages.
        window_ = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  window_class.hInstance, nullptr);
        // From here on, connect() treats the connection as made.
        socket_ = s;
        // The reader thread runs in this DLL until the process ends: a
        // FreeLibrary must not unmap it.
        HMODULE self = nullptr;
        // Passing the address of a function in this DLL picks out the module that gets pinned.
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(&Host::get), &self);
        // Detached. The thread reads until the connection ends, then queues hostGone and exits.
        std::thread(&Host::read, this).detach();
        return true;
    }

    // Each message goes out as one newline-terminated line. The mutex keeps lines from different
    // threads from interleaving, and the loop finishes partial sends. A send that returns 0 or an
    // error ends the write.
    void send(json message) {
        const std::string line = message.dump() + "\n";
        std::lock_guard lock(send_mutex_);
        size_t sent = 0;
        while (sent < line.size()) {
            const int n = ::send(socket_, line.data() + sent, static_cast<int>(line.size() - sent), 0);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    // Sends an operation whose reply `done` gets on the program's thread.
    void call(json message, std::function<void(const json&)> done) {
        // Ids count up from 1. dispatch matches each id against the host's re field, runs its
        // callback once and removes it.
        const std::int64_t id = ++last_id_;
        pending_[id] = std::move(done);
        message["id"] = id;
        send(std::move(message));
    }

    // Views register themselves here in their constructor and remove themselves in their
    // destructor. The map holds no reference on them.
    void add_view(std::int64_t id, WebView* view) { views_[id] = view; }
    void remove_view(std::int64_t id) { views_.erase(id); }

private:
    // The reader thread: lines go to the queue, the window is woken.
    void read() {
        std::string buffer;
        char chunk[65536];
        for (;;) {
            // A line can span several recv chunks. The buffer keeps a partial line until its
            // newline arrives, and a final partial line with no newline is never pushed.
            const int n = recv(socket_, chunk, sizeof(chunk), 0);
            if (n <= 0) break;
            buffer.append(chunk, static_cast<size_t>(n));
            size_t end;
            while ((end = buffer.find('\n')) != std::string::npos) {
                push(buffer.substr(0, end));
                buffer.erase(0, end + 1);
            }
        }
        // When the connection ends or fails, a hostGone event is queued, so the program's thread
        // learns of it like any other host event.
        push(R"({"ev":"hostGone"})");
    }
    void push(std::string line) {
        {
            std::lock_guard lock(queue_mutex_);
            queue_.push_back(std::move(line));
        }
        // Posting does not wait for the program's thread. Several posts for lines already drained
        // are harmless: a later drain finds the queue empty and returns.
        PostMessageW(window_, wm_host, 0, 0);
    }

    // Static because Win32 needs a plain function. It reaches the single Host through get().
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == wm_host) {
            get().drain();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    // The lock is held only while one line is taken. A dispatch that sends or calls therefore
    // never runs under the queue mutex, and the reader thread can keep queueing meanwhile.
    void drain() {
        for (;;) {
            std::string line;
            {
                std::lock_guard lock(queue_mutex_);
                if (queue_.empty()) return;
                line = std::move(queue_.front());
                queue_.pop_front();
            }
            // With exceptions off, bad JSON gives a discarded value, and that line is skipped.
            json message = json::parse(line, nullptr, false);
            if (!message.is_discarded()) dispatch(message);
        }
    }

    void dispatch(const json& message);

    SOCKET socket_ = INVALID_SOCKET;
    HWND window_ = nullptr;
    std::mutex send_mutex_;
    std::mutex queue_mutex_;
    std::deque<std::string> queue_;
    std::int64_t last_id_ = 0;
    // Reply callbacks by call id, each run at most once.
    std::map<std::int64_t, std::function<void(const json&)>> pending_;
    // Non-owning pointers to live views, keyed by the id the host gave them.
    std::map<std::int64_t, WebView*> views_;
};

class Settings final : public Object<ICoreWebView2Settings> {
public:
    // Public because WebView reads it directly. When it is off, messages are dropped in both
    // directions.
    BOOL web_messages = TRUE;

// Each flag gets a getter and a setter over a BOOL field. In this file only IsWebMessageEnabled is
// read by other code; the other flags are only stored and returned.
#define STAND_IN_FLAG(Name, field)                                                            \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { return give(value, field); } \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                               \
        field = value;                                                                        \
        return S_OK;                                                                          \
    }
    STAND_IN_FLAG(IsWebMessageEnabled, web_messages)
    STAND_IN_FLAG(IsScriptEnabled, scripts_)
    STAND_IN_FLAG(AreDefaultScriptDialogsEnabled, dialogs_)
    STAND_IN_FLAG(IsStatusBarEnabled, status_bar_)
    STAND_IN_FLAG(AreDevToolsEnabled, dev_tools_)
    STAND_IN_FLAG(AreDefaultContextMenusEnabled, context_menus_)
    STAND_IN_FLAG(AreHostObjectsAllowed, host_objects_)
    STAND_IN_FLAG(IsZoomControlEnabled, zoom_control_)
#undef STAND_IN_FLAG

private:
    // Every flag starts enabled.
    BOOL scripts_ = TRUE, dialogs_ = TRUE, status_bar_ = TRUE, dev_tools_ = TRUE, context_menus_ = TRUE,
         host_objects_ = TRUE, zoom_control_ = TRUE;
};

class Response final : public Object<ICoreWebView2WebResourceResponse> {
public:
    // Holds its own reference on the content stream, if there is one, for its whole lifetime.
    Response(IStream* content, int status, std::string reason, std::string headers)
        : content_(content), status_(status), reason_(std::move(reason)), headers_(std::move(headers)) {
        if (content_ != nullptr) content_->AddRef();
    }
    ~Response() override {
        if (content_ != nullptr) content_->Release();
    }

    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return give_reference(content, content_); }
    // AddRef comes before Release, so setting the same stream again cannot free it in between.
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
        if (content != nullptr) content->AddRef();
        if (content_ != nullptr) content_->Release();
        content_ = content;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override { return give(status, status_); }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
        status_ = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return co_string(reason_, reason); }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
        reason_ = utf8(reason);
        return S_OK;
    }

    // What the host serves: the status, the headers as given and the
    // content read from its stream's current position.
    json to_json() const {
        // Reads from the stream's current position to the end in 64 KiB chunks. A failed Read ends
        // the loop, keeping what was read so far.
        std::string body;
        if (content_ != nullptr) {
            char chunk[65536];
            ULONG read = 0;
            while (SUCCEEDED(content_->Read(chunk, sizeof(chunk), &read)) && read > 0) {
                body.append(chunk, read);
            }
        }
        // The body is base64 so binary content survives the JSON line. The headers go as the
        // single string the program passed.
        return json{{"status", status_}, {"reason", reason_}, {"headers", headers_}, {"body", base64(body)}};
    }

private:
    IStream* content_;
    int status_;
    std::string reason_;
    std::string headers_;
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
public:
    Request(std::string uri, std::string method) : uri_(std::move(uri)), method_(std::move(method)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_string(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return co_string(method_, method); }

private:
    std::string uri_;
    std::string method_;
};

class ResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    // Takes over the caller's one reference to request; the destructor releases it.
    ResourceRequestedArgs(Request* request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
        : request_(request), context_(context) {}
    ~ResourceRequestedArgs() override {
        request_->Release();
        if (response_ != nullptr) response_->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        return give_reference(request, request_);
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
        return give_reference(response, response_);
    }
    // Only responses made by this environment's CreateWebResourceResponse.
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        if (response != nullptr) response->AddRef();
        if (response_ != nullptr) response_->Release();
        // Kept as a Response so request() can serialise it with to_json.
        response_ = static_cast<Response*>(response);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        return give(context, context_);
    }
    Response* response() const { return response_; }

private:
    Request* request_;
    Response* response_ = nullptr;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
public:
    // Built from the host's navigationStarting event. cancel_ starts FALSE, so the navigation goes
    // ahead unless a handler sets Cancel.
    NavigationStartingArgs(std::string uri, bool user, bool redirected, UINT64 id)
        : uri_(std::move(uri)), user_(user), redirected_(redirected), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_string(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { return give(user, user_); }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override { return give(redirected, redirected_); }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return give(cancel, cancel_); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id, id_); }
    // Read after all handlers have run, and sent back to the host with the navigation id.
    bool cancelled() const { return cancel_ != FALSE; }

private:
    std::string uri_;
    BOOL user_, redirected_;
    UINT64 id_;
    BOOL cancel_ = FALSE;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowArgs(std::string uri, bool user) : uri_(std::move(uri)), user_(user) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_string(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { return give(user, user_); }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return give(handled, handled_); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    bool handled() const { return handled_ != FALSE; }

private:
    std::string uri_;
    BOOL user_;
    BOOL handled_ = FALSE;
};

class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    // source is the sender's document uri. json_text is the posted message as JSON text.
    WebMessageArgs(std::string source, std::string json_text) : source_(std::move(source)), json_(std::move(json_text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return co_string(source_, source); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override { return co_string(json_, value); }
    // E_INVALIDARG unless the page posted a string.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        if (value == nullptr) return E_POINTER;
        *value = nullptr;
        // A string posted by the page arrives as a JSON string literal and is unquoted here.
        // Numbers, objects and bad JSON give E_INVALIDARG, with the output left null.
        const json message = json::parse(json_, nullptr, false);
        if (!message.is_string()) return E_INVALIDARG;
        return co_string(message.get<std::string>(), value);
    }

private:
    std::string source_;
    std::string json_;
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        return give(kind, kind_);
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// `pattern` of AddWebResourceRequestedFilter: `*` stands for any text.
bool wildcard_match(const char* pattern, const char* text) {
    // An empty pattern needs empty text. A star first tries to match nothing, then consumes one
    // character and tries again. For example, a*c matches abbc: the star takes both b's and c
    // matches c.
    if (*pattern == '\0') return *text == '\0';
    if (*pattern == '*') return wildcard_match(pattern + 1, text) || (*text != '\0' && wildcard_match(pattern, text + 1));
    return *text != '\0' && *pattern == *text && wildcard_match(pattern + 1, text + 1);
}

// Maps the host's resource type names to WebView2 contexts. An unknown type becomes OTHER, which
// only an ALL or OTHER filter matches.
COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_of(const std::string& type) {
    static const std::map<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> contexts{
        {"document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
        {"stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
        {"image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
        {"media", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA},
        {"font", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
        {"script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
        {"xhr", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST},
        {"fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
        {"manifest", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST},
    };
    const auto found = contexts.find(type);
    return found != contexts.end() ? found->second : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

class WebView final : public Object<ICoreWebView2> {
public:
    // Registers with the host under the id the host gave, so events for that id reach this view.
    explicit WebView(std::int64_t id) : id_(id), settings_(new Settings()) { Host::get().add_view(id_, this); }
    ~WebView() override {
        // After unregistering, events for this id fall to Host::dispatch's fallback answers.
        Host::get().remove_view(id_);
        settings_->Release();
    }

    // close is sent to the host once; later calls do nothing. A closed view refuses further
    // operations with invalid_state and receives no more events.
    void close() {
        if (!closed_) {
            closed_ = true;
            Host::get().send({{"op", "close"}, {"view", id_}});
        }
    }
    bool closed() const { return closed_; }
    std::int64_t id() const { return id_; }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        return give_reference(settings, settings_);
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return co_string(source_, uri); }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (closed_) return invalid_state;
        // The source changes at once, before the host has loaded anything.
        source_ = utf8(uri);
        Host::get().send({{"op", "navigate"}, {"view", id_}, {"uri", source_}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        if (closed_) return invalid_state;
        // The handler's reference is held until the host's reply arrives. A reply without hr
        // counts as E_FAIL.
        if (handler != nullptr) handler->AddRef();
        Host::get().call({{"op", "initScript"}, {"view", id_}, {"script", utf8(script)}}, [handler](const json& reply) {
            if (handler == nullptr) return;
            // The script id comes from the host's reply, and is empty when absent.
            handler->Invoke(reply.value("hr", E_FAIL), wide(reply.value("scriptId", "")).c_str());
            handler->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        if (closed_) return invalid_state;
        if (handler != nullptr) handler->AddRef();
        Host::get().call({{"op", "execute"}, {"view", id_}, {"script", utf8(script)}}, [handler](const json& reply) {
            if (handler == nullptr) return;
            // The script's result arrives as JSON text; it is null when absent.
            handler->Invoke(reply.value("hr", E_FAIL), wide(reply.value("json", "null")).c_str());
            handler->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        // The text is sent as its JSON encoding, so the page receives a string.
        return post(json(utf8(text)).dump());
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR text) override {
        // Invalid JSON is refused with E_INVALIDARG. Valid JSON is re-dumped in compact form.
        const json message = json::parse(utf8(text), nullptr, false);
        if (message.is_discarded()) return E_INVALIDARG;
        return post(message.dump());
    }

    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                            const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        // Every filter is checked against each request; duplicates are kept.
        filters_.emplace_back(utf8(uri), context);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                               const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        // Removes the first filter equal in both uri and context. If none matches, the result is
        // ERROR_NOT_FOUND.
        for (auto it = filters_.begin(); it != filters_.end(); ++it) {
            if (it->first == utf8(uri) && it->second == context) {
                filters_.erase(it);
                return S_OK;
            }
        }
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }

// Each event gets add_ and remove_ methods over its own Handlers list.
#define STAND_IN_EVENT(Name, Handler, list)                                                        \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
        return list.add(handler, token);                                                           \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override { return list.remove(token); }
    STAND_IN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_starting_)
    STAND_IN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_)
    STAND_IN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, web_message_)
    STAND_IN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, resource_requested_)
    STAND_IN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed_)
#undef STAND_IN_EVENT

    // Events from the host, on the program's thread.
    void event(const std::string& name, const json& message) {
        AddRef();  // a handler may let go of the view
        if (name == "request") {
            request(message);
        } else if (name == "navigationStarting") {
            // nid is the host's navigation id. It is sent back with the handlers' cancel decision,
            // and is 0 when absent.
            auto* args = new NavigationStartingArgs(message.value("uri", ""), message.value("user", false),
                                                    message.value("redirected", false), message.value("nid", 0ull));
            navigation_starting_.raise(static_cast<ICoreWebView2*>(this), args);
            Host::get().send({{"op", "navigation"}, {"nid", message.value("nid", 0)}, {"cancel", args->cancelled()}});
            args->Release();
        } else if (name == "newWindow") {
            auto* args = new NewWindowArgs(message.value("uri", ""), message.value("user", false));
            new_window_.raise(static_cast<ICoreWebView2*>(this), args);
            args->Release();
        } else if (name == "message") {
            // With web messages off, messages from the page are dropped without raising the event.
            if (settings_->web_messages) {
                auto* args = new WebMessageArgs(message.value("source", ""), message.value("json", "null"));
                web_message_.raise(static_cast<ICoreWebView2*>(this), args);
                args->Release();
            }
        } else if (name == "processFailed") {
            // The kind arrives as a number and is 0 when absent.
            process_failed(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(message.value("kind", 0)));
        }
        // Balances the AddRef above. This may delete the view if a handler released its other
        // references.
        Release();
    }

    // Public so Host::dispatch can raise it on every open view when the host goes away.
    void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
        auto* args = new ProcessFailedArgs(kind);
        process_failed_.raise(static_cast<ICoreWebView2*>(this), args);
        args->Release();
    }

private:
    // Both post methods end here. A closed view gives invalid_state and disabled web messages give
    // E_INVALIDARG.
    HRESULT post(std::string message_json) {
        if (closed_) return invalid_state;
        if (!settings_->web_messages) return E_INVALIDARG;
        Host::get().send({{"op", "post"}, {"view", id_}, {"json", std::move(message_json)}});
        return S_OK;
    }

    // A request of a document of this view, answered by the handlers when a
    // filter matches; with no response the request fails (a custom scheme
    // has no network to fall back to).
    void request(const json& message) {
        const std::string uri = message.value("uri", "");
        const auto context = context_of(message.value("type", ""));
        bool filtered = false;
        // A request counts when any filter has context ALL or the request's own context, and that
        // filter's pattern matches the whole uri.
        for (const auto& [pattern, filter_context] : filters_) {
            filtered = filtered || ((filter_context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
                                     filter_context == context) &&
                                    wildcard_match(pattern.c_str(), uri.c_str()));
        }
        // Every request is answered under its rid, whether or not a response was set.
        json reply{{"op", "response"}, {"rid", message.value("rid", 0)}};
        if (filtered) {
            // The args take over the new Request's only reference.
            auto* args = new ResourceRequestedArgs(new Request(uri, message.value("method", "GET")), context);
            resource_requested_.raise(static_cast<ICoreWebView2*>(this), args);
            // A response set by any handler is serialised into the reply. Without one the reply
            // has no response field and the request fails.
            if (args->response() != nullptr) reply["response"] = args->response()->to_json();
            args->Release();
        }
        Host::get().send(std::move(reply));
    }

    std::int64_t id_;
    Settings* settings_;
    bool closed_ = false;
    std::string source_ = "about:blank";
    std::vector<std::pair<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters_;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource_requested_;
    Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
};

class Controller final : public Object<ICoreWebView2Controller> {
public:
    // Takes over the new view's creation reference. The destructor closes the view and releases
    // it.
    Controller(HWND parent, WebView* view) : parent_(parent), view_(view) {}
    ~Controller() override {
        view_->close();
        view_->Release();
    }

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        if (view == nullptr) return E_POINTER;
        // A closed view is no longer handed out.
        if (view_->closed()) return invalid_state;
        view_->AddRef();
        *view = view_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        view_->close();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override { return give(visible, visible_); }
    // The visibility is stored for the getter and sent to the host. visible_ starts TRUE.
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        if (view_->closed()) return invalid_state;
        visible_ = visible;
        Host::get().send({{"op", "visible"}, {"view", view_->id()}, {"visible", visible != FALSE}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override { return give(bounds, bounds_); }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        if (view_->closed()) return invalid_state;
        bounds_ = bounds;
        // Bounds are sent as origin and size. A RECT of 10,20,110,70 goes as x 10, y 20, width
        // 100, height 50.
        Host::get().send({{"op", "bounds"},
                          {"view", view_->id()},
                          {"x", bounds.left},
                          {"y", bounds.top},
                          {"width", bounds.right - bounds.left},
                          {"height", bounds.bottom - bounds.top}});
        return S_OK;
    }
    // The reason is ignored; the host is only told to focus the view.
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        if (view_->closed()) return invalid_state;
        Host::get().send({{"op", "focus"}, {"view", view_->id()}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override { return give(parent, parent_); }

private:
    HWND parent_;
    WebView* view_;
    BOOL visible_ = TRUE;
    RECT bounds_{};
};

class Environment final : public Object<ICoreWebView2Environment> {
public:
    explicit Environment(std::string version) : version_(std::move(version)) {}

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        // The parent must be a live window, and is kept only for get_ParentWindow.
        if (handler == nullptr || !IsWindow(parent)) return E_INVALIDARG;
        handler->AddRef();
        // The host picks the view id in its reply. On failure the handler gets the code and no
        // controller.
        Host::get().call({{"op", "controller"}}, [parent, handler](const json& reply) {
            const HRESULT code = reply.value("hr", E_FAIL);
            if (FAILED(code)) {
                handler->Invoke(code, nullptr);
            } else {
                auto* controller = new Controller(parent, new WebView(reply.value("view", 0)));
                handler->Invoke(S_OK, controller);
                // This Release drops the creation reference. A controller the handler did not keep
                // is destroyed here and closes its view.
                controller->Release();
            }
            handler->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        if (response == nullptr) return E_POINTER;
        *response = new Response(content, status, utf8(reason), utf8(headers));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override { return co_string(version_, version); }

private:
    std::string version_;
};

void Host::dispatch(const json& message) {
    // A message with re is a reply. Its pending callback runs once and is removed, and an unknown
    // id is ignored.
    if (message.contains("re")) {
        const auto found = pending_.find(message["re"].get<std::int64_t>());
        if (found != pending_.end()) {
            auto done = std::move(found->second);
            pending_.erase(found);
            done(message);
        }
        return;
    }
    const std::string name = message.value("ev", "");
    if (name == "hostGone") {
        // As if the browser process had exited.
        auto views = views_;
        for (auto& [id, view] : views) {
            if (views_.count(id) != 0 && !view->closed()) {
                view->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
            }
        }
        return;
    }
    const auto view = views_.find(message.value("view", std::int64_t{-1}));
    if (view != views_.end() && !view->second->closed()) {
        view->second->event(name, message);
    } else if (name == "request") {
        send({{"op", "response"}, {"rid", message.value("rid", 0)}});
    } else if (name == "navigationStarting") {
        send({{"op", "navigation"}, {"nid", message.value("nid", 0)}, {"cancel", true}});
    }
}

// The custom schemes the program registers (ICoreWebView2EnvironmentOptions4).
json custom_schemes(ICoreWebView2EnvironmentOptions* options) {
    // Gives an empty list when there are no options or when they lack the custom-scheme interface.
    json schemes = json::array();
    ICoreWebView2EnvironmentOptions4* options4 = nullptr;
    if (options == nullptr ||
        FAILED(options->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions4), reinterpret_cast<void**>(&options4)))) {
        return schemes;
    }
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
    if (SUCCEEDED(options4->GetCustomSchemeRegistrations(&count, &registrations))) {
        for (UINT32 i = 0; i < count; ++i) {
            LPWSTR name = nullptr;
            BOOL secure = FALSE, authority = FALSE;
            // Each registration's name and its secure and authority flags go to the host. The name
            // string and each registration are freed here, then the array itself.
            registrations[i]->get_SchemeName(&name);
            registrations[i]->get_TreatAsSecure(&secure);
            registrations[i]->get_HasAuthorityComponent(&authority);
            schemes.push_back({{"scheme", utf8(name)}, {"secure", secure != FALSE}, {"authority", authority != FALSE}});
            CoTaskMemFree(name);
            registrations[i]->Release();
        }
        CoTaskMemFree(registrations);
    }
    options4->Release();
    return schemes;
}

}  // namespace
}  // namespace webview2_stand_in

using namespace webview2_stand_in;

// As the real loader: no runtime (here: no host to reach) is
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), returned at once.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    (void)browser_folder;
    // The handler is required. browser_folder is not used.
    if (handler == nullptr) return E_POINTER;
    // connect also creates the message window on this thread, so replies and events arrive through
    // this thread's message loop.
    if (!Host::get().connect()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    handler->AddRef();
    // The user data folder and custom schemes go to the host with the request. The handler's
    // reference is held until the reply.
    Host::get().call({{"op", "environment"}, {"userDataFolder", utf8(user_data_folder)}, {"schemes", custom_schemes(options)}},
                     [handler](const json& reply) {
                         const HRESULT code = reply.value("hr", E_FAIL);
                         if (FAILED(code)) {
                             handler->Invoke(code, nullptr);
                         } else {
                             auto* environment = new Environment(reply.value("version", ""));
                             handler->Invoke(S_OK, environment);
                             // Drops the creation reference; the environment lives on only if the
                             // handler kept one.
                             environment->Release();
                         }
                         handler->Release();
                     });
    return S_OK;
}
