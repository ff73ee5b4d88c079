/*
 * Keeps the process's command line for the layer and answers simple system requests: parameters,
 * folder checks and pauses.
 */
#include "forms/System.h"

#include "forms/qt/QtBackend.h"
#include "forms/qt/QtNative.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace forms {

namespace {
// Until SetArguments runs, the zero count makes ParamStr return an empty string for any index.
int argCount = 0;
char** argValues = nullptr;
} // namespace

void qt::SetArguments(int argc, char** argv)
{
    argCount = argc;
    // Only the pointer is kept, so the array must outlive later readers.
    argValues = argv;
}

int qt::ArgCount()
{
    return argCount;
}

char** qt::ArgValues()
{
    return argValues;
}

std::string ParamStr(int index)
{
    // The shell has already split and unquoted the command line.
    if (index < 0 || index >= argCount || argValues[index] == nullptr)
        return {};
    return argValues[index];
}

bool DirectoryExists(const std::string& name)
{
    // stat follows symbolic links, so a link to a folder counts.
    struct stat info {};
    return !name.empty() && stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void Sleep(unsigned milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace forms
