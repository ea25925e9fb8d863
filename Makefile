# Velmora: the two set-up commands are `make run` and `make test`.
PIC ?= examples/sample.png
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: run test deps build build-asan bench install clean

run: deps build
	./build/velmora "$(PIC)"

test: deps build build-asan
	ctest --test-dir build --output-on-failure -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) -L unit
	bash tests/cli/run.sh
	bash tests/cli/faults.sh
	bash tests/cli/batch_faults.sh
	bash tests/cli/artwork.sh
	bash tests/fuzz/run.sh
	bash tests/e2e/run.sh
	bash tests/e2e/mask_fill.sh
	bash tests/e2e/failures.sh
	bash tests/e2e/queued_keys.sh
	bash tests/e2e/batch_vs_editor.sh
	bash tests/e2e/mame_cartridge.sh
	bash tests/e2e/mame_cartridge.sh --quality
	bash tests/e2e/mame_cartridge.sh --auto-sprites 16
	bash tests/e2e/mame_cartridge.sh --quality --auto-sprites 16
	bash tests/e2e/mame_two_frames.sh
	bash tests/e2e/mame_two_frames.sh --auto-sprites 16
	bash tests/e2e/mame_snapshot.sh
	bash tests/e2e/mame_slideshow.sh
	bash tests/e2e/mame_exports.sh
	bash tests/e2e/auto_sprites.sh
	bash tests/e2e/detail_mask.sh
	bash tests/e2e/settings.sh
	bash tests/e2e/status_line.sh

deps:
	@bash tools/install-deps.sh

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build -j $(JOBS)

build-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_WITH_BENCH=OFF >/dev/null
	cmake --build build-asan -j $(JOBS)

install: build
	cmake --install build --prefix "$(PREFIX)"

bench: deps build
	./build/velmora_bench

clean:
	rm -rf build build-asan build-fuzz
