// The VCD writer against the format (IEEE 1364, section 18): header, scopes,
// real values, strictly increasing timestamps, a dump cut by its size limit.
#include "base/vcd_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/internal_error.h"

namespace fgsim {
namespace {

class VcdFile {
 public:
  VcdFile() : file_(std::tmpfile()) {}
  ~VcdFile() { std::fclose(file_); }
  int fd() const { return fileno(file_); }
  std::string text() const {
    std::string all;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = pread(fd(), buffer, sizeof buffer, at);
      if (n <= 0) return all;
      all.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
  }

 private:
  std::FILE* file_;
};

TEST(VcdWriter, HeaderScopesDumpvarsAndChangesInTheFormat) {
  VcdFile file;
  VcdWriter vcd(file.fd(), 1 << 20);
  const unsigned clk = vcd.add("ssi2", "SSI2Clk", VcdWriter::Kind::kLogic);
  const unsigned volts = vcd.add("touch", "XPlusVolts", VcdWriter::Kind::kReal);
  const unsigned fss = vcd.add("ssi2", "SSI2Fss", VcdWriter::Kind::kLogic);
  const unsigned tick = vcd.add("timer1", "TimeoutA", VcdWriter::Kind::kEvent);
  vcd.begin("test");
  vcd.logic(0, clk, '0');
  vcd.real(0, volts, 1.65);
  vcd.logic(50'000, fss, '1');   // 50 ns
  vcd.logic(50'400, clk, '1');   // the same nanosecond: one timestamp
  vcd.logic(100'000, clk, '1');  // no change: no timestamp
  vcd.event(150'000, tick);
  vcd.logic(150'000, clk, 'z');
  vcd.flush();
  EXPECT_EQ(file.text(),
            "$version test $end\n$timescale 1 ns $end\n"
            "$scope module ssi2 $end\n$var wire 1 ! SSI2Clk $end\n$var wire 1 # SSI2Fss $end\n$upscope $end\n"
            "$scope module touch $end\n$var real 64 \" XPlusVolts $end\n$upscope $end\n"
            "$scope module timer1 $end\n$var event 1 $ TimeoutA $end\n$upscope $end\n"
            "$enddefinitions $end\n"
            "#0\n$dumpvars\n0!\nr1.65 \"\nx#\n$end\n"
            "#50\n1#\n1!\n"
            "#150\n1$\nz!\n");
}

TEST(VcdWriter, TimeNeverRunsBackNorReopensAWrittenTimestamp) {
  VcdFile file;
  VcdWriter vcd(file.fd(), 1 << 20);
  const unsigned a = vcd.add("s", "a", VcdWriter::Kind::kLogic);
  vcd.begin("test");
  vcd.logic(2'000, a, '1');
  vcd.logic(3'000, a, '0');
  EXPECT_THROW(vcd.logic(2'500, a, '1'), InternalError);
  vcd.flush();
  EXPECT_THROW(vcd.logic(3'999, a, '1'), InternalError);  // the nanosecond written
  vcd.logic(4'000, a, '1');
  vcd.flush();
  // Every timestamp greater than the one before.
  std::istringstream lines(file.text());
  long long last = -1;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '#') continue;
    const long long t = std::stoll(line.substr(1));
    EXPECT_GT(t, last);
    last = t;
  }
  EXPECT_EQ(last, 4);
}

// A limit stops the dump before the timestamp that would pass it: the file
// ends after a whole timestamp, within the limit, and stays that way.
TEST(VcdWriter, ALimitCutsAfterAWholeTimestamp) {
  VcdFile file;
  constexpr std::uint64_t kLimit = 300;
  VcdWriter vcd(file.fd(), kLimit);
  const unsigned a = vcd.add("s", "a", VcdWriter::Kind::kLogic);
  const unsigned b = vcd.add("s", "b", VcdWriter::Kind::kLogic);
  vcd.begin("test");
  for (Picos t = 0; t < 200; ++t) {
    vcd.logic(t * 1000, a, t % 2 ? '1' : '0');
    vcd.logic(t * 1000, b, t % 2 ? '0' : '1');
    if (t % 7 == 0) vcd.flush();
  }
  vcd.flush();
  EXPECT_TRUE(vcd.full());
  const std::string text = file.text();
  EXPECT_LE(text.size(), kLimit);
  EXPECT_EQ(text.size(), vcd.bytes());
  // The last timestamp is complete: both of its changes follow it.
  const auto lastStamp = text.rfind('#');
  ASSERT_NE(lastStamp, std::string::npos);
  std::istringstream tail(text.substr(lastStamp));
  std::string stamp, first, second, more;
  std::getline(tail, stamp);
  std::getline(tail, first);
  std::getline(tail, second);
  EXPECT_EQ(first.size(), 2u);
  EXPECT_EQ(second.size(), 2u);
  EXPECT_FALSE(std::getline(tail, more));
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace fgsim
