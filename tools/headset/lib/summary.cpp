#include "summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "lib/records.h"

namespace raze::sim {

double percentile(std::vector<double> samples, double q) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const double rank = std::ceil(q * static_cast<double>(samples.size()));
  const std::size_t i = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return samples[std::min(i, samples.size() - 1)];
}

namespace {

std::string format_overlays(const OverlaySummary& o) {
  char buf[512];
  std::string out;
  (void)std::snprintf(buf, sizeof buf, "cursor: %llu positions (%llu stale)",
                      static_cast<unsigned long long>(o.positions),
                      static_cast<unsigned long long>(o.stale_positions));
  out += buf;
  if (o.cursor) {
    (void)std::snprintf(buf, sizeof buf, ", last #%u on stream %u at %u,%u %s, shape %u",
                        o.cursor->sequence, o.cursor->stream, o.cursor->x, o.cursor->y,
                        o.cursor->visible ? "visible" : "hidden", o.cursor->shape);
    out += buf;
  }
  (void)std::snprintf(buf, sizeof buf, "\nshapes: %llu complete from %llu pieces, %llu asked again",
                      static_cast<unsigned long long>(o.shapes),
                      static_cast<unsigned long long>(o.shape_pieces),
                      static_cast<unsigned long long>(o.shape_requests));
  out += buf;
  if (o.shape) {
    (void)std::snprintf(buf, sizeof buf, ", last %u: %ux%u hot spot %u,%u", o.shape->id,
                        o.shape->width, o.shape->height, o.shape->hot_x, o.shape->hot_y);
    out += buf;
  }
  (void)std::snprintf(buf, sizeof buf, "\ncolours: %llu grids",
                      static_cast<unsigned long long>(o.colour_grids));
  out += buf;
  if (o.colours && !o.colours->rgb.empty()) {
    // The average colour says at a glance whether the grid follows the picture.
    uint64_t sum[3] = {0, 0, 0};
    for (std::size_t i = 0; i + 2 < o.colours->rgb.size(); i += 3) {
      for (int c = 0; c < 3; ++c) sum[c] += o.colours->rgb[i + static_cast<std::size_t>(c)];
    }
    const uint64_t cells = o.colours->rgb.size() / 3;
    (void)std::snprintf(
        buf, sizeof buf, ", last %ux%u on stream %u averaging #%02x%02x%02x", o.colours->width,
        o.colours->height, o.colours->stream, static_cast<unsigned>(sum[0] / cells),
        static_cast<unsigned>(sum[1] / cells), static_cast<unsigned>(sum[2] / cells));
    out += buf;
  }
  (void)std::snprintf(buf, sizeof buf, "\ntext focus: %llu messages%s\n",
                      static_cast<unsigned long long>(o.focus_messages),
                      !o.text_focus   ? ""
                      : *o.text_focus ? ", last: focused"
                                      : ", last: not focused");
  out += buf;
  return out;
}

std::string format_sharing(const SharingSummary& s) {
  if (!s.offered && s.states == 0) return {};
  char buf[512];
  std::string out;
  if (s.offered) {
    (void)std::snprintf(buf, sizeof buf, "ticket: %llu sent, %s\n",
                        static_cast<unsigned long long>(s.ticket_sends),
                        s.listed ? "held by the host" : "NOT listed by the host");
    out += buf;
  }
  (void)std::snprintf(buf, sizeof buf, "friend states: %llu, limit %u, capacity %u kbit/s\n",
                      static_cast<unsigned long long>(s.states), s.limit, s.capacity_kbps);
  out += buf;
  if (s.row) {
    (void)std::snprintf(buf, sizeof buf, "friend: %s (%s, %u kbit/s)%s\n",
                        std::string(grant_state_name(s.row->state)).c_str(),
                        std::string(path_name(s.row->path)).c_str(), s.row->kbps,
                        s.watched ? ", watched" : ", never watched");
    out += buf;
  }
  if (!s.host_cands.empty()) out += "host addresses for friends: " + s.host_cands + "\n";
  return out;
}

}  // namespace

std::string format_summary(const Summary& s) {
  char buf[1024];
  std::string out;
  (void)std::snprintf(buf, sizeof buf,
                      "frames: %llu complete (%llu rebuilt by parity), %llu lost, %llu written\n",
                      static_cast<unsigned long long>(s.frames_complete),
                      static_cast<unsigned long long>(s.frames_rebuilt),
                      static_cast<unsigned long long>(s.frames_lost),
                      static_cast<unsigned long long>(s.frames_written));
  out += buf;
  (void)std::snprintf(
      buf, sizeof buf,
      "shards: %llu received, %llu dropped on purpose, %llu rebuilt; key frames asked: "
      "%llu\n",
      static_cast<unsigned long long>(s.shards), static_cast<unsigned long long>(s.shards_dropped),
      static_cast<unsigned long long>(s.shards_rebuilt),
      static_cast<unsigned long long>(s.key_requests));
  out += buf;
  (void)std::snprintf(buf, sizeof buf,
                      "bytes: %llu in frames, %llu received, %.2f Mbit/s over %.1f s\n",
                      static_cast<unsigned long long>(s.frame_bytes),
                      static_cast<unsigned long long>(s.received_bytes), s.mbps, s.seconds);
  out += buf;
  (void)std::snprintf(buf, sizeof buf, "latency capture to complete: p50 %.2f ms, p99 %.2f ms\n",
                      s.latency_p50_ms, s.latency_p99_ms);
  out += buf;
  (void)std::snprintf(buf, sizeof buf,
                      "sound: %llu packets decoded (%llu from the repeated copy), %llu gaps, %llu "
                      "missing\n",
                      static_cast<unsigned long long>(s.sound.decoded),
                      static_cast<unsigned long long>(s.sound.recovered),
                      static_cast<unsigned long long>(s.sound.gaps),
                      static_cast<unsigned long long>(s.sound.missing));
  out += buf;
  (void)std::snprintf(buf, sizeof buf, "round trip: %.2f ms, host clock offset %lld us\n", s.rtt_ms,
                      static_cast<long long>(s.clock_offset_us));
  out += buf;
  if (s.inputs_sent > 0) {
    (void)std::snprintf(buf, sizeof buf,
                        "input: %u messages, %s; round trip p50 %.2f ms, max %.2f ms\n",
                        s.inputs_sent, s.inputs_acked ? "all acknowledged" : "NOT all acknowledged",
                        s.input_rtt_p50_ms, s.input_rtt_max_ms);
    out += buf;
  }
  out += format_overlays(s.overlays);
  if (s.statistics_sent > 0) {
    (void)std::snprintf(buf, sizeof buf, "statistics: %llu sent\n",
                        static_cast<unsigned long long>(s.statistics_sent));
    out += buf;
  }
  out += format_sharing(s.sharing);
  if (s.ended_by_host) out += "the host ended the session\n";
  return out;
}

namespace {

// A JSON object built field by field; names are ours and need no escaping.
class Json {
 public:
  Json& num(const char* name, uint64_t v) { return raw(name, std::to_string(v)); }
  Json& num(const char* name, int64_t v) { return raw(name, std::to_string(v)); }
  Json& real(const char* name, double v) {
    char buf[64];
    (void)std::snprintf(buf, sizeof buf, "%.3f", v);
    return raw(name, buf);
  }
  Json& flag(const char* name, bool v) { return raw(name, v ? "true" : "false"); }
  Json& text(const char* name, std::string_view v) {
    std::string quoted = "\"";
    for (const char c : v) {
      if (c == '"' || c == '\\') {
        quoted += '\\';
        quoted += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char esc[8];
        (void)std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
        quoted += esc;
      } else {
        quoted += c;
      }
    }
    return raw(name, quoted + "\"");
  }
  Json& null(const char* name) { return raw(name, "null"); }
  Json& raw(const char* name, const std::string& value) {
    out_ += out_.empty() ? "{" : ",";
    out_ += "\"";
    out_ += name;
    out_ += "\":";
    out_ += value;
    return *this;
  }
  std::string object() const { return (out_.empty() ? "{" : out_) + "}"; }

 private:
  std::string out_;
};

}  // namespace

namespace {

void add_stream(const Summary& s, Json& j) {
  j.real("seconds", s.seconds)
      .text("codec", s.codec)
      .num("frames_complete", s.frames_complete)
      .num("frames_rebuilt", s.frames_rebuilt)
      .num("frames_lost", s.frames_lost)
      .num("frames_written", s.frames_written)
      .num("shards", s.shards)
      .num("shards_dropped", s.shards_dropped)
      .num("shards_rebuilt", s.shards_rebuilt)
      .num("frame_bytes", s.frame_bytes)
      .num("received_bytes", s.received_bytes)
      .real("mbps", s.mbps)
      .real("latency_p50_ms", s.latency_p50_ms)
      .real("latency_p99_ms", s.latency_p99_ms)
      .num("key_requests", s.key_requests)
      .num("sound_messages", s.sound.messages)
      .num("sound_decoded", s.sound.decoded)
      .num("sound_recovered", s.sound.recovered)
      .num("sound_gaps", s.sound.gaps)
      .num("sound_missing", s.sound.missing)
      .real("rtt_ms", s.rtt_ms)
      .num("clock_offset_us", int64_t{s.clock_offset_us})
      .num("inputs_sent", uint64_t{s.inputs_sent})
      .flag("inputs_acked", s.inputs_acked)
      .real("input_rtt_p50_ms", s.input_rtt_p50_ms)
      .real("input_rtt_max_ms", s.input_rtt_max_ms)
      .flag("friend", s.as_friend)
      .flag("ended_by_host", s.ended_by_host)
      .num("statistics_sent", s.statistics_sent);
}

// Cursor, shape, colours and text focus: counts, then the last of each (null when none came).
void add_overlays(const OverlaySummary& o, Json& j) {
  j.num("cursor_positions", o.positions)
      .num("cursor_stale", o.stale_positions)
      .num("shape_pieces", o.shape_pieces)
      .num("shapes", o.shapes)
      .num("shape_requests", o.shape_requests)
      .num("colour_grids", o.colour_grids)
      .num("text_focus_messages", o.focus_messages);
  if (o.cursor) {
    const auto& c = *o.cursor;
    j.raw("cursor", Json()
                        .num("sequence", uint64_t{c.sequence})
                        .num("stream", uint64_t{c.stream})
                        .num("x", uint64_t{c.x})
                        .num("y", uint64_t{c.y})
                        .flag("visible", c.visible)
                        .num("shape", uint64_t{c.shape})
                        .object());
  } else {
    j.null("cursor");
  }
  if (o.shape) {
    const auto& sh = *o.shape;
    j.raw("shape", Json()
                       .num("id", uint64_t{sh.id})
                       .num("width", uint64_t{sh.width})
                       .num("height", uint64_t{sh.height})
                       .num("hot_x", uint64_t{sh.hot_x})
                       .num("hot_y", uint64_t{sh.hot_y})
                       .object());
  } else {
    j.null("shape");
  }
  if (o.colours) {
    const auto& c = *o.colours;
    j.raw("colours", Json()
                         .num("stream", uint64_t{c.stream})
                         .num("width", uint64_t{c.width})
                         .num("height", uint64_t{c.height})
                         .text("rgb", to_hex(c.rgb))
                         .object());
  } else {
    j.null("colours");
  }
  if (o.text_focus)
    j.flag("text_focus", *o.text_focus);
  else
    j.null("text_focus");
}

// The sharer's side of friend sharing, when there was any.
void add_sharing(const SharingSummary& sh, Json& j) {
  if (sh.offered || sh.states > 0) {
    Json f;
    f.flag("offered", sh.offered)
        .num("ticket_sends", sh.ticket_sends)
        .flag("listed", sh.listed)
        .num("states", sh.states)
        .num("limit", uint64_t{sh.limit})
        .num("capacity_kbps", uint64_t{sh.capacity_kbps})
        .flag("watched", sh.watched)
        .text("host_cands", sh.host_cands);
    if (sh.row) {
      f.text("state", grant_state_name(sh.row->state))
          .text("path", path_name(sh.row->path))
          .num("kbps", uint64_t{sh.row->kbps});
    }
    j.raw("sharing", f.object());
  }
}

}  // namespace

std::string summary_json(const Summary& s) {
  Json j;
  add_stream(s, j);
  add_overlays(s.overlays, j);
  add_sharing(s.sharing, j);
  return j.object() + "\n";
}

}  // namespace raze::sim
