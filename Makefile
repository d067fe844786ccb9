# The two commands a new user needs: `make run` and `make check`.
BUILD      ?= build
SANBUILD   ?= build-sanitize
WINBUILD   ?= build-win32
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build run check sanitize bench win32 clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Starts the program in this folder: the data file PEOPLE.sqlite and the
# settings file quillmere.INI live in the working directory.
run: build
	@cd $(CURDIR) && ./$(BUILD)/app/quillmere

check: build win32
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	@cmake -S . -B $(SANBUILD) -G Ninja -DQM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(SANBUILD) -j $(JOBS)
	@cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

bench: build
	@bash bench/run

win32: deps
	@bash scripts/build-win32 $(WINBUILD)

clean:
	rm -rf $(BUILD) $(SANBUILD) $(WINBUILD)
