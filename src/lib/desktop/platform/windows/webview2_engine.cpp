/*
 * Drives WebView2 on Windows. It loads the loader DLL named in the options and creates one
 * environment, registering the app scheme through hand-built COM option objects. It then makes one
 * controller per window, whose view is configured, wired to its page's events and wrapped as a
 * WebView. The engine's state lives in a shared Impl, and every asynchronous completion and event
 * handler holds only a weak_ptr to it, doing nothing once the engine is gone. create_view needs a
 * finished create_environment and otherwise reports E_UNEXPECTED. Requests under the app origin
 * are answered from the embedded page assets by Impl::serve.
 */
#include "desktop/platform/windows/webview2_engine.hpp"

#include <shlwapi.h>

#include "desktop/link_policy.hpp"
#include "desktop/page_assets.hpp"
#include "desktop/page_guard.hpp"
#include "desktop/platform/windows/com.hpp"
#include "text/utf16.hpp"

namespace lumora::desktop {
namespace {

// Takes ownership of a string that WebView2 allocated with CoTaskMemAlloc: it converts the string
// to UTF-8 and then frees it, so each LPWSTR out-parameter the handlers receive must go through
// here once. A null pointer gives an empty string.
std::string take_string(LPWSTR text) {
    if (text == nullptr) {
        return {};
    }
    std::string utf8 = text::from_utf16(text);
    CoTaskMemFree(text);
    return utf8;
}

// Works the other way: it hands WebView2 a string the caller frees with CoTaskMemFree, so the
// string must come from CoTaskMemAlloc and not from new. It reserves size + 1 wide chars (3 chars
// take 8 bytes with a 2-byte wchar_t) and writes the terminator itself, because wstring_view::copy
// adds none. It returns null when allocation fails, and most callers turn that into E_OUTOFMEMORY.
LPWSTR co_string(std::wstring_view text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy != nullptr) {
        text.copy(copy, text.size());
        copy[text.size()] = L'\0';
    }
    return copy;
}

// COM reference counting for the two option objects below.
class RefCounted {
protected:
    ULONG add_ref() { return ++references_; }
    // Deletes the object when the last reference goes. The virtual destructor below makes that
    // delete reach the derived class.
    ULONG release() {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    virtual ~RefCounted() = default;

private:
    // The count starts at 1 for the creator's reference, so a new object is adopted or handed out
    // without an extra AddRef. It is atomic so that concurrent AddRef and Release calls keep the
    // count exact.
    std::atomic<ULONG> references_{1};
};

// lumora://app as a secure origin of its own, so the page's fetch, storage
// and CORS work as they do on Linux.
class SchemeRegistration final : public ICoreWebView2CustomSchemeRegistration, private RefCounted {
public:
    // Answers only for IUnknown and the registration interface, adding the reference that COM
    // requires for the caller. Any other interface id gets null and E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == __uuidof(IUnknown) || riid == __uuidof(ICoreWebView2CustomSchemeRegistration)) {
            *object = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
        *name = co_string(text::to_utf16(app_scheme));
        return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
        *secure = TRUE;
        return S_OK;
    }
    // The registration is fixed: every setter refuses with E_NOTIMPL and the getters report
    // built-in values.
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
    // Exactly one allowed origin, app_origin. Both the one-element array from CoTaskMemAlloc and
    // the string in it are for the caller to free.
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
        if (*origins == nullptr) {
            return E_OUTOFMEMORY;
        }
        (*origins)[0] = co_string(text::to_utf16(app_origin));
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
    // TRUE: URIs of this scheme carry an authority (host) part, which gives them a host-based
    // origin.
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
        *has = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }
};

// Options given to CreateCoreWebView2EnvironmentWithOptions: no extra arguments or language, a
// target version fixed at build time, no single sign-on, and, through the fourth interface, the
// one custom scheme registration.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4,
                                 private RefCounted {
public:
    // One object with two interfaces: each interface id gets the matching base-class pointer,
    // because the two vtables sit at different addresses in the object. IUnknown maps to the
    // first.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == __uuidof(IUnknown) || riid == __uuidof(ICoreWebView2EnvironmentOptions)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        } else if (riid == __uuidof(ICoreWebView2EnvironmentOptions4)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return empty(value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return empty(value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
    // LUMORA_WEBVIEW2_TARGET_VERSION is read at build time and must be a wide string, since
    // co_string takes a wstring_view.
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        *value = co_string(LUMORA_WEBVIEW2_TARGET_VERSION);
        return *value != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

    // Each call builds a new SchemeRegistration, whose initial reference passes to the caller
    // together with the one-element array from CoTaskMemAlloc.
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
        *registrations = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (*registrations == nullptr) {
            return E_OUTOFMEMORY;
        }
        (*registrations)[0] = new SchemeRegistration();
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32,
                                                           ICoreWebView2CustomSchemeRegistration**) override {
        return E_NOTIMPL;
    }

private:
    // The getters with nothing to report return an allocated empty string rather than null.
    static HRESULT empty(LPWSTR* value) {
        *value = co_string(L"");
        return *value != nullptr ? S_OK : E_OUTOFMEMORY;
    }
};

}  // namespace

// State shared by the engine and its outstanding callbacks: the engine holds it through
// shared_ptr, and the callbacks through weak_ptr.
struct Webview2Engine::Impl {
    Webview2EngineOptions options;
    HMODULE loader = nullptr;
    com::Ptr<ICoreWebView2Environment> environment;
    // Built once in the constructor and appended after Content-Type on every 200 response. It
    // starts with CRLF so that it joins as further header lines.
    std::wstring response_headers_suffix;

    // The environment is released before the loader DLL is unloaded, so no reference outlives the
    // library it came through.
    ~Impl() {
        environment.reset();
        if (loader != nullptr) {
            FreeLibrary(loader);
        }
    }

    // Maps a request URI to an embedded asset. page_guard::served_path picks the path, where
    // nullopt rejects the URI, and find_page_asset looks it up; if either step fails the answer is
    // a bodiless 404. A found asset is sent as a memory stream with headers such as "Content-Type:
    // text/html\r\nContent-Security-Policy: ...\r\nX-Content-Type-Options: nosniff". If
    // CreateWebResourceResponse fails, the result is null.
    com::Ptr<ICoreWebView2WebResourceResponse> serve(const std::string& uri) {
        com::Ptr<ICoreWebView2WebResourceResponse> response;
        const auto path = page_guard::served_path(uri);
        const auto asset = path ? find_page_asset(*path) : std::nullopt;
        if (!asset) {
            environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.put());
            return response;
        }
        // SHCreateMemStream returns with one reference already taken, so adopt takes it without
        // adding another.
        auto stream = com::Ptr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->bytes.data()),
                                                                 static_cast<UINT>(asset->bytes.size())));
        const std::wstring headers = L"Content-Type: " + text::to_utf16(asset->content_type) + response_headers_suffix;
        environment->CreateWebResourceResponse(stream.get(), 200, L"OK", headers.c_str(), response.put());
        return response;
    }
};

namespace {

// One window's view: the controller and its web view, with the page's
// events wired to them.
class Webview2View final : public WebView {
public:
    // Keeps the controller and view references, and the window so that the view can be sized to
    // its client area.
    Webview2View(HWND window, com::Ptr<ICoreWebView2Controller> controller, com::Ptr<ICoreWebView2> view)
        : window_(window), controller_(std::move(controller)), view_(std::move(view)) {}
    // Closing the controller tears down the browser view along with this wrapper.
    ~Webview2View() override { controller_->Close(); }

    // Runs without waiting: the completion handler is null, so any error is dropped. ExecuteScript
    // below is called the same way.
    void add_script_at_document_start(const std::string& script) override {
        view_->AddScriptToExecuteOnDocumentCreated(text::to_utf16(script).c_str(), nullptr);
    }
    void navigate(const std::string& uri) override { view_->Navigate(text::to_utf16(uri).c_str()); }
    void execute_script(const std::string& script) override {
        view_->ExecuteScript(text::to_utf16(script).c_str(), nullptr);
    }
    void post_string(const std::string& text) override { view_->PostWebMessageAsString(text::to_utf16(text).c_str()); }
    void set_visible(bool visible) override { controller_->put_IsVisible(visible ? TRUE : FALSE); }
    void take_focus() override { controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }
    // The bounds are the window's client rectangle in its own coordinates, with its origin at 0,0.
    void fit_to_window() override {
        RECT bounds{};
        GetClientRect(window_, &bounds);
        controller_->put_Bounds(bounds);
    }

private:
    HWND window_;
    com::Ptr<ICoreWebView2Controller> controller_;
    com::Ptr<ICoreWebView2> view_;
};

// If the settings cannot be read, the view keeps WebView2's defaults.
void configure(ICoreWebView2* view) {
    com::Ptr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view->get_Settings(settings.put()))) {
        // The page reaches the native side by messages only.
        settings->put_AreHostObjectsAllowed(FALSE);
        // Web messages stay on as the page's only channel. Dev tools, default context menus, the
        // status bar and zoom controls are turned off.
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
    }
}

// Registers the view's event handlers. Those handlers capture page by reference, so the page must
// outlive the view. They capture the engine weakly, so resource and process-failure events that
// arrive after the engine is gone are ignored. Every handler returns S_OK and acts only through
// the event args.
void wire(ICoreWebView2* view, WebViewPage& page, const std::shared_ptr<Webview2Engine::Impl>& impl) {
    std::weak_ptr<Webview2Engine::Impl> engine = impl;
    // One token serves every registration and is overwritten each time: the handlers are not
    // removed one by one here.
    EventRegistrationToken token{};
    // Only requests whose URI starts with app_origin followed by "/" reach the resource handler,
    // in every resource context.
    view->AddWebResourceRequestedFilter((text::to_utf16(app_origin) + L"/*").c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view->add_WebResourceRequested(
        com::handler<ICoreWebView2WebResourceRequestedEventHandler>(
            [engine](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                auto live = engine.lock();
                com::Ptr<ICoreWebView2WebResourceRequest> request;
                LPWSTR uri = nullptr;
                // When no response is set, the request is left to WebView2's own handling.
                if (!live || FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(&uri))) {
                    return S_OK;
                }
                // take_string frees uri.
                auto response = live->serve(take_string(uri));
                // serve returns null only when CreateWebResourceResponse failed; in that case
                // nothing is set.
                if (response) {
                    args->put_Response(response.get());
                }
                return S_OK;
            })
            .get(),
        &token);
    view->add_NavigationStarting(com::handler<ICoreWebView2NavigationStartingEventHandler>(
                                     [&page](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                         LPWSTR uri = nullptr;
                                         // A navigation whose URI cannot be read is cancelled
                                         // rather than allowed.
                                         if (FAILED(args->get_Uri(&uri))) {
                                             args->put_Cancel(TRUE);
                                             return S_OK;
                                         }
                                         // The page decides on each navigation, and false cancels
                                         // it.
                                         if (!page.navigation_starting(take_string(uri))) {
                                             args->put_Cancel(TRUE);
                                         }
                                         return S_OK;
                                     })
                                     .get(),
                                 &token);
    // Handled is set before anything else, so the runtime never opens a window of its own, even
    // when reading the args fails. The page hears of a request only when both the URI and the
    // user-initiated flag can be read.
    view->add_NewWindowRequested(com::handler<ICoreWebView2NewWindowRequestedEventHandler>(
                                     [&page](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                         // No window of the page's own, ever.
                                         args->put_Handled(TRUE);
                                         LPWSTR uri = nullptr;
                                         BOOL user = FALSE;
                                         if (SUCCEEDED(args->get_Uri(&uri)) &&
                                             SUCCEEDED(args->get_IsUserInitiated(&user))) {
                                             page.new_window_requested(take_string(uri), user != FALSE);
                                         }
                                         return S_OK;
                                     })
                                     .get(),
                                 &token);
    view->add_WebMessageReceived(com::handler<ICoreWebView2WebMessageReceivedEventHandler>(
                                     [&page](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                         LPWSTR source = nullptr;
                                         LPWSTR text = nullptr;
                                         if (FAILED(args->get_Source(&source))) {
                                             return S_OK;
                                         }
                                         // The sender's origin is passed along with the text so
                                         // that the page can check where the message came from.
                                         const std::string origin = take_string(source);
                                         if (FAILED(args->TryGetWebMessageAsString(&text))) {
                                             return S_OK;  // not a string: not ours
                                         }
                                         page.message_received(origin, take_string(text));
                                         return S_OK;
                                     })
                                     .get(),
                                 &token);
    view->add_ProcessFailed(com::handler<ICoreWebView2ProcessFailedEventHandler>(
                                [engine, label = page.label()](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                    auto live = engine.lock();
                                    if (!live || FAILED(args->get_ProcessFailedKind(&kind))) {
                                        return S_OK;
                                    }
                                    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                                        live->options.process_failed(label, ProcessFailure::browser);
                                    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                                               kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
                                        live->options.process_failed(label, ProcessFailure::renderer);
                                    }
                                    return S_OK;
                                })
                                .get(),
                            &token);
}

}  // namespace

// The suffix is built from options.content_security_policy before options is moved into impl_, so
// the string is read while it still holds its value.
Webview2Engine::Webview2Engine(Webview2EngineOptions options) : impl_(std::make_shared<Impl>()) {
    impl_->response_headers_suffix = L"\r\nContent-Security-Policy: " + text::to_utf16(options.content_security_policy) +
                                     L"\r\nX-Content-Type-Options: nosniff";
    impl_->options = std::move(options);
}

Webview2Engine::~Webview2Engine() = default;

// done receives 0 on success or a failing HRESULT. It is not called if the engine is destroyed
// before the completion arrives. Any previous environment is dropped first. The loader DLL is
// loaded on the first call and kept, so a retry reuses it.
void Webview2Engine::create_environment(std::function<void(std::int32_t code)> done) {
    impl_->environment.reset();
    if (impl_->loader == nullptr) {
        impl_->loader = LoadLibraryW(impl_->options.loader_dll.c_str());
        if (impl_->loader == nullptr) {
            done(HRESULT_FROM_WIN32(GetLastError()));
            return;
        }
    }
    // The function is looked up by name at run time rather than linked, so a missing export comes
    // back through done as an error code.
    auto create = reinterpret_cast<decltype(&CreateCoreWebView2EnvironmentWithOptions)>(
        reinterpret_cast<void*>(GetProcAddress(impl_->loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (create == nullptr) {
        done(HRESULT_FROM_WIN32(GetLastError()));
        return;
    }
    // adopt takes the initial reference that RefCounted sets, so no AddRef is needed.
    auto options = com::Ptr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions());
    std::weak_ptr<Impl> engine = impl_;
    // done is shared so that the completion handler and the synchronous-failure path below call
    // the same callback.
    auto shared_done = std::make_shared<std::function<void(std::int32_t)>>(std::move(done));
    // A null browser folder selects the WebView2 runtime installed on the system. User data goes
    // to the folder in the options.
    const HRESULT started = create(
        nullptr, impl_->options.user_data_folder.c_str(), options.get(),
        com::handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [engine, shared_done](HRESULT code, ICoreWebView2Environment* environment) {
                auto live = engine.lock();
                if (!live) {
                    return S_OK;
                }
                if (SUCCEEDED(code) && environment != nullptr) {
                    // The handler's argument is only borrowed; the AddRef followed by adopt gives
                    // the engine a reference of its own.
                    environment->AddRef();
                    live->environment = com::Ptr<ICoreWebView2Environment>::adopt(environment);
                    (*shared_done)(0);
                } else {
                    (*shared_done)(FAILED(code) ? code : E_UNEXPECTED);
                }
                return S_OK;
            })
            .get());
    // A synchronous failure from create is reported here with its HRESULT.
    if (FAILED(started)) {
        (*shared_done)(started);
    }
}

// Needs an environment from create_environment and a window for the page's label from
// options.window_of; without either it fails at once with E_UNEXPECTED. On completion, settings
// and handlers are put in place before done receives the view, so they are ready before its first
// navigate.
void Webview2Engine::create_view(WebViewPage& page,
                                 std::function<void(std::unique_ptr<WebView> view, std::int32_t code)> done) {
    const HWND window = impl_->options.window_of(page.label());
    if (!impl_->environment || window == nullptr) {
        done(nullptr, E_UNEXPECTED);
        return;
    }
    std::weak_ptr<Impl> engine = impl_;
    auto shared_done = std::make_shared<decltype(done)>(std::move(done));
    const HRESULT started = impl_->environment->CreateCoreWebView2Controller(
        window, com::handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                    [engine, shared_done, window, &page](HRESULT code, ICoreWebView2Controller* created) {
                        auto live = engine.lock();
                        if (!live) {
                            return S_OK;
                        }
                        if (FAILED(code) || created == nullptr) {
                            (*shared_done)(nullptr, FAILED(code) ? code : E_UNEXPECTED);
                            return S_OK;
                        }
                        // The same AddRef-then-adopt pattern as for the environment, because
                        // created is only borrowed.
                        created->AddRef();
                        auto controller = com::Ptr<ICoreWebView2Controller>::adopt(created);
                        com::Ptr<ICoreWebView2> view;
                        // Without its core view the controller is closed and the failure reported,
                        // so no half-made view is left on the window.
                        if (FAILED(controller->get_CoreWebView2(view.put()))) {
                            controller->Close();
                            (*shared_done)(nullptr, E_UNEXPECTED);
                            return S_OK;
                        }
                        configure(view.get());
                        wire(view.get(), page, live);
                        auto web_view = std::make_unique<Webview2View>(window, controller, view);
                        // The new view is sized to the window's client area right away.
                        web_view->fit_to_window();
                        (*shared_done)(std::move(web_view), 0);
                        return S_OK;
                    })
                    .get());
    if (FAILED(started)) {
        (*shared_done)(nullptr, started);
    }
}

}  // namespace lumora::desktop
