// Synchronous serial interface (SSI2 at 0x4000A000 on this board) as a
// master in the Freescale SPI format: 8-entry transmit and receive FIFOs,
// frames shifted at SysClk / (CPSDVSR x (1 + SCR)) with the select line's
// lead-in, tail and pulse between words, the status flags and receive
// overrun. Left out: the TI and Microwire formats (FRF is stored, frames are
// timed as Freescale SPI), the clock polarity (SPO only moves the idle level
// of a clock no model watches), slave mode (MS = 1 shifts nothing), the
// interrupt line (RIS/IM/MIS/ICR are kept, ROR is the only cause raised) and
// EOT (stored).
//
// Frames are finished lazily, without scheduler events: on every register
// access and whenever the owner calls catchUp(). Each frame keeps the times
// of its steps (last capture, last bit's end, select rising), so the result is
// the one of taking each step at its instant as long as the owner catches up
// before anything the receiving device samples changes (its select and
// data/command lines) and before anyone looks at the device. A display
// refresh thus costs no event per byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/scheduler.h"
#include "base/signal_trace.h"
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

  //   CR0: 15        8   7     6     5  4   3    0
  //       [   SCR    ] [SPH] [SPO] [ FRF ] [ DSS  ]
  static constexpr std::uint32_t kCr0Dss = 0xFu << 0;  // data size select: frame bits - 1 (3..15)
  static constexpr std::uint32_t kCr0Frf = 0x3u << 4;  // frame format: 0 Freescale SPI, 1 TI, 2 Microwire
  static constexpr std::uint32_t kCr0Spo = 1u << 6;    // clock polarity
  static constexpr std::uint32_t kCr0Sph = 1u << 7;    // clock phase: 1 captures on the second edge
  static constexpr unsigned kCr0ScrShift = 8;
  static constexpr std::uint32_t kCr0Scr = 0xFFu << kCr0ScrShift;  // serial clock rate
  static constexpr std::uint32_t kCr1Lbm = 1u << 0;                // loopback: the sent word is received
  static constexpr std::uint32_t kCr1Sse = 1u << 1;                // port enable
  static constexpr std::uint32_t kCr1Ms = 1u << 2;                 // 1 = slave
  static constexpr std::uint32_t kCr1Eot = 1u << 4;                // TX interrupt at end of transmission
  static constexpr std::uint32_t kCpsrCpsdvsr = 0xFFu;             // clock prescale divisor, even 2..254
  static constexpr std::uint32_t kCcCs = 0xFu;                     // clock source: 0 SysClk, 5 PIOSC

  static constexpr std::uint32_t kSrTfe = 1u << 0;
  static constexpr std::uint32_t kSrTnf = 1u << 1;
  static constexpr std::uint32_t kSrRne = 1u << 2;
  static constexpr std::uint32_t kSrRff = 1u << 3;
  static constexpr std::uint32_t kSrBsy = 1u << 4;
  // RIS, IM, MIS and ICR share one layout; ICR clears ROR and RT only.
  static constexpr std::uint32_t kIntRor = 1u << 0;
  static constexpr std::uint32_t kIntRt = 1u << 1;
  static constexpr std::uint32_t kIntRx = 1u << 2;
  static constexpr std::uint32_t kIntTx = 1u << 3;
  static constexpr std::size_t kFifoDepth = 8;

  // The shape of a Freescale SPI frame, in half SSInClk periods. SSInFss
  // falls; half a period later the first bit is on SSInTx; each bit lasts a
  // period and is captured in its middle (the rising edge with SPH = 0), so
  // the first capture comes one period after Fss falls; one period after the
  // last bit ends Fss rises: an N-bit frame holds Fss low for N + 1.5 periods.
  // With SPH = 1 a word waiting in the TX FIFO when a frame's last bit ends
  // follows at once, Fss staying low; no separate figures are given for
  // SPH = 1's lead-in and tail, SPH = 0's are taken. A word leaves the TX FIFO
  // when its frame starts: at Fss falling, or at the previous frame's last
  // bit's end when it follows at once.
  static constexpr unsigned kFirstBitHalves = 1;
  static constexpr unsigned kBitHalves = 2;
  static constexpr unsigned kTailHalves = 2;
  // Fss high between two frames. With SPH = 0 the data sheets have Fss pulsed
  // high between back-to-back words but give no figure for how long (their
  // drawings show a short pulse): one SSInClk period is assumed. It is the one
  // figure of this model to confirm on a board. The model also starts a frame
  // no sooner than this after the previous one's Fss rose.
  static constexpr unsigned kFssPulseHalves = 2;

  // A frame the receiver took in: its value (`bits` = DSS+1 bits,
  // right-justified, sent MSB first) and the time its last bit was captured.
  using FrameSink = std::function<void(std::uint16_t value, unsigned bits, Picos lastCapture)>;

  Ssi(Scheduler& scheduler, std::function<std::uint32_t()> systemClockHz);

  void onFrame(FrameSink sink) { sink_ = std::move(sink); }
  // The level the receive line (SSInRx) presents while a frame shifts; no
  // device on this board drives it, so frames receive 0 unless loopback.
  void setReceiveWord(std::uint16_t value) { receiveWord_ = value; }

  // The pins for the logic analyzer, in `scope` as <prefix>Clk, Fss, Tx and
  // Rx, each bit at its edge as the frame shifts it; null: none. Edges are
  // published when a frame starts (its bits) and when Fss rises, so before
  // untracedFrom() every edge is out.
  void trace(SignalTrace* trace, const std::string& scope, const std::string& prefix);
  Picos untracedFrom() const { return nextStep_; }

  // Duration of one bit at the current settings, 0 while no bit rate is defined.
  // Kept from the last CR0, CPSR or CC write and the last systemClockChanged().
  Picos bitPeriod() const { return 2 * halfPeriod_; }
  // System clock cycles during which SR.BSY has been set, up to now.
  std::uint64_t busyCycles();
  // The owner calls it whenever the clock `systemClockHz` reports changes, at
  // the time of the change: frame steps before now keep the old rate, frames
  // starting from now on shift at the new one.
  void systemClockChanged();
  // Takes every frame step that lies at or before now(). Inline: the owner
  // calls it before every write to the LCD's control lines.
  void catchUp() {
    while (nextStep_ <= scheduler_.now()) step();
  }
  // SR holds still until the next frame takes its word or the frame in the
  // shifter ends (past an end that changes no flag, to the next frame's
  // start), and for ever while none does (only a register write starts one);
  // reading it changes nothing.
  Picos steadyUntil(std::uint32_t offset) override;

  // Snapshots (base/state_archive.h): the model's changing state, the frame on the line included.
  template <typename Archive>
  void visitState(Archive& archive);

 private:
  friend class WordDevice<Ssi>;

  // Where the select line and the shifter are between register accesses.
  enum class Phase : std::uint8_t {
    kIdle,     // nothing to send, or nothing may be sent
    kWaiting,  // Fss high until nextStep_, then the next frame starts; its word waits in the TX FIFO
    kBits,     // a frame's bits are on the line; nextStep_ captures its last one
    kLastBit,  // the last bit's second half; nextStep_ ends it
    kTail,     // Fss still low after the last bit; nextStep_ raises it
  };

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

  bool busy() const { return phase_ != Phase::kIdle || !tx_.empty(); }
  std::uint32_t status() const {
    std::uint32_t sr = 0;
    if (tx_.empty()) sr |= kSrTfe;
    if (!tx_.full()) sr |= kSrTnf;
    if (!rx_.empty()) sr |= kSrRne;
    if (rx_.full()) sr |= kSrRff;
    if (busy()) sr |= kSrBsy;
    return sr;
  }
  // Any register but SR as it reads now, without side effects.
  std::uint32_t registerValue(std::uint32_t offset) const;
  // A word may go out: enabled as master, a bit rate, a word in the TX FIFO.
  bool mayStart() const;
  // The frame in the shifter hands over to the next one without Fss rising.
  bool continuesAtBitsEnd() const { return (cr0_ & kCr0Sph) && mayStart(); }
  void updateBitPeriod();
  void step();
  // A frame may start at `at`, when nothing forbids it then (Fss high in between).
  void waitToStart(Picos at);
  // After a register write that can allow a frame while none is under way.
  void startIfIdle();
  void startFrame(Picos firstBit);
  void endFrame();
  void traceFrame(Picos firstBit);

  Scheduler& scheduler_;
  std::function<std::uint32_t()> systemClockHz_;
  FrameSink sink_;
  // SSI's register map in the data sheet (what the store may hold).
  static constexpr RegisterRun kRegisterMap[] = {{0x000, 0x024}, {0xFC8, 0xFC8}, {0xFD0, 0xFFC}};
  RegisterStore store_{kRegisterMap};
  std::uint32_t cr0_ = 0;
  std::uint32_t cr1_ = 0;
  std::uint32_t cpsr_ = 0;
  InterruptRegisters interrupts_{
      {kRis, kIm, kMis, kIcr, kIntRor | kIntRt | kIntRx | kIntTx, kIntRor | kIntRt}};
  std::uint32_t cc_ = 0;
  std::uint16_t receiveWord_ = 0;
  Picos halfPeriod_ = 0;  // CPSDVSR is 0 at reset: no clock
  FixedFifo<std::uint16_t, kFifoDepth> tx_;
  FixedFifo<std::uint16_t, kFifoDepth> rx_;

  Phase phase_ = Phase::kIdle;
  Picos nextStep_ = kNever;
  Picos earliestFssFall_ = 0;  // the previous frame's Fss rise plus the pulse
  std::uint16_t shiftWord_ = 0;
  std::uint16_t receivedWord_ = 0;  // taken at the last capture, stored at the frame's end
  unsigned shiftBits_ = 8;
  Picos lastCapture_ = 0;  // of the frame in the shifter, fixed when it starts
  Picos bitsEnd_ = 0;
  Picos fssRise_ = 0;

  // BSY time: cycles counted at earlier system clocks, plus the picoseconds at
  // the present one (cyclePicos_ each) up to busySince_ when BSY is set.
  std::uint64_t busyCyclesBefore_ = 0;
  Picos busyPicos_ = 0;
  Picos busySince_ = 0;
  Picos cyclePicos_ = 0;

  SignalTrace* trace_ = nullptr;
  SignalTrace::Channel clkPin_ = SignalTrace::kOff;
  SignalTrace::Channel fssPin_ = SignalTrace::kOff;
  SignalTrace::Channel txPin_ = SignalTrace::kOff;
  SignalTrace::Channel rxPin_ = SignalTrace::kOff;
};

}  // namespace fgsim
