#include "wav_writer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "proto/wire.h"

namespace raze::sim {

Result<WavWriter> WavWriter::open(const std::filesystem::path& path, uint32_t rate,
                                  uint16_t channels) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f) return Error::from_errno("cannot write " + path.string());
  WavWriter w(std::move(f), rate, channels);
  w.header();
  return w;
}

WavWriter::~WavWriter() { (void)close(); }

void WavWriter::header() {
  const uint64_t data_bytes = std::min<uint64_t>(samples_ * 2, 0xFFFFFFFFull - 36);
  MessageWriter w;
  w.text("RIFF").u32(static_cast<uint32_t>(36 + data_bytes)).text("WAVE");
  w.text("fmt ").u32(16).u16(1).u16(channels_).u32(rate_);
  w.u32(rate_ * channels_ * 2u).u16(static_cast<uint16_t>(channels_ * 2)).u16(16);
  w.text("data").u32(static_cast<uint32_t>(data_bytes));
  // A failed seek or write sets the stream's error flag, which close() reports.
  (void)std::fseek(file_.get(), 0, SEEK_SET);
  (void)std::fwrite(w.out().data(), 1, w.out().size(), file_.get());
  (void)std::fseek(file_.get(), 0, SEEK_END);
}

void WavWriter::write(std::span<const float> samples) {
  if (!file_) return;
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float v = std::clamp(samples[i], -1.0f, 1.0f);
    const auto s = static_cast<int16_t>(std::lrint(v * 32767.0f));
    bytes[2 * i] = static_cast<uint8_t>(s & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
  }
  (void)std::fwrite(bytes.data(), 1, bytes.size(), file_.get());  // checked by close()
  samples_ += samples.size();
}

Status WavWriter::close() {
  if (!file_) return Ok{};
  header();
  const bool failed = std::ferror(file_.get()) != 0;
  // What is still buffered is written by fclose, which can fail too (a full disk).
  const bool closed = std::fclose(file_.release()) == 0;
  if (failed || !closed) return Error{EIO, "writing the sound file failed"};
  return Ok{};
}

}  // namespace raze::sim
