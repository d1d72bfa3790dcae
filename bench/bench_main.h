#pragma once

#include "support/test_profile.h"

#include <benchmark/benchmark.h>

// The main of a benchmark program: an application first (the store's jobs
// and the screens need its event loop), then Google Benchmark's own flags.
inline int runBenchmarks(int argc, char **argv)
{
    ensureApplication();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
