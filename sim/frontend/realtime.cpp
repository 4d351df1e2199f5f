#include "frontend/realtime.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "frontend/panel_image.h"
#include "frontend/pty.h"

namespace fgsim {

namespace {

constexpr Picos kSlice = fromMillis(10);    // emulated time per step of the loop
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
    if (SDL_Init(SDL_INIT_VIDEO) != 0) throw std::runtime_error(std::string("SDL_Init: ") + SDL_GetError());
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

  void show(const Board& board) {
    const auto image = panelImage(board.screen(), board.backlightOn(), 1);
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

 private:
  int screenX(int x) const { return std::clamp(x / scale_, 0, kScreenWidth - 1); }
  int screenY(int y) const { return std::clamp(y / scale_, 0, kScreenHeight - 1); }

  int scale_;
  bool fingerDown_ = false;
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

  Board& board = machine.board();
  std::string serialIn;
  Picos lineFreeAt = 0;
  auto start = std::chrono::steady_clock::now();
  Picos startEmulated = machine.now();
  auto lastFrame = std::chrono::steady_clock::now() - std::chrono::milliseconds(kFrameMillis);
  while (!interrupted) {
    if (window && !window->poll(board, serialIn)) break;
    if (pty) serialIn += pty->read();
    if (!serialIn.empty() && machine.now() >= lineFreeAt) {
      lineFreeAt = board.sendSerial(serialIn);
      serialIn.clear();
    }
    const Picos due = startEmulated + wallSince(start);
    if (due > machine.now() + kMaxLag) {
      start = std::chrono::steady_clock::now();
      startEmulated = machine.now();
    }
    if (due > machine.now() && !machine.runUntil(std::min(due, machine.now() + kSlice))) {
      std::fputs(machine.faultReport().c_str(), stderr);
      return 3;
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
    const auto nowWall = std::chrono::steady_clock::now();
    if (window && nowWall - lastFrame >= std::chrono::milliseconds(kFrameMillis)) {
      window->show(board);
      lastFrame = nowWall;
    }
    if (machine.now() >= startEmulated + wallSince(start)) usleep(1000);
  }
  return 0;
}

}  // namespace fgsim
