# make        builds build/FSBPROBE.COM and build/fsbcheck (the Linux board check)
# make run    builds it and shows in DOSBox what a user at the prompt sees
# make test   every test layer: host unit tests, the .COM in an emulator,
#             DOSBox, fsbcheck over a real Linux in QEMU, the release, and
#             short fuzz runs
# make dist   the release: build/dist/FSBPROBE.ZIP and FSBPROBE.IMG, and
#             fsbcheck (static) with its man page
# make fsbcheck  the board check alone, as build/fsbcheck
# make install   fsbcheck and its man page under $(DESTDIR)$(PREFIX)
# make fuzz   the fuzz targets, FUZZ_SECONDS each
SHELL := /bin/bash
BUILD := build
COM := $(BUILD)/FSBPROBE.COM
SIZE_LIMIT := 4096
# One version for every program and document of the release: the
# programs take it from the header made of VERSION (version.h), which the
# compiler's own dependency files tie to every object that includes it.
VERSION := $(shell tr -d ' \r\n' < VERSION)
NPROC := $(shell nproc)

DOS_CXX := g++
DOS_CXXFLAGS := -m16 -march=i386 -std=c++20 -Oz -ffreestanding -fno-exceptions -fno-rtti \
	-fno-pic -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector \
	-fomit-frame-pointer -fno-threadsafe-statics -fno-tree-loop-distribute-patterns \
	-mregparm=3 -mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections \
	-malign-data=abi -fno-tree-dominator-opts -fno-if-conversion -flto -Wall -Wextra -Werror -I. -I$(BUILD) -MMD -MP
DOS_LDFLAGS := -m16 -nostdlib -static -no-pie -Wl,--build-id=none -Wl,--gc-sections -Wl,--no-warn-rwx-segments \
	-T platform/dos/com.ld

SYSTEM_SRC := $(shell cat system.sources)
DOS_SRC := platform/dos/ports.cpp platform/dos/cpu.cpp platform/dos/services.cpp platform/dos/runtime.cpp \
	platform/dos/string.cpp

DOS_OBJ := $(BUILD)/dos/crt0.o $(patsubst %.cpp,$(BUILD)/dos/%.o,$(SYSTEM_SRC) $(DOS_SRC))

# The probe over the simulated board of platform/board/, which drives no
# port: FSBSIM.COM, shipped for testing batch files, and for the DOS tests
# FSBTEST.COM (byte 6 from its arguments, 00 without) and FSBT133.COM (01
# without). With them a screen reader for the tests, never shipped. Same
# toolchain, start-up and linker script.
FSBSIM := $(BUILD)/FSBSIM.COM
FSBTEST := $(BUILD)/FSBTEST.COM
FSBT133 := $(BUILD)/FSBT133.COM
SCREEN := $(BUILD)/SCREEN.COM
TEST_COMS := $(FSBTEST) $(FSBT133) $(SCREEN)

.PHONY: all run test dist clean deps-build deps-run deps-test deps-dist test-programs fsbcheck install
all: deps-build $(COM) $(FSBSIM) fsbcheck

BUILD_PACKAGES := g++ g++-multilib binutils make cmake ninja-build nlohmann-json3-dev
RUN_PACKAGES := $(BUILD_PACKAGES) dosbox
DIST_PACKAGES := $(BUILD_PACKAGES) git zip mtools
TEST_PACKAGES := $(sort $(RUN_PACKAGES) $(DIST_PACKAGES) pkg-config libgtest-dev libunicorn-dev \
	clang libclang-rt-dev unzip file qemu-system-x86 busybox-static xz-utils \
	dpkg-dev meson libglib2.0-dev libpixman-1-dev libfdt-dev i2c-tools man-db groff-base python3)

# For the set-up tools' test: what make test needs, and where its caches lie.
.PHONY: print-test-packages print-caches
print-test-packages:
	@echo $(TEST_PACKAGES)
print-caches:
	@echo $(KERNEL_CACHE) $(QEMU_CACHE)
deps-build:
	@tools/require-packages "to build FSBPROBE.COM" $(BUILD_PACKAGES)
deps-run:
	@tools/require-packages "to build FSBPROBE.COM and run it in DOSBox" $(RUN_PACKAGES)
deps-dist:
	@tools/require-packages "to build the release" $(DIST_PACKAGES)
deps-test:
	@tools/require-packages "for the tests" $(TEST_PACKAGES)

run: deps-run $(COM) $(FSBSIM) $(SCREEN)
	@tools/show-in-dosbox $(BUILD)

# fsbcheck: the probe's own code over the simulated PC, fed with a board's
# Linux dumps. A Linux program; not part of the DOS release.
# CHECK_CMAKE_ARGS: more for its configuration (a test that only needs it
# built asks for an unoptimised one).
CHECK := $(BUILD)/check
CHECK_CMAKE_ARGS ?=
fsbcheck: deps-build
	@tools/cmake-build $(CHECK) $(NPROC) fsbcheck -- -DFSBPROBE_CHECK_ONLY=ON $(CHECK_CMAKE_ARGS)
	@cp $(CHECK)/fsbcheck $(BUILD)/fsbcheck
	@echo "fsbcheck: $(BUILD)/fsbcheck"

# fsbcheck and its man page, where Linux looks for them.
PREFIX ?= /usr/local
DESTDIR ?=
install: fsbcheck
	@install -D -m 755 $(BUILD)/fsbcheck $(DESTDIR)$(PREFIX)/bin/fsbcheck
	@mkdir -p $(DESTDIR)$(PREFIX)/share/man/man1
	@release/man-page $(VERSION) > $(DESTDIR)$(PREFIX)/share/man/man1/fsbcheck.1
	@chmod 644 $(DESTDIR)$(PREFIX)/share/man/man1/fsbcheck.1
	@echo "installed: $(DESTDIR)$(PREFIX)/bin/fsbcheck, $(DESTDIR)$(PREFIX)/share/man/man1/fsbcheck.1"

# The release, from the committed sources and the programs built here;
# fsbcheck in it is linked statically, to run on any Linux x86-64.
DIST := $(BUILD)/dist
STATIC_CHECK := $(BUILD)/static
dist: deps-dist $(COM) $(FSBSIM) static-fsbcheck
	@release/make-dist $(COM) $(FSBSIM) $(STATIC_CHECK)/fsbcheck $(DIST)
.PHONY: static-fsbcheck
static-fsbcheck: deps-build
	@tools/build-static-fsbcheck $(STATIC_CHECK) $(NPROC)

# make test builds what it tests side by side (the DOS programs, the
# release with its static fsbcheck, the host build, the fuzz build, the
# kernel for the VM), and starts each layer of tests as soon as what it
# tests is built: the scripts over the programs, the release and the
# kernel (tests/CMakeLists.txt, ctest's label "scripts") while the test
# programs are still being compiled, the fuzz targets when their build is
# done, the host build's own tests last. -k: one layer that fails stops
# none of the others.
# The host and fuzz builds run niced (BEHIND) there: the static fsbcheck,
# which the VM and the release's tests wait for, comes first.
HOST := $(BUILD)/host
BEHIND ?=
HOST_CMAKE_ARGS := -DFSBPROBE_COM=$(abspath $(COM))
.PHONY: host-configure host-build
host-configure: deps-test
	@tools/cmake-build --configure $(HOST) -- $(HOST_CMAKE_ARGS)
host-build: host-configure $(COM)
	@$(BEHIND) tools/cmake-build $(HOST) $(NPROC) -- $(HOST_CMAKE_ARGS)
	@echo "host build: $(HOST)"
# Debian's kernel for fsbcheck's test over a real Linux, unpacked, not
# installed, in a cache that outlives the clone; build/linux-kernel names
# the folder of the one the test boots.
KERNEL_CACHE ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/fsbprobe/linux
.PHONY: test-kernel
test-kernel: deps-test
	@mkdir -p $(BUILD)
	@tools/fetch-kernel $(KERNEL_CACHE) > $(BUILD)/linux-kernel.tmp && mv $(BUILD)/linux-kernel.tmp $(BUILD)/linux-kernel
# QEMU with the board's SMBus controller (tests/qemu/smbus-1563.c), built
# from Debian's qemu source once per machine into the same cache;
# build/qemu-system names the emulator.
QEMU_CACHE ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/fsbprobe/qemu
.PHONY: test-qemu
test-qemu: deps-test
	@mkdir -p $(BUILD)
	@tools/build-qemu $(QEMU_CACHE) tests/qemu/smbus-1563.c > $(BUILD)/qemu-system.tmp && \
		mv $(BUILD)/qemu-system.tmp $(BUILD)/qemu-system
.PHONY: test-scripts test-ctest
test: deps-test
	@$(MAKE) --no-print-directory -k -j8 --output-sync=target test-scripts test-ctest test-fuzz \
		BEHIND="nice -n 10"
test-scripts: host-configure $(COM) test-programs dist test-kernel test-qemu
	cd $(HOST)/tests && ctest --output-on-failure --no-tests=error -L scripts -j$(NPROC)
test-ctest: host-build test-programs dist
	cd $(HOST) && ctest --output-on-failure --no-tests=error -LE scripts -j$(NPROC)

# The fuzz targets, built by clang with libFuzzer and the sanitizers: the
# chipset's answers, DOS's memory, the host build against the shipped .COM,
# and fsbcheck's whole check. make fuzz runs them one after another,
# FUZZ_SECONDS each on every core; make test runs them side by side,
# TEST_FUZZ_SECONDS each, sharing the cores.
FUZZ := $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := 4
TEST_FUZZ_SECONDS := 8
FUZZ_WORKERS ?= $(NPROC)
FUZZ_PARALLEL ?= 1
.PHONY: fuzz fuzz-build test-fuzz fuzz-run
fuzz-build: deps-test $(COM)
	@CXX=clang++ $(BEHIND) tools/cmake-build $(FUZZ) $(NPROC) -- -DFSBPROBE_FUZZ=ON -DFSBPROBE_COM=$(abspath $(COM))
	@echo "fuzz build: $(FUZZ)"
fuzz: fuzz-build
	@$(MAKE) --no-print-directory fuzz-run
# It fails when ctest does, when any target's summary line says other
# than "nothing broke", and when a target of FUZZ_NAMES says nothing (it
# was not built or not registered).
FUZZ_NAMES ?= chipset dos diff check
fuzz-run:
	@rm -f $(FUZZ)/fuzz-summary.txt
	@cd $(FUZZ) && FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_WORKERS=$(FUZZ_WORKERS) \
	 ctest --output-on-failure -j$(FUZZ_PARALLEL); status=$$?; cat fuzz-summary.txt 2>/dev/null; \
	 if [ ! -s fuzz-summary.txt ] || grep -qv ': nothing broke$$' fuzz-summary.txt; then status=1; fi; \
	 for t in $(FUZZ_NAMES); do \
	   if [ "$$(grep -c "^fuzz.$$t: .*: nothing broke$$" fuzz-summary.txt 2>/dev/null)" != 1 ]; then \
	     echo "fuzz.$$t: no summary that says nothing broke: the target did not run"; status=1; fi; \
	 done; exit $$status
# make test's smoke runs: a fixed number of cases from a fixed seed for
# each target, about 8 s each on this machine, so that a loaded machine
# takes longer but does the same work.
TEST_FUZZ_RUNS := FUZZ_RUNS_chipset=20000 FUZZ_RUNS_dos=100000 FUZZ_RUNS_diff=300 FUZZ_RUNS_check=4000
test-fuzz: fuzz-build
	@$(TEST_FUZZ_RUNS) $(MAKE) --no-print-directory fuzz-run FUZZ_PARALLEL=$$(( $(FUZZ_TARGETS) + 1 ))

$(BUILD)/dos/crt0.o: platform/dos/crt0.S Makefile
	@mkdir -p $(dir $@)
	@echo "  AS   $<"
	@$(DOS_CXX) -m16 -march=i386 -c $< -o $@

$(BUILD)/version.h: VERSION
	@mkdir -p $(dir $@)
	@tools/version-header VERSION $@

$(BUILD)/dos/%.o: %.cpp Makefile | $(BUILD)/version.h
	@mkdir -p $(dir $@)
	@echo "  CXX  $<"
	@$(DOS_CXX) $(DOS_CXXFLAGS) -c $< -o $@

$(BUILD)/fsbprobe.elf: $(DOS_OBJ) platform/dos/com.ld
	@echo "  LD   $@"
	@$(DOS_CXX) $(DOS_CXXFLAGS) $(DOS_LDFLAGS) -Wl,-Map,$(BUILD)/fsbprobe.map -o $@ $(DOS_OBJ)

$(COM): $(BUILD)/fsbprobe.elf
	@objcopy -O binary $< $@
	@size=$$(stat -c %s $@); echo "FSBPROBE.COM: $$size bytes, $$(( $(SIZE_LIMIT) - size )) left of $(SIZE_LIMIT)"; \
	if [ $$size -gt $(SIZE_LIMIT) ]; then echo "FSBPROBE.COM is over $(SIZE_LIMIT) bytes" >&2; rm -f $@; exit 1; fi

# The board programs: the system's code with main renamed (their own front
# end comes first), the DOS platform less its ports, the board.
BOARD_OBJ := $(BUILD)/dos/crt0.o $(BUILD)/dos/board/probe/main.o \
	$(patsubst %.cpp,$(BUILD)/dos/%.o,$(filter-out probe/main.cpp,$(SYSTEM_SRC)) \
	$(filter-out platform/dos/ports.cpp,$(DOS_SRC)) platform/board/ports.cpp platform/board/tail.cpp)
SCREEN_OBJ := $(BUILD)/dos/crt0.o $(BUILD)/dos/tests/dosbox/screen.o \
	$(patsubst %.cpp,$(BUILD)/dos/%.o,$(filter-out platform/dos/ports.cpp,$(DOS_SRC)))

$(BUILD)/dos/board/probe/main.o: probe/main.cpp Makefile | $(BUILD)/version.h
	@mkdir -p $(dir $@)
	@echo "  CXX  $< (as fsbprobe_main)"
	@$(DOS_CXX) $(DOS_CXXFLAGS) -Dmain=fsbprobe_main -c $< -o $@
$(BUILD)/dos/tests/dosbox/fsbtest_133.o: tests/dosbox/fsbtest.cpp Makefile | $(BUILD)/version.h
	@mkdir -p $(dir $@)
	@echo "  CXX  $< (byte 6 01)"
	@$(DOS_CXX) $(DOS_CXXFLAGS) -DFSBTEST_FSB=0x01 -c $< -o $@

$(BUILD)/%.elf: platform/dos/com.ld
	@echo "  LD   $@"
	@$(DOS_CXX) $(DOS_CXXFLAGS) $(DOS_LDFLAGS) -o $@ $(filter %.o,$^)

$(BUILD)/fsbsim.elf: $(BUILD)/dos/platform/board/fsbsim.o $(BOARD_OBJ)
$(BUILD)/fsbtest.elf: $(BUILD)/dos/tests/dosbox/fsbtest.o $(BOARD_OBJ)
$(BUILD)/fsbt133.elf: $(BUILD)/dos/tests/dosbox/fsbtest_133.o $(BOARD_OBJ)
$(BUILD)/screen.elf: $(SCREEN_OBJ)

$(FSBSIM): $(BUILD)/fsbsim.elf
	@objcopy -O binary $< $@
$(FSBTEST): $(BUILD)/fsbtest.elf
	@objcopy -O binary $< $@
$(FSBT133): $(BUILD)/fsbt133.elf
	@objcopy -O binary $< $@
$(SCREEN): $(BUILD)/screen.elf
	@objcopy -O binary $< $@

test-programs: $(FSBSIM) $(TEST_COMS)

# What each object was built from, as the compiler found it.
-include $(shell find $(BUILD)/dos -name '*.d' 2>/dev/null)

clean:
	rm -rf $(BUILD)
