// A second process for the library tests: saves new entries into one library file in a loop, as a
// host with the browser open would, starring every third, and prints a line for each save that
// reported success. A test runs two of these at once and kills one of them mid-run.
//   trv_library_saver <library file> <title prefix> <count>
#include "engine/Processor.h"
#include "state/LibraryStore.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: trv_library_saver <library file> <title prefix> <count>\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    trv::Processor processor;
    trv::LibraryStore store(processor, juce::File(juce::String::fromUTF8(argv[1])));
    const auto prefix = juce::String::fromUTF8(argv[2]);
    const int count = juce::String(argv[3]).getIntValue();

    for (int i = 0; i < count; ++i)
    {
        const auto title = prefix + " " + juce::String(i);
        store.setNameText(title);
        store.editEntry(trv::LibraryStore::saveNewEntry);
        if (store.hasUnsavedChanges())
            continue; // not on disk; it goes out with the next save that works
        std::printf("saved %s\n", title.toRawUTF8());
        if (i % 3 == 0)
        {
            const auto uid = store.currentUid;
            store.toggleStar({uid, title, "User", -1});
            if (!store.hasUnsavedChanges())
                std::printf("starred %s\n", uid.toRawUTF8());
        }
        std::fflush(stdout);
    }
    return 0;
}
