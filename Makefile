# The two entry points: `make run` (REPO=path opens that repository) and `make test`. Both install missing
# Debian packages first.
JOBS    ?= $(shell nproc)
RELEASE ?= build/release
ASAN    ?= build/asan

.PHONY: setup build run test ci-time bench fuzz clean

setup:
	@bash scripts/setup.sh

build: setup
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(RELEASE) -j $(JOBS)

run: build
	bash scripts/run-app.sh $(RELEASE)/fernquill $(if $(REPO),"$(REPO)")

test: setup
	bash scripts/peers.sh
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFQ_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)
	bash scripts/run-tests.sh $(ASAN)

# `make test` from a clean clone of HEAD on two cores without ccache, timed.
ci-time: setup
	bash scripts/ci-time.sh

bench: setup
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFQ_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	bash scripts/bench.sh build/bench

fuzz: setup
	bash scripts/fuzz.sh

clean:
	rm -rf build
