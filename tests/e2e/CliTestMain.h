// The main of a GoogleTest driver of the real morvane-cli.exe.
#pragma once

#include "CliPrograms.h"

#include <gtest/gtest.h>

#include <string>

namespace e2e {

// Takes GoogleTest's options, then the path of morvane-cli.exe into cli,
// and runs the tests; 2 with the usage said when the path is missing.
inline int RunCliTests(int argc, char** argv, const char* usage, std::wstring& cli)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!TakeCliPath(argc, argv, usage, cli))
        return 2;
    return RUN_ALL_TESTS();
}

} // namespace e2e
