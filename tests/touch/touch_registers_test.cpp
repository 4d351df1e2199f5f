// TouchScreenInit and the sampling interrupt on the host, with the chip's
// register windows backed by plain memory: the exact registers and masked
// data addresses each step writes, and the bits it leaves alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/board_wiring.h"
#include "fake_registers.h"
#include "hw/tm4c123gh6pm.h"
#include "lcd_tools/touch.h"

extern std::uint8_t g_ui8State;

namespace {

using namespace wiring::touch;

constexpr std::uint32_t kAdcIsc = hw::ADC0_BASE + hw::adc::ISC;
constexpr std::uint32_t kAdcMux3 = hw::ADC0_BASE + hw::adc::SSMUX3;
constexpr std::uint32_t kAdcFifo3 = hw::ADC0_BASE + hw::adc::SSFIFO3;
constexpr std::uint32_t kTimerCfg = hw::TIMER1_BASE + hw::timer::CFG;
constexpr std::uint32_t kTimerTamr = hw::TIMER1_BASE + hw::timer::TAMR;
constexpr std::uint32_t kTimerCtl = hw::TIMER1_BASE + hw::timer::CTL;
constexpr std::uint32_t kTimerTailr = hw::TIMER1_BASE + hw::timer::TAILR;
constexpr std::uint32_t kDirA = kPortA + hw::gpio::DIR;
constexpr std::uint32_t kDirD = kPortD + hw::gpio::DIR;
constexpr std::uint32_t kDirF = kPortF + hw::gpio::DIR;
constexpr std::uint32_t kAmselD = kPortD + hw::gpio::AMSEL;
constexpr std::uint32_t kDataPD01 = kPortD + hw::gpio::dataMasked(kPinsPortD);
constexpr std::uint32_t kDataPF4 = kPortF + hw::gpio::dataMasked(kPinXMinus);
constexpr std::uint32_t kDataPA2 = kPortA + hw::gpio::dataMasked(kPinYMinus);

std::int32_t Ignore(std::uint32_t, std::int32_t, std::int32_t) { return 0; }

TEST(TouchScreenInitRegisters, ProgramsAStoppedTimerForOneMillisecond) {
  for (std::uint32_t clock : {40'000'000u, 16'000'000u}) {
    fake::resetRegisters();
    TouchScreenCallbackSet(Ignore);
    g_ui32TSState = 3;
    TouchScreenInit(clock);
    EXPECT_EQ(g_ui32TSState, 0u);
    EXPECT_EQ(g_pfnTSHandler, nullptr);
    EXPECT_EQ(fake::reg(kTimerTailr), clock / 1000 - 1);
    EXPECT_EQ(fake::reg(kTimerCfg), 0u);
    EXPECT_EQ(fake::reg(kTimerTamr) & 0x3, 0x2u);
    EXPECT_EQ(fake::reg(kTimerCtl) & 0x21, 0x21u);
    EXPECT_EQ(fake::reg(kAdcMux3), 7u);
  }
}

TEST(TouchScreenInitRegisters, LeavesARunningTimerAsItIs) {
  fake::resetRegisters();
  fake::reg(kTimerCtl) = 0x1;
  fake::reg(kTimerTailr) = 12345;
  fake::reg(kTimerTamr) = 0x1;
  fake::reg(kTimerCfg) = 0x4;
  TouchScreenInit(40'000'000);
  EXPECT_EQ(fake::reg(kTimerCtl), 0x1u);
  EXPECT_EQ(fake::reg(kTimerTailr), 12345u);
  EXPECT_EQ(fake::reg(kTimerTamr), 0x1u);
  EXPECT_EQ(fake::reg(kTimerCfg), 0x4u);
  // The sampling set-up before the timer still happened.
  EXPECT_EQ(fake::reg(kAdcMux3), 7u);
  EXPECT_EQ(fake::reg(kDirD) & 0x3, 0x3u);
}

// Register contents before and after one interrupt in a given state. Bits of
// the display (PA4, PA5, PD7, PF2) and of the console (PA0, PA1) are preset
// in the direction registers, and both analog bits of port D where a state
// changes only one, to show every change is a single-bit read-modify-write.
struct Step {
  std::uint32_t state;
  std::uint32_t dirD, dirF, dirA, amselD;  // before
  std::uint32_t wantDirD, wantDirF, wantDirA, wantAmselD;
  std::int64_t wantPD01, wantPF4, wantPA2;  // -1: not written
  std::uint32_t wantMux;
  std::uint32_t wantNext;
};

constexpr std::uint32_t kUntouched = 0xA5A5;  // preset in the data aliases and the mux

const Step kSteps[] = {
    {3, 0x83, 0x14, 0x37, 0x00, 0x82, 0x14, 0x33, 0x01, -1, -1, -1, kUntouched, 1},
    {1, 0x82, 0x14, 0x33, 0x03, 0x83, 0x14, 0x37, 0x02, 0x1, 0x0, 0x0, 6, 4},
    {4, 0x83, 0x14, 0x37, 0x00, 0x81, 0x04, 0x37, 0x02, -1, -1, -1, kUntouched, 2},
    {2, 0x81, 0x04, 0x37, 0x03, 0x83, 0x14, 0x37, 0x01, 0x2, 0x0, 0x0, 7, 3},
    {0, 0x80, 0x04, 0x33, 0x03, 0x83, 0x14, 0x37, 0x01, 0x2, 0x0, 0x0, 7, 3},
};

TEST(TouchScreenIntHandlerRegisters, EachStateWritesItsPinsMuxAndNextState) {
  for (const Step& s : kSteps) {
    fake::resetRegisters();
    fake::reg(kDirD) = s.dirD;
    fake::reg(kDirF) = s.dirF;
    fake::reg(kDirA) = s.dirA;
    fake::reg(kAmselD) = s.amselD;
    for (std::uint32_t a : {kDataPD01, kDataPF4, kDataPA2, kAdcMux3}) fake::reg(a) = kUntouched;
    fake::reg(kAdcFifo3) = 0x0ABC;
    g_i16TouchX = -1;
    g_i16TouchY = -1;
    g_ui8State = 0;
    g_pfnTSHandler = nullptr;
    g_ui32TSState = s.state;

    TouchScreenIntHandler();

    EXPECT_EQ(fake::reg(kAdcIsc), 0x8u) << "state " << s.state;
    EXPECT_EQ(fake::reg(kDirD), s.wantDirD) << "state " << s.state;
    EXPECT_EQ(fake::reg(kDirF), s.wantDirF) << "state " << s.state;
    EXPECT_EQ(fake::reg(kDirA), s.wantDirA) << "state " << s.state;
    EXPECT_EQ(fake::reg(kAmselD), s.wantAmselD) << "state " << s.state;
    EXPECT_EQ(fake::reg(kDataPD01), s.wantPD01 < 0 ? kUntouched : s.wantPD01) << "state " << s.state;
    EXPECT_EQ(fake::reg(kDataPF4), s.wantPF4 < 0 ? kUntouched : s.wantPF4) << "state " << s.state;
    EXPECT_EQ(fake::reg(kDataPA2), s.wantPA2 < 0 ? kUntouched : s.wantPA2) << "state " << s.state;
    EXPECT_EQ(fake::reg(kAdcMux3), s.wantMux) << "state " << s.state;
    EXPECT_EQ(g_ui32TSState, s.wantNext) << "state " << s.state;
    EXPECT_EQ(g_i16TouchX, s.state == 1 ? 0x0ABC : -1) << "state " << s.state;
    EXPECT_EQ(g_i16TouchY, s.state == 2 ? 0x0ABC : -1) << "state " << s.state;
  }
}

TEST(TouchScreenIntHandlerRegisters, DebouncerRunsOnlyAfterTheYReading) {
  // X and Y at 0x0ABC are a pressed pair: one debouncer run counts it.
  for (std::uint32_t state : {0u, 1u, 2u, 3u, 4u}) {
    fake::resetRegisters();
    fake::reg(kAdcFifo3) = 0x0ABC;
    g_i16TouchX = 0x0ABC;
    g_ui8State = 0;
    g_ui32TSState = state;
    TouchScreenIntHandler();
    EXPECT_EQ(g_ui8State, state == 2 ? 1 : 0) << "state " << state;
  }
}

TEST(TouchScreenIntHandlerRegisters, UnknownStateOnlyClearsTheInterrupt) {
  fake::resetRegisters();
  fake::reg(kAdcFifo3) = 0x0ABC;
  const std::vector<std::uint32_t> before = fake::snapshot();
  g_ui32TSState = 7;
  g_i16TouchX = -1;
  g_i16TouchY = -1;
  TouchScreenIntHandler();
  fake::reg(kAdcIsc) = 0;
  EXPECT_EQ(fake::snapshot(), before);
  EXPECT_EQ(g_ui32TSState, 7u);
  EXPECT_EQ(g_i16TouchX, -1);
  EXPECT_EQ(g_i16TouchY, -1);
}

}  // namespace
