#pragma once

// The little of COM the WebView2 glue needs, without WRL: an owning
// pointer, and a handler object for any one-method WebView2 handler
// interface, calling a function.

#include <atomic>
#include <functional>
#include <utility>

#include "webview2_uuids.hpp"

namespace lumora::desktop::com {

template <typename T>
class Ptr {
public:
    Ptr() = default;
    Ptr(const Ptr& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    Ptr(Ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ptr& operator=(Ptr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ptr() { reset(); }

    // Takes a reference the caller already holds.
    static Ptr adopt(T* p) {
        Ptr owned;
        owned.p_ = p;
        return owned;
    }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    T** put() {
        reset();
        return &p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // The same object seen through another of its interfaces, or empty.
    template <typename U>
    Ptr<U> as() const {
        Ptr<U> other;
        if (p_) p_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(other.put()));
        return other;
    }

private:
    T* p_ = nullptr;
};

template <typename Interface, typename Method = decltype(&Interface::Invoke)>
class Handler;

// An object implementing the handler interface `Interface`, whose Invoke
// calls `function`.
template <typename Interface, typename Base, typename... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Base::*)(Args...)> final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    explicit Handler(Function function) : function_(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (riid == __uuidof(IUnknown) || riid == __uuidof(Interface)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

private:
    ~Handler() = default;
    Function function_;
    std::atomic<ULONG> references_{1};
};

template <typename Interface>
Ptr<Interface> handler(typename Handler<Interface>::Function function) {
    return Ptr<Interface>::adopt(new Handler<Interface>(std::move(function)));
}

}  // namespace lumora::desktop::com
