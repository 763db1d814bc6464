/*
 * Builds a stereo groove from arithmetic and seeded noise. synthesiseDemoSignal sizes the mix,
 * lets a Groove add bar after bar to it, then the room noise, and scales the result to the peak
 * level last. Each drum or bass hit is rendered as a fresh mono buffer, which place pans and adds
 * in, cutting off what runs past the end. All noise and level variation come from the Groove's one
 * generator, so adding, dropping or moving a draw changes the random values that follow.
 */
#include "DemoSignal.h"

#include <cmath>
#include <vector>

namespace trv
{
namespace
{

constexpr int stepsPerBar = 16;
constexpr double stepSeconds = demoBarSeconds / stepsPerBar;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

using Hit = std::vector<float>;

float noise(juce::Random& random)
{
    return random.nextFloat() * 2.0f - 1.0f;
}

// Note 69 is 440 Hz and 12 notes double it, so the riff's note 33 gives 440 / 8 = 55 Hz.
double noteFrequency(int midiNote)
{
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

// Works in place with a new filter each time, so no ringing carries over from one hit to the next.
void filter(Hit& hit, const juce::IIRCoefficients& coefficients)
{
    juce::IIRFilter iir;
    iir.setCoefficients(coefficients);
    iir.processSamples(hit.data(), (int)hit.size());
}

// Sine with a fast downward pitch sweep, a long body and a short noise click for the beater.
Hit kick(double sampleRate, juce::Random& random)
{
    Hit hit((size_t)(0.45 * sampleRate));
    double phase = 0.0;
    for (size_t i = 0; i < hit.size(); ++i)
    {
        const double t = (double)i / sampleRate;
        // The phase is summed sample by sample because the frequency moves, from 158 Hz at the
        // start towards 48 Hz; multiplying the current frequency by t would give the wrong pitch.
        phase += twoPi * (48.0 + 110.0 * std::exp(-t / 0.03)) / sampleRate;
        const double body = std::sin(phase) * std::exp(-t / 0.17);
        const double click = 0.35 * noise(random) * std::exp(-t / 0.002);
        // Dividing by tanh(1.6) brings an input of 1 back to 1 after the soft clipping.
        hit[i] = (float)(std::tanh(1.6 * (body + click)) / std::tanh(1.6));
    }
    return hit;
}

// A short tone for the shell plus band-limited noise for the wires.
Hit snare(double sampleRate, juce::Random& random)
{
    Hit wires((size_t)(0.3 * sampleRate));
    for (auto& sample : wires)
        sample = noise(random);
    filter(wires, juce::IIRCoefficients::makeHighPass(sampleRate, 1200.0));
    // The cutoff has to stay within half the sample rate, so 9000 Hz calls for a rate of at least
    // 18000 Hz.
    filter(wires, juce::IIRCoefficients::makeLowPass(sampleRate, 9000.0));

    Hit hit(wires.size());
    for (size_t i = 0; i < hit.size(); ++i)
    {
        const double t = (double)i / sampleRate;
        const double shell = 0.55 * std::sin(twoPi * 185.0 * t) * std::exp(-t / 0.05);
        hit[i] = (float)(shell + 0.8 * wires[i] * std::exp(-t / 0.1));
    }
    return hit;
}

// High-passed noise; an open hat rings longer than a closed one.
Hit hat(double sampleRate, juce::Random& random, bool open)
{
    const double decay = open ? 0.16 : 0.025;
    Hit hit((size_t)((open ? 0.45 : 0.12) * sampleRate));
    for (auto& sample : hit)
        sample = noise(random);
    filter(hit, juce::IIRCoefficients::makeHighPass(sampleRate, 7000.0));
    for (size_t i = 0; i < hit.size(); ++i)
        hit[i] *= (float)std::exp(-(double)i / sampleRate / decay);
    return hit;
}

// A low-passed saw with a sine an octave below, shaped by a quick attack, a short decay to a sustain
// level and a release at the end of the note.
Hit bassNote(double sampleRate, int midiNote, double seconds)
{
    const double frequency = noteFrequency(midiNote);
    const double release = 0.03;
    Hit hit((size_t)((seconds + release) * sampleRate));
    double phase = 0.0;
    for (size_t i = 0; i < hit.size(); ++i)
    {
        const double t = (double)i / sampleRate;
        // phase counts saw cycles but wraps at 2, not 1: the sub's sin(pi * phase) needs two saw
        // cycles for one of its own, which puts it an octave lower. Wrapping at 1 would restart it
        // halfway.
        phase = std::fmod(phase + frequency / sampleRate, 2.0);
        const double saw = std::fmod(phase, 1.0) * 2.0 - 1.0;
        const double sub = std::sin(juce::MathConstants<double>::pi * phase);
        double envelope = std::min(1.0, t / 0.004) * (0.7 + 0.3 * std::exp(-t / 0.08));
        // The buffer ends at seconds + release, so this factor falls from 1 towards 0 without
        // going negative.
        if (t > seconds)
            envelope *= 1.0 - (t - seconds) / release;
        hit[i] = (float)(envelope * (0.45 * saw + 0.55 * sub));
    }
    filter(hit, juce::IIRCoefficients::makeLowPass(sampleRate, 420.0, 0.9));
    return hit;
}

// Adds a mono hit at a constant-power pan position (-1 left .. +1 right).
void place(juce::AudioBuffer<float>& mix, int start, const Hit& hit, float level, float pan)
{
    // Maps pan -1..1 to 0..pi/2. At 0 both sides get about 0.707 of the level, and the squares of
    // cosine and sine sum to 1 at every position.
    const double angle = (pan + 1.0) * juce::MathConstants<double>::pi * 0.25;
    const float gains[] = {level * (float)std::cos(angle), level * (float)std::sin(angle)};
    // Negative when the hit starts beyond the end of the mix, and then the loops add nothing.
    const int count = std::min((int)hit.size(), mix.getNumSamples() - start);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < count; ++i)
            mix.addSample(channel, start + i, gains[channel] * hit[(size_t)i]);
}

// Where a bar sits in the eight-bar arrangement.
enum class Section
{
    soft,
    full,
    fill,
    breakdown
};

Section sectionOf(int bar)
{
    const int position = bar % 8;
    if (position < 2)
        return Section::soft;
    if (position < 6)
        return Section::full;
    return position == 6 ? Section::fill : Section::breakdown;
}

struct BassStep
{
    int step;
    int midiNote;
    int lengthInSteps;
};

// One bar of the bass riff in sixteenth-note steps.
constexpr BassStep bassRiff[] = {{0, 33, 3},  {3, 33, 1},  {6, 36, 2}, {8, 31, 3},
                                 {11, 31, 1}, {12, 28, 2}, {14, 31, 2}};

class Groove
{
public:
    Groove(juce::AudioBuffer<float>& target, double rate) : mix(target), sampleRate(rate) {}

    void playBar(int bar)
    {
        const Section section = sectionOf(bar);
        const float drums = section == Section::soft ? 0.4f : 1.0f;
        const float bass = section == Section::soft ? 0.55f : 1.0f;

        for (const auto& note : bassRiff)
            place(mix, startOf(bar, note.step),
                  bassNote(sampleRate, note.midiNote, note.lengthInSteps * stepSeconds),
                  0.5f * bass * humanise(), 0.0f);

        for (int step = 0; step < stepsPerBar; ++step)
            playHats(bar, step, section, drums);

        if (section == Section::breakdown)
            return;

        for (int step : {0, 8})
            place(mix, startOf(bar, step), kick(sampleRate, random), drums * humanise(), 0.0f);
        if (bar % 2 == 1)
            place(mix, startOf(bar, 10), kick(sampleRate, random), 0.8f * drums * humanise(), 0.0f);

        for (int step : {4, 12})
            place(mix, startOf(bar, step), snare(sampleRate, random), 0.75f * drums * humanise(), 0.05f);
        // The level climbs with the step, before variation: 0.39 at 13, 0.42 at 14 and 0.45 at 15.
        if (section == Section::fill)
            for (int step : {13, 14, 15})
                place(mix, startOf(bar, step), snare(sampleRate, random), 0.45f * step / 15.0f * humanise(),
                      -0.1f);
    }

    // A low room-noise bed, different on each side.
    void addRoomNoise()
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            auto* samples = mix.getWritePointer(channel);
            Hit bed((size_t)mix.getNumSamples());
            for (auto& sample : bed)
                sample = 0.012f * noise(random);
            filter(bed, juce::IIRCoefficients::makeLowPass(sampleRate, 2500.0));
            for (size_t i = 0; i < bed.size(); ++i)
                samples[i] += bed[i];
        }
    }

private:
    void playHats(int bar, int step, Section section, float drums)
    {
        // Soft and breakdown bars keep just the even steps, 8 hats instead of 16.
        const bool sixteenths = section == Section::full || section == Section::fill;
        if (!sixteenths && step % 2 != 0)
            return;
        const bool open = section == Section::breakdown && step % 4 == 2;
        const float accent = step % 4 == 0 ? 1.0f : (step % 2 == 0 ? 0.7f : 0.45f);
        const float level = (section == Section::breakdown ? 0.5f : 0.3f * drums) * accent * humanise();
        place(mix, startOf(bar, step), hat(sampleRate, random, open), level, 0.35f);
    }

    int startOf(int bar, int step) const
    {
        // Computed from the start of the groove rather than by adding rounded steps, so rounding
        // errors cannot build up. Bar 1, step 4 at 48000 Hz starts at 2.5 * 48000 = 120000.
        return (int)std::lround((bar * demoBarSeconds + step * stepSeconds) * sampleRate);
    }

    // Velocity varies by about +-1 dB, as a drummer's does.
    float humanise() { return 1.0f + 0.12f * noise(random); }

    // Held by reference, so the buffer must outlive the Groove.
    juce::AudioBuffer<float>& mix;
    double sampleRate;
    juce::Random random{0x7a5e11};
};

} // namespace

juce::AudioBuffer<float> synthesiseDemoSignal(double sampleRate, double seconds)
{
    juce::AudioBuffer<float> mix(2, std::max(0, (int)std::lround(seconds * sampleRate)));
    mix.clear();
    if (mix.getNumSamples() == 0)
        return mix;

    Groove groove(mix, sampleRate);
    // Rounds up so that a part bar is played too: 5 s needs 3 bars, the last cut off after 1 s.
    const int bars = (int)std::ceil(seconds / demoBarSeconds);
    for (int bar = 0; bar < bars; ++bar)
        groove.playBar(bar);
    groove.addRoomNoise();

    // Taken over both channels once everything is mixed, so a single gain keeps the stereo
    // balance; a silent mix skips the division by zero.
    const float peak = mix.getMagnitude(0, mix.getNumSamples());
    if (peak > 0.0f)
        mix.applyGain(juce::Decibels::decibelsToGain(demoPeakDb) / peak);
    return mix;
}

} // namespace trv
