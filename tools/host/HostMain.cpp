// trv-host: a small command-line host for TORVIK, for the VST3 and the LV2 build alike. <plugin> is a
// .vst3 bundle, a .lv2 bundle or the URI of an installed LV2 plug-in.
//
//   trv-host info     <plugin>                      identity, buses or ports, latency, parameters (JSON)
//   trv-host layouts  <plugin>                      the bus layouts it accepts, or its LV2 ports (JSON)
//   trv-host render   <plugin> --in a.wav --out b.wav [--sidechain sc.wav] [--set id=value ...]
//                     [--rate 48000] [--block 512 | --random-blocks 512] [--seed n] [--double] [--bypass]
//                     [--setting name=value ...] [--state-in file] [--state-out file]
//   trv-host state    <plugin> [--set id=value ...] [--setting name=value ...] [--state-in file]
//                     [--state-out file]
//                     prints the parameter values after loading (JSON)
//   trv-host document <plugin> [--set id=value ...] [--state-in file]
//                     prints the plug-in's own state document inside the host's state (XML)
//   trv-host editor   <plugin.vst3> [--set ...] [--setting ...] [--state-in file] [--seconds n]
//                     opens the editor in a window like a host's plug-in window, until it is closed
//                     or for n seconds; prints the editor's size (JSON) and saves the state if asked
//
// --setting sets an attribute of the plug-in's own state document, for the settings outside the
// parameter list (e.g. oversampling=3).
#include "AudioFiles.h"
#include "HostedPlugin.h"

#include <juce_events/juce_events.h>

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

struct Options
{
    juce::String command;
    juce::String plugin;
    juce::File in, out, sidechain, stateIn, stateOut;
    juce::StringPairArray settings;
    juce::StringArray settingOrder;
    juce::StringPairArray documentSettings; // attributes of the plug-in's state document
    PluginHost::RenderOptions render;
    bool rateGiven = false;
    double seconds = 0.0; // editor: how long to show it; 0 = until the window is closed
};

bool parse(const juce::StringArray& args, Options& options, juce::String& error)
{
    if (args.size() < 2)
    {
        error = "usage: trv-host info|layouts|render|state|document|editor <plugin.vst3|plugin.lv2|LV2 URI> "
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
        else if (flag == "--set" || flag == "--setting")
        {
            const auto pair = next();
            if (!pair.contains("="))
            {
                error = flag + (flag == "--set" ? " needs id=value, got " : " needs name=value, got ") + pair;
                return false;
            }
            const auto key = pair.upToFirstOccurrenceOf("=", false, false);
            const auto value = pair.fromFirstOccurrenceOf("=", false, false);
            if (flag == "--set")
            {
                options.settings.set(key, value);
                options.settingOrder.addIfNotAlreadyThere(key);
            }
            else
                options.documentSettings.set(key, value);
        }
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
            options.render.randomSeed = next().getLargeIntValue();
        else if (flag == "--seconds")
            options.seconds = next().getDoubleValue();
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
    for (const auto& name : options.documentSettings.getAllKeys())
        if (!plugin.setStateSetting(name, options.documentSettings[name]))
        {
            error = "the plug-in's state holds no document to set " + name + " in";
            return false;
        }
    for (const auto& id : options.settingOrder)
        if (!plugin.setPlainValue(id, options.settings[id].getFloatValue()))
        {
            error = "no parameter " + id;
            return false;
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

// A desktop window with a native title bar naming the plug-in, as hosts show a plug-in's editor.
struct EditorWindow : juce::DocumentWindow
{
    explicit EditorWindow(const juce::String& title)
        : juce::DocumentWindow(title, juce::Colours::black, juce::DocumentWindow::allButtons, true)
    {
        setUsingNativeTitleBar(true);
    }
    void closeButtonPressed() override { closed = true; }
    bool closed = false;
};

int showEditor(HostedPlugin& plugin, const Options& options)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.instance().createEditorIfNeeded());
    if (editor == nullptr)
        return fail("the plug-in made no editor");

    EditorWindow window(plugin.description().name);
    window.setContentNonOwned(editor.get(), true);
    window.centreWithSize(window.getWidth(), window.getHeight());
    window.setVisible(true);

    const auto end = juce::Time::getMillisecondCounterHiRes() + options.seconds * 1000.0;
    while (!window.closed && (options.seconds <= 0.0 || juce::Time::getMillisecondCounterHiRes() < end))
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);

    auto* report = new juce::DynamicObject();
    report->setProperty("width", editor->getWidth());
    report->setProperty("height", editor->getHeight());
    window.clearContentComponent();
    editor.reset();
    printJson(juce::var(report));
    return 0;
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
    else if (options.command == "document")
    {
        const auto document = plugin->stateDocument();
        if (document == nullptr)
            return fail("the plug-in's state holds no document");
        std::cout << document->toString().toStdString();
    }
    else if (options.command == "editor")
    {
        auto* vst3 = dynamic_cast<HostedPlugin*>(plugin.get());
        if (vst3 == nullptr)
            return fail("editor opens VST3 plug-ins only");
        result = showEditor(*vst3, options);
    }
    else
        return fail("unknown command " + options.command);

    if (result == 0 && !saveStateIfAsked(*plugin, options))
        return fail("cannot write " + options.stateOut.getFullPathName());
    return result;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    return run(args);
}
