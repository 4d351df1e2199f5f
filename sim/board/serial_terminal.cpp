#include "board/serial_terminal.h"

#include <algorithm>

namespace fgsim {

Picos SerialTerminal::send(const std::string& bytes) {
  const Picos uartBit = uart_.bitPeriod();
  const Picos frame = uartBit ? uartBit * uart_.frameBits() : kNominalBit * kNominalFrameBits;
  Picos start = std::max(scheduler_.now(), lineFree_);
  for (const char c : bytes) {
    start += frame;
    uart_.lineReceive(static_cast<std::uint8_t>(c), start);
  }
  lineFree_ = start;
  return start;
}

}  // namespace fgsim
