/*
 * Turns gdb remote-protocol packets into calls on a DebugTarget and into an Action that tells the
 * caller what to send or do next. handle() branches on the packet's first byte, then on the longer
 * q and v names. A resume request comes back as an Action instead of running the target here, and
 * stopPackets() later turns the StopReason into the packets gdb waits for. Two pieces of state
 * outlive a packet: lastStop_, which answers a later `?`, and inserted_, the points the target
 * accepted, which removeAllPoints() takes back. An E reply means failure; an empty reply tells gdb
 * the packet is not supported.
 */
#include "debug/gdb_commands.h"

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>

#include "debug/cortex_m4f_registers.h"
#include "debug/rsp_packet.h"

namespace fgsim {
namespace {

using rsp::parseHex32;

// One code serves nearly all failures, since gdb treats the number as opaque. The qXfer reads
// answer E00 instead, the protocol's code for a malformed request or an unknown annex.
constexpr std::string_view kError = "E01";
// gdb's signal numbers in stop replies.
constexpr int kSigint = 2;
constexpr int kSigtrap = 5;
// Reported for a fault of the program, so that gdb shows it apart from a breakpoint or a step,
// which stop with SIGTRAP.
constexpr int kSigsegv = 11;

// The server's own monitor commands; `help` then asks the target for its own (DebugTarget::monitor).
constexpr std::string_view kMonitorHelp =
    "monitor commands:\n"
    "  help                              this list\n"
    "  reset, reset halt, reset init     the chip's reset; the core stays halted at the reset vector\n"
    "  halt                              stop (the core is halted whenever gdb can send a command)\n";

// The chip's memory as gdb's memory-map DTD describes it: flash is written by
// `load` through the flash packets (vFlashErase/vFlashWrite/vFlashDone), gdb
// may set software breakpoints in ram, and the register blocks are ram too so
// that gdb reads them (the target never patches code for breakpoints).
constexpr std::string_view kMemoryMap =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
    "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n"
    "<memory-map>\n"
    "  <memory type=\"flash\" start=\"0x0\" length=\"0x40000\">\n"
    "    <property name=\"blocksize\">0x400</property>\n"
    "  </memory>\n"
    "  <memory type=\"ram\" start=\"0x20000000\" length=\"0x8000\"/>\n"
    "  <memory type=\"ram\" start=\"0x40000000\" length=\"0x100000\"/>\n"
    "  <memory type=\"ram\" start=\"0xe000e000\" length=\"0x1000\"/>\n"
    "</memory-map>\n";

// substr clamps the count to the text's length, so a text shorter than the prefix compares unequal
// and nothing throws.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// "ADDR,LENGTH" (each 1-8 hex digits); false when malformed.
bool parseAddressLength(std::string_view text, std::uint32_t& address, std::uint32_t& length) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  const auto a = parseHex32(text.substr(0, comma));
  const auto l = parseHex32(text.substr(comma + 1));
  // Both numbers are parsed before either output is assigned, so a malformed pair leaves the
  // caller's variables as they were.
  if (!a || !l) return false;
  address = *a;
  length = *l;
  return true;
}

// gdb's CRC for qCRC and compare-sections (libiberty's xcrc32): CRC-32 with
// the polynomial 0x04C11DB7, most significant bit first, from 0xFFFFFFFF, no
// final inversion.
std::uint32_t gdbCrc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // `crc` is the running value, which lets crc() feed a long range chunk by chunk with the same
  // result as one pass. Each byte enters at the top: from crc 0 the byte 0x01 gives 0x01000000,
  // seven shifts make it 0x80000000, and the eighth shifts that bit out and leaves 0x04C11DB7.
  for (const std::uint8_t byte : bytes) {
    crc ^= std::uint32_t{byte} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// A stop reply with the signal as two hex digits, T05 for SIGTRAP. stopPackets() may append
// `name:value;` pairs to it, so nothing may follow the digits here.
std::string signalReply(int signal) { return "T" + rsp::littleEndianHex(static_cast<unsigned>(signal), 1); }

std::string_view watchName(WatchKind kind) {
  switch (kind) {
    case WatchKind::write:
      return "watch";
    case WatchKind::read:
      return "rwatch";
    case WatchKind::access:
      return "awatch";
  }
  // Reached only by a value outside the enumerators; without it the function could run off its
  // end, which is undefined.
  return "watch";
}

// gdb's O packets carry hex text; each stays within the packet size.
void appendOutput(std::vector<std::string>& packets, std::string_view text) {
  // Each character becomes two hex digits after the leading O, hence the minus one and the
  // halving: a limit of 101 would allow 50 characters, 100 digits plus the O. Empty text adds no
  // packet.
  constexpr std::size_t kChunk = (rsp::kMaxPayload - 1) / 2;
  for (std::size_t at = 0; at < text.size(); at += kChunk)
    packets.push_back("O" + rsp::toHex(text.substr(at, kChunk)));
}

}  // namespace

// Single-letter packets are settled in the switch. Those that leave it by `break` go on to the
// name comparisons, and what matches nothing there returns with no reply set. The resuming packets
// return an Action whose reply is filled only on an error, because gdb's answer to them is the
// later stop reply.
GdbCommands::Action GdbCommands::handle(std::string_view packet) {
  Action action;
  if (packet.empty()) return action;
  const std::string_view args = packet.substr(1);
  switch (packet[0]) {
    case '?':
      action.reply = lastStop_;
      return action;
    case 'g':
      action.reply = readAllRegisters();
      return action;
    case 'G':
      action.reply = writeAllRegisters(args);
      return action;
    case 'p':
      action.reply = readOneRegister(args);
      return action;
    case 'P':
      action.reply = writeOneRegister(args);
      return action;
    case 'm':
      action.reply = readMemory(args);
      return action;
    case 'M':
      action.reply = writeMemory(args, false);
      return action;
    case 'X':
      action.reply = writeMemory(args, true);
      return action;
    case 'c':
      return resume(ResumeMode::continueRun, args);
    case 's':
      return resume(ResumeMode::singleStep, args);
    // Only the exact packets bs and bc are reverse execution; another packet starting with b falls
    // through to the comparisons below and ends as unsupported.
    case 'b':
      if (packet == "bs") return resume(ResumeMode::reverseStep, {});
      if (packet == "bc") return resume(ResumeMode::reverseContinue, {});
      break;
    case 'C':
    case 'S': {
      // The signal to deliver means nothing to a bare-metal CPU; an address may follow it.
      const auto semicolon = args.find(';');
      // In `C05;1000` the text after the semicolon, 1000, becomes the new PC. Without a semicolon
      // the address is empty and the PC stays where it is.
      return resume(packet[0] == 'C' ? ResumeMode::continueRun : ResumeMode::singleStep,
                    semicolon == std::string_view::npos ? std::string_view{} : args.substr(semicolon + 1));
    }
    case 'Z':
    case 'z':
      action.reply = changePoint(packet[0] == 'Z', args);
      return action;
    case 'H':
    case 'T':
      action.reply = "OK";  // the one thread exists and is always selected
      return action;
    // The protocol defines no reply to k, so none is set; D, in contrast, is answered with OK.
    case 'k':
      action.kind = Action::Kind::kill;
      return action;
    case 'D':
      action.kind = Action::Kind::detach;
      action.reply = "OK";
      return action;
    default:
      break;
  }
  if (startsWith(packet, "qSupported")) {
    // gdb reads PacketSize as hex and sizes its own packets by it, so it has to agree with the
    // limit the replies below are cut to. The features named here are the ones gdb goes on to use,
    // so each needs its branch in this function.
    action.reply = "PacketSize=" + rsp::hexNumber(rsp::kMaxPayload) +
                   ";qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+;vContSupported+"
                   ";ReverseStep+;ReverseContinue+";
  } else if (packet == "QStartNoAckMode") {
    action.reply = "OK";
    // Acknowledgments belong to the connection, not to this class, so the switch travels to the
    // caller with the OK.
    action.startNoAck = true;
  } else if (startsWith(packet, "qXfer:features:read:")) {
    action.reply = readFeatures(packet.substr(std::string_view("qXfer:features:read:").size()));
  } else if (startsWith(packet, "qXfer:memory-map:read::")) {
    // The memory map has no annex, which is why the prefix ends in two colons and the rest is just
    // OFFSET,LENGTH.
    action.reply = readXfer(kMemoryMap, packet.substr(std::string_view("qXfer:memory-map:read::").size()));
  } else if (packet == "qC") {
    action.reply = "QC1";
  } else if (startsWith(packet, "qAttached")) {
    action.reply = "1";  // the board was there before gdb: quitting detaches, it does not kill
  } else if (packet == "qfThreadInfo") {
    // Thread list in two steps: m1 names the single thread, and the l that answers qsThreadInfo
    // ends the list.
    action.reply = "m1";
  } else if (packet == "qsThreadInfo") {
    action.reply = "l";
  } else if (startsWith(packet, "qRcmd,")) {
    return monitor(packet.substr(6));
  } else if (startsWith(packet, "qCRC:")) {
    action.reply = crc(packet.substr(5));
  } else if (startsWith(packet, "vFlashErase:")) {
    action.reply = eraseFlash(packet.substr(12));
  } else if (startsWith(packet, "vFlashWrite:")) {
    action.reply = writeFlash(packet.substr(12));
  } else if (packet == "vFlashDone") {
    action.reply = target_.finishFlash() ? "OK" : std::string(kError);
    // finishFlash() resets the chip, so an older stop, such as the exit of the previous program,
    // must no longer answer `?`.
    if (action.reply == "OK") lastStop_ = signalReply(kSigtrap);
  } else if (packet == "vCont?") {
    // gdb uses vCont only if c, C, s and S are all offered, so the signal forms are listed
    // although resumeFromVCont() ignores the signal.
    action.reply = "vCont;c;C;s;S";
  } else if (startsWith(packet, "vCont;")) {
    return resumeFromVCont(packet.substr(6));
  }
  return action;
}

// Builds the packets for a finished resume, console text first and the stop reply last, because
// gdb stops waiting for output once the stop reply arrives. lastStop_ keeps only the stop reply,
// so a repeated `?` does not print the text again.
std::vector<std::string> GdbCommands::stopPackets(const StopReason& stop) {
  std::vector<std::string> packets;
  switch (stop.kind) {
    case StopReason::Kind::breakpoint:
    case StopReason::Kind::stepped:
      lastStop_ = signalReply(kSigtrap);
      break;
    case StopReason::Kind::watchpoint:
      // gdb needs the address to tell which watchpoint was hit, for example T05watch:20000010; for
      // a write there.
      lastStop_ = signalReply(kSigtrap) + std::string(watchName(stop.watchKind)) + ":" +
                  rsp::hexNumber(stop.watchAddress) + ";";
      break;
    case StopReason::Kind::historyStart:
      if (!stop.description.empty()) appendOutput(packets, stop.description + "\n");
      // Tells gdb that the recorded history is used up in the reverse direction, so it reports
      // that instead of an ordinary trap.
      lastStop_ = signalReply(kSigtrap) + "replaylog:begin;";
      break;
    case StopReason::Kind::interrupted:
      lastStop_ = signalReply(kSigint);
      break;
    case StopReason::Kind::exited:
      // The W reply carries one byte, so the exit code is cut to its low eight bits: -1 is sent as
      // ff, 256 as 00.
      lastStop_ = "W" + rsp::littleEndianHex(static_cast<std::uint8_t>(stop.exitCode), 1);
      break;
    case StopReason::Kind::fault:
      appendOutput(packets, stop.description.empty() || stop.description.back() == '\n'
                                ? stop.description
                                : stop.description + "\n");
      lastStop_ = signalReply(kSigsegv);
      break;
  }
  packets.push_back(lastStop_);
  return packets;
}

// Undoes exactly what went through changePoint(). An address inserted twice is listed twice and
// removed twice, as DebugTarget's counting requires. The list is cleared even if the target
// refuses a removal.
void GdbCommands::removeAllPoints() {
  for (const InsertedPoint& point : inserted_) {
    if (point.type == '0' || point.type == '1') {
      target_.removeBreakpoint(point.address);
    } else {
      const WatchKind kind = point.type == '2'   ? WatchKind::write
                             : point.type == '3' ? WatchKind::read
                                                 : WatchKind::access;
      target_.removeWatchpoint(kind, point.address, point.length);
    }
  }
  inserted_.clear();
}

std::string GdbCommands::readAllRegisters() {
  std::string hex;
  for (int number = 0; number < cortex_m4f::kRegisterCount; ++number) {
    const int bytes = cortex_m4f::registerBytes(number);
    std::uint64_t value = 0;
    // An unreadable register is sent as x digits, gdb's mark for unavailable, at its full width:
    // gdb finds registers by their offset, so leaving one out would shift all that follow.
    hex += target_.readRegister(number, value) ? rsp::littleEndianHex(value, bytes)
                                               : std::string(bytes * 2, 'x');
  }
  return hex;
}

std::string GdbCommands::writeAllRegisters(std::string_view hex) {
  std::size_t expected = 0;
  for (int number = 0; number < cortex_m4f::kRegisterCount; ++number)
    expected += cortex_m4f::registerBytes(number) * 2;
  // Checked before the first write, so a packet of the wrong length changes no register. The set
  // is 24 registers of 4 bytes and 16 of 8, 224 bytes or 448 digits.
  if (hex.size() != expected) return std::string(kError);
  std::size_t at = 0;
  for (int number = 0; number < cortex_m4f::kRegisterCount; ++number) {
    const int bytes = cortex_m4f::registerBytes(number);
    const auto value = rsp::parseLittleEndianHex(hex.substr(at, bytes * 2), bytes);
    at += bytes * 2;
    if (!value || !target_.writeRegister(number, *value)) return std::string(kError);
  }
  return "OK";
}

std::string GdbCommands::readOneRegister(std::string_view args) {
  const auto number = parseHex32(args);
  std::uint64_t value = 0;
  // The number is hex: p27 is register 39, fpscr, while p28 is 40 and refused. The range check
  // comes before the cast to int, so n is a valid register number.
  if (!number || *number >= cortex_m4f::kRegisterCount) return std::string(kError);
  const int n = static_cast<int>(*number);
  if (!target_.readRegister(n, value)) return std::string(kError);
  return rsp::littleEndianHex(value, cortex_m4f::registerBytes(n));
}

std::string GdbCommands::writeOneRegister(std::string_view args) {
  const auto equals = args.find('=');
  if (equals == std::string_view::npos) return std::string(kError);
  const auto number = parseHex32(args.substr(0, equals));
  if (!number || *number >= cortex_m4f::kRegisterCount) return std::string(kError);
  const int n = static_cast<int>(*number);
  // The value comes in target byte order: `Pf=00100000` sets the PC to 0x00001000. The register
  // number decides the width parsed, 8 bytes for a d register and 4 for the rest.
  const auto value = rsp::parseLittleEndianHex(args.substr(equals + 1), cortex_m4f::registerBytes(n));
  if (!value || !target_.writeRegister(n, *value)) return std::string(kError);
  return "OK";
}

std::string GdbCommands::readMemory(std::string_view args) {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  // The reply takes two digits per byte, so at most half the payload limit can be read at once.
  if (!parseAddressLength(args, address, length) || length == 0 || length > rsp::kMaxPayload / 2)
    return std::string(kError);
  std::string bytes(length, '\0');
  if (!target_.readMemory(address, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size())))
    return std::string(kError);
  return rsp::toHex(bytes);
}

std::string GdbCommands::writeMemory(std::string_view args, bool binary) {
  // The first colon ends the header, which holds only hex digits and a comma; binary data after it
  // may contain further colon bytes.
  const auto colon = args.find(':');
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  if (colon == std::string_view::npos || !parseAddressLength(args.substr(0, colon), address, length))
    return std::string(kError);
  const std::string_view data = args.substr(colon + 1);
  const auto bytes = binary ? rsp::unescapeBinary(data) : rsp::fromHex(data);
  // LENGTH counts decoded bytes, not characters received: in an X packet an escape pair such as
  // 0x7D 0x03 stands for the single byte 0x23.
  if (!bytes || bytes->size() != length) return std::string(kError);
  if (length == 0) return "OK";  // gdb's probe for X
  const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes->data());
  return target_.writeMemory(address, std::span(raw, bytes->size())) ? "OK" : std::string(kError);
}

std::string GdbCommands::eraseFlash(std::string_view args) {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  if (!parseAddressLength(args, address, length)) return std::string(kError);
  return target_.eraseFlash(address, length) ? "OK" : std::string(kError);
}

std::string GdbCommands::writeFlash(std::string_view args) {
  // ADDR:BINARY, the data binary-escaped
  const auto colon = args.find(':');
  // With no colon, substr(0, npos) is simply the whole text, so parsing first is harmless. The
  // colon check has to come before `colon + 1` is used, which would wrap to 0.
  const auto address = parseHex32(args.substr(0, colon));
  if (colon == std::string_view::npos || !address) return std::string(kError);
  const auto bytes = rsp::unescapeBinary(args.substr(colon + 1));
  if (!bytes) return std::string(kError);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes->data());
  return target_.writeFlash(*address, std::span(raw, bytes->size())) ? "OK" : std::string(kError);
}

std::string GdbCommands::crc(std::string_view args) {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  if (!parseAddressLength(args, address, length)) return std::string(kError);
  std::uint32_t value = 0xFFFFFFFFu;
  std::array<std::uint8_t, 4096> chunk{};
  for (std::uint32_t done = 0; done < length;) {
    // Reads go through a fixed buffer, so the length is not bound by the packet size: 10000 bytes
    // are taken as 4096, 4096 and 1808. Any chunk that cannot be read fails the whole request, and
    // a length of 0 yields the start value.
    const std::uint32_t take = std::min<std::uint32_t>(length - done, chunk.size());
    const auto bytes = std::span(chunk).first(take);
    if (!target_.readMemory(address + done, bytes)) return std::string(kError);
    value = gdbCrc32(value, bytes);
    done += take;
  }
  return "C" + rsp::hexNumber(value);
}

std::string GdbCommands::changePoint(bool insert, std::string_view args) {
  // TYPE,ADDR,KIND (KIND: the breakpoint's instruction size or the watched length); conditions are not
  // offered.
  if (args.size() < 2 || args[0] < '0' || args[0] > '4' || args[1] != ',') return "";
  const char type = args[0];
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  const std::string_view fields = args.substr(2);
  // Anything from a semicolon on is cut off. `Z2,20000010,4` leaves `20000010,4`, a write
  // watchpoint over four bytes.
  if (!parseAddressLength(fields.substr(0, fields.find(';')), address, length)) return std::string(kError);
  bool done = false;
  if (type == '0' || type == '1') {
    done = insert ? target_.insertBreakpoint(address) : target_.removeBreakpoint(address);
  } else {
    const WatchKind kind = type == '2' ? WatchKind::write : type == '3' ? WatchKind::read : WatchKind::access;
    done = insert ? target_.insertWatchpoint(kind, address, length)
                  : target_.removeWatchpoint(kind, address, length);
  }
  if (!done) return std::string(kError);
  // The list changes only after the target has agreed, so it mirrors what is really inserted. A
  // breakpoint's KIND is stored as 0 because the target never sees it, and a removal then matches
  // whatever size it names.
  const InsertedPoint point{type, address, type == '0' || type == '1' ? 0 : length};
  if (insert) {
    inserted_.push_back(point);
  } else {
    const auto it = std::find_if(inserted_.begin(), inserted_.end(), [&](const InsertedPoint& p) {
      return p.type == point.type && p.address == point.address && p.length == point.length;
    });
    // Erases one entry only, since the target has dropped one insertion; a duplicate stays listed
    // for its own removal.
    if (it != inserted_.end()) inserted_.erase(it);
  }
  return "OK";
}

std::string GdbCommands::readFeatures(std::string_view args) {
  // ANNEX:OFFSET,LENGTH; the only annex is target.xml.
  constexpr std::string_view kAnnex = "target.xml:";
  if (!startsWith(args, kAnnex)) return "E00";
  return readXfer(cortex_m4f::targetDescription(), args.substr(kAnnex.size()));
}

std::string GdbCommands::readXfer(std::string_view document, std::string_view offsetLength) {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  if (!parseAddressLength(offsetLength, offset, length)) return "E00";
  // Reading at or past the end is the normal finish, an l with no data. It also keeps
  // `document.size() - offset` below from wrapping.
  if (offset >= document.size()) return "l";
  // Leave room for the m/l prefix and for escapes doubling bytes.
  const std::size_t take =
      std::min<std::size_t>({length, (rsp::kMaxPayload - 1) / 2, document.size() - offset});
  const bool last = offset + take >= document.size();
  // m asks gdb to come back for more, l marks the last piece. For a document of 1000 bytes, offset
  // 600 and length 600 leave 400 to send, which reaches the end and gives l.
  return (last ? "l" : "m") + rsp::escapeBinary(document.substr(offset, take));
}

GdbCommands::Action GdbCommands::monitor(std::string_view hexCommand) {
  Action action;
  const auto command = rsp::fromHex(hexCommand);
  if (!command) {
    action.reply = std::string(kError);
    return action;
  }
  const auto first = command->find_first_not_of(" \t");
  const auto last = command->find_last_not_of(" \t");
  // Blank input has no first character to find and becomes the empty string, which is rejected
  // further down as an unknown command.
  const std::string trimmed = first == std::string::npos ? "" : command->substr(first, last - first + 1);
  action.reply = "OK";
  if (trimmed == "reset" || trimmed == "reset halt" || trimmed == "reset init") {
    // As OpenOCD's: the chip reset, the core halted at the reset vector.
    target_.reset();
    // The reset replaces whatever stop came before, so `?` reports a halted chip and not, say, an
    // earlier exit.
    lastStop_ = signalReply(kSigtrap);
  } else if (trimmed == "halt") {
    // gdb sends monitor commands only while the target is stopped.
    appendOutput(action.output, "target halted\n");
  } else if (trimmed == "help") {
    // The target's own list is added to the server's. If the target has no help to give, its text
    // is left out and the command still succeeds.
    const MonitorAnswer target = target_.monitor(trimmed);
    appendOutput(action.output, std::string(kMonitorHelp) + (target.ok ? target.text : ""));
  } else if (trimmed.empty() || startsWith(trimmed, "reset ") || startsWith(trimmed, "halt ") ||
             startsWith(trimmed, "help ")) {
    // The server's own words with an argument it does not know, such as `reset run`, end here and
    // never reach the target. The prefixes include the space, so a longer word such as `resets` is
    // still passed on.
    appendOutput(action.output, "unknown monitor command '" + trimmed + "' (monitor help lists them)\n");
    action.reply = std::string(kError);
  } else {
    // A command refused for its size (input beyond a bounded queue) answers why; the session goes on.
    try {
      const MonitorAnswer answer = target_.monitor(trimmed);
      appendOutput(action.output, answer.text);
      // The text is printed either way; a refusal only turns the closing reply into an error.
      if (!answer.ok) action.reply = std::string(kError);
    } catch (const std::length_error& e) {
      appendOutput(action.output, std::string(e.what()) + "\n");
      action.reply = std::string(kError);
    }
  }
  return action;
}

GdbCommands::Action GdbCommands::resume(ResumeMode mode, std::string_view address) {
  Action action;
  if (!address.empty()) {
    const auto pc = parseHex32(address);
    // The PC is written before the Action becomes a resume, so a malformed address or a refused
    // write yields an error and the target is not started.
    if (!pc || !target_.writeRegister(cortex_m4f::kPc, *pc)) {
      action.reply = std::string(kError);
      return action;
    }
  }
  action.kind = Action::Kind::resume;
  action.mode = mode;
  return action;
}

GdbCommands::Action GdbCommands::resumeFromVCont(std::string_view actions) {
  // ACTION[:THREAD];...: with one thread, the first action is the one that applies to it.
  const std::string_view first = actions.substr(0, actions.find(';'));
  if (!first.empty() && (first[0] == 'c' || first[0] == 'C')) return resume(ResumeMode::continueRun, {});
  if (!first.empty() && (first[0] == 's' || first[0] == 'S')) return resume(ResumeMode::singleStep, {});
  Action action;
  action.reply = std::string(kError);
  return action;
}

}  // namespace fgsim
