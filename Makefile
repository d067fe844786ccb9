# The two commands a new user needs: `make run` and `make check`.
BUILD      ?= build
SANBUILD   ?= build-sanitize
WINBUILD   ?= build-win32
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build run demo check package package-check sanitize bench win32 clean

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

# A first look: the program in a folder of its own, demo/, with 1,000 made-up
# people (made once; delete demo/ for a fresh start).
demo: build
	@mkdir -p demo
	@[ -f demo/PEOPLE.sqlite ] || ./$(BUILD)/bench/people/qm_generate_people 1000 demo/PEOPLE.sqlite
	@./$(BUILD)/app/quillmere demo

check: build win32
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory package-check

# The Debian packages quillmere, libtabulon1 and libtabulon-dev, in $(BUILD).
package: build
	@cd $(BUILD) && cpack -G DEB

# Builds the packages and tries them unpacked in a scratch folder.
package-check: build
	@bash scripts/check-packages $(BUILD)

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
