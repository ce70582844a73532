/*
 * Deleters that pair each GLib type with its own release function, so a std::unique_ptr can own
 * it.
 */
#pragma once
// Owners for the GLib objects the backend holds, so each is released exactly once.

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace raze::platform::desktop {

// Gives up one reference, so the pointer must own one; a borrowed object needs g_object_ref first.
// unique_ptr skips the deleter for null.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GVariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GKeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using GKeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileFree>;

// For memory from GLib's allocator, such as strings the caller must g_free.
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

}  // namespace raze::platform::desktop
