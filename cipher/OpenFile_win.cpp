// Opening the runs' files on Windows.
#include "cipher/FileStreams.h"

#include <filesystem>
#include <system_error>

namespace cipher {

bool OpenForUpdate(std::fstream& file, const std::string& path)
{
    // in|out without trunc or app maps to "r+": the file must exist.
    file.open(path, std::ios::in | std::ios::out | std::ios::binary);
    return file.is_open();
}

bool OpenForReading(std::ifstream& file, const std::string& path)
{
    file.open(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return false;
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(path), ec)) {
        file.close();
        return false;
    }
    return true;
}

} // namespace cipher
