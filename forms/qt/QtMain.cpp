// The process entry on Qt: hands the command line to the layer, runs the
// program's WinMain, then takes the windows down before Qt itself.
#include "forms/WinMain.h"
#include "forms/qt/QtBackend.h"

#include <sys/prctl.h>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    // The password box holds the RC4 password for as long as the window is
    // open: no dump of the process may keep it, whatever the system's core
    // pattern (a pipe to a collector ignores the size limit alone).
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    forms::qt::SetArguments(argc, argv);
    char noCommandLine[] = "";
    const int exitCode = WinMain(nullptr, nullptr, noCommandLine, 1);
    forms::qt::Shutdown();
    return exitCode;
}
