#include "board/serial_terminal.h"

#include <algorithm>

namespace fgsim {

Picos SerialTerminal::send(const std::string& bytes) {
  const Picos uartBit = uart_.bitPeriod();
  const Picos frame = uartBit ? uartBit * uart_.frameBits() : kNominalBit * kNominalFrameBits;
  Picos start = std::max(scheduler_.now(), lineFree_);
  const Picos bit = frame / (uartBit ? uart_.frameBits() : kNominalFrameBits);
  for (const char c : bytes) {
    if (trace_) uart_.traceCharacter(*trace_, rxPin_, static_cast<std::uint8_t>(c), start, bit);
    start += frame;
    uart_.lineReceive(static_cast<std::uint8_t>(c), start);
  }
  lineFree_ = start;
  return start;
}

void SerialTerminal::received(std::uint8_t value, Picos start) {
  ++transmitted_;
  // Trimmed by halves, so each byte is moved at most once on average.
  if (output_.size() >= 2 * kOutputKept) output_.erase(0, output_.size() - kOutputKept);
  output_.push_back(static_cast<char>(value));
  if (record_.size() >= 2 * kRecordKept) record_.erase(record_.begin(), record_.end() - kRecordKept);
  record_.push_back(SerialByte{start, value});
}

}  // namespace fgsim
