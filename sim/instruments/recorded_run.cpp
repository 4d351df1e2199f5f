/*
 * Attaches a fresh flow record to each execution the machine hands over and keeps them all for the
 * reports. execution_ is set only between attach() and detach(), and tells settle() whether the
 * newest record still has a running time base behind it.
 */
#include "instruments/recorded_run.h"

#include <fstream>
#include <stdexcept>

#include "instruments/callgrind_writer.h"
#include "instruments/lcov_writer.h"

namespace fgsim {

RecordedRun::RecordedRun(Machine& machine, const std::string& elfPath)
    : machine_(machine), elfPath_(elfPath), debug_(elfPath) {}

// The machine was given a reference to this object, which has to be withdrawn before it goes.
RecordedRun::~RecordedRun() { stop(); }

void RecordedRun::start() {
  if (running_) return;
  running_ = true;
  machine_.addInstrument(*this);
}

void RecordedRun::stop() {
  if (!running_) return;
  machine_.removeInstrument(*this);
  running_ = false;
}

void RecordedRun::attach(Execution& execution) {
  // Held by pointer, so a record the execution observes stays in place when records_ grows.
  records_.push_back(std::make_unique<FlowRecord>(execution, debug_));
  FlowRecord& record = *records_.back();
  execution.observe(record);
  for (const auto& [address, site] : record.its())
    watches_.emplace_back(execution.watchCode(record, address, address), address);
  execution_ = &execution;
}

void RecordedRun::detach(Execution& execution) {
  // Must come first, while the execution can still be read; afterwards the record stands on its
  // own.
  records_.back()->settle();
  for (const auto& [watch, address] : watches_) execution.unwatchCode(watch, address, address);
  watches_.clear();
  execution.forget(*records_.back());
  execution_ = nullptr;
}

void RecordedRun::settle() {
  // Without an execution there is nothing to do, as detach() has settled the record.
  if (execution_ != nullptr) records_.back()->settle();
}

namespace {

std::ofstream openForWriting(const std::string& path) {
  std::ofstream out(path);
  if (!out) throw std::runtime_error(path + ": cannot be written");
  return out;
}

}  // namespace

void RecordedRun::writeCoverage(const std::string& path) {
  settle();
  std::vector<const FlowRecord*> runs;
  // Coverage adds up all records, while the profile below takes the newest alone.
  for (const auto& record : records_) runs.push_back(record.get());
  std::ofstream out = openForWriting(path);
  writeLcov(out, debug_, runs, [this](std::uint32_t address) { return machine_.read16(address); });
}

void RecordedRun::writeProfile(const std::string& path) {
  settle();
  std::ofstream out = openForWriting(path);
  if (records_.empty()) throw std::runtime_error(path + ": no profile recorded");
  writeCallgrind(out, *records_.back(), elfPath_);
}

std::uint64_t RecordedRun::itUnevaluated() const {
  std::uint64_t count = 0;
  for (const auto& record : records_) count += record->itUnevaluated();
  return count;
}

}  // namespace fgsim
