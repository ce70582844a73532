// Every received frame decoded in order, its number read from the cells, and each change of the
// scene measured from its stamp to the completion of the first frame that shows it (or a later
// one).
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "av_handles.h"
#include "figures.h"
#include "glass.h"

namespace raze::bench::glass {
namespace {

using platform::media::ContextPtr;
using platform::media::FramePtr;
using platform::media::PacketPtr;

struct ParserClose {
  void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};

// The number shown, or -1 when the cells do not read as one.
// `scale`: the picture's width over the scene's (a picture scaled down).
int readMark(const AVFrame& f, double scale) {
  uint32_t code = 0;
  for (int bit = 0; bit < kMarkBits; ++bit) {
    const int x = static_cast<int>((kMarkLeft + bit * kMarkCell + kMarkCell / 2) * scale);
    const int y = static_cast<int>((kMarkTop + kMarkCell / 2) * scale);
    if (f.data[0][static_cast<size_t>(y) * f.linesize[0] + x] > 128) code |= 1u << bit;
  }
  if (((code >> 16) ^ (code & 0xffff)) != 0xffff) return -1;
  return static_cast<int>(code & 0xffff);
}

// The numbers shown by the frames of an Annex B file, in order (-1: unreadable).
std::vector<int> decodeMarks(const char* path, int sceneWidth) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  data.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  const size_t length = data.size() - AV_INPUT_BUFFER_PADDING_SIZE;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  ContextPtr context(avcodec_alloc_context3(codec));
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  avcodec_open2(context.get(), codec, nullptr);
  std::unique_ptr<AVCodecParserContext, ParserClose> parser(av_parser_init(AV_CODEC_ID_H264));
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  std::vector<int> marks;
  auto drain = [&] {
    while (avcodec_receive_frame(context.get(), frame.get()) == 0)
      marks.push_back(readMark(*frame, static_cast<double>(frame->width) / sceneWidth));
  };
  size_t at = 0;
  while (true) {
    uint8_t* out = nullptr;
    int outSize = 0;
    const int left = static_cast<int>(length - at);
    const int used = av_parser_parse2(parser.get(), context.get(), &out, &outSize,
                                      left > 0 ? data.data() + at : nullptr, left, AV_NOPTS_VALUE,
                                      AV_NOPTS_VALUE, 0);
    at += static_cast<size_t>(used);
    if (outSize > 0) {
      packet->data = out;
      packet->size = outSize;
      avcodec_send_packet(context.get(), packet.get());
      drain();
    }
    if (left <= 0 && outSize == 0) break;
  }
  avcodec_send_packet(context.get(), nullptr);
  drain();
  return marks;
}

std::vector<std::vector<std::string>> csv(const char* path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    std::string cell;
    while (std::getline(s, cell, ',')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace

// timesPath: the headset's frame log (time_us first, status fourth) or the receiver's
// (time_us, bytes): one completion time per frame in the stream's order.
int runAnalyse(const char* stampsPath, const char* streamPath, const char* timesPath,
               double skipSeconds, int sceneWidth) {
  std::map<int, uint64_t> stamps;
  for (const auto& r : csv(stampsPath)) {
    if (r.size() >= 2) stamps[std::stoi(r[0])] = std::stoull(r[1]);
  }
  std::vector<uint64_t> done;
  for (const auto& r : csv(timesPath)) {
    if (r.empty() || r[0] == "time_us") continue;
    if (r.size() > 3 && r[3] == "lost") continue;
    done.push_back(std::stoull(r[0]));
  }
  const std::vector<int> marks = decodeMarks(streamPath, sceneWidth);
  if (stamps.empty() || marks.empty()) return std::printf("no frames\n"), 1;
  const uint64_t from = stamps.begin()->second + static_cast<uint64_t>(skipSeconds * 1e6);
  // The scene outlasts the stream: frames per second over the time both ran, not the scene's.
  const uint64_t until =
      done.empty() ? stamps.rbegin()->second : std::min(stamps.rbegin()->second, done.back());
  // The first completion showing each number or a later one.
  std::vector<double> latency;
  size_t shown = 0;
  int best = -1;
  std::map<int, uint64_t> firstShown;
  for (size_t i = 0; i < marks.size() && i < done.size(); ++i) {
    if (marks[i] > best) {
      for (int n = best + 1; n <= marks[i]; ++n) firstShown[n] = done[i];
      best = marks[i];
      if (done[i] >= from && done[i] <= until) ++shown;
    }
  }
  for (const auto& [n, stamp] : stamps) {
    auto it = firstShown.find(n);
    if (stamp < from || it == firstShown.end()) continue;
    latency.push_back(static_cast<double>(it->second - stamp) / 1000);
  }
  const double window = static_cast<double>(until - from) / 1e6;
  std::printf("%.2f %.2f %.1f %zu %zu %zu\n", quantile(latency, 0.5), quantile(latency, 0.99),
              static_cast<double>(shown) / window, latency.size(), marks.size(), done.size());
  return 0;
}

}  // namespace raze::bench::glass
