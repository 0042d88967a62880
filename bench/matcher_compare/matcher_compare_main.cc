// matcher_compare: the scan engine's two forms of its SignatureMatcher, its own search and the
// Hyperscan one, over the files of a folder, one thread, with the verdicts compared
// file by file.
//
//   matcher_compare [--repeat N] --db KVVirusDB.dat FOLDER
//       Walks FOLDER once, then runs each row over the list (N times, the fastest kept) and prints
//       one line per row: the row's name, seconds, MB/s, files reported infected and the files
//       whose verdict (result and virus id) differs from the own form's MatchFile row.
//   matcher_compare --check [FILES]
//       The exactness check: small random signature tables (short patterns, zero bytes, patterns
//       ending in zeros, repeated patterns, type masks) and files around the 16 KiB chunk borders,
//       each decided by the literal chunk loop and by both forms, whole and in random pieces.
//       Exit 1 on the first difference.
//
// A benchmark tool: it calls POSIX directly.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path.h"
#include "platform/text.h"
#include "scan_engine/chunk_loop_oracle.h"
#include "scan_engine/file_type_classes.h"
#include "scan_engine/signature_database.h"
#include "scan_engine/signature_matcher.h"

namespace kolvar {
namespace {

constexpr size_t kReadSize = 16 * kMatchChunkSize;  // the engine's read size with pacing off

struct Verdict {
  int result = 0;
  uint32_t id = 0;
  bool operator==(const Verdict&) const = default;
};

MatcherOptions Form(FastForm form) {
  MatcherOptions options;
  options.fast_form = form;
  return options;
}

// ---- The benchmark over a folder ----

struct Entry {
  std::string host;
  std::u16string folder, name;  // device path, as the engine is given it
  uint64_t size = 0;
};

std::vector<Entry>* g_entries = nullptr;

int Collect(const char* path, const struct stat* info, int type, struct FTW* /*where*/) {
  if (type != FTW_F || !S_ISREG(info->st_mode) || info->st_size == 0) return 0;
  std::u16string device;
  if (!platform::DevicePathFromHost(path, &device)) return 0;
  const size_t cut = device.rfind(u'\\');
  Entry e;
  e.host = path;
  e.folder = device.substr(0, cut);
  e.name = device.substr(cut + 1);
  e.size = static_cast<uint64_t>(info->st_size);
  g_entries->push_back(std::move(e));
  return 0;
}

// Reads a file with kReadSize reads into one buffer, as the stream rows do; returns the bytes.
uint64_t ReadStream(const char* path, uint8_t* buffer) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  uint64_t total = 0;
  for (ssize_t got; (got = read(fd, buffer, kReadSize)) > 0;) total += static_cast<uint64_t>(got);
  close(fd);
  return total;
}

int Bench(const std::string& db_path, const char* folder, int repeat) {
  std::u16string db;
  if (!platform::DevicePathFromHost(db_path, &db)) {
    std::fprintf(stderr, "matcher_compare: %s: not a path below the device root\n",
                 db_path.c_str());
    return 2;
  }
  SignatureDatabase database;
  if (!database.Load(db) || !database.report().usable()) {
    std::fprintf(stderr, "matcher_compare: cannot load %s\n", db_path.c_str());
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  auto t0 = Clock::now();
  SignatureMatcher own;
  if (!own.Build(database.records(), Form(FastForm::kNever))) {
    std::fprintf(stderr, "matcher_compare: the engine's matcher cannot be built\n");
    return 2;
  }
  const double own_build = std::chrono::duration<double>(Clock::now() - t0).count();
  t0 = Clock::now();
  SignatureMatcher fast;
  if (!fast.Build(database.records(), Form(FastForm::kBeforeReturning)) || !fast.has_fast_form()) {
    std::fprintf(stderr, "matcher_compare: Hyperscan cannot compile these signatures here\n");
    return 2;
  }
  const double fast_build = std::chrono::duration<double>(Clock::now() - t0).count();

  // The walk is done once, before any row: the rows time opening, reading and matching.
  std::vector<Entry> entries;
  g_entries = &entries;
  t0 = Clock::now();
  if (nftw(folder, Collect, 64, FTW_PHYS) != 0) {
    std::perror(folder);
    return 2;
  }
  const double walk = std::chrono::duration<double>(Clock::now() - t0).count();
  uint64_t total = 0;
  for (const Entry& e : entries) total += e.size;
  std::printf("signatures %u, files %zu, bytes %llu\n", database.count(), entries.size(),
              static_cast<unsigned long long>(total));
  std::printf("walk: %.3f s (not in the rows)\n", walk);
  std::printf("build: own %.3f s (%.1f MiB), both forms %.3f s (%.1f MiB)\n", own_build,
              static_cast<double>(own.memory_bytes()) / (1 << 20), fast_build,
              static_cast<double>(fast.memory_bytes()) / (1 << 20));

  MatchScratch scratch;
  std::vector<uint8_t> stream_buffer(kReadSize);
  std::vector<Verdict> reference;
  std::printf("%-34s %8s %9s %9s %9s\n", "row", "seconds", "MB/s", "infected", "differ");

  // Each row runs `repeat` times in a row and keeps its fastest time: the machine is shared.
  auto row = [&](const char* name, auto&& decide) {
    std::vector<Verdict> verdicts(entries.size());
    double seconds = 0;
    for (int r = 0; r < repeat; ++r) {
      const auto start = Clock::now();
      for (size_t i = 0; i < entries.size(); ++i) verdicts[i] = decide(entries[i]);
      const double t = std::chrono::duration<double>(Clock::now() - start).count();
      seconds = r == 0 ? t : std::min(seconds, t);
    }
    size_t infected = 0, differ = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      infected += verdicts[i].result == 1;
      if (!reference.empty() && !(verdicts[i] == reference[i])) {
        if (++differ <= 5) {
          std::fprintf(stderr, "  %s: %s: engine %d/%u, this row %d/%u\n", name,
                       entries[i].host.c_str(), reference[i].result, reference[i].id,
                       verdicts[i].result, verdicts[i].id);
        }
      }
    }
    std::printf("%-34s %8.3f %9.1f %9zu %9s\n", name, seconds,
                static_cast<double>(total) / seconds / 1e6, infected,
                reference.empty() ? "-" : std::to_string(differ).c_str());
    std::fflush(stdout);
    if (reference.empty()) reference = std::move(verdicts);
  };

  // The own form's row first: it is the reference the other is compared with.
  auto match_file = [&](const SignatureMatcher& matcher, const Entry& e) {
    Verdict v;
    v.result = matcher.MatchFile(e.folder, e.name, db, {nullptr, false}, &scratch, &v.id);
    return v;
  };
  row("own form: MatchFile", [&](const Entry& e) { return match_file(own, e); });
  row("hyperscan form: MatchFile", [&](const Entry& e) { return match_file(fast, e); });
  // What reading alone costs in each form, over the same list (no verdicts).
  auto read_row = [&](const char* name, auto&& read_one) {
    double seconds = 0;
    uint64_t read_bytes = 0;
    for (int r = 0; r < repeat; ++r) {
      read_bytes = 0;
      const auto start = Clock::now();
      for (const Entry& e : entries) read_bytes += read_one(e);
      const double t = std::chrono::duration<double>(Clock::now() - start).count();
      seconds = r == 0 ? t : std::min(seconds, t);
    }
    std::printf("%-34s %8.3f %9.1f %9s %9s\n", name, seconds,
                static_cast<double>(read_bytes) / seconds / 1e6, "-", "-");
  };
  read_row("read only: 256 KiB reads",
           [&](const Entry& e) { return ReadStream(e.host.c_str(), stream_buffer.data()); });
  return 0;
}

// ---- The exactness check against the literal chunk loop ----

int Check(int files) {
  std::mt19937 rng(13);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  static const char16_t* const kNames[] = {u"a.exe", u"b.txt", u"c",     u"d.GIF",
                                           u"e.dat", u"f.htm", u"g.bin", u"h.abcdefghijklmnopq"};
  static const uint32_t kMasks[] = {0x10000000, 0x1, 0x10, 0x100, 0x11, 0x20, 0x0, 0x200};
  int compared = 0, infected = 0;
  for (int table_round = 0; compared < files; ++table_round) {
    // A small alphabet makes matches and near-matches frequent.
    const uint32_t alphabet = 2 + pick(3);
    std::vector<SignatureRecord> table(4 + pick(28));
    for (size_t i = 0; i < table.size(); ++i) {
      SignatureRecord& r = table[i];
      r = SignatureRecord{};
      r.virus_id = 100 + static_cast<uint32_t>(i);
      r.type_mask = kMasks[pick(std::size(kMasks))];
      const uint32_t kind = pick(10);
      r.length = static_cast<int32_t>(kind < 4   ? 1 + pick(3)
                                      : kind < 8 ? 4 + pick(12)
                                      : kind < 9 ? 40 + pick(217)
                                                 : 0);
      for (int32_t k = 0; k < r.length; ++k) r.pattern[k] = static_cast<uint8_t>(pick(alphabet));
      // Some end in zeros, so they can match in the zeros after a file's data.
      if (r.length > 1 && pick(3) == 0) {
        for (int32_t k = r.length / 2; k < r.length; ++k) r.pattern[k] = 0;
      }
      if (i > 0 && pick(8) == 0) {  // a pattern repeated in a later slot
        std::memcpy(r.pattern, table[i - 1].pattern, sizeof r.pattern);
        r.length = table[i - 1].length;
      }
    }
    SignatureMatcher own, fast;
    if (!own.Build(table, Form(FastForm::kNever)) ||
        !fast.Build(table, Form(FastForm::kBeforeReturning))) {
      std::fprintf(stderr, "matcher_compare: build failed\n");
      return 2;
    }
    for (int f = 0; f < 40 && compared < files; ++f, ++compared) {
      static const uint64_t kSizes[] = {1, 7, 100, 16383, 16384, 16385, 32768, 40000};
      uint64_t size = kSizes[pick(std::size(kSizes))];
      if (pick(2)) {  // or near it
        size = static_cast<uint64_t>(
            std::max<int64_t>(1, static_cast<int64_t>(size) + pick(600) - 300));
      }
      std::vector<uint8_t> content(size);
      // Mostly bytes outside the alphabet, with stretches inside it.
      for (auto& b : content) b = static_cast<uint8_t>(10 + pick(200));
      for (int s = 0; s < 6; ++s) {
        const uint64_t at = pick(static_cast<uint32_t>(size));
        const uint64_t length = std::min<uint64_t>(size - at, 1 + pick(300));
        const bool zeros = pick(4) == 0;
        for (uint64_t k = 0; k < length; ++k) {
          content[at + k] = zeros ? 0 : static_cast<uint8_t>(pick(alphabet));
        }
      }
      const std::u16string_view name = kNames[pick(std::size(kNames))];
      Verdict oracle, mine, whole, pieces;
      oracle.result = testing::OracleMatch(table, name, content, &oracle.id);
      mine.result = own.MatchBytes(name, content, &mine.id, 1 + pick(20000));
      whole.result = fast.MatchBytes(name, content, &whole.id);
      pieces.result = fast.MatchBytes(name, content, &pieces.id, 1 + pick(20000));
      // A file nothing applies to, or not tested, leaves the id untouched: compare results only.
      std::string extension;
      const bool untouched = !FileExtension(name, &extension) || oracle.id == 0;
      auto same = [&](const Verdict& v) {
        return v.result == oracle.result && (untouched || v.id == oracle.id);
      };
      if (!same(mine) || !same(whole) || !same(pieces)) {
        std::fprintf(stderr,
                     "difference: table %d file %d (%llu bytes): loop %d/%u, own %d/%u, "
                     "hyperscan whole %d/%u, in pieces %d/%u\n",
                     table_round, f, static_cast<unsigned long long>(size), oracle.result,
                     oracle.id, mine.result, mine.id, whole.result, whole.id, pieces.result,
                     pieces.id);
        for (const SignatureRecord& r : table) {
          std::fprintf(stderr, "  %u mask %08x length %d:", r.virus_id, r.type_mask, r.length);
          for (int32_t k = 0; k < r.length; ++k) std::fprintf(stderr, " %02x", r.pattern[k]);
          std::fprintf(stderr, "\n");
        }
        std::fprintf(stderr, "  name %s, content:", platform::Utf16ToUtf8(name).c_str());
        for (uint64_t k = 0; k < std::min<uint64_t>(size, 400); ++k) {
          std::fprintf(stderr, " %02x", content[k]);
        }
        std::fprintf(stderr, "\n");
        return 1;
      }
      infected += oracle.result;
    }
  }
  std::printf(
      "check: %d files, %d infected: the chunk loop and both forms of the engine's matcher "
      "agree on every verdict\n",
      compared, infected);
  return 0;
}

}  // namespace
}  // namespace kolvar

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--check") {
    return kolvar::Check(argc >= 3 ? std::atoi(argv[2]) : 20000);
  }
  int repeat = 1;
  if (argc >= 3 && std::string_view(argv[1]) == "--repeat") {
    repeat = std::max(1, std::atoi(argv[2]));
    argc -= 2;
    argv += 2;
  }
  if (argc == 4 && std::string_view(argv[1]) == "--db") {
    return kolvar::Bench(argv[2], argv[3], repeat);
  }
  std::fprintf(stderr,
               "usage: matcher_compare [--repeat N] --db KVVirusDB.dat FOLDER\n"
               "       matcher_compare --check [FILES]\n");
  return 2;
}
