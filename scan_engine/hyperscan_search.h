// The signatures' patterns compiled into one Hyperscan stream database: every
// occurrence of every pattern in a file fed block by block, then in the zero bytes after it.
// It reports where patterns occur and nothing else; which slot wins, and whether a window that
// runs into the zeros counts, is the matcher's business (signature_matcher.cc).
//
// Hyperscan's literal API takes a pattern as a C string with a length and refuses one whose
// first byte is zero, and a table compiled as escaped expressions instead takes seconds. So a
// pattern that begins with zero bytes is compiled from its first non-zero byte on, and the zeros
// before that are checked in the bytes before the occurrence; a pattern of zeros alone is found
// by counting runs of zeros.
#ifndef KOLVAR_SCAN_ENGINE_HYPERSCAN_SEARCH_H_
#define KOLVAR_SCAN_ENGINE_HYPERSCAN_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct hs_database;
struct hs_scratch;
struct hs_stream;

namespace kolvar {

class HyperscanSearch {
 public:
  // Told of each occurrence: `end` is the offset just past its last byte. False ends the search.
  class Sink {
   public:
    virtual bool Found(uint32_t pattern, uint64_t end) = 0;

   protected:
    ~Sink() = default;
  };

  // One thread's working memory: Hyperscan's scratch and one stream, reset between files.
  class ThreadState {
   public:
    ThreadState() = default;
    ~ThreadState();
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;

   private:
    friend class HyperscanSearch;
    void Release();
    uint64_t generation_ = 0;  // the search these were made for; 0: none
    hs_scratch* scratch_ = nullptr;
    hs_stream* stream_ = nullptr;
  };

  class Scan;

  HyperscanSearch() = default;
  ~HyperscanSearch();
  HyperscanSearch(const HyperscanSearch&) = delete;
  HyperscanSearch& operator=(const HyperscanSearch&) = delete;

  // Compiles the patterns (1 to 256 bytes each; a pattern's id is its index). False, with the
  // reason, when this processor cannot run Hyperscan or the library refuses the patterns.
  bool Build(std::span<const std::span<const uint8_t>> patterns, std::string* error);
  size_t memory_bytes() const;

 private:
  struct Candidate {
    uint32_t pattern;
    uint16_t length;
    uint16_t leading_zeros;  // checked in the bytes before the compiled part
  };

  // Gets `state` ready for this search. False when Hyperscan cannot give it the memory.
  bool Prepare(ThreadState* state) const;

  uint64_t generation_ = 0;
  hs_database* database_ = nullptr;
  // Per compiled literal, its patterns: those equal to it after their leading zeros.
  std::vector<uint32_t> candidate_begin_;  // +1 end
  std::vector<Candidate> candidates_;
  // Patterns of zeros alone, shortest first.
  std::vector<Candidate> zero_patterns_;
};

// The search of one file. Feed the file's bytes in order, then Finish with the zeros after them.
class HyperscanSearch::Scan {
 public:
  Scan(const HyperscanSearch& search, ThreadState* state, Sink* sink);
  ~Scan();
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;

  // `block` holds `size` new bytes and the `history` bytes before it are the file's bytes before
  // them (at least min(255, bytes fed so far)). False once the sink has ended the search, or when
  // Hyperscan failed.
  bool Feed(const uint8_t* block, size_t size, size_t history);
  // Seeks the windows that start in the data and run on into the zeros after it.
  void Finish();
  // False when Hyperscan failed: the occurrences reported may be incomplete.
  bool ok() const { return ok_; }

 private:
  static int OnLiteral(unsigned int id, unsigned long long from, unsigned long long to,
                       unsigned int flags, void* context);
  bool LeadingZerosAt(uint64_t start, uint16_t count) const;
  bool CountZeros(const uint8_t* data, size_t size, uint64_t offset);
  bool Run(const uint8_t* data, size_t size);
  void KeepTail(const uint8_t* block, size_t size, size_t history);

  static constexpr size_t kTail = 255;  // a window that ends after the data starts in these

  const HyperscanSearch& search_;
  ThreadState* const state_;
  Sink* const sink_;
  bool ok_ = true;
  bool stopped_ = false;
  bool finishing_ = false;
  uint64_t consumed_ = 0;  // file bytes fed
  // The block being searched and the file offset of its first byte.
  const uint8_t* block_ = nullptr;
  uint64_t block_offset_ = 0;
  uint8_t tail_[kTail];  // the last file bytes fed
  size_t tail_size_ = 0;
  uint64_t zero_run_ = 0;  // zero bytes just before the next byte
  size_t next_zero_ = 0;   // the first pattern of zeros not yet reported
};

}  // namespace kolvar

#endif  // KOLVAR_SCAN_ENGINE_HYPERSCAN_SEARCH_H_
