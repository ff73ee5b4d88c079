// The process entry on Qt: hands the command line to the layer, runs the
// program's WinMain, then takes the windows down before Qt itself.
#include "forms/WinMain.h"
#include "forms/qt/QtBackend.h"

int main(int argc, char** argv)
{
    forms::qt::SetArguments(argc, argv);
    char noCommandLine[] = "";
    const int exitCode = WinMain(nullptr, nullptr, noCommandLine, 1);
    forms::qt::Shutdown();
    return exitCode;
}
