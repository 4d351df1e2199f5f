#include "frontend/realtime.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/signal_trace.h"
#include "frontend/gdb_frontend.h"
#include "frontend/panel_image.h"
#include "frontend/pty.h"
#include "frontend/script.h"
#include "frontend/session_recorder.h"

namespace fgsim {

namespace {

// Each step runs emulated time to this far ahead of the wall clock; then the
// loop sleeps until the next frame or until a byte arrives on the pty,
// whichever comes first. Waking costs the host more than the idle firmware
// does, so it wakes once a frame, not once a millisecond: between wake-ups
// emulated time falls up to a frame behind, and a wake-up first catches up,
// then takes the input: a typed byte reaches the firmware within the lead of
// its arrival, and output the firmware makes unprompted leaves up to a frame
// late. With only the pty no frame is due: the loop wakes every kQuietWake
// (or at a byte). A debugger's packets are served between steps: with a gdb
// server the loop wakes every 2 ms (twice the lead) instead.
constexpr Picos kLead = fromMillis(1);
constexpr Picos kQuietWake = fromMillis(50);
constexpr Picos kSlice = fromMillis(10);    // the most emulated time one step runs when behind
constexpr Picos kMaxLag = fromMillis(200);  // beyond this the host is too slow: let time slip
constexpr unsigned kFrameMillis = 16;
constexpr Picos kFrame = fromMillis(kFrameMillis);
constexpr int kHaltedWaitMs = 100;  // headless and halted: how long a turn waits for the debugger

volatile std::sig_atomic_t interrupted = 0;  // the signal that ends the run
void onSignal(int number) { interrupted = number; }

// SIGINT and SIGTERM end the run between two turns, and only while it lasts.
struct CaughtSignals {
  CaughtSignals() {
    interrupted = 0;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
  }
  ~CaughtSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
  }
  CaughtSignals(const CaughtSignals&) = delete;
  CaughtSignals& operator=(const CaughtSignals&) = delete;
};

Picos wallSince(std::chrono::steady_clock::time_point start) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return static_cast<Picos>(ns.count()) * 1000;
}

// Standard input as the serial line's far end (headless), when it is a
// terminal or a pipe, as QEMU's -serial stdio. A terminal loses line editing
// and echo (the firmware echoes) and sends Enter as CR; Ctrl-C stays a
// signal. Its mode is restored at exit.
class StdinConsole {
 public:
  StdinConsole() {
    struct stat input {};
    terminal_ = ::isatty(STDIN_FILENO) != 0;
    open_ = terminal_ || (::fstat(STDIN_FILENO, &input) == 0 && S_ISFIFO(input.st_mode));
    if (terminal_ && ::tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios mode = saved_;
      mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR);
      mode.c_cc[VMIN] = 1;
      mode.c_cc[VTIME] = 0;
      terminal_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
    }
  }
  ~StdinConsole() {
    if (terminal_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  StdinConsole(const StdinConsole&) = delete;
  StdinConsole& operator=(const StdinConsole&) = delete;

  // What has arrived, at most `most` bytes, without waiting; nothing after the end of the input.
  std::string read(std::size_t most) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (!open_ || most == 0 || ::poll(&input, 1, 0) <= 0) return {};
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, std::min(most, sizeof buffer));
    if (n <= 0) {
      open_ = false;
      return {};
    }
    return std::string(buffer, static_cast<std::size_t>(n));
  }

 private:
  bool open_ = false;
  bool terminal_ = false;
  termios saved_{};
};

class Window {
 public:
  explicit Window(int scale) : scale_(scale) {
    openDisplay();
    window_ = SDL_CreateWindow("fgsim", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                               kScreenHeight * scale, 0);
    if (!window_) throw std::runtime_error(std::string("SDL_CreateWindow: ") + SDL_GetError());
    // The panel at one pixel a screen pixel, in the colours of panel_image.h;
    // its changed rows are scaled onto the window's surface (no renderer:
    // Mesa's software one drew the whole window each frame).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window's own framebuffer, not a GL texture
    panel_ = SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, SDL_PIXELFORMAT_RGB888);
    if (!panel_) throw std::runtime_error(std::string("SDL_CreateRGBSurfaceWithFormat: ") + SDL_GetError());
    SDL_StartTextInput();
    // On X11 the display's connection: input there wakes a sleep (sleepUntilInput).
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11)
      eventDescriptor_ = ConnectionNumber(info.info.x11.display);
#endif
  }
  ~Window() {
    SDL_FreeSurface(panel_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Draws the rows of the panel that changed since the last frame, or all
  // of it when the window needs it (uncovered, restored) or the backlight
  // changed; an unchanged panel costs one comparison. True when it drew.
  bool show(const Board& board) {
    const std::vector<std::uint16_t>& screen = board.screen();
    const bool backlight = board.backlightOn();
    int first = 0;
    int end = kScreenHeight;
    if (!stale_ && backlight == shownBacklight_) {
      const auto rowChanged = [&](int y) {
        return std::memcmp(&screen[y * kScreenWidth], &shown_[y * kScreenWidth], kScreenWidth * 2) != 0;
      };
      while (first < end && !rowChanged(first)) ++first;
      if (first == end) return false;
      while (!rowChanged(end - 1)) --end;
    }
    SDL_Surface* window = SDL_GetWindowSurface(window_);
    if (!window) throw std::runtime_error(std::string("SDL_GetWindowSurface: ") + SDL_GetError());
    stale_ = false;
    shownBacklight_ = backlight;
    std::copy(screen.begin() + first * kScreenWidth, screen.begin() + end * kScreenWidth,
              shown_.begin() + first * kScreenWidth);
    for (int y = first; y < end; ++y) {
      auto* row =
          reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(panel_->pixels) + y * panel_->pitch);
      for (int x = 0; x < kScreenWidth; ++x) {
        const Rgb c = toRgb(shown_[y * kScreenWidth + x], backlight);
        row[x] = std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
      }
    }
    SDL_Rect band{0, first, kScreenWidth, end - first};
    SDL_Rect scaled{0, first * scale_, kScreenWidth * scale_, (end - first) * scale_};
    if (SDL_BlitScaled(panel_, &band, window, &scaled) != 0 ||
        SDL_UpdateWindowSurfaceRects(window_, &scaled, 1) != 0)
      throw std::runtime_error(std::string("drawing the window: ") + SDL_GetError());
    return true;
  }

  // A descriptor that is readable when the window has input waiting (-1: none known).
  int eventDescriptor() const { return eventDescriptor_; }

  // Handles pending events; false once the window was closed.
  bool poll(Board& board, std::string& serialIn, SessionRecorder* record) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          return false;
        case SDL_WINDOWEVENT:
          stale_ = true;
          break;
        case SDL_MOUSEBUTTONDOWN:
          if (e.button.button == SDL_BUTTON_LEFT) {
            fingerDown_ = true;
            board.fingerDown(screenX(e.button.x), screenY(e.button.y));
            if (record) record->down(screenX(e.button.x), screenY(e.button.y));
          }
          break;
        case SDL_MOUSEMOTION:
          if (fingerDown_) board.fingerMove(screenX(e.motion.x), screenY(e.motion.y));
          if (fingerDown_ && record) record->move(screenX(e.motion.x), screenY(e.motion.y));
          break;
        case SDL_MOUSEBUTTONUP:
          if (e.button.button == SDL_BUTTON_LEFT && fingerDown_) {
            fingerDown_ = false;
            board.fingerUp();
            if (record) record->up();
          }
          break;
        case SDL_TEXTINPUT:
          serialIn += e.text.text;
          break;
        case SDL_KEYDOWN:
          switch (e.key.keysym.sym) {
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
              serialIn += '\r';
              break;
            case SDLK_BACKSPACE:
              serialIn += '\b';
              break;
            case SDLK_TAB:
              serialIn += '\t';
              break;
            case SDLK_ESCAPE:
              serialIn += '\x1b';
              break;
            case SDLK_F5:
              resetPressed_ = true;
              break;
            case SDLK_F6:
              tracePressed_ = true;
              break;
            default:
              break;
          }
          break;
        default:
          break;
      }
    }
    return true;
  }
  // The reset key was pressed since the last call.
  bool takeReset() { return std::exchange(resetPressed_, false); }
  // The trace key was pressed since the last call.
  bool takeTraceKey() { return std::exchange(tracePressed_, false); }
  // "fgsim", or what it records while a trace does.
  void showTrace(const SignalTrace* trace) {
    const std::string title = trace && trace->recording()
                                  ? "fgsim - recording the trace " + trace->path() + " (F6 stops)"
                                  : "fgsim";
    if (title == title_) return;
    title_ = title;
    SDL_SetWindowTitle(window_, title.c_str());
  }

 private:
  // Opens the display DISPLAY or WAYLAND_DISPLAY names, and only that: left to
  // itself SDL falls back to a video driver that shows nothing and the window
  // would run unseen. An SDL_VIDEODRIVER set by the user is taken as it is.
  static void openDisplay() {
    if (SDL_Init(0) != 0) throw std::runtime_error(std::string("SDL_Init: ") + SDL_GetError());
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen != nullptr && *chosen != '\0') {
      if (SDL_VideoInit(nullptr) != 0)
        throw std::runtime_error(std::string("cannot open the window: SDL_VIDEODRIVER=") + chosen + ": " +
                                 SDL_GetError());
      return;
    }
    std::string why;
    for (const auto& [variable, driver] :
         {std::pair{"WAYLAND_DISPLAY", "wayland"}, std::pair{"DISPLAY", "x11"}}) {
      const char* display = std::getenv(variable);
      if (display == nullptr || *display == '\0') continue;
      if (SDL_VideoInit(driver) == 0) return;
      why += std::string(why.empty() ? "" : "; ") + variable + "=" + display + ": " + SDL_GetError();
    }
    throw std::runtime_error("cannot open the display (" + (why.empty() ? std::string("none set") : why) +
                             ")");
  }

  int screenX(int x) const { return std::clamp(x / scale_, 0, kScreenWidth - 1); }
  int screenY(int y) const { return std::clamp(y / scale_, 0, kScreenHeight - 1); }

  int scale_;
  bool fingerDown_ = false;
  bool resetPressed_ = false;
  bool tracePressed_ = false;
  std::string title_ = "fgsim";
  bool stale_ = true;  // the window needs drawing whatever the panel shows
  int eventDescriptor_ = -1;
  std::vector<std::uint16_t> shown_ = std::vector<std::uint16_t>(kScreenWidth * kScreenHeight);
  bool shownBacklight_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Surface* panel_ = nullptr;
};

// Sleeps for `pause`, or until `pty` (if any) has input. A pty with no
// terminal attached reports a hang-up at once: then the whole pause is slept.
// Sleeps for `pause` or until input is waiting on the pty or the window's
// descriptor (each -1 or null: not watched). True when the window's woke it.
bool sleepUntilInput(const Pty* pty, int window, Picos pause) {
  const timespec wait{static_cast<time_t>(pause / kPicosPerSecond),
                      static_cast<long>(pause % kPicosPerSecond / 1000)};
  std::array<pollfd, 2> inputs{};
  nfds_t count = 0;
  if (pty != nullptr) inputs[count++] = pollfd{pty->descriptor(), POLLIN, 0};
  if (window >= 0) inputs[count++] = pollfd{window, POLLIN, 0};
  if (count == 0) {
    nanosleep(&wait, nullptr);
    return false;
  }
  if (::ppoll(inputs.data(), count, &wait, nullptr) <= 0) return false;
  const pollfd& last = inputs[count - 1];
  return window >= 0 && (last.revents & POLLIN) != 0;
}

}  // namespace

int endingSignal() { return interrupted; }

// The trace key: a trace of every signal to the first free fgsim-N.vcd in
// the working folder, or the end of the one recording.
void toggleTrace(Machine& machine) {
  if (const SignalTrace* trace = machine.trace()) {
    const std::string path = trace->path();
    machine.stopTrace();
    std::fprintf(stderr, "fgsim: trace %s complete\n", path.c_str());
    return;
  }
  std::string path;
  for (unsigned n = 1; path.empty() || std::filesystem::exists(path); ++n)
    path = "fgsim-" + std::to_string(n) + ".vcd";
  try {
    machine.startTrace(path, "");
    std::fprintf(stderr, "fgsim: recording the trace %s (F6 stops)\n", path.c_str());
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "fgsim: %s\n", e.what());
  }
}

int runRealtime(Machine& machine, const RealtimeOptions& options) {
  // A person watches: a register no model implements is worth a line (a script counts them in stats).
  machine.reportGuestErrors([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  std::unique_ptr<Pty> pty;
  if (options.pty) {
    pty = std::make_unique<Pty>(options.ptyLink);
    std::printf("fgsim: serial console on %s\n",
                (options.ptyLink.empty() ? pty->path() : options.ptyLink).c_str());
    std::fflush(stdout);
  }
  std::unique_ptr<Window> window;
  if (options.window) window = std::make_unique<Window>(options.scale);
  // After the window: a display that cannot be opened ends fgsim before a port is announced.
  std::unique_ptr<GdbFrontend> gdb;
  if (options.gdb) gdb = std::make_unique<GdbFrontend>(machine, *options.gdb);
  std::unique_ptr<StdinConsole> stdinConsole;
  if (!window && !pty) stdinConsole = std::make_unique<StdinConsole>();
  const bool paced = !options.headless;
  const CaughtSignals signals;
  std::unique_ptr<SessionRecorder> record;
  if (!options.record.empty())
    record = std::make_unique<SessionRecorder>(options.record, machine, options.recordOrigin);

  std::string serialIn;
  auto start = std::chrono::steady_clock::now();
  Picos startEmulated = machine.now();
  const auto firstStart = start;
  Picos firstEmulated = startEmulated;
  Picos slipped = 0;
  auto lastFrame = std::chrono::steady_clock::now() - std::chrono::milliseconds(kFrameMillis);
  bool ended = false;  // headless: the debugger session is over
  // The sleep wakes at a byte on the pty, not on standard input: with that
  // console, a frame's wait. A window whose panel did not change in the last
  // frame needs no frame before its input, which wakes the sleep too (on X11).
  bool panelQuiet = false;  // the last frame drew nothing
  bool windowWoke = false;  // the window's input ended the last sleep
  const auto quietWindow = [&] { return window && !gdb && panelQuiet && window->eventDescriptor() >= 0; };
  const auto wakeEvery = [&] {
    if (gdb) return 2 * kLead;
    if (quietWindow()) return kQuietWake;
    return window || stdinConsole ? kFrame : kQuietWake;
  };
  // Runs the board to `due`; the exit status when the run cannot go on.
  const auto runTo = [&machine](Picos due) -> std::optional<int> {
    if (due <= machine.now() || machine.runUntil(due)) return std::nullopt;
    if (const auto status = machine.exitCode()) return *status;  // semihosting's SYS_EXIT
    std::fputs(machine.faultReport().c_str(), stderr);
    return kExitFault;
  };
  while (!interrupted && !ended) {
    // Window events are taken once a frame: pumping SDL's queue every step costs
    // more than the idle firmware, and a frame is as fast as a person sees.
    const bool frameDue = std::exchange(windowWoke, false) || std::chrono::steady_clock::now() - lastFrame >=
                                                                  std::chrono::milliseconds(kFrameMillis);
    if (window && window->takeReset()) {
      // The reset pin: a fresh board, emulated time from zero again.
      firstEmulated -= machine.now();
      if (record) record->reset();
      if (gdb) {
        gdb->reset();
      } else {
        machine.reset();
      }
      start = std::chrono::steady_clock::now();
      startEmulated = machine.now();
    }
    const auto slipIfFarBehind = [&] {
      const Picos wall = startEmulated + wallSince(start);
      if (paced && wall > machine.now() + kMaxLag) {
        slipped += wall - machine.now();
        start = std::chrono::steady_clock::now();
        startEmulated = machine.now();
      }
      return startEmulated + wallSince(start);
    };
    if (paced && !gdb) {
      // Catch up with the wall clock before the input of the sleep is taken.
      const Picos wall = slipIfFarBehind();
      if (const auto status = runTo(std::min(wall, machine.now() + wakeEvery()))) return *status;
    }
    Board& board = machine.board();  // anew each turn: a reset replaces it
    if (window && frameDue && !window->poll(board, serialIn, record.get())) break;
    if (window && window->takeTraceKey()) toggleTrace(machine);
    // Input waits at its source until the terminal's queue has room for it: a
    // flood on the pty or standard input blocks its writer instead of growing this process.
    const std::size_t room = board.serialRoom();
    if (pty && serialIn.size() < room) serialIn += pty->read(room - serialIn.size());
    if (stdinConsole && serialIn.size() < room) serialIn += stdinConsole->read(room - serialIn.size());
    if (const std::size_t taken = std::min(room, serialIn.size()); taken > 0) {
      const Picos lastStopBit = board.sendSerial(serialIn.substr(0, taken));
      if (record) record->typed(serialIn.substr(0, taken), lastStopBit);
      serialIn.erase(0, taken);
    }
    const Picos wall = slipIfFarBehind();
    const Picos due = paced ? std::min(wall + kLead, machine.now() + kSlice) : machine.now() + kSlice;
    if (gdb) {
      switch (gdb->runUntil(due, paced ? 1 : kHaltedWaitMs, options.headless)) {
        case GdbFrontend::Turn::running:
          break;
        case GdbFrontend::Turn::halted:
          // Time stands still; the pacing starts again when the debugger lets the board run.
          start = std::chrono::steady_clock::now();
          startEmulated = machine.now();
          break;
        case GdbFrontend::Turn::faulted:
          std::fputs(machine.faultReport().c_str(), stderr);
          return kExitFault;
        case GdbFrontend::Turn::ended:
          ended = true;
          break;
      }
    } else if (const auto status = runTo(due)) {
      return *status;
    }
    // The debugger may have reset the board (monitor reset) in this turn: taken anew.
    const std::string out = machine.board().takeSerialOutput();
    if (!out.empty()) {
      if (pty) {
        pty->write(out);
      } else {
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
      }
    }
    if (window && frameDue) {
      window->showTrace(machine.trace());
      panelQuiet = !window->show(machine.board());
      lastFrame = std::chrono::steady_clock::now();
    }
    // Sleep off the lead and the rest of the wake-up period, instead of
    // running in steps that chase the clock; a debugger's resume runs a
    // longer slice, slept off whole.
    const Picos wallNow = startEmulated + wallSince(start);
    const Picos wake = wakeEvery();
    if (paced && machine.now() + wake > wallNow + kLead) {
      Picos pause = std::min(machine.now() + wake - kLead - wallNow, std::max(kSlice, wake));
      if (window && !quietWindow()) {
        const auto sinceFrame = std::chrono::steady_clock::now() - lastFrame;
        const Picos toFrame =
            kFrame -
            static_cast<Picos>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceFrame).count()) *
                1000;
        pause = std::clamp(toFrame, Picos{0}, pause);
      }
      windowWoke =
          sleepUntilInput(pty && serialIn.size() < machine.board().serialRoom() ? pty.get() : nullptr,
                          quietWindow() ? window->eventDescriptor() : -1, pause);
    }
  }
  // The pacing in one line: emulated time against the wall clock since the start.
  if (paced)
    std::fprintf(
        stderr,
        "fgsim: %.6f s emulated in %.6f s of wall time (%.6f s slipped while the host was too slow)\n",
        static_cast<double>(machine.now() - firstEmulated) / kPicosPerSecond,
        static_cast<double>(wallSince(firstStart)) / kPicosPerSecond,
        static_cast<double>(slipped) / kPicosPerSecond);
  return kExitOk;
}

}  // namespace fgsim
