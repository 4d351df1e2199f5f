// The screens of the firmware image on fgsim: a finger on the emulated touch
// panel walks through every screen; the emulated LCD's pixels and the
// firmware's globals show what each touch did.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"

namespace {

using fgsim::fromMillis;

// 0xRRGGBB as the SSD2119 holds it (RGB565, each channel truncated).
constexpr std::uint16_t rgb565(std::uint32_t rgb) {
  return static_cast<std::uint16_t>(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x001F));
}

class ScreensOnBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<fgsim::Machine>(FGEN_ELF_PATH);
    // Start-up with the two-second splash, then the home screen's boxes and
    // (in the first loop pass) its button paints.
    ASSERT_TRUE(machine_->runUntilFunction("homeScreen", fromMillis(10000)))
        << "start-up never reached homeScreen";
    run(1000);
  }

  void run(std::uint64_t ms) { ASSERT_TRUE(machine_->runFor(fromMillis(ms))) << machine_->faultReport(); }

  // A finger held long enough for the debouncer, lifted, and time for the
  // screen change it causes to reach the LCD.
  void touch(int x, int y) {
    machine_->board().fingerDown(x, y);
    run(60);
    machine_->board().fingerUp();
    run(400);
  }

  std::uint16_t pixel(int x, int y) const { return machine_->board().screen().at(y * 320 + x); }
  char screenCode() const {
    return static_cast<char>(machine_->read8(machine_->symbolAddress("screenChar")));
  }
  float floatOf(const char* name) const { return machine_->readFloat(machine_->symbolAddress(name)); }
  std::string textOf(const char* name) const {
    char buffer[16] = {};
    machine_->readBytes(machine_->symbolAddress(name), buffer, 15);
    return buffer;
  }
  // g_sRoot.psChild: the first button in the tree (0 when the tree is empty).
  std::uint32_t firstChild() const { return machine_->read32(machine_->symbolAddress("g_sRoot") + 12); }

  // Runs until the channel's periodic plot has been called and drawn.
  void awaitPlot(const char* plotFunction) {
    ASSERT_TRUE(machine_->runUntilFunction(plotFunction, fromMillis(3000))) << plotFunction << " never ran";
    run(600);
  }

  std::unique_ptr<fgsim::Machine> machine_;
};

TEST_F(ScreensOnBoard, TouchThroughEveryScreen) {
  EXPECT_EQ(screenCode(), 'a');
  EXPECT_EQ(pixel(232, 197), rgb565(0x00008B)) << "home NEXT painted";
  EXPECT_EQ(pixel(1, 1), rgb565(0xB22222)) << "title bar";

  touch(150, 88);  // channel-1 SQR
  EXPECT_EQ(machine_->read8(machine_->symbolAddress("ch1")), 's');
  EXPECT_EQ(pixel(122, 71), rgb565(0x8B0000)) << "chosen waveform highlighted after release";
  EXPECT_EQ(pixel(22, 71), rgb565(0x00008B)) << "SIN not highlighted";

  touch(275, 217);  // NEXT
  EXPECT_EQ(screenCode(), 'b');
  EXPECT_EQ(pixel(11, 50), rgb565(0x1E90FF)) << "frequency value box";
  EXPECT_EQ(textOf("freqStr"), "Freq:2.0Hz");

  touch(192, 42);  // frequency coarse plus
  EXPECT_EQ(floatOf("freq"), 7.0f);
  EXPECT_EQ(textOf("freqStr"), "Freq:7.0Hz");
  touch(272, 168);  // amplitude fine minus
  EXPECT_EQ(textOf("ampStr"), "Amp:0.9V");

  touch(275, 217);  // NEXT to channel 2
  EXPECT_EQ(screenCode(), 'c');
  touch(275, 217);  // NEXT to the channel-1 waveform
  EXPECT_EQ(screenCode(), 'd');
  EXPECT_EQ(pixel(2, 17), rgb565(0x000000)) << "value box empty until the first plot";

  awaitPlot("print_waveform_ch1");
  // Square at amplitude 0.9 (the float nearest 1.0 - 0.1): sample -1 x 0.9 x 20
  // rounds to -18 in single precision, so column 0 lies on row 92.
  ASSERT_EQ(floatOf("amp"), 0.9f);
  EXPECT_EQ(pixel(0, 92), rgb565(0x00FFFF)) << "trace pixel";
  EXPECT_EQ(pixel(1, 92), rgb565(0x00FFFF));
  EXPECT_NE(pixel(0, 93), rgb565(0x00FFFF));
  EXPECT_EQ(pixel(2, 17), rgb565(0x1E90FF)) << "frequency value box after the plot";
  EXPECT_EQ(pixel(200, 194), rgb565(0x696969)) << "grid row over the name box";

  touch(10, 100);  // zoom-in area
  EXPECT_EQ(machine_->read16(machine_->symbolAddress("zoom_scale")), 2);

  touch(280, 217);  // NEXT to the channel-2 waveform
  EXPECT_EQ(screenCode(), 'e');
  awaitPlot("print_waveform_ch2");
  EXPECT_EQ(pixel(0, 110), rgb565(0xADFF2F)) << "channel-2 sine starts on the zero line";

  touch(280, 217);  // END
  EXPECT_EQ(screenCode(), 'a');
  EXPECT_EQ(firstChild(), 0u) << "the tree is empty after END";
  const std::vector<std::uint16_t> splash = machine_->board().screen();
  touch(275, 217);
  touch(150, 88);
  EXPECT_EQ(machine_->board().screen(), splash) << "touches change nothing after END";
  EXPECT_EQ(screenCode(), 'a');

  const fgsim::Stats stats = machine_->stats();
  RecordProperty("stack_peak_bytes", static_cast<int>(stats.stackPeak));
  EXPECT_LE(stats.stackPeak, 512u) << "the walk overflowed the 512-byte stack";
  EXPECT_EQ(stats.faults, 0u);
}

}  // namespace
