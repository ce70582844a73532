// Writes the program's icons into an icon theme folder:
//   raze-make-icons DIR   → DIR/hicolor/scalable/{status,apps}/...
// The SVGs in app/data/icons are made with it; a test checks they still match the design.
#include <cstdio>
#include <filesystem>

#include "glyph.h"
#include "gtk_start.h"

int main(int argc, char** argv) {
  using namespace raze::platform::desktop;
  if (argc != 2) {
    (void)std::fprintf(stderr, "usage: %s ICON_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "hicolor/scalable";
  std::error_code ec;
  std::filesystem::create_directories(dir / "status", ec);
  std::filesystem::create_directories(dir / "apps", ec);
  const bool ok = writeGlyphSvg(dir / "status" / (std::string(kIdleIcon) + ".svg"), false) &&
                  writeGlyphSvg(dir / "status" / (std::string(kSharingIcon) + ".svg"), true) &&
                  writeAppIconSvg(dir / "apps" / (std::string(kAppIcon) + ".svg"));
  if (!ok) (void)std::fprintf(stderr, "cannot write the icons under %s\n", dir.c_str());
  return ok ? 0 : 1;
}
