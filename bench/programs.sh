# Sourced by the benchmarks from the project root: sets $bin to the folder
# of the programs to measure, $BENCH_BIN when given, else a fresh release
# build.
if [ -n "${BENCH_BIN:-}" ]; then
  bin=$BENCH_BIN
else
  cmake --workflow --preset release >/dev/null
  bin=$PWD/build/release/bin
fi
