#include "board/board.h"

#include <algorithm>
#include <array>

#include "base/signal_trace.h"
#include "base/state_archive.h"
#include "board/serial_terminal.h"
#include "board/ssd2119.h"
#include "board/touch_panel.h"
#include "soc/adc.h"
#include "soc/gpio.h"
#include "soc/ssi.h"
#include "soc/sysctl.h"
#include "soc/timer.h"
#include "soc/uart.h"

namespace fgsim {
namespace {

// Board wiring. LCD module: chip select PA4 (active low), D/C PA5 (0 index,
// 1 data), controller reset PD7 (active low), backlight PF2 (high = on),
// SSI2 clock PB4 and data PB7. Touch panel: X+ PD1 (AIN6), X- PF4,
// Y+ PD0 (AIN7), Y- PA2. Console: U0Rx PA0, U0Tx PA1.
constexpr unsigned kLcdChipSelect = 4;
constexpr unsigned kLcdDataCommand = 5;
constexpr unsigned kLcdReset = 7;
constexpr unsigned kBacklight = 2;
constexpr unsigned kSsi2Clock = 4;
constexpr unsigned kSsi2Transmit = 7;
constexpr std::uint8_t kSsi2Function = 2;
constexpr unsigned kTouchXPlus = 1;   // port D
constexpr unsigned kTouchXMinus = 4;  // port F
constexpr unsigned kTouchYPlus = 0;   // port D
constexpr unsigned kTouchYMinus = 2;  // port A
constexpr unsigned kAinXPlus = 6;
constexpr unsigned kAinYPlus = 7;
constexpr unsigned kUartReceive = 0;
constexpr unsigned kUartTransmit = 1;
constexpr std::uint8_t kUart0Function = 1;
constexpr int kMaxRawCode = 4095;

}  // namespace

struct Board::Impl {
  Impl(Scheduler& s, InterruptLines& irqs)
      : scheduler(s),
        sysctl(s),
        portA(0xFF, 0x00),
        portB(0xFF, 0x00),
        portD(0xFF, 0x80),
        portF(0x1F, 0x01),
        ssi2(s, [this] { return sysctl.systemClockHz(); }),
        uart0(s, irqs, Uart::kUart0Irq, [this] { return sysctl.systemClockHz(); }),
        timer1(s, irqs, Timer::kTimer1AIrq, [this] { return sysctl.systemClockHz(); }),
        adc0(s, irqs, Adc::kAdc0Ss3Irq, [this](unsigned channel) { return analogInput(channel); }),
        terminal(s, uart0) {
    sysctl.onClockChanged([this] { ssi2.systemClockChanged(); });
    portA.onChange([this] {
      if (trace) tracePins();
      lcdControlChanged();
      // Of the panel's terminals only Y- is on port A; most writes here only move the LCD lines.
      if (portA.drive(kTouchYMinus) != touchDrives.yMinus) touchDrivesChanged();
    });
    portD.onChange([this] {
      if (trace) tracePins();
      lcd.setReset(portD.drive(kLcdReset) == Drive::kLow);
      touchDrivesChanged();
    });
    portF.onChange([this] {
      if (trace) tracePins();
      touchDrivesChanged();
    });
    portB.onChange([this] {
      if (trace) tracePins();
      lcdBusRouted =
          portB.routedTo(kSsi2Clock, kSsi2Function) && portB.routedTo(kSsi2Transmit, kSsi2Function);
    });
    // Bytes that have ended by now reach the controller with the lines as they were before the write.
    for (GpioPort* port : {&portA, &portB, &portD}) port->onBeforeWrite([this] { ssi2.catchUp(); });
    portA.setExternal(kUartReceive, Drive::kHigh);  // the terminal's idle line (mark)
    ssi2.onFrame([this](std::uint16_t value, unsigned bits, Picos end) { lcdFrame(value, bits, end); });
    timer1.onAdcTrigger([this](Picos at) { adc0.timerTrigger(at); });
    uart0.setReceiveConnected([this] { return portA.routedTo(kUartReceive, kUart0Function); });
    uart0.onTransmitted([this](std::uint8_t value, Picos start, Picos) {
      if (portA.routedTo(kUartTransmit, kUart0Function)) terminal.received(value, start);
    });
  }

  // Chip select rising ends a frame of the controller's bus record. A select
  // line the chip does not drive counts as high (not selected).
  void lcdControlChanged() {
    const bool selected = portA.drive(kLcdChipSelect) == Drive::kLow;
    if (lcdSelected && !selected) lcd.chipSelectReleased();
    lcdSelected = selected;
  }

  // The controller decodes the serial stream in bytes, MSB first, and samples
  // chip select and D/C as they are when each byte's last bit arrives. The
  // bits reach it only when PB4 and PB7 carry SSI2's clock and data.
  void lcdFrame(std::uint16_t value, unsigned bits, Picos end) {
    if (!lcdBusRouted) return;
    if (portA.drive(kLcdChipSelect) != Drive::kLow) return;
    const bool data = portA.drive(kLcdDataCommand) == Drive::kHigh;
    for (unsigned shift = bits; shift >= 8; shift -= 8) {
      lcd.byte(static_cast<std::uint8_t>(value >> (shift - 8)), data, end);
    }
  }

  // Called on every change of ports D and F, and of port A when Y-'s drive changed.
  void touchDrivesChanged() {
    const TerminalDrives drives{
        .xPlus = portD.drive(kTouchXPlus),
        .xMinus = portF.drive(kTouchXMinus),
        .yPlus = portD.drive(kTouchYPlus),
        .yMinus = portA.drive(kTouchYMinus),
    };
    if (drives == touchDrives) return;
    touchDrives = drives;
    touch.setDrives(drives);
    panelLevelsToPins();
    if (trace) traceTouch();
  }

  // A panel terminal on a digital input reads high above half the 3.3 V supply.
  void panelLevelsToPins() {
    auto level = [this](Terminal t) {
      return touch.voltage(t) > TouchPanel::kHighVolts / 2 ? Drive::kHigh : Drive::kLow;
    };
    portD.setExternal(kTouchXPlus, level(Terminal::kXPlus));
    portF.setExternal(kTouchXMinus, level(Terminal::kXMinus));
    portD.setExternal(kTouchYPlus, level(Terminal::kYPlus));
    portA.setExternal(kTouchYMinus, level(Terminal::kYMinus));
    if (trace) tracePins();
  }

  // The ADC sees a pin's voltage only through its analog switch (AMSEL).
  double analogInput(unsigned channel) const {
    if (channel == kAinXPlus && portD.pin(kTouchXPlus).analog) return touch.voltage(Terminal::kXPlus);
    if (channel == kAinYPlus && portD.pin(kTouchYPlus).analog) return touch.voltage(Terminal::kYPlus);
    return 0.0;
  }

  void placeFinger(int x, int y) {
    // A layer's reading is its voltage at the finger against the 3.3 V reference.
    const RawTouch raw = rawForPixel(x, y);
    touch.touch(raw.rx / double{kMaxRawCode}, raw.ry / double{kMaxRawCode});
    panelLevelsToPins();
    if (trace) traceTouch();
  }

  // A pin as the logic analyzer shows it: the level the chip drives, the
  // level read on a digital input, z otherwise (alternate functions appear
  // in their peripheral's scope).
  static char pinLevel(const GpioPort& port, unsigned n) {
    const Drive drive = port.drive(n);
    if (drive != Drive::kNone) return drive == Drive::kHigh ? '1' : '0';
    const PinState pin = port.pin(n);
    return pin.digital && !pin.alternate && !pin.output ? (pin.level ? '1' : '0') : 'z';
  }
  static char driveLevel(Drive drive) {
    return drive == Drive::kNone ? 'z' : drive == Drive::kHigh ? '1' : '0';
  }

  struct TracedPort {
    const char* name;
    GpioPort* port;
    unsigned pins;
  };
  std::array<TracedPort, 4> tracedPorts() {
    return {{{"PA", &portA, 8}, {"PB", &portB, 8}, {"PD", &portD, 8}, {"PF", &portF, 5}}};
  }

  void attachTrace(SignalTrace* t) {
    trace = t;
    ssi2.trace(t, "ssi2", "SSI2");
    auto declare = [t](const char* scope, const char* name, SignalTrace::Kind kind) {
      return t ? t->declare(scope, name, kind) : SignalTrace::kOff;
    };
    using Kind = SignalTrace::Kind;
    const SignalTrace::Channel u0Tx = declare("uart0", "U0Tx", Kind::kLogic);
    const SignalTrace::Channel u0Rx = declare("uart0", "U0Rx", Kind::kLogic);
    uart0.trace(t, u0Tx);
    terminal.trace(t, u0Rx);
    timer1.trace(t, declare("timer1", "TimeoutA", Kind::kEvent));
    adc0.trace(t, declare("adc0", "ConvStart", Kind::kEvent), declare("adc0", "ConvEnd", Kind::kEvent));
    if (!t) return;
    lcdPins = {declare("ssi2", "LcdCs", Kind::kLogic), declare("ssi2", "LcdDC", Kind::kLogic),
               declare("ssi2", "LcdRst", Kind::kLogic)};
    touchPins = {declare("touch", "XPlus", Kind::kLogic), declare("touch", "XMinus", Kind::kLogic),
                 declare("touch", "YPlus", Kind::kLogic), declare("touch", "YMinus", Kind::kLogic)};
    senseVolts = {declare("touch", "XPlusVolts", Kind::kReal), declare("touch", "YPlusVolts", Kind::kReal)};
    gpioPins.clear();
    for (const TracedPort& p : tracedPorts()) {
      for (unsigned n = 0; n < p.pins; ++n)
        gpioPins.push_back(t->declare("gpio", p.name + std::to_string(n), Kind::kLogic));
    }
    t->setSettled([this] { return std::min(scheduler.now(), ssi2.untracedFrom()); });
    // Both serial lines idle at mark until a character starts.
    t->level(u0Tx, scheduler.now(), true);
    t->level(u0Rx, scheduler.now(), true);
    tracePins();
    traceTouch();
  }

  void tracePins() {
    const Picos now = scheduler.now();
    std::size_t i = 0;
    for (const TracedPort& p : tracedPorts()) {
      for (unsigned n = 0; n < p.pins; ++n) trace->logic(gpioPins[i++], now, pinLevel(*p.port, n));
    }
    trace->logic(lcdPins[0], now, pinLevel(portA, kLcdChipSelect));
    trace->logic(lcdPins[1], now, pinLevel(portA, kLcdDataCommand));
    trace->logic(lcdPins[2], now, pinLevel(portD, kLcdReset));
  }

  void traceTouch() {
    const Picos now = scheduler.now();
    trace->logic(touchPins[0], now, driveLevel(touchDrives.xPlus));
    trace->logic(touchPins[1], now, driveLevel(touchDrives.xMinus));
    trace->logic(touchPins[2], now, driveLevel(touchDrives.yPlus));
    trace->logic(touchPins[3], now, driveLevel(touchDrives.yMinus));
    trace->real(senseVolts[0], now, touch.voltage(Terminal::kXPlus));
    trace->real(senseVolts[1], now, touch.voltage(Terminal::kYPlus));
  }

  Scheduler& scheduler;
  SysCtl sysctl;
  GpioPort portA;
  GpioPort portB;
  GpioPort portD;
  GpioPort portF;
  Ssi ssi2;
  Uart uart0;
  Timer timer1;
  Adc adc0;
  Ssd2119 lcd;
  TouchPanel touch;
  SerialTerminal terminal;
  bool lcdSelected = false;
  bool lcdBusRouted = false;  // PB4 and PB7 routed to SSI2, decided at each port B change
  TerminalDrives touchDrives;
  SignalTrace* trace = nullptr;
  std::array<SignalTrace::Channel, 3> lcdPins{};    // chip select, D/C, reset
  std::array<SignalTrace::Channel, 4> touchPins{};  // X+, X-, Y+, Y-
  std::array<SignalTrace::Channel, 2> senseVolts{};
  std::vector<SignalTrace::Channel> gpioPins;  // in tracedPorts() order
};

Board::Board(Scheduler& scheduler, InterruptLines& irqs) : impl_(std::make_unique<Impl>(scheduler, irqs)) {}
Board::~Board() = default;

void Board::mapInto(Bus& bus) {
  bus.map(SysCtl::kBase, SysCtl::kSize, impl_->sysctl, "SYSCTL");
  bus.map(GpioPort::kPortA, GpioPort::kSize, impl_->portA, "GPIOA");
  bus.map(GpioPort::kPortB, GpioPort::kSize, impl_->portB, "GPIOB");
  bus.map(GpioPort::kPortD, GpioPort::kSize, impl_->portD, "GPIOD");
  bus.map(GpioPort::kPortF, GpioPort::kSize, impl_->portF, "GPIOF");
  bus.map(Ssi::kSsi2, Ssi::kSize, impl_->ssi2, "SSI2");
  bus.map(Uart::kUart0, Uart::kSize, impl_->uart0, "UART0");
  bus.map(Timer::kTimer1, Timer::kSize, impl_->timer1, "TIMER1");
  bus.map(Adc::kAdc0, Adc::kSize, impl_->adc0, "ADC0");
}

void Board::trace(SignalTrace* trace) { impl_->attachTrace(trace); }
void Board::finishTrace() { impl_->ssi2.catchUp(); }

std::uint32_t Board::systemClockHz() const { return impl_->sysctl.systemClockHz(); }

// The LCD's observers first let SSI2 finish the frames that have ended by now.
const std::vector<std::uint16_t>& Board::screen() const {
  impl_->ssi2.catchUp();
  return impl_->lcd.screen();
}
bool Board::backlightOn() const { return impl_->portF.drive(kBacklight) == Drive::kHigh; }
std::uint64_t Board::lcdDataWords() const {
  impl_->ssi2.catchUp();
  return impl_->lcd.dataWords();
}
std::uint64_t Board::ssiBusyCycles() const { return impl_->ssi2.busyCycles(); }
void Board::recordLcdBus(bool on) {
  impl_->ssi2.catchUp();
  impl_->lcd.record(on);
}
const std::vector<LcdBusByte>& Board::lcdBusBytes() const {
  impl_->ssi2.catchUp();
  return impl_->lcd.busBytes();
}
std::vector<LcdWord> Board::lcdWords() const { return assembleLcdWords(lcdBusBytes()); }
void Board::clearLcdRecord() {
  impl_->ssi2.catchUp();
  impl_->lcd.clearRecord();
}

void Board::fingerDown(int x, int y) { impl_->placeFinger(x, y); }
void Board::fingerMove(int x, int y) { impl_->placeFinger(x, y); }
void Board::fingerUp() {
  impl_->touch.release();
  impl_->panelLevelsToPins();
}

Picos Board::sendSerial(const std::string& bytes) { return impl_->terminal.send(bytes); }
std::size_t Board::serialRoom() const { return impl_->terminal.room(); }
std::string Board::takeSerialOutput() { return impl_->terminal.takeOutput(); }
std::uint64_t Board::serialTxBytes() const { return impl_->terminal.transmittedCount(); }
const std::vector<SerialByte>& Board::serialTransmitted() const { return impl_->terminal.record(); }

template <typename Archive>
void Board::visitState(Archive& archive) {
  Impl& b = *impl_;
  archive(b.sysctl, b.portA, b.portB, b.portD, b.portF, b.ssi2, b.uart0, b.timer1, b.adc0, b.lcd, b.touch,
          b.terminal);
  archive(b.lcdSelected, b.lcdBusRouted, b.touchDrives.xPlus, b.touchDrives.xMinus, b.touchDrives.yPlus,
          b.touchDrives.yMinus);
}

template void Board::visitState(StateWriter&);
template void Board::visitState(StateReader&);

}  // namespace fgsim
