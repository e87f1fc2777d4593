// Package extraction on its own: names checked as stored in the package, and the limit on
// what a package may unpack to, counted in bytes really written.
#include <algorithm>
#include <cstring>

#include "uPackageNames.h"
#include "uUpdaterTestSupport.h"
#include "uZipPackage.h"

namespace {

const std::string kInvalid = "Pacote de atualização contém caminho inválido: ";

// Replaces every occurrence of Marker in the package's bytes (its names, in the local and
// the central headers) by Raw, of the same length: names no ZIP writer would produce.
void PatchNames(const fs::path& Package, const std::string& Marker, const std::string& Raw)
{
    ASSERT_EQ(Marker.size(), Raw.size());
    std::string bytes = ReadFileBytes(Package);
    size_t found = 0;
    for (size_t at = bytes.find(Marker); at != std::string::npos; at = bytes.find(Marker, at + Raw.size())) {
        bytes.replace(at, Raw.size(), Raw);
        ++found;
    }
    ASSERT_EQ(found, 2u) << Marker;
    WriteText(Package, bytes);
}

uint32_t Le32(const std::string& B, size_t At)
{
    uint32_t v = 0;
    std::memcpy(&v, B.data() + At, 4);
    return v;
}
uint16_t Le16(const std::string& B, size_t At)
{
    uint16_t v = 0;
    std::memcpy(&v, B.data() + At, 2);
    return v;
}

// Makes every entry claim an uncompressed size of Claimed bytes, in the central directory
// and in its local header alike, so the package stays consistent and its CRCs right.
void ForgeClaimedSizes(const fs::path& Package, uint32_t Claimed)
{
    std::string b = ReadFileBytes(Package);
    const size_t end = b.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    size_t central = Le32(b, end + 16);
    for (uint16_t n = Le16(b, end + 10); n > 0; --n) {
        ASSERT_EQ(b.compare(central, 4, "PK\x01\x02"), 0);
        const size_t local = Le32(b, central + 42);
        ASSERT_EQ(b.compare(local, 4, "PK\x03\x04"), 0);
        std::memcpy(&b[central + 24], &Claimed, 4);
        std::memcpy(&b[local + 22], &Claimed, 4);
        central += 46 + Le16(b, central + 28) + Le16(b, central + 30) + Le16(b, central + 32);
    }
    WriteText(Package, b);
}

class Extract : public ::testing::Test {
protected:
    void SetUp() override
    {
        Box = std::make_unique<TUpdaterSandbox>("extract");
        Stage = Box->Work / "Stage";
        fs::create_directories(Stage);
    }
    // Every file under Stage with its size, "path=size" per line, sorted.
    std::string StageListing() const
    {
        std::vector<std::string> lines;
        for (const auto& e : fs::recursive_directory_iterator(Stage))
            if (e.is_regular_file())
                lines.push_back(e.path().lexically_relative(Stage).string() + "=" + std::to_string(e.file_size()) + "\n");
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const std::string& l : lines)
            out += l;
        return out;
    }
    std::unique_ptr<TUpdaterSandbox> Box;
    fs::path Stage;
};

TEST(PackageNames, ControlBytesWhateverTheEncoding)
{
    const std::pair<std::string, bool> cases[] = {
        {"ZOR_Audio.so", false},     {"Documentação/leia.txt", false}, {"caf\x82.txt", false},
        {"a\x01" "b", true},         {"a\x1b" "b", true},              {"a\x1f", true},
        {"\x7f", true},              {std::string("a\0b", 3), true},   {"a\tb", true},
        {"a\x80\x9f", false},        {"", false},
    };
    for (const auto& [bytes, control] : cases)
        EXPECT_EQ(HasControlByte(bytes), control) << bytes;
}

// A name without the UTF-8 flag reads as the old DOS code page, where control bytes are
// pictures (0x01 is a smiling face): the stored bytes still count.
TEST_F(Extract, ControlBytesInNamesWithoutTheUtf8FlagAreRefused)
{
    const struct {
        std::string Raw;
        std::string Reported; // the name as the DOS code page shows it
    } cases[] = {
        {"\x01", "\u263A"},
        {"\x1b", "\u2190"},
        {"\x1f", "\u25BC"},
        {"\x7f", "\x7f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reported);
        fs::remove_all(Stage);
        fs::create_directories(Stage);
        ASSERT_TRUE(BuildZip(Box->Package, {{"ZOR_Audio.so", "new audio"}, {"lib#.so", "x"}}));
        PatchNames(Box->Package, "lib#.so", "lib" + c.Raw + ".so");
        EXPECT_EQ(ExtractPackage(Box->Package.string(), Stage.string()), kInvalid + "lib" + c.Reported + ".so");
        EXPECT_TRUE(fs::is_empty(Stage)) << "something was extracted";
    }
}

TEST_F(Extract, UnpackedBytesAreCappedAsWrittenNotAsClaimed)
{
    constexpr uint64_t kCap = 1 << 20;
    const std::string tooLarge = "Pacote de atualização excede o limite de 1 MiB ao ser extraído.";
    const std::string half(kCap / 2, 'a');
    const struct {
        const char* What;
        std::vector<TZipEntry> Entries;
        uint32_t Claimed; // 0: the sizes as written
        std::string Error;
    } cases[] = {
        {"exactly the cap", {{"a.so", half}, {"b.so", half}}, 0, ""},
        {"one byte over, in the second file", {{"a.so", half}, {"b.so", half + "b"}}, 0, tooLarge},
        {"one file over", {{"a.so", std::string(kCap + 1, 'a')}}, 0, tooLarge},
        {"sizes claimed small", {{"a.so", half}, {"b.so", half + half}}, 10, tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(Stage);
        fs::create_directories(Stage);
        ASSERT_TRUE(BuildZip(Box->Package, c.Entries));
        if (c.Claimed)
            ForgeClaimedSizes(Box->Package, c.Claimed);
        EXPECT_EQ(ExtractPackage(Box->Package.string(), Stage.string(), kCap), c.Error);
        if (c.Error.empty()) {
            EXPECT_EQ(StageListing(), "a.so=524288\nb.so=524288\n");
        } else {
            // Stopped at the cap: never more than the cap on disk.
            uint64_t written = 0;
            for (const auto& e : fs::recursive_directory_iterator(Stage))
                written += e.is_regular_file() ? e.file_size() : 0;
            EXPECT_LE(written, kCap);
        }
    }
}

} // namespace
