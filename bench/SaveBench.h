// SPDX-License-Identifier: Apache-2.0
// The typed save, the streaming writer and the reader's throughput against
// their baselines (SaveBench.cpp), for bench_pmi.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Pmi.h"
#include "Workload.h"

namespace zorv::bench {

// "median (p25–p75)" of `values`, each printed with `format`.
std::string medianSpread(const std::vector<double>& values, const char* format = "%.3f");

// `typed(count, first)` makes the annotations first .. first + count - 1 of
// the workload as a Document. Returns the report's markdown; `ok` is false
// where a target is missed.
std::string saveBench(const Workload& w, std::size_t annotations, std::size_t streamed, int rounds,
                      const std::function<zorv::pmi::Document(std::size_t, std::size_t)>& typed, bool& ok);

} // namespace zorv::bench
