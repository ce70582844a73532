#include "lib/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "lib/fd.h"

namespace raze {
namespace {

void sync_folder(const std::filesystem::path& folder) {
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

Status write_private(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  const auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return Error{ec.value(), "create " + parent.string() + ": " + ec.message()};
    ::chmod(parent.c_str(), 0700);
  }
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return Error::from_errno("open " + path.string());
  if (::fchmod(fd.get(), 0600) != 0) return Error::from_errno("chmod " + path.string());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno("write " + path.string());
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return Error::from_errno("fsync " + path.string());
  if (::close(fd.release()) != 0) return Error::from_errno("close " + path.string());
  return Ok{};
}

Status replace_private(const std::filesystem::path& path, const std::filesystem::path& temp,
                       std::span<const uint8_t> bytes) {
  if (auto written = write_private(temp, bytes); !written) return written;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    return Error::from_errno("rename " + temp.string());
  }
  sync_folder(path.parent_path());
  return Ok{};
}

}  // namespace raze
