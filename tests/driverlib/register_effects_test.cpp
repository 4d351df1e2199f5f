// Register effects of each driver call against the data sheet's layout.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "driverlib/adc.h"
#include "driverlib/fpu.h"
#include "driverlib/gpio.h"
#include "driverlib/interrupt.h"
#include "driverlib/ssi.h"
#include "driverlib/sysctl.h"
#include "driverlib/timer.h"
#include "driverlib/uart.h"
#include "fake_registers.h"

namespace {

using fake::reg;

class Registers : public ::testing::Test {
 protected:
  void SetUp() override { fake::resetRegisters(); }
};

// ---- System control ----

constexpr std::uint32_t kRcc = 0x400FE060;
constexpr std::uint32_t kRcc2 = 0x400FE070;
constexpr std::uint32_t kRis = 0x400FE050;

TEST_F(Registers, ClockSetFromResetLocksThePllAndReports40MHz) {
  reg(kRcc) = 0x078E3AD1;
  reg(kRcc2) = 0x07C06810;
  reg(kRis) = 1u << 6;  // PLLLRIS: the PLL reports lock
  SysCtlClockSet(0x02400540);
  // Every field from the word; the reserved bit 12 set at reset is kept.
  EXPECT_EQ(reg(kRcc), 0x02401540u);
  EXPECT_EQ(reg(kRcc2), 0x07C06810u);
  EXPECT_EQ(SysCtlClockGet(), 40'000'000u);
}

TEST_F(Registers, ClockSetHandsControlBackFromRcc2) {
  reg(kRcc) = 0x078E3AD1;
  reg(kRcc2) = 0x80000000u | (9u << 23);  // USERCC2, another divider
  reg(kRis) = 1u << 6;
  SysCtlClockSet(0x02400540);
  EXPECT_EQ(reg(kRcc2) & 0x80000000u, 0u);
  EXPECT_EQ(SysCtlClockGet(), 40'000'000u);
}

TEST_F(Registers, ClockSetWithoutPllLockStaysOnTheDividedOscillator) {
  reg(kRcc) = 0x078E3AD1;
  reg(kRcc2) = 0x07C06810;
  SysCtlClockSet(0x02400540);  // RIS never shows lock: the wait must end by itself
  EXPECT_NE(reg(kRcc) & (1u << 11), 0u) << "BYPASS must stay set";
  EXPECT_EQ(SysCtlClockGet(), 16'000'000u / 5);
}

TEST_F(Registers, ClockSetInBypassNeedsNoLock) {
  reg(kRcc) = 0x078E3AD1;
  SysCtlClockSet(0x01C02D40);  // 16 MHz crystal, bypass, PLL off, divide by 4
  EXPECT_EQ(reg(kRcc), 0x01C03D40u);
  EXPECT_EQ(SysCtlClockGet(), 4'000'000u);
}

TEST_F(Registers, PeripheralEnableSetsOneGateBitAndKeepsTheOthers) {
  reg(0x400FE608) = 0x10;
  SysCtlPeripheralEnable(0xF0000803);  // GPIO port D
  SysCtlPeripheralEnable(0xF0000805);  // GPIO port F
  EXPECT_EQ(reg(0x400FE608), 0x10u | 0x08u | 0x20u);
  SysCtlPeripheralEnable(0xF0001C02);  // SSI2
  EXPECT_EQ(reg(0x400FE61C), 0x04u);
  SysCtlPeripheralEnable(0xF0000401);  // Timer1
  EXPECT_EQ(reg(0x400FE604), 0x02u);
}

// ---- NVIC and FPU ----

TEST_F(Registers, IntEnableWritesTheIrqBitOfTheRightEnableRegister) {
  struct Case {
    std::uint32_t vector;
    std::uint32_t address;
    std::uint32_t value;
  };
  const Case cases[] = {{21, 0xE000E100, 1u << 5},     // UART0
                        {33, 0xE000E100, 1u << 17},    // ADC0 sequencer 3
                        {47, 0xE000E100, 1u << 31},    // IRQ 31
                        {48, 0xE000E104, 1u << 0},     // IRQ 32
                        {154, 0xE000E110, 1u << 10}};  // IRQ 138, the last
  for (const Case& c : cases) {
    fake::resetRegisters();
    IntEnable(c.vector);
    EXPECT_EQ(reg(c.address), c.value) << "vector " << c.vector;
  }
}

TEST_F(Registers, IntEnableIgnoresProcessorExceptionsAndUnknownVectors) {
  const auto before = fake::snapshot();
  IntEnable(15);
  IntEnable(0);
  IntEnable(155);
  EXPECT_TRUE(fake::snapshot() == before);
}

TEST_F(Registers, FpuEnableGrantsCp10AndCp11) {
  reg(0xE000ED88) = 0x00000003;
  FPUEnable();
  EXPECT_EQ(reg(0xE000ED88), 0x00F00003u);
}

TEST_F(Registers, FpuStackingDisableClearsAspenAndLspenOnly) {
  reg(0xE000EF34) = 0xC0000001;
  FPUStackingDisable();
  EXPECT_EQ(reg(0xE000EF34), 0x00000001u);
}

// ---- GPIO ----

constexpr std::uint32_t kPortA = 0x40004000;
constexpr std::uint32_t kPortB = 0x40005000;
constexpr std::uint32_t kPortD = 0x40007000;

// Offsets of the pad registers the pin-type calls touch.
enum : std::uint32_t {
  DIR = 0x400,
  AFSEL = 0x420,
  DR2R = 0x500,
  ODR = 0x50C,
  PUR = 0x510,
  PDR = 0x514,
  DEN = 0x51C,
  AMSEL = 0x528,
  PCTL = 0x52C
};

void presetPort(std::uint32_t port, std::uint32_t value) {
  for (std::uint32_t offset : {DIR, AFSEL, DR2R, ODR, PUR, PDR, DEN, AMSEL}) reg(port + offset) = value;
}

TEST_F(Registers, PinTypeOutputChangesOnlyTheNamedPins) {
  presetPort(kPortD, 0xA5);  // 1010 0101: pins 0 and 2 set, pin 1 clear
  reg(kPortD) = 0x5A;        // pin levels are not the call's business
  GPIOPinTypeGPIOOutput(kPortD, 0x03);
  EXPECT_EQ(reg(kPortD + DIR), 0xA7u);
  EXPECT_EQ(reg(kPortD + AFSEL), 0xA4u);
  EXPECT_EQ(reg(kPortD + DR2R), 0xA7u);
  EXPECT_EQ(reg(kPortD + ODR), 0xA4u);
  EXPECT_EQ(reg(kPortD + PUR), 0xA4u);
  EXPECT_EQ(reg(kPortD + PDR), 0xA4u);
  EXPECT_EQ(reg(kPortD + DEN), 0xA7u);
  EXPECT_EQ(reg(kPortD + AMSEL), 0xA4u);
  EXPECT_EQ(reg(kPortD), 0x5Au);
}

TEST_F(Registers, PinTypeSsiSelectsTheAlternateFunctionAndLeavesDirection) {
  presetPort(kPortB, 0x01);
  GPIOPinTypeSSI(kPortB, 0x90);
  EXPECT_EQ(reg(kPortB + AFSEL), 0x91u);
  EXPECT_EQ(reg(kPortB + DEN), 0x91u);
  EXPECT_EQ(reg(kPortB + DR2R), 0x91u);
  EXPECT_EQ(reg(kPortB + AMSEL), 0x01u);
  EXPECT_EQ(reg(kPortB + DIR), 0x01u);
}

TEST_F(Registers, PinConfigureReplacesOnePctlField) {
  reg(kPortB + PCTL) = 0xF0F00001;
  GPIOPinConfigure(0x00011002);  // PB4 -> SSI2Clk
  GPIOPinConfigure(0x00011C02);  // PB7 -> SSI2Tx
  EXPECT_EQ(reg(kPortB + PCTL), 0x20F20001u);
  GPIOPinConfigure(0x00050008);  // PF0 -> function 8
  EXPECT_EQ(reg(0x40025000 + PCTL), 0x8u);
  GPIOPinConfigure(0x00031C08);  // PD7 -> function 8, the last field of a port
  EXPECT_EQ(reg(kPortD + PCTL), 0x80000000u);
}

TEST_F(Registers, PinConfigureIgnoresUnknownPortsAndFieldPositions) {
  const auto before = fake::snapshot();
  GPIOPinConfigure(0x00061002);  // port index 6 does not exist
  GPIOPinConfigure(0x00012002);  // bit position 32 is past the register
  GPIOPinConfigure(0x00010602);  // bit position 6 is inside a field
  EXPECT_TRUE(fake::snapshot() == before);
}

TEST_F(Registers, PinWriteStoresThroughTheMaskedAddressOnly) {
  GPIOPinWrite(kPortA, 0x20, 0x20);  // data/command line high
  GPIOPinWrite(kPortA, 0x10, 0x00);  // chip select low
  EXPECT_EQ(reg(kPortA + (0x20u << 2)), 0x20u);
  EXPECT_EQ(reg(kPortA + (0x10u << 2)), 0x00u);
  reg(kPortA + (0x10u << 2)) = 0xFF;
  GPIOPinWrite(kPortA, 0x10, 0x10);
  EXPECT_EQ(reg(kPortA + (0x10u << 2)), 0x10u);
  EXPECT_EQ(reg(kPortA), 0u) << "the unmasked data address is never written";
}

// ---- SSI ----

constexpr std::uint32_t kSsi2 = 0x4000A000;
constexpr std::uint32_t kCr0 = kSsi2 + 0x000, kCr1 = kSsi2 + 0x004, kDr = kSsi2 + 0x008, kSr = kSsi2 + 0x00C,
                        kCpsr = kSsi2 + 0x010;

TEST_F(Registers, SsiConfigForTheLcdGives10MHzMode0EightBitMaster) {
  reg(kCr1) = 0x2;  // enabled before: configuring must switch it off
  SSIConfigSetExpClk(kSsi2, 40'000'000, 0, 0, 10'000'000, 8);
  EXPECT_EQ(reg(kCpsr), 2u);
  EXPECT_EQ(reg(kCr0), 0x0107u);  // SCR 1, SPH 0, SPO 0, Freescale, 8 bit
  EXPECT_EQ(reg(kCr1), 0u);       // master, disabled
}

TEST_F(Registers, SsiConfigRatesProtocolsWidthsAndModes) {
  struct Case {
    std::uint32_t clk, protocol, mode, rate, width;
    std::uint32_t cpsr, cr0, cr1;
  };
  const Case cases[] = {
      {40'000'000, 1, 0, 10'000'000, 8, 2, 0x0187, 0},   // SPH
      {40'000'000, 2, 0, 10'000'000, 8, 2, 0x0147, 0},   // SPO
      {40'000'000, 3, 0, 10'000'000, 16, 2, 0x01CF, 0},  // both, 16 bit
      {40'000'000, 0, 1, 1'000'000, 4, 2, 0x1303, 0x4},  // slave; 40 / (2 x 20)
      {40'000'000, 0, 0, 3'000'000, 8, 2, 0x0607, 0},    // 40 / 14 = 2.86 MHz, rounded down
      {16'000'000, 0, 0, 20'000'000, 8, 2, 0x0007, 0},   // faster than possible: clk / 2
      {40'000'000, 0, 0, 100'000, 8, 2, 0xC707, 0},      // 40 / (2 x 200)
      {40'000'000, 0, 0, 50'000, 8, 4, 0xC707, 0},       // needs a larger prescaler
      {40'000'000, 0, 0, 100, 8, 254, 0xFF07, 0},        // slowest setting
  };
  for (const Case& c : cases) {
    fake::resetRegisters();
    SSIConfigSetExpClk(kSsi2, c.clk, c.protocol, c.mode, c.rate, c.width);
    EXPECT_EQ(reg(kCpsr), c.cpsr) << c.rate;
    EXPECT_EQ(reg(kCr0), c.cr0) << c.rate;
    EXPECT_EQ(reg(kCr1), c.cr1) << c.rate;
    const std::uint32_t scr = (reg(kCr0) >> 8) & 0xFF;
    const bool reachable = c.clk / 2 >= c.rate && c.clk / (254 * 256) <= c.rate;
    if (reachable) {
      EXPECT_LE(c.clk / (reg(kCpsr) * (1 + scr)), c.rate);
    }
  }
}

TEST_F(Registers, SsiEnableSetsSseAndKeepsTheMode) {
  reg(kCr1) = 0x4;
  SSIEnable(kSsi2);
  EXPECT_EQ(reg(kCr1), 0x6u);
}

TEST_F(Registers, SsiReceiveNonBlocking) {
  std::uint32_t word = 0x1234;
  reg(kDr) = 0xAB;
  reg(kSr) = 0x3;  // TFE, TNF: receive FIFO empty
  EXPECT_EQ(SSIDataGetNonBlocking(kSsi2, &word), 0);
  EXPECT_EQ(word, 0x1234u);
  reg(kSr) = 0x7;  // RNE
  EXPECT_EQ(SSIDataGetNonBlocking(kSsi2, &word), 1);
  EXPECT_EQ(word, 0xABu);
}

TEST_F(Registers, SsiBusyFollowsBsy) {
  reg(kSr) = 0x3;
  EXPECT_FALSE(SSIBusy(kSsi2));
  reg(kSr) = 0x10 | 0x2;
  EXPECT_TRUE(SSIBusy(kSsi2));
}

// Runs `put` on a thread while `flagAddress` holds `fullFlag`: it must not write
// `dataAddress` until the flag drops, and then write `expected` there.
template <typename Put>
void expectWaitsWhileFull(Put put, std::uint32_t flagAddress, std::uint32_t fullFlag,
                          std::uint32_t dataAddress, std::uint32_t expected) {
  reg(dataAddress) = 0xDEAD;
  std::atomic<bool> returned{false};
  std::thread writer([&] {
    put();
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(reg(dataAddress), 0xDEADu);
  reg(flagAddress) = reg(flagAddress) ^ fullFlag;
  writer.join();
  EXPECT_EQ(reg(dataAddress), expected);
}

TEST_F(Registers, SsiDataPutWaitsForRoomInTheTransmitFifo) {
  reg(kSr) = 0x2;  // TNF
  SSIDataPut(kSsi2, 0x0110);
  EXPECT_EQ(reg(kDr), 0x0110u);
  reg(kSr) = 0x0;  // full
  expectWaitsWhileFull([] { SSIDataPut(kSsi2, 0x22); }, kSr, 0x2, kDr, 0x22);
}

TEST_F(Registers, SsiDataPutUncheckedWritesAtOnceWithoutReadingTheStatus) {
  reg(kSr) = 0x0;  // reads as full: a put that looked would wait for ever
  SSIDataPutUnchecked(kSsi2, 0x0123);
  EXPECT_EQ(reg(kDr), 0x0123u);
}

// ---- UART ----

TEST_F(Registers, UartCharPutWaitsWhileTheHoldingRegisterIsFull) {
  constexpr std::uint32_t kUart0 = 0x4000C000;
  reg(kUart0 + 0x018) = 0x90;  // TXFE, RXFE: idle
  UARTCharPut(kUart0, 'A');
  EXPECT_EQ(reg(kUart0), 0x41u);
  reg(kUart0 + 0x018) = 0x20;  // TXFF
  expectWaitsWhileFull([] { UARTCharPut(kUart0, 'B'); }, kUart0 + 0x018, 0x20, kUart0, 0x42);
}

// ---- ADC ----

constexpr std::uint32_t kAdc0 = 0x40038000;

TEST_F(Registers, AdcOversampleIsLog2OfTheFactor) {
  const std::uint32_t cases[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {16, 4}, {64, 6}, {128, 6}};
  for (const auto& c : cases) {
    ADCHardwareOversampleConfigure(kAdc0, c[0]);
    EXPECT_EQ(reg(kAdc0 + 0x030), c[1]) << "factor " << c[0];
  }
}

TEST_F(Registers, AdcSequenceConfigureSetsTriggerAndPriorityOfOneSequencer) {
  reg(kAdc0 + 0x014) = 0x0FFF;
  reg(kAdc0 + 0x020) = 0x3210;  // SSPRI reset value
  ADCSequenceConfigure(kAdc0, 3, 5, 0);
  EXPECT_EQ(reg(kAdc0 + 0x014), 0x5FFFu);
  EXPECT_EQ(reg(kAdc0 + 0x020), 0x0210u);
  ADCSequenceConfigure(kAdc0, 1, 0xF, 2);
  EXPECT_EQ(reg(kAdc0 + 0x014), 0x5FFFu);
  EXPECT_EQ(reg(kAdc0 + 0x020), 0x0220u);
}

TEST_F(Registers, AdcStepConfigureSplitsChannelAndControlBits) {
  ADCSequenceStepConfigure(kAdc0, 3, 0, 0x67);  // AIN7, END, IE
  EXPECT_EQ(reg(kAdc0 + 0x0A0), 7u);
  EXPECT_EQ(reg(kAdc0 + 0x0A4), 0x6u);
  reg(kAdc0 + 0x040) = 0xFFFFFFFF;
  ADCSequenceStepConfigure(kAdc0, 0, 2, 0x93);  // sequencer 0 step 2: AIN3, TS, D
  EXPECT_EQ(reg(kAdc0 + 0x040), 0xFFFFF3FFu);
  EXPECT_EQ(reg(kAdc0 + 0x044), 0x900u);
  ADCSequenceStepConfigure(kAdc0, 1, 3, 0x21);  // sequencer 1 (stride 0x20) step 3
  EXPECT_EQ(reg(kAdc0 + 0x060), 0x1000u);
  EXPECT_EQ(reg(kAdc0 + 0x064), 0x2000u);
}

TEST_F(Registers, AdcCallsIgnoreStepsAndSequencersThatDoNotExist) {
  const auto before = fake::snapshot();
  ADCSequenceStepConfigure(kAdc0, 3, 1, 0x67);  // sequencer 3 has one step
  ADCSequenceStepConfigure(kAdc0, 4, 0, 0x67);
  ADCSequenceConfigure(kAdc0, 4, 5, 0);
  ADCSequenceEnable(kAdc0, 4);
  ADCIntEnable(kAdc0, 4);
  EXPECT_TRUE(fake::snapshot() == before);
}

TEST_F(Registers, AdcEnableAndInterruptEnable) {
  reg(kAdc0 + 0x000) = 0x1;
  reg(kAdc0 + 0x008) = 0x2;
  ADCSequenceEnable(kAdc0, 3);
  ADCIntEnable(kAdc0, 3);
  EXPECT_EQ(reg(kAdc0 + 0x000), 0x9u);
  EXPECT_EQ(reg(kAdc0 + 0x00C), 0x8u);  // write-1-to-clear of a stale request
  EXPECT_EQ(reg(kAdc0 + 0x008), 0xAu);
}

// ---- Timer ----

constexpr std::uint32_t kTimer1 = 0x40031000;
constexpr std::uint32_t kCfg = kTimer1 + 0x000, kTamr = kTimer1 + 0x004, kTbmr = kTimer1 + 0x008,
                        kCtl = kTimer1 + 0x00C, kTailr = kTimer1 + 0x028, kTbilr = kTimer1 + 0x02C;

TEST_F(Registers, TimerConfigurePeriodic32BitStopsBothHalvesFirst) {
  reg(kCfg) = 0x4;
  reg(kCtl) = 0x0101 | 0x20;  // both running, trigger output on
  TimerConfigure(kTimer1, 0x22);
  EXPECT_EQ(reg(kCtl), 0x20u);
  EXPECT_EQ(reg(kCfg), 0x0u);
  EXPECT_EQ(reg(kTamr), 0x222u);
  EXPECT_EQ(reg(kTbmr), 0x200u);
  TimerConfigure(kTimer1, 0x04000201);  // split: A one-shot, B periodic
  EXPECT_EQ(reg(kCfg), 0x4u);
  EXPECT_EQ(reg(kTamr), 0x201u);
  EXPECT_EQ(reg(kTbmr), 0x202u);
}

TEST_F(Registers, TimerLoadTriggerAndEnableActOnTheSelectedHalves) {
  TimerLoadSet(kTimer1, 0xFF, 40'000'000 / 1000 - 1);
  EXPECT_EQ(reg(kTailr), 39'999u);
  EXPECT_EQ(reg(kTbilr), 0u);
  TimerLoadSet(kTimer1, 0xFF00, 7);
  EXPECT_EQ(reg(kTailr), 39'999u);
  EXPECT_EQ(reg(kTbilr), 7u);

  TimerControlTrigger(kTimer1, 0xFF, true);
  EXPECT_EQ(reg(kCtl), 0x20u);
  TimerEnable(kTimer1, 0xFF);
  EXPECT_EQ(reg(kCtl), 0x21u);
  TimerControlTrigger(kTimer1, 0xFFFF, true);
  EXPECT_EQ(reg(kCtl), 0x2021u);
  TimerControlTrigger(kTimer1, 0xFF, false);
  EXPECT_EQ(reg(kCtl), 0x2001u);
  TimerEnable(kTimer1, 0xFF00);
  EXPECT_EQ(reg(kCtl), 0x2101u);
}

}  // namespace
