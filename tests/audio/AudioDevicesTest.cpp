// Start and end of the audio module, device and input listing, validation by trial start
// and the rules for queries while a capture runs, against a private sound server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "AudioServerTest.h"
#include "uBassDynamic.h"

namespace {

// Drives the module's exported calls and compares return codes, last-error texts and out
// parameters with fixed expectations. The AudioModuleLifetime tests build a bare TAudioModule and
// need no running sound server, while the AudioDevices tests share the AudioServerTest fixture's
// module, tone device and logs. Module texts are UTF-16 and pass through this helper so that they
// compare with the UTF-8 literals. The last error outlives the call that set it, so the order of
// calls within a test matters: some expectations read a code that an earlier call left behind.
std::string U8(const std::u16string& Text) { return Utf16ToUtf8(Text); }

// Without initialisation and without a sound server: the checks that come before any
// library call.
TEST(AudioModuleLifetime, ChecksBeforeInitialisation)
{
    TAudioModule m;
    EXPECT_EQ(m.AudioShutdown(), ERR_OK); // accepted without a prior initialisation
    EXPECT_EQ(m.AudioInitialize(nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(U8(m.LastErrorText()), "Pasta das bibliotecas BASS inválida.");
    EXPECT_EQ(m.AudioInitialize(u""), ERR_INVALID_PARAM);

    // Starts non-zero so that the 0 expected below proves the failing call wrote the parameter.
    int32_t count = 7;
    EXPECT_EQ(m.AudioGetDeviceCount(&count), ERR_NOT_INITIALIZED);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(U8(m.LastErrorText()), "Módulo de áudio não inicializado.");

    char16_t name[16];
    ZORBool a = 5, b = 5;
    struct Case {
        const char* What;
        std::function<int32_t()> Call;
        int32_t Expected;
        const char* Text;
    };
    const char* const notInit = "Módulo de áudio não inicializado.";
    // Each export is tried with a negative index and then with 0, which pins the order of its
    // checks. The negative index is refused with its own code and text even though nothing is
    // initialised; index 0 passes that check and only then meets ERR_NOT_INITIALIZED. The code for
    // a negative index differs by export: ERR_INVALID_PARAM from the queries,
    // ERR_AUDIO_DEVICE_INVALID from validation and start.
    const Case cases[] = {
        {"info -1", [&] { return m.AudioGetDeviceInfo(-1, name, 16, &a, &b); }, ERR_INVALID_PARAM,
         "Índice de dispositivo inválido."},
        {"info 0", [&] { return m.AudioGetDeviceInfo(0, name, 16, &a, &b); }, ERR_NOT_INITIALIZED, notInit},
        {"inputs -1", [&] { return m.AudioGetInputCount(-1, &count); }, ERR_INVALID_PARAM,
         "Índice de dispositivo inválido."},
        {"inputs 0", [&] { return m.AudioGetInputCount(0, &count); }, ERR_NOT_INITIALIZED, notInit},
        {"input 0,-1", [&] { return m.AudioGetInputInfo(0, -1, name, 16, &a); }, ERR_INVALID_PARAM,
         "Índice de entrada inválido."},
        {"input -1,0", [&] { return m.AudioGetInputInfo(-1, 0, name, 16, &a); }, ERR_INVALID_PARAM,
         "Índice de entrada inválido."},
        {"input 0,0", [&] { return m.AudioGetInputInfo(0, 0, name, 16, &a); }, ERR_NOT_INITIALIZED, notInit},
        {"validate -1", [&] { return m.AudioValidateDevice(-1, 0); }, ERR_AUDIO_DEVICE_INVALID,
         "Nenhum dispositivo de áudio selecionado."},
        {"validate 0", [&] { return m.AudioValidateDevice(0, 0); }, ERR_NOT_INITIALIZED, notInit},
        {"start -1", [&] { return m.AudioStartCapture(-1, 0, 0); }, ERR_AUDIO_DEVICE_INVALID,
         "Dispositivo de áudio inválido."},
        {"start 0", [&] { return m.AudioStartCapture(0, 0, 0); }, ERR_NOT_INITIALIZED, notInit},
    };
    // The lambdas run here, one per pass, not when the table is built, so the last error read
    // after each call belongs to that case.
    for (const Case& c : cases) {
        EXPECT_EQ(c.Call(), c.Expected) << c.What;
        EXPECT_EQ(m.LastErrorCode(), c.Expected) << c.What;
        EXPECT_EQ(U8(m.LastErrorText()), c.Text) << c.What;
    }
    // Out flags are cleared before any check fails.
    a = b = 5;
    m.AudioGetDeviceInfo(-1, name, 16, &a, &b);
    EXPECT_EQ(a, ZOR_FALSE);
    EXPECT_EQ(b, ZOR_FALSE);
    // Leaves ERR_INVALID_PARAM as the last error, which the check after the stop must find
    // unchanged.
    m.AudioInitialize(nullptr);

    // Stop on an uninitialised module does nothing at all: no event, last error kept.
    TStatusLog log;
    // Attached before the stop, or an event raised by it would go unseen.
    log.Attach(m);
    EXPECT_EQ(m.AudioStopCapture(ZOR_TRUE), ERR_OK);
    EXPECT_EQ(log.Size(), 0u);
    EXPECT_EQ(m.LastErrorCode(), ERR_INVALID_PARAM);

    // Unlike the device queries, the levels call succeeds without initialisation. Starting from 1
    // shows that the resting values, 0 for the first and -96 for the fourth, were really written.
    float pl = 1, pr = 1, rl = 1, rr = 1;
    EXPECT_EQ(m.AudioGetLevels(&pl, &pr, &rl, &rr), ERR_OK);
    EXPECT_EQ(pl, 0.0f);
    EXPECT_EQ(rr, -96.0f);
    EXPECT_EQ(m.State(), ZOR_AUDIO_STATE_IDLE);
    EXPECT_EQ(m.AudioCancelReconnect(), ERR_OK);
}

TEST(AudioModuleLifetime, MissingLibraryIsReportedWithItsPath)
{
    TAudioModule m;
    // A writable array, since mkdtemp replaces the six X characters in place; the new empty folder
    // is sure to hold no library.
    char folder[] = "/tmp/zor-audio-empty-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string f(folder);
    EXPECT_EQ(m.AudioInitialize(Utf8ToUtf16(f).c_str()), ERR_AUDIO_LIBRARY_MISSING);
    EXPECT_EQ(U8(m.LastErrorText()), "Arquivo não encontrado: " + f + "/libbass.so");
    // A trailing slash must give the same path in the message, with no doubled separator.
    EXPECT_EQ(m.AudioInitialize(Utf8ToUtf16(f + "/").c_str()), ERR_AUDIO_LIBRARY_MISSING);
    EXPECT_EQ(U8(m.LastErrorText()), "Arquivo não encontrado: " + f + "/libbass.so");
    rmdir(folder);
    // Still uninitialised, and a later initialisation with the right folder works.
    int32_t count;
    EXPECT_EQ(m.AudioGetDeviceCount(&count), ERR_NOT_INITIALIZED);
}

// With no reachable sound server the module still starts (a station's sound server may come
// up later) and simply lists no device.
TEST(AudioModuleLifetime, NoSoundServerMeansNoDevices)
{
    char folder[] = "/tmp/zor-audio-noserver-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const char* saved = getenv("PULSE_SERVER");
    // Copied before setenv, which may invalidate the pointer that getenv returned. From here on
    // the pointer itself serves only to tell whether the variable was set.
    const std::string previous = saved ? saved : "";
    // Names a socket inside the folder just created, where nothing listens, so the connection
    // cannot succeed. The final 1 replaces a value that is already set.
    setenv("PULSE_SERVER", (std::string("unix:") + folder + "/none").c_str(), 1);
    {
        // Lives in an inner block so that the module is destroyed before the environment is put
        // back.
        TAudioModule m;
        ASSERT_EQ(m.InitializeDefault(), ERR_OK) << U8(m.LastErrorText());
        int32_t count = -1;
        EXPECT_EQ(m.AudioGetDeviceCount(&count), ERR_OK);
        EXPECT_EQ(count, 0);
        // With an empty list even index 0 is past the end: it passes the negative-index check and
        // fails on the lookup instead.
        EXPECT_EQ(m.AudioStartCapture(0, 0, 0), ERR_AUDIO_DEVICE_INVALID);
        EXPECT_EQ(U8(m.LastErrorText()), "Dispositivo de áudio não encontrado.");
        EXPECT_EQ(m.AudioValidateDevice(0, 0), ERR_AUDIO_DEVICE_INVALID);
        EXPECT_EQ(m.AudioShutdown(), ERR_OK);
    }
    // An unset variable is restored by removing it, because a variable set to an empty string is
    // not the same as none.
    if (saved)
        setenv("PULSE_SERVER", previous.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    rmdir(folder);
}

using AudioDevices = AudioServerTest;

// Another component of the process initialised the library first: the module works on that
// initialisation and leaves it in place at its shutdown.
TEST_F(AudioDevices, LibraryInitialisedByAnotherComponentIsLeftToIt)
{
    // The fixture hands over an initialised module; it has to let go first so that the BASS_Init
    // below is the one that owns the library.
    ASSERT_EQ(Module->AudioShutdown(), ERR_OK);
    TBassCoreApi bass;
    std::string loadError;
    ASSERT_TRUE(LoadCore(std::string(ZOR_TEST_APPDIR) + "/Bibliotecas", bass, loadError)) << loadError;
    // Device 0 is the BASS "no sound" device, so this initialisation needs no output hardware.
    ASSERT_TRUE(bass.BASS_Init(0, 44100, 0, 0, nullptr));

    ASSERT_EQ(Module->InitializeDefault(), ERR_OK) << U8(Module->LastErrorText());
    ASSERT_TRUE(WaitUntil([&] { return Module->FindDevice(ToneName) >= 0; }, 5000));
    EXPECT_EQ(Module->AudioStartCapture(Module->FindDevice(ToneName), -1, 0), ERR_OK);
    EXPECT_TRUE(WaitUntil([&] { return Pcm.Blocks > 0; }, 5000));
    EXPECT_EQ(Module->AudioShutdown(), ERR_OK);
    // Still initialised: the module did not free what it had not initialised.
    EXPECT_FALSE(bass.BASS_Init(0, 44100, 0, 0, nullptr));
    // Read straight after the failed BASS_Init, because BASS keeps only the error of the thread's
    // latest call.
    EXPECT_EQ(bass.BASS_ErrorGetCode(), 14);
    // Succeeds only while the test's own initialisation still stands, and has to come before the
    // library is unloaded.
    EXPECT_TRUE(bass.BASS_Free());
    UnloadCore(bass);
}

TEST_F(AudioDevices, SecondInitialisationKeepsTheFirst)
{
    Module->AudioGetDeviceCount(nullptr);  // leaves a result to keep
    // The tone source has a single input, index 0, so index 1 fails and leaves a recognisable last
    // error. The null name and flag pointers do not change that result.
    EXPECT_EQ(Module->AudioGetInputInfo(Tone, 1, nullptr, 0, nullptr), ERR_AUDIO_INPUT_INVALID);
    // The folder does not exist, so ERR_OK shows that an initialised module returns without
    // looking for the libraries there.
    EXPECT_EQ(Module->AudioInitialize(u"/nonexistent"), ERR_OK);
    EXPECT_EQ(Module->LastErrorCode(), ERR_AUDIO_INPUT_INVALID); // not cleared
    int32_t count = 0;
    EXPECT_EQ(Module->AudioGetDeviceCount(&count), ERR_OK);
    // At least the tone source and the null sink's monitor; a lower bound, so further sources do
    // not break the test.
    EXPECT_GE(count, 2);
    // Shutdown, then a new initialisation with a new watchdog, and capture works again.
    EXPECT_EQ(Module->AudioShutdown(), ERR_OK);
    EXPECT_EQ(Module->AudioGetDeviceCount(&count), ERR_NOT_INITIALIZED);
    ASSERT_EQ(Module->InitializeDefault(), ERR_OK);
    // The list may fill some time after initialisation returns, hence the wait, and the device is
    // looked up by name again instead of reusing the old index.
    ASSERT_TRUE(WaitUntil([&] { return Module->FindDevice(ToneName) >= 0; }, 5000));
    EXPECT_EQ(Module->AudioStartCapture(Module->FindDevice(ToneName), -1, 0), ERR_OK);
    EXPECT_TRUE(WaitUntil([&] { return Pcm.Blocks > 0; }, 3000));
    EXPECT_EQ(Module->AudioShutdown(), ERR_OK);
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_IDLE);
    // Shutdown raises no event of its own.
    EXPECT_EQ(Status.CountOf(2), 0u);
}

TEST_F(AudioDevices, ListsTheServerSources)
{
    int32_t count = 0;
    ASSERT_EQ(Module->AudioGetDeviceCount(&count), ERR_OK);
    EXPECT_EQ(Module->LastErrorCode(), ERR_OK);
    const int32_t monitor = DeviceOfSource(TPulseFixture::NullSinkMonitorName);
    ASSERT_GE(monitor, 0);
    ASSERT_LT(Tone, count);
    ASSERT_LT(monitor, count);

    char16_t name[64];
    ZORBool enabled = 0, isDefault = 0;
    ASSERT_EQ(Module->AudioGetDeviceInfo(Tone, name, 64, &enabled, &isDefault), ERR_OK);
    EXPECT_EQ(std::u16string(name), ToneName);
    EXPECT_EQ(enabled, ZOR_TRUE);
    EXPECT_EQ(isDefault, ZOR_TRUE);  // the fixture makes the tone source the default
    ASSERT_EQ(Module->AudioGetDeviceInfo(monitor, name, 64, &enabled, &isDefault), ERR_OK);
    EXPECT_EQ(enabled, ZOR_TRUE);
    EXPECT_EQ(isDefault, ZOR_FALSE);

    // A 10-unit buffer takes the first 9 characters and the call still succeeds.
    char16_t small[10];
    ASSERT_EQ(Module->AudioGetDeviceInfo(Tone, small, 10, &enabled, &isDefault), ERR_OK);
    EXPECT_EQ(std::u16string(small), ToneName.substr(0, 9));

    // Valid indices run from 0 to count - 1, so count is the first one past the list. Both flags
    // must end cleared; enabled was true after the call before.
    EXPECT_EQ(Module->AudioGetDeviceInfo(count, name, 64, &enabled, &isDefault), ERR_AUDIO_DEVICE_INVALID);
    EXPECT_EQ(U8(Module->LastErrorText()), "Dispositivo de áudio não encontrado.");
    EXPECT_EQ(enabled, ZOR_FALSE);
    EXPECT_EQ(isDefault, ZOR_FALSE);
}

TEST_F(AudioDevices, PortlessSourceHasOneDefaultInput)
{
    int32_t count = 0;
    ASSERT_EQ(Module->AudioGetInputCount(Tone, &count), ERR_OK);
    EXPECT_EQ(count, 1);
    char16_t name[32];
    ZORBool enabled = 0;
    ASSERT_EQ(Module->AudioGetInputInfo(Tone, 0, name, 32, &enabled), ERR_OK);
    EXPECT_EQ(std::u16string(name), u"Entrada Padrão");
    EXPECT_EQ(enabled, ZOR_TRUE);
    // Eight units hold seven characters and the terminator, so "Entrada Padrão" is cut to exactly
    // "Entrada".
    char16_t cut[8];
    ASSERT_EQ(Module->AudioGetInputInfo(Tone, 0, cut, 8, &enabled), ERR_OK);
    EXPECT_EQ(std::u16string(cut), u"Entrada");

    EXPECT_EQ(Module->AudioGetInputInfo(Tone, 1, name, 32, &enabled), ERR_AUDIO_INPUT_INVALID);
    EXPECT_EQ(U8(Module->LastErrorText()), "Entrada de áudio não encontrada.");
    EXPECT_EQ(enabled, ZOR_FALSE);

    int32_t devices = 0;
    // The device count serves as the first index that does not exist.
    Module->AudioGetDeviceCount(&devices);
    EXPECT_EQ(Module->AudioGetInputCount(devices, &count), ERR_AUDIO_DEVICE_INVALID);
    EXPECT_EQ(count, 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the BASS error number that follows is left open.
    EXPECT_EQ(U8(Module->LastErrorText()).rfind("Dispositivo indisponível para consulta de entradas (BASS ", 0), 0u)
        << U8(Module->LastErrorText());
    EXPECT_EQ(Module->AudioGetInputInfo(devices, 0, name, 32, &enabled), ERR_AUDIO_DEVICE_INVALID);
    EXPECT_EQ(U8(Module->LastErrorText()), "Dispositivo indisponível.");

    // Queries opened and released the device each time: capture on it starts normally.
    EXPECT_EQ(Module->AudioStartCapture(Tone, 0, 0), ERR_OK);
}

TEST_F(AudioDevices, ValidationStartsATrialCaptureAndDeliversNothing)
{
    EXPECT_EQ(Module->AudioValidateDevice(Tone, 0), ERR_OK);
    EXPECT_EQ(Module->LastErrorCode(), ERR_OK);
    EXPECT_EQ(Module->AudioValidateDevice(Tone, -1), ERR_OK);
    // A port-less device ignores the input index.
    EXPECT_EQ(Module->AudioValidateDevice(Tone, 7), ERR_OK);
    int32_t count = 0;
    Module->AudioGetDeviceCount(&count);
    EXPECT_EQ(Module->AudioValidateDevice(count, 0), ERR_AUDIO_DEVICE_INVALID);
    EXPECT_EQ(U8(Module->LastErrorText()), "Dispositivo de áudio selecionado não existe.");

    // An unplugged device stays listed, disabled.
    ASSERT_TRUE(Pulse.UnplugSource(TPulseFixture::ToneSourceName));
    // The unplugging reaches the module asynchronously, so the state is polled. Both conditions
    // are needed: a failed query also clears the flag, and only ERR_OK with a cleared flag means
    // "listed but disabled".
    ASSERT_TRUE(WaitUntil([&] {
        ZORBool enabled = ZOR_TRUE, isDefault;
        return Module->AudioGetDeviceInfo(Tone, nullptr, 0, &enabled, &isDefault) == ERR_OK && !enabled;
    }, 5000));
    EXPECT_EQ(Module->AudioValidateDevice(Tone, 0), ERR_AUDIO_DEVICE_INVALID);
    EXPECT_EQ(U8(Module->LastErrorText()),
              "O dispositivo de áudio selecionado está desabilitado ou desconectado.");
    EXPECT_EQ(Module->AudioStartCapture(Tone, 0, 0), ERR_AUDIO_DEVICE_INVALID);
    EXPECT_EQ(U8(Module->LastErrorText()), "Dispositivo de áudio indisponível ou desconectado.");
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_IDLE);
    // Checked last so that it covers the whole test: neither the successful trial captures nor the
    // refused start may reach the PCM or status callbacks.
    EXPECT_EQ(Pcm.Blocks.load(), 0u);
    EXPECT_EQ(Status.Size(), 0u);
}

TEST_F(AudioDevices, QueriesWhileCapturingStayOnTheCaptureDevice)
{
    const int32_t other = DeviceOfSource(TPulseFixture::NullSinkMonitorName);
    ASSERT_GE(other, 0);
    ASSERT_EQ(Module->AudioStartCapture(Tone, -1, 0), ERR_OK);
    ASSERT_EQ(Module->State(), ZOR_AUDIO_STATE_CAPTURING);

    int32_t count = 0;
    EXPECT_EQ(Module->AudioGetInputCount(Tone, &count), ERR_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Module->AudioGetInputCount(other, &count), ERR_AUDIO_CAPTURE_ACTIVE);
    // The count was 1 from the query on the capture device, so 0 shows that the refusal cleared
    // it.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(U8(Module->LastErrorText()),
              "Não é possível consultar entradas de outro dispositivo durante captura ativa.");
    char16_t name[32];
    ZORBool enabled;
    EXPECT_EQ(Module->AudioGetInputInfo(Tone, 0, name, 32, &enabled), ERR_OK);
    EXPECT_EQ(std::u16string(name), u"Entrada Padrão");
    EXPECT_EQ(Module->AudioGetInputInfo(other, 0, name, 32, &enabled), ERR_AUDIO_CAPTURE_ACTIVE);
    EXPECT_EQ(U8(Module->LastErrorText()), "Captura ativa em outro dispositivo.");

    // The current device validates without a test (and without clearing the last error).
    EXPECT_EQ(Module->AudioValidateDevice(Tone, 5), ERR_OK);
    // This code was left by the refused input query on the other device, not by the validation
    // just made.
    EXPECT_EQ(Module->LastErrorCode(), ERR_AUDIO_CAPTURE_ACTIVE);
    EXPECT_EQ(Module->AudioValidateDevice(other, 0), ERR_AUDIO_CAPTURE_ACTIVE);
    EXPECT_EQ(U8(Module->LastErrorText()),
              "Para alterar o dispositivo de áudio, primeiro pare todas as gravações.");
    // Starting again is refused even on the device already in use, and on another device in test
    // mode too; neither attempt may disturb the running capture.
    EXPECT_EQ(Module->AudioStartCapture(Tone, -1, 0), ERR_AUDIO_CAPTURE_ACTIVE);
    EXPECT_EQ(U8(Module->LastErrorText()), "A captura de áudio já está ativa.");
    EXPECT_EQ(Module->AudioStartCapture(other, -1, ZOR_TRUE), ERR_AUDIO_CAPTURE_ACTIVE);

    // The capture went on through all of it.
    const uint64_t before = Pcm.Blocks;
    // Asks for at least three new blocks after the refused calls, so one block already on its way
    // would not be enough to pass.
    EXPECT_TRUE(WaitUntil([&] { return Pcm.Blocks > before + 2; }, 3000));
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_CAPTURING);
}

} // namespace
