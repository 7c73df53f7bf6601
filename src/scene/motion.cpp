#include "scene/motion.h"

namespace sp {
namespace {

// Newton's divided-difference form through the m keys k[0..m-1] (m = 2, 3
// or 4) for one channel, evaluated at t.
double newton(const MotionKey* const* k, int m, int ch, double t) {
  const double va = k[0]->value[ch], fa = k[0]->frame;
  const double vb = k[1]->value[ch], fb = k[1]->frame;
  const double dab = (vb - va) / (fb - fa);
  if (m == 2) return va + (t - fa) * dab;
  const double vc = k[2]->value[ch], fc = k[2]->frame;
  const double dbc = (vc - vb) / (fc - fb);
  const double dabc = (dbc - dab) / (fc - fa);
  if (m == 3) return va + (t - fa) * (dab + (t - fb) * dabc);
  const double vd = k[3]->value[ch], fd = k[3]->frame;
  const double dcd = (vd - vc) / (fd - fc);
  const double dbcd = (dcd - dbc) / (fd - fb);
  const double dabcd = (dbcd - dabc) / (fd - fa);
  return va + (t - fa) * (dab + (t - fb) * (dabc + (t - fc) * dabcd));
}

ChannelValues scaled(ChannelValues v) {
  v[MotionKey::X] *= 100;
  v[MotionKey::Y] *= 100;
  v[MotionKey::Z] *= 100;
  return v;
}

}  // namespace

std::optional<ChannelValues> interpolateChannels(const MotionKey* keys, size_t count, double t) {
  if (!keys || count == 0) return std::nullopt;
  const size_t n = count;
  for (size_t i = 0; i < n; ++i) {
    if (t == keys[i].frame) return scaled(keys[i].value);
    if (t < keys[i].frame) {
      if (i == 0) return std::nullopt;
      size_t first, m;
      if (i == 1) {
        first = 0;
        m = n == 2 ? 2 : 3;
      } else if (i == n - 1) {
        first = n - 3;
        m = 3;
      } else {
        first = i - 2;
        m = 4;
      }
      // Keys that share a frame would divide by zero: of such keys only the
      // latest takes part. f(i-1) < t < f(i), so two distinct frames remain.
      const MotionKey* chosen[4];
      int used = 0;
      for (size_t j = first; j < first + m; ++j) {
        bool later = false;
        for (size_t k = j + 1; k < first + m; ++k) later = later || keys[k].frame == keys[j].frame;
        if (!later) chosen[used++] = &keys[j];
      }
      ChannelValues out{};
      for (int ch = 0; ch < MotionKey::kChannels; ++ch) out[ch] = newton(chosen, used, ch, t);
      return scaled(out);
    }
    if (i == n - 1) return scaled(keys[i].value);
  }
  return std::nullopt;  // t is NaN
}

}  // namespace sp
