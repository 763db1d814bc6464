// trv-host: a small command-line host for TORVIK, for the VST3 and the LV2 build alike. <plugin> is a
// .vst3 bundle, a .lv2 bundle or the URI of an installed LV2 plug-in.
//
//   trv-host info     <plugin>                      identity, buses or ports, latency, parameters (JSON)
//   trv-host layouts  <plugin>                      the bus layouts it accepts, or its LV2 ports (JSON)
//   trv-host render   <plugin> --in a.wav --out b.wav [--sidechain sc.wav] [--set id=value ...]
//                     [--rate 48000] [--block 512 | --random-blocks 512] [--seed n] [--double] [--bypass]
//                     [--state-in file] [--state-out file]
//   trv-host state    <plugin> [--set id=value ...] [--state-in file] [--state-out file]
//                     prints the parameter values after loading (JSON)
//   trv-host document <plugin> [--set id=value ...] [--state-in file]
//                     prints the plug-in's own state document inside the host's state (XML)
//   trv-host editor   <plugin.vst3> --in a.wav [--seconds 10] [--block 512] [--set id=value ...]
//                     [--setting name=value ...] [--shot T:file.png ...] [--screen-shot T:file.png ...]
//                     [--click T:x,y ...] [--right-click T:x,y ...] [--double-click T:x,y ...]
//                     [--no-editor | --window-only] [--display-hz 60] [--state-in file] [--state-out file]
//                     opens the editor in a window (a private Xvfb when DISPLAY is unset), plays the
//                     file in a loop through the plug-in at real-time pace, takes pictures of the
//                     editor (or the whole screen) and clicks at panel points (750-unit panel
//                     coordinates) at the given seconds, and reports the process's CPU share (JSON);
//                     a virtual display without a refresh rate runs at --display-hz for the run
//                     (0 leaves it without one); --window-only opens the host window at the editor's
//                     size with the editor closed again, the baseline of what the editor itself costs
//   trv-host soak     <plugin.vst3> [--seconds 2] [--rates 22050,44100,...] [--seed n]
//                     [--only bundle|processor]
//                     audio, automation and state save/restore at once on every layout and rate;
//                     prints a report (JSON) and fails on any non-finite output, audio-thread
//                     allocation or state that reads back different
#include "AudioFiles.h"
#include "HostedPlugin.h"
#include "Soak.h"

#if !JUCE_WINDOWS
// The editor command drives the editor through the X display; the Windows build has no X.
#include "EditorSession.h"
#include "XDisplay.h"
#define TRV_EDITOR_COMMAND 1
#endif

#include <juce_events/juce_events.h>

#if TRV_EDITOR_COMMAND
#include <sys/resource.h>
#endif

#include <cmath>
#include <iostream>

namespace
{
using trv::HostedPlugin;
using trv::PluginHost;

int fail(const juce::String& message)
{
    std::cerr << "trv-host: " << message << std::endl;
    return 1;
}

void printJson(const juce::var& value)
{
    std::cout << juce::JSON::toString(value).toStdString() << std::endl;
}

// One timed step of the editor command.
struct EditorEvent
{
    enum Kind
    {
        shot,
        screenShot,
        click,
        rightClick,
        doubleClick
    };

    double seconds = 0.0;
    Kind kind = shot;
    juce::File file;
    juce::Point<float> at;
};

struct Options
{
    juce::String command;
    juce::String plugin;
    juce::File in, out, sidechain, stateIn, stateOut;
    juce::StringPairArray settings;
    juce::StringArray settingOrder;
    juce::StringPairArray stateSettings; // attributes of the state document, by --setting
    std::vector<EditorEvent> events;
    double seconds = 10.0;
    bool withEditor = true;
    bool windowOnly = false;
    PluginHost::RenderOptions render;
    bool rateGiven = false;
    trv::SoakOptions soak;
};

// "T:rest": the time in seconds and the rest.
bool splitTimed(const juce::String& text, double& seconds, juce::String& rest)
{
    if (!text.contains(":"))
        return false;
    seconds = text.upToFirstOccurrenceOf(":", false, false).getDoubleValue();
    rest = text.fromFirstOccurrenceOf(":", false, false);
    return rest.isNotEmpty() && seconds >= 0.0;
}

bool parseEvent(const juce::String& flag, const juce::String& value, Options& options, juce::String& error)
{
    EditorEvent event;
    juce::String rest;
    if (!splitTimed(value, event.seconds, rest))
    {
        error = flag + " needs T:value, got " + value;
        return false;
    }
    if (flag == "--shot" || flag == "--screen-shot")
    {
        event.kind = flag == "--shot" ? EditorEvent::shot : EditorEvent::screenShot;
        event.file = juce::File::getCurrentWorkingDirectory().getChildFile(rest);
    }
    else
    {
        event.kind = flag == "--click"         ? EditorEvent::click
                     : flag == "--right-click" ? EditorEvent::rightClick
                                               : EditorEvent::doubleClick;
        const auto xy = juce::StringArray::fromTokens(rest, ",", "");
        if (xy.size() != 2)
        {
            error = flag + " needs T:x,y, got " + value;
            return false;
        }
        event.at = {xy[0].getFloatValue(), xy[1].getFloatValue()};
    }
    options.events.push_back(event);
    return true;
}

bool parse(const juce::StringArray& args, Options& options, juce::String& error)
{
    if (args.size() < 2)
    {
        error =
            "usage: trv-host info|layouts|render|state|document|editor|soak <plugin.vst3|plugin.lv2|LV2 URI> "
            "[options]";
        return false;
    }
    options.command = args[0];
    options.plugin = args[1];

    for (int i = 2; i < args.size(); ++i)
    {
        const auto& flag = args[i];
        auto next = [&]() -> juce::String { return i + 1 < args.size() ? args[++i] : juce::String(); };
        auto file = [&] { return juce::File::getCurrentWorkingDirectory().getChildFile(next()); };

        if (flag == "--in")
            options.in = file();
        else if (flag == "--out")
            options.out = file();
        else if (flag == "--sidechain")
            options.sidechain = file();
        else if (flag == "--state-in")
            options.stateIn = file();
        else if (flag == "--state-out")
            options.stateOut = file();
        else if (flag == "--set")
        {
            const auto pair = next();
            if (!pair.contains("="))
            {
                error = "--set needs id=value, got " + pair;
                return false;
            }
            options.settings.set(pair.upToFirstOccurrenceOf("=", false, false),
                                 pair.fromFirstOccurrenceOf("=", false, false));
            options.settingOrder.addIfNotAlreadyThere(pair.upToFirstOccurrenceOf("=", false, false));
        }
        else if (flag == "--setting")
        {
            const auto pair = next();
            if (!pair.contains("="))
            {
                error = "--setting needs name=value, got " + pair;
                return false;
            }
            options.stateSettings.set(pair.upToFirstOccurrenceOf("=", false, false),
                                      pair.fromFirstOccurrenceOf("=", false, false));
        }
        else if (flag == "--shot" || flag == "--screen-shot" || flag == "--click" ||
                 flag == "--right-click" || flag == "--double-click")
        {
            if (!parseEvent(flag, next(), options, error))
                return false;
        }
        else if (flag == "--seconds")
            options.seconds = options.soak.secondsPerRun = next().getDoubleValue();
        else if (flag == "--no-editor")
            options.withEditor = false;
        else if (flag == "--window-only")
            options.windowOnly = true;
        else if (flag == "--display-hz")
            next(); // taken before the display is opened (see main)
        else if (flag == "--rate")
        {
            options.render.sampleRate = next().getDoubleValue();
            options.rateGiven = true;
        }
        else if (flag == "--block")
            options.render.blockSize = next().getIntValue();
        else if (flag == "--random-blocks")
        {
            options.render.randomBlocks = true;
            options.render.blockSize = next().getIntValue();
        }
        else if (flag == "--seed")
            options.soak.seed = options.render.randomSeed = next().getLargeIntValue();
        else if (flag == "--only")
        {
            const auto pass = next();
            options.soak.throughBundle = pass == "bundle";
            options.soak.onProcessor = pass == "processor";
            if (!options.soak.throughBundle && !options.soak.onProcessor)
            {
                error = "--only takes bundle or processor";
                return false;
            }
        }
        else if (flag == "--rates")
        {
            options.soak.sampleRates.clear();
            for (const auto& rate : juce::StringArray::fromTokens(next(), ",", ""))
                if (rate.getDoubleValue() > 0.0)
                    options.soak.sampleRates.add(rate.getDoubleValue());
        }
        else if (flag == "--double")
            options.render.doublePrecision = true;
        else if (flag == "--bypass")
            options.render.hostBypass = true;
        else
        {
            error = "unknown option " + flag;
            return false;
        }
    }
    if (options.render.blockSize < 1 || options.render.sampleRate <= 0.0)
    {
        error = "block size and sample rate must be positive";
        return false;
    }
    return true;
}

bool applySettings(PluginHost& plugin, const Options& options, juce::String& error)
{
    if (options.stateIn != juce::File())
    {
        juce::MemoryBlock state;
        if (!options.stateIn.loadFileAsData(state))
        {
            error = "cannot read " + options.stateIn.getFullPathName();
            return false;
        }
        plugin.loadState(state);
    }
    for (const auto& id : options.settingOrder)
        if (!plugin.setPlainValue(id, options.settings[id].getFloatValue()))
        {
            error = "no parameter " + id;
            return false;
        }
    if (options.stateSettings.size() > 0)
    {
        // Editor settings live only in the state document.
        auto document = plugin.stateDocument();
        if (document == nullptr)
        {
            error = "the plug-in's state is not an XML document";
            return false;
        }
        for (const auto& name : options.stateSettings.getAllKeys())
            document->setAttribute(name, options.stateSettings[name]);
        plugin.loadDocument(*document);
    }
    return true;
}

bool saveStateIfAsked(PluginHost& plugin, const Options& options)
{
    if (options.stateOut == juce::File())
        return true;
    const auto state = plugin.saveState();
    return options.stateOut.replaceWithData(state.getData(), state.getSize());
}

juce::var parameterValues(PluginHost& plugin)
{
    auto* object = new juce::DynamicObject();
    for (const auto& id : plugin.parameterIds())
        if (auto value = plugin.plainValue(id))
            object->setProperty(id, *value);
    return juce::var(object);
}

int render(PluginHost& plugin, Options& options)
{
    juce::AudioBuffer<float> input, sidechain;
    double inputRate = 0.0, sidechainRate = 0.0;
    if (!trv::readAudio(options.in, input, inputRate))
        return fail("cannot read WAV " + options.in.getFullPathName());
    if (options.sidechain != juce::File() && !trv::readAudio(options.sidechain, sidechain, sidechainRate))
        return fail("cannot read WAV " + options.sidechain.getFullPathName());
    if (input.getNumChannels() < 1 || input.getNumChannels() > 2)
        return fail("input must be mono or stereo");
    if (!options.rateGiven)
        options.render.sampleRate = inputRate;

    const auto output =
        plugin.render(input, options.sidechain != juce::File() ? &sidechain : nullptr, options.render);
    if (!trv::writeWav(options.out, output, options.render.sampleRate, 32))
        return fail("cannot write " + options.out.getFullPathName());

    auto* report = new juce::DynamicObject();
    report->setProperty("out", options.out.getFullPathName());
    report->setProperty("samples", output.getNumSamples());
    report->setProperty("channels", output.getNumChannels());
    report->setProperty("sampleRate", options.render.sampleRate);
    report->setProperty("latency", plugin.latencySamples());
    printJson(juce::var(report));
    return 0;
}

#if TRV_EDITOR_COMMAND
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1.0e-6 + (double)usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec * 1.0e-6;
}

trv::EditorSession::InputSteps eventSteps(trv::EditorSession& session, const EditorEvent& event,
                                          juce::Array<juce::var>& shots)
{
    switch (event.kind)
    {
        case EditorEvent::shot:
        case EditorEvent::screenShot:
            return {{[&session, &shots, event]
                     {
                         const auto image = event.kind == EditorEvent::shot ? session.captureEditor()
                                                                            : session.captureScreen();
                         event.file.deleteFile();
                         juce::FileOutputStream stream(event.file);
                         juce::PNGImageFormat png;
                         const bool written =
                             image.isValid() && stream.openedOk() && png.writeImageToStream(image, stream);
                         auto* shot = new juce::DynamicObject();
                         shot->setProperty("file", event.file.getFullPathName());
                         shot->setProperty("seconds", event.seconds);
                         shot->setProperty("width", image.getWidth());
                         shot->setProperty("height", image.getHeight());
                         shot->setProperty("written", written);
                         shots.add(juce::var(shot));
                     },
                     0}};
        case EditorEvent::click:
            return session.clickSteps(event.at);
        case EditorEvent::rightClick:
            return session.clickSteps(event.at, 3);
        case EditorEvent::doubleClick:
            return session.doubleClickSteps(event.at);
    }
    return {};
}

// Plays timed steps on the message loop and stops the loop when the run is over. The loop itself
// sleeps until the next event, timer or message, as a real host's message thread does, so the run
// measures what the plug-in costs and not a polling loop.
class Timeline : private juce::Timer
{
public:
    // Steps of one event start when it is due or when the previous event's steps are done.
    void add(double dueMs, trv::EditorSession::InputSteps steps)
    {
        double at = std::max(dueMs, lastMs);
        for (auto& step : steps)
        {
            entries.push_back({at, std::move(step.act)});
            at += step.pauseMs;
        }
        lastMs = at;
    }

    // Runs the message loop from now until endMs has passed and every added step has been played.
    void run(double startMs, double endMs)
    {
        start = startMs;
        end = std::max(endMs, lastMs);
        schedule();
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

private:
    struct Entry
    {
        double atMs;
        std::function<void()> act;
    };

    double elapsedMs() const { return juce::Time::getMillisecondCounterHiRes() - start; }

    void timerCallback() override
    {
        while (next < entries.size() && entries[next].atMs <= elapsedMs())
            entries[next++].act();
        schedule();
    }

    void schedule()
    {
        const double due = next < entries.size() ? entries[next].atMs : end;
        const double wait = due - elapsedMs();
        if (next >= entries.size() && wait <= 0.0)
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        startTimer(std::max(1, (int)std::ceil(wait)));
    }

    std::vector<Entry> entries;
    size_t next = 0;
    double lastMs = 0.0, start = 0.0, end = 0.0;
};

int runEditor(HostedPlugin& plugin, Options& options)
{
    juce::AudioBuffer<float> input;
    double inputRate = 0.0;
    if (!trv::readAudio(options.in, input, inputRate) || input.getNumSamples() == 0)
        return fail("cannot read WAV " + options.in.getFullPathName());
    if (!options.rateGiven)
        options.render.sampleRate = inputRate;

    trv::EditorSession session(plugin);
    if (options.withEditor)
    {
        if (!session.input().available())
            return fail("no X display with the XTest extension");
        if (options.windowOnly)
            session.openWindowOnly();
        else
            session.open();
    }

    std::sort(options.events.begin(), options.events.end(),
              [](const EditorEvent& a, const EditorEvent& b) { return a.seconds < b.seconds; });

    session.startPlayback(input, options.render.sampleRate, options.render.blockSize);
    const double startCpu = cpuSeconds();
    const double start = juce::Time::getMillisecondCounterHiRes();
    const auto elapsed = [start] { return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0; };

    juce::Array<juce::var> shots;
    Timeline timeline;
    for (const auto& event : options.events)
        if (event.seconds < options.seconds)
            timeline.add(event.seconds * 1000.0, eventSteps(session, event, shots));
    timeline.run(start, options.seconds * 1000.0);
    const double wall = elapsed();
    const double cpu = cpuSeconds() - startCpu;
    const auto blocks = session.blocksPlayed();
    const auto late = session.lateBlocks();
    const auto editorBounds = session.editorScreenBounds();
    session.stopPlayback();
    session.close();

    auto* report = new juce::DynamicObject();
    report->setProperty("seconds", wall);
    report->setProperty("cpuSeconds", cpu);
    report->setProperty("cpuPercentOfOneCore", 100.0 * cpu / wall);
    report->setProperty("blocks", blocks);
    report->setProperty("lateBlocks", late);
    report->setProperty("sampleRate", options.render.sampleRate);
    report->setProperty("editor", options.withEditor && !options.windowOnly);
    report->setProperty("hostWindow", options.withEditor);
    report->setProperty("editorWidth", editorBounds.getWidth());
    report->setProperty("editorHeight", editorBounds.getHeight());
    report->setProperty("shots", shots);
    printJson(juce::var(report));
    return 0;
}
#endif

int soak(PluginHost& plugin, const Options& options)
{
    auto* live = dynamic_cast<HostedPlugin*>(&plugin);
    if (live == nullptr)
        return fail("soak runs on a VST3 bundle");
    juce::String error;
    auto idle = HostedPlugin::load(juce::File::getCurrentWorkingDirectory().getChildFile(options.plugin),
                                   error, options.render.sampleRate, options.render.blockSize);
    if (idle == nullptr)
        return fail(error);
    const auto report = trv::soak(*live, *idle, options.soak);
    printJson(report.toVar());
    return report.passed() ? 0 : 1;
}

int run(const juce::StringArray& args)
{
    Options options;
    juce::String error;
    if (!parse(args, options, error))
        return fail(error);

    auto plugin =
        PluginHost::load(options.plugin, error, options.render.sampleRate, options.render.blockSize);
    if (plugin == nullptr)
        return fail(error);
    if (!applySettings(*plugin, options, error))
        return fail(error);

    int result = 0;
    if (options.command == "info")
    {
        if (auto* vst3 = dynamic_cast<HostedPlugin*>(plugin.get()))
            vst3->instance().prepareToPlay(options.render.sampleRate, options.render.blockSize);
        printJson(plugin->describe());
    }
    else if (options.command == "layouts")
        printJson(plugin->layouts());
    else if (options.command == "render")
        result = render(*plugin, options);
    else if (options.command == "state")
        printJson(parameterValues(*plugin));
    else if (options.command == "editor")
    {
#if TRV_EDITOR_COMMAND
        auto* vst3 = dynamic_cast<HostedPlugin*>(plugin.get());
        if (vst3 == nullptr)
            return fail("the editor command needs a .vst3 bundle");
        result = runEditor(*vst3, options);
#else
        return fail("this build has no editor command (it drives the editor through X)");
#endif
    }
    else if (options.command == "document")
    {
        const auto document = plugin->stateDocument();
        if (document == nullptr)
            return fail("the plug-in's state holds no document");
        std::cout << document->toString().toStdString();
    }
    else if (options.command == "soak")
        result = soak(*plugin, options);
    else
        return fail("unknown command " + options.command);

    if (result == 0 && !saveStateIfAsked(*plugin, options))
        return fail("cannot write " + options.stateOut.getFullPathName());
    return result;
}
} // namespace

int main(int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

#if TRV_EDITOR_COMMAND
    // The editor needs a display before JUCE opens its connection.
    if (args.size() > 0 && args[0] == "editor")
    {
        const int hzAt = args.indexOf("--display-hz");
        const int refreshHz = hzAt >= 0 && hzAt + 1 < args.size() ? args[hzAt + 1].getIntValue() : 60;
        std::string why;
        if (!trv::prepareXDisplay(why, false, refreshHz))
            return fail(juce::String(why));
    }
#endif

    juce::ScopedJuceInitialiser_GUI juce;
    return run(args);
}
