// Runs pieces of the built firmware image (FGEN_ELF) on a bare Cortex-M4 core
// (Unicorn) with a minimal system-control model written from the data sheet:
// the reset handler's memory set-up, the PLL sequence of SysCtlClockSet, and the
// counts ms_delay hands to the delay loop.
//
// Why a rig of its own and not the board fixture (tests/sim_support): these
// tests call single functions of the image from a register state they choose,
// with no reset and no peripheral but the system-control block; they need a PLL
// that never locks (fgsim's model, like the chip, always locks: a switch for a
// broken chip would be a configuration switch in the model for one test); and
// MainRun runs main with the other modules' entry points replaced by stubs that
// record the call, where the fixture's board always runs every module for real
// from the reset vector. The small model here also checks the clock code
// against a second reading of the data sheet, apart from sim/soc/sysctl.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/elf_image.h"

namespace {

// Runs compiled firmware functions by symbol name in an emulated core, then checks the registers,
// memory and recorded register writes they leave behind. Image supplies the flash bytes and symbol
// addresses; Board loads them into an engine, routes system-control accesses to SysctlModel, and
// starts code either at the reset vector or as a direct call with R0 and LR prepared. MainRun adds
// hooks at function entries, so main can run with its drawing and input routines cut short while
// their order and arguments are logged. The image is shared by the tests of a suite, but engine,
// RAM and clock model are new for each test.
constexpr std::uint32_t kFlashBytes = 256 * 1024;
constexpr std::uint32_t kSramBase = 0x20000000;
constexpr std::uint32_t kSramBytes = 32 * 1024;
constexpr std::uint32_t kSysctlBase = 0x400FE000;
constexpr std::uint32_t kScsBase = 0xE000E000;
// The address must lie in mapped flash, because LR points at it, yet the engine stops before
// executing it. The image therefore has to leave these last 16 bytes without code that a run could
// pass through.
constexpr std::uint32_t kReturnAddress = kFlashBytes - 16;  // the runs stop when a call returns here
// A non-zero pattern makes start-up work visible: .bss that was never cleared still reads 0xA5,
// and so does RAM that nobody touched.
constexpr std::uint8_t kSramFill = 0xA5;

// The loadable contents of the image as the chip's flash holds them (erased
// bytes read 0xFF), and its symbols.
struct Image {
  explicit Image(const char* path) : elf(path) {
    for (const fgsim::Segment& segment : elf.segments()) {
      if (segment.address >= kFlashBytes) continue;  // SRAM contents come from the reset handler's copy
      if (segment.address + segment.bytes.size() > kFlashBytes)
        throw std::runtime_error("segment outside flash");
      std::copy(segment.bytes.begin(), segment.bytes.end(), flash.begin() + segment.address);
    }
  }

  // The symbol's value as the image holds it: functions with their Thumb bit.
  std::uint32_t symbol(const std::string& name) const {
    // A missing name records a non-fatal failure and yields 0, so the calling test goes on with
    // address 0 and later failures may only be consequences of this one. Function symbols get bit
    // 0 set even if the file holds them even; a caller that needs the instruction address has to
    // mask it off.
    const fgsim::Symbol* found = elf.find(name);
    if (found == nullptr) ADD_FAILURE() << "no symbol " << name << " in the image";
    return found == nullptr ? 0 : (found->function ? found->address | 1u : found->address);
  }
  std::uint32_t word(std::uint32_t address) const {
    std::uint32_t value = 0;
    std::memcpy(&value, &flash.at(address), 4);
    return value;
  }

  fgsim::ElfImage elf;
  std::vector<std::uint8_t> flash = std::vector<std::uint8_t>(kFlashBytes, 0xFF);
};

// RCC, RCC2, RIS and MISC of the system-control block. The PLL reports lock
// (RIS.PLLLRIS) on the third RIS read after RCC's PWRDN went from 1 to 0;
// writing PLLLMIS to MISC clears the flag.
struct SysctlModel {
  static constexpr std::uint32_t kBypass = 1u << 11, kPwrdn = 1u << 13, kUseSysdiv = 1u << 22;
  static constexpr std::uint32_t kPllLock = 1u << 6;

  bool pllLocks = true;
  // The RCC start value has both BYPASS and PWRDN set, so a first write that clears PWRDN counts
  // as powering the PLL up. USESYSDIV is clear, which means the core starts undivided.
  std::uint32_t rcc = 0x078E3AD1, rcc2 = 0x07C06810, ris = 0;
  unsigned readsSincePowerUp = 0;
  bool poweringUp = false;
  unsigned risReads = 0;
  std::vector<std::uint32_t> rccWrites;
  std::vector<bool> lockedAtWrite;  // whether RIS showed lock before each RCC write

  // Tracks what the firmware has read, not the state of the flag: it turns true only when a RIS
  // read returned the lock bit. Code that leaves bypass without polling is therefore caught.
  bool lockSeen = false;

  std::uint32_t read(std::uint32_t offset) {
    switch (offset) {
      case 0x050:
        ++risReads;
        // The counter moves only while the PLL is powering up and allowed to lock. Reads one and
        // two return the flag clear, and the third sets it and already returns it set. With
        // pllLocks false the counter stays at 0 and the flag never comes.
        if (poweringUp && pllLocks && ++readsSincePowerUp >= 3) ris |= kPllLock;
        if ((ris & kPllLock) != 0) lockSeen = true;
        return ris;
      case 0x060:
        return rcc;
      case 0x070:
        return rcc2;
      default:
        return 0;
    }
  }
  void write(std::uint32_t offset, std::uint32_t value) {
    switch (offset) {
      case 0x058:
        if ((value & kPllLock) != 0) {
          // Clearing the flag also forgets that it was seen, so a lock from before the clear
          // cannot vouch for a later RCC write. The read counter is left alone: once it has
          // reached 3, the next RIS read raises the flag again.
          ris &= ~kPllLock;
          lockSeen = false;
        }
        break;
      case 0x060:
        // Compares the old RCC with the new value, so this must come before rcc is overwritten.
        // Writing PWRDN as 0 again while it is already 0 does not restart the count.
        if ((rcc & kPwrdn) != 0 && (value & kPwrdn) == 0) {
          poweringUp = true;
          readsSincePowerUp = 0;
        }
        if ((value & kPwrdn) != 0) poweringUp = false;
        rcc = value;
        rccWrites.push_back(value);
        lockedAtWrite.push_back(lockSeen);
        break;
      case 0x070:
        rcc2 = value;
        break;
      default:
        break;
    }
  }
};

class Board : public ::testing::Test {
 protected:
  // MainRun inherits this pair, so each of the two suites loads the image for itself and frees it
  // at its end.
  static void SetUpTestSuite() {
    const char* path = std::getenv("FGEN_ELF");
    ASSERT_NE(path, nullptr) << "FGEN_ELF names the image under test";
    image_ = new Image(path);
  }
  static void TearDownTestSuite() {
    delete image_;
    image_ = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), UC_ERR_OK);
    ASSERT_EQ(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), UC_ERR_OK);
    // Flash is mapped without write permission, so a stray store by the firmware ends the run with
    // an error that the callers check. The uc_mem_write below is a host access and is not bound by
    // that permission.
    ASSERT_EQ(uc_mem_map(uc_, 0, kFlashBytes, UC_PROT_READ | UC_PROT_EXEC), UC_ERR_OK);
    ASSERT_EQ(uc_mem_write(uc_, 0, image_->flash.data(), kFlashBytes), UC_ERR_OK);
    ASSERT_EQ(uc_mem_map(uc_, kSramBase, kSramBytes, UC_PROT_ALL), UC_ERR_OK);
    const std::vector<std::uint8_t> fill(kSramBytes, kSramFill);
    ASSERT_EQ(uc_mem_write(uc_, kSramBase, fill.data(), kSramBytes), UC_ERR_OK);
    // The system control space is plain memory here: CPACR and FPCCR simply hold what was last
    // written, and tests read them back with ram().
    ASSERT_EQ(uc_mem_map(uc_, kScsBase, 0x1000, UC_PROT_READ | UC_PROT_WRITE), UC_ERR_OK);
    // The engine keeps the address of sysctl_ for both callbacks. The model is a member of the
    // fixture, so it outlives the engine closed in TearDown, and a test may change its fields
    // between runs.
    ASSERT_EQ(uc_mmio_map(
                  uc_, kSysctlBase, 0x1000,
                  [](uc_engine*, std::uint64_t offset, unsigned, void* model) -> std::uint64_t {
                    return static_cast<SysctlModel*>(model)->read(static_cast<std::uint32_t>(offset));
                  },
                  &sysctl_,
                  [](uc_engine*, std::uint64_t offset, unsigned, std::uint64_t value, void* model) {
                    static_cast<SysctlModel*>(model)->write(static_cast<std::uint32_t>(offset),
                                                            static_cast<std::uint32_t>(value));
                  },
                  &sysctl_),
              UC_ERR_OK);
    // Direct calls skip the reset handler, so the stack pointer is set here. It points one past
    // the last SRAM byte, which is right for a stack that decrements before it stores.
    setRegister(UC_ARM_REG_SP, kSramBase + kSramBytes);
  }
  void TearDown() override { uc_close(uc_); }

  void setRegister(int id, std::uint32_t value) { uc_reg_write(uc_, id, &value); }
  std::uint32_t getRegister(int id) {
    std::uint32_t value = 0;
    uc_reg_read(uc_, id, &value);
    return value;
  }

  // Runs from `entry` until `stop` is reached; false when the budget runs out first.
  bool runUntil(std::uint32_t entry, std::uint32_t stop, std::size_t budget) {
    // Bit 0 of the start address selects Thumb state, while the stop address is compared with an
    // instruction address and needs the bit clear. The budget counts instructions, and the 0
    // before it means no time limit. Running out of budget is not an engine error, so the PC has
    // to tell the two endings apart.
    const uc_err err = uc_emu_start(uc_, entry | 1, stop & ~1u, 0, budget);
    EXPECT_EQ(err, UC_ERR_OK) << uc_strerror(err);
    return (getRegister(UC_ARM_REG_PC) & ~1u) == (stop & ~1u);
  }
  // Calls a function of the image with one argument and runs it to its return.
  bool call(const std::string& function, std::uint32_t argument, std::size_t budget) {
    setRegister(UC_ARM_REG_R0, argument);
    // The Thumb bit in LR is needed because the function returns through it, and a Cortex-M core
    // cannot execute in ARM state.
    setRegister(UC_ARM_REG_LR, kReturnAddress | 1);
    return runUntil(image_->symbol(function), kReturnAddress, budget);
  }
  std::vector<std::uint8_t> ram(std::uint32_t address, std::uint32_t bytes) {
    std::vector<std::uint8_t> out(bytes);
    uc_mem_read(uc_, address, out.data(), bytes);
    return out;
  }

  static Image* image_;
  uc_engine* uc_ = nullptr;
  SysctlModel sysctl_;
};

Image* Board::image_ = nullptr;

TEST_F(Board, ResetCopiesDataClearsBssGrantsTheFpuAndEntersMain) {
  const Image& im = *image_;
  const std::uint32_t initialSp = im.word(0);
  setRegister(UC_ARM_REG_SP, initialSp);
  // Word 0 of the vector table is the initial stack pointer and word 4 the reset handler. Stopping
  // at the entry of main means that .data and .bss are inspected before the program can change
  // them.
  ASSERT_TRUE(runUntil(im.word(4), im.symbol("main"), 2'000'000)) << "main was not reached";

  const std::uint32_t dataStart = im.symbol("__data_start__"), dataEnd = im.symbol("__data_end__");
  const std::uint32_t load = im.symbol("__data_load__");
  const auto data = ram(dataStart, dataEnd - dataStart);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), im.flash.begin() + load))
      << ".data differs from its flash copy";

  const std::uint32_t bssStart = im.symbol("__bss_start__"), bssEnd = im.symbol("__bss_end__");
  const auto bss = ram(bssStart, bssEnd - bssStart);
  EXPECT_EQ(std::count(bss.begin(), bss.end(), 0), static_cast<long>(bss.size())) << ".bss not cleared";

  // The 16 bytes after .bss must still hold the fill pattern, which catches a clearing loop that
  // runs one or more steps too far.
  const auto above = ram(bssEnd, 16);
  EXPECT_EQ(std::count(above.begin(), above.end(), kSramFill), 16) << "RAM above .bss was written";

  const auto cpacr = ram(0xE000ED88, 4);
  // The core is little-endian, so byte 2 of the word holds bits 23:16 and its upper half is bits
  // 23:20.
  EXPECT_EQ(cpacr[2] & 0xF0, 0xF0) << "CP10 and CP11 full access (CPACR bits 23:20)";
  EXPECT_EQ(getRegister(UC_ARM_REG_SP), initialSp) << "ResetISR hands main the whole stack";
}

TEST_F(Board, ClockSetFollowsThePllSequenceAndEndsAt40MHz) {
  ASSERT_TRUE(call("_Z14SysCtlClockSetm", 0x02400540, 5'000'000));
  const auto& writes = sysctl_.rccWrites;
  // With at least two writes, the first and the last are different ones, so the checks on front()
  // and back() cannot both be met by a single store.
  ASSERT_GE(writes.size(), 2u);
  EXPECT_NE(writes.front() & SysctlModel::kBypass, 0u) << "first bypass the PLL";
  EXPECT_EQ(writes.front() & SysctlModel::kUseSysdiv, 0u) << "and run undivided";
  for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
    EXPECT_NE(writes[i] & SysctlModel::kBypass, 0u) << "write " << i << " leaves bypass before the end";
  }
  // The argument 0x02400540 has bit 12 clear, whereas the start value 0x078E3AD1 has it set;
  // keeping it gives 0x02401540.
  EXPECT_EQ(writes.back(), 0x02401540u) << "the word's fields; reserved bit 12 kept";
  EXPECT_TRUE(sysctl_.lockedAtWrite.back()) << "bypass left before the PLL reported lock";
  // Bit 31 of RCC2 makes that register override RCC. It must be clear, or the divider just checked
  // in RCC would not be the one in force.
  EXPECT_EQ(sysctl_.rcc2 & 0x80000000u, 0u);

  ASSERT_TRUE(call("_Z14SysCtlClockGetv", 0, 10'000));
  EXPECT_EQ(getRegister(UC_ARM_REG_R0), 40'000'000u);
}

TEST_F(Board, ClockSetGivesUpOnAPllThatNeverLocks) {
  sysctl_.pllLocks = false;
  ASSERT_TRUE(call("_Z14SysCtlClockSetm", 0x02400540, 20'000'000)) << "the lock wait must be bounded";
  EXPECT_GT(sysctl_.risReads, 1000u) << "gave up too early";
  EXPECT_NE(sysctl_.rcc & SysctlModel::kBypass, 0u);
  ASSERT_TRUE(call("_Z14SysCtlClockGetv", 0, 10'000));
  // The divider is in place although the PLL is still bypassed: the 16 MHz source divided by 5
  // gives 3.2 MHz. The same divide by 5 turns the PLL's 200 MHz into 40 MHz when it locks.
  EXPECT_EQ(getRegister(UC_ARM_REG_R0), 3'200'000u);
}

TEST_F(Board, MsDelayPassesCountsFromTheLiveClock) {
  struct Case {
    std::uint32_t rcc;
    std::uint32_t ms;
    std::uint32_t counts;
  };
  // The counts follow clock / 3000, truncated, times the milliseconds. At 40 MHz that is 13333 *
  // 2000 = 26,666,000 and 13333 * 10 = 133,330; at 16 MHz it is 5333 * 2000 = 10,666,000.
  // Multiplying before dividing would give other numbers.
  const Case cases[] = {
      {0x02401540, 2000, 26'666'000}, {0x02401540, 10, 133'330}, {0x078E3AD1, 2000, 10'666'000}};
  const std::uint32_t delay = image_->symbol("SysCtlDelay");
  for (const Case& c : cases) {
    sysctl_.rcc = c.rcc;
    setRegister(UC_ARM_REG_R0, c.ms);
    setRegister(UC_ARM_REG_LR, kReturnAddress | 1);
    // The run stops at the entry of SysCtlDelay, where R0 holds the count, so the long loop itself
    // is never executed and a small budget is enough.
    ASSERT_TRUE(runUntil(image_->symbol("_Z8ms_delaym"), delay, 10'000)) << "SysCtlDelay not called";
    EXPECT_EQ(getRegister(UC_ARM_REG_R0), c.counts) << c.ms << " ms at RCC " << std::hex << c.rcc;
  }
}

// main with the other modules' entry points replaced by stubs that only record
// the call: the start-up order and arguments, then the loop's work per pass.
class MainRun : public Board {
 protected:
  struct Call {
    std::string name;
    std::uint32_t r0;
  };
  struct Hook {
    MainRun* run;
    std::string name;
    bool stub;
  };

  // Records every entry of `name`; a stub then returns to its caller at once.
  void watch(const std::string& name, bool stub) { hooks_.push_back(Hook{this, name, stub}); }
  // The engine receives a pointer to each Hook, so all watch() calls must come first and hooks_
  // must not move afterwards. Begin and end are the same address, which limits a hook to the
  // function's first instruction.
  void install() {
    for (Hook& hook : hooks_) {
      const std::uint32_t address = image_->symbol(hook.name) & ~1u;
      uc_hook handle;
      ASSERT_EQ(
          uc_hook_add(uc_, &handle, UC_HOOK_CODE,
                      reinterpret_cast<void*>(+[](uc_engine* uc, std::uint64_t, std::uint32_t, void* user) {
                        auto* h = static_cast<Hook*>(user);
                        h->run->entered(uc, *h);
                      }),
                      &hook, address, address),
          UC_ERR_OK);
    }
  }
  void entered(uc_engine* uc, const Hook& hook) {
    // The hook fires before the first instruction runs, so R0 still holds the caller's first
    // argument.
    calls_.push_back(Call{hook.name, getRegister(UC_ARM_REG_R0)});
    if (hook.name == "_Z25WidgetMessageQueueProcessv") {
      // The message queue call marks the start of a loop pass, numbered from 1. The script runs at
      // this point, so a byte it sets is in place for the rest of the same pass.
      ++passes_;
      if (onPass_) onPass_(passes_);
    }
    if (hook.name == "_Z10Init_UARTAv") {
      atUart_ = {getRegister(UC_ARM_REG_PRIMASK), wordAt(image_->symbol("input_str")),
                 wordAt(image_->symbol("temp_str")), sysctl_.rcc};
    }
    // Moving PC would restart the engine and cancel a stop the script asked for.
    if (stopRequested_) {
      uc_emu_stop(uc);
      return;
    }
    // Jumping to LR skips the whole body, and R0 keeps the argument as if it were the result.
    if (hook.stub) setRegister(UC_ARM_REG_PC, getRegister(UC_ARM_REG_LR));
  }
  std::uint8_t byteAt(const std::string& name) { return ram(image_->symbol(name), 1)[0]; }
  void setByte(const std::string& name, std::uint8_t value) {
    uc_mem_write(uc_, image_->symbol(name), &value, 1);
  }
  std::uint32_t wordAt(std::uint32_t address) {
    const auto bytes = ram(address, 4);
    // The lowest address is the lowest byte: 40 15 40 02 in memory becomes 0x02401540.
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24);
  }
  // Passes of the loop in which `name` was entered.
  std::vector<unsigned> passesOf(const std::string& name) {
    std::vector<unsigned> out;
    unsigned pass = 0;
    for (const Call& c : calls_) {
      if (c.name == "_Z25WidgetMessageQueueProcessv") ++pass;
      if (c.name == name) out.push_back(pass);
    }
    return out;
  }

  void SetUp() override {
    Board::SetUp();
    hooks_.reserve(32);
    // Everything else of the chip as plain memory; FPCCR at its reset value.
    ASSERT_EQ(uc_mem_map(uc_, 0x40000000, kSysctlBase - 0x40000000, UC_PROT_READ | UC_PROT_WRITE), UC_ERR_OK);
    const std::uint32_t fpccrReset = 0xC0000000;
    // Plain memory starts without these bits, so the start-up test's check that FPCCR ends at 0
    // would pass even if the firmware never cleared them.
    uc_mem_write(uc_, 0xE000EF34, &fpccrReset, 4);
    for (const char* real :
         {"malloc", "_Z11system_initv", "_Z14SysCtlClockSetm", "_Z9FPUEnablev", "_Z18FPUStackingDisablev",
          "_Z14SysCtlClockGetv", "_Z13GrContextInitP8tContextPK8tDisplay", "_Z8ms_delaym"}) {
      watch(real, false);
    }
    for (const char* stub : {"_Z10Init_UARTAv", "_Z28Kentec320x240x16_SSD2119Initm", "_Z15TouchScreenInitm",
                             "_Z22TouchScreenCallbackSetPFlmllE", "_Z14clr_scrn_totalv",
                             "_Z11GrImageDrawPK8tContextPKhll", "_Z29Kentec320x240x16_SSD2119FlushPv",
                             "SysCtlDelay", "_Z10homeScreenv", "_Z25WidgetMessageQueueProcessv",
                             "_Z13processStringPc", "_Z18print_waveform_ch1v", "_Z18print_waveform_ch2v"}) {
      watch(stub, true);
    }
    install();
    sysctl_.rcc = 0x078E3AD1;
  }

  // Runs from reset until the loop has started `passes` passes.
  void runMain(unsigned passes) {
    // The script is copied before onPass_ is replaced, otherwise the wrapper would call itself.
    // The stop request falls on the entry of the last pass, so that pass is counted but its
    // remaining work is not done. The request is never withdrawn, so a test can call this once.
    const std::function<void(unsigned)> script = onPass_;
    onPass_ = [this, passes, script](unsigned pass) {
      if (script) script(pass);
      if (pass >= passes) stopRequested_ = true;
    };
    setRegister(UC_ARM_REG_SP, image_->word(0));
    const uc_err err = uc_emu_start(uc_, image_->word(4), 0, 0, 100'000'000);
    ASSERT_EQ(err, UC_ERR_OK) << uc_strerror(err);
    ASSERT_EQ(passes_, passes) << "the loop did not run as far as expected";
  }

  // The machine as Init_UARTA finds it.
  struct {
    // The defaults fail the checks on purpose-built values: if Init_UARTA is never entered,
    // primask stays 1 and the buffer pointer stays 0.
    std::uint32_t primask = 1, input = 0, temp = 0, rcc = 0;
  } atUart_;
  std::vector<Hook> hooks_;  // reserved in SetUp: the engine keeps pointers to them
  std::vector<Call> calls_;
  unsigned passes_ = 0;
  bool stopRequested_ = false;
  std::function<void(unsigned)> onPass_;
};

TEST_F(MainRun, StartUpCallsEachStepInOrderWithItsArguments) {
  runMain(1);
  const std::uint32_t sContext = image_->symbol("sContext");
  const std::vector<std::pair<std::string, std::uint32_t>> expected = {
      {"malloc", 50},
      {"_Z11system_initv", 0},
      {"_Z14SysCtlClockSetm", 0x02400540},
      {"_Z10Init_UARTAv", 0},
      {"_Z9FPUEnablev", 0},
      {"_Z18FPUStackingDisablev", 0},
      {"_Z14SysCtlClockGetv", 0},
      {"_Z28Kentec320x240x16_SSD2119Initm", 40'000'000},
      {"_Z13GrContextInitP8tContextPK8tDisplay", sContext},
      {"_Z15TouchScreenInitm", 40'000'000},
      {"_Z22TouchScreenCallbackSetPFlmllE", image_->symbol("_Z20WidgetPointerMessagemll")},
      {"_Z14clr_scrn_totalv", 0},
      {"_Z11GrImageDrawPK8tContextPKhll", sContext},
      {"_Z29Kentec320x240x16_SSD2119FlushPv", 0},
      {"_Z8ms_delaym", 2000},
      {"_Z14SysCtlClockGetv", 0},
      {"SysCtlDelay", 26'666'000},
      {"_Z14clr_scrn_totalv", 0},
      {"_Z10homeScreenv", 0},
      {"_Z25WidgetMessageQueueProcessv", 0},
  };
  ASSERT_EQ(calls_.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(calls_[i].name, expected[i].first) << "call " << i;
    // A 0 in the table means the argument is not compared, because functions without parameters
    // leave whatever was in R0.
    const bool argumentMatters = expected[i].second != 0;
    if (argumentMatters) {
      EXPECT_EQ(calls_[i].r0, expected[i].second) << expected[i].first;
    }
  }
  const std::uint32_t input = wordAt(image_->symbol("input_str"));
  EXPECT_EQ(input, image_->symbol("end")) << "the command buffer is the first block of the heap";
  EXPECT_EQ(wordAt(image_->symbol("temp_str")), input);
  EXPECT_EQ(wordAt(image_->symbol("ui32SysClock")), 40'000'000u);
  EXPECT_EQ(wordAt(0xE000EF34), 0u) << "FPCCR: ASPEN and LSPEN cleared";
  EXPECT_EQ(getRegister(UC_ARM_REG_PRIMASK), 0u) << "interrupts enabled";
}

TEST_F(MainRun, InterruptsAreOnAndTheBufferExistsBeforeTheUartStarts) {
  // Starting from 0 would let the primask check pass even if nothing had enabled interrupts.
  setRegister(UC_ARM_REG_PRIMASK, 1);  // masked, as at reset
  runMain(1);
  EXPECT_EQ(atUart_.primask, 0u);
  EXPECT_NE(atUart_.input, 0u);
  EXPECT_EQ(atUart_.input, atUart_.temp);
  EXPECT_EQ(atUart_.rcc, 0x02401540u) << "the 40 MHz clock is set before the UART";
}

TEST_F(MainRun, LoopRedrawsEachWaveformEvery100000PassesOfItsOwnScreen) {
  // Passes 1..40000 on 'd', 40001..41000 on 'a', then 'd' again until 101000,
  // then 'e' for 100000 passes, and one serial line at pass 7.
  onPass_ = [this](unsigned pass) {
    if (pass == 1 || pass == 41'001) setByte("screenChar", 'd');
    if (pass == 40'001) setByte("screenChar", 'a');
    if (pass == 101'001) setByte("screenChar", 'e');
    if (pass == 7) setByte("doUARTOperation", 1);
    if (pass == 8) setByte("doUARTOperation", 0);  // what processString does
  };
  // Screen 'd' is shown for 40,000 passes and then, from 41,001 to 101,000, for 60,000 more, which
  // makes its 100,000th pass number 101,000. Screen 'e' starts at 101,001 and reaches its own
  // 100,000th at 201,000. One further pass is requested so that the work of pass 201,000 is
  // completed.
  runMain(201'001);
  EXPECT_EQ(passesOf("_Z18print_waveform_ch1v"), std::vector<unsigned>{101'000})
      << "the count freezes on 'a' and continues on 'd'";
  EXPECT_EQ(passesOf("_Z18print_waveform_ch2v"), std::vector<unsigned>{201'000});
  EXPECT_EQ(passesOf("_Z13processStringPc"), std::vector<unsigned>{7});
  for (const Call& c : calls_) {
    if (c.name == "_Z13processStringPc") {
      EXPECT_EQ(c.r0, wordAt(image_->symbol("input_str")));
    }
  }
}

TEST_F(Board, DelayLoopCountsDownToZeroAndReturns) {
  // The budget is exact: two instructions for each of the 1000 counts and one to return. A loop
  // with a third instruction would not reach the return address.
  ASSERT_TRUE(call("SysCtlDelay", 1000, 2 * 1000 + 1));
  EXPECT_EQ(getRegister(UC_ARM_REG_R0), 0u);
}

TEST_F(Board, IntMasterEnableClearsPrimaskAndReportsItsOldValue) {
  setRegister(UC_ARM_REG_PRIMASK, 1);
  ASSERT_TRUE(call("IntMasterEnable", 0, 10));
  EXPECT_EQ(getRegister(UC_ARM_REG_R0), 1u);
  EXPECT_EQ(getRegister(UC_ARM_REG_PRIMASK), 0u);
  // The second call finds PRIMASK already clear and must report 0, which shows that the result is
  // the earlier state and not a constant.
  ASSERT_TRUE(call("IntMasterEnable", 0, 10));
  EXPECT_EQ(getRegister(UC_ARM_REG_R0), 0u);
}

}  // namespace
