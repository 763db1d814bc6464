#include "XServer.h"

#ifdef _WIN32
// Windows always has a desktop to open windows on.
namespace trv::test
{

bool XServer::available()
{
    return true;
}

const std::string& XServer::why()
{
    static const std::string nothingMissing;
    return nothingMissing;
}

} // namespace trv::test
#else

#include "XDisplay.h"

namespace trv::test
{

namespace
{
// Suites that move the real pointer and the keyboard focus need a server nobody else uses, even
// when DISPLAY names one (other suites may run on it at the same time).
#ifdef TRV_OWN_X_SERVER
constexpr bool ownServer = true;
#else
constexpr bool ownServer = false;
#endif

struct Prepared
{
    Prepared() { ok = prepareXDisplay(reason, ownServer); }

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

#endif
