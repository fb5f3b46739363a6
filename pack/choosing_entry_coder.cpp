#include "pack/choosing_entry_coder.h"

#include <algorithm>
#include <vector>

#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"

namespace qiz {

namespace {

class ChoosingEntryCoder : public EntryCoder {
 public:
  explicit ChoosingEntryCoder(int level) : level_(level), ppm_(PpmOptionsForLevel(level)) {}

  uint8_t method() const override { return uint8_t(MethodStore + level_); }
  uint8_t unpackVersion() const override { return UnpackVersion29; }
  bool keepsState() const override { return true; }

  void begin(bool solid, int64_t unpackedSize) override {
    solid_ = solid;
    unpackedSize_ = unpackedSize;
    if (!solid) {
      previous_ = Method::None;
      lzFiltersSent_ = false;
    }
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
      lz_->finishEntry();
      if (lz_->stats().filters > 0) lzFiltersSent_ = true;
    }
    drain(out);
    previous_ = current_;
  }

 private:
  enum class Method { None, Lz, Ppm };

  // Picks the method for the entry from the sample and starts its coder.
  void choose() {
    if (!sample_.empty()) {
      const bool afterPpm = solid_ && previous_ == Method::Ppm;
      const bool longEntry = unpackedSize_ > int64_t(LongEntryFactor * ChoiceSampleSize);
      current_ = PreferPpm(sample_.data(), sample_.size(), level_, afterPpm, longEntry) ? Method::Ppm : Method::Lz;
    } else {
      // Nothing to judge: an empty entry stays with the method of the run, so it forces no
      // hand-over.
      current_ = previous_ == Method::Ppm ? Method::Ppm : Method::Lz;
    }
    const bool continues = solid_ && previous_ == current_;
    if (current_ == Method::Ppm) {
      // The PPM coder's history lacks the bytes LZ coded since its last entry.
      if (solid_ && previous_ == Method::Lz) ppm_.forgetHistory();
      ppm_.beginEntry(solid_, pending_);
      return;
    }
    if (!continues) {
      // After PPM in a solid run the LZ coder starts over (see the header).
      LzEncoderOptions options;
      options.level = level_;
      options.useFilters = !(solid_ && lzFiltersSent_);
      lz_.reset(new LzEncoder(options));
    }
    lz_->beginEntry(continues);
  }

  void feed(const uint8_t* data, size_t size, ByteSink& out) {
    if (current_ == Method::Ppm) {
      ppm_.feed(data, size);
    } else {
      lz_->feed(data, size);
    }
    drain(out);
  }

  void drain(ByteSink& out) {
    if (current_ == Method::Lz) {
      const std::vector<uint8_t> packed = lz_->takePacked();
      if (!packed.empty()) out.put(packed.data(), packed.size());
      return;
    }
    if (!pending_.empty()) out.put(pending_.data(), pending_.size());
    pending_.clear();
  }

  int level_;
  PpmEntryEncoder ppm_;
  std::unique_ptr<LzEncoder> lz_;
  std::vector<uint8_t> pending_;  // PPM output not yet handed on
  std::vector<uint8_t> sample_;
  bool solid_ = false;
  int64_t unpackedSize_ = 0;        // declared size of the entry being written
  Method current_ = Method::None;   // method of the entry being written (None: not chosen yet)
  Method previous_ = Method::None;  // method of the previous entry of the solid run
  bool lzFiltersSent_ = false;      // an LZ entry of the solid run has sent a filter record
};

}  // namespace

std::unique_ptr<EntryCoder> MakeChoosingEntryCoder(int level) {
  if (level < 1 || level > 5) return nullptr;
  return std::unique_ptr<EntryCoder>(new ChoosingEntryCoder(level));
}

}  // namespace qiz
