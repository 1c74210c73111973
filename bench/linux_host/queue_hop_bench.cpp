// The round trip a bridge call makes between threads: from the GLib main
// loop to the bridge's work queue and back.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <sched.h>
#include <memory>

#include "linux_host/queues/glib_main_queue.h"
#include "linux_host/queues/thread_queue.h"

namespace {

void roundTrips(benchmark::State& state) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    auto main = std::make_shared<linux_host::GLibMainQueue>(context);
    auto work = std::make_shared<linux_host::ThreadQueue>("bench.work");
    for (auto _ : state) {
        bool back = false;
        work->async([&] { main->async([&] { back = true; }); });
        while (!back) g_main_context_iteration(context, TRUE);
    }
    work.reset();
    main.reset();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

void MainToWorkAndBack(benchmark::State& state) { roundTrips(state); }
BENCHMARK(MainToWorkAndBack)->UseRealTime();

// Both threads on one CPU: what is left once no wake-up crosses CPUs.
void MainToWorkAndBackOnOneCpu(benchmark::State& state) {
    cpu_set_t before;
    sched_getaffinity(0, sizeof before, &before);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);  // the work queue's thread inherits it
    roundTrips(state);
    sched_setaffinity(0, sizeof before, &before);
}
BENCHMARK(MainToWorkAndBackOnOneCpu)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
