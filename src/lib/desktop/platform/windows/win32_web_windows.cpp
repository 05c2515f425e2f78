/*
 * Keeps one top-level window per WindowDefinition, found by its label, each holding a WebViewPage
 * that WebViewPages runs on one shared Webview2Engine. The constructor registers the window class
 * and builds the engine, which looks up window handles by label through Impl::find and passes
 * renderer process failures on to the pages. The pages report a missing runtime through
 * Impl::runtime_missing; from then on the main window gets the system's frame and paint draws the
 * error text into it. Every window message goes through Impl::procedure, which finds the Window
 * from GWLP_USERDATA and hands the message to Impl::handle. attach must come before create,
 * because create hands *listener to each new page.
 */
#include "desktop/platform/windows/win32_web_windows.hpp"

#include <dwmapi.h>
#include <shellapi.h>
#include <shellscalingapi.h>

#include <vector>

#include "desktop/content_security_policy.hpp"
#include "desktop/page_bridge_script.hpp"
#include "desktop/platform/windows/runtime_missing_text.hpp"
#include "desktop/platform/windows/web_view_pages.hpp"
#include "desktop/platform/windows/webview2_engine.hpp"
#include "desktop/platform/windows/window_class.hpp"
#include "desktop/window_definitions.hpp"
#include "text/utf16.hpp"

namespace lumora::desktop {

// Passed to page_bridge_script for the page of every window that create makes.
extern const std::string_view win32_bridge_channel;

namespace {

// Registered in the constructor and named again by CreateWindowExW in create.
constexpr wchar_t window_class[] = L"com.lumora.desktop.window";
// WS_CAPTION only so that DWM draws a shadow: WM_NCCALCSIZE gives the page
// the whole window, so no title bar or frame shows.
constexpr DWORD page_style = WS_POPUP | WS_CAPTION | WS_MINIMIZEBOX | WS_SYSMENU;
// Without a page nothing draws a title bar: the system's frame does.
constexpr DWORD message_style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// Converts logical pixels to physical ones, rounding through MulDiv. For example, 400 at 144 dpi
// gives MulDiv(400, 144, 96) = 600.
int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

// Full monitor bounds in physical pixels, plus the effective dpi as a scale, so 120 dpi gives
// 1.25. Only the horizontal dpi feeds the scale, and a failed query falls back to 96, which is a
// scale of 1.0.
MonitorRect monitor_rect(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(monitor, &info);
    UINT dpi_x = USER_DEFAULT_SCREEN_DPI, dpi_y = USER_DEFAULT_SCREEN_DPI;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) {
        dpi_x = USER_DEFAULT_SCREEN_DPI;
    }
    const RECT& r = info.rcMonitor;
    return MonitorRect{r.left, r.top, r.right - r.left, r.bottom - r.top, dpi_x / double(USER_DEFAULT_SCREEN_DPI)};
}

// The shadow DWM gives framed windows: the frame reaches one pixel into the
// page, which draws over it.
void add_shadow(HWND window) {
    const DWMNCRENDERINGPOLICY policy = DWMNCRP_ENABLED;
    DwmSetWindowAttribute(window, DWMWA_NCRENDERING_POLICY, &policy, sizeof(policy));
    const MARGINS margins{1, 1, 1, 1};
    DwmExtendFrameIntoClientArea(window, &margins);
}

// EnumDisplayMonitors callback: `data` is the vector that read_surroundings passes in, and
// returning TRUE keeps the enumeration going over every monitor.
BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    reinterpret_cast<std::vector<MonitorRect>*>(data)->push_back(monitor_rect(monitor));
    return TRUE;
}

// Collects what panel placement needs. The window's scale, its outer size when that size is not
// empty, every monitor, the monitor the window is on (left at its default when it is on none) and
// the primary monitor, which always contains the point (0, 0).
PanelSurroundings read_surroundings(HWND panel) {
    PanelSurroundings s;
    s.window_scale = GetDpiForWindow(panel) / double(USER_DEFAULT_SCREEN_DPI);
    RECT outer{};
    if (GetWindowRect(panel, &outer) && outer.right > outer.left && outer.bottom > outer.top) {
        s.panel_width = static_cast<std::uint32_t>(outer.right - outer.left);
        s.panel_height = static_cast<std::uint32_t>(outer.bottom - outer.top);
    }
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&s.monitors));
    if (HMONITOR monitor = MonitorFromWindow(panel, MONITOR_DEFAULTTONULL)) {
        s.window_monitor = monitor_rect(monitor);
    }
    if (HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)) {
        s.primary_monitor = monitor_rect(primary);
    }
    return s;
}

}  // namespace

// Each Window sits in its own unique_ptr, so its address stays fixed while `windows` grows.
// GWLP_USERDATA and the engine callbacks hold that address.
struct Win32WebWindows::Impl {
    struct Window {
        Impl* impl;
        WindowDefinition definition;
        HWND hwnd = nullptr;
        // Owned by `pages`; create sets it for every window it keeps, which is why show and hide
        // use it without a check.
        WebViewPage* page = nullptr;
    };

    Win32WebWindowsOptions options;
    PageListener* listener = nullptr;
    std::vector<std::unique_ptr<Window>> windows;
    std::unique_ptr<Webview2Engine> engine;
    std::unique_ptr<WebViewPages> pages;
    // Set once the pages report that WebView2 cannot run. From then on, the main window and
    // show_inactive_at act on it.
    std::optional<std::int32_t> missing_code;
    // The message font, built lazily at the window's dpi. WM_DPICHANGED drops it so the next paint
    // rebuilds it, and the destructor deletes it.
    HFONT font = nullptr;

    // Linear search by label; if two windows share a label, the first one added wins, and an
    // unknown label gives null.
    Window* find(std::string_view label) const {
        for (const auto& window : windows) {
            if (window->definition.label == label) {
                return window.get();
            }
        }
        return nullptr;
    }

    // Only the main window is restyled. Its WS_VISIBLE bit is kept, so a hidden window stays
    // hidden.
    void runtime_missing(std::int32_t code) {
        missing_code = code;
        for (const auto& window : windows) {
            if (window->definition.label == main_label) {
                SetWindowLongPtrW(window->hwnd, GWL_STYLE,
                                  message_style | (GetWindowLongPtrW(window->hwnd, GWL_STYLE) & WS_VISIBLE));
                // SWP_FRAMECHANGED sends WM_NCCALCSIZE again, which now goes to the default
                // handling and brings back the system frame. The invalidation makes paint draw the
                // text.
                SetWindowPos(window->hwnd, nullptr, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
                InvalidateRect(window->hwnd, nullptr, TRUE);
            }
        }
    }

    // Every other window only validates its update region here; the class brush has already erased
    // the background.
    void paint(Window& window) {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(window.hwnd, &paint);
        if (missing_code && window.definition.label == main_label) {
            RECT area{};
            GetClientRect(window.hwnd, &area);
            FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
            // A 16 logical pixel margin, which is 24 pixels at 144 dpi.
            const int margin = scaled(16, GetDpiForWindow(window.hwnd));
            InflateRect(&area, -margin, -margin);
            HGDIOBJ old = SelectObject(dc, message_font(window.hwnd));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            const std::wstring text = runtime_missing_text(*missing_code);
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_WORDBREAK | DT_NOPREFIX);
            SelectObject(dc, old);
        }
        EndPaint(window.hwnd, &paint);
    }

    HFONT message_font(HWND hwnd) {
        if (font == nullptr) {
            NONCLIENTMETRICSW metrics{};
            metrics.cbSize = sizeof(metrics);
            SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, GetDpiForWindow(hwnd));
            font = CreateFontIndirectW(&metrics.lfMessageFont);
        }
        return font;
    }

    LRESULT handle(Window& window, UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
        case WM_CLOSE:
            // Windows are never destroyed: a close request hides.
            ShowWindow(window.hwnd, SW_HIDE);
            if (window.page != nullptr) {
                window.page->set_visible(false);
            }
            return 0;
        case WM_SIZE:
            if (window.page != nullptr) {
                window.page->window_resized();
            }
            return 0;
        // Falls through to DefWindowProcW, so activation itself still happens.
        case WM_ACTIVATE:
            if (listener != nullptr) {
                listener->focus_changed(std::string(window.definition.label), LOWORD(wparam) != WA_INACTIVE);
            }
            break;
        case WM_SETFOCUS:
            if (window.page != nullptr) {
                window.page->window_focused();
            }
            return 0;
        case WM_NCCALCSIZE:
            // No frame around a page; the runtime-missing window keeps the
            // system's.
            if (wparam == TRUE && !(missing_code && window.definition.label == main_label)) {
                return 0;
            }
            break;
        case WM_MOUSEACTIVATE:
            // A click on a non-focusable window does not activate it, which matches
            // WS_EX_NOACTIVATE from create.
            if (!window.definition.focusable) {
                return MA_NOACTIVATE;
            }
            break;
        case WM_DPICHANGED: {
            // lparam holds the rectangle Windows suggests for the new dpi, in physical pixels.
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window.hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            if (font != nullptr) {
                DeleteObject(font);
                font = nullptr;
            }
            return 0;
        }
        case WM_PAINT:
            paint(window);
            return 0;
        default:
            break;
        }
        return DefWindowProcW(window.hwnd, message, wparam, lparam);
    }

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        // Messages sent before WM_NCCREATE find no user data and go to DefWindowProcW. Setting
        // hwnd here lets create tell whether CreateWindowExW succeeded.
        if (message == WM_NCCREATE) {
            auto* window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
            window->hwnd = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
        }
        auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (window == nullptr) {
            return DefWindowProcW(hwnd, message, wparam, lparam);
        }
        return window->impl->handle(*window, message, wparam, lparam);
    }
};

Win32WebWindows::Win32WebWindows(Win32WebWindowsOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    register_window_class({window_class, Impl::procedure, LoadCursorW(nullptr, IDC_ARROW),
                           GetSysColorBrush(COLOR_WINDOW)});

    // The callbacks capture the raw Impl pointer. The destructor resets `pages` and `engine` while
    // impl_ is still alive.
    Impl* impl = impl_.get();
    impl_->engine = std::make_unique<Webview2Engine>(Webview2EngineOptions{
        impl_->options.loader_dll, impl_->options.user_data_folder,
        content_security_policy(impl_->options.service_base_url),
        [impl](const std::string& label) {
            Impl::Window* window = impl->find(label);
            return window != nullptr ? window->hwnd : nullptr;
        },
        [impl](const std::string& label, ProcessFailure failure) { impl->pages->process_failed(label, failure); }});
    // This is how the pages reach runtime_missing when WebView2 cannot run.
    impl_->pages = std::make_unique<WebViewPages>(*impl_->engine,
                                                  [impl](std::int32_t code) { impl->runtime_missing(code); });
}

Win32WebWindows::~Win32WebWindows() {
    // The shell that listened is gone by now, and destroying an active
    // window still sends it WM_ACTIVATE.
    impl_->listener = nullptr;
    // Pages go before the engine they hold a reference to, and both go before the windows that
    // host their views.
    impl_->pages.reset();
    impl_->engine.reset();
    for (const auto& window : impl_->windows) {
        DestroyWindow(window->hwnd);
    }
    if (impl_->font != nullptr) {
        DeleteObject(impl_->font);
    }
}

void Win32WebWindows::attach(PageListener& listener) { impl_->listener = &listener; }

void Win32WebWindows::create(const WindowDefinition& definition) {
    auto owned = std::make_unique<Impl::Window>(Impl::Window{impl_.get(), definition});
    Impl::Window* window = owned.get();

    // A tool window keeps out of the taskbar and Alt+Tab.
    DWORD ex_style = definition.in_taskbar ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
    if (definition.always_on_top) {
        ex_style |= WS_EX_TOPMOST;
    }
    if (!definition.focusable) {
        ex_style |= WS_EX_NOACTIVATE;
    }
    const std::wstring title = text::to_utf16(definition.title);
    // Created at the definition's size taken as physical pixels; the real size is set below, once
    // the window's dpi is known. `window` travels as lpCreateParams to procedure.
    CreateWindowExW(ex_style, window_class, title.c_str(), page_style, CW_USEDEFAULT, CW_USEDEFAULT,
                    definition.width, definition.height, nullptr, nullptr, GetModuleHandleW(nullptr), window);
    // On failure, `owned` is dropped and the label is never recorded, so every later call with
    // that label does nothing.
    if (window->hwnd == nullptr) {
        return;
    }
    impl_->windows.push_back(std::move(owned));
    add_shadow(window->hwnd);
    // Sizes are logical pixels; the window's monitor decides the physical ones.
    const UINT dpi = GetDpiForWindow(window->hwnd);
    const int width = scaled(definition.width, dpi);
    const int height = scaled(definition.height, dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window->hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // Centres within the work area. For example, a work area of 0 to 1920 with a 600 pixel window
    // gives x = 660. A window wider than the work area gets a negative offset and overhangs both
    // sides equally.
    const int x = definition.centred ? work.left + (work.right - work.left - width) / 2 : work.left;
    const int y = definition.centred ? work.top + (work.bottom - work.top - height) / 2 : work.top;
    SetWindowPos(window->hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

    const std::string label(definition.label);
    const std::string script = page_bridge_script(label, win32_bridge_channel);
    // WebViewPages owns the page, and the window keeps only a pointer to it. A link the page opens
    // goes to open_url, and its failure is dropped.
    window->page = &impl_->pages->add(std::make_unique<WebViewPage>(
        label, script, *impl_->listener, [this](const std::string& uri) { (void)open_url(uri); }));
    if (definition.visible_at_start) {
        show(label);
    }
}

// Does nothing for an unknown label.
void Win32WebWindows::run_script(std::string_view label, const std::string& script) {
    if (Impl::Window* window = impl_->find(label); window != nullptr && window->page != nullptr) {
        window->page->run_script(script);
    }
}

void Win32WebWindows::show(std::string_view label) {
    Impl::Window* window = impl_->find(label);
    if (window == nullptr) {
        return;
    }
    // A minimized window is restored first, because the show calls below would not un-minimize it.
    if (IsIconic(window->hwnd)) {
        ShowWindow(window->hwnd, SW_RESTORE);
    }
    if (window->definition.focusable) {
        ShowWindow(window->hwnd, SW_SHOW);
        SetForegroundWindow(window->hwnd);
    } else {
        ShowWindow(window->hwnd, SW_SHOWNOACTIVATE);
        // A non-focusable window is shown without activation and raised to the top of the topmost
        // band.
        SetWindowPos(window->hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    window->page->set_visible(true);
}

void Win32WebWindows::hide(std::string_view label) {
    if (Impl::Window* window = impl_->find(label)) {
        ShowWindow(window->hwnd, SW_HIDE);
        window->page->set_visible(false);
    }
}

void Win32WebWindows::start_dragging(std::string_view label) {
    if (Impl::Window* window = impl_->find(label)) {
        // The system's own move loop, as if the title bar were held.
        ReleaseCapture();
        SendMessageW(window->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    }
}

// ShellExecuteW signals failure with a value of 32 or less, which is then reported as the error
// number.
Status Win32WebWindows::open_url(const std::string& url) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", text::to_utf16(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) {
        return fail("cannot open the address: error " + std::to_string(result));
    }
    return {};
}

// Empty for an unknown label.
std::optional<PanelSurroundings> Win32WebWindows::surroundings(std::string_view label) {
    Impl::Window* window = impl_->find(label);
    if (window == nullptr) {
        return std::nullopt;
    }
    return read_surroundings(window->hwnd);
}

void Win32WebWindows::show_inactive_at(std::string_view label, PanelPosition position) {
    Impl::Window* window = impl_->find(label);
    // Without a runtime there is no page to show in it.
    if (window == nullptr || impl_->missing_code) {
        return;
    }
    // The position is used as screen coordinates, unchanged. SWP_SHOWWINDOW shows the window and
    // SWP_NOSIZE keeps its size.
    SetWindowPos(window->hwnd, HWND_TOPMOST, position.x, position.y, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    window->page->set_visible(true);
}

std::optional<std::int32_t> Win32WebWindows::runtime_missing_code() const { return impl_->missing_code; }

HWND Win32WebWindows::window(std::string_view label) const {
    Impl::Window* window = impl_->find(label);
    return window != nullptr ? window->hwnd : nullptr;
}

}  // namespace lumora::desktop
