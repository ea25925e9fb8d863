// Automatic sprite placement.
//
// Two per-pixel maps drive the search: the error of the conversion before
// placement (what the screen shows) and the error a 15-colour palette fitted
// to the 16 x 16 window around each 8 x 8 block could reach. Their difference
// is the gain a sprite could bring there; per mode-0 pixel only the better
// half counts, the one a half-pair mask would take. A summed-area
// table of the gain ranks every free window; the best of those are ranked
// again by what their own masks expect, the best few converted for real and
// the one that lowers the mean difference most kept, until none does or the
// records are full (the next windows of the ranking are tried before giving
// up). Every window is also tried with masks that take both halves of a
// mode-0 pixel, whose effect on the line palettes only a pass measures. A local
// search then moves each placed sprite by 1, 2 or 4 pixels, or gives it
// another mask mode, while that lowers the mean.
//
// A proposal is a complete list of placed sprites (position and mask mode);
// its masks follow from the two fixed maps alone, so it is converted the same
// on any worker. Proposals of one step run side by side on private states and
// the best one wins by its measured change, the lowest index on ties: the
// outcome does not depend on the number of threads.
#include "convert/auto_sprites.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <cstdlib>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "convert/detail_mask.h"
#include "convert/engine.h"
#include "measure/error_map.h"
#include "gfx/libgfx_v012.h"
#include "util/log.h"
#include "util/run_beside.h"

namespace {

constexpr int kPixels = PICTURE_WIDTH * PICTURE_HEIGHT;
constexpr int kWindowsRanked = 32;     // best windows by the gain table, ranked again by their masks
constexpr int kProposalsPerStep = 16;  // windows converted for real per greedy step, in three mask modes each
constexpr int kSweeps = 2;             // local-search rounds over the placed sprites
constexpr int kMoves[] = {-4, -2, -1, 1, 2, 4};
constexpr int kMaxThreads = 8;
// Gains a mask mode asks of a half before making it opaque: every half that
// the window palette shows better, or only those it shows clearly better
// (fewer colours for the group palette to share). Modes 0 and 1 take one half
// per mode-0 pixel, modes 2 and 3 every half that beats the screen, mode 4
// both halves or neither by the sum of their gains.
constexpr float kModeThreshold[] = {0.0f, 2.0f, 0.0f, 2.0f, 0.0f};
constexpr int kModes = 5;
// From this mode on, masks may take both halves of a mode-0 pixel.
constexpr int kFullMode = 2;
constexpr int kWholeMode = 4;
bool FullPair(int mode) { return mode >= kFullMode; }

struct Placement {
  int x = 0, y = 0, mode = 0;
};

// A placed sprite's own mask, and what it expects to win against the screen.
struct MaskFit {
  std::array<uint8_t, SPRITE_PIXELS> mask{};
  double gain = 0.0;
};

// One conversion to try: the placed sprites, and what it gave.
struct Proposal {
  std::vector<Placement> placed;
  std::vector<SpriteRecord> records;  // the sprites converted: the user's, then the placed ones
  double change = 0.0;           // change of the summed difference against the reference
  std::vector<uint8_t> result;   // converted picture
};

bool BoxesOverlap(long long ax, long long ay, long long bx, long long by) {
  return ax < bx + SPRITE_SIZE && bx < ax + SPRITE_SIZE && ay < by + SPRITE_SIZE && by < ay + SPRITE_SIZE;
}

class Search {
 public:
  Search(const ConversionState& source, int threads)
      : source_(source), threads_(threads), weights_(DetailPixelWeights(source)) {
    const int count = ActiveSpriteCount(source);
    fixed_.assign(source.sprites.begin(), source.sprites.begin() + count);
    workers_.resize(threads_);
    caches_.resize(threads_);
  }

  // Reference conversion (the user's sprites only) and the two fixed maps.
  void Start() {
    targetLab_ = PictureLab(source_.workPicture());
    Proposal none;
    RunAll(std::vector<Proposal*>{&none}, /*measure=*/false);
    reference_ = std::move(none.result);
    FillDeltaEMap(source_.workPicture(), reference_.data(), referenceMap_);
    baseMap_ = referenceMap_;
    if (SelectsQualityPass(source_)) {
      // The masks aim at what the quality pass (or two frames) shows badly.
      Proposal quality;
      RunAll(std::vector<Proposal*>{&quality}, /*measure=*/false, /*quality=*/true);
      FillDeltaEMap(source_.workPicture(), quality.result.data(), baseMap_);
    }
    referenceSum_ = SumDeltaE(referenceMap_);
    startSum_ = referenceSum_;
    FillBestMap();
  }

  void Greedy(int count) {
    while (static_cast<int>(placed_.size()) < count) {
      const std::vector<Placement> ranked = Ranked(BestWindows(0), kWindowsRanked);
      if (ranked.empty()) return;
      // The best few first; only when none of them helps, the rest.
      bool taken = false;
      for (size_t from = 0; from < ranked.size() && !taken; from += kProposalsPerStep) {
        std::vector<Proposal> proposals;
        const size_t to = std::min(ranked.size(), from + kProposalsPerStep);
        // Each also with a full-pair mask: what that does to the line
        // palettes below, no map foretells.
        for (int mode : {0, kFullMode, kWholeMode})
          for (size_t k = from; k < to; ++k) {
            Proposal proposal;
            proposal.placed = placed_;
            proposal.placed.push_back(Placement{ranked[k].x, ranked[k].y, mode});
            proposals.push_back(std::move(proposal));
          }
        taken = TakeBest(proposals);
      }
      if (!taken) return;
    }
  }

  // Windows ranked again by the gain their own masks expect (stable: the
  // table's order on ties), the best `keep` of them.
  std::vector<Placement> Ranked(const std::vector<Placement>& windows, int keep) {
    std::vector<std::pair<double, Placement>> ranked;
    for (const Placement& w : windows) ranked.emplace_back(CachedMask(w).gain, w);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Placement> best;
    for (size_t k = 0; k < ranked.size() && static_cast<int>(k) < keep; ++k) best.push_back(ranked[k].second);
    return best;
  }

  void LocalSearch() {
    for (int sweep = 0; sweep < kSweeps; ++sweep) {
      bool changed = false;
      for (size_t i = 0; i < placed_.size(); ++i) {
        std::vector<Proposal> proposals;
        auto propose = [&](Placement p) {
          if (!Free(p.x, p.y, static_cast<int>(i))) return;
          Proposal proposal;
          proposal.placed = placed_;
          proposal.placed[i] = p;
          proposals.push_back(std::move(proposal));
        };
        const Placement at = placed_[i];
        for (int d : kMoves) {
          propose(Placement{at.x + d, at.y, at.mode});
          propose(Placement{at.x, at.y + d, at.mode});
        }
        for (int m = 1; m < kModes; ++m) propose(Placement{at.x, at.y, (at.mode + m) % kModes});
        changed |= TakeBest(proposals);
      }
      if (!changed) return;
    }
  }

  // Writes the placed sprites into the state's free records.
  int Install(ConversionState& state) {
    const std::vector<SpriteRecord> records = Records(placed_);
    const int count = ActiveSpriteCount(state);
    int added = 0;
    for (size_t k = fixed_.size(); k < records.size() && count + added < MAX_SPRITES; ++k) {
      SpriteRecord sprite = records[k];
      sprite.pixels.fill(Rgb{0, 0, 0});
      sprite.marker = 0;
      sprite.automatic = true;
      state.sprites[count + added++] = sprite;
    }
    state.spriteCount = count + added;
    return added;
  }

  // For the quality pass, which is too slow to judge hundreds of proposals:
  // the search above ran on default passes; of the placed sprites, in the
  // order they were taken, the longest start that the quality pass shows
  // best is kept (none, if none beats the quality pass alone).
  void KeepBestStartUnderQualityPass() {
    std::vector<Proposal> starts(placed_.size() + 1);
    std::vector<Proposal*> all;
    for (size_t k = 0; k < starts.size(); ++k) {
      starts[k].placed.assign(placed_.begin(), placed_.begin() + k);
      all.push_back(&starts[k]);
    }
    RunAll(all, /*measure=*/false, /*quality=*/true);
    std::vector<double> sums(starts.size()), weighed(starts.size());
    for (size_t k = 0; k < starts.size(); ++k) {
      std::vector<float> map;
      FillDeltaEMap(source_.workPicture(), starts[k].result.data(), map);
      sums[k] = SumDeltaE(map);
      weighed[k] = WeighedSum(map);
    }
    size_t best = 0;
    for (size_t k = 1; k < starts.size(); ++k)
      if (weighed[k] < weighed[best]) best = k;
    placed_.resize(best);
    startSum_ = sums[0];
    referenceSum_ = sums[best];
  }

  int passes() const { return passes_; }
  double startMean() const { return startSum_ / kPixels; }
  double mean() const { return referenceSum_ / kPixels; }

 private:
  // The detail mask's weight of picture pixel i (1 without a mask).
  float Weight(int i) const { return weights_.empty() ? 1.0f : weights_[i]; }

  // The sum of a map with each pixel's weight, in pixel order; the plain sum
  // without a mask.
  double WeighedSum(const std::vector<float>& map) const {
    if (weights_.empty()) return SumDeltaE(map);
    double sum = 0.0;
    for (size_t i = 0; i < map.size(); ++i) sum += static_cast<double>(map[i]) * weights_[i];
    return sum;
  }

  // The sprite records of a proposal: the user's sprites as they are, then
  // the placed ones, a cell dropped where an earlier sprite covers it or the
  // other half of its mode-0 pixel, so that no mode-0 pixel is shared by two
  // sprites (a half-pair sprite's free halves stay with the screen). Main thread only
  // (it fills the mask cache).
  std::vector<SpriteRecord> Records(const std::vector<Placement>& placed) {
    std::vector<SpriteRecord> records = fixed_;
    std::vector<uint8_t> opaque(kPixels, 0);
    auto mark = [&](const SpriteRecord& s) {
      for (int r = 0; r < SPRITE_SIZE; ++r)
        for (int c = 0; c < SPRITE_SIZE; ++c) {
          const long long line = static_cast<long long>(s.y) + r, column = static_cast<long long>(s.x) + c;
          if (line < 0 || line >= PICTURE_HEIGHT || column < 0 || column >= PICTURE_WIDTH) continue;
          if (s.mask[r * SPRITE_SIZE + c]) opaque[line * PICTURE_WIDTH + column] = 1;
        }
    };
    for (const SpriteRecord& s : fixed_) mark(s);
    for (const Placement& p : placed) {
      SpriteRecord sprite;
      sprite.x = p.x;
      sprite.y = p.y;
      sprite.mask = CachedMask(p).mask;
      for (int r = 0; r < SPRITE_SIZE; ++r)
        for (int c = 0; c < SPRITE_SIZE; ++c) {
          const int i = (p.y + r) * PICTURE_WIDTH + p.x + c;
          const int other = i ^ 1;  // the other half of the mode-0 pixel
          if (opaque[i] || opaque[other]) sprite.mask[r * SPRITE_SIZE + c] = 0;
        }
      mark(sprite);
      records.push_back(sprite);
    }
    return records;
  }

  const MaskFit& CachedMask(const Placement& p) {
    const long long key = (static_cast<long long>(p.mode) * PICTURE_HEIGHT + p.y) * PICTURE_WIDTH + p.x;
    auto found = maskCache_.find(key);
    if (found != maskCache_.end()) return found->second;
    return maskCache_.emplace(key, Mask(p)).first->second;
  }

  // The mask of a placed sprite alone. Per mode-0 pixel the sprite's columns
  // touch, one half may be opaque: the one a palette of the sprite's own
  // colours shows best, if it beats the screen by the mode's threshold; in
  // the full-pair mode each half that beats the screen. The palette is first
  // fitted to the half of each pixel the screen shows worse (every half in
  // the full-pair mode), then again to the halves chosen.
  MaskFit Mask(const Placement& p) const {
    const uint8_t* work = source_.workPicture();
    struct Half {
      int index;   // picture pixel
      int cell;    // mask cell
    };
    std::array<std::array<Half, 2>, SPRITE_SIZE * 9> pairs{};
    std::array<int, SPRITE_SIZE * 9> halves{};
    int pairCount = 0;
    for (int r = 0; r < SPRITE_SIZE; ++r) {
      const int line = p.y + r;
      for (int pair = p.x / 2; pair <= (p.x + SPRITE_SIZE - 1) / 2; ++pair) {
        const int left = line * PICTURE_WIDTH + 2 * pair;
        int n = 0;
        for (int half = 0; half < 2; ++half) {
          const int column = 2 * pair + half;
          if (column < p.x || column >= p.x + SPRITE_SIZE) continue;
          pairs[pairCount][n++] = Half{left + half, r * SPRITE_SIZE + column - p.x};
        }
        halves[pairCount++] = n;
      }
    }
    std::array<Rgb, SPRITE_PIXELS> colours{};
    std::array<Rgb, PENS> palette{};
    auto pixel = [&](int index) {
      const uint8_t* q = work + index * 3;
      return Rgb{q[0], q[1], q[2]};
    };
    // First fit: the worse-shown half of every pixel.
    int length = 0;
    for (int k = 0; k < pairCount; ++k) {
      const Half* h = pairs[k].data();
      if (FullPair(p.mode)) {
        for (int i = 0; i < halves[k]; ++i) colours[length++] = pixel(h[i].index);
        continue;
      }
      const int worse = halves[k] == 2 && baseMap_[h[1].index] > baseMap_[h[0].index] ? 1 : 0;
      colours[length++] = pixel(h[worse].index);
    }
    MaskFit fit;
    std::array<uint8_t, SPRITE_PIXELS>& mask = fit.mask;
    if (length == 0) return fit;
    const float threshold = kModeThreshold[p.mode];
    for (int round = 0; round < 2; ++round) {
      const int n = ColorReduce(colours.data(), length, palette.data(), -1);
      mask.fill(0);
      fit.gain = 0.0;
      length = 0;
      for (int k = 0; k < pairCount; ++k) {
        std::array<float, 2> gain{};
        for (int i = 0; i < halves[k]; ++i) {
          const Half& h = pairs[k][i];
          const Rgb c = pixel(h.index);
          gain[i] = (baseMap_[h.index] - PixelDeltaE(targetLab_[h.index],
                                                      palette[NearestColor(palette.data(), c.r, c.g, c.b, n)])) *
                    Weight(h.index);
        }
        auto take = [&](int i) {
          mask[pairs[k][i].cell] = 1;
          fit.gain += gain[i];
          colours[length++] = pixel(pairs[k][i].index);
        };
        if (p.mode == kWholeMode) {
          // Both halves or neither, by their sum: the pixel leaves the
          // line's colour list whole.
          if (gain[0] + gain[1] > threshold)
            for (int i = 0; i < halves[k]; ++i) take(i);
        } else if (FullPair(p.mode)) {
          for (int i = 0; i < halves[k]; ++i)
            if (gain[i] > threshold) take(i);
        } else {
          const int better = halves[k] == 2 && gain[1] > gain[0] ? 1 : 0;
          if (gain[better] > threshold) take(better);
        }
      }
      if (length == 0) break;
    }
    return fit;
  }

  // Whether a box at (x, y) lies inside the picture and overlaps no sprite
  // box but that of placed sprite `skip` (-1: none skipped).
  bool Free(int x, int y, int skip) const {
    if (x < 0 || x > SPRITE_MAX_X || y < 0 || y > SPRITE_MAX_Y) return false;
    for (const SpriteRecord& s : fixed_)
      if (BoxesOverlap(x, y, s.x, s.y)) return false;
    for (size_t k = 0; k < placed_.size(); ++k)
      if (static_cast<int>(k) != skip && BoxesOverlap(x, y, placed_[k].x, placed_[k].y)) return false;
    return true;
  }

  // Per pixel, the difference with the best colour of a 15-colour palette
  // fitted to the 16 x 16 window centred on the pixel's 8 x 8 block.
  void FillBestMap() {
    bestMap_.assign(kPixels, 0.0f);
    const uint8_t* work = source_.workPicture();
    std::vector<Rgb> colours(SPRITE_PIXELS);
    std::array<Rgb, PENS> palette{};
    for (int by = 0; by * 8 < PICTURE_HEIGHT; ++by) {
      for (int bx = 0; bx * 8 < PICTURE_WIDTH; ++bx) {
        const int wx = std::clamp(8 * bx - 4, 0, SPRITE_MAX_X);
        const int wy = std::clamp(8 * by - 4, 0, SPRITE_MAX_Y);
        int length = 0;
        for (int y = wy; y < wy + SPRITE_SIZE; ++y)
          for (int x = wx; x < wx + SPRITE_SIZE; ++x) {
            const uint8_t* p = work + (y * PICTURE_WIDTH + x) * 3;
            colours[length++] = Rgb{p[0], p[1], p[2]};
          }
        const int n = ColorReduce(colours.data(), length, palette.data(), -1);
        for (int y = 8 * by; y < std::min(8 * by + 8, PICTURE_HEIGHT); ++y)
          for (int x = 8 * bx; x < std::min(8 * bx + 8, PICTURE_WIDTH); ++x) {
            const int i = y * PICTURE_WIDTH + x;
            const uint8_t* p = work + i * 3;
            const int k = NearestColor(palette.data(), p[0], p[1], p[2], n);
            bestMap_[i] = PixelDeltaE(targetLab_[i], palette[k]);
          }
      }
    }
  }

  // The best free windows by gain against the current conversion, at even
  // positions, no two overlapping.
  std::vector<Placement> BestWindows(int mode) const {
    // Gain per picture pixel: per mode-0 pixel the better half's, on that half.
    // With the quality pass the search's own conversions are default ones;
    // the windows are ranked by what the quality pass shows badly instead.
    const std::vector<float>& current = SelectsQualityPass(source_) ? baseMap_ : referenceMap_;
    constexpr int W = PICTURE_WIDTH + 1;
    std::vector<double> table(static_cast<size_t>(W) * (PICTURE_HEIGHT + 1), 0.0);
    for (int y = 0; y < PICTURE_HEIGHT; ++y) {
      double row = 0.0;
      for (int x = 0; x < PICTURE_WIDTH; x += 2) {
        const int i = y * PICTURE_WIDTH + x;
        const float left = (current[i] - bestMap_[i]) * Weight(i);
        const float right = (current[i + 1] - bestMap_[i + 1]) * Weight(i + 1);
        float gainLeft = 0.0f, gainRight = 0.0f;
        if (mode == kFullMode) {
          gainLeft = std::max(left, 0.0f);
          gainRight = std::max(right, 0.0f);
        } else if (left >= right) {
          gainLeft = std::max(left, 0.0f);
        } else {
          gainRight = std::max(right, 0.0f);
        }
        row += gainLeft;
        table[(y + 1) * W + x + 1] = table[y * W + x + 1] + row;
        row += gainRight;
        table[(y + 1) * W + x + 2] = table[y * W + x + 2] + row;
      }
    }
    struct Scored {
      double gain;
      int x, y;
    };
    std::vector<Scored> scored;
    for (int y = 0; y <= SPRITE_MAX_Y; y += 2)
      for (int x = 0; x <= SPRITE_MAX_X; x += 2) {
        if (!Free(x, y, -1)) continue;
        const double gain = table[(y + SPRITE_SIZE) * W + x + SPRITE_SIZE] - table[y * W + x + SPRITE_SIZE] -
                            table[(y + SPRITE_SIZE) * W + x] + table[y * W + x];
        if (gain > 0.0) scored.push_back(Scored{gain, x, y});
      }
    std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
      if (a.gain != b.gain) return a.gain > b.gain;
      return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    std::vector<Placement> chosen;
    for (const Scored& s : scored) {
      bool near = false;
      for (const Placement& c : chosen) near |= std::abs(c.x - s.x) < 16 && std::abs(c.y - s.y) < 16;
      if (near) continue;
      chosen.push_back(Placement{s.x, s.y, mode});
      if (static_cast<int>(chosen.size()) == kWindowsRanked) break;
    }
    return chosen;
  }

  // Converts every proposal; keeps the one that lowers the summed difference
  // most, if any does. Returns whether one was kept.
  bool TakeBest(std::vector<Proposal>& proposals) {
    if (proposals.empty()) return false;
    std::vector<Proposal*> all;
    for (Proposal& p : proposals) all.push_back(&p);
    RunAll(all, /*measure=*/true);
    int best = -1;
    for (size_t k = 0; k < proposals.size(); ++k)
      if (proposals[k].change < 0.0 && (best < 0 || proposals[k].change < proposals[best].change))
        best = static_cast<int>(k);
    if (best < 0) return false;
    Proposal& winner = proposals[best];
    std::vector<float> map;
    DeltaESumChange(targetLab_, reference_.data(), referenceMap_, winner.result.data(), &map);
    referenceMap_ = std::move(map);
    referenceSum_ = SumDeltaE(referenceMap_);
    reference_ = std::move(winner.result);
    placed_ = std::move(winner.placed);
    return true;
  }

  // A private copy of the state for a worker: the working picture and every
  // setting a pass reads.
  std::unique_ptr<ConversionState> MakeWorker() const { return std::make_unique<ConversionState>(source_); }

  // Converts one proposal with the default pass, or with the quality pass
  // (two frames of it in two-frame mode) when `quality` is set.
  void RunOne(ConversionState& worker, DeltaECache& cache, Proposal& proposal, bool measure, bool quality) const {
    worker.qualityMode = quality;
    worker.frames = quality ? source_.frames : 1;  // the search itself runs on default passes
    const std::vector<SpriteRecord>& records = proposal.records;
    worker.spriteCount = static_cast<int32_t>(records.size());
    std::copy(records.begin(), records.end(), worker.sprites.begin());
    worker.currentSprite = -1;
    const Status pass = RunSelectedPass(worker);
    if (!pass.ok()) failure_.store(pass.exitStatus());
    proposal.result = worker.resultPicture;
    if (measure)
      proposal.change = DeltaESumChange(targetLab_, reference_.data(), referenceMap_, proposal.result.data(),
                                        nullptr, &cache, weights_.empty() ? nullptr : weights_.data());
  }

  void RunAll(const std::vector<Proposal*>& proposals, bool measure, bool quality = false) {
    passes_ += static_cast<int>(proposals.size());
    for (Proposal* proposal : proposals) proposal->records = Records(proposal->placed);
    const int count = static_cast<int>(proposals.size());
    const int threads = std::min(threads_, count);
    std::atomic<int> next{0};
    auto work = [&](int t) {
      if (!workers_[t]) workers_[t] = MakeWorker();
      if (!caches_[t]) caches_[t] = std::make_unique<DeltaECache>();
      for (int k = next++; k < count; k = next++) RunOne(*workers_[t], *caches_[t], *proposals[k], measure, quality);
    };
    if (threads <= 1) {
      work(0);
      return;
    }
    // A thread the system refuses is done without: the proposals are taken
    // in turn, so those started (this one at least) run them all.
    std::vector<std::jthread> pool;
    for (int t = 1; t < threads; ++t) {
      std::jthread helper = RunOnThreadIfAny([&work, t] { work(t); });
      if (!helper.joinable()) break;
      pool.push_back(std::move(helper));
    }
    work(0);
    for (std::jthread& thread : pool) thread.join();
  }

  const ConversionState& source_;
  const int threads_;
  const std::vector<float> weights_;  // the detail mask's weight per pixel; empty without one
  std::vector<SpriteRecord> fixed_;
  std::vector<std::unique_ptr<ConversionState>> workers_;
  std::vector<std::unique_ptr<DeltaECache>> caches_;  // one per worker
  std::vector<Lab> targetLab_;
  std::vector<float> baseMap_, bestMap_, referenceMap_;
  std::vector<uint8_t> reference_;
  double referenceSum_ = 0.0, startSum_ = 0.0;
  std::vector<Placement> placed_;
  std::map<long long, MaskFit> maskCache_;  // by mode, y and x
  int passes_ = 0;
  mutable std::atomic<int> failure_{0};  // exit status of a failed trial pass, 0 while none failed

 public:
  // The failure of a trial pass, if one failed.
  Status failure() const { return failure_.load() != 0 ? Status::Failure(failure_.load()) : Status(); }
};

}  // namespace

int DropAutomaticSprites(ConversionState& state) {
  const int count = ActiveSpriteCount(state);
  int kept = 0;
  int current = -1;
  for (int k = 0; k < count; ++k) {
    if (state.sprites[k].automatic) continue;
    if (k == state.currentSprite) current = kept;
    state.sprites[kept++] = state.sprites[k];
  }
  for (int k = kept; k < count; ++k) state.sprites[k] = SpriteRecord{};
  if (state.currentSprite >= 0 && state.currentSprite < count) state.currentSprite = current < 0 ? 0 : current;
  state.spriteCount = kept;
  return count - kept;
}

AutoSpritesReport PlaceAutoSprites(ConversionState& state, int count, int threads) {
  AutoSpritesReport report;
  report.replaced = DropAutomaticSprites(state);
  if (threads < 1) threads = static_cast<int>(std::thread::hardware_concurrency());
  threads = std::clamp(threads, 1, kMaxThreads);
  const int wanted = std::min(count, MAX_SPRITES - ActiveSpriteCount(state));
  Search search(state, threads);
  search.Start();
  if (wanted > 0) {
    search.Greedy(wanted);
    search.LocalSearch();
  }
  if (SelectsQualityPass(state)) search.KeepBestStartUnderQualityPass();
  report.placed = search.Install(state);
  report.passes = search.passes();
  report.meanBefore = search.startMean();
  report.meanAfter = search.mean();
  report.status = search.failure();
  if (report.status.ok()) report.status = RunSelectedPass(state);
  return report;
}

void LogAutoSprites(const AutoSpritesReport& report, double seconds) {
  const std::string replaced =
      report.replaced > 0 ? ", " + std::to_string(report.replaced) + " placed before dropped first" : "";
  LogMessage(LOG_INFO, DRIVER_MODULE, 1700, "Build",
             "auto sprites: %d placed, mean dE2000 %.3f -> %.3f, %d passes in %.2f s%s", report.placed,
             report.meanBefore, report.meanAfter, report.passes, seconds, replaced.c_str());
}
