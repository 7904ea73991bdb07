// Writes the store of a user who has used the program for two weeks, for the
// start-up and statistics benchmarks and the real-window suite's keyboard
// walk: 25 executed runs, 100 recovery items (every fifth restored; the
// others point into a quarantine that holds nothing) and 14 days of usage
// events.
//
// usage: vantrel_bench_store DATA_FOLDER   (the folder holds no store yet)
//
// Runs and items go through the store's own API. The usage log does too, but
// the store stamps each event with the current time, so the events are then
// moved back to their days with one UPDATE on the file.

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/core/datetime.hpp"
#include "vantrel/core/texts.hpp"
#include "vantrel/core/uuid.hpp"
#include "vantrel/store/store.hpp"

namespace {

constexpr int days = 14;
constexpr int runs = 25;
constexpr int items_per_run = 4;
constexpr std::int64_t day_seconds = 86'400;
constexpr std::uint64_t mib = 1ULL << 20;

struct day_events {
  const char* type;
  int count;
};
// A working day: the program opened a few times, most opens scan, some
// scans clean up, now and then something comes back.
constexpr day_events per_day[] = {
    {"app_open", 4}, {"scan_completed", 3}, {"plan_executed", 2}, {"recovery_restored", 1}};

int fail_with(const std::string& message) {
  std::fprintf(stderr, "vantrel_bench_store: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DATA_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path data_folder = argv[1];
  if (std::filesystem::exists(data_folder / "vantrel.db")) {
    return fail_with((data_folder / "vantrel.db").string() + " exists already");
  }
  auto store = vantrel::Store::open(data_folder);
  if (!store) return fail_with(store.error().message);
  if (auto settings = store->load_settings(); !settings) return fail_with(settings.error().message);

  const vantrel::date_time now = vantrel::utc_now();
  const std::string quarantine = (data_folder / "quarantine").string();
  for (int r = 0; r < runs; ++r) {
    // Spread over the fortnight, newest first.
    const vantrel::date_time executed{.seconds = now.seconds - r * days * day_seconds / runs,
                                      .nanos = 0};
    vantrel::ExecutionRun run{
        .id = vantrel::new_uuid_v4(),
        .planId = vantrel::new_uuid_v4(),
        .mode = r % 5 == 0 ? vantrel::ScanMode::demo : vantrel::ScanMode::focused,
        .executedAt = executed,
        .summary = vantrel::translate_with("en", "execution.moved",
                                           {{"count", std::to_string(items_per_run)}}),
        .reclaimedBytes = 0,
        .itemCount = items_per_run};
    for (int i = 0; i < items_per_run; ++i) {
      const int n = r * items_per_run + i;
      const std::string name = "project-" + std::to_string(n) + "/node_modules";
      const std::string id = vantrel::new_uuid_v4();
      const std::uint64_t size = (40 + static_cast<std::uint64_t>(n) * 7) * mib;
      run.reclaimedBytes += size;
      const vantrel::RecoveryItem item{
          .id = id,
          .sourceRunId = run.id,
          .displayName = "node_modules",
          .originalPath = "/home/user/Developer/" + name,
          .quarantinePath = quarantine + "/" + run.id + "/" + id + "-node_modules",
          .sizeBytes = size,
          .deletedAt = executed,
          .expiresAt = vantrel::date_time{.seconds = executed.seconds + 14 * day_seconds},
          .restoredAt = n % 5 == 0
                            ? std::optional(vantrel::date_time{.seconds = executed.seconds + 3600})
                            : std::nullopt,
          .restorable = true};
      if (auto saved = store->upsert_recovery_item(item); !saved) {
        return fail_with(saved.error().message);
      }
    }
    if (auto saved = store->save_run(run); !saved) return fail_with(saved.error().message);
  }

  for (int day = 0; day < days; ++day) {
    for (const auto& [type, count] : per_day) {
      for (int i = 0; i < count; ++i) {
        const std::int64_t bytes = type == std::string_view("plan_executed") ? 512 * mib : 0;
        if (auto recorded = store->record_usage_event(type, bytes); !recorded) {
          return fail_with(recorded.error().message);
        }
      }
    }
  }
  // Events were written day by day, oldest day last; each day's block of
  // events moves back by its day number.
  constexpr int events_per_day = [] {
    int n = 0;
    for (const auto& e : per_day) n += e.count;
    return n;
  }();
  const std::string backdate =
      "UPDATE usage_events SET created_at = datetime(created_at, '-' || ((id - (SELECT MIN(id) "
      "FROM usage_events)) / "
      + std::to_string(events_per_day) + ") || ' day')";
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(store->db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, backdate.c_str(), nullptr, nullptr, nullptr);
  const std::string message = sqlite3_errmsg(db);
  sqlite3_close_v2(db);
  if (rc != SQLITE_OK) return fail_with(message);

  std::printf("%d runs, %d recovery items, %d days of usage events in %s\n", runs,
              runs * items_per_run, days, store->db_path.c_str());
  return 0;
}
