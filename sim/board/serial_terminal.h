// The serial terminal on UART0's pins: it sends characters back to back at
// the line rate the UART is configured for and collects what the UART sends.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "base/scheduler.h"
#include "base/signal_trace.h"
#include "board/board.h"
#include "soc/uart.h"

namespace fgsim {

class SerialTerminal {
 public:
  // Line rate while the UART has no divisor yet: the console's nominal 115,200 baud, 8N1.
  static constexpr Picos kNominalBit = kPicosPerSecond / 115'200;
  static constexpr unsigned kNominalFrameBits = 10;

  SerialTerminal(Scheduler& scheduler, Uart& uart) : scheduler_(scheduler), uart_(uart) {}

  // The most characters queued on the receive line and not yet ended, like the
  // buffer of a serial adapter: about 5.7 s of the line at 115,200 baud, far
  // beyond any paste a test or a user makes. Input beyond it waits at its
  // source (the pty's writer blocks) or is refused (`monitor type`).
  static constexpr std::size_t kPendingCapacity = 64 * 1024;

  // Characters that can be queued now: kPendingCapacity less those whose stop
  // bit has not ended yet. Grows again as emulated time passes.
  std::size_t room() const;
  // Queues `bytes` on the firmware's receive line, the first starting now or
  // when the line is free; returns the end of the last stop bit. Throws
  // std::length_error, queueing nothing, when `bytes` exceeds room().
  Picos send(const std::string& bytes);
  // The receive line (the firmware's U0Rx) for the logic analyzer, each
  // character's bits published when it is queued; null: none.
  void trace(SignalTrace* trace, SignalTrace::Channel receivePin) {
    trace_ = trace;
    rxPin_ = receivePin;
  }
  // What a long session keeps: the newest kRecordKept timed characters (between
  // kRecordKept and twice that many), and at most kOutputKept untaken output bytes.
  static constexpr std::size_t kRecordKept = 4096;
  static constexpr std::size_t kOutputKept = 1u << 20;

  // A character the firmware's UART put on the transmit line.
  void received(std::uint8_t value, Picos start);
  // The output since the previous call (its newest kOutputKept bytes).
  std::string takeOutput() { return std::exchange(output_, {}); }
  // The newest characters with their start-bit times, oldest first.
  const std::vector<SerialByte>& record() const { return record_; }
  // Every character transmitted since reset.
  std::uint64_t transmittedCount() const { return transmitted_; }

  // Snapshots (base/state_archive.h): the model's changing state (the receive line's queue is the UART's).
  template <typename Archive>
  void visitState(Archive& archive);

 private:
  Scheduler& scheduler_;
  Uart& uart_;
  Picos lineFree_ = 0;
  std::deque<Picos>
      pendingEnds_;  // stop-bit ends of the queued characters, ascending; ended ones trimmed by send
  std::string output_;
  std::vector<SerialByte> record_;
  std::uint64_t transmitted_ = 0;
  SignalTrace* trace_ = nullptr;
  SignalTrace::Channel rxPin_ = SignalTrace::kOff;
};

}  // namespace fgsim
