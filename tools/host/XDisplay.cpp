#include "XDisplay.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace trv
{

namespace
{
struct PrivateServer
{
    explicit PrivateServer(bool ownServer)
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

bool prepareXDisplay(std::string& why, bool ownServer)
{
    static PrivateServer server(ownServer);
    why = server.reason;
    return server.ok;
}

} // namespace trv
