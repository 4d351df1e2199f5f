# User targets. The work is done by CMake in two configurations:
#   $(BUILD_DIR)/target  cross build of the firmware (artefacts copied to $(BUILD_DIR)/fgen.*)
#   $(BUILD_DIR)/host    host build: unit tests, fgsim, generators
BUILD_DIR ?= build
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
ELF       := $(BUILD_DIR)/fgen.elf
FGSIM     := $(BUILD_DIR)/fgsim

.PHONY: all firmware host sim test run bench flash flash-openocd clean bootstrap

all: firmware sim

bootstrap:
	@bash scripts/bootstrap.sh

firmware: bootstrap
	@cmake -S . -B $(BUILD_DIR)/target -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DFGEN_OUT_DIR=$(abspath $(BUILD_DIR)) >/dev/null
	@cmake --build $(BUILD_DIR)/target -j $(JOBS)

$(BUILD_DIR)/host/CMakeCache.txt: bootstrap
	@cmake -S . -B $(BUILD_DIR)/host -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DFGEN_ELF=$(abspath $(ELF)) -DFGEN_OUT_DIR=$(abspath $(BUILD_DIR)) >/dev/null

host: firmware $(BUILD_DIR)/host/CMakeCache.txt
	@cmake --build $(BUILD_DIR)/host -j $(JOBS)

sim: host

test: host
	@cd $(BUILD_DIR)/host && ctest --output-on-failure -j $(JOBS) -LE bench

bench: host
	@cd $(BUILD_DIR)/host && ctest --output-on-failure -V -L bench

run: host
	@bash scripts/run.sh $(abspath $(BUILD_DIR))

flash: firmware
	lm4flash $(BUILD_DIR)/fgen.bin

# Alternative for boards that OpenOCD drives (ICDI on the LaunchPad).
flash-openocd: firmware
	openocd -f board/ek-tm4c123gxl.cfg -c "program $(ELF) verify reset exit"

clean:
	rm -rf $(BUILD_DIR)
