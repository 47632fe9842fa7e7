/*
 * Wraps GLib pointers in std::unique_ptr with the matching release call, so a pointer put into one
 * must carry a reference or allocation that the holder owns, which ref_object arranges for a
 * borrowed object.
 */
#pragma once

#include <glib-object.h>

#include <memory>

namespace app_lib::shell {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p != nullptr) g_object_unref(p);
  }
};

// Owns one reference of a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes an extra reference.
template <typename T>
GObjectPtr<T> ref_object(T* p) {
  // g_object_ref returns the pointer it is given, so the result is the same object with one more
  // reference.
  return GObjectPtr<T>(p != nullptr ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const {
    if (e != nullptr) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesUnref {
  void operator()(GBytes* b) const {
    if (b != nullptr) g_bytes_unref(b);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

}  // namespace app_lib::shell
