/*
 * Synthesizes the show's three music pieces sample by sample and encodes them as MP3. IntroScore,
 * MainScore and EndScore each build a Score by switching Layers on and off per bar and calling
 * Bar, which adds Notes for each enabled layer. RenderPiece renders every note that starts inside
 * the piece into a Mix that holds a dry stereo bus and a reverb send bus. Reverb then folds the
 * send bus into the dry bus, and the result is saturated, faded and normalized. EncodeMp3 feeds
 * the interleaved floats to LAME in chunks and writes the tag frame over the start of the output.
 */
#include "tools/lib/synth.h"

#include <algorithm>
#include <cmath>
#include <lame/lame.h>

#include "tools/lib/timeline.h"

namespace {

constexpr double twoPi = 6.283185307179586;
// Seconds per beat from the tempo; at 120 BPM this would give 0.5 s, and a four-beat bar 2 s.
constexpr double beat = 60.0 / timeline::beatsPerMinute;   // seconds
constexpr double bar = beat * 4;

enum Instrument { Pad, Drop, Bass, Flute, Kick, Snare, Hat, Brook, Bell };

struct Note {
    double start, length;       // seconds
    float pitch;                // MIDI note number
    float velocity;             // 0..1
    Instrument instrument;
    float pan = 0;              // -1 left .. 1 right
};

// Equal temperament around A4: pitch 69 gives 440 Hz, and pitch 81 gives 880 Hz.
double Frequency(float pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

struct Noise {
    uint32_t state;
    // Xorshift32 step. It maps the top 24 bits into [-1, 1), from -1 for state>>8 == 0 to just
    // under 1 for 2^24-1. A zero state would stay zero forever.
    float Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return float(state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }
};

// Topology-preserving state-variable filter.
struct Svf {
    // Integrator state carried between samples, so each signal path needs its own Svf. Two filter
    // calls on one instance in the same sample would advance it twice.
    double ic1 = 0, ic2 = 0;
    void Run(double x, double cutoff, double q, double& low, double& band, double& high) {
        // Cutoff is clamped to 0.45 of the sample rate, which keeps the tan argument below pi/2
        // and g finite.
        double g = std::tan(3.141592653589793 * std::min(cutoff, 0.45 * sampleRate) / sampleRate);
        // Damping; a larger q gives less damping and a sharper resonance.
        double k = 1.0 / q;
        double a1 = 1.0 / (1.0 + g * (g + k)), a2 = g * a1, a3 = g * a2;
        double v3 = x - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        low = v2;
        band = v1;
        // The three outputs share one update: high is the input minus the damped band and the low
        // output.
        high = x - k * v1 - v2;
    }
    double Low(double x, double cutoff, double q) { double l, b, h; Run(x, cutoff, q, l, b, h); return l; }
    double Band(double x, double cutoff, double q) { double l, b, h; Run(x, cutoff, q, l, b, h); return b; }
    double High(double x, double cutoff, double q) { double l, b, h; Run(x, cutoff, q, l, b, h); return h; }
};

// Band-limited sawtooth (polyBLEP).
double Saw(double phase, double dt) {
    // Naive ramp from -1 to 1 over phase [0,1). The polyBLEP terms act only within one step dt of
    // the wrap: at phase 0 the correction gives 0, and just before 1 it also tends to 0, so the
    // jump is smoothed. This expects phase in [0,1) and dt below 0.5.
    double s = 2.0 * phase - 1.0;
    if (phase < dt) {
        double t = phase / dt;
        s -= t + t - t * t - 1.0;
    } else if (phase > 1.0 - dt) {
        double t = (phase - 1.0) / dt;
        s -= t * t + t + t + 1.0;
    }
    return s;
}

// Attack, decay to sustain, release after the note's length.
double Envelope(double t, double length, double attack, double decay, double sustain, double release) {
    double level;
    // Linear rise to 1 over attack (Pad's 1.2 s attack gives 0.5 at 0.6 s), then exponential fall
    // toward sustain. After length, the release factor multiplies whatever the decay stage gives.
    if (t < attack) level = t / attack;
    else level = sustain + (1.0 - sustain) * std::exp(-(t - attack) / decay);
    if (t > length) level *= std::exp(-(t - length) / release);
    return level;
}

struct Mix {
    std::vector<float> dry, wet;    // interleaved stereo; wet goes through the reverb
    size_t frames;
};

// Samples past the end of the mix are dropped, which clips notes and tails that run over the
// piece.
void Put(Mix& m, size_t i, double v, float pan, float send) {
    if (i >= m.frames) return;
    // Constant-power pan: at pan 0 both sides get about 0.707 times v, and at pan -1 the left gets
    // v and the right 0.
    double l = v * std::sqrt(0.5 * (1.0 - pan)), r = v * std::sqrt(0.5 * (1.0 + pan));
    m.dry[2 * i] += float(l);
    m.dry[2 * i + 1] += float(r);
    m.wet[2 * i] += float(l * send);
    m.wet[2 * i + 1] += float(r * send);
}

void RenderNote(Mix& m, const Note& n, uint32_t seed) {
    const double f = Frequency(n.pitch), dt = f / sampleRate;
    // Start sample, truncated from seconds.
    const size_t start = size_t(n.start * sampleRate);
    double tail = 0.0;
    switch (n.instrument) {
    case Pad: tail = 2.5; break;
    case Drop: tail = 1.2; break;
    case Bass: tail = 0.3; break;
    case Flute: tail = 0.4; break;
    case Bell: tail = 3.0; break;
    case Brook: tail = 1.0; break;
    default: tail = 0.6; break;
    }
    // Each voice renders past its nominal length by an instrument tail so decays and releases can
    // ring; Kick, Snare and Hat share the 0.6 s default.
    const size_t count = size_t((n.length + tail) * sampleRate);
    // Multiplicative hashing of the per-note seed, so consecutive notes get unrelated noise
    // streams.
    Noise noise{seed * 2654435761u + 1u};
    Svf filter, filter2;
    // Per-voice oscillator phases; p2 and p3 start offset so the three pad saws are not
    // phase-aligned.
    double p1 = 0, p2 = 0.33, p3 = 0.67, p4 = 0;
    const double v = n.velocity;
    for (size_t s = 0; s < count; s++) {
        double t = double(s) / sampleRate, out = 0;
        float send = 0.3f;
        switch (n.instrument) {
        case Pad: {
            double env = Envelope(t, n.length, 1.2, 2.0, 0.8, 1.5);
            double lfo = 1.0 + 0.002 * std::sin(twoPi * 0.3 * t);
            // Two saws detuned by 0.3% either way plus one an octave down; only the first carries
            // the slow 0.3 Hz wobble.
            double sum = Saw(p1, dt * 0.997 * lfo) + Saw(p2, dt * 1.003) + 0.5 * Saw(p3, dt * 0.5);
            p1 += dt * 0.997 * lfo;
            p2 += dt * 1.003;
            p3 += dt * 0.5;
            // The sweep term uses absolute time n.start + t, so successive pad chords continue one
            // shared filter motion.
            double cutoff = 500.0 + 900.0 * env + 300.0 * std::sin(twoPi * 0.11 * (n.start + t));
            out = filter.Low(sum, cutoff, 0.8) * env * 0.09;
            send = 0.6f;
            break;
        }
        case Drop: {   // glassy water drop: FM sine with a falling pitch blip
            // Linear 2.5 ms onset (t*400 reaches 1 at 1/400 s) into an exponential decay.
            double env = std::exp(-t * 5.0) * std::min(1.0, t * 400.0);
            // Pitch starts 6% sharp and falls back to the note within a few tens of milliseconds.
            double bend = 1.0 + 0.06 * std::exp(-t * 40.0);
            // Modulator at twice the carrier frequency, with a modulation index that decays faster
            // than the amplitude.
            double mod = std::sin(twoPi * p2) * 1.8 * std::exp(-t * 12.0);
            out = std::sin(twoPi * p1 + mod) * env * 0.22;
            p1 += dt * bend;
            p2 += dt * 2.0 * bend;
            send = 0.55f;
            break;
        }
        case Bell: {
            double env = std::exp(-t * 1.6) * std::min(1.0, t * 300.0);
            out = (std::sin(twoPi * p1) + 0.4 * std::sin(twoPi * p2) * std::exp(-t * 3.0) + 0.2 * std::sin(twoPi * p3)) * env * 0.12;
            p1 += dt;
            p2 += dt * 2.76;
            p3 += dt * 5.4;
            send = 0.7f;
            break;
        }
        case Bass: {
            double env = Envelope(t, n.length, 0.01, 0.25, 0.6, 0.08);
            // Triangle from phase: 0 gives -1, and 0.5 gives 4*0.5-1 = 1.
            double tri = 4.0 * std::fabs(p1 - std::floor(p1 + 0.5)) - 1.0;
            double body = std::sin(twoPi * p1) * 0.8 + tri * 0.35;
            // tanh soft-clips the body; the low-pass cutoff falls from 1200 Hz toward 300 Hz.
            out = filter.Low(std::tanh(body * 1.5), 300.0 + 900.0 * std::exp(-t * 8.0), 0.9) * env * 0.32;
            p1 += dt;
            send = 0.08f;
            break;
        }
        case Flute: {
            double env = Envelope(t, n.length, 0.06, 0.4, 0.75, 0.15);
            // 0.4% vibrato at 5.2 Hz that fades in over the first half second.
            double vib = 1.0 + 0.004 * std::sin(twoPi * 5.2 * t) * std::min(1.0, t * 2.0);
            // Breath noise, band-passed at twice the fundamental.
            double breath = filter.Band(noise.Next(), f * 2.0, 2.0) * 0.25;
            double tri = 4.0 * std::fabs(p1 - std::floor(p1 + 0.5)) - 1.0;
            out = (std::sin(twoPi * p1) * 0.8 + tri * 0.15 + breath) * env * 0.16;
            p1 += dt * vib;
            send = 0.45f;
            break;
        }
        case Kick: {
            // Pitch sweeps from 125 Hz down to 45 Hz. The phase integrates the sweeping frequency,
            // so the note pitch does not matter here.
            double sweep = 45.0 + 80.0 * std::exp(-t * 30.0);
            p1 += sweep / sampleRate;
            double env = std::exp(-t * 7.0);
            out = std::sin(twoPi * p1) * env * 0.55 + noise.Next() * std::exp(-t * 200.0) * 0.05;
            send = 0.05f;
            break;
        }
        case Snare: {   // soft rim and brush
            double tone = std::sin(twoPi * p1) * std::exp(-t * 30.0) * 0.2;
            // The rim tone is fixed at 185 Hz whatever pitch the note has.
            p1 += 185.0 / sampleRate;
            double brush = filter.Band(noise.Next(), 3500.0, 0.7) * std::exp(-t * 14.0) * 0.45;
            out = (tone + brush) * 0.6;
            send = 0.35f;
            break;
        }
        case Hat: {
            // High-passed noise only; the note pitch plays no part.
            out = filter.High(noise.Next(), 7000.0, 0.7) * std::exp(-t * 45.0) * 0.12;
            send = 0.2f;
            break;
        }
        case Brook: {   // running water: noise through wandering band-passes
            double env = Envelope(t, n.length, 2.0, 1.0, 1.0, 1.0);
            // Two wandering band centres, each run through its own filter so their states stay
            // separate.
            double w1 = 900.0 + 500.0 * std::sin(twoPi * 0.37 * t + p4) + 300.0 * std::sin(twoPi * 1.9 * t);
            double w2 = 2600.0 + 900.0 * std::sin(twoPi * 0.23 * t + 1.0) + 500.0 * std::sin(twoPi * 3.1 * t);
            double x = noise.Next();
            double gurgle = 0.5 + 0.5 * std::sin(twoPi * 2.7 * t) * std::sin(twoPi * 0.9 * t);
            out = (filter.Band(x, w1, 6.0) * (0.5 + 0.5 * gurgle) + filter2.Band(x, w2, 8.0) * 0.6) * env * 0.09;
            send = 0.5f;
            break;
        }
        }
        // Wrap the phases into [0,1), which Saw and the triangle formulas expect.
        p1 -= std::floor(p1);
        p2 -= std::floor(p2);
        p3 -= std::floor(p3);
        Put(m, start + s, out * v, n.pan, send);
    }
}

// Freeverb-style stereo reverb over the send bus, then a ping-pong delay.
void Reverb(Mix& m, float wetLevel) {
    // Delay lengths in samples. The second channel adds spread to every line so the two channels
    // decorrelate.
    static const int combLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const int allpassLengths[4] = {556, 441, 341, 225};
    const int spread = 23;
    const float feedback = 0.86f, damp = 0.3f;
    for (int ch = 0; ch < 2; ch++) {
        std::vector<std::vector<float>> combs(8), allpasses(4);
        std::vector<size_t> ci(8, 0), ai(4, 0);
        std::vector<float> store(8, 0.0f);
        for (int i = 0; i < 8; i++) combs[size_t(i)].assign(size_t(combLengths[i] + ch * spread), 0.0f);
        for (int i = 0; i < 4; i++) allpasses[size_t(i)].assign(size_t(allpassLengths[i] + ch * spread), 0.0f);
        for (size_t s = 0; s < m.frames; s++) {
            // Each channel is reverberated from its own send channel, scaled down before the
            // combs.
            float in = m.wet[2 * s + size_t(ch)] * 0.03f, out = 0;
            for (int i = 0; i < 8; i++) {
                auto& buf = combs[size_t(i)];
                float y = buf[ci[size_t(i)]];
                // One-pole low-pass in each comb's feedback path: 70% of the current sample plus
                // 30% of the previous filtered value.
                store[size_t(i)] = y * (1 - damp) + store[size_t(i)] * damp;
                buf[ci[size_t(i)]] = in + store[size_t(i)] * feedback;
                if (++ci[size_t(i)] >= buf.size()) ci[size_t(i)] = 0;
                out += y;
            }
            for (int i = 0; i < 4; i++) {
                auto& buf = allpasses[size_t(i)];
                float b = buf[ai[size_t(i)]];
                // Allpass diffusers in series with a gain of 0.5.
                buf[ai[size_t(i)]] = out + b * 0.5f;
                out = b - out;
                if (++ai[size_t(i)] >= buf.size()) ai[size_t(i)] = 0;
            }
            m.dry[2 * s + size_t(ch)] += out * wetLevel;
        }
    }
    // Dotted-eighth ping-pong echo of the send bus.
    const size_t delay = size_t(beat * 0.75 * sampleRate);
    std::vector<float> echo(m.frames * 2, 0.0f);
    for (size_t s = delay; s < m.frames; s++) {
        // Each side is fed from the other side's send plus echo one delay earlier, so repeats
        // alternate sides, each 0.45 times the last. Frames before the first delay stay silent.
        echo[2 * s] = (m.wet[2 * (s - delay) + 1] + echo[2 * (s - delay) + 1]) * 0.45f;
        echo[2 * s + 1] = (m.wet[2 * (s - delay)] + echo[2 * (s - delay)]) * 0.45f;
    }
    // The echo is mixed into the dry bus at a quarter level.
    for (size_t i = 0; i < echo.size(); i++) m.dry[i] += echo[i] * 0.25f;
}

// ---- the score -------------------------------------------------------------------------

struct Score {
    std::vector<Note> notes;
    void Add(double start, double length, float pitch, float velocity, Instrument instrument, float pan = 0) {
        notes.push_back({start, length, pitch, velocity, instrument, pan});
    }
};

// Chords as MIDI roots with a minor flag; D major home.
struct Chord { int root; bool minor; };
// Chord roots are MIDI notes: 62 is D4.
const Chord valley[4] = {{62, false}, {59, true}, {55, false}, {57, false}};     // D Bm G A
const Chord cave[4] = {{59, true}, {55, false}, {52, true}, {54, true}};         // Bm G Em F#m
const Chord dawn[4] = {{55, false}, {62, false}, {57, false}, {59, true}};       // G D A Bm

// Index counts triad tones upward through octaves. For D major (62) index 4 gives octave 1, tone
// 1: 62+12+4 = 78.
int ChordTone(const Chord& c, int index) {
    static const int major[3] = {0, 4, 7}, minor[3] = {0, 3, 7};
    int octave = index / 3, k = index % 3;
    return c.root + 12 * octave + (c.minor ? minor[k] : major[k]);
}

// Which layers play in a bar.
struct Layers {
    // Field order matters: MainScore fills Layers by position.
    bool pad, drops, bass, hats, kick, snare, flute, bells;
    float brook;                // water ambience level, 0 = none
};

// A melody motif per chord, in scale steps above the chord root (D major scale degrees).
constexpr int rest = 99;
// Picked by bar index modulo 4, which matches the chord position since the progressions are
// indexed the same way. A rest entry skips its eighth note.
const int motif[4][8] = {{4, 2, 0, 2, 4, 4, 7, rest}, {2, 0, rest, 0, 2, 4, 2, rest},
                         {4, 5, 7, 5, 4, 2, 0, rest}, {2, 4, 2, 0, rest, 0, -3, rest}};

void Bar(Score& s, double t0, const Chord& c, int barIndex, const Layers& l, uint32_t& rng) {
    // Same xorshift as Noise, but mapped to [0,1). rng is shared by reference, so the sequence
    // runs on across bars and a whole score depends only on its starting seed.
    auto rnd = [&rng]() {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return float(rng >> 8) / 16777216.0f;
    };
    if (l.pad)
        for (int i = 0; i < 3; i++) s.Add(t0, bar - 0.05, float(ChordTone(c, i) - 12 + (i == 0 ? 12 : 0)), 0.8f, Pad, -0.4f + 0.4f * float(i));
    if (l.drops)
        for (int k = 0; k < 8; k++) {
            // On eighths 2 and 5 the drop is skipped with probability 0.4. rnd is called only on
            // those eighths, which shifts the later random values.
            if (k % 3 == 2 && rnd() < 0.4f) continue;
            // Cycles through chord-tone indices 3 to 7, one and two octaves up; bar 0, eighth 1
            // gives (2+0)%5+3 = 5.
            int tone = ChordTone(c, (k * 2 + barIndex) % 5 + 3);
            s.Add(t0 + k * beat * 0.5 + (rnd() - 0.5) * 0.01, 0.2, float(tone), 0.5f + 0.4f * rnd(), Drop, rnd() * 1.4f - 0.7f);
        }
    // On even bars only, held for two bars, so each bell rings into the next.
    if (l.bells && barIndex % 2 == 0) s.Add(t0, bar * 2, float(ChordTone(c, 5)), 0.6f, Bell, 0.3f);
    if (l.bass) {
        const double pattern[4] = {0, 1.5, 2, 3.5};
        for (int k = 0; k < 4; k++) {
            // Two octaves below the root; the last hit of the bar is a fifth higher.
            int note = c.root - 24 + (k == 3 ? 7 : 0);
            s.Add(t0 + pattern[k] * beat, k % 2 ? 0.2 : 0.45, float(note), k == 0 ? 1.0f : 0.75f, Bass);
        }
    }
    if (l.kick)
        for (int k = 0; k < 4; k++)
            if (k != 3 || barIndex % 2) s.Add(t0 + k * beat, 0.3, 36, k == 0 ? 1.0f : 0.8f, Kick);
    if (l.snare) {
        s.Add(t0 + beat, 0.2, 38, 0.7f, Snare, -0.1f);
        s.Add(t0 + 3 * beat, 0.2, 38, 0.75f, Snare, 0.1f);
    }
    if (l.hats)
        for (int k = 0; k < 8; k++) s.Add(t0 + k * beat * 0.5, 0.05, 80, k % 2 ? 0.8f : 0.45f, Hat, 0.35f);
    if (l.flute) {
        static const int scale[7] = {0, 2, 4, 5, 7, 9, 11};
        int rootDegree = 0;
        for (int i = 0; i < 7; i++)
            if (((c.root - 62) % 12 + 12) % 12 == scale[i]) rootDegree = i;
        if (rootDegree >= 4) rootDegree -= 7;       // keep the tune around D5
        const int* m = motif[barIndex % 4];
        for (int k = 0; k < 8; k++) {
            if (m[k] == rest) continue;
            int d = rootDegree + m[k];
            // Floor division for negative degrees: d = -3 gives octave -1 and scale index 4, so
            // the pitch is 74-12+7 = 69.
            int octave = d >= 0 ? d / 7 : -((6 - d) / 7);
            int pitch = 74 + 12 * octave + scale[d - octave * 7];
            // A note followed by a rest is held a full beat instead of an eighth.
            double len = (k + 1 < 8 && m[k + 1] == rest) ? beat : beat * 0.5;
            s.Add(t0 + k * beat * 0.5, len * 0.95, float(pitch), 0.8f, Flute, 0.15f);
        }
    }
    // One four-bar brook note every fourth bar; the note's velocity carries the layer level.
    if (l.brook > 0 && barIndex % 4 == 0) s.Add(t0, bar * 4, 60, l.brook, Brook, 0.0f);
}

Score IntroScore() {
    Score s;
    uint32_t rng = 101;
    for (int b = 0; b < timeline::zoomerBars; b++) {
        const Chord& c = valley[b % 4];
        Layers l{};
        l.pad = true;
        l.brook = b < 28 ? 0.8f : 0.0f;
        l.drops = b >= 4;
        l.bass = b >= 8 && b < 30;
        l.hats = b >= 12 && b < 28;
        l.kick = b >= 16 && b < 28;
        l.snare = b >= 20 && b < 28;
        l.flute = (b >= 16 && b < 24) || (b >= 28 && b < 30);
        l.bells = b >= 24;
        Bar(s, b * bar, c, b, l, rng);
    }
    // A last held chord over the sky box.
    for (int i = 0; i < 3; i++) s.Add(timeline::zoomerBars * bar - 4 * bar, 4 * bar, float(ChordTone(valley[0], i + 3)), 0.5f, Bell);
    return s;
}

Score MainScore() {
    Score s;
    uint32_t rng = 202;
    // Bar counts of the first two scenes, from frame counts by integer division; the rest of
    // mainBars goes to the third section.
    const int b01 = timeline::scene01Frames / timeline::framesPerBar, b02 = timeline::scene02Frames / timeline::framesPerBar;
    for (int b = 0; b < timeline::mainBars; b++) {
        Layers l{};
        const Chord* prog = valley;
        if (b < b01) {              // the spring: full and bright
            l = {true, true, true, b >= 4, b >= 4, b >= 8, b >= 8 && b < 20, b >= 16, 0.5f};
        } else if (b < b01 + b02) { // the cave: dark, sparse, echoing
            int k = b - b01;
            prog = cave;
            l = {true, k >= 4, k >= 4, false, k >= 8 && k < 16, false, k >= 12 && k < 16, true, 0.9f};
        } else {                    // the valley: the theme returns, then winds down
            int k = b - b01 - b02;
            prog = dawn;
            l = {true, true, k < 18, k < 16, k < 16, k >= 4 && k < 16, k >= 4 && k < 16, k >= 8, k >= 16 ? 0.6f : 0.0f};
        }
        // The chord is picked by the absolute bar number, so a section starts mid-progression
        // unless its first bar is a multiple of 4.
        Bar(s, b * bar, prog[b % 4], b, l, rng);
    }
    return s;
}

Score EndScore() {
    Score s;
    uint32_t rng = 303;
    for (int b = 0; b < timeline::endBars; b++) {
        Layers l{};
        l.pad = true;
        l.drops = b < 12;
        l.bells = true;
        l.flute = b >= 2 && b < 10;
        l.bass = b >= 2 && b < 12;
        l.brook = b < 12 ? 0.6f : 0.0f;
        Bar(s, b * bar, valley[b % 4], b, l, rng);
    }
    return s;
}

}  // namespace

const char* PieceFileName(Piece piece) {
    static const char* names[PieceCount] = {"intro.mp3", "main.mp3", "end.mp3"};
    // piece must be below PieceCount.
    return names[piece];
}

double PieceSeconds(Piece piece, bool quick) {
    // Quick mode renders only three seconds of any piece.
    if (quick) return 3.0;
    switch (piece) {
    case PieceIntro: return timeline::zoomerBars * bar + 2.0;      // a little reverb tail past the part
    case PieceMain: return timeline::mainBars * bar + 2.0;
    // No extra tail here, so the closing fade falls on the last bars of the score.
    default: return timeline::endBars * bar;
    }
}

std::vector<float> RenderPiece(Piece piece, bool quick) {
    Score score = piece == PieceIntro ? IntroScore() : piece == PieceMain ? MainScore() : EndScore();
    const double seconds = PieceSeconds(piece, quick);
    Mix m;
    m.frames = size_t(seconds * sampleRate);
    m.dry.assign(m.frames * 2, 0.0f);
    m.wet.assign(m.frames * 2, 0.0f);
    // The seed advances for every note, including skipped ones, so each note's noise depends on
    // its position in the score.
    uint32_t seed = 1;
    for (const Note& n : score.notes) {
        seed++;
        // Notes starting past the end are not rendered; notes that run over are clipped in Put.
        if (n.start < seconds) RenderNote(m, n, seed);
    }
    Reverb(m, 1.0f);
    // Gentle saturation, a fade at the very end, then a fixed peak level.
    const size_t fade = size_t(1.5 * sampleRate);
    // The small floor keeps the gain finite for a silent mix.
    float peak = 1e-6f;
    for (size_t s = 0; s < m.frames; s++)
        for (int ch = 0; ch < 2; ch++) {
            float& x = m.dry[2 * s + size_t(ch)];
            x = std::tanh(x * 1.2f);
            // Linear fade over the last 1.5 s: the factor goes from 1 at frames-fade down to
            // 1/fade on the last frame.
            if (s + fade > m.frames) x *= float(m.frames - s) / float(fade);
            peak = std::max(peak, std::fabs(x));
        }
    // Normalizes the loudest sample to 0.89.
    const float gain = 0.89f / peak;
    for (float& x : m.dry) x *= gain;
    return m.dry;
}

std::vector<uint8_t> EncodeMp3(const std::vector<float>& stereo) {
    lame_global_flags* lame = lame_init();
    if (!lame) return {};
    lame_set_in_samplerate(lame, sampleRate);
    lame_set_out_samplerate(lame, sampleRate);
    lame_set_num_channels(lame, 2);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_brate(lame, 192);
    lame_set_quality(lame, 5);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return {};
    }
    std::vector<uint8_t> out;
    const int chunk = 8192;
    // LAME's worst-case output size for a chunk: 1.25 times the samples plus 7200 bytes.
    std::vector<unsigned char> buffer(size_t(chunk) * 5 / 4 + 7200);
    const size_t frames = stereo.size() / 2;
    for (size_t at = 0; at < frames; at += chunk) {
        // The final chunk may be shorter than 8192 frames.
        int n = int(std::min<size_t>(chunk, frames - at));
        int bytes = lame_encode_buffer_interleaved_ieee_float(lame, stereo.data() + 2 * at, n, buffer.data(), int(buffer.size()));
        if (bytes < 0) {
            lame_close(lame);
            return {};
        }
        out.insert(out.end(), buffer.begin(), buffer.begin() + bytes);
    }
    int bytes = lame_encode_flush(lame, buffer.data(), int(buffer.size()));
    if (bytes > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + bytes);
    // The first frame was reserved for the tag that carries the encoder delay and padding.
    std::vector<unsigned char> tag(4096);
    size_t tagBytes = lame_get_lametag_frame(lame, tag.data(), tag.size());
    // The tag overwrites the first bytes of the stream; it is skipped if it would not fit.
    if (tagBytes > 0 && tagBytes <= out.size()) std::copy(tag.begin(), tag.begin() + long(tagBytes), out.begin());
    lame_close(lame);
    return out;
}

std::vector<uint8_t> RenderPieceMp3(Piece piece, bool quick) { return EncodeMp3(RenderPiece(piece, quick)); }
