// Module contract: output-buffer copy, last-error holder, default texts, system error texts,
// and the identity and last-error exports of the six real module libraries.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "uZORContracts.h"
#include "uZORErrorBuffer.h"
#include "uZORErrors.h"
#include "uZORExports.h"
#include "uZORLibrary.h"
#include "uZORStrings.h"
#include "uZORSystemErrors.h"

namespace {

// One copy and its outcome. maxChars counts the terminator, so expected holds at most maxChars - 1
// UTF-16 units.
struct CopyCase {
    std::u16string source;
    uint32_t maxChars;
    std::u16string expected;
};

TEST(CopyToWideBuffer, CutsSilentlyToTheCapacity)
{
    const std::u16string forty(40, u'a');
    // The rows straddle the exact fit: "abc" needs four units with its terminator, so capacity 4
    // keeps it whole and 3 leaves "ab". Capacity 1 has room for the terminator alone, and forty
    // letters into 10 leave nine.
    const std::vector<CopyCase> cases = {
        {u"", 5, u""},
        {u"abc", 1, u""},
        {u"abc", 3, u"ab"},
        {u"abc", 4, u"abc"},
        {u"abc", 100, u"abc"},
        {forty, 10, std::u16string(9, u'a')},
        {u"Áudio", 3, u"Áu"},
    };
    for (const CopyCase& c : cases) {
        // Must stay larger than the largest capacity in the table (100), so that the check past
        // the terminator always reads inside the array.
        char16_t buf[128];
        std::fill(std::begin(buf), std::end(buf), u'#');
        CopyToWideBuffer(c.source, buf, c.maxChars);
        EXPECT_EQ(std::u16string(buf), c.expected);
        // For "abc" with capacity 100 this looks at buf[4], right after the terminator at buf[3].
        // It must still be '#', so the copy may not pad the rest of the capacity with zeros
        // either.
        EXPECT_EQ(buf[c.expected.size() + 1], u'#') << "nothing written past the terminator";
    }
}

TEST(CopyToWideBuffer, NullDestinationOrZeroCapacityWritesNothing)
{
    // The null call has nothing to compare; it passes by returning without a crash, despite the
    // non-zero capacity.
    CopyToWideBuffer(u"abc", nullptr, 10);
    char16_t buf[2] = {u'#', u'#'};
    CopyToWideBuffer(u"abc", buf, 0);
    EXPECT_EQ(buf[0], u'#');
}

TEST(LastErrorHolder, FailStoresTheDefaultTextWhenEmptyAndReturnsTheCode)
{
    TZORLastErrorHolder holder;
    char16_t buf[128];
    // Fail returns the code it was given, so a caller can store the error and return it in one
    // statement. The empty text makes the holder fall back to the default text of that code.
    EXPECT_EQ(holder.Fail(ERR_AUDIO_DEVICE_INVALID, u""), ERR_AUDIO_DEVICE_INVALID);
    EXPECT_EQ(holder.CopyLastError(buf, 128), ERR_AUDIO_DEVICE_INVALID);
    EXPECT_EQ(std::u16string(buf), u"Dispositivo de áudio inválido ou indisponível.");

    // The same fallback through the narrow-string form, with a code that has no text of its own:
    // the number itself ends up in the message.
    EXPECT_EQ(holder.Fail(-7777, ""), -7777);
    holder.CopyLastError(buf, 128);
    EXPECT_EQ(std::u16string(buf), u"Erro desconhecido (-7777).");

    // A text that is given wins over the default one. It goes in as UTF-8 and comes out as UTF-16,
    // so the accented letter shows whether the conversion took place.
    holder.Fail(ERR_IO, "Falha ao abrir o histórico");
    holder.CopyLastError(buf, 128);
    EXPECT_EQ(std::u16string(buf), u"Falha ao abrir o histórico");

    holder.Clear();
    // After Clear the text is empty, not the default success sentence that ErrorCodeToText gives
    // for ERR_OK.
    EXPECT_EQ(holder.CopyLastError(buf, 128), ERR_OK);
    EXPECT_EQ(std::u16string(buf), u"");
}

TEST(LastErrorHolder, CopyNeverChangesTheHolderAndHonoursTheCapacity)
{
    TZORLastErrorHolder holder;
    holder.Fail(ERR_INVALID_PARAM, std::string(40, 'x'));
    // With no destination the call still returns the stored code, which lets a caller ask for the
    // code alone.
    EXPECT_EQ(holder.CopyLastError(nullptr, 512), ERR_INVALID_PARAM);
    char16_t buf[16];
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(holder.CopyLastError(buf, 0), ERR_INVALID_PARAM);
    EXPECT_EQ(buf[0], u'#');
    // Unlike capacity 0, which leaves the buffer alone, capacity 1 writes the terminator, so the
    // '#' checked above is now replaced by 0.
    EXPECT_EQ(holder.CopyLastError(buf, 1), ERR_INVALID_PARAM);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(holder.CopyLastError(buf, 10), ERR_INVALID_PARAM);
    EXPECT_EQ(std::u16string(buf), std::u16string(9, u'x'));
    EXPECT_EQ(holder.CopyLastError(buf, 16), ERR_INVALID_PARAM) << "still stored after copies";
}

TEST(ErrorCodeToText, EveryCodeHasItsText)
{
    EXPECT_EQ(ErrorCodeToText(ERR_OK), u"Operação concluída com sucesso.");
    EXPECT_EQ(ErrorCodeToText(ERR_RECORDER_SLOT_INVALID), u"Gravador inválido (esperado REC 1..3).");
    EXPECT_EQ(ErrorCodeToText(ERR_UPDATE_INTEGRITY),
              u"Falha na verificação de integridade (SHA-256) do arquivo baixado.");
    // -10 falls in the gap between the general codes, which end at -9, and the next group, which
    // starts at -100. Neither it nor a positive number may borrow a neighbour's text.
    EXPECT_EQ(ErrorCodeToText(-10), u"Erro desconhecido (-10).");
    EXPECT_EQ(ErrorCodeToText(1), u"Erro desconhecido (1).");
    const int32_t known[] = {0,    -1,   -2,   -3,   -4,   -5,   -6,   -7,   -8,   -9,   -100,
                             -101, -102, -103, -200, -201, -202, -203, -204, -205, -206, -300,
                             -301, -302, -303, -304, -305, -400, -401, -402, -403, -404};
    // rfind with position 0 can match only at the very start, so npos means that the text does not
    // begin with the unknown-code wording. A code added to the contract needs its number in this
    // list to be covered.
    for (int32_t code : known)
        EXPECT_EQ(ErrorCodeToText(code).rfind(u"Erro desconhecido", 0), std::u16string::npos)
            << code;
}

TEST(Strings, TrimAndConversions)
{
    // Control characters such as 0x01 and 0x1F are trimmed along with spaces, tabs and line
    // breaks.
    EXPECT_EQ(TrimBlanks(std::u16string_view(u" \t\r\n abc \x01\x1f ")), u"abc");
    EXPECT_EQ(TrimBlanks(std::string_view("  a b  ")), "a b");
    EXPECT_EQ(TrimBlanks(std::string_view("   ")), "");
    EXPECT_EQ(Utf16ToUtf8(u"ç"), "\xC3\xA7");
    EXPECT_EQ(Utf8ToUtf16("Entrada Padr\xC3\xA3o"), u"Entrada Padrão");
    // Outside the 16-bit range: one character is a surrogate pair in UTF-16 and four bytes in
    // UTF-8, so a unit-by-unit conversion would fail here.
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F3B5"), "\xF0\x9F\x8E\xB5");
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x8E\xB5"), u"\U0001F3B5");
    // 0xE3 opens a three-byte UTF-8 sequence, but 'o' is no continuation byte. The conversion
    // below puts one U+FFFD in place of the bad byte and keeps the 'o'.
    EXPECT_FALSE(IsValidUtf8("Padr\xE3o"));
    EXPECT_EQ(Utf8ToUtf16("Padr\xE3o"), u"Padr\uFFFDo");
    // The same bytes read as Latin-1 are valid, because there each byte is its own code point:
    // 0xE3 is U+00E3.
    EXPECT_EQ(Latin1ToUtf16("Padr\xE3o"), u"Padrão");
    const char16_t full[4] = {u'a', u'b', u'c', u'd'};
    EXPECT_EQ(WideToString(full, 4), u"abcd") << "a field without terminator is read whole";
    EXPECT_EQ(WideToString(nullptr), u"");
}

// The one ASCII fold, in both widths alike: only A-Z change, so accented letters and the
// punctuation 32 units away from letters compare exactly.
TEST(Strings, AsciiCaseFold)
{
    struct TCase {
        const char* A;
        const char* B;
        bool Same;
    };
    const TCase cases[] = {
        {"/Gravacoes/REC1", "/gravacoes/rec1", true},
        {"--WinStart", "--winstart", true},
        {"", "", true},
        {"/Gravações", "/GRAVAÇÕES", false},
        {"[", "{", false}, // 0x5B and 0x7B differ by 32 but are not letters
        {"@", "`", false},
        {"ab", "abc", false},
        {"USB Audio", "USB Audix", false},
    };
    // Each pair goes through both widths and through both routes, direct comparison and comparison
    // of the lowered forms, so the four results cannot drift apart unnoticed.
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.A) + " | " + c.B);
        const std::u16string a16 = Utf8ToUtf16(c.A), b16 = Utf8ToUtf16(c.B);
        EXPECT_EQ(SameTextAscii(c.A, c.B), c.Same);
        EXPECT_EQ(SameTextAscii(a16, b16), c.Same);
        EXPECT_EQ(AsciiLower(c.A) == AsciiLower(c.B), c.Same);
        EXPECT_EQ(AsciiLower(a16) == AsciiLower(b16), c.Same);
    }
    EXPECT_EQ(AsciiLower("ABCDEF0123 Ção-Z"), "abcdef0123 Ção-z");
    EXPECT_EQ(AsciiLower(u"Áudio USB [Z]"), u"Áudio usb [z]");

    EXPECT_TRUE(StartsWithAscii("HTTPS://host", "https://"));
    // A text equal to the prefix counts as starting with it; one character less does not, and a
    // leading blank is not skipped.
    EXPECT_TRUE(StartsWithAscii("https://", "https://"));
    EXPECT_FALSE(StartsWithAscii("https:/", "https://"));
    EXPECT_FALSE(StartsWithAscii("http://host", "https://"));
    EXPECT_FALSE(StartsWithAscii(" https://host", "https://"));
}

struct ModuleCase {
    const char* file;
    const char* lastErrorExport;
    int32_t id;
};

TEST(SystemErrors, CommonErrorsInPortugueseTheOthersInTheSystemsWords)
{
    // The expected texts carry the Linux errno numbers. Zero and negative values give the number
    // alone, with no colon or description.
    const struct {
        int Errno;
        const char* Text;
    } cases[] = {
        {ENOSPC, "erro 28: sem espaço livre no disco"},
        {EACCES, "erro 13: permissão negada"},
        {EPERM, "erro 1: operação não permitida"},
        {ENOENT, "erro 2: arquivo ou pasta inexistente"},
        {EROFS, "erro 30: sistema de arquivos somente para leitura"},
        {EIO, "erro 5: erro de entrada/saída no dispositivo"},
        {ENODEV, "erro 19: dispositivo inexistente"},
        {0, "erro 0"},
        {-3, "erro -3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZORSystemErrorText(c.Errno), c.Text) << c.Errno;
    // No description of ours: the system's own text follows the number.
    char buffer[256];
    // This is the GNU form of strerror_r, which returns the text and may leave the buffer unused,
    // so the returned pointer is what gets read.
    const std::string system = strerror_r(EPIPE, buffer, sizeof(buffer));
    EXPECT_EQ(ZORSystemErrorDescription(EPIPE), std::string());
    EXPECT_EQ(ZORSystemErrorText(EPIPE), "erro 32: " + system);
}

TEST(ModuleIdentity, EveryModuleWritesExactlyTwentyBytesWhateverTheCallerSet)
{
    const ModuleCase modules[] = {
        {"ZOR_Audio.so", "ZORAudio_GetLastError", MODULE_ID_AUDIO},
        {"ZOR_Recorder.so", "ZORRec_GetLastError", MODULE_ID_RECORDER},
        {"ZOR_Detector.so", "ZORDet_GetLastError", MODULE_ID_DETECTOR},
        {"ZOR_System.so", "ZORSys_GetLastError", MODULE_ID_SYSTEM},
        {"ZOR_History.so", "ZORHist_GetLastError", MODULE_ID_HISTORY},
        {"ZOR_Update.so", "ZORUpd_GetLastError", MODULE_ID_UPDATE},
        {"ZOR_Loudness.so", "ZORLoud_GetLastError", MODULE_ID_LOUDNESS},
    };
    for (const ModuleCase& m : modules) {
        SCOPED_TRACE(m.file);
        // Declared inside the loop, so each module gets its own library object; the pointers bound
        // below are good only while it stays open.
        TZORLibrary library;
        ASSERT_EQ(library.Open(ZORJoinPath(ZOR_TEST_APPDIR, m.file)), TZORLibraryOpen::Opened)
            << library.LoadError();
        // decltype takes just the type of the export and does not reference the function, so the
        // test calls the copy found in the loaded module.
        decltype(&ZOR_GetModuleInfo) getInfo = nullptr;
        decltype(&ZORHist_GetLastError) getLastError = nullptr; // every module's has this type
        TZORBinder bind(library);
        ASSERT_TRUE(bind("ZOR_GetModuleInfo", getInfo) && bind(m.lastErrorExport, getLastError))
            << bind.Missing();

        // Four guard bytes, the 20-byte record at offsets 4 to 23, then four more guard bytes.
        unsigned char raw[28];
        std::memset(raw, 0xAB, sizeof(raw));
        auto* info = reinterpret_cast<TZORModuleInfo*>(raw + 4);
        // A deliberately wrong size: the module must replace it with 20 and not use it as the
        // length to write.
        info->StructSize = 999;
        EXPECT_EQ(getInfo(info), ZOR_TRUE);
        EXPECT_EQ(info->StructSize, 20u);
        EXPECT_EQ(info->AbiVersion, 0x00010000u);
        EXPECT_EQ(info->ModuleId, m.id);
        EXPECT_EQ(info->VersionMajor, 1);
        EXPECT_EQ(info->VersionMinor, 0);
        EXPECT_EQ(info->VersionPatch, 2);
        EXPECT_EQ(info->VersionBuild, 1);
        for (int i : {0, 1, 2, 3, 24, 25, 26, 27})
            EXPECT_EQ(raw[i], 0xAB) << "byte " << i << " outside the record";

        // A freshly loaded module has nothing to report.
        EXPECT_EQ(getLastError(nullptr, 0), ERR_OK);
        char16_t buf[4] = {u'#', u'#', u'#', u'#'};
        EXPECT_EQ(getLastError(buf, 1), ERR_OK);
        EXPECT_EQ(buf[0], 0);
    }
}

// Looks for the path as a substring of the process's memory map, so it must be spelled as the
// kernel lists it. An unreadable map also gives false, which is why a false result needs a true
// one before it to mean anything.
bool IsMapped(const std::string& path)
{
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return false;
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof(line), maps))
        found = std::strstr(line, path.c_str()) != nullptr;
    std::fclose(maps);
    return found;
}

TEST(ModuleIdentity, EveryModuleReallyUnloads)
{
    // A module that stays mapped after dlclose never runs its unload step until exit.
    for (const char* file : {"ZOR_Audio.so", "ZOR_Recorder.so", "ZOR_Detector.so", "ZOR_System.so",
                             "ZOR_History.so", "ZOR_Update.so", "ZOR_Loudness.so"}) {
        SCOPED_TRACE(file);
        const std::string path = ZORJoinPath(ZOR_TEST_APPDIR, file);
        TZORLibrary library;
        ASSERT_EQ(library.Open(path), TZORLibraryOpen::Opened) << library.LoadError();
        // Proves that the path can be found while the module is loaded; without this, a path that
        // never matches would make the check after Close pass.
        EXPECT_TRUE(IsMapped(path));
        // Closed by hand because the mapping has to be checked while still inside the loop body.
        library.Close();
        EXPECT_FALSE(IsMapped(path));
    }
}

TEST(ModuleIdentity, OnlyTheContractIsExported)
{
    // Hidden visibility: helpers compiled into a module are not visible from outside.
    TZORLibrary library;
    ASSERT_EQ(library.Open(ZORJoinPath(ZOR_TEST_APPDIR, "ZOR_Detector.so")), TZORLibraryOpen::Opened);
    // The mangled name of CopyToWideBuffer(std::u16string_view, char16_t*, unsigned int). It has
    // to follow any change of that signature, or the lookup would return null merely because no
    // such name exists.
    EXPECT_EQ(library.Symbol("_Z16CopyToWideBufferSt17basic_string_viewIDsSt11char_traitsIDsEEPDsj"),
              nullptr);
}

} // namespace
