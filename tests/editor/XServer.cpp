#include "XServer.h"

#include "XDisplay.h"

namespace trv::test
{

namespace
{
struct Prepared
{
    Prepared() { ok = prepareXDisplay(reason); }

    bool ok = false;
    std::string reason;
};

// Constructed during static initialisation, before main() starts JUCE.
Prepared prepared;
} // namespace

bool XServer::available()
{
    return prepared.ok;
}

const std::string& XServer::why()
{
    return prepared.reason;
}

} // namespace trv::test
