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

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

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

struct PrivateServer
{
    PrivateServer()
    {
        const char* display = std::getenv("DISPLAY");
        if (ownServer || display == nullptr || *display == 0)
            start();
        else
            ok = true;
        if (ok)
            connect();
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
            // The server goes with the suite, even when the suite dies.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The server's own start-up chatter stays out of the test output.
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

    // The bare server has no window manager. The framework only sets up its window protocols when a
    // window manager has created their atoms, and outside a standalone application it installs no
    // X error handler, so a missing atom ends the process. Creating the atoms a window manager
    // would, and answering X errors quietly as the framework's applications do, gives the windows
    // the same start as on a desktop. The connection stays open so the server never resets.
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

// Constructed during static initialisation, before main() starts JUCE.
PrivateServer server;
} // namespace

bool XServer::available()
{
    return server.ok;
}

const std::string& XServer::why()
{
    return server.reason;
}

} // namespace trv::test

#endif
