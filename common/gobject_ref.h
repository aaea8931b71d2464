// Owning handles for GObject references.
#pragma once

#include <glib-object.h>

#include <utility>

namespace zav {

// Holds one counted reference to a GObject and releases it when destroyed.
template <class T>
class GObjectRef {
public:
    GObjectRef() = default;
    // Takes over a reference the caller already owns (e.g. a sunk floating one).
    static GObjectRef adopt(T* object) { return GObjectRef(object); }
    // Adds a reference of its own to a borrowed object.
    static GObjectRef retain(T* object) {
        if (object != nullptr) g_object_ref(object);
        return GObjectRef(object);
    }

    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~GObjectRef() { reset(); }

    void reset() {
        if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit GObjectRef(T* object) : object_(object) {}
    T* object_ = nullptr;
};

}  // namespace zav
