// A PL011-style UART (UART0 at 0x4000C000 on this board): the baud divisor
// latched by the LCRH write, 1-byte holding registers or 16-deep FIFOs as
// LCRH.FEN says, the flag register, overrun, and the RX, RT, TX and OE
// interrupts, put out as one level on the UART's interrupt line.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "base/bus.h"
#include "base/scheduler.h"
#include "base/signal_trace.h"
#include "soc/interrupt_output.h"
#include "soc/interrupt_registers.h"
#include "soc/register_store.h"

namespace fgsim {

class Uart final : public WordDevice<Uart> {
 public:
  static constexpr std::uint32_t kUart0 = 0x4000C000;
  static constexpr std::uint32_t kSize = 0x1000;
  static constexpr unsigned kUart0Irq = 5;

  static constexpr std::uint32_t kDr = 0x000;
  static constexpr std::uint32_t kRsr = 0x004;  // ECR on write
  static constexpr std::uint32_t kFr = 0x018;
  static constexpr std::uint32_t kIbrd = 0x024;
  static constexpr std::uint32_t kFbrd = 0x028;
  static constexpr std::uint32_t kLcrh = 0x02C;
  static constexpr std::uint32_t kCtl = 0x030;
  static constexpr std::uint32_t kIfls = 0x034;
  static constexpr std::uint32_t kIm = 0x038;
  static constexpr std::uint32_t kRis = 0x03C;
  static constexpr std::uint32_t kMis = 0x040;
  static constexpr std::uint32_t kIcr = 0x044;
  static constexpr std::uint32_t kCc = 0xFC8;

  static constexpr std::uint32_t kFrBusy = 1u << 3;
  static constexpr std::uint32_t kFrRxfe = 1u << 4;
  static constexpr std::uint32_t kFrTxff = 1u << 5;
  static constexpr std::uint32_t kFrRxff = 1u << 6;
  static constexpr std::uint32_t kFrTxfe = 1u << 7;
  static constexpr std::uint32_t kIntRx = 1u << 4;
  static constexpr std::uint32_t kIntTx = 1u << 5;
  static constexpr std::uint32_t kIntRt = 1u << 6;
  static constexpr std::uint32_t kIntOe = 1u << 10;
  static constexpr std::uint32_t kDrOe = 1u << 11;
  static constexpr std::uint32_t kRsrOe = 1u << 3;
  // LCRH, the line control:
  //   7 SPS | 6:5 WLEN (data bits - 5) | 4 FEN | 3 STP2 | 2 EPS | 1 PEN | 0 BRK
  static constexpr std::uint32_t kLcrhPen = 1u << 1;
  static constexpr std::uint32_t kLcrhEps = 1u << 2;
  static constexpr std::uint32_t kLcrhStp2 = 1u << 3;
  static constexpr std::uint32_t kLcrhFen = 1u << 4;
  static constexpr unsigned kLcrhWlenShift = 5;
  static constexpr std::uint32_t kLcrhSps = 1u << 7;
  static constexpr std::uint32_t kLcrhWlen = 3u << kLcrhWlenShift;
  // CTL, the control register.
  static constexpr std::uint32_t kCtlUarten = 1u << 0;
  static constexpr std::uint32_t kCtlEot = 1u << 4;
  static constexpr std::uint32_t kCtlHse = 1u << 5;
  static constexpr std::uint32_t kCtlTxe = 1u << 8;
  static constexpr std::uint32_t kCtlRxe = 1u << 9;
  static constexpr std::uint32_t kCtlReset = kCtlTxe | kCtlRxe;
  // IFLS, the FIFO interrupt levels: 5:3 RXIFLSEL | 2:0 TXIFLSEL, both 1/2 at reset.
  static constexpr std::uint32_t kIflsTx = 7u;
  static constexpr unsigned kIflsRxShift = 3;
  static constexpr std::uint32_t kIflsRx = 7u << kIflsRxShift;
  static constexpr std::uint32_t kIflsHalf = 2;
  static constexpr std::uint32_t kIflsReset = (kIflsHalf << kIflsRxShift) | kIflsHalf;
  static constexpr std::size_t kFifoDepth = 16;

  Uart(Scheduler& scheduler, InterruptLines& irqs, unsigned irq,
       std::function<std::uint32_t()> systemClockHz);

  // One bit on the line at the latched divisor and the selected clock; 0
  // while the divisor is 0 (the UART then neither sends nor receives).
  Picos bitPeriod() const;
  // Bits per character with the LCRH frame format (10 for 8N1).
  unsigned frameBits() const;

  // A character on the receive line whose stop bit ends at `stopEnd`
  // (not before any character already on the line).
  void lineReceive(std::uint8_t value, Picos stopEnd);
  // Whether the receive pin carries the line into the UART at all.
  void setReceiveConnected(std::function<bool()> connected) { receiveConnected_ = std::move(connected); }
  // A character whose stop bit has left the transmitter: `start` is the
  // leading edge of its start bit, `end` the end of its last stop bit.
  using TransmitSink = std::function<void(std::uint8_t value, Picos start, Picos end)>;
  void onTransmitted(TransmitSink sink) { sink_ = std::move(sink); }

  // The transmit pin for the logic analyzer (null: none); each character's
  // bits are published when it starts.
  void trace(SignalTrace* trace, SignalTrace::Channel transmitPin) {
    trace_ = trace;
    txPin_ = transmitPin;
  }
  // A character on a line as this UART frames it (start bit, data bits LSB
  // first, parity as LCRH selects, stop bits), from `start`, `bit` per bit.
  void traceCharacter(SignalTrace& trace, SignalTrace::Channel pin, std::uint8_t value, Picos start,
                      Picos bit) const;
  // Snapshots (base/state_archive.h): the model's changing state, its pending event included.
  template <typename Archive>
  void visitState(Archive& archive);

 private:
  friend class WordDevice<Uart>;
  std::uint32_t readWord(std::uint32_t offset);
  void writeWord(std::uint32_t offset, std::uint32_t value);
  std::uint32_t peekWord(std::uint32_t offset);

  bool enabled(std::uint32_t direction) const { return (ctl_ & kCtlUarten) && (ctl_ & direction); }
  bool fifos() const { return lcrh_ & kLcrhFen; }
  std::size_t depth() const { return fifos() ? kFifoDepth : 1; }
  std::size_t txTrigger() const;
  std::size_t rxTrigger() const;
  std::uint32_t flags() const;
  void sync();
  Picos nextDue() const;
  void reschedule();
  void eventFires();
  void startTransmit(Picos at);
  void finishTransmit();
  void arrive(std::uint8_t value, Picos at);
  void updateIrq();

  Scheduler& scheduler_;
  InterruptOutput irq_;
  std::function<std::uint32_t()> systemClockHz_;
  std::function<bool()> receiveConnected_;
  TransmitSink sink_;
  // UART's register map in the data sheet (what the store may hold).
  static constexpr RegisterRun kRegisterMap[] = {{0x000, 0x004}, {0x018, 0x018}, {0x020, 0x048},
                                                 {0x0A4, 0x0A8}, {0xFC0, 0xFC0}, {0xFC8, 0xFC8},
                                                 {0xFD0, 0xFFC}};
  RegisterStore store_{kRegisterMap};
  std::uint32_t ibrd_ = 0;
  std::uint32_t fbrd_ = 0;
  std::uint32_t divisor64_ = 0;  // IBRD x 64 + FBRD as the last LCRH write latched it
  std::uint32_t lcrh_ = 0;
  std::uint32_t ctl_ = kCtlReset;
  std::uint32_t ifls_ = kIflsReset;
  InterruptRegisters interrupts_{{kRis, kIm, kMis, kIcr, 0x17F2u, ~0u}};
  std::uint32_t rsr_ = 0;
  std::uint32_t cc_ = 0;

  std::deque<std::uint8_t> tx_;
  bool shifting_ = false;
  std::uint8_t shiftValue_ = 0;
  Picos shiftEnd_ = 0;
  Picos shiftStart_ = 0;

  struct Incoming {
    std::uint8_t value;
    Picos at;
  };
  std::deque<Incoming> line_;
  std::deque<std::uint16_t> rx_;  // data with its error bits as DR reads them
  bool overrunPending_ = false;   // the next stored character carries OE
  Picos timeoutDue_ = kNever;

  Scheduler::EventId event_ = 0;
  Picos eventDue_ = kNever;

  SignalTrace* trace_ = nullptr;
  SignalTrace::Channel txPin_ = SignalTrace::kOff;
};

}  // namespace fgsim
