#include "scan_engine/hyperscan_search.h"

#include <hs.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "scan_engine/last_bytes.h"

namespace kolvar {
namespace {

// Each compiled search gets its own number, so that a thread's state made for a search that has
// since been freed is never taken for one made for a new search at the same address.
std::atomic<uint64_t> g_next_generation{1};

constexpr uint8_t kZeros[256] = {};

int CountOccurrence(unsigned int, unsigned long long, unsigned long long, unsigned int,
                    void* count) {
  ++*static_cast<int*>(count);
  return 0;
}

// Vectorscan 5.4.9 (Debian 12's libvectorscan) finds nothing at all in some short buffers,
// depending only on where the buffer lies in memory: these two patterns occur five times in these
// 90 bytes, and it reported none at 13 of 64 addresses on an AVX-512 machine, literal and
// expression API alike, block and stream mode alike. A matcher that silently misses is worse than
// a slow one, so a library that does not find all five at every address is not used.
bool LibraryFindsEveryOccurrence() {
  static const bool sound = [] {
    static constexpr char kData[] =
        "\xbd\x89\xa9\xb0\xbc\x8d\xa4\xbe\x50\x73\x45\x82\x6c\xaf\xa2\x7a\xa5\x76\x0f\x0c"
        "\x9b\xa7\xbf\xad\x10\x7c\x37\xa1\x95\xa3\x53\xb0\x0d\x96\x25\xba\x16\x39\x31\x31"
        "\x0d\x0e\x1e\x2c\x9a\x2f\x1e\xa7\x21\x8b\xa8\x18\x6b\xa8\x56\x7f\xba\x1d\x9b\x3c"
        "\x24\x00\x00\x01\x02\x02\x00\x02\x00\x00\x01\x02\x01\x00\x01\x00\x02\x01\x00\x00"
        "\x00\x02\x02\x00\x02\x01\x01\x01\x01\x01";
    constexpr size_t kSize = sizeof kData - 1;
    const char* const literals[] = {"\x02\x01\x00", "\x02\x00"};
    const size_t lengths[] = {3, 2};
    const unsigned flags[] = {0, 0};
    const unsigned ids[] = {0, 1};
    hs_database_t* database = nullptr;
    hs_compile_error_t* error = nullptr;
    if (hs_compile_lit_multi(literals, flags, ids, lengths, 2, HS_MODE_STREAM, nullptr, &database,
                             &error) != HS_SUCCESS) {
      hs_free_compile_error(error);
      return false;
    }
    hs_scratch_t* scratch = nullptr;
    bool all_found = hs_alloc_scratch(database, &scratch) == HS_SUCCESS;
    alignas(64) char buffer[64 + kSize];
    for (size_t shift = 0; all_found && shift < 64; ++shift) {
      std::memcpy(buffer + shift, kData, kSize);
      hs_stream_t* stream = nullptr;
      if (hs_open_stream(database, 0, &stream) != HS_SUCCESS) {
        all_found = false;
        break;
      }
      int count = 0;
      const bool scanned = hs_scan_stream(stream, buffer + shift, kSize, 0, scratch,
                                          &CountOccurrence, &count) == HS_SUCCESS;
      const bool closed = hs_close_stream(stream, scratch, &CountOccurrence, &count) == HS_SUCCESS;
      all_found = scanned && closed && count == 5;
    }
    hs_free_scratch(scratch);
    hs_free_database(database);
    return all_found;
  }();
  return sound;
}

}  // namespace

void HyperscanSearch::ThreadState::Release() {
  // Closing without a scratch reports nothing and touches only the stream's own memory, so it
  // is safe after the database the stream was opened on is gone.
  if (stream_) hs_close_stream(stream_, nullptr, nullptr, nullptr);
  if (scratch_) hs_free_scratch(scratch_);
  stream_ = nullptr;
  scratch_ = nullptr;
  generation_ = 0;
}

HyperscanSearch::ThreadState::~ThreadState() { Release(); }

HyperscanSearch::~HyperscanSearch() {
  if (database_) hs_free_database(database_);
}

bool HyperscanSearch::Build(std::span<const std::span<const uint8_t>> patterns,
                            std::string* error) {
  if (hs_valid_platform() != HS_SUCCESS) {
    *error = "this processor cannot run the library";
    return false;
  }
  if (!LibraryFindsEveryOccurrence()) {
    *error = "the library misses occurrences on this machine";
    return false;
  }
  // The compiled part of each pattern: all after its leading zeros. Equal parts are one literal.
  std::vector<std::string_view> literals;
  std::vector<std::vector<Candidate>> candidates_of;
  std::unordered_map<std::string_view, uint32_t> literal_ids;
  for (uint32_t id = 0; id < patterns.size(); ++id) {
    const std::span<const uint8_t> pattern = patterns[id];
    const size_t zeros = static_cast<size_t>(
        std::find_if(pattern.begin(), pattern.end(), [](uint8_t b) { return b != 0; }) -
        pattern.begin());
    const Candidate candidate{id, static_cast<uint16_t>(pattern.size()),
                              static_cast<uint16_t>(zeros)};
    if (zeros == pattern.size()) {
      zero_patterns_.push_back(candidate);
      continue;
    }
    const std::string_view literal(reinterpret_cast<const char*>(pattern.data()) + zeros,
                                   pattern.size() - zeros);
    auto [it, inserted] = literal_ids.try_emplace(literal, static_cast<uint32_t>(literals.size()));
    if (inserted) {
      literals.push_back(literal);
      candidates_of.emplace_back();
    }
    candidates_of[it->second].push_back(candidate);
  }
  std::sort(zero_patterns_.begin(), zero_patterns_.end(),
            [](const Candidate& a, const Candidate& b) { return a.length < b.length; });
  for (const auto& list : candidates_of) {
    candidate_begin_.push_back(static_cast<uint32_t>(candidates_.size()));
    candidates_.insert(candidates_.end(), list.begin(), list.end());
  }
  candidate_begin_.push_back(static_cast<uint32_t>(candidates_.size()));
  generation_ = g_next_generation.fetch_add(1);
  if (literals.empty()) return true;

  std::vector<const char*> expressions;
  std::vector<size_t> lengths;
  std::vector<unsigned> flags(literals.size(), 0), ids;
  for (uint32_t i = 0; i < literals.size(); ++i) {
    expressions.push_back(literals[i].data());
    lengths.push_back(literals[i].size());
    ids.push_back(i);
  }
  // No HS_FLAG_SINGLEMATCH: with it, Vectorscan 5.4.9 misses a one-byte pattern whose only
  // occurrence is the last byte of a block. Occurrences are rare in files, so every one is told.
  hs_compile_error_t* compile_error = nullptr;
  if (hs_compile_lit_multi(expressions.data(), flags.data(), ids.data(), lengths.data(),
                           static_cast<unsigned>(literals.size()), HS_MODE_STREAM, nullptr,
                           &database_, &compile_error) != HS_SUCCESS) {
    *error = compile_error && compile_error->message ? compile_error->message : "compile failed";
    hs_free_compile_error(compile_error);
    database_ = nullptr;
    return false;
  }
  return true;
}

size_t HyperscanSearch::memory_bytes() const {
  size_t database = 0;
  if (database_) hs_database_size(database_, &database);
  return database + candidate_begin_.capacity() * sizeof(uint32_t) +
         (candidates_.capacity() + zero_patterns_.capacity()) * sizeof(Candidate);
}

bool HyperscanSearch::Prepare(ThreadState* state) const {
  if (state->generation_ == generation_) return true;
  state->Release();
  if (database_ && (hs_alloc_scratch(database_, &state->scratch_) != HS_SUCCESS ||
                    hs_open_stream(database_, 0, &state->stream_) != HS_SUCCESS)) {
    state->Release();
    return false;
  }
  state->generation_ = generation_;
  return true;
}

HyperscanSearch::Scan::Scan(const HyperscanSearch& search, ThreadState* state, Sink* sink)
    : search_(search), state_(state), sink_(sink) {
  ok_ = search_.Prepare(state_);
}

HyperscanSearch::Scan::~Scan() {
  // A stream that a match ended is left terminated: reset it for the thread's next file.
  if (ok_ && state_->stream_ &&
      hs_reset_stream(state_->stream_, 0, nullptr, nullptr, nullptr) != HS_SUCCESS) {
    state_->Release();
  }
  if (!ok_) state_->Release();
}

bool HyperscanSearch::Scan::Feed(const uint8_t* block, size_t size, size_t history) {
  if (!ok_ || stopped_) return false;
  block_ = block;
  block_offset_ = consumed_;
  consumed_ += size;
  if (!Run(block, size)) return false;
  KeepTail(block, size, history);
  return true;
}

void HyperscanSearch::Scan::Finish() {
  if (!ok_ || stopped_ || consumed_ == 0) return;
  // The zeros follow the data in the stream; the bytes before them are in the tail.
  finishing_ = true;
  block_ = kZeros;
  block_offset_ = consumed_;
  Run(kZeros, sizeof kZeros);
}

bool HyperscanSearch::Scan::Run(const uint8_t* data, size_t size) {
  if (!search_.zero_patterns_.empty() && !CountZeros(data, size, block_offset_)) return false;
  if (!search_.database_) return true;
  const hs_error_t scanned =
      hs_scan_stream(state_->stream_, reinterpret_cast<const char*>(data),
                     static_cast<unsigned>(size), 0, state_->scratch_, &OnLiteral, this);
  if (scanned == HS_SCAN_TERMINATED && stopped_) return false;
  if (scanned != HS_SUCCESS) {
    ok_ = false;
    return false;
  }
  return true;
}

int HyperscanSearch::Scan::OnLiteral(unsigned int id, unsigned long long /*from*/,
                                     unsigned long long to, unsigned int /*flags*/, void* context) {
  auto& scan = *static_cast<Scan*>(context);
  const HyperscanSearch& search = scan.search_;
  for (uint32_t i = search.candidate_begin_[id]; i < search.candidate_begin_[id + 1]; ++i) {
    const Candidate& c = search.candidates_[i];
    if (to < c.length) continue;  // its leading zeros would lie before the file
    if (c.leading_zeros != 0 && !scan.LeadingZerosAt(to - c.length, c.leading_zeros)) continue;
    if (!scan.sink_->Found(c.pattern, to)) {
      scan.stopped_ = true;
      return 1;
    }
  }
  return 0;
}

bool HyperscanSearch::Scan::LeadingZerosAt(uint64_t start, uint16_t count) const {
  for (uint64_t at = start; at < start + count; ++at) {
    uint8_t byte;
    if (finishing_) {
      if (at >= consumed_) return true;  // the rest lies in the zeros after the data
      byte = tail_[tail_size_ - (consumed_ - at)];
    } else {
      // Within the block or its history: a window starts at most 255 bytes before its end.
      byte = block_[static_cast<ptrdiff_t>(at - block_offset_)];
    }
    if (byte != 0) return false;
  }
  return true;
}

bool HyperscanSearch::Scan::CountZeros(const uint8_t* data, size_t size, uint64_t offset) {
  const std::vector<Candidate>& patterns = search_.zero_patterns_;
  size_t at = 0;
  while (at < size && next_zero_ < patterns.size()) {
    if (zero_run_ == 0) {
      const void* zero = std::memchr(data + at, 0, size - at);
      if (!zero) return true;
      at = static_cast<size_t>(static_cast<const uint8_t*>(zero) - data);
    }
    size_t run_end = at;
    while (run_end < size && data[run_end] == 0) ++run_end;
    const uint64_t run_before = zero_run_;
    zero_run_ += run_end - at;
    // Each pattern is told once, at its first occurrence: any later one ends later, and a
    // window that ends later can only count less.
    for (; next_zero_ < patterns.size() && patterns[next_zero_].length <= zero_run_; ++next_zero_) {
      const uint64_t end = offset + at + (patterns[next_zero_].length - run_before);
      if (!sink_->Found(patterns[next_zero_].pattern, end)) {
        stopped_ = true;
        return false;
      }
    }
    if (run_end < size) zero_run_ = 0;
    at = run_end;
  }
  return true;
}

void HyperscanSearch::Scan::KeepTail(const uint8_t* block, size_t size, size_t history) {
  tail_size_ = KeepLastBytes(tail_, static_cast<size_t>(std::min<uint64_t>(kTail, consumed_)),
                             block, size, history);
}

}  // namespace kolvar
