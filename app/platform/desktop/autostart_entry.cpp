/*
 * Turns opening at login on and off by writing or deleting one desktop entry, and reads the state
 * back from that same file. Nothing is cached, so a change made by the user or the desktop counts
 * at the next query. Writing starts from an existing entry, keeps its other keys, and then sets
 * the ones that decide what starts and whether it starts.
 */
#include "autostart_entry.h"

#include <glib.h>

#include <system_error>

#include "glib_ptr.h"
#include "xdg_dirs.h"

namespace raze::platform::desktop {
namespace {

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;

// Exec and TryExec here are placeholders: writeAutostart replaces both with the path of the
// program.
constexpr const char* kBuiltIn =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Mirethal Raze\n"
    "Icon=mirethal-raze\n"
    "TryExec=mirethal-raze\n"
    "Exec=mirethal-raze\n"
    "Terminal=false\n";

// Not the opposite of isTrue: a key that is missing or not a boolean makes both return false. An
// entry with neither switch therefore counts as enabled.
bool isFalse(GKeyFile* file, const char* key) {
  GError* raw = nullptr;
  const gboolean value = g_key_file_get_boolean(file, kGroup, key, &raw);
  GErrorPtr error(raw);
  return !error && !value;
}

bool isTrue(GKeyFile* file, const char* key) {
  GError* raw = nullptr;
  const gboolean value = g_key_file_get_boolean(file, kGroup, key, &raw);
  GErrorPtr error(raw);
  return !error && value;
}

}  // namespace

std::filesystem::path autostartPath() {
  // The program's config folder is <config home>/MirethalLink.
  return configDir().parent_path() / "autostart" / "mirethal-raze.desktop";
}

bool autostartEnabled(const std::filesystem::path& entry) {
  GKeyFilePtr file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    return false;
  }
  return !isTrue(file.get(), G_KEY_FILE_DESKTOP_KEY_HIDDEN) &&
         !isFalse(file.get(), "X-GNOME-Autostart-enabled");
}

std::optional<std::string> writeAutostart(const std::filesystem::path& entry,
                                          const std::filesystem::path& from,
                                          const std::filesystem::path& program) {
  GKeyFilePtr file(g_key_file_new());
  // Without these flags the translated names and the comments of the source entry would be lost on
  // writing.
  const auto flags =
      static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
  if (!g_key_file_load_from_file(file.get(), from.c_str(), flags, nullptr)) {
    g_key_file_load_from_data(file.get(), kBuiltIn, static_cast<gsize>(-1), flags, nullptr);
  }
  GCharPtr quoted(g_shell_quote(program.c_str()));
  g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, quoted.get());
  // The session skips the entry once the program is gone (uninstalled, or its folder moved):
  // the file stays in the user's home, where no package removal reaches.
  g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, program.c_str());
  // A Hidden key copied from the source would keep the new entry off, whatever the GNOME key says.
  g_key_file_remove_key(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr);
  g_key_file_set_boolean(file.get(), kGroup, "X-GNOME-Autostart-enabled", TRUE);

  // A folder that cannot be made is not reported here; it shows as the failed write below.
  std::error_code ec;
  std::filesystem::create_directories(entry.parent_path(), ec);
  gsize length = 0;
  GCharPtr text(g_key_file_to_data(file.get(), &length, nullptr));
  GError* raw = nullptr;
  // GLib writes a temporary file and renames it, so a failure leaves no half-written entry.
  if (!g_file_set_contents(entry.c_str(), text.get(), static_cast<gssize>(length), &raw)) {
    GErrorPtr error(raw);
    return std::string(error ? error->message : "cannot write ") + " (" + entry.string() + ")";
  }
  return std::nullopt;
}

std::optional<std::string> removeAutostart(const std::filesystem::path& entry) {
  std::error_code ec;
  // Removing a file that does not exist sets no error, so switching off twice succeeds.
  std::filesystem::remove(entry, ec);
  if (ec) return ec.message() + " (" + entry.string() + ")";
  return std::nullopt;
}

}  // namespace raze::platform::desktop
