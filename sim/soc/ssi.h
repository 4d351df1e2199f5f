// Synchronous serial interface (SSI2 at 0x4000A000 on this board) as a
// master: 8-entry transmit and receive FIFOs, frames shifted at
// SysClk / (CPSDVSR x (1 + SCR)), the status flags and receive overrun.
//
// Frames are finished lazily, without scheduler events: on every register
// access and whenever the owner calls catchUp(). Each frame keeps the time of
// its last bit, so the result is the one of finishing it at that instant as
// long as the owner catches up before anything the receiving device samples
// changes (its select and data/command lines) and before anyone looks at the
// device. A display refresh thus costs no event per byte.
#pragma once

#include <cstdint>
#include <functional>

#include "base/scheduler.h"
#include "soc/fixed_fifo.h"
#include "soc/interrupt_registers.h"
#include "soc/register_store.h"

namespace fgsim {

class Ssi final : public WordDevice<Ssi> {
 public:
  static constexpr std::uint32_t kSsi2 = 0x4000A000;
  static constexpr std::uint32_t kSize = 0x1000;

  static constexpr std::uint32_t kCr0 = 0x000;
  static constexpr std::uint32_t kCr1 = 0x004;
  static constexpr std::uint32_t kDr = 0x008;
  static constexpr std::uint32_t kSr = 0x00C;
  static constexpr std::uint32_t kCpsr = 0x010;
  static constexpr std::uint32_t kIm = 0x014;
  static constexpr std::uint32_t kRis = 0x018;
  static constexpr std::uint32_t kMis = 0x01C;
  static constexpr std::uint32_t kIcr = 0x020;
  static constexpr std::uint32_t kCc = 0xFC8;

  static constexpr std::uint32_t kSrTfe = 1u << 0;
  static constexpr std::uint32_t kSrTnf = 1u << 1;
  static constexpr std::uint32_t kSrRne = 1u << 2;
  static constexpr std::uint32_t kSrRff = 1u << 3;
  static constexpr std::uint32_t kSrBsy = 1u << 4;
  static constexpr std::uint32_t kRisRor = 1u << 0;
  static constexpr std::size_t kFifoDepth = 8;

  // A frame that left the shifter: its value (`bits` = DSS+1 bits,
  // right-justified, sent MSB first) and the time its last bit was shifted out.
  using FrameSink = std::function<void(std::uint16_t value, unsigned bits, Picos end)>;

  Ssi(Scheduler& scheduler, std::function<std::uint32_t()> systemClockHz)
      : scheduler_(scheduler), systemClockHz_(std::move(systemClockHz)) {}

  void onFrame(FrameSink sink) { sink_ = std::move(sink); }
  // The level the receive line (SSInRx) presents while a frame shifts; no
  // device on this board drives it, so frames receive 0 unless loopback.
  void setReceiveWord(std::uint16_t value) { receiveWord_ = value; }

  // Duration of one bit at the current settings, 0 while no bit rate is defined.
  // Kept from the last CR0, CPSR or CC write and the last systemClockChanged().
  Picos bitPeriod() const { return bitPeriod_; }
  // The owner calls it whenever the clock `systemClockHz` reports changes, at
  // the time of the change: frames that started before now keep the old rate,
  // frames starting from now on shift at the new one.
  void systemClockChanged() {
    catchUp();
    updateBitPeriod();
  }
  // Finishes every frame whose last bit lies at or before now(). Inline: the
  // owner calls it before every write to the LCD's control lines.
  void catchUp() {
    while (shifting_ && frameEnd_ <= scheduler_.now()) finishFrame();
  }
  // SR holds still until the frame now shifting ends, and for ever while none
  // does (only a register write starts one); reading it changes nothing.
  Picos steadyUntil(std::uint32_t offset) override {
    if (offset != kSr) return 0;
    catchUp();
    return shifting_ ? frameEnd_ : kNever;
  }

 private:
  friend class WordDevice<Ssi>;
  // Reads are inline down to the status flags: the firmware polls SR several
  // times for every byte it sends.
  std::uint32_t readWord(std::uint32_t offset) {
    const std::uint32_t value = peekWord(offset);
    if (offset == kDr && !rx_.empty()) rx_.pop();
    return value;
  }
  std::uint32_t peekWord(std::uint32_t offset) {
    catchUp();
    return offset == kSr ? status() : registerValue(offset);
  }
  void writeWord(std::uint32_t offset, std::uint32_t value);

  bool enabledMaster() const { return (cr1_ & 0x2u) && !(cr1_ & 0x4u); }
  unsigned frameBits() const { return (cr0_ & 0xFu) + 1; }
  std::uint32_t status() const {
    std::uint32_t sr = 0;
    if (tx_.empty()) sr |= kSrTfe;
    if (!tx_.full()) sr |= kSrTnf;
    if (!rx_.empty()) sr |= kSrRne;
    if (rx_.full()) sr |= kSrRff;
    if (shifting_ || !tx_.empty()) sr |= kSrBsy;
    return sr;
  }
  // Any register but SR as it reads now, without side effects.
  std::uint32_t registerValue(std::uint32_t offset) const;
  void updateBitPeriod();
  void startNextFrame(Picos at);
  void finishFrame();

  Scheduler& scheduler_;
  std::function<std::uint32_t()> systemClockHz_;
  FrameSink sink_;
  RegisterStore store_;
  std::uint32_t cr0_ = 0;
  std::uint32_t cr1_ = 0;
  std::uint32_t cpsr_ = 0;
  InterruptRegisters interrupts_{{kRis, kIm, kMis, kIcr, 0xFu, 0x3u}};
  std::uint32_t cc_ = 0;
  std::uint16_t receiveWord_ = 0;
  Picos bitPeriod_ = 0;  // CPSDVSR is 0 at reset: no clock
  FixedFifo<std::uint16_t, kFifoDepth> tx_;
  FixedFifo<std::uint16_t, kFifoDepth> rx_;
  bool shifting_ = false;
  std::uint16_t shiftWord_ = 0;
  unsigned shiftBits_ = 8;
  Picos frameEnd_ = 0;
};

}  // namespace fgsim
