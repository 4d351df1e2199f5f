# User targets. The work is done by CMake in two configurations:
#   $(BUILD_DIR)/target  cross build of the firmware (artefacts copied to $(BUILD_DIR)/fgen.*)
#   $(BUILD_DIR)/host    host build: unit tests, fgsim, generators
BUILD_DIR ?= build
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
ELF       := $(BUILD_DIR)/fgen.elf
BIN       := $(BUILD_DIR)/fgen.bin
# A test that hangs fails after this many seconds instead of stalling the run.
TEST_TIMEOUT ?= 300
# `make test TEST=<regex>` runs only the tests whose names match (ctest -R).
TEST ?=
MAKEFLAGS += --no-print-directory

CONFIGURE_TARGET = cmake -S . -B $(BUILD_DIR)/target -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DFGEN_OUT_DIR=$(abspath $(BUILD_DIR)) >/dev/null
CONFIGURE_HOST = cmake -S . -B $(BUILD_DIR)/host -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFGEN_ELF=$(abspath $(ELF)) -DFGEN_OUT_DIR=$(abspath $(BUILD_DIR)) >/dev/null

.PHONY: all help firmware host sim test sanitize coverage run debug bench flash flash-openocd clean bootstrap

all: firmware sim

help:
	@echo "make run            build the image and fgsim, start the virtual board (window, else the headless tour)"
	@echo "make test           build everything and run all tests (TEST=<regex> for some, TEST_TIMEOUT=<s>)"
	@echo "make firmware       cross-build the image; prints its flash and RAM use"
	@echo "make sim            build only the virtual board, $(BUILD_DIR)/fgsim"
	@echo "make host           build fgsim, the host tests and the generators without running them"
	@echo "make debug          fgsim with its gdb server and gdb-multiarch attached (window, else headless)"
	@echo "make sanitize       fgsim and its tests under ASan and UBSan in $(BUILD_DIR)/sanitize, the sim tests run"
	@echo "make coverage       every board test with coverage on: lcov summary, HTML in $(BUILD_DIR)/coverage"
	@echo "make bench          the timing benchmarks (fgsim's speed, the LCD clear)"
	@echo "make flash          write the image to a board on USB with lm4flash"
	@echo "make flash-openocd  the same through OpenOCD"
	@echo "make clean          remove $(BUILD_DIR)"
	@echo "make help           this list"
	@echo "Every target takes BUILD_DIR=<folder> (default build) and JOBS=<n>."

bootstrap:
	@bash scripts/bootstrap.sh

# The image, its module objects, the map file; prints flash and RAM use.
firmware: bootstrap
	@$(CONFIGURE_TARGET)
	@cmake --build $(BUILD_DIR)/target -j $(JOBS)

# Everything of the host: unit tests, fgsim, generators. The system tests load the image.
host: firmware
	@$(CONFIGURE_HOST)
	@cmake --build $(BUILD_DIR)/host -j $(JOBS)

# Only the virtual board, copied to $(BUILD_DIR)/fgsim.
sim: bootstrap
	@$(CONFIGURE_HOST)
	@cmake --build $(BUILD_DIR)/host -j $(JOBS) --target fgsim

# Also a JUnit report for CI: $(BUILD_DIR)/test-results.xml.
test: host
	@cd $(BUILD_DIR)/host && ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS) -LE bench $(if $(TEST),-R '$(TEST)') \
	  --output-junit $(abspath $(BUILD_DIR))/test-results.xml; status=$$?; \
	  echo "make test: JUnit report in $(BUILD_DIR)/test-results.xml"; exit $$status

# Firmware coverage under every test on the virtual board (docs/coverage-and-profile.md).
coverage: host
	@JOBS=$(JOBS) TEST_TIMEOUT=$(TEST_TIMEOUT) bash scripts/coverage.sh $(abspath $(BUILD_DIR))

# fgsim and the tests built under AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer in
# their own folder, then the tests of fgsim's areas (labels sim_*) run there; a finding fails its test.
# Unicorn itself is not instrumented; LeakSanitizer still sees its allocations (it needs no suppression).
SANITIZE_DIR := $(BUILD_DIR)/sanitize
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
sanitize: firmware
	@cmake -S . -B $(SANITIZE_DIR)/host -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFGEN_SANITIZE=ON \
	  -DFGEN_ELF=$(abspath $(ELF)) -DFGEN_OUT_DIR=$(abspath $(SANITIZE_DIR)) >/dev/null
	@$(SANITIZE_ENV) cmake --build $(SANITIZE_DIR)/host -j $(JOBS)
	@cd $(SANITIZE_DIR)/host && $(SANITIZE_ENV) ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS) \
	  -L '^sim_' -LE bench $(if $(TEST),-R '$(TEST)')

# Each measure ends with a line "fgsim_bench: table: WHAT | FIGURE | PEER"; they are gathered at the end.
bench: host
	@cd $(BUILD_DIR)/host && bash -o pipefail -c 'ctest --output-on-failure --timeout $(TEST_TIMEOUT) -V -L bench | tee bench.log'
	@echo "make bench: the figures side by side"
	@sed -n 's/^.*fgsim_bench: table: //p' $(BUILD_DIR)/host/bench.log | \
	  awk -F ' [|] ' '{ printf "  %-34s %-26s %s\n", $$1, $$2, $$3 }'

run: firmware sim
	@bash scripts/run.sh $(abspath $(BUILD_DIR))

# fgsim with its gdb server (window if a display is available, else headless) and gdb-multiarch attached.
debug: firmware sim
	@bash scripts/debug.sh $(abspath $(BUILD_DIR))

# Writes the image to a board on USB through its ICDI debugger (Debian package lm4flash).
flash: firmware
	@command -v lm4flash >/dev/null || { echo "flash: lm4flash not found; install it: apt-get install lm4flash" >&2; exit 1; }
	lm4flash $(BIN)

# The same through OpenOCD (Debian package openocd).
flash-openocd: firmware
	@command -v openocd >/dev/null || { echo "flash-openocd: openocd not found; install it: apt-get install openocd" >&2; exit 1; }
	openocd -f board/ek-tm4c123gxl.cfg -c "program $(abspath $(ELF)) verify reset exit"

clean:
	rm -rf $(BUILD_DIR)
