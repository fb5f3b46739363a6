/*
 * Runs the PPM benchmark and then always exits with status 0.
 */
#include "bench/bench.h"

int main() {
  qiz::RunPpmBench();
  return 0;
}
