#pragma once
// The signed-in window of the benchmarks that drive their own workspace.

#include "bench_host.h"
#include "signed_in_bench.h"

using ruvo::bench::SignedInWindow;
