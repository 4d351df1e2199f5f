// --record: a session a person makes on the pty or in the window, played back
// headless from the script it wrote, reaches the same board: the same panel,
// settings, serial bytes (with their times) and counts. Both runs leave their
// board as a snapshot (--snapshot-out) and the test compares the two. The
// window is driven with xdotool on an Xvfb display (scripts/bootstrap.sh
// installs both).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/machine.h"

namespace fgsim {
namespace {

struct Reached {
  std::string counts;  // the stats line's counts but slices (a cost, not the run)
  std::vector<std::uint16_t> screen;
  std::string transmitted;  // each byte with its start time
  std::string settings;
};

Reached reached(const std::string& snapshotFile) {
  Machine m(FGEN_ELF_PATH);
  m.restore(readSnapshotFile(snapshotFile));
  const Stats s = m.stats();
  Reached r;
  std::ostringstream counts;
  counts << "time=" << m.now() << " cycles=" << s.cycles << " instructions=" << s.instructions
         << " spi_words=" << s.spiWords << " ssi_busy=" << s.ssiBusyCycles << " uart_tx=" << s.uartTxBytes
         << " faults=" << s.faults;
  for (const auto& [handler, n] : s.irqEntries) counts << " " << handler << "=" << n;
  r.counts = counts.str();
  r.screen = m.board().screen();
  for (const SerialByte& b : m.board().serialTransmitted())
    r.transmitted += std::to_string(b.start) + ":" + std::to_string(b.value) + " ";
  std::ostringstream settings;
  settings << "freq=" << m.readFloat(m.symbolAddress("freq"))
           << " amp=" << m.readFloat(m.symbolAddress("amp"))
           << " freqCh2=" << m.readFloat(m.symbolAddress("freqCh2"))
           << " ampCh2=" << m.readFloat(m.symbolAddress("ampCh2"))
           << " ch1=" << m.read8(m.symbolAddress("ch1")) << " ch2=" << m.read8(m.symbolAddress("ch2"));
  r.settings = settings.str();
  return r;
}

int shell(const std::string& command) {
  const int status = std::system(("/bin/bash -c '" + command + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool installed(const char* program) {
  return shell(std::string("command -v ") + program + " >/dev/null") == 0;
}

class SessionRecord : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(testing::TempDir()) / test_info_name();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    if (!HasFailure()) std::filesystem::remove_all(folder_);
  }
  static std::string test_info_name() {
    return testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  std::string file(const char* name) const { return (folder_ / name).string(); }

  // Plays the recording back headless and compares its board with the live one.
  // `lines`: what the recording must hold; `setting`: what the session changed.
  void expectPlaybackReachesTheSameBoard(const std::vector<std::string>& lines, const std::string& setting) {
    std::ifstream in(file("session.fgs"));
    std::stringstream text;
    text << in.rdbuf();
    const std::string script = text.str();
    for (const std::string& line : lines)
      EXPECT_NE(script.find("\n" + line + "\n"), std::string::npos) << line;
    ASSERT_EQ(shell(std::string(FGSIM_BINARY) + " " + FGEN_ELF_PATH + " --headless --script " +
                    file("session.fgs") + " --snapshot-out " + file("played.fgsnap") + " >/dev/null"),
              0)
        << script;
    const Reached live = reached(file("live.fgsnap"));
    const Reached played = reached(file("played.fgsnap"));
    EXPECT_NE(live.settings.find(setting), std::string::npos) << live.settings;
    EXPECT_EQ(played.settings, live.settings) << script;
    EXPECT_EQ(played.transmitted, live.transmitted) << script;
    EXPECT_TRUE(played.screen == live.screen) << "the panel differs\n" << script;
    EXPECT_EQ(played.counts, live.counts) << script;
  }

  std::filesystem::path folder_;
};

// Typed into the pty, no display needed.
TEST_F(SessionRecord, PtySessionPlaysBackToTheSameBoard) {
#ifdef __SANITIZE_ADDRESS__
  // Its typing is timed by the wall clock for a board that keeps to it.
  GTEST_SKIP() << "under AddressSanitizer the board runs slower than the wall clock its typing assumes";
#endif
  const std::string link = file("pty");
  ASSERT_EQ(shell("DISPLAY= WAYLAND_DISPLAY= SDL_VIDEODRIVER= " + std::string(FGSIM_BINARY) + " " +
                  FGEN_ELF_PATH + " --uart pty:" + link + " --record " + file("session.fgs") +
                  " --snapshot-out " + file("live.fgsnap") + " >/dev/null 2>&1 & pid=$!; " +
                  "for i in $(seq 600); do [ -e " + link + " ] && break; sleep 0.05; done; sleep 3.5; " +
                  "printf \"1F5\\r\" > " + link + "; sleep 0.4; printf \"2A1.5\\r1F\" > " + link +
                  "; sleep 0.3; printf \"7\\r\" > " + link + "; sleep 0.4; kill -TERM $pid; wait $pid"),
            0);
  expectPlaybackReachesTheSameBoard({"type \"1F5\\r\"", "type \"2A1.5\\r1F\"", "type \"7\\r\""},
                                    "freq=7 amp=1 freqCh2=2 ampCh2=1.5");
}

// Touched and typed in the window on an Xvfb display, driven with xdotool.
TEST_F(SessionRecord, WindowSessionPlaysBackToTheSameBoard) {
  if (!installed("Xvfb") || !installed("xdotool"))
    GTEST_SKIP() << "Xvfb or xdotool missing (scripts/bootstrap.sh)";
#ifdef __SANITIZE_ADDRESS__
  // Its steps are timed by the wall clock for a window that keeps to it.
  GTEST_SKIP() << "under AddressSanitizer the window runs slower than the wall clock its steps assume";
#endif
  // The window at scale 1: a mouse position is a panel pixel.
  const std::string x = "DISPLAY=:$display xdotool";
  ASSERT_EQ(shell("for display in $(seq 90 140); do [ -e /tmp/.X11-unix/X$display ] || break; done; "
                  "Xvfb :$display -screen 0 640x480x24 >/dev/null 2>&1 & xvfb=$!; "
                  "for i in $(seq 100); do [ -e /tmp/.X11-unix/X$display ] && break; sleep 0.05; done; "
                  "DISPLAY=:$display WAYLAND_DISPLAY= SDL_VIDEODRIVER= " +
                  std::string(FGSIM_BINARY) + " " + FGEN_ELF_PATH + " --scale 1 --record " +
                  file("session.fgs") + " --snapshot-out " + file("live.fgsnap") +
                  " >/dev/null 2>&1 & pid=$!; " + x + " search --sync --name fgsim > " + file("window") +
                  "; w=$(head -1 " + file("window") + "); " + x + " windowfocus --sync $w; sleep 3.6; " + x +
                  " mousemove --window $w 275 217 mousedown 1 sleep 0.15 mousemove --window $w 276 218 "
                  "sleep 0.05 mouseup 1; sleep 0.8; " +
                  x + " type --delay 60 1F5; " + x + " key Return; sleep 0.5; kill -TERM $pid; wait $pid; " +
                  "status=$?; kill $xvfb; wait $xvfb; exit $status"),
            0);
  expectPlaybackReachesTheSameBoard({"down 275 217", "move 276 218", "up", "type \"5\"", "type \"\\r\""},
                                    "freq=5");
}

}  // namespace
}  // namespace fgsim
