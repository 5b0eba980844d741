// Micro-benchmarks of reading the number of the caller's key (TextValue and its rounding),
// the step between the key and the choice of entry. It runs once per key, so it only needs
// to stay far below the millisecond a key takes end to end; these figures show by how much.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/text.h"

namespace {

using namespace quorvel;

void TextValueOf(benchmark::State& state, const char* text_bytes) {
  const rt::Text text = text_bytes;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rt::TextValue(text, rt::Site{}));
  }
}
BENCHMARK_CAPTURE(TextValueOf, choice_key, "1");
BENCHMARK_CAPTURE(TextValueOf, letter_key, "A");
BENCHMARK_CAPTURE(TextValueOf, signed_exponent, "  -12345.678E+2");
BENCHMARK_CAPTURE(TextValueOf, hexadecimal, "&H7FFF");

void ChoiceKeyToSelection(benchmark::State& state) {
  const rt::Text key = "3";
  for (auto _ : state) {
    benchmark::DoNotOptimize(rt::RoundToInt16(rt::TextValue(key, rt::Site{}), rt::Site{}));
  }
}
BENCHMARK(ChoiceKeyToSelection);

}  // namespace
