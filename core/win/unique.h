/*
 * Ties Windows resources to C++ lifetimes: a wrapper holds one handle or pointer and frees it when
 * it is destroyed, reset or assigned over. Wrappers move but do not copy, so one resource has one
 * owner. Unique asks its traits class what counts as empty and how to close, and ComPtr does the
 * same work for COM reference counts. release() gives ownership away without closing, and put()
 * lets a Windows call fill the wrapper.
 */
#pragma once
// One owning wrapper for every kind of Windows resource; each kind is a traits class of one line or
// three. The wrapper closes on every path and ignores a failing close.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <userenv.h>

#include <utility>

namespace kavri::win {

template <class Traits>
class Unique {
public:
    using pointer = typename Traits::pointer;

    Unique() noexcept = default;
    // Takes ownership of p, which may be an invalid value: it is then held but never closed.
    explicit Unique(pointer p) noexcept : p_(p) {}
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    Unique(Unique&& o) noexcept : p_(o.release()) {}
    Unique& operator=(Unique&& o) noexcept {
        // The source is emptied before the old resource is closed; without the test, a self-move
        // would lose the resource.
        if (this != &o) reset(o.release());
        return *this;
    }
    ~Unique() { reset(); }

    pointer get() const noexcept { return p_; }
    bool valid() const noexcept { return Traits::is_valid(p_); }
    explicit operator bool() const noexcept { return valid(); }
    pointer release() noexcept { return std::exchange(p_, Traits::invalid()); }
    // The new value is in place before the old one is closed. Do not pass the value already held:
    // it would be closed and then kept.
    void reset(pointer p = Traits::invalid()) noexcept {
        pointer old = std::exchange(p_, p);
        if (Traits::is_valid(old)) Traits::close(old);
    }
    // For out-parameters: frees what is held and hands out the slot.
    pointer* put() noexcept {
        // Whatever was held is gone even if the call that receives the slot then fails.
        reset();
        return &p_;
    }

private:
    pointer p_ = Traits::invalid();
};

// For kinds with a single empty value. It must be a constant expression, which
// INVALID_HANDLE_VALUE is not, so the HANDLE kinds write their traits out.
template <class P, P Invalid>
struct PointerTraits {
    using pointer = P;
    static pointer invalid() noexcept { return Invalid; }
    static bool is_valid(pointer p) noexcept { return p != Invalid; }
};

// Kernel handles: both NULL and INVALID_HANDLE_VALUE mean "none".
struct KernelHandleTraits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    // CreateFileW reports failure with INVALID_HANDLE_VALUE and CreateEventW with NULL, so one
    // wrapper must recognize both.
    static bool is_valid(pointer p) noexcept { return p != nullptr && p != INVALID_HANDLE_VALUE; }
    static void close(pointer p) noexcept { ::CloseHandle(p); }
};
struct RegKeyTraits : PointerTraits<HKEY, nullptr> {
    static void close(pointer p) noexcept { ::RegCloseKey(p); }
};
// Search handles are HANDLEs too but must be closed with FindClose, not CloseHandle, hence a
// separate kind.
struct FindTraits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool is_valid(pointer p) noexcept { return p != INVALID_HANDLE_VALUE && p != nullptr; }
    static void close(pointer p) noexcept { ::FindClose(p); }
};
struct LibraryTraits : PointerTraits<HMODULE, nullptr> {
    static void close(pointer p) noexcept { ::FreeLibrary(p); }
};
// For memory that Windows hands out from LocalAlloc, such as SID texts and SIDs made from text.
template <class T>
struct LocalTraits : PointerTraits<T*, nullptr> {
    static void close(T* p) noexcept { ::LocalFree(reinterpret_cast<HLOCAL>(p)); }
};
template <class T>
struct CoTaskMemTraits : PointerTraits<T*, nullptr> {
    static void close(T* p) noexcept { ::CoTaskMemFree(p); }
};
struct BstrTraits : PointerTraits<BSTR, nullptr> {
    static void close(pointer p) noexcept { ::SysFreeString(p); }
};
struct EnvironmentBlockTraits : PointerTraits<void*, nullptr> {
    static void close(pointer p) noexcept { ::DestroyEnvironmentBlock(p); }
};

using UniqueHandle = Unique<KernelHandleTraits>;
using UniqueRegKey = Unique<RegKeyTraits>;
using UniqueFind = Unique<FindTraits>;
using UniqueLibrary = Unique<LibraryTraits>;
template <class T = void>
using UniqueLocal = Unique<LocalTraits<T>>;
template <class T = void>
using UniqueCoTaskMem = Unique<CoTaskMemTraits<T>>;
using UniqueBstr = Unique<BstrTraits>;
using UniqueEnvironmentBlock = Unique<EnvironmentBlockTraits>;
// A self-relative security descriptor that Windows allocated with LocalAlloc.
using UniqueSecurityDescriptor = UniqueLocal<void>;

// COM interface pointer: Release on every path.
template <class I>
class ComPtr {
public:
    ComPtr() noexcept = default;
    // Takes over a reference the caller already owns; AddRef is not called.
    explicit ComPtr(I* p) noexcept : p_(p) {}
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~ComPtr() { reset(); }
    I* get() const noexcept { return p_; }
    I* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void reset() noexcept {
        // The member is cleared before Release runs, so the wrapper no longer refers to the object
        // while Release executes.
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    I** put() noexcept {
        reset();
        return &p_;
    }
    // For calls such as CoCreateInstance that take a void** slot; like put(), it first releases
    // what is held.
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

private:
    I* p_ = nullptr;
};

}  // namespace kavri::win
