// The gdb server over a real socket on 127.0.0.1, driven packet by packet
// against the fake CPU; the server's turns run on the test's thread.
#include "debug/gdb_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "debug/cortex_m4f_registers.h"
#include "debug/rsp_packet.h"
#include "sim_debug/tiny_cpu.h"

namespace fgsim {
namespace {

using namespace std::chrono_literals;
// Bounds one collect() call, so a server that stays silent makes a check fail instead of hanging
// the test.
constexpr auto kReplyTimeout = 2s;

// Returns a connected descriptor that the caller must close, or -1 with the socket already closed.
// The connect succeeds before the server accepts, because the kernel completes the handshake for a
// listening socket; that matters here, as the server gets its turns on this same thread.
int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A gdb stand-in: raw bytes out, the server's acks and packets back.
class GdbServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // Port 0 lets the kernel pick a free port, so tests running side by side do not collide;
    // port() then tells the client where to connect.
    server_ = GdbServer::listen(cpu_, 0, why);
    ASSERT_NE(server_, nullptr) << why;
    client_ = connectTo(server_->port());
    ASSERT_GE(client_, 0);
  }
  void TearDown() override {
    // A value of -1 means there is nothing to close, so a test that closes client_ itself must set
    // it to -1 or replace it, or the descriptor would be closed twice.
    if (client_ >= 0) ::close(client_);
  }

  void sendRaw(std::string_view bytes) {
    ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
  }

  // Turns the server until the client has `count` events (acks, nacks, packets), or the time is up.
  std::vector<rsp::PacketDecoder::Event> collect(std::size_t count,
                                                 std::optional<GdbServer::SessionEnd>* ended = nullptr) {
    std::vector<rsp::PacketDecoder::Event> events;
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    while (events.size() < count && std::chrono::steady_clock::now() < deadline) {
      // The server advances only through these calls. A session end is stored when the caller
      // asked for it, and later turns without one leave the stored value alone.
      if (auto end = server_->service(5); end && ended) *ended = end;
      pollfd fd{client_, POLLIN, 0};
      // The zero timeout keeps the client from blocking: the server shares this thread, so waiting
      // here for its bytes would stop it from sending them.
      if (::poll(&fd, 1, 0) == 1) {
        char buffer[8192];
        const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
        // A closed or failed connection ends the wait early, and the caller sees fewer events than
        // it asked for.
        if (n <= 0) break;
        // One read may hold several events or part of a packet. The result can therefore exceed
        // `count`, which is why callers compare the exact size, and the decoder is a member so
        // that it lives on between calls.
        decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), events);
      }
    }
    return events;
  }

  // Sends a packet; the server's reply packet (after its ack while acks are on).
  std::string request(std::string_view payload) {
    sendRaw(rsp::framePacket(payload));
    // With acks on, the ack and the reply are two separate events; with acks off, the reply comes
    // alone.
    const auto events = collect(acks_ ? 2 : 1);
    // Failures come back as bracketed text that matches no expected reply, so the caller's
    // EXPECT_EQ fails and prints the cause.
    if (events.size() != (acks_ ? 2u : 1u)) return "<no reply to " + std::string(payload) + ">";
    if (acks_ && events[0].kind != rsp::PacketDecoder::Event::Kind::ack) return "<no ack>";
    return events.back().payload;
  }

  // Declared before server_ and so destroyed after it, since the server is given this CPU in
  // SetUp.
  TinyCpu cpu_;
  std::unique_ptr<GdbServer> server_;
  int client_ = -1;
  // Belongs to one connection: a test that reconnects replaces it, so that no leftover input is
  // joined to the new stream.
  rsp::PacketDecoder decoder_;
  // Mirrors the server's ack mode but does not set it. A test that turns acks off must clear this
  // too, or request() waits for an ack that does not come.
  bool acks_ = true;
};

// Payloads without the framing, which request() adds and the decoder strips.
struct Exchange {
  std::string request;
  std::string reply;
};

// One session, in order: each reply may depend on the requests before it.
const Exchange kExchanges[] = {
    {"?", "S05"},
    {"qSupported:multiprocess+;swbreak+;hwbreak+",
     "PacketSize=1000;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+;vContSupported+;"
     "ReverseStep+;ReverseContinue+"},
    {"qC", "QC1"},
    {"qAttached", "1"},
    {"qfThreadInfo", "m1"},
    {"qsThreadInfo", "l"},
    {"Hg0", "OK"},
    {"vCont?", "vCont;c;C;s;S"},
    {"vMustReplyEmpty", ""},
    {"qTStatus", ""},
    // Registers: pc and sp from the vector table, the Thumb bit in xPSR, a double, the range.
    {"pf", "08000000"},
    {"pd", "00040020"},
    {"p10", "00000001"},
    {"p17", "0000000000000000"},
    {"p27", "00000000"},
    {"p28", "E01"},
    {"pz", "E01"},
    {"p", "E01"},
    {"P0=78563412", "OK"},
    {"p0", "78563412"},
    {"P17=000000000000f03f", "OK"},
    {"p17", "000000000000f03f"},
    {"P17=0000f03f", "E01"},
    {"P28=00000000", "E01"},
    // Memory: the vector table, SRAM, unmapped space, bounds and malformed fields.
    {"m0,8", "0004002009000000"},
    {"m1fffffff,2", "E01"},
    {"m20000000,4", "00000000"},
    {"m30000000,4", "E01"},
    {"m0,801", "E01"},
    {"m0,0", "E01"},
    {"m0", "E01"},
    {"mx,4", "E01"},
    {"M20000010,2:abcd", "OK"},
    {"m20000010,2", "abcd"},
    {"M20000010,2:abc", "E01"},
    {"M20000010,1:zz", "E01"},
    {"M0,2:0000", "E01"},  // flash is not writable by the debugger
    {"X20000020,0:", "OK"},
    {std::string("X20000020,3:}\x03}]a"), "OK"},
    {"m20000020,3", "237d61"},
    {"X20000020,2:a", "E01"},
    // Breakpoints and watchpoints in and out; removing one not inserted fails.
    {"Z0,12,2", "OK"},
    {"Z1,14,2", "OK"},
    {"z0,12,2", "OK"},
    {"z0,12,2", "E01"},
    {"z1,14,2", "OK"},
    {"Z2,20000004,4", "OK"},
    {"z2,20000004,4", "OK"},
    {"Z2,20000004,0", "E01"},
    {"Z5,0,0", ""},
    {"Z0,zz,2", "E01"},
    // The target description is the only annex.
    {"qXfer:features:read:other.xml:0,100", "E00"},
    {"qXfer:features:read:target.xml:zz", "E00"},
    {"qXfer:features:read:target.xml:100000,100", "l"},
    {"qXfer:memory-map:read::100000,100", "l"},
    {"qXfer:memory-map:read::zz", "E00"},
    {"vCont;x", "E01"},
    {"qRcmd,zz", "E01"},
};

// Register numbers in the table are hex and values are in target byte order: p10 is register 16,
// xPSR, where 0x01000000 reads as 00000001; p17 is 23, d0; p27 is 39, fpscr; p28 is 40, the first
// number out of range. In the X packet, } means that the next byte is XORed with 0x20, so }\x03
// gives 0x23 and }] gives 0x7d, which with the final a reads back as 237d61.
TEST_F(GdbServerTest, AnswersEachPacketOfASession) {
  for (const Exchange& e : kExchanges) EXPECT_EQ(request(e.request), e.reply) << "request " << e.request;
}

TEST_F(GdbServerTest, AllRegistersReadAndWriteInTheDescriptionsOrder) {
  const std::string all = request("g");
  // 23 four-byte registers, 16 doubles and a four-byte fpscr make 224 bytes, or 448 hex digits.
  ASSERT_EQ(all.size(), (23u * 4 + 16 * 8 + 4) * 2);
  // The registers ahead of d0 take eight digits each, so number times eight is the offset in the
  // dump.
  EXPECT_EQ(all.substr(cortex_m4f::kPc * 8, 8), "08000000");
  EXPECT_EQ(all.substr(cortex_m4f::kXpsr * 8, 8), "00000001");
  std::string changed = all;
  // The fake CPU stores msp apart from sp, so this write leaves sp unchanged and the later dump
  // can equal `changed` exactly.
  changed.replace(cortex_m4f::kMsp * 8, 8, "11223344");
  changed.replace(cortex_m4f::kD0 * 8 + 16, 16, "0102030405060708");  // d1, after d0's 16 digits
  changed.replace(changed.size() - 8, 8, "00000003");                 // fpscr
  EXPECT_EQ(request("G" + changed), "OK");
  EXPECT_EQ(request("g"), changed);
  // Hex again: p11 is register 17, msp, and p18 is register 24, d1.
  EXPECT_EQ(request("p11"), "11223344");
  EXPECT_EQ(request("p18"), "0102030405060708");
  // One byte short is refused for its length; the next request has the full length again but ends
  // in digits that are not hex.
  EXPECT_EQ(request("G" + changed.substr(2)), "E01");
  EXPECT_EQ(request("G" + changed.substr(2) + "zz"), "E01");
}

TEST_F(GdbServerTest, TargetDescriptionReadsBackWholeInChunks) {
  std::string xml;
  // The cap ends the loop even if the server does not send the final 'l' chunk.
  for (int chunk = 0; chunk < 100; ++chunk) {
    // The next offset is the number of decoded bytes so far, not a multiple of the chunk size, so
    // a chunk shorter than the 0x80 bytes asked for leaves no gap.
    const std::string reply = request(
        "qXfer:features:read:target.xml:" + rsp::hexNumber(static_cast<std::uint32_t>(xml.size())) + ",80");
    ASSERT_FALSE(reply.empty());
    ASSERT_TRUE(reply[0] == 'm' || reply[0] == 'l') << reply;
    // Must be unescaped before it is appended, because offsets count document bytes and an escaped
    // byte takes two on the wire.
    const auto data = rsp::unescapeBinary(std::string_view(reply).substr(1));
    ASSERT_TRUE(data.has_value());
    xml += *data;
    if (reply[0] == 'l') break;
  }
  EXPECT_EQ(xml, cortex_m4f::targetDescription());
  for (const char* needed : {"org.gnu.gdb.arm.m-profile", "org.gnu.gdb.arm.m-system", "org.gnu.gdb.arm.vfp",
                             "name=\"xpsr\"", "name=\"control\"", "name=\"d15\"", "name=\"fpscr\""})
    EXPECT_NE(xml.find(needed), std::string::npos) << needed;
}

TEST_F(GdbServerTest, BadChecksumIsNackedAndTheResentPacketAnswered) {
  // The right checksum is the byte sum of the payload, 3f for a lone '?', so 00 is damaged.
  sendRaw("$?#00");
  const auto events = collect(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, rsp::PacketDecoder::Event::Kind::nack);
  // Expects exactly an ack and a reply, so it also shows that the damaged packet left nothing
  // queued.
  EXPECT_EQ(request("?"), "S05");
}

TEST_F(GdbServerTest, ANackedReplyIsSentAgain) {
  EXPECT_EQ(request("pf"), "08000000");
  // A nack is a bare byte, not a packet, so the server does not ack it and the repeated reply is
  // the single event.
  sendRaw("-");
  const auto events = collect(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, rsp::PacketDecoder::Event::Kind::packet);
  EXPECT_EQ(events[0].payload, "08000000");
}

TEST_F(GdbServerTest, NoAckModeStopsTheAcks) {
  EXPECT_EQ(request("QStartNoAckMode"), "OK");
  // Cleared only after the OK, since the request that switches the mode is itself still acked.
  acks_ = false;
  sendRaw("+");  // gdb's ack of that OK
  EXPECT_EQ(request("pf"), "08000000");
  // No ack and no reply for a damaged packet, and nothing the next reply could be confused with.
  sendRaw("$pf#00");
  // A nack or a reply to the damaged packet would arrive first or as an extra event, and fail this
  // check.
  EXPECT_EQ(request("?"), "S05");
}

TEST_F(GdbServerTest, AHaltedTargetIsNeverResumed) {
  EXPECT_EQ(request("?"), "S05");
  for (int turn = 0; turn < 20; ++turn) server_->service(0);
  // slices() counts resume() calls, so zero shows that the turns above did not run the target,
  // even briefly.
  EXPECT_EQ(cpu_.slices(), 0u);
  EXPECT_EQ(request("pf"), "08000000");
}

TEST_F(GdbServerTest, ContinueStopsAtABreakpointAfterRunningTheOneItStartedOn) {
  EXPECT_EQ(request("Z0,12,2"), "OK");
  EXPECT_EQ(request("c"), "T05");
  EXPECT_EQ(request("pf"), "12000000");
  const auto before = cpu_.instructions();
  // The PC already stands on the breakpoint at 0x12. The CPU lets that first instruction run, then
  // b, adds and str bring it back to 0x12, four instructions in all. Without that exception the
  // continue would stop where it started.
  EXPECT_EQ(request("c"), "T05");
  EXPECT_EQ(request("pf"), "12000000");
  EXPECT_EQ(cpu_.instructions() - before, 4u);  // one turn of the loop
  EXPECT_EQ(request("vCont;c"), "T05");
  EXPECT_EQ(cpu_.instructions() - before, 8u);
}

TEST_F(GdbServerTest, StepRunsOneInstructionFromThePcOrAGivenAddress) {
  EXPECT_EQ(request("s"), "T05");
  EXPECT_EQ(request("pf"), "0a000000");
  // The step applies to thread 1 and the trailing c to other threads; as there is just one, a
  // single instruction runs.
  EXPECT_EQ(request("vCont;s:1;c"), "T05");
  EXPECT_EQ(request("pf"), "0c000000");
  // The address is hex and replaces the PC before the step, so the instruction at 0x08 runs and
  // leaves 0x0a. S05;8 does the same with a signal number in front.
  EXPECT_EQ(request("s8"), "T05");
  EXPECT_EQ(request("pf"), "0a000000");
  EXPECT_EQ(request("S05;8"), "T05");
  EXPECT_EQ(request("pf"), "0a000000");
  EXPECT_EQ(cpu_.instructions(), 4u);
}

struct WatchStop {
  std::string insert;
  std::string stopReply;
  std::string pc;  // at the accessing instruction, which has not run
};

// The loop stores the word at 0x20000004 from 0x10 and loads the word at 0x20000008 from 0x12. The
// last row watches one byte inside the stored word, and the stop names that byte, not the start of
// the access.
const WatchStop kWatchStops[] = {
    {"Z2,20000004,4", "T05watch:20000004;", "10000000"},
    {"Z3,20000008,4", "T05rwatch:20000008;", "12000000"},
    {"Z4,20000004,4", "T05awatch:20000004;", "10000000"},
    {"Z4,20000008,4", "T05awatch:20000008;", "12000000"},
    {"Z2,20000006,1", "T05watch:20000006;", "10000000"},
};

TEST_F(GdbServerTest, AWatchpointStopNamesItsKindAndAddress) {
  // The rows share one session, so each one continues from where the row before it stopped.
  for (const WatchStop& w : kWatchStops) {
    EXPECT_EQ(request(w.insert), "OK");
    EXPECT_EQ(request("c"), w.stopReply) << w.insert;
    EXPECT_EQ(request("pf"), w.pc) << w.insert;
    // The counter is read between two continues. If the stopped store had taken effect, the second
    // read would differ.
    const std::string counter = request("m20000004,4");
    EXPECT_EQ(request("c"), w.stopReply) << "the same access again, not run the first time";
    EXPECT_EQ(request("m20000004,4"), counter);
    // Swaps the leading Z for z to remove the same point; left in, it would stop the following
    // rows as well.
    EXPECT_EQ(request("z" + w.insert.substr(1)), "OK");
  }
}

TEST_F(GdbServerTest, InterruptStopsAFreeRunBetweenSlices) {
  // Sent raw because a continue has no reply until the target stops, so request() would wait for
  // its full timeout.
  sendRaw(rsp::framePacket("c"));
  EXPECT_EQ(collect(1).size(), 1u);  // the ack
  for (int turn = 0; turn < 5; ++turn) server_->service(0);
  EXPECT_GE(cpu_.slices(), 5u);
  // The interrupt is a bare byte outside any packet, so it gets no ack and the stop reply is the
  // one event.
  sendRaw("\x03");
  const auto events = collect(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "T02");
  EXPECT_FALSE(server_->targetRunning());
  EXPECT_EQ(request("?"), "T02");
}

TEST_F(GdbServerTest, ProgramEndAndFaultAreReported) {
  // bkpt #7 in SRAM, run from there.
  EXPECT_EQ(request("M20000100,2:07be"), "OK");
  // Values are little-endian: 00010020 is 0x20000100, and the bytes 07be written there form
  // 0xBE07, whose low byte becomes the exit code in W07.
  EXPECT_EQ(request("Pf=00010020"), "OK");
  EXPECT_EQ(request("c"), "W07");
  // Past the end of flash the fetch fails: the description as console output, then SIGSEGV.
  EXPECT_EQ(request("Pf=f8000000"), "OK");
  // From 0xf8 the CPU runs four zero halfwords, which decode as lsls r0, r0, #0, and then fails to
  // fetch at 0x100. The ack, the text and the stop make three events.
  sendRaw(rsp::framePacket("c"));
  const auto events = collect(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].payload, "O" + rsp::toHex("fetch from an unmapped address\n"));
  EXPECT_EQ(events[2].payload, "T0b");
}

TEST_F(GdbServerTest, MonitorOutputComesAsConsoleTextAndResetGoesToTheTarget) {
  EXPECT_EQ(request("s"), "T05");
  // The fake CPU compares commands exactly, so the padded text works only if the server trims it.
  sendRaw(rsp::framePacket("qRcmd," + rsp::toHex("  stats ")));
  const auto events = collect(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].payload, "O" + rsp::toHex("instructions=1\n"));
  EXPECT_EQ(events[2].payload, "OK");
  EXPECT_EQ(request("pf"), "0a000000");
  // TinyCpu::monitor() does not know "reset", so an OK means that the server handled the word
  // itself.
  EXPECT_EQ(request("qRcmd," + rsp::toHex("reset")), "OK");
  EXPECT_EQ(request("pf"), "08000000");
  // OpenOCD's spellings of the same, as IDE launch configurations send them.
  for (const char* reset : {"reset halt", "reset init"}) {
    // Moves the PC off the reset address first; otherwise a reset that did nothing would pass.
    EXPECT_EQ(request("s"), "T05");
    EXPECT_EQ(request("pf"), "0a000000");
    EXPECT_EQ(request("qRcmd," + rsp::toHex(reset)), "OK") << reset;
    EXPECT_EQ(request("pf"), "08000000") << reset;
  }
}

TEST_F(GdbServerTest, AFailedMonitorCommandIsAnErrorAfterItsText) {
  sendRaw(rsp::framePacket("qRcmd," + rsp::toHex("nosuch")));
  const auto events = collect(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].payload, "O" + rsp::toHex("unknown monitor command: nosuch\n"));
  EXPECT_EQ(events[2].payload, "E01");
}

TEST_F(GdbServerTest, CrcIsGdbsAndFlashPacketsNeedATargetThatProgramsFlash) {
  // CRC-32/MPEG-2's check value: gdb's CRC of "123456789".
  EXPECT_EQ(request("M20000100,9:" + rsp::toHex("123456789")), "OK");
  EXPECT_EQ(request("qCRC:20000100,9"), "C376e6e7");
  // Over zero bytes the CRC is its initial value, all ones.
  EXPECT_EQ(request("qCRC:20000100,0"), "Cffffffff");
  EXPECT_EQ(request("qCRC:f0000000,4"), "E01") << "unmapped";
  EXPECT_EQ(request("vFlashErase:0,400"), "E01") << "the fake CPU has no flash programming";
  EXPECT_EQ(request("vFlashDone"), "E01");
}

TEST_F(GdbServerTest, ASecondDebuggerIsRefusedWhileOneIsAttached) {
  EXPECT_EQ(request("?"), "S05");
  const int second = connectTo(server_->port());
  ASSERT_GE(second, 0);
  // gdb's first packet gets the reason, then the server closes once gdb hangs up.
  const std::string first = "+" + rsp::framePacket("qSupported");
  ASSERT_EQ(::send(second, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
  // collect() reads only client_, so the server's turns for the second socket are driven by hand.
  for (int turn = 0; turn < 5; ++turn) server_->service(5);
  pollfd fd{second, POLLIN, 0};
  ASSERT_EQ(::poll(&fd, 1, 1000), 1);
  char answer[256] = {};
  const ssize_t n = ::recv(second, answer, sizeof answer, 0);
  EXPECT_EQ(std::string(answer, n > 0 ? static_cast<std::size_t>(n) : 0),
            "+" + rsp::framePacket("E.fgsim: another debugger is attached (one at a time)"));
  ::shutdown(second, SHUT_WR);
  for (int turn = 0; turn < 5; ++turn) server_->service(5);
  ASSERT_EQ(::poll(&fd, 1, 1000), 1);
  // A recv() of zero is the peer's orderly close, as opposed to -1 for an error.
  EXPECT_EQ(::recv(second, answer, 1, 0), 0) << "the second connection is closed";
  ::close(second);
  EXPECT_EQ(request("pf"), "08000000") << "the first still served";
}

TEST_F(GdbServerTest, DetachEndsTheSessionAndTheNextDebuggerIsServed) {
  EXPECT_EQ(request("Z0,12,2"), "OK");
  sendRaw(rsp::framePacket("D"));
  std::optional<GdbServer::SessionEnd> ended;
  const auto events = collect(2, &ended);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload, "OK");
  EXPECT_EQ(ended, GdbServer::SessionEnd::detached);
  EXPECT_FALSE(server_->attached());
  ::close(client_);
  client_ = connectTo(server_->port());
  ASSERT_GE(client_, 0);
  // The new connection starts with acks on, which acks_ still says, so only the decoder needs
  // replacing.
  decoder_ = {};
  EXPECT_EQ(request("pf"), "08000000");
}

TEST_F(GdbServerTest, KillAndALostConnectionEndTheSessionAndTakeOutItsPoints) {
  EXPECT_EQ(request("Z0,12,2"), "OK");
  EXPECT_EQ(request("Z2,20000004,4"), "OK");
  ::close(client_);
  client_ = -1;
  std::optional<GdbServer::SessionEnd> ended;
  // The server notices the closed socket during a turn, so the loop allows up to 100 of them.
  for (int turn = 0; turn < 100 && !ended; ++turn) ended = server_->service(5);
  EXPECT_EQ(ended, GdbServer::SessionEnd::disconnected);
  // Checked on the CPU directly, as no debugger is connected to ask.
  EXPECT_FALSE(cpu_.points().breaksAt(0x12));
  EXPECT_FALSE(cpu_.points().anyWatchpoint());

  client_ = connectTo(server_->port());
  ASSERT_GE(client_, 0);
  decoder_ = {};
  EXPECT_EQ(request("?"), "S05");
  sendRaw(rsp::framePacket("k"));
  ended.reset();
  // A kill has no reply packet to wait for, so the events are ignored; the loop below covers an
  // end that is reported after the ack.
  collect(1, &ended);
  for (int turn = 0; turn < 100 && !ended; ++turn) ended = server_->service(5);
  EXPECT_EQ(ended, GdbServer::SessionEnd::killed);
}

TEST(GdbServerListen, APortInUseIsAClearError) {
  TinyCpu cpu;
  std::string why;
  const auto first = GdbServer::listen(cpu, 0, why);
  ASSERT_NE(first, nullptr) << why;
  // `first` must still be alive here, as it holds the port that makes this call fail.
  const auto second = GdbServer::listen(cpu, first->port(), why);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(why, "cannot listen on localhost:" + std::to_string(first->port()) + ": Address already in use");
}

}  // namespace
}  // namespace fgsim
