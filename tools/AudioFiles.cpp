/*
 * Writes a float buffer out as WAV and reads whole audio files back into one. Both functions
 * return false on failure, and the target file or the caller's outputs change in the last step,
 * after everything else has succeeded.
 */
#include "AudioFiles.h"

#include <memory>

namespace trv
{

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
              int bitsPerSample)
{
    // Written as a negation so that a NaN rate is turned away along with zero and negative ones.
    if (!(sampleRate > 0.0) || audio.getNumChannels() == 0)
        return false;

    // Write beside the target first so that a failed write never leaves half a file under its name.
    juce::TemporaryFile temporary(file);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            stream.get(), sampleRate, (unsigned)audio.getNumChannels(), bitsPerSample, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns the stream now

        if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
            return false;
    }
    // Leaving the inner scope has destroyed the writer, which closes the temporary file before it
    // takes the target's place.
    return temporary.overwriteTargetFileWithTemporary();
}

bool readAudio(const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    // lengthInSamples is 64-bit while AudioBuffer takes int sizes, so longer files are refused
    // before the cast below could cut the length.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0 ||
        reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;

    juce::AudioBuffer<float> contents((int)reader->numChannels, (int)reader->lengthInSamples);
    if (!reader->read(&contents, 0, contents.getNumSamples(), 0, true, true))
        return false;

    audio = std::move(contents);
    sampleRate = reader->sampleRate;
    return true;
}

} // namespace trv
