// Typed serial input is bounded: `monitor type` on a halted board refuses a
// second text while the first still waits for the line, with the reason, the
// debugger session goes on, and the queue empties as the board runs.
#include <gtest/gtest.h>

#include <string>

#include "board/serial_terminal.h"
#include "core/debug_session.h"
#include "core/machine.h"
#include "debug/gdb_commands.h"
#include "debug/rsp_packet.h"
#include "frontend/script.h"

namespace fgsim {
namespace {

TEST(SerialInput, MonitorTypeBeyondTheQueueIsRefusedAndTheSessionGoesOn) {
  Machine machine(std::string(TEST_IMAGE_DIR) + "/delay.elf");
  OutputFolder outputs(testing::TempDir());
  DebugSession session(machine, [&machine, &outputs](const std::string& command) {
    return ScriptRunner::monitor(machine, outputs, command);
  });
  GdbCommands commands(session);
  // What gdb prints for `monitor COMMAND`; a refusal answers an error packet after its text.
  const auto monitor = [&commands](const std::string& command) {
    const GdbCommands::Action action = commands.handle("qRcmd," + rsp::toHex(command));
    std::string printed;
    for (const std::string& packet : action.output) printed += rsp::fromHex(packet.substr(1)).value_or("?");
    EXPECT_EQ(action.reply, printed.empty() ? "OK" : "E01") << command.substr(0, 20);
    return printed;
  };

  // While halted the typed text cannot leave: a second `type` is refused until
  // the board has sent the first, however often it is tried.
  constexpr std::size_t kChunk = 4000;
  const std::string typeChunk = "type \"" + std::string(kChunk, 'x') + "\"";
  ASSERT_EQ(monitor(typeChunk), "");
  EXPECT_EQ(machine.board().serialRoom(), SerialTerminal::kPendingCapacity - kChunk);
  const std::string refusal = monitor(typeChunk);
  EXPECT_NE(refusal.find("earlier typed text is still being sent"), std::string::npos) << refusal;
  for (int again = 0; again < 1000; ++again) ASSERT_EQ(monitor(typeChunk), refusal);
  EXPECT_EQ(machine.board().serialRoom(), SerialTerminal::kPendingCapacity - kChunk) << "nothing queued";

  // The queued characters are on the line back to back at 115,200 baud: 86.8 us each.
  ASSERT_TRUE(machine.runFor(fromMicros(87 * (kChunk + 4))));
  EXPECT_EQ(machine.board().serialRoom(), SerialTerminal::kPendingCapacity);
  EXPECT_EQ(monitor(typeChunk), "");
}

}  // namespace
}  // namespace fgsim
