/*
 * Encodes NV12 pictures on the GPU: each is uploaded to a VAAPI surface, sent to libavcodec, and
 * returned as the bytes of one frame. Opening walks the render nodes and keeps the first that
 * builds a device, a surface pool and a codec and encodes a grey picture; the codec is then opened
 * anew for the real stream. Device and pool outlive the codec context, so a new rate replaces only
 * the context, at a forced key frame. One mutex covers encoding and rate changes, which share the
 * settings.
 */
#include "vaapi_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "av_handles.h"

namespace raze::platform::media {
namespace {

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// What one open encoder owns. Its own methods take no lock: open() uses it before anyone else can
// see it, and later callers hold the mutex.
struct VaapiEncoder::State {
  std::string codec;
  EncoderSettings settings;
  // The rate the current context was opened with. While settings.kbps differs from it, a new rate
  // is waiting for a forced key frame.
  uint32_t openKbps = 0;
  BufferPtr device;
  BufferPtr frames;
  ContextPtr context;
  // Reused for every packet. A failed allocation shows up as null and is reported by encode().
  PacketPtr packet{av_packet_alloc()};
  int64_t pts = 0;
  std::mutex mutex;  // encode and setRate may come from different threads

  // A codec context on `device` at the settings' rate; false with `error` set.
  bool openContext(std::string* error);
  // Uploads and encodes one NV12 picture; none on failure.
  std::optional<EncodedFrame> encode(const uint8_t* y, const uint8_t* uv, int yStride, int uvStride,
                                     bool key, std::string* error);
};

// Without /dev/dri the error code overload yields an empty range instead of throwing, so the list
// is empty. Only names starting with "renderD" count, which leaves out entries such as card0.
std::vector<std::string> renderNodes() {
  std::vector<std::string> nodes;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ignored)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) == 0) nodes.push_back(entry.path().string());
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

// Builds the new context in a local and stores it only once it is open. On a failure the previous
// context and openKbps stay as they were, which lets encode() go on at the old rate.
bool VaapiEncoder::State::openContext(std::string* error) {
  const AVCodec* encoder = avcodec_find_encoder_by_name(codec.c_str());
  if (encoder == nullptr) {
    *error = "libavcodec has no " + codec;
    return false;
  }
  ContextPtr c(avcodec_alloc_context3(encoder));
  if (!c) {
    *error = "out of memory";
    return false;
  }
  c->width = settings.width;
  c->height = settings.height;
  c->pix_fmt = AV_PIX_FMT_VAAPI;
  // One tick is one frame, so pts simply counts pictures: at 60 fps, pts 60 is one second in.
  c->time_base = AVRational{1, settings.fps};
  c->framerate = AVRational{settings.fps, 1};
  // B-frames would wait for later pictures, and encode() needs its output at once.
  c->max_b_frames = 0;
  c->gop_size = 1 << 30;  // key frames only when asked
  // For 8000 kbps: 8,000,000 bits a second here, 12,000,000 as the maximum, and a buffer of
  // 1,200,000 bits, which is 100 ms at that maximum.
  c->bit_rate = static_cast<int64_t>(settings.kbps) * 1000;
  c->rc_max_rate = c->bit_rate * 3 / 2;
  c->rc_buffer_size = static_cast<int>(c->rc_max_rate / 10);
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_range = AVCOL_RANGE_MPEG;
  // The context gets a reference of its own and drops it when freed; the pool itself stays in
  // State for the uploads and the next reopening.
  c->hw_frames_ctx = av_buffer_ref(frames.get());
  av_opt_set(c->priv_data, "rc_mode", "CBR", 0);
  av_opt_set_int(c->priv_data, "async_depth", 1, 0);  // one frame out per frame in
  int status = avcodec_open2(c.get(), encoder, nullptr);
  if (status < 0) {
    *error = codec + ": " + avError(status);
    return false;
  }
  // Frees the context held before, if there was one.
  context = std::move(c);
  openKbps = settings.kbps;
  return true;
}

std::optional<EncodedFrame> VaapiEncoder::State::encode(const uint8_t* y, const uint8_t* uv,
                                                        int yStride, int uvStride, bool key,
                                                        std::string* error) {
  FramePtr picture(av_frame_alloc());
  FramePtr surface(av_frame_alloc());
  if (!picture || !surface || !packet) {
    *error = "out of memory";
    return std::nullopt;
  }
  picture->format = AV_PIX_FMT_NV12;
  picture->width = settings.width;
  picture->height = settings.height;
  // AVFrame has no const pointers, but the picture is only the source of the upload. It owns no
  // buffer, so the caller's pixels are not freed with it; they must stay valid until the transfer
  // returns.
  picture->data[0] = const_cast<uint8_t*>(y);
  picture->data[1] = const_cast<uint8_t*>(uv);
  picture->linesize[0] = yStride;
  picture->linesize[1] = uvStride;
  // Takes a surface from the pool, then copies the picture into it. The second step is skipped if
  // the first failed, and both report through the same status.
  int status = av_hwframe_get_buffer(frames.get(), surface.get(), 0);
  if (status >= 0) status = av_hwframe_transfer_data(surface.get(), picture.get(), 0);
  if (status < 0) {
    *error = "upload: " + avError(status);
    return std::nullopt;
  }
  surface->pts = pts++;
  surface->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  status = avcodec_send_frame(context.get(), surface.get());
  if (status < 0) {
    *error = "encode: " + avError(status);
    return std::nullopt;
  }
  EncodedFrame encoded;
  // Drains until libavcodec has nothing more to give, joining all packets into one frame. One key
  // packet marks the whole frame as key.
  while ((status = avcodec_receive_packet(context.get(), packet.get())) >= 0) {
    encoded.annexB.insert(encoded.annexB.end(), packet->data, packet->data + packet->size);
    encoded.key = encoded.key || (packet->flags & AV_PKT_FLAG_KEY) != 0;
    av_packet_unref(packet.get());
  }
  // Each call must answer for its own picture, so an encoder that accepts it without output counts
  // as failed. The test frame in open() finds this out early.
  if (encoded.annexB.empty()) {
    *error = "the encoder held the frame back";
    return std::nullopt;
  }
  return encoded;
}

std::unique_ptr<VaapiEncoder> VaapiEncoder::open(const std::string& codec,
                                                 const EncoderSettings& settings,
                                                 std::string* error) {
  // The log level holds for the whole process, so it is set once, however many encoders are
  // opened.
  static std::once_flag quiet;
  // libavcodec's own lines would go to standard error; the reasons come back as values.
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  std::vector<std::string> nodes = renderNodes();
  if (nodes.empty()) {
    *error = "no VAAPI device (no /dev/dri/renderD*)";
    return nullptr;
  }
  std::string reasons;
  for (const std::string& node : nodes) {
    // A new State for each node; whatever a failed attempt built is released before the next one
    // starts.
    auto state = std::make_unique<State>();
    state->codec = codec;
    state->settings = settings;
    std::string why;
    AVBufferRef* device = nullptr;
    int status = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, node.c_str(), nullptr, 0);
    // Takes ownership at once, so the device is released on every path below.
    state->device.reset(device);
    if (status >= 0) {
      state->frames.reset(av_hwframe_ctx_alloc(state->device.get()));
      auto* frames =
          state->frames ? reinterpret_cast<AVHWFramesContext*>(state->frames->data) : nullptr;
      if (frames != nullptr) {
        frames->format = AV_PIX_FMT_VAAPI;
        frames->sw_format = AV_PIX_FMT_NV12;
        frames->width = settings.width;
        frames->height = settings.height;
        frames->initial_pool_size = 4;
        status = av_hwframe_ctx_init(state->frames.get());
      }
      // A failed allocation leaves status at the device's success value, so the null pointer has
      // to be checked as well.
      if (frames == nullptr || status < 0) {
        why = "no NV12 surfaces";
      } else if (state->openContext(&why)) {
        // A grey test frame: a listed profile is no proof that the driver encodes it.
        const int stride = (settings.width + 63) & ~63;
        // Rows are rounded up to 64 bytes: a width of 1366 gives a stride of 1408. At a height of
        // 768 the luma takes 1,081,344 bytes, and the half-height chroma plane after it brings the
        // buffer to 1,622,016. The value 128 in both planes is mid grey.
        std::vector<uint8_t> grey(static_cast<size_t>(stride) * settings.height * 3 / 2, 128);
        uint8_t* uv = grey.data() + static_cast<ptrdiff_t>(stride) * settings.height;
        if (state->encode(grey.data(), uv, stride, stride, true, &why)) {
          // The stream the headset sees starts afresh, with its own key frame.
          std::string reopenWhy;
          if (state->openContext(&reopenWhy)) {
            // The test picture used up pts 0, and the reopened codec starts counting from there
            // again.
            state->pts = 0;
            return std::unique_ptr<VaapiEncoder>(new VaapiEncoder(std::move(state)));
          }
          why = reopenWhy;
        }
      }
    } else {
      why = avError(status);
    }
    // Collects one reason per node, parted by "; ", so that the error names every device tried.
    reasons += (reasons.empty() ? "" : "; ") + node + ": " + why;
  }
  *error = reasons;
  return nullptr;
}

VaapiEncoder::VaapiEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

VaapiEncoder::~VaapiEncoder() = default;

// Returns none for a picture of another size, since surfaces and codec are fixed to the size given
// at open(). The reason for a failure stays in `why` and does not reach the caller.
std::optional<EncodedFrame> VaapiEncoder::encode(const Frame& frame, const EncodeOptions& options) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (frame.width != s.settings.width || frame.height != s.settings.height) return std::nullopt;
  std::string why;
  // A codec that cannot be reopened at the new rate goes on at the old one.
  if (options.forceKey && s.settings.kbps != s.openKbps && !s.openContext(&why)) {
    // Dropping the wish also keeps later key frames from trying the same failed reopening until
    // setRate() asks again.
    s.settings.kbps = s.openKbps;
  }
  // This encoder cannot repair by reference, so a refresh becomes a key frame too. Only forceKey
  // reopens the codec for a waiting rate.
  return s.encode(frame.y, frame.uv, frame.yStride, frame.uvStride,
                  options.forceKey || options.refresh, &why);
}

// Only notes the rate; the open codec is left alone. Of several calls before the next forced key
// frame the last one counts, and 0 is ignored.
void VaapiEncoder::setRate(uint32_t kbps) {
  std::lock_guard lock(state_->mutex);
  if (kbps != 0) state_->settings.kbps = kbps;
}

}  // namespace raze::platform::media
