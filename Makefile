# make        builds build/FSBPROBE.COM
# make run    builds it and runs it in DOSBox, as a user at the prompt sees it
# make test   every test layer: host unit tests, the .COM in an emulator, DOSBox
SHELL := /bin/bash
BUILD := build
COM := $(BUILD)/FSBPROBE.COM
SIZE_LIMIT := 2048

DOS_CXX := g++
DOS_CXXFLAGS := -m16 -march=i386 -std=c++20 -Oz -ffreestanding -fno-exceptions -fno-rtti \
	-fno-pic -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector \
	-fomit-frame-pointer -fno-threadsafe-statics -fno-tree-loop-distribute-patterns \
	-mregparm=3 -mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections \
	-flto -Wall -Wextra -Werror -I.
DOS_LDFLAGS := -m16 -nostdlib -static -no-pie -Wl,--build-id=none -Wl,--gc-sections -Wl,--no-warn-rwx-segments \
	-T platform/dos/com.ld

SYSTEM_SRC := $(shell cat system.sources)
DOS_SRC := platform/dos/ports.cpp platform/dos/cpu.cpp platform/dos/services.cpp platform/dos/runtime.cpp \
	platform/dos/string.cpp

DOS_OBJ := $(BUILD)/dos/crt0.o $(patsubst %.cpp,$(BUILD)/dos/%.o,$(SYSTEM_SRC) $(DOS_SRC))

.PHONY: all run test clean deps-build deps-test test-programs
all: deps-build $(COM)

BUILD_PACKAGES := g++ g++-multilib binutils make
TEST_PACKAGES := $(BUILD_PACKAGES) cmake pkg-config libgtest-dev libunicorn-dev dosbox \
	clang libclang-rt-dev

deps-build:
	@tools/require-packages $(BUILD_PACKAGES)

deps-test:
	@tools/require-packages $(TEST_PACKAGES)

run: deps-build $(COM) $(SCREEN)
	@tools/require-packages dosbox
	@tools/show-in-dosbox $(COM) $(SCREEN)

HOST := $(BUILD)/host
test: deps-test $(COM) test-programs
	cmake -S . -B $(HOST) -DFSBPROBE_COM=$(abspath $(COM)) > /dev/null
	cmake --build $(HOST) -j$$(nproc)
	cd $(HOST) && ctest --output-on-failure -j$$(nproc)
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)

# The fuzz targets, built by clang with libFuzzer and the sanitizers; each
# runs FUZZ_SECONDS (make test: TEST_FUZZ_SECONDS).
FUZZ := $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
TEST_FUZZ_SECONDS := 20
.PHONY: fuzz
fuzz: deps-test
	CXX=clang++ cmake -S . -B $(FUZZ) -DFSBPROBE_FUZZ=ON -DFUZZ_SECONDS=$(FUZZ_SECONDS) > /dev/null
	cmake --build $(FUZZ) -j$$(nproc)
	cd $(FUZZ) && ctest --output-on-failure -j2

$(BUILD)/dos/crt0.o: platform/dos/crt0.S Makefile
	@mkdir -p $(dir $@)
	@echo "  AS   $<"
	@$(DOS_CXX) -m16 -march=i386 -c $< -o $@

$(BUILD)/dos/%.o: %.cpp Makefile $(wildcard */*.h platform/*/*.h tests/*/*.h)
	@mkdir -p $(dir $@)
	@echo "  CXX  $<"
	@$(DOS_CXX) $(DOS_CXXFLAGS) -c $< -o $@

$(BUILD)/fsbprobe.elf: $(DOS_OBJ) platform/dos/com.ld
	@echo "  LD   $@"
	@$(DOS_CXX) $(DOS_CXXFLAGS) $(DOS_LDFLAGS) -Wl,-Map,$(BUILD)/fsbprobe.map -o $@ $(DOS_OBJ)

$(COM): $(BUILD)/fsbprobe.elf
	@objcopy -O binary $< $@
	@size=$$(stat -c %s $@); echo "FSBPROBE.COM: $$size bytes (limit $(SIZE_LIMIT))"; \
	if [ $$size -gt $(SIZE_LIMIT) ]; then echo "FSBPROBE.COM is over $(SIZE_LIMIT) bytes" >&2; rm -f $@; exit 1; fi

# Test programs for DOSBox, never shipped: the probe over a simulated board,
# and a screen reader. Same toolchain, start-up and linker script.
FSBTEST := $(BUILD)/FSBTEST.COM
SCREEN := $(BUILD)/SCREEN.COM
FSBTEST_OBJ := $(filter-out $(BUILD)/dos/platform/dos/ports.o,$(DOS_OBJ)) $(BUILD)/dos/tests/dosbox/board_ports.o
SCREEN_OBJ := $(BUILD)/dos/crt0.o $(BUILD)/dos/tests/dosbox/screen.o \
	$(patsubst %.cpp,$(BUILD)/dos/%.o,$(filter-out platform/dos/ports.cpp,$(DOS_SRC)))

$(BUILD)/%.elf: platform/dos/com.ld
	@echo "  LD   $@"
	@$(DOS_CXX) $(DOS_CXXFLAGS) $(DOS_LDFLAGS) -o $@ $(filter %.o,$^)

$(BUILD)/fsbtest.elf: $(FSBTEST_OBJ)
$(BUILD)/screen.elf: $(SCREEN_OBJ)

$(FSBTEST): $(BUILD)/fsbtest.elf
	@objcopy -O binary $< $@
$(SCREEN): $(BUILD)/screen.elf
	@objcopy -O binary $< $@

test-programs: $(FSBTEST) $(SCREEN)

clean:
	rm -rf $(BUILD)
