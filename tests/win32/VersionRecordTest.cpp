// What the two built programs say of themselves to Explorer and the loader:
// the version record, numbered from the project's version with every text
// left empty, and the manifest each carries, whose assembly version is the
// same number.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// The project's version, as the build numbers the programs.
constexpr const char* ProjectVersion = MORVANE_PROJECT_VERSION;

std::wstring BesideThisTest(const wchar_t* name)
{
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

std::string Dotted(DWORD high, DWORD low)
{
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) + "." +
           std::to_string(LOWORD(low));
}

// The first three numbers, the product's, and a zero.
std::string ProductVersionOf(const std::string& version)
{
    const std::size_t third = version.find('.', version.find('.', version.find('.') + 1) + 1);
    return version.substr(0, third) + ".0";
}

std::string ManifestOf(const std::wstring& program)
{
    HMODULE image = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (image == nullptr)
        return {};
    std::string manifest;
    if (HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) // RT_MANIFEST
        if (const void* bytes = LockResource(LoadResource(image, found)))
            manifest.assign(static_cast<const char*>(bytes), SizeofResource(image, found));
    FreeLibrary(image);
    return manifest;
}

// The value of `attribute` in the first element named `element`.
std::string AttributeOf(const std::string& xml, const std::string& element, const std::string& attribute)
{
    const std::size_t start = xml.find("<" + element + " ");
    if (start == std::string::npos)
        return {};
    const std::size_t end = xml.find('>', start);
    const std::size_t at = xml.find(" " + attribute + "=\"", start);
    if (at == std::string::npos || at > end)
        return {};
    const std::size_t value = at + attribute.size() + 3;
    return xml.substr(value, xml.find('"', value) - value);
}

struct Program {
    const wchar_t* file;
    // What the manifest must declare; nullptr where it must say nothing.
    const char* dpiAwareness;
    bool commonControls6;
};

void PrintTo(const Program& program, std::ostream* os)
{
    for (const wchar_t* c = program.file; *c != L'\0'; ++c)
        *os << static_cast<char>(*c);
}

class VersionRecordTest : public ::testing::TestWithParam<Program> {};

TEST_P(VersionRecordTest, CarriesTheProjectsVersionWithEveryTextEmpty)
{
    const std::wstring program = BesideThisTest(GetParam().file);
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeW(program.c_str(), &ignored));
    ASSERT_FALSE(info.empty()) << "no version record";
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(Dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS), ProjectVersion);
    EXPECT_EQ(Dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS), ProductVersionOf(ProjectVersion));

    for (const wchar_t* field :
         {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright", L"LegalTrademarks",
          L"OriginalFilename", L"ProductName", L"ProductVersion", L"Comments"}) {
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904E4\\") + field;
        wchar_t* text = nullptr;
        ASSERT_TRUE(VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&text), &length))
            << "no field " << std::string(key.begin(), key.end());
        EXPECT_EQ(std::wstring(text != nullptr ? text : L""), L"") << "field " << std::string(key.begin(), key.end());
    }
}

TEST_P(VersionRecordTest, CarriesAManifestOfTheSameVersion)
{
    const std::string manifest = ManifestOf(BesideThisTest(GetParam().file));
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    // The program's own identity comes first; a dependency names another.
    EXPECT_EQ(AttributeOf(manifest, "assemblyIdentity", "version"), ProjectVersion);
    EXPECT_EQ(AttributeOf(manifest, "requestedExecutionLevel", "level"), "asInvoker");
    EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos);

    const Program& program = GetParam();
    EXPECT_EQ(manifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"") != std::string::npos,
              program.commonControls6);
    const std::size_t awareness = manifest.find("<dpiAwareness ");
    if (program.dpiAwareness == nullptr) {
        EXPECT_EQ(awareness, std::string::npos);
    } else {
        ASSERT_NE(awareness, std::string::npos);
        const std::size_t value = manifest.find('>', awareness) + 1;
        EXPECT_EQ(manifest.substr(value, manifest.find('<', value) - value), program.dpiAwareness);
    }
}

// The window needs the themed controls and scales itself on every monitor;
// the command line draws nothing.
INSTANTIATE_TEST_SUITE_P(Programs, VersionRecordTest,
                         ::testing::Values(Program{L"morvane.exe", "PerMonitorV2, PerMonitor", true},
                                           Program{L"morvane-cli.exe", nullptr, false}),
                         [](const auto& info) { return info.index == 0 ? "Window" : "CommandLine"; });

} // namespace
