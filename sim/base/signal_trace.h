// The logic analyzer's recording side: the models publish their signals'
// edges here at their exact emulated times, and it writes them as a Value
// Change Dump (base/vcd_writer.h) while the board runs.
//
// A model holds a SignalTrace pointer, null while nothing records: then its
// only cost is that check. Channels are declared before start(), by scope
// (the peripheral, "ssi2") and name (the pin, "SSI2Clk"); a selection of
// comma-separated names or globs ("ssi2,uart0.*,irq.UART0*") keeps some,
// and a channel left out is kOff, which every publishing call ignores.
//
// Models publish out of time order: a frame's bits ahead of time, a lazily
// stepped frame after the fact. Edges are therefore held and sorted, and
// written up to the settled time: before it no model publishes any more
// (the owner tells it: the scheduler's now and the lazy models' next step).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/time.h"
#include "base/vcd_writer.h"

namespace fgsim {

class SignalTrace {
 public:
  using Channel = int;
  using Kind = VcdWriter::Kind;
  static constexpr Channel kOff = -1;

  // Opens `path`, truncated only at start() (a selection refused there
  // leaves a file that was there as it was); throws std::runtime_error when
  // it cannot. `selection` empty: every channel.
  SignalTrace(const std::string& path, const std::string& selection, std::uint64_t limitBytes);
  ~SignalTrace();
  SignalTrace(const SignalTrace&) = delete;
  SignalTrace& operator=(const SignalTrace&) = delete;

  // The same scope and name give the same channel (a board built anew after
  // a reset declares its channels again).
  Channel declare(const std::string& scope, const std::string& name, Kind kind);
  // Writes the header once; throws std::invalid_argument when a selected name matches no channel.
  void start();

  // The time for publishers that have none of their own (the CPU side).
  void setClock(std::function<Picos()> now) { clock_ = std::move(now); }
  Picos now() const { return clock_ ? clock_() : 0; }
  // The time before which nothing more is published.
  void setSettled(std::function<Picos()> settled) { settled_ = std::move(settled); }

  void logic(Channel channel, Picos at, char level) {
    if (channel != kOff && recording_) push(Change{at, channel, level, 0});
  }
  void level(Channel channel, Picos at, bool high) { logic(channel, at, high ? '1' : '0'); }
  void real(Channel channel, Picos at, double value) {
    if (channel != kOff && recording_) push(Change{at, channel, 'r', value});
  }
  void event(Channel channel, Picos at) {
    if (channel != kOff && recording_) push(Change{at, channel, 'e', 0});
  }

  // After a run of the board: what has settled goes to the file once it is
  // kFileLag behind, however few edges came (a quiet console line).
  void follow() {
    if (recording_) flushSettled();
  }
  // The publishers' time starts again at 0 (the board's reset): what is held is
  // written, and later times follow on in the file.
  void restartTime();
  // Writes everything held and stops recording; the file is complete.
  void finish();

  const std::string& path() const { return path_; }
  // The file did not exist before this trace.
  bool createdFile() const { return created_; }
  bool recording() const { return recording_; }
  // Bytes in the file so far (the header included).
  std::uint64_t bytes() const { return writer_.bytes(); }

 private:
  struct Change {
    Picos time;
    Channel channel;
    char level;  // '0' '1' 'z' 'x'; 'r' real, 'e' event
    double value;
  };
  void push(const Change& change) {
    held_.push_back(Change{change.time + offset_, change.channel, change.level, change.value});
    if (held_.size() >= kHeldMost || ++sinceCheck_ >= kCheckEvery) flushSettled();
  }
  void flushSettled();
  void write(Picos before);
  bool selected(const std::string& scope, const std::string& name);

  // How often the file follows the run: at the latest after kHeldMost edges,
  // or once kFileLag of emulated time has settled (looked at every kCheckEvery edges).
  static constexpr std::size_t kHeldMost = 1u << 16;
  static constexpr unsigned kCheckEvery = 1024;
  static constexpr Picos kFileLag = fromMillis(10);

  std::string path_;
  bool created_ = false;
  int fd_;
  VcdWriter writer_;
  std::vector<std::string> patterns_;
  std::vector<bool> matched_;
  struct Declared {
    std::string scope;
    std::string name;
    Channel channel;
  };
  std::vector<Declared> declared_;
  std::function<Picos()> clock_;
  std::function<Picos()> settled_;
  bool started_ = false;
  bool recording_ = true;
  std::vector<Change> held_;
  unsigned sinceCheck_ = 0;
  Picos offset_ = 0;     // added to every published time since the last restart
  Picos latest_ = 0;     // the latest time held or written, offset included
  Picos writtenTo_ = 0;  // every change before it is in the file
};

}  // namespace fgsim
