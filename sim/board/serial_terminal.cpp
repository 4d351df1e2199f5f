/*
 * Turns text into timed characters on the UART's receive line and buffers what the UART transmits.
 * Sending computes each character's stop-bit end up front and hands it to the UART, so the queue
 * here holds only end times, compared with the scheduler's clock to find the free room.
 */
#include "board/serial_terminal.h"

#include <algorithm>
#include <stdexcept>

#include "base/state_archive.h"

namespace fgsim {

std::size_t SerialTerminal::room() const {
  // An end equal to now counts as ended, the same boundary send() trims by.
  const auto firstPending = std::upper_bound(pendingEnds_.begin(), pendingEnds_.end(), scheduler_.now());
  return kPendingCapacity - static_cast<std::size_t>(pendingEnds_.end() - firstPending);
}

Picos SerialTerminal::send(const std::string& bytes) {
  while (!pendingEnds_.empty() && pendingEnds_.front() <= scheduler_.now()) pendingEnds_.pop_front();
  if (bytes.size() > room())
    throw std::length_error("serial input of " + std::to_string(bytes.size()) + " bytes refused: room for " +
                            std::to_string(room()) + " (at most " + std::to_string(kPendingCapacity) +
                            " bytes wait on the line)");
  const Picos uartBit = uart_.bitPeriod();
  const Picos frame = uartBit ? uartBit * uart_.frameBits() : kNominalBit * kNominalFrameBits;
  // Starting no earlier than lineFree_ keeps pendingEnds_ ascending, which room()'s binary search
  // needs.
  Picos start = std::max(scheduler_.now(), lineFree_);
  const Picos bit = frame / (uartBit ? uart_.frameBits() : kNominalFrameBits);
  for (const char c : bytes) {
    if (trace_) uart_.traceCharacter(*trace_, rxPin_, static_cast<std::uint8_t>(c), start, bit);
    start += frame;
    // By now start is this character's stop-bit end; the trace above took its leading edge.
    uart_.lineReceive(static_cast<std::uint8_t>(c), start);
    pendingEnds_.push_back(start);
  }
  lineFree_ = start;
  return start;
}

void SerialTerminal::received(std::uint8_t value, Picos start) {
  ++transmitted_;
  // Trimmed by halves, so each byte is moved at most once on average.
  if (output_.size() >= 2 * kOutputKept) output_.erase(0, output_.size() - kOutputKept);
  output_.push_back(static_cast<char>(value));
  // At 8192 entries the oldest 4096 go, leaving 4097 after the append.
  if (record_.size() >= 2 * kRecordKept) record_.erase(record_.begin(), record_.end() - kRecordKept);
  record_.push_back(SerialByte{start, value});
}

template <typename Archive>
void SerialTerminal::visitState(Archive& archive) {
  archive(lineFree_, pendingEnds_, output_, transmitted_);
  archive.items(record_, [](Archive& a, SerialByte& b) { a(b.start, b.value); });
}

// The template's body is visible only here, so both archive types are instantiated for other files
// to link.
template void SerialTerminal::visitState(StateWriter&);
template void SerialTerminal::visitState(StateReader&);

}  // namespace fgsim
