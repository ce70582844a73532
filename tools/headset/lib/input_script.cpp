/*
 * Turns a script of input commands into timed steps, each holding the encoded events of one
 * command. parse cuts the script into commands and passes them to command, along with a running
 * time that only wait moves forward. The first command that cannot be read ends the parse with an
 * error, and no steps are returned.
 */
#include "input_script.h"

#include <charconv>
#include <limits>
#include <sstream>

#include "lib/utf8.h"
#include "proto/wire.h"

namespace raze::sim {
namespace {

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The whole word must be a number within the limits, so \"12x\" is refused. out changes only on
// success.
bool number(std::string_view w, int64_t lo, int64_t hi, int64_t& out) {
  int64_t v = 0;
  const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc() || p != w.data() + w.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

// 1: down, 0: up, -1: both (press then release); nothing for a bad word.
bool state(const std::vector<std::string_view>& w, std::size_t at, int& out) {
  // With no word, \"key 30\" means a press followed by a release. Further words after down or up
  // are refused below.
  if (w.size() <= at) {
    out = -1;
    return true;
  }
  if (w[at] == "down")
    out = 1;
  else if (w[at] == "up")
    out = 0;
  else
    return false;
  return w.size() == at + 1;
}

void key(MessageWriter& e, int64_t code, int down) {
  e.u8(1).u16(static_cast<uint16_t>(code)).u16(0).u8(static_cast<uint8_t>(down));
}

void button(MessageWriter& e, int64_t n, int down) {
  e.u8(4).u8(static_cast<uint8_t>(n)).u8(static_cast<uint8_t>(down));
}

// Events of one command; false for a command that cannot be read.
bool command(std::string_view line, Micros& at, std::vector<InputStep>& steps) {
  // A comment runs to the end of the command, so text cannot contain a # sign.
  const std::size_t hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  const auto w = words(line);
  if (w.empty()) return true;
  const auto& verb = w[0];
  MessageWriter e;
  int64_t a = 0, b = 0, c = 0;
  int down = -1;
  if (verb == "text") {
    // Taken from the line and not from the words, so spaces inside the text survive. The first
    // match is the verb itself, even in \"text text\".
    const std::size_t start = line.find("text") + 4;
    const std::string text(utf8::trim(line.substr(start)));
    const std::string clean = utf8::sanitize(text);
    // One event per character, all in the same step: \"text hi\" gives two.
    for (std::size_t pos = 0; pos < clean.size();) e.u8(7).u32(utf8::next(clean, pos));
    if (clean.empty()) return false;
  } else if (verb == "key" && w.size() >= 2 && number(w[1], 0, 65535, a) && state(w, 2, down)) {
    // With down at -1 both lines run, and the press has to be written before the release.
    if (down != 0) key(e, a, 1);
    if (down != 1) key(e, a, 0);
  } else if (verb == "move" && w.size() == 3 && number(w[1], -32768, 32767, a) &&
             number(w[2], -32768, 32767, b)) {
    // Negative values go out in two's complement, so -1 is sent as 65535.
    e.u8(3).u16(static_cast<uint16_t>(a)).u16(static_cast<uint16_t>(b));
  } else if (verb == "point" && (w.size() == 3 || w.size() == 4) && number(w[1], 0, 65535, a) &&
             number(w[2], 0, 65535, b) && (w.size() == 3 || number(w[3], 0, 3, c))) {
    e.u8(2).u8(static_cast<uint8_t>(c)).u16(static_cast<uint16_t>(a)).u16(static_cast<uint16_t>(b));
  } else if (verb == "button" && w.size() >= 2 && number(w[1], 0, 255, a) && state(w, 2, down)) {
    if (down != 0) button(e, a, 1);
    if (down != 1) button(e, a, 0);
  } else if (verb == "wheel" && (w.size() == 2 || w.size() == 3) &&
             number(w[1], -32768, 32767, a) && (w.size() == 2 || number(w[2], -32768, 32767, b))) {
    // b is still 0 when the second number is left out.
    e.u8(5).u16(static_cast<uint16_t>(a)).u16(static_cast<uint16_t>(b));
  } else if (verb == "option" && w.size() == 3 && number(w[1], 0, 255, a) &&
             number(w[2], 0, std::numeric_limits<uint32_t>::max(), b)) {
    e.u8(6).u8(static_cast<uint8_t>(a)).u32(static_cast<uint32_t>(b));
  } else if (verb == "wait" && w.size() == 2 && number(w[1], 0, 3600000, a)) {
    // Adds no step; it only delays the commands that follow, by up to an hour each time.
    at += static_cast<Micros>(a) * kMillis;
    return true;
  } else {
    return false;
  }
  steps.push_back({at, e.take()});
  return true;
}

Result<std::vector<InputStep>> parse(std::string_view script, bool semicolons) {
  std::vector<InputStep> steps;
  Micros at = 0;
  std::size_t line_no = 0;
  std::size_t pos = 0;
  // The <= lets the last command do without a separator. A trailing separator or an empty script
  // yields an empty command, which is accepted and does nothing.
  while (pos <= script.size()) {
    // A newline ends a command in both forms, a semicolon only on the command line, so text in a
    // script file may contain one.
    std::size_t end = pos;
    while (end < script.size() && script[end] != '\n' && !(semicolons && script[end] == ';')) ++end;
    // Empty and comment lines count too, so for a script file the number in the error is the line
    // in the file.
    ++line_no;
    std::string_view line = script.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!command(line, at, steps)) {
      std::ostringstream msg;
      msg << "input command " << line_no << " not understood: \"" << line << "\"";
      return Error{EINVAL, msg.str()};
    }
    pos = end + 1;
  }
  return steps;
}

}  // namespace

Result<std::vector<InputStep>> parse_input(std::string_view script) { return parse(script, false); }

Result<std::vector<InputStep>> parse_input_line(std::string_view commands) {
  return parse(commands, true);
}

}  // namespace raze::sim
