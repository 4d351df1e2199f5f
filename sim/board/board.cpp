#include "board/board.h"

#include "board/ssd2119.h"
#include "soc/gpio.h"
#include "soc/ssi.h"
#include "soc/sysctl.h"

namespace fgsim {
namespace {

// Board wiring of the LCD module.
constexpr unsigned kLcdChipSelect = 4;  // PA4, active low
constexpr unsigned kLcdDataCommand = 5;  // PA5: 0 index, 1 data
constexpr unsigned kLcdReset = 7;        // PD7, active low
constexpr unsigned kBacklight = 2;       // PF2, high = on
constexpr unsigned kSsi2Clock = 4;       // PB4
constexpr unsigned kSsi2Transmit = 7;    // PB7
constexpr std::uint8_t kSsi2Function = 2;

}  // namespace

struct Board::Impl {
  Impl(Scheduler& s, InterruptLines& i)
      : scheduler(s),
        irqs(i),
        sysctl(s),
        portA(0xFF, 0x00),
        portB(0xFF, 0x00),
        portD(0xFF, 0x80),
        portF(0x1F, 0x01),
        ssi2(s, [this] { return sysctl.systemClockHz(); }) {
    portA.onChange([this] { lcdControlChanged(); });
    portD.onChange([this] { lcd.setReset(portD.drive(kLcdReset) == Drive::kLow); });
    ssi2.onFrame([this](std::uint16_t value, unsigned bits, Picos end) { lcdFrame(value, bits, end); });
  }

  // Chip select rising ends a frame of the controller's bus record.
  void lcdControlChanged() {
    const bool selected = portA.drive(kLcdChipSelect) == Drive::kLow;
    if (lcdSelected && !selected) lcd.chipSelectReleased();
    lcdSelected = selected;
  }

  // The controller decodes the serial stream in bytes, MSB first, and samples
  // chip select and D/C as they are when each byte's last bit arrives. The
  // bits reach it only when PB4 and PB7 carry SSI2's clock and data.
  void lcdFrame(std::uint16_t value, unsigned bits, Picos end) {
    if (!portB.routedTo(kSsi2Clock, kSsi2Function) || !portB.routedTo(kSsi2Transmit, kSsi2Function)) return;
    if (portA.drive(kLcdChipSelect) != Drive::kLow) return;
    const bool data = portA.drive(kLcdDataCommand) == Drive::kHigh;
    for (unsigned shift = bits; shift >= 8; shift -= 8) {
      lcd.byte(static_cast<std::uint8_t>(value >> (shift - 8)), data, end);
    }
  }

  Scheduler& scheduler;
  InterruptLines& irqs;
  SysCtl sysctl;
  GpioPort portA;
  GpioPort portB;
  GpioPort portD;
  GpioPort portF;
  Ssi ssi2;
  Ssd2119 lcd;
  bool lcdSelected = false;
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
}

std::uint32_t Board::systemClockHz() const { return impl_->sysctl.systemClockHz(); }

const std::vector<std::uint16_t>& Board::screen() const { return impl_->lcd.screen(); }
bool Board::backlightOn() const { return impl_->portF.drive(kBacklight) == Drive::kHigh; }
std::uint64_t Board::lcdDataWords() const { return impl_->lcd.dataWords(); }
void Board::recordLcdBus(bool on) { impl_->lcd.record(on); }
const std::vector<LcdBusByte>& Board::lcdBusBytes() const { return impl_->lcd.busBytes(); }
std::vector<LcdWord> Board::lcdWords() const { return assembleLcdWords(impl_->lcd.busBytes()); }
void Board::clearLcdRecord() { impl_->lcd.clearRecord(); }

void Board::fingerDown(int, int) {}
void Board::fingerMove(int, int) {}
void Board::fingerUp() {}
Picos Board::sendSerial(const std::string&) { return impl_->scheduler.now(); }
std::string Board::takeSerialOutput() { return {}; }
std::uint64_t Board::serialTxBytes() const { return 0; }

}  // namespace fgsim
