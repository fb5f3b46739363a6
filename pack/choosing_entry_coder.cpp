#include "pack/choosing_entry_coder.h"

#include <algorithm>
#include <vector>

#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"

namespace qiz {

namespace {

// PPM-coded bytes held back from the LZ coder's history (see feed).
constexpr size_t HeldHistory = 2 * size_t(MatchWindow);

// The PPM side of the choice keeps the level's fixed order and heap (PpmFixedOptionsForLevel),
// without the trial that --ppm runs at -m5. The trial sizes the heap by the bytes left in a
// solid run, and here the run's entries that will go to LZ are not known ahead: a mixed
// installer (DLLs and 3 MB of text) declared 208 MB instead of 64. And its higher orders decode
// slower, a cost every install of a default installer would pay for no measurable gain in size
// (2,471,224 bytes against 2,472,377 on the small installer corpus).
class ChoosingEntryCoder : public EntryCoder {
 public:
  ChoosingEntryCoder(int level, RunContext* run) : level_(level), ppm_(PpmFixedOptionsForLevel(level)), lz_(LzOptions(level)) {
    ppm_.run = run;
  }

  uint8_t method() const override { return uint8_t(MethodStore + level_); }
  uint8_t unpackVersion() const override { return UnpackVersion29; }
  bool keepsState() const override { return true; }
  // Both coders tell it; only the one chosen for an entry codes its bytes.
  void setProgress(CodingProgress* progress) override {
    ppm_.setProgress(progress);
    lz_.setProgress(progress);
  }

  void begin(bool solid, int64_t unpackedSize, int64_t runBytesLeft) override {
    solid_ = solid;
    unpackedSize_ = unpackedSize;
    ppm_.setBytesToCode(runBytesLeft, unpackedSize);
    if (!solid) previous_ = Method::None;
    current_ = Method::None;
    sample_.clear();
  }

  void put(const uint8_t* data, size_t size, ByteSink& out) override {
    if (current_ == Method::None) {
      const size_t take = std::min(size, ChoiceSampleSize - sample_.size());
      sample_.insert(sample_.end(), data, data + take);
      data += take;
      size -= take;
      if (sample_.size() < ChoiceSampleSize) return;
      choose();
      feed(sample_.data(), sample_.size(), out);
      sample_.clear();
    }
    if (size > 0) feed(data, size, out);
  }

  void finish(ByteSink& out) override {
    if (current_ == Method::None) {
      choose();
      if (!sample_.empty()) feed(sample_.data(), sample_.size(), out);
      sample_.clear();
    }
    if (current_ == Method::Ppm) {
      ppm_.finishEntry();
    } else {
      lz_.finishEntry();
    }
    drain(out);
    previous_ = current_;
  }

 private:
  enum class Method { None, Lz, Ppm };

  static LzEncoderOptions LzOptions(int level) {
    LzEncoderOptions options;
    options.level = level;
    return options;
  }

  // Picks the method for the entry from the sample and starts its coder.
  void choose() {
    if (solid_ && previous_ != Method::None && sample_.size() < MinJudgedEntry) {
      // Too small to judge alone (see MinJudgedEntry); an empty entry lands here too.
      current_ = previous_;
    } else if (!sample_.empty()) {
      const bool longEntry = unpackedSize_ > int64_t(LongEntryFactor * ChoiceSampleSize);
      current_ = PreferPpm(sample_.data(), sample_.size(), level_, longEntry) ? Method::Ppm : Method::Lz;
    } else {
      // Nothing to judge: an empty entry stays with the method of the run, so it forces no
      // switch.
      current_ = previous_ == Method::Ppm ? Method::Ppm : Method::Lz;
    }
    if (!solid_) {
      // The decoder starts over at a non-solid entry, so does the LZ coder, whatever codes it.
      lz_.startOver();
      lzHistory_.clear();
    }
    if (current_ == Method::Ppm) {
      // The PPM coder's history lacks the bytes LZ coded since its last entry.
      if (solid_ && previous_ == Method::Lz) ppm_.forgetHistory();
      ppm_.beginEntry(solid_, pending_);
      return;
    }
    if (!lzHistory_.empty()) lz_.addHistory(lzHistory_.data(), lzHistory_.size());
    lzHistory_.clear();
    lz_.beginEntry(solid_);
  }

  void feed(const uint8_t* data, size_t size, ByteSink& out) {
    if (current_ == Method::Ppm) {
      ppm_.feed(data, size);
      // The decoder's window gets these bytes too: a later LZ entry of the solid run may copy
      // them. They wait here until one comes (most PPM runs end without one, and indexing
      // them costs about as much as LZ coding them); past two windows the oldest go in now.
      lzHistory_.insert(lzHistory_.end(), data, data + size);
      if (lzHistory_.size() > HeldHistory) {
        const size_t older = lzHistory_.size() - MatchWindow;
        lz_.addHistory(lzHistory_.data(), older);
        lzHistory_.erase(lzHistory_.begin(), lzHistory_.begin() + ptrdiff_t(older));
      }
    } else {
      lz_.feed(data, size);
    }
    drain(out);
  }

  void drain(ByteSink& out) {
    if (current_ == Method::Lz) {
      const std::vector<uint8_t> packed = lz_.takePacked();
      if (!packed.empty()) out.put(packed.data(), packed.size());
      return;
    }
    if (!pending_.empty()) out.put(pending_.data(), pending_.size());
    pending_.clear();
  }

  int level_;
  PpmEntryEncoder ppm_;
  LzEncoder lz_;  // one state for a solid run, as the decoder keeps one
  std::vector<uint8_t> pending_;  // PPM output not yet handed on
  std::vector<uint8_t> sample_;
  std::vector<uint8_t> lzHistory_;  // PPM-coded bytes not yet in the LZ coder's history
  bool solid_ = false;
  int64_t unpackedSize_ = 0;        // declared size of the entry being written
  Method current_ = Method::None;   // method of the entry being written (None: not chosen yet)
  Method previous_ = Method::None;  // method of the previous entry of the solid run
};

}  // namespace

std::unique_ptr<EntryCoder> MakeChoosingEntryCoder(int level, RunContext* run) {
  if (level < 1 || level > 5) return nullptr;
  return std::unique_ptr<EntryCoder>(new ChoosingEntryCoder(level, run));
}

}  // namespace qiz
