#include "stream_file.h"

namespace raze::sim {

Result<StreamFile> StreamFile::open(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f) return Error::from_errno("cannot write " + path.string());
  return StreamFile(std::move(f));
}

bool StreamFile::write(std::span<const uint8_t> frame, bool key) {
  if (waiting_for_key_ && !key) return false;
  waiting_for_key_ = false;
  if (std::fwrite(frame.data(), 1, frame.size(), file_.get()) != frame.size()) return false;
  ++frames_;
  return true;
}

}  // namespace raze::sim
