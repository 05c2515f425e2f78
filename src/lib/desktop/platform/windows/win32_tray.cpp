// The tray on Windows: a notification-area icon (Shell_NotifyIconW, version
// 4) owned by a hidden top-level window, which also hears TaskbarCreated
// when Explorer restarts and puts the icon back.
#include <windows.h>
#include <windowsx.h>
#include <shellapi.h>

#include "desktop/platform/windows/win32_tray.hpp"

#include "desktop/platform/windows/tray_hover.hpp"
#include "desktop/platform/windows/window_class.hpp"
#include "desktop/tray_menu_items.hpp"
#include "lib/notification/platform/windows/windows_balloon.hpp"
#include "text/utf16.hpp"

namespace lumora::desktop {
namespace {

constexpr wchar_t window_class[] = L"com.lumora.desktop.tray";
// Shell notifications about the icon arrive as this message. Under version 4, LOWORD(lparam) holds
// the event and wparam the pointer position.
constexpr UINT callback_message = WM_APP + 1;
constexpr UINT icon_id = 1;
// This timer rechecks the pointer against the icon every poll_interval_ms while hover_ asks for
// polling.
constexpr UINT_PTR poll_timer = 1;
constexpr UINT poll_interval_ms = 100;

class NotifyIconTray final : public Win32Tray {
public:
    NotifyIconTray(HICON icon, TrayEvents events) : icon_(icon), events_(std::move(events)) {}
    // The icon is removed before its owner window is destroyed, and both only when start created
    // the window.
    ~NotifyIconTray() override {
        if (window_ != nullptr) {
            NOTIFYICONDATAW data = icon_data();
            Shell_NotifyIconW(NIM_DELETE, &data);
            DestroyWindow(window_);
        }
        if (icon_ != nullptr) {
            DestroyIcon(icon_);
        }
    }

    Status start() {
        // RegisterWindowMessageW returns the same id for the same name in every process, which
        // lets handle match Explorer's broadcast.
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        // Top-level (never shown), not message-only: message-only windows
        // miss the TaskbarCreated broadcast.
        if (register_window_class({window_class, procedure})) {
            // this travels through CREATESTRUCT to procedure, which sets window_ on WM_NCCREATE
            // before CreateWindowExW returns.
            window_ = CreateWindowExW(WS_EX_TOOLWINDOW, window_class, L"Lumora", WS_POPUP, 0, 0, 0, 0, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), this);
        }
        if (window_ == nullptr) {
            return fail("cannot create the tray window: error " + std::to_string(GetLastError()));
        }
        // Started at login before the taskbar is up, there is nothing to add
        // the icon to yet: it is added when the taskbar announces itself
        // (TaskbarCreated), as after an Explorer restart.
        add_icon();
        return {};
    }

    void show_balloon(const notification::NotificationRequest& request, std::function<void()> clicked) override {
        // Only the latest balloon's click callback is kept, and a newer balloon replaces it.
        balloon_clicked_ = std::move(clicked);
        NOTIFYICONDATAW data = icon_data();
        notification::fill_balloon(data, request);
        Shell_NotifyIconW(NIM_MODIFY, &data);
    }

private:
    // Identifies the icon by owner window and icon_id, the pair every Shell_NotifyIconW call here
    // starts from.
    NOTIFYICONDATAW icon_data() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = window_;
        data.uID = icon_id;
        return data;
    }

    bool add_icon() {
        NOTIFYICONDATAW data = icon_data();
        // NIF_SHOWTIP: with version 4 the shell shows the tooltip only when
        // asked. The panel follows the pointer moves (tray_hover.hpp).
        data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon_ != nullptr ? NIF_ICON : 0);
        data.uCallbackMessage = callback_message;
        data.hIcon = icon_;
        wcscpy_s(data.szTip, L"Lumora");
        if (!Shell_NotifyIconW(NIM_ADD, &data)) {
            return false;
        }
        // Set only after a successful add. Version 4 supplies the NIN_POPUPOPEN, NIN_POPUPCLOSE
        // and WM_CONTEXTMENU codes that handle reads.
        data.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &data);
        return true;
    }

    // The icon's rectangle from the shell, else a small-icon square under
    // the pointer.
    RECT icon_rect() const {
        NOTIFYICONIDENTIFIER identifier{};
        identifier.cbSize = sizeof(identifier);
        identifier.hWnd = window_;
        identifier.uID = icon_id;
        RECT rect{};
        if (SUCCEEDED(Shell_NotifyIconGetRect(&identifier, &rect)) && rect.right > rect.left) {
            return rect;
        }
        // Falling back to the rectangle saved on entry keeps the polls comparing against where the
        // icon was.
        if (hover_rect_.right > hover_rect_.left) {
            return hover_rect_;
        }
        POINT pointer{};
        GetCursorPos(&pointer);
        const int size = GetSystemMetrics(SM_CXSMICON);
        // Using size - size / 2 keeps the square exactly size wide for odd sizes. For example,
        // size 15 with the pointer at x = 100 gives left 93 and right 108.
        return RECT{pointer.x - size / 2, pointer.y - size / 2, pointer.x + size - size / 2,
                    pointer.y + size - size / 2};
    }

    void apply(HoverChange change) {
        if (change == HoverChange::entered) {
            // Cleared first so that icon_rect cannot return the previous hover's rectangle as its
            // fallback.
            hover_rect_ = RECT{};
            hover_rect_ = icon_rect();
            if (hover_.polling()) {
                SetTimer(window_, poll_timer, poll_interval_ms, nullptr);
            }
            if (events_.pointer_entered) {
                events_.pointer_entered(IconRect{double(hover_rect_.left), double(hover_rect_.top),
                                                 double(hover_rect_.right - hover_rect_.left),
                                                 double(hover_rect_.bottom - hover_rect_.top), false});
            }
        } else if (change == HoverChange::left) {
            KillTimer(window_, poll_timer);
            if (events_.pointer_left) {
                events_.pointer_left();
            }
        }
        // Whatever the change, the timer stops as soon as hover_ no longer asks for polling.
        if (!hover_.polling()) {
            KillTimer(window_, poll_timer);
        }
    }

    void open_menu(POINT at) {
        HMENU menu = CreatePopupMenu();
        if (menu == nullptr) {
            return;
        }
        for (std::size_t i = 0; i < tray_menu_items.size(); ++i) {
            const TrayMenuItem& item = tray_menu_items[i];
            // Only checkable items ask events_.checked, and only when that callback is set.
            const bool checked = item.check && events_.checked && events_.checked(item.id);
            // Command ids are index + 1, because TrackPopupMenu with TPM_RETURNCMD returns 0 when
            // nothing was chosen. For example, id 3 maps back to tray_menu_items[2].
            AppendMenuW(menu, MF_STRING | (checked ? MF_CHECKED : MF_UNCHECKED), i + 1, text::to_utf16(item.label).c_str());
        }
        // The menu closes when the user clicks elsewhere only if our window
        // is in the foreground.
        SetForegroundWindow(window_);
        const UINT chosen = static_cast<UINT>(TrackPopupMenu(
            menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, window_, nullptr));
        // The empty message posted after the menu lets it close properly on the next click,
        // alongside the SetForegroundWindow call above.
        PostMessageW(window_, WM_NULL, 0, 0);
        DestroyMenu(menu);
        if (chosen >= 1 && chosen <= tray_menu_items.size() && events_.menu_item) {
            events_.menu_item(tray_menu_items[chosen - 1].id);
        }
    }

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
        // Checked before the switch because the registered id is not a constant. The zero check
        // skips it if registration failed.
        if (message == taskbar_created_ && taskbar_created_ != 0) {
            add_icon();
            return 0;
        }
        switch (message) {
        case callback_message:
            switch (LOWORD(lparam)) {
            case WM_CONTEXTMENU:
                // Under version 4 the menu position comes in wparam, as screen coordinates.
                open_menu(POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
                break;
            case NIN_SELECT:
            case NIN_KEYSELECT:
                if (events_.left_click) {
                    events_.left_click();
                }
                break;
            case NIN_BALLOONUSERCLICK:
                if (balloon_clicked_) {
                    balloon_clicked_();
                }
                break;
            case NIN_POPUPOPEN:
                // Hover events pass through hover_, which returns the change that apply acts on.
                apply(hover_.popup_opened());
                break;
            case NIN_POPUPCLOSE:
                apply(hover_.popup_closed());
                break;
            case WM_MOUSEMOVE:
                apply(hover_.pointer_moved());
                break;
            default:
                break;
            }
            return 0;
        case WM_TIMER:
            // Each tick compares the pointer with the icon rectangle, so hover_ can tell when the
            // pointer has left.
            if (wparam == poll_timer) {
                POINT pointer{};
                GetCursorPos(&pointer);
                const RECT rect = icon_rect();
                apply(hover_.poll(PtInRect(&rect, pointer) != FALSE));
            }
            return 0;
        default:
            return DefWindowProcW(window_, message, wparam, lparam);
        }
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            // WM_NCCREATE carries the creation parameter. Any message that comes before it finds
            // no tray and goes to DefWindowProcW.
            auto* tray = static_cast<NotifyIconTray*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
            tray->window_ = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray));
        }
        auto* tray = reinterpret_cast<NotifyIconTray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (tray == nullptr) {
            return DefWindowProcW(window, message, wparam, lparam);
        }
        return tray->handle(message, wparam, lparam);
    }

    HWND window_ = nullptr;
    HICON icon_;
    TrayEvents events_;
    UINT taskbar_created_ = 0;
    TrayHover hover_;
    RECT hover_rect_{};
    std::function<void()> balloon_clicked_;
};

}  // namespace

Result<std::unique_ptr<Win32Tray>> create_win32_tray(std::string_view icon_png, TrayEvents events) {
    // A minimal signature check: at least 8 bytes, with "PNG" at bytes 1 to 3.
    if (icon_png.size() < 8 || icon_png.substr(1, 3) != "PNG") {
        return fail("the tray icon image cannot be decoded");
    }
    // PNG data is a valid icon resource since Windows Vista. An image the
    // system cannot turn into an icon leaves the icon without one.
    const int size = GetSystemMetrics(SM_CXSMICON);
    // 0x00030000 is the icon format version that CreateIconFromResourceEx expects. A null result
    // is kept, and add_icon then leaves out NIF_ICON.
    HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(icon_png.data())),
                                          static_cast<DWORD>(icon_png.size()), TRUE, 0x00030000, size, size,
                                          LR_DEFAULTCOLOR);
    auto tray = std::make_unique<NotifyIconTray>(icon, std::move(events));
    // If start fails, the tray's destructor still frees the icon. No window exists, so nothing is
    // removed from the shell.
    if (Status started = tray->start(); !started) {
        return std::move(started).take_error();
    }
    return std::unique_ptr<Win32Tray>(std::move(tray));
}

}  // namespace lumora::desktop
