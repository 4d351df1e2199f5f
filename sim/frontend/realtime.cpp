#include "frontend/realtime.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "frontend/gdb_frontend.h"
#include "frontend/panel_image.h"
#include "frontend/pty.h"
#include "frontend/script.h"

namespace fgsim {

namespace {

// Emulated time stays within this of the wall clock: each step runs it to this
// far ahead, then the loop sleeps until it is as far behind. Each wake-up costs
// the host more than a millisecond of the idle firmware does, so the step spans
// twice the bound. It also bounds the delay of a typed byte or a mouse event.
constexpr Picos kLead = fromMillis(1);
constexpr Picos kSlice = fromMillis(10);    // the most emulated time one step runs when behind
constexpr Picos kMaxLag = fromMillis(200);  // beyond this the host is too slow: let time slip
constexpr unsigned kFrameMillis = 16;

volatile std::sig_atomic_t interrupted = 0;
void onSignal(int) { interrupted = 1; }

Picos wallSince(std::chrono::steady_clock::time_point start) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return static_cast<Picos>(ns.count()) * 1000;
}

class Window {
 public:
  explicit Window(int scale) : scale_(scale) {
    openDisplay();
    window_ = SDL_CreateWindow("fgsim", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                               kScreenHeight * scale, 0);
    if (!window_) throw std::runtime_error(std::string("SDL_CreateWindow: ") + SDL_GetError());
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) throw std::runtime_error(std::string("SDL_CreateRenderer: ") + SDL_GetError());
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                                 kScreenHeight);
    if (!texture_) throw std::runtime_error(std::string("SDL_CreateTexture: ") + SDL_GetError());
    SDL_StartTextInput();
  }
  ~Window() {
    SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Draws the panel when it changed since the last frame or the window needs it
  // (uncovered, restored); an unchanged panel costs one comparison.
  void show(const Board& board) {
    if (!stale_ && board.backlightOn() == shownBacklight_ && board.screen() == shown_) return;
    stale_ = false;
    shown_ = board.screen();
    shownBacklight_ = board.backlightOn();
    const auto image = panelImage(shown_, shownBacklight_, 1);
    SDL_UpdateTexture(texture_, nullptr, image.data(), kScreenWidth * 3);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  // Handles pending events; false once the window was closed.
  bool poll(Board& board, std::string& serialIn) {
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
          }
          break;
        case SDL_MOUSEMOTION:
          if (fingerDown_) board.fingerMove(screenX(e.motion.x), screenY(e.motion.y));
          break;
        case SDL_MOUSEBUTTONUP:
          if (e.button.button == SDL_BUTTON_LEFT && fingerDown_) {
            fingerDown_ = false;
            board.fingerUp();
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
  bool stale_ = true;  // the window needs drawing whatever the panel shows
  std::vector<std::uint16_t> shown_;
  bool shownBacklight_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};

}  // namespace

int runRealtime(Machine& machine, const RealtimeOptions& options) {
  std::unique_ptr<Pty> pty;
  if (options.pty) {
    pty = std::make_unique<Pty>();
    std::printf("fgsim: serial console on %s\n", pty->path().c_str());
    std::fflush(stdout);
  }
  std::unique_ptr<Window> window;
  if (options.window) window = std::make_unique<Window>(options.scale);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  std::string serialIn;
  Picos lineFreeAt = 0;
  auto start = std::chrono::steady_clock::now();
  Picos startEmulated = machine.now();
  const auto firstStart = start;
  Picos firstEmulated = startEmulated;
  Picos slipped = 0;
  auto lastFrame = std::chrono::steady_clock::now() - std::chrono::milliseconds(kFrameMillis);
  while (!interrupted) {
    // Window events are taken once a frame: pumping SDL's queue every step costs
    // more than the idle firmware, and a frame is as fast as a person sees.
    const bool frameDue =
        std::chrono::steady_clock::now() - lastFrame >= std::chrono::milliseconds(kFrameMillis);
    if (window && window->takeReset()) {
      // The reset pin: a fresh board, emulated time from zero again.
      firstEmulated -= machine.now();
      if (options.gdb) {
        options.gdb->reset();
      } else {
        machine.reset();
      }
      lineFreeAt = 0;
      start = std::chrono::steady_clock::now();
      startEmulated = machine.now();
    }
    Board& board = machine.board();  // anew each turn: a reset replaces it
    if (window && frameDue && !window->poll(board, serialIn)) break;
    if (pty) serialIn += pty->read();
    if (!serialIn.empty() && machine.now() >= lineFreeAt) {
      lineFreeAt = board.sendSerial(serialIn);
      serialIn.clear();
    }
    const Picos wall = startEmulated + wallSince(start);
    if (wall > machine.now() + kMaxLag) {
      slipped += wall - machine.now();
      start = std::chrono::steady_clock::now();
      startEmulated = machine.now();
    }
    const Picos due = std::min(wall + kLead, machine.now() + kSlice);
    if (options.gdb) {
      if (!options.gdb->runUntil(due)) {
        // Halted: time stands still, and the pacing starts again when the debugger lets the board run.
        start = std::chrono::steady_clock::now();
        startEmulated = machine.now();
        const timespec wait{0, 1'000'000};
        nanosleep(&wait, nullptr);
      }
    } else if (due > machine.now() && !machine.runUntil(due)) {
      if (const auto status = machine.exitCode()) return *status;  // semihosting's SYS_EXIT
      std::fputs(machine.faultReport().c_str(), stderr);
      return kExitFault;
    }
    const std::string out = board.takeSerialOutput();
    if (!out.empty()) {
      if (pty) {
        pty->write(out);
      } else {
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
      }
    }
    if (window && frameDue) {
      window->show(board);
      lastFrame = std::chrono::steady_clock::now();
    }
    // Sleep off the lead and as long again, instead of running in steps that chase the clock.
    const Picos wallNow = startEmulated + wallSince(start);
    if (machine.now() + kLead > wallNow) {
      const Picos pause = std::min(machine.now() + kLead - wallNow, 2 * kLead);
      const timespec wait{0, static_cast<long>(pause / 1000)};
      nanosleep(&wait, nullptr);
    }
  }
  // The pacing in one line: emulated time against the wall clock since the start.
  std::fprintf(stderr,
               "fgsim: %.6f s emulated in %.6f s of wall time (%.6f s slipped while the host was too slow)\n",
               static_cast<double>(machine.now() - firstEmulated) / kPicosPerSecond,
               static_cast<double>(wallSince(firstStart)) / kPicosPerSecond,
               static_cast<double>(slipped) / kPicosPerSecond);
  return kExitOk;
}

}  // namespace fgsim
