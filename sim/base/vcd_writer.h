// A Value Change Dump writer (the format of IEEE 1364, section 18): scopes of
// one-bit wires, `real` variables and events, then the changes under
// strictly increasing timestamps. The timescale is 1 ns: finer than every
// period on this board (a CPU cycle is 25 ns at 40 MHz, half an SSI2 clock
// 50 ns); times in between (a UART bit of 8681.25 ns) fall to the nanosecond
// they are in, and changes within one nanosecond share its timestamp.
//
// The file is written in whole timestamps, each batch with one write():
// however the process ends, the file ends after a complete timestamp. A size
// limit (header included) stops the dump before the timestamp that would
// pass it; the file stays valid and full() tells so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/time.h"

namespace fgsim {

class VcdWriter {
 public:
  enum class Kind : std::uint8_t { kLogic, kReal, kEvent };
  static constexpr Picos kTick = 1000;  // the timescale

  // Writes to the open file `fd` (the caller closes it) at most `limitBytes`.
  VcdWriter(int fd, std::uint64_t limitBytes);
  ~VcdWriter();
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // Before begin(): a variable in `scope`, numbered from 0 in order.
  unsigned add(const std::string& scope, const std::string& name, Kind kind);
  // The header: version line, timescale, the scopes and their variables.
  void begin(const std::string& version);

  // A change at `time` (picoseconds), not before the previous change's and
  // not in a nanosecond flush() closed (InternalError otherwise). A logic level is '0', '1', 'z' or 'x'; a
  // change to the value a variable has is dropped, an event always counts. The first timestamp is the initial
  // state: every variable's value under $dumpvars ('x' if none).
  void logic(Picos time, unsigned id, char level);
  void real(Picos time, unsigned id, double value);
  void event(Picos time, unsigned id);
  // Closes the open timestamp and writes what is complete to the file.
  void flush();

  bool full() const { return full_; }
  std::uint64_t bytes() const { return written_ + ready_.size(); }

 private:
  struct Var {
    std::string scope;
    std::string name;
    Kind kind;
    std::string code;   // identifier code
    std::string value;  // as last dumped: "0", "z", "r1.5"
  };
  void at(Picos picos);
  void change(unsigned id, std::string value);
  void closeTimestamp();
  void writeOut();

  int fd_;
  std::uint64_t limit_;
  std::vector<Var> vars_;
  bool begun_ = false;
  bool first_ = true;                                      // the next timestamp is the initial state
  bool open_ = false;                                      // a timestamp is collecting changes
  Picos time_ = 0;                                         // of the open or last timestamp, in ticks
  std::vector<std::pair<unsigned, std::string>> changes_;  // of the open timestamp, in order
  std::string ready_;                                      // complete timestamps not yet written
  std::uint64_t written_ = 0;
  bool full_ = false;
};

}  // namespace fgsim
