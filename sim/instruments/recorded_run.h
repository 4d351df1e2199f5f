// Coverage and the cycle profile of a Machine's run: one flow record per
// execution (a reset starts a new one), kept from start() to stop(). Off, it
// is not registered and costs nothing.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/machine.h"
#include "instruments/debug_info.h"
#include "instruments/flow_record.h"

namespace fgsim {

class RecordedRun final : public MachineInstrument {
 public:
  // Reads the image's DWARF; throws std::runtime_error naming the file when it has none.
  RecordedRun(Machine& machine, const std::string& elfPath);
  ~RecordedRun();
  RecordedRun(const RecordedRun&) = delete;
  RecordedRun& operator=(const RecordedRun&) = delete;

  void start();
  void stop();
  bool running() const { return running_; }
  // LCOV of everything recorded since the first start, over resets.
  void writeCoverage(const std::string& path);
  // The profile of the record since the last reset (as `stats` counts).
  void writeProfile(const std::string& path);
  // IT conditions met that could not be evaluated (flow_record.h).
  std::uint64_t itUnevaluated() const;

  void attach(Execution& execution) override;
  void detach(Execution& execution) override;

 private:
  void settle();

  Machine& machine_;
  std::string elfPath_;
  DebugInfo debug_;
  std::vector<std::unique_ptr<FlowRecord>> records_;
  Execution* execution_ = nullptr;                         // the one the last record observes
  std::vector<std::pair<HookId, std::uint32_t>> watches_;  // its IT instructions (flow_record.h)
  bool running_ = false;
};

}  // namespace fgsim
