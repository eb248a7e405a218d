// Handles: owners for Windows handles, so that no early return (and no exception) leaks one.
#pragma once

#include <windows.h>

#include <utility>

// Owns a handle and closes it when it goes away. Traits give the handle type, the close call and the
// values that mean "no handle".
template <typename Traits>
class HandleOwner {
public:
    using H = typename Traits::Type;

    HandleOwner() = default;
    explicit HandleOwner(H h) : h_(h) {}
    ~HandleOwner() { reset(); }
    HandleOwner(HandleOwner&& other) noexcept : h_(other.release()) {}
    HandleOwner& operator=(HandleOwner&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;

    H get() const { return h_; }
    bool valid() const { return Traits::IsValid(h_); }
    explicit operator bool() const { return valid(); }
    H release() { return std::exchange(h_, Traits::None()); }
    void reset(H h = Traits::None())
    {
        if (valid())
            Traits::Close(h_);
        h_ = h;
    }

private:
    H h_ = Traits::None();
};

namespace handles_detail {

struct KernelTraits {  // files, processes, threads, events, pipes
    using Type = HANDLE;
    static HANDLE None() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void Close(HANDLE h) { CloseHandle(h); }
};

struct FindTraits {
    using Type = HANDLE;
    static HANDLE None() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void Close(HANDLE h) { FindClose(h); }
};

// Handles of which null means none, closed by closeFn.
template <typename T, auto closeFn>
struct NullIsNoneTraits {
    using Type = T;
    static T None() { return nullptr; }
    static bool IsValid(T h) { return h != nullptr; }
    static void Close(T h) { closeFn(h); }
};

} // namespace handles_detail

// A file, process, thread, event or pipe handle (INVALID_HANDLE_VALUE and NULL both mean none).
using FileHandle = HandleOwner<handles_detail::KernelTraits>;
// A find-first/find-next search.
using FindHandle = HandleOwner<handles_detail::FindTraits>;
// An open registry key.
using RegKeyHandle = HandleOwner<handles_detail::NullIsNoneTraits<HKEY, RegCloseKey>>;
// A loaded library that is freed again.
using LibraryHandle = HandleOwner<handles_detail::NullIsNoneTraits<HMODULE, FreeLibrary>>;
// Memory that the system allocated for the caller with LocalAlloc (FormatMessage's buffer).
using LocalMemoryHandle = HandleOwner<handles_detail::NullIsNoneTraits<HLOCAL, LocalFree>>;
// A pen, brush, font or other GDI object that is deleted again (never while it is selected).
using GdiObjectHandle = HandleOwner<handles_detail::NullIsNoneTraits<HGDIOBJ, DeleteObject>>;

// The device context of a window (of the screen for a null window), released again.
class WindowDC {
public:
    explicit WindowDC(HWND wnd) : wnd_(wnd), dc_(GetDC(wnd)) {}
    ~WindowDC()
    {
        if (dc_)
            ReleaseDC(wnd_, dc_);
    }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;

    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HWND wnd_;
    HDC dc_;
};

// Selects an object into a device context and puts the one it replaced back.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
    ~SelectedObject()
    {
        if (old_ && old_ != HGDI_ERROR)
            SelectObject(dc_, old_);
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};
