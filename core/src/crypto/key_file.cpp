#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>

#include "crypto/keypair.h"
#include "lib/fd.h"
#include "lib/private_file.h"
#include "lib/records.h"
#include "lib/utf8.h"

namespace raze {
namespace {

struct FileText {
  std::string bytes;
  mode_t mode = 0;
  bool have_mode = false;
};

// The whole file and its mode, read through one descriptor so both describe the same file.
std::optional<FileText> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  FileText file;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    file.bytes.append(buf, static_cast<std::size_t>(n));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0) {
    file.mode = st.st_mode;
    file.have_mode = true;
  }
  return file;
}

std::optional<std::array<uint8_t, 32>> key_from_hex(std::string_view line) {
  const auto bytes = from_hex(utf8::trim(line));
  if (!bytes || bytes->size() != 32) return std::nullopt;
  std::array<uint8_t, 32> key{};
  std::memcpy(key.data(), bytes->data(), key.size());
  return key;
}

std::span<const uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Written beside the key and renamed over it, so a crash never leaves a half-written key
// (which would silently give the host a new identity at the next start).
Status store(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  return replace_private(path, temp, as_bytes(text));
}

}  // namespace

std::string format_key_file(const Keypair& keys) {
  return to_hex(keys.private_key) + "\n" + to_hex(keys.public_key) + "\n";
}

std::optional<Keypair> parse_key_file(std::string_view text) {
  std::string_view lines[2];
  std::size_t found = 0;
  std::size_t pos = 0;
  while (found < 2 && pos < text.size()) {
    const std::size_t lf = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines[found++] = line;
    pos = lf + 1;
  }
  if (found < 2) return std::nullopt;
  const auto private_key = key_from_hex(lines[0]);
  const auto public_key = key_from_hex(lines[1]);
  if (!private_key || !public_key) return std::nullopt;
  return Keypair{*private_key, *public_key};
}

Result<Keypair> Keypair::load_or_create(const std::filesystem::path& path) {
  if (const auto file = read_file(path); file && utf8::sanitize(file->bytes) == file->bytes) {
    if (const auto keys = parse_key_file(file->bytes)) {
      if (file->have_mode && (file->mode & 0077) != 0) {
        if (auto rewritten = store(path, file->bytes); !rewritten) return rewritten.error();
      }
      return *keys;
    }
  }
  const Keypair keys = generate();
  if (auto stored = store(path, format_key_file(keys)); !stored) return stored.error();
  return keys;
}

}  // namespace raze
