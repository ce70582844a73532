/*
 * Switches the desktop's sound to a null sink and back, with a fresh server connection for each
 * direction. divert() returns the name of the old default output, which the caller keeps and gives
 * to undivert(); nothing is stored in the object. Both directions set the default first where they
 * can and then use moveAll() for the streams that already exist, so that newly started ones follow
 * the default meanwhile.
 */
#include "pulse_output_diverter.h"

#include "media_parts.h"
#include "pulse_connection.h"

namespace raze::platform::media {
namespace {

// Every stream playing elsewhere goes to `sink`; every recording of `fromMonitor` goes to
// `toMonitor`. A stream that cannot move stays where it is.
void moveAll(PulseConnection& pa, const PulseConnection::Device& sink, uint32_t fromMonitor,
             uint32_t toMonitor) {
  // playing() returns a finished list, so moving streams does not disturb the loop. Streams
  // already on the target are skipped.
  for (const auto& s : pa.playing()) {
    if (s.device != sink.index) pa.movePlaying(s.index, sink.index);
  }
  for (const auto& r : pa.recording()) {
    if (r.device == fromMonitor) pa.moveRecording(r.index, toMonitor);
  }
}

// Recordings are listed by the index of their source, while a sink gives only its monitor's name,
// so the name has to be looked up.
std::optional<uint32_t> monitorIndex(PulseConnection& pa, const PulseConnection::Device& sink) {
  const auto monitor = pa.source(sink.monitor);
  if (!monitor) return std::nullopt;
  return monitor->index;
}

}  // namespace

std::optional<std::string> PulseOutputDiverter::divert(std::string* why) {
  auto pa = PulseConnection::open(why);
  if (!pa) return std::nullopt;
  const auto old = pa->defaultSink();
  if (!old || old->empty()) {
    if (why) *why = "no default output";
    return std::nullopt;
  }
  // Going on would return the null sink itself as the old output, and undivert() would have
  // nothing to go back to.
  if (*old == kHeadsetSink) {
    if (why) *why = "the sound is already diverted";
    return std::nullopt;
  }
  const auto from = pa->sink(*old);
  if (!from) {
    if (why) *why = "the default output cannot be read";
    return std::nullopt;
  }
  // A null sink that is already there is used again, so a second one of the same name is not
  // loaded.
  if (!pa->sink(kHeadsetSink) &&
      !pa->loadModule("module-null-sink",
                      std::string("sink_name=") + kHeadsetSink +
                          " sink_properties=device.description=Mirethal-Raze-headset")) {
    if (why) *why = "the unheard output cannot be made";
    return std::nullopt;
  }
  const auto to = pa->sink(kHeadsetSink);
  if (!to || !pa->setDefaultSink(kHeadsetSink)) {
    if (why) *why = "the unheard output cannot be made the default";
    return std::nullopt;
  }
  const auto fromMonitor = monitorIndex(*pa, *from);
  const auto toMonitor = monitorIndex(*pa, *to);
  if (fromMonitor && toMonitor) moveAll(*pa, *to, *fromMonitor, *toMonitor);
  return old;
}

bool PulseOutputDiverter::undivert(const std::string& output) {
  auto pa = PulseConnection::open(nullptr);
  if (!pa) return false;
  const auto headset = pa->sink(kHeadsetSink);
  // An empty name or the null sink's own is no place to return to; both give none here, as does an
  // output that no longer exists.
  auto back = output.empty() || output == kHeadsetSink ? std::nullopt : pa->sink(output);
  if (back) {
    pa->setDefaultSink(back->name);
  } else if (const auto current = pa->defaultSink(); current && *current != kHeadsetSink) {
    back = pa->sink(*current);  // the old output is gone: the server's default takes the sound
  }
  // This comes before the unloading, while the null sink's monitor still exists and its recordings
  // can be told apart by index.
  if (headset && back) {
    const auto fromMonitor = monitorIndex(*pa, *headset);
    const auto toMonitor = monitorIndex(*pa, *back);
    if (fromMonitor && toMonitor) moveAll(*pa, *back, *fromMonitor, *toMonitor);
  }
  // Unloading the null sink moves what is left on it to the default.
  for (const auto& m : pa->modules()) {
    if (m.name == "module-null-sink" &&
        m.argument.find(std::string("sink_name=") + kHeadsetSink) != std::string::npos) {
      pa->unloadModule(m.index);
    }
  }
  // True when an output to return to was found or the null sink existed; it does not say that each
  // stream moved.
  return back.has_value() || headset.has_value();
}

std::unique_ptr<OutputDiverter> makeOutputDiverter() {
  return std::make_unique<PulseOutputDiverter>();
}

}  // namespace raze::platform::media
