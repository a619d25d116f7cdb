// The program's executable as Windows sees it before running it: the header's minimum system,
// what it imports, its version resource and its manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/win32/child_process.h"

namespace {

const std::string program = own_folder() + "\\pealwire.exe";

std::string lower(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// The file's headers and the names of the libraries it imports, read from the file itself.
class ProgramImage : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ifstream in(program, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes_.size(), sizeof(IMAGE_DOS_HEADER));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes_.data());
        ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
        nt_ = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes_.data() + dos->e_lfanew);
        ASSERT_EQ(nt_->Signature, IMAGE_NT_SIGNATURE);
    }
    // The file offset of a relative virtual address.
    const char* at(DWORD rva) const {
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt_);
        for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i, ++section) {
            const DWORD size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size) {
                return bytes_.data() + section->PointerToRawData + (rva - section->VirtualAddress);
            }
        }
        return nullptr;
    }
    std::set<std::string> imported_libraries() const {
        std::set<std::string> names;
        const IMAGE_DATA_DIRECTORY& dir =
            nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        const auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(at(dir.VirtualAddress));
        for (; desc != nullptr && desc->Name != 0; ++desc) names.insert(lower(at(desc->Name)));
        return names;
    }
    std::vector<char> bytes_;
    const IMAGE_NT_HEADERS64* nt_ = nullptr;
};

std::string version_string(const std::vector<char>& info, const char* name) {
    char* value = nullptr;
    UINT length = 0;
    const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length)) {
        return "(none)";
    }
    return std::string(value, length > 0 ? length - 1 : 0);
}

}  // namespace

// Windows Vista is the oldest system with every call the program imports; the linker's default
// (5.2) would let older ones try to start it and fail with a missing entry point.
TEST_F(ProgramImage, HeaderNamesTheSystemItsImportsNeed) {
    EXPECT_EQ(nt_->OptionalHeader.MajorOperatingSystemVersion, 6);
    EXPECT_EQ(nt_->OptionalHeader.MinorOperatingSystemVersion, 0);
    EXPECT_EQ(nt_->OptionalHeader.MajorSubsystemVersion, 6);
    EXPECT_EQ(nt_->OptionalHeader.MinorSubsystemVersion, 0);
    EXPECT_EQ(nt_->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_CUI);
}

// The multimedia library is looked up at run time, for the sound and the timer alike, so its
// absence cannot stop the program from starting.
TEST_F(ProgramImage, MultimediaLibraryIsNoImport) {
    const std::set<std::string> names = imported_libraries();
    EXPECT_EQ(names.count("kernel32.dll"), 1u);
    EXPECT_EQ(names.count("winmm.dll"), 0u);
}

TEST(ProgramResources, VersionNamesProductFileAndPurpose) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(program.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(program.c_str(), 0, size, info.data()));
    EXPECT_EQ(version_string(info, "ProductName"), "PEALWIRE");
    EXPECT_EQ(version_string(info, "FileVersion"), PEALWIRE_VERSION_TEXT);
    EXPECT_EQ(version_string(info, "ProductVersion"), PEALWIRE_VERSION_TEXT);
    EXPECT_EQ(version_string(info, "FileDescription"), PEALWIRE_DESCRIPTION_TEXT);
    EXPECT_EQ(version_string(info, "OriginalFilename"), "pealwire.exe");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(PEALWIRE_VERSION_TEXT, "%u.%u.%u", &major, &minor, &patch), 3);
    EXPECT_EQ(fixed->dwFileVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
}

// The settings Windows reads from the manifest (its effect on folder names is tested with the
// program itself).
TEST(ProgramResources, ManifestAsksForUtf8LongPathsAndNamesTheSystems) {
    HMODULE image = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr);
    HRSRC found = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(found, nullptr) << "no manifest";
    const char* data = static_cast<const char*>(LockResource(LoadResource(image, found)));
    const std::string manifest(data, SizeofResource(image, found));
    FreeLibrary(image);
    const char* const wanted[] = {
        ">UTF-8</activeCodePage>",
        ">true</longPathAware>",
        "level=\"asInvoker\"",
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
    };
    for (const char* text : wanted) EXPECT_NE(manifest.find(text), std::string::npos) << text;
}
