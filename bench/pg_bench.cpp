// Throughput of the unit of work: C client coroutines, each running one
// transaction after another of three parameterised commands (the same three
// that bench/pg_bench.sh gives pgbench), for a fixed time against the server
// named by VELMORA_BENCH_PG. The tables come from pg_bench.sh.
//
//   VELMORA_BENCH_PG       connection string (required)
//   VELMORA_BENCH_SECONDS  measured time per run (default 10)
//   VELMORA_BENCH_THREADS  threads running the io_context (default 2)
//
// The "tps" counter is committed transactions per second, measured after
// every client has opened its connection and committed once.

#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/async/spawn.hpp"
#include "platform/logging/logger.hpp"
#include "shared/infrastructure/db/db_context.hpp"
#include "shared/infrastructure/db/sql.hpp"

namespace {

namespace asio = boost::asio;
namespace db = quorvex::shared::infrastructure::database;
using Clock = std::chrono::steady_clock;

// All three commands are queued on one Sql and executed together by ExecuteAsync. They share
// @delta, so the account and the teller change by the same amount that history records.
constexpr char kUpdateAccount[] =
    "UPDATE bench_account SET balance = balance + @delta WHERE id = @id";
constexpr char kInsertHistory[] =
    "INSERT INTO bench_history (account, teller, delta) "
    "VALUES (@id, @tid, @delta)";
constexpr char kUpdateTeller[] =
    "UPDATE bench_teller SET balance = balance + @delta WHERE id = @tid";
// These are the upper ends of the inclusive id ranges 1..kAccounts and 1..kTellers that
// Transaction draws from.
constexpr int kAccounts = 100000;
constexpr int kTellers = 1000;

// An unset or empty variable gives the fallback. Otherwise atoi is used, so text with no leading
// digits gives 0.
int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text == nullptr || *text == '\0' ? fallback : std::atoi(text);
}

// One Run is shared by every client of one iteration and by their completion handlers. The
// counters are atomic because the clients run on several io threads. `deadline` is set before the
// timed clients are spawned.
struct Run {
  explicit Run(db::MasterDbContext& c) : context(c) {}
  db::MasterDbContext& context;
  Clock::time_point deadline;
  std::atomic<long> committed{0};
  std::atomic<bool> failed{false};
};

asio::awaitable<void> Transaction(db::MasterDbContext& context,
                                  std::mt19937& random) {
  std::uniform_int_distribution<int> account(1, kAccounts);
  std::uniform_int_distribution<int> teller(1, kTellers);
  // Each transaction moves an inclusive random amount between -5000 and 5000.
  std::uniform_int_distribution<int> delta(-5000, 5000);
  const int id = account(random);
  const int tid = teller(random);
  const int amount = delta(random);
  db::Sql sql = db::Sql::ForWrite(context, quorvex::logging::Logger());
  sql.Command(kUpdateAccount)
      .AddParameters(
          {db::Parameter("@delta", amount), db::Parameter("@id", id)});
  sql.Command(kInsertHistory)
      .AddParameters({db::Parameter("@id", id), db::Parameter("@tid", tid),
                      db::Parameter("@delta", amount)});
  sql.Command(kUpdateTeller)
      .AddParameters(
          {db::Parameter("@delta", amount), db::Parameter("@tid", tid)});
  co_await sql.ExecuteAsync();
}

// One transaction to open the client's connection, then as many as fit
// before the deadline.
asio::awaitable<void> Client(std::shared_ptr<Run> run, unsigned seed,
                             bool timed) {
  // Both phases seed a client with the same value, so its timed run starts with the same draws as
  // its warm-up transaction.
  std::mt19937 random(seed);
  // The do-while always runs at least one transaction. The warm-up runs exactly one and counts
  // none. A timed transaction that started before the deadline is counted even if it ends after
  // it.
  do {
    co_await Transaction(run->context, random);
    if (timed) ++run->committed;
  } while (timed && Clock::now() < run->deadline);
}

// The calling thread plus threads-1 workers run io until it has no work left, which is when every
// spawned client has finished. restart() lets the same io_context run the second phase, because
// run() returns at once on a stopped context.
void Serve(asio::io_context& io, int threads) {
  std::vector<std::thread> workers;
  for (int i = 1; i < threads; ++i) workers.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& worker : workers) worker.join();
  io.restart();
}

void BM_UnitOfWork(benchmark::State& state) {
  const char* connection = std::getenv("VELMORA_BENCH_PG");
  if (connection == nullptr) {
    state.SkipWithError("VELMORA_BENCH_PG is not set");
    return;
  }
  const int clients = static_cast<int>(state.range(0));
  const int seconds = EnvInt("VELMORA_BENCH_SECONDS", 10);
  const int threads = EnvInt("VELMORA_BENCH_THREADS", 2);
  for (auto _ : state) {
    asio::io_context io;
    // The connection string gets a Maximum Pool Size equal to the client count.
    db::MasterDbContext context(
        {io.get_executor()},
        std::string(connection) +
            ";Maximum Pool Size=" + std::to_string(clients),
        quorvex::logging::Logger());
    auto run = std::make_shared<Run>(context);
    // Spawns every client and then blocks in Serve until all of them finish.
    auto spawn = [&](bool timed) {
      for (int i = 0; i < clients; ++i) {
        quorvex::async::Spawn(
            io.get_executor(),
            Client(run, static_cast<unsigned>(i) * 7919u + 1, timed),
            [run](std::exception_ptr error) {
              try {
                std::rethrow_exception(error);
              } catch (const std::exception& e) {
                // exchange lets only the first failure print its message; later failures only
                // leave the flag set.
                if (!run->failed.exchange(true)) {
                  std::fprintf(stderr, "%s\n", e.what());
                }
              }
            });
      }
      Serve(io, threads);
    };
    // The warm-up phase opens the connections before `start`, so that cost is not timed.
    spawn(false);
    Clock::time_point start = Clock::now();
    run->deadline = start + std::chrono::seconds(seconds);
    spawn(true);
    // `elapsed` includes the time after the deadline while the last transactions finish. For
    // example, 50000 commits over 10.2 s give about 4902 tps.
    double elapsed =
        std::chrono::duration<double>(Clock::now() - start).count();
    if (run->failed) {
      state.SkipWithError("a transaction failed");
      return;
    }
    state.counters["tps"] = static_cast<double>(run->committed) / elapsed;
  }
}

// Each client count runs once, on real time, because the work happens on io threads.
BENCHMARK(BM_UnitOfWork)
    ->ArgName("clients")
    ->Arg(8)
    ->Arg(32)
    ->Arg(64)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
