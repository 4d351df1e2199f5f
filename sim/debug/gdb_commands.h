// gdb's commands on a DebugTarget, apart from the transport: one packet's
// payload in, what to send and do out. The server owns sockets and the run loop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "debug/debug_target.h"

namespace fgsim {

class GdbCommands {
 public:
  explicit GdbCommands(DebugTarget& target) : target_(target) {}

  struct Action {
    enum class Kind { reply, resume, detach, kill };
    Kind kind = Kind::reply;
    std::vector<std::string> output;  // console-output packets (O...) to send before the reply
    std::string reply;                // reply and detach: the reply payload ("" = not supported)
    ResumeMode mode = ResumeMode::continueRun;
    bool startNoAck = false;  // acks end after this reply
  };
  Action handle(std::string_view packet);

  // The packets that report `stop` to gdb: console output, then the stop reply.
  // The stop is remembered for `?`.
  std::vector<std::string> stopPackets(const StopReason& stop);

  // Takes out of the target every breakpoint and watchpoint this session
  // inserted: for a session that ends without gdb removing them.
  void removeAllPoints();

 private:
  std::string readAllRegisters();
  std::string writeAllRegisters(std::string_view hex);
  std::string readOneRegister(std::string_view args);
  std::string writeOneRegister(std::string_view args);
  std::string readMemory(std::string_view args);
  std::string writeMemory(std::string_view args, bool binary);
  std::string changePoint(bool insert, std::string_view args);
  std::string eraseFlash(std::string_view args);
  std::string writeFlash(std::string_view args);
  std::string crc(std::string_view args);
  std::string readFeatures(std::string_view args);
  // One qXfer read of `document` at "OFFSET,LENGTH".
  static std::string readXfer(std::string_view document, std::string_view offsetLength);
  Action monitor(std::string_view hexCommand);
  Action resume(ResumeMode mode, std::string_view address);
  Action resumeFromVCont(std::string_view actions);

  struct InsertedPoint {
    char type;  // gdb's Z type digit, '0'..'4'
    std::uint32_t address;
    std::uint32_t length;
  };
  DebugTarget& target_;
  std::string lastStop_ = "S05";  // the board waits halted, as after a breakpoint
  std::vector<InsertedPoint> inserted_;
};

}  // namespace fgsim
