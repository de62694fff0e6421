// "audio/1.wav" .. "audio/112.wav": 8 banks of 14 seamless loops. Sound i of bank
// b sounds at the sonic frequency of reference colour i's hue times 2^b.
//
// Every component repeats a whole number of times over the loop (partials, vibrato,
// tremolo, shimmer, and the noise, which is filtered circularly), so the loop has
// no seam and needs no fade. The timbre follows the colour: bright colours get
// richer upper partials, dark ones a steeper roll-off; saturated colours are pure
// tones, pale ones carry a breath of band-passed noise; warm hues keep their even
// partials, cool hues lean hollow (odd partials).

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "resources/Canvas.h"
#include "resources/Generators.h"
#include "resources/ReferenceColours.h"

namespace resources {
namespace {

constexpr int kRate = 44100;
constexpr double kLoopSeconds = 2.4;
constexpr double kPeak = 0.5011872336;  // -6 dBFS
constexpr double kTwoPi = 6.28318530717958647692;
constexpr int kBanks = 8;
constexpr int kMaxPartials = 24;
constexpr int kBlock = 64;  // control-rate step of the slow modulations

float linearMap(float v, float a, float b, float c, float d) {
  return (v - a) / (b - a) * (d - c) + c;
}

// Wavelength in nm of a hue on the 0..255 scale, 0 outside every range.
float hueToWavelength(float hue) {
  const double h = hue;
  if (hue > 244.375f && hue < 255.0f) return linearMap(hue, 244.375f, 255.0f, 780, 720);
  if (h > 0 && h <= 85.0 / 6.0) return linearMap(hue, 0.0f, 14.166667f, 720, 625);
  if (h > 85.0 / 6.0 && hue <= 31.875f) return linearMap(hue, 14.166667f, 31.875f, 625, 590);
  if (hue > 31.875f && hue <= 53.125f) return linearMap(hue, 31.875f, 53.125f, 590, 565);
  if (hue > 53.125f && hue <= 106.25f) return linearMap(hue, 53.125f, 106.25f, 565, 500);
  if (hue > 106.25f && hue <= 138.125f) return linearMap(hue, 106.25f, 138.125f, 500, 485);
  if (hue > 138.125f && h <= 2125.0 / 12.0) return linearMap(hue, 138.125f, 177.08333f, 485, 440);
  if (h > 2125.0 / 12.0 && hue <= 244.375f) return linearMap(hue, 177.08333f, 244.375f, 440, 380);
  return 0;
}

// Light frequency of the hue brought down 44 octaves.
float sonicFrequency(float hueDegrees) {
  float wavelength = hueToWavelength(hueDegrees * 255.0f / 360.0f);
  float light = float(299792458.0 / (double(wavelength) / 1e9));
  return light / std::exp2(44.0f);
}

// Band-pass (two cascaded state-variable sections) applied circularly: a first lap
// settles the filter on the periodic input, the second is kept, so the output
// repeats exactly over the buffer.
void circularBandPass(std::vector<double>& x, double centre, double q) {
  const double g = std::tan(kTwoPi / 2 * centre / kRate), k = 1.0 / q;
  const double a1 = 1.0 / (1.0 + g * (g + k)), a2 = g * a1, a3 = g * a2;
  for (int stage = 0; stage < 2; ++stage) {
    double ic1 = 0, ic2 = 0;
    std::vector<double> out(x.size());
    for (int lap = 0; lap < 2; ++lap)
      for (std::size_t n = 0; n < x.size(); ++n) {
        double v3 = x[n] - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        out[n] = v1;
      }
    x.swap(out);
  }
}

struct Voice {
  long long cycles;  // whole cycles of the fundamental over the loop
  double level;
};

std::vector<short> synthesise(const ReferenceColour& colour, double frequency, std::uint64_t seed) {
  const long long k = std::max(1LL, std::llround(frequency * kLoopSeconds));
  const long long n = std::llround(double(k) * kRate / frequency);
  const double fundamental = double(k) * kRate / double(n);
  const double s = colour.saturation / 100.0, v = colour.brightness / 100.0;
  const double hueRadians = colour.hue * kTwoPi / 360.0;
  Random random(seed);

  // Partial levels.
  const double slope = 2.5 - 1.5 * v;
  const double evenGain = 0.6 + 0.4 * (0.5 + 0.5 * std::cos(hueRadians - 0.35));
  int partials = 0;
  double level[kMaxPartials], cosPhase[kMaxPartials], sinPhase[kMaxPartials], shimmerRate[kMaxPartials],
      shimmerPhase[kMaxPartials];
  for (int h = 1; h <= kMaxPartials && h * fundamental < 12000.0; ++h) {
    double tilt = h * fundamental / 4000.0;
    double a = std::pow(double(h), -slope) * std::exp(-(h - 1) * 0.08 * s) / (1.0 + tilt * tilt);
    if (h % 2 == 0) a *= evenGain;
    double phase = random.uniform() * kTwoPi;
    level[partials] = a;
    cosPhase[partials] = std::cos(phase);
    sinPhase[partials] = std::sin(phase);
    shimmerRate[partials] = double(1 + h % 3);
    shimmerPhase[partials] = random.uniform() * kTwoPi;
    ++partials;
  }

  // A second, slightly sharper voice gives slow beating on all but the lowest banks.
  std::vector<Voice> voices{{k, 1.0}};
  if (k >= 120) voices.push_back({k + std::max(1LL, std::llround(k * 0.0012)), 0.3 * (1.0 - 0.5 * s)});

  const double vibratoCycles = 2, vibratoDepth = 0.0025 * double(k) / (kTwoPi * vibratoCycles);
  const double tremoloPhase = random.uniform() * kTwoPi, breathPhase = random.uniform() * kTwoPi;

  const std::size_t count = std::size_t(n);
  std::vector<double> tone(count, 0.0);
  std::vector<double> gainsStart(partials), gainsEnd(partials);
  auto gainsAt = [&](long long i, std::vector<double>& out) {
    for (int p = 0; p < partials; ++p)
      out[p] = level[p] *
               (1.0 + 0.18 * std::sin(kTwoPi * shimmerRate[p] * double(i) / double(n) + shimmerPhase[p]));
  };
  // The carrier's phase is exact at every block edge and advances linearly in between,
  // by rotating a unit phasor, which spares two library calls per sample.
  auto vibrato = [&](long long i) {
    return vibratoDepth * std::sin(kTwoPi * vibratoCycles * double(i) / double(n));
  };
  for (const Voice& voice : voices) {
    for (long long block = 0; block < n; block += kBlock) {
      const long long end = std::min(n, block + kBlock), length = end - block;
      gainsAt(block, gainsStart);
      gainsAt(end, gainsEnd);
      const double start = double((voice.cycles * block) % n) / double(n) + vibrato(block);
      const double advance = double(voice.cycles * length) / double(n) + vibrato(end) - vibrato(block);
      double zr = std::cos(kTwoPi * start), zi = std::sin(kTwoPi * start);
      const double wr = std::cos(kTwoPi * advance / double(length)),
                   wi = std::sin(kTwoPi * advance / double(length));
      const double* from = gainsStart.data();
      const double* to = gainsEnd.data();
      double* out = tone.data();
      for (long long i = block; i < end; ++i) {
        const double t = double(i - block) / double(length);
        double pr = zr, pi = zi, sum = 0;
        for (int p = 0; p < partials; ++p) {
          double gain = from[p] + (to[p] - from[p]) * t;
          sum += gain * (pi * cosPhase[p] + pr * sinPhase[p]);
          double nr = pr * zr - pi * zi;
          pi = pr * zi + pi * zr;
          pr = nr;
        }
        out[i] += voice.level * sum;
        const double nr = zr * wr - zi * wi;
        zi = zr * wi + zi * wr;
        zr = nr;
      }
    }
  }

  // Breath: noise around the upper partials, more of it for paler colours.
  std::vector<double> noise(count);
  for (double& x : noise) x = random.symmetric();
  double centre = std::min(6000.0, std::max(150.0, fundamental * (2.0 + 4.0 * v)));
  circularBandPass(noise, centre, 1.2);
  double toneRms = 0, noiseRms = 0;
  for (long long i = 0; i < n; ++i) {
    toneRms += tone[std::size_t(i)] * tone[std::size_t(i)];
    noiseRms += noise[std::size_t(i)] * noise[std::size_t(i)];
  }
  const double noiseGain =
      (0.05 + 0.45 * (1.0 - s) * (1.0 - s)) * std::sqrt(toneRms / std::max(1e-30, noiseRms));

  std::vector<double> mix(count);
  double peak = 1e-30;
  for (long long i = 0; i < n; ++i) {
    double x = double(i) / double(n);
    double tremolo = 1.0 + 0.07 * std::sin(kTwoPi * 2 * x + tremoloPhase);
    double breath = 1.0 + 0.3 * std::sin(kTwoPi * x + breathPhase);
    double y = tremolo * (tone[std::size_t(i)] + noiseGain * breath * noise[std::size_t(i)]);
    mix[std::size_t(i)] = y;
    peak = std::max(peak, std::fabs(y));
  }
  std::vector<short> samples(count);
  for (long long i = 0; i < n; ++i)
    samples[std::size_t(i)] = short(std::lround(mix[std::size_t(i)] / peak * kPeak * 32767.0));
  return samples;
}

// libsndfile writing into memory, so that unchanged files need not be rewritten.
struct MemoryFile {
  Bytes data;
  sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) {
  return sf_count_t(static_cast<MemoryFile*>(user)->data.size());
}
sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  sf_count_t base = whence == SEEK_CUR   ? file->position
                    : whence == SEEK_END ? sf_count_t(file->data.size())
                                         : 0;
  file->position = std::max<sf_count_t>(0, base + offset);
  return file->position;
}
sf_count_t memoryRead(void* out, sf_count_t count, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  sf_count_t available = std::max<sf_count_t>(0, sf_count_t(file->data.size()) - file->position);
  sf_count_t n = std::min(count, available);
  if (n > 0) std::memcpy(out, file->data.data() + file->position, std::size_t(n));
  file->position += n;
  return n;
}
sf_count_t memoryWrite(const void* in, sf_count_t count, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  std::size_t end = std::size_t(file->position + count);
  if (file->data.size() < end) file->data.resize(end);
  std::memcpy(file->data.data() + file->position, in, std::size_t(count));
  file->position += count;
  return count;
}
sf_count_t memoryTell(void* user) {
  return static_cast<MemoryFile*>(user)->position;
}

Bytes encodeWav(const std::vector<short>& samples) {
  SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
  MemoryFile file;
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
  if (!sound) return {};
  sf_count_t written = sf_write_short(sound, samples.data(), sf_count_t(samples.size()));
  sf_close(sound);
  if (written != sf_count_t(samples.size())) return {};
  return file.data;
}

}  // namespace

bool writeSounds(const std::string& folder) {
  bool ok = true;
  for (int bank = 0; bank < kBanks; ++bank)
    for (int i = 0; i < 14; ++i) {
      const ReferenceColour& colour = kReferenceColours[i];
      double frequency = double(sonicFrequency(colour.hue)) * double(1 << bank);
      int number = bank * 14 + i + 1;
      std::vector<short> samples = synthesise(colour, frequency, 0x5EED0000u + std::uint64_t(number));
      ok &= writeIfChanged(folder + "/audio/" + std::to_string(number) + ".wav", encodeWav(samples));
    }
  return ok;
}

}  // namespace resources
