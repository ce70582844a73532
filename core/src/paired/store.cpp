#include "paired/store.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "lib/private_file.h"
#include "lib/utf8.h"

namespace raze {
namespace {

constexpr std::size_t kKeyDigits = 64;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return bytes;
}

// The trimmed, lowercased key column, or nothing unless it is exactly 64 hex digits.
std::optional<std::string> parse_key(std::string_view column) {
  const std::string_view trimmed = utf8::trim(column);
  if (trimmed.size() != kKeyDigits) return std::nullopt;
  std::string key(trimmed);
  for (char& c : key) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return key;
}

// Column `index` of a TAB-separated line; empty when the line has fewer columns.
std::string_view column(std::string_view line, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) return {};
    line.remove_prefix(tab + 1);
  }
  return line.substr(0, line.find('\t'));
}

// Keeps every record on one line with exactly three columns.
void append_field(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
}

}  // namespace

std::vector<PairedHeadset> read_paired(const std::filesystem::path& path) {
  ::chmod(path.c_str(), 0600);
  const std::string text = utf8::sanitize(read_all(path));

  std::vector<PairedHeadset> list;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    auto key = parse_key(column(line, 0));
    if (!key) continue;
    list.push_back(PairedHeadset{std::move(*key), std::string(utf8::trim(column(line, 1))),
                                 std::string(utf8::trim(column(line, 2)))});
  }
  return list;
}

std::filesystem::path paired_temp_path(const std::filesystem::path& path) {
  auto temp = path;
  temp.replace_extension("tmp");
  // A store that already ends in ".tmp" must not be truncated in place.
  if (temp == path) temp += ".tmp";
  return temp;
}

void write_paired(const std::filesystem::path& path, const std::vector<PairedHeadset>& list) {
  std::string text;
  for (const auto& h : list) {
    append_field(text, h.key);
    text.push_back('\t');
    append_field(text, h.name);
    text.push_back('\t');
    append_field(text, h.date);
    text.push_back('\n');
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  (void)replace_private(path, paired_temp_path(path), {bytes, text.size()});
}

}  // namespace raze
