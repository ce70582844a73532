/*
 * Keeps string settings in a key file without a cache: get and set both load it afresh through one
 * helper, which treats a missing file as empty. set then changes one entry, makes sure the folder
 * exists and replaces the file, all under a lock. get takes no lock, since the replacement lets it
 * see a whole file, old or new.
 */
#include "key_file_defaults.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "glib_ptr.h"
#include "log_line.h"

namespace raze::platform::desktop {
namespace {

constexpr const char* kGroup = "defaults";

// Characters with a meaning in the key file syntax, such as '=' and '[', are kept out. The tests
// are ASCII ones, so the locale does not matter.
bool validKey(const std::string& key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return g_ascii_isalnum(c) || c == '.' || c == '_' || c == '-';
  });
}

// Loads the file into `file`; a missing file loads as empty. False with `error` set when the
// file exists but cannot be read or parsed.
bool load(const std::filesystem::path& path, GKeyFile* file, GErrorPtr* error) {
  GError* raw = nullptr;
  // Comments are kept so that the rewrite in set does not lose them.
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, &raw)) return true;
  error->reset(raw);
  // For a missing file `error` is filled although the result is true, so callers must go by the
  // result.
  return g_error_matches(raw, G_FILE_ERROR, G_FILE_ERROR_NOENT);
}

}  // namespace

std::optional<std::string> KeyFileDefaults::get(const std::string& key) {
  if (!validKey(key)) return std::nullopt;
  GKeyFilePtr file(g_key_file_new());
  GErrorPtr error;
  if (!load(file_, file.get(), &error)) {
    // Static, so the failure is logged once per process; the atomic exchange lets just one thread
    // log it.
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
      logLine("defaults: cannot read " + file_.string() + ": " + error->message +
              "; using defaults");
    }
    return std::nullopt;
  }
  GCharPtr value(g_key_file_get_string(file.get(), kGroup, key.c_str(), nullptr));
  if (!value) return std::nullopt;
  return std::string(value.get());
}

bool KeyFileDefaults::set(const std::string& key, const std::string& value) {
  if (!validKey(key)) {
    logLine("defaults: not saving \"" + key + "\": not a valid key");
    return false;
  }
  std::lock_guard lock(writing_);
  GKeyFilePtr file(g_key_file_new());
  GErrorPtr error;
  if (!load(file_, file.get(), &error)) {
    logLine("defaults: cannot read " + file_.string() + ": " + error->message + "; not saving " +
            key + " over it");
    return false;
  }
  g_key_file_set_string(file.get(), kGroup, key.c_str(), value.c_str());
  gsize size = 0;
  GCharPtr data(g_key_file_to_data(file.get(), &size, nullptr));
  std::string folder = file_.parent_path().string();
  // Succeeds when the folder already exists; the mode applies to folders it creates.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    logLine("defaults: cannot create " + folder + ": " + g_strerror(errno));
    return false;
  }
  GError* raw = nullptr;
  if (!g_file_set_contents_full(file_.c_str(), data.get(), static_cast<gssize>(size),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &raw)) {
    error.reset(raw);
    logLine("defaults: cannot write " + file_.string() + ": " + error->message);
    return false;
  }
  return true;
}

}  // namespace raze::platform::desktop
