// PLACEHOLDER: the board's models replace this file.
#include "board/board.h"

namespace fgsim {

struct Board::Impl {
  // Zero-filled at its full 320 x 240 = 76,800 pixels and not resized here, so the reference from
  // screen() stays usable for the Board's lifetime.
  std::vector<std::uint16_t> screen = std::vector<std::uint16_t>(kScreenWidth * kScreenHeight);
  std::vector<LcdBusByte> bytes;
};

Board::Board(Scheduler&, InterruptLines&) : impl_(std::make_unique<Impl>()) {}
// Defined where Impl is complete, because unique_ptr needs the full type to delete it.
Board::~Board() = default;
void Board::mapInto(Bus&) {}
// Constant: it gives the reset clock whatever is written to RCC or RCC2.
std::uint32_t Board::systemClockHz() const { return 16000000; }
const std::vector<std::uint16_t>& Board::screen() const { return impl_->screen; }
bool Board::backlightOn() const { return false; }
std::uint64_t Board::lcdDataWords() const { return 0; }
void Board::recordLcdBus(bool) {}
const std::vector<LcdBusByte>& Board::lcdBusBytes() const { return impl_->bytes; }
std::vector<LcdWord> Board::lcdWords() const { return {}; }
void Board::clearLcdRecord() {}
void Board::fingerDown(int, int) {}
void Board::fingerMove(int, int) {}
void Board::fingerUp() {}
Picos Board::sendSerial(const std::string&) { return 0; }
std::string Board::takeSerialOutput() { return {}; }
std::uint64_t Board::serialTxBytes() const { return 0; }

}  // namespace fgsim
