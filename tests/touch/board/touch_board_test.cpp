// The touch driver in the virtual board, running the unmodified firmware
// image against the resistive panel model: the set-up TouchScreenInit leaves,
// the sampling cycle and its pin patterns, untouched readings, and a finger
// on the home screen's NEXT button.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hw/tm4c123gh6pm.h"
#include "sim_support/firmware_fixture.h"

namespace {

using fgsim::MmioAccess;
using fgsim::Picos;

constexpr std::uint32_t kPortA = hw::GPIO_PORTA_BASE;
constexpr std::uint32_t kPortD = hw::GPIO_PORTD_BASE;
constexpr std::uint32_t kPortF = hw::GPIO_PORTF_BASE;
constexpr std::uint32_t kAllPins = hw::gpio::dataMasked(0xFF);
constexpr std::uint32_t kAdc0 = hw::ADC0_BASE;
constexpr std::uint32_t kTimer1 = hw::TIMER1_BASE;
constexpr Picos kMs = fgsim::fromMillis(1);

// Interrupt entry waits for the running instruction: a few cycles of latency.
constexpr double kEntryJitter = 1e6;  // picoseconds

// Moves past a function entry the machine has stopped at.
constexpr Picos kStepPast = fgsim::fromMicros(10);

class TouchBoard : public fgsim::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    if (HasFatalFailure()) return;
    machine().recordMmio(true);
    // TouchScreenCallbackSet follows TouchScreenInit at once.
    runUntilFunction("TouchScreenCallbackSet", 1000);
  }

  std::uint64_t Interrupts() const { return machine().stats().irqEntries["TouchScreenIntHandler"]; }

  // Runs to the next entry of `function`; false on a time-out or fault.
  bool NextEntry(const char* function, Picos timeout = 10 * kMs) {
    return machine().runFor(kStepPast) && machine().runUntilFunction(function, timeout);
  }
};

TEST_F(TouchBoard, InitLeavesAdcTimerAndPanelLinesSet) {
  EXPECT_EQ(reg(kAdc0 + hw::adc::SSMUX3), 7u) << "ADCSSMUX3: AIN7";
  EXPECT_EQ(reg(kAdc0 + hw::adc::SSCTL3), 0x6u) << "ADCSSCTL3: END0 and IE0";
  EXPECT_EQ(reg(kAdc0 + hw::adc::SAC), 0x4u) << "ADCSAC: 16x";
  EXPECT_EQ((reg(kAdc0 + hw::adc::EMUX) >> 12) & 0xF, 0x5u) << "ADCEMUX EM3: timer";
  EXPECT_NE(reg(kAdc0 + hw::adc::ACTSS) & 0x8, 0u) << "ADCACTSS ASEN3";
  EXPECT_NE(reg(kAdc0 + hw::adc::IM) & 0x8, 0u) << "ADCIM MASK3";
  EXPECT_NE(reg(hw::NVIC_EN0) & (1u << 17), 0u) << "NVIC EN0 bit 17";
  EXPECT_EQ(reg(kTimer1 + hw::timer::CFG), 0x0u) << "GPTMCFG: 32-bit";
  EXPECT_EQ(reg(kTimer1 + hw::timer::TAMR) & 0x3, 0x2u) << "GPTMTAMR: periodic";
  EXPECT_EQ(reg(kTimer1 + hw::timer::TAILR), 39999u) << "GPTMTAILR";
  EXPECT_EQ(reg(kTimer1 + hw::timer::CTL) & 0x21, 0x21u) << "GPTMCTL TAEN and TAOTE";

  struct Line {
    std::uint32_t port;
    std::uint32_t pins;
    const char* name;
  };
  for (const Line& l : {Line{kPortD, 0x3, "PD0 PD1"}, Line{kPortF, 0x10, "PF4"}, Line{kPortA, 0x4, "PA2"}}) {
    EXPECT_EQ(reg(l.port + hw::gpio::DIR) & l.pins, l.pins) << l.name << " outputs";
    EXPECT_EQ(reg(l.port + hw::gpio::DEN) & l.pins, l.pins) << l.name << " digital";
    EXPECT_EQ(reg(l.port + hw::gpio::AMSEL) & l.pins, 0u) << l.name << " analog off";
    EXPECT_EQ(reg(l.port + kAllPins) & l.pins, 0u) << l.name << " driven low";
  }
  EXPECT_EQ(peek<std::uint32_t>("g_ui32TSState"), 0u);
  EXPECT_EQ(peek<std::uint32_t>("g_pfnTSHandler"), 0u);
}

TEST_F(TouchBoard, InitWritesClockGatesAdcInterruptPinsThenTimerInOrder) {
  // First write to each register, in the order TouchScreenInit makes them.
  constexpr std::uint32_t kRcgcAdc = hw::SYSCTL_BASE + hw::sysctl::RCGCADC;
  const std::uint32_t order[] = {
      kRcgcAdc,
      hw::SYSCTL_BASE + hw::sysctl::RCGCTIMER,
      kAdc0 + hw::adc::SAC,
      kAdc0 + hw::adc::EMUX,
      kAdc0 + hw::adc::SSMUX3,
      kAdc0 + hw::adc::SSCTL3,
      kAdc0 + hw::adc::ACTSS,
      kAdc0 + hw::adc::ISC,
      kAdc0 + hw::adc::IM,
      hw::NVIC_EN0,
      kPortA + hw::gpio::dataMasked(0x04),  // PA2 low
      kTimer1 + hw::timer::CFG,
      kTimer1 + hw::timer::TAILR,
  };
  const auto& record = machine().mmioRecord();
  // The display start-up comes first; begin at the ADC's clock gate.
  std::size_t from = 0;
  while (from < record.size() && !(record[from].write && record[from].address == kRcgcAdc)) ++from;
  ASSERT_LT(from, record.size());
  std::size_t at = from;
  for (std::uint32_t address : order) {
    while (at < record.size() && !(record[at].write && record[at].address == address)) ++at;
    ASSERT_LT(at, record.size()) << std::hex << "no write to 0x" << address << " in order";
  }
}

// Pins and ADC input that each state finds, as the previous interrupt left them.
struct Pattern {
  std::uint32_t state;                     // g_ui32TSState at the interrupt's entry
  std::uint32_t dirD, amselD, dirF, dirA;  // touch bits only
  std::uint32_t levelD, levelF, levelA;    // levels of the driven touch lines
  std::uint32_t mux;
};
constexpr Pattern kPatterns[] = {
    // X layer energised (PD1 high, PF4 low), Y ends low.
    {3, 0x3, 0x0, 0x10, 0x4, 0x2, 0x0, 0x0, 7},
    // Y+ (PD0) analog probe, Y- (PA2) floating.
    {1, 0x2, 0x1, 0x10, 0x0, 0x2, 0x0, 0x0, 7},
    // Y layer energised (PD0 high, PA2 low), X ends low.
    {4, 0x3, 0x0, 0x10, 0x4, 0x1, 0x0, 0x0, 6},
    // X+ (PD1) analog probe, X- (PF4) floating.
    {2, 0x1, 0x2, 0x00, 0x4, 0x1, 0x0, 0x0, 6},
};

TEST_F(TouchBoard, SteadyCycleVisits3142WithItsPinPatternsWhileTheDisplayDraws) {
  ASSERT_TRUE(NextEntry("TouchScreenIntHandler"));
  ASSERT_EQ(peek<std::uint32_t>("g_ui32TSState"), 0u) << "first interrupt after start-up";
  Picos previous = machine().now();
  // 100 interrupts: main is drawing the start-up clear and the splash image meanwhile.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(NextEntry("TouchScreenIntHandler")) << i;
    EXPECT_NEAR(static_cast<double>(machine().now() - previous), kMs, kEntryJitter) << "interrupt " << i;
    previous = machine().now();
    const Pattern& p = kPatterns[i % 4];
    ASSERT_EQ(peek<std::uint32_t>("g_ui32TSState"), p.state) << "interrupt " << i;
    EXPECT_EQ(reg(kPortD + hw::gpio::DIR) & 0x3, p.dirD) << "state " << p.state;
    EXPECT_EQ(reg(kPortD + hw::gpio::AMSEL) & 0x3, p.amselD) << "state " << p.state;
    EXPECT_EQ(reg(kPortF + hw::gpio::DIR) & 0x10, p.dirF) << "state " << p.state;
    EXPECT_EQ(reg(kPortA + hw::gpio::DIR) & 0x4, p.dirA) << "state " << p.state;
    EXPECT_EQ(reg(kPortD + kAllPins) & p.dirD, p.levelD & p.dirD) << "state " << p.state;
    EXPECT_EQ(reg(kPortF + kAllPins) & p.dirF, p.levelF) << "state " << p.state;
    EXPECT_EQ(reg(kPortA + kAllPins) & p.dirA, p.levelA) << "state " << p.state;
    EXPECT_EQ(reg(kAdc0 + hw::adc::SSMUX3), p.mux) << "state " << p.state;
    // The display's reset and backlight lines on the same ports stay high (CS and D/C move with its frames).
    EXPECT_EQ(reg(kPortD + kAllPins) & 0x80, 0x80u);
    EXPECT_EQ(reg(kPortF + kAllPins) & 0x04, 0x04u);
  }
}

TEST_F(TouchBoard, DisplayFramesNeverWriteATouchLine) {
  // From the start of sampling through the splash image and the home screen,
  // every pin write on the shared ports addresses either display lines only
  // or touch lines only.
  machine().clearMmioRecord();
  ASSERT_TRUE(machine().runUntilFunction("homeScreen", fgsim::fromMillis(3000)));
  ASSERT_TRUE(machine().runFor(fgsim::fromMillis(300)));
  struct Port {
    std::uint32_t base;
    std::uint32_t display, touch;
  };
  std::uint64_t displayWrites = 0;
  std::uint64_t touchWrites = 0;
  for (const MmioAccess& a : machine().mmioRecord()) {
    for (const Port& p : {Port{kPortA, 0x30, 0x04}, Port{kPortD, 0x80, 0x03}, Port{kPortF, 0x04, 0x10}}) {
      if (!a.write || a.address < p.base || a.address > p.base + kAllPins) continue;
      const std::uint32_t mask = (a.address - p.base) >> 2;
      const bool display = (mask & ~p.display) == 0;
      const bool touch = (mask & ~p.touch) == 0;
      EXPECT_TRUE(display || touch) << std::hex << "write to 0x" << a.address;
      displayWrites += display;
      touchWrites += touch;
    }
  }
  EXPECT_GT(displayWrites, 2u * 10000);
  EXPECT_GT(touchWrites, 2000u);
}

TEST_F(TouchBoard, DebouncerRunsOncePerFourInterruptsAfterTheYReading) {
  ASSERT_TRUE(NextEntry("TouchScreenDebouncer"));
  std::uint64_t interrupts = Interrupts();
  Picos previous = machine().now();
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(NextEntry("TouchScreenDebouncer")) << i;
    EXPECT_EQ(Interrupts() - interrupts, 4u) << i;
    EXPECT_NEAR(static_cast<double>(machine().now() - previous), 4 * kMs, kEntryJitter) << i;
    EXPECT_EQ(peek<std::uint32_t>("g_ui32TSState"), 2u) << "runs inside the Y-reading state";
    interrupts = Interrupts();
    previous = machine().now();
    // Untouched: both layers were held low before release, the readings stay near 0.
    EXPECT_LT(peek<std::int16_t>("g_i16TouchX"), 150) << i;
    EXPECT_LT(peek<std::int16_t>("g_i16TouchY"), 150) << i;
    EXPECT_EQ(peek<std::uint8_t>("g_ui8State"), 0u) << i;
  }
}

TEST_F(TouchBoard, FingerOnHomeNextOpensChannel1ScreenWithDown24msAfterFirstPressedPair) {
  ASSERT_TRUE(machine().runUntilFunction("homeScreen", fgsim::fromMillis(3000)));
  ASSERT_TRUE(machine().runFor(fgsim::fromMillis(300)));
  ASSERT_EQ(peek<std::uint8_t>("screenChar"), 'a');

  board().fingerDown(275, 217);
  Picos firstPressed = 0;
  for (int pair = 0; pair < 10 && firstPressed == 0; ++pair) {
    ASSERT_TRUE(NextEntry("TouchScreenDebouncer"));
    if (peek<std::int16_t>("g_i16TouchX") >= 150 && peek<std::int16_t>("g_i16TouchY") >= 150)
      firstPressed = machine().now();
  }
  ASSERT_NE(firstPressed, 0u) << "the finger never read as pressed";
  ASSERT_TRUE(NextEntry("WidgetPointerMessage", 40 * kMs));
  const Picos delay = machine().now() - firstPressed;
  EXPECT_GE(delay, 24 * kMs);
  EXPECT_LT(delay, 24 * kMs + fgsim::fromMicros(50));
  // The ring's oldest point is the third pressed pair's, calibrated back to the finger.
  const std::uint32_t ring = machine().symbolAddress("g_pi16Samples");
  EXPECT_NEAR(static_cast<std::int16_t>(machine().read16(ring)), 275, 1);
  EXPECT_NEAR(static_cast<std::int16_t>(machine().read16(ring + 2)), 217, 1);

  ASSERT_TRUE(machine().runFor(fgsim::fromMillis(400)));
  board().fingerUp();
  ASSERT_TRUE(machine().runFor(fgsim::fromMillis(100)));
  EXPECT_EQ(peek<std::uint8_t>("screenChar"), 'b');
}

}  // namespace
