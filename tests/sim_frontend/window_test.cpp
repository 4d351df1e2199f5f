// The window on an Xvfb display, read back with xwd: it shows the panel as a
// screenshot does, pixel for pixel, after the panel changed under it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "core/machine.h"
#include "core/snapshot.h"
#include "frontend/panel_image.h"

namespace fgsim {
namespace {

// Runs the command in bash and returns its exit status, or -1 when it did not exit normally. The
// command is wrapped in single quotes, so it must not contain one itself; double quotes and $
// reach bash untouched.
int shell(const std::string& command) {
  const int status = std::system(("/bin/bash -c '" + command + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool installed(const char* program) {
  return shell(std::string("command -v ") + program + " >/dev/null") == 0;
}

// The RGB bytes, row by row, of an xwd dump of a 24-bit TrueColor window
// (ZPixmap, 32 bits a pixel); none for anything else.
std::optional<std::vector<std::uint8_t>> xwdPixels(const std::string& path, int& width, int& height) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  // Word n starts at byte 4 * n, so field(4) reads bytes 16 to 19. It checks no bounds: call it
  // only after the size test below, which covers words 0 to 24.
  const auto field = [&](std::size_t n) {  // the header's CARD32s, most significant byte first
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | bytes[4 * n + i];
    return v;
  };
  if (bytes.size() < 100) return std::nullopt;
  const std::uint32_t headerSize = field(0), format = field(2), byteOrder = field(7),
                      bitsPerPixel = field(11), bytesPerLine = field(12), redMask = field(14),
                      greenMask = field(15), blueMask = field(16), colours = field(19);
  // Both are set before the format is accepted, so they mean something only when pixels are
  // returned.
  width = static_cast<int>(field(4));
  height = static_cast<int>(field(5));
  // The pixels follow the header and a colour table of 12 bytes an entry: a 106-byte header with
  // 256 colours puts them at 106 + 3072 = 3178.
  const std::size_t data = headerSize + std::size_t{colours} * 12;
  if (format != 2 || bitsPerPixel != 32 || redMask != 0xFF0000 || greenMask != 0xFF00 || blueMask != 0xFF ||
      data + std::size_t{bytesPerLine} * height > bytes.size())
    return std::nullopt;
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows are bytesPerLine apart, which may be more than 4 * width.
      const std::uint8_t* p = &bytes[data + std::size_t{bytesPerLine} * y + 4 * x];
      // Byte order 0 is least significant first: 33 22 11 00 (hex) becomes 0x00112233 and is
      // stored as 11 22 33.
      const std::uint32_t pixel = byteOrder == 0 ? p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24
                                                 : p[3] | p[2] << 8 | p[1] << 16 | std::uint32_t{p[0]} << 24;
      rgb.insert(rgb.end(), {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                             static_cast<std::uint8_t>(pixel)});
    }
  }
  return rgb;
}

TEST(Window, ShowsThePanelAsAScreenshotDoes) {
  if (!installed("Xvfb") || !installed("xwd")) GTEST_SKIP() << "Xvfb or xwd missing (scripts/bootstrap.sh)";
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "window_picture";
  // A failed run keeps its folder; a display file left in it could end the wait for Xvfb early,
  // with an old number.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string snapshot = (folder / "drawing.fgsnap").string();
  const std::string shot = (folder / "window.xwd").string();
  const std::string display = (folder / "display").string();

  // The board just after the splash: the home screen is drawn after the window's first frame.
  Machine board(FGEN_ELF_PATH);
  ASSERT_TRUE(board.runFor(fromMillis(2200))) << board.faultReport();
  writeSnapshotFile(snapshot, board.snapshot());
  // The same machine runs on from the snapshot to give the expected picture, while the window has
  // to reach it from the snapshot by itself.
  ASSERT_TRUE(board.runFor(fromMillis(3000))) << board.faultReport();
  const std::vector<std::uint8_t> wanted = panelImage(board.board().screen(), board.board().backlightOn(), 2);

  // Xvfb picks a free display and writes its number to the file; the window starts once that is
  // there, or after about 5 s. Both stay in the background when this shell returns, so their
  // process ids go to files for the later kill.
  ASSERT_EQ(shell("Xvfb -displayfd 1 -nolisten tcp -screen 0 800x600x24 > " + display +
                  " 2>/dev/null & echo $! > " + display +
                  ".pid; "
                  "for i in $(seq 100); do [ -s " +
                  display +
                  " ] && break; sleep 0.05; done; "
                  "DISPLAY=:$(head -1 " +
                  display + ") WAYLAND_DISPLAY= SDL_VIDEODRIVER= " + FGSIM_BINARY + " " + FGEN_ELF_PATH +
                  " --snapshot-in " + snapshot + " >/dev/null 2>&1 & echo $! > " + display + ".fgsim"),
            0);
  // Until the window shows the drawn home screen (or 20 s): what it shows then.
  std::optional<std::vector<std::uint8_t>> got;
  int width = 0;
  int height = 0;
  const auto start = std::chrono::steady_clock::now();
  // xwd fails until the window exists, and early dumps may show an unfinished screen, so both are
  // retried. The last dump is kept for the checks below.
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (shell("DISPLAY=:$(head -1 " + display + ") xwd -name fgsim -nobdrs -out " + shot + " 2>/dev/null") !=
        0)
      continue;
    got = xwdPixels(shot, width, height);
    if (got && *got == wanted) break;
  }
  // Stopped before the assertions, since a failing ASSERT leaves the test at once.
  shell("kill $(cat " + display + ".fgsim); kill $(cat " + display + ".pid); wait");
  ASSERT_TRUE(got.has_value()) << "no 24-bit dump of the window in " << shot;
  // The loop below indexes the dump by the expected picture's length, so the size has to match
  // first.
  ASSERT_EQ(width, 2 * kScreenWidth);
  ASSERT_EQ(height, 2 * kScreenHeight);
  std::size_t differing = 0;
  // Three bytes a step: a pixel counts once, however many of its channels differ.
  for (std::size_t i = 0; i < wanted.size(); i += 3)
    differing += wanted[i] != (*got)[i] || wanted[i + 1] != (*got)[i + 1] || wanted[i + 2] != (*got)[i + 2];
  EXPECT_EQ(differing, 0u) << "pixels of the window unlike the screenshot's (the window's dump: " << shot
                           << ")";
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace fgsim
