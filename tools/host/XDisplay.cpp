#include "XDisplay.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <array>
#include <string>

namespace trv
{

namespace
{
// The current mode of the screen's first output, or none.
struct ScreenMode
{
    RROutput output = None;
    RRCrtc crtc = None;
    bool timed = false; // whether the mode has the timings a refresh rate is read from
};

ScreenMode currentMode(Display* connection, XRRScreenResources& resources)
{
    ScreenMode found;
    for (int i = 0; i < resources.noutput && found.output == None; ++i)
    {
        XRROutputInfo* output = XRRGetOutputInfo(connection, &resources, resources.outputs[i]);
        if (output == nullptr)
            continue;
        if (output->crtc != None)
        {
            found.output = resources.outputs[i];
            found.crtc = output->crtc;
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(connection, &resources, output->crtc))
            {
                for (int m = 0; m < resources.nmode; ++m)
                    if (resources.modes[m].id == crtc->mode)
                        found.timed = resources.modes[m].dotClock != 0 && resources.modes[m].hTotal != 0 &&
                                      resources.modes[m].vTotal != 0;
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(output);
    }
    return found;
}

// A virtual framebuffer's screen mode carries no timings, so the framework finds no refresh rate
// and drives its vertical-blank callbacks and deferred repaints from a 100 Hz stand-in timer, where
// a real display would give its own rate. This gives such a screen a mode of the same size that
// runs at hz, as a monitor's would, and tells the framework the work area it looks for before it
// reads the modes at all. A display whose mode has timings (a real one) is left alone. The mode
// lasts while the connection that made it is open or another client holds the server.
void giveRefreshRate(Display* connection, int hz)
{
    int eventBase = 0, errorBase = 0;
    if (hz <= 0 || !XRRQueryExtension(connection, &eventBase, &errorBase))
        return;
    const Window root = DefaultRootWindow(connection);
    // Other processes may open windows on the same server at the same time.
    XGrabServer(connection);
    bool modeGiven = false;
    if (XRRScreenResources* resources = XRRGetScreenResources(connection, root))
    {
        const ScreenMode mode = currentMode(connection, *resources);
        if (mode.output != None && !mode.timed)
        {
            modeGiven = true;
            const int width = DisplayWidth(connection, DefaultScreen(connection));
            const int height = DisplayHeight(connection, DefaultScreen(connection));
            std::string name =
                std::to_string(width) + "x" + std::to_string(height) + "_" + std::to_string(hz);
            XRRModeInfo info{};
            info.width = (unsigned int)width;
            info.height = (unsigned int)height;
            // Blanking as a monitor's; the refresh rate is dotClock / (hTotal * vTotal) exactly.
            info.hSyncStart = info.width + 48;
            info.hSyncEnd = info.width + 80;
            info.hTotal = info.width + 160;
            info.vSyncStart = info.height + 3;
            info.vSyncEnd = info.height + 8;
            info.vTotal = info.height + 45;
            info.dotClock = (unsigned long)info.hTotal * info.vTotal * (unsigned long)hz;
            info.name = name.data();
            info.nameLength = (unsigned int)name.size();
            if (const RRMode id = XRRCreateMode(connection, root, &info); id != None)
            {
                XRRAddOutputMode(connection, mode.output, id);
                RROutput output = mode.output;
                XRRSetCrtcConfig(connection, resources, mode.crtc, CurrentTime, 0, 0, id, RR_Rotate_0,
                                 &output, 1);
            }
        }
        XRRFreeScreenResources(resources);
    }

    const Atom workArea = XInternAtom(connection, "_NET_WORKAREA", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(connection, root, workArea, 0, 4, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        data != nullptr)
        XFree(data);
    if (modeGiven && items < 4)
    {
        const std::array<long, 4> area{0, 0, DisplayWidth(connection, DefaultScreen(connection)),
                                       DisplayHeight(connection, DefaultScreen(connection))};
        XChangeProperty(connection, root, workArea, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(area.data()), (int)area.size());
    }
    XUngrabServer(connection);
    XSync(connection, False);
}

struct PrivateServer
{
    PrivateServer(bool ownServer, int refreshHz)
    {
        const char* display = std::getenv("DISPLAY");
        if (ownServer || display == nullptr || *display == 0)
            start();
        else
            ok = true;
        if (ok)
            connect();
        if (ok)
            giveRefreshRate(connection, refreshHz);
    }

    ~PrivateServer()
    {
        if (connection != nullptr)
            XCloseDisplay(connection);
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    // Xvfb picks a free display number itself and writes it to the pipe once it accepts clients.
    void start()
    {
        int fds[2];
        if (pipe(fds) != 0)
        {
            reason = "no pipe for Xvfb";
            return;
        }

        pid = fork();
        if (pid == 0)
        {
            close(fds[0]);
            // The server goes with this process, even when it dies.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The server's own start-up chatter stays out of our output.
            if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0)
                dup2(quiet, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten",
                   "tcp", (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0)
        {
            close(fds[0]);
            reason = "could not fork for Xvfb";
            return;
        }

        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);

        if (number.empty())
        {
            reason = "Xvfb is not installed or did not start (install the package xvfb)";
            waitpid(pid, nullptr, 0);
            pid = -1;
            return;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        ok = true;
    }

    // The framework only sets up its window protocols when a window manager has created their
    // atoms, and outside a standalone application it installs no X error handler, so a missing
    // atom would end the process. The connection stays open so the server never resets.
    void connect()
    {
        connection = XOpenDisplay(nullptr);
        if (connection == nullptr)
        {
            ok = false;
            reason = std::string("cannot open the X display ") + std::getenv("DISPLAY");
            return;
        }
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        for (const char* name :
             {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
            XInternAtom(connection, name, False);
        XSync(connection, False);
    }

    Display* connection = nullptr;
    pid_t pid = -1;
    bool ok = false;
    std::string reason;
};
} // namespace

bool prepareXDisplay(std::string& why, bool ownServer, int refreshHz)
{
    static PrivateServer server(ownServer, refreshHz);
    why = server.reason;
    return server.ok;
}

} // namespace trv
