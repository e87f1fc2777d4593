/* Core of the audio library layer (Bibliotecas/libbass.so): recording devices and capture on
 * the PulseAudio server, and decode-only push streams that the encoder add-on pulls through.
 *
 * Every entry point is safe to call from any thread at any time. A failing call returns its
 * documented failure value and sets the calling thread's error number (ZOR_BASS_ERROR_*),
 * which BASS_ErrorGetCode reads; a successful call sets it to ZOR_BASS_OK.
 *
 * Devices: the PulseAudio sources (monitors of sinks included), in server order at first
 * sight. A device keeps its index for the life of the process: a source that disappears
 * stays listed with ZOR_BASS_DEVICE_ENABLED clear, and a source that comes back under the
 * same name is enabled again at the same index; new sources are appended. Removal and
 * appearance come from the server's subscription events. When the sound server dies, every
 * device reads as disabled and every recording on it as stopped; the layer reconnects by
 * itself and the devices are enabled again once the server is back.
 */
#ifndef ZOR_BASS_H
#define ZOR_BASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZOR_BASS_BUILDING)
#define ZOR_BASS_API __attribute__((visibility("default")))
#else
#define ZOR_BASS_API
#endif

/* 32-bit boolean: non-zero is true. */
typedef int32_t ZorBassBool;
/* Recording channel, push stream or encoder handle; 0 is never a valid handle. */
typedef uint32_t ZorBassHandle;

/* Version numbers: 0xAABBCCDD for version AA.BB.CC.DD. */
#define ZOR_BASS_VERSION 0x02040000u

/* Error numbers read by BASS_ErrorGetCode (per thread). */
enum {
    ZOR_BASS_OK = 0,
    ZOR_BASS_ERROR_MEM = 1,           /* out of memory */
    ZOR_BASS_ERROR_ILLPARAM = 2,      /* an argument is invalid */
    ZOR_BASS_ERROR_HANDLE = 3,        /* not a valid handle of the kind asked for */
    ZOR_BASS_ERROR_NOTINIT = 4,       /* no record device open (BASS_RecordInit first) */
    ZOR_BASS_ERROR_DEVICE = 5,        /* no device with that index */
    ZOR_BASS_ERROR_NOTAVAIL = 6,      /* the device exists but is not present now */
    ZOR_BASS_ERROR_FORMAT = 7,        /* sample format not supported */
    ZOR_BASS_ERROR_SERVER = 8,        /* the sound server refused or dropped the operation */
    ZOR_BASS_ERROR_TIMEOUT = 9,       /* the sound server did not answer in time */
    ZOR_BASS_ERROR_NOINPUT = 10,      /* no input with that index */
    ZOR_BASS_ERROR_ENCOPTIONS = 11,   /* encoder option text not understood */
    ZOR_BASS_ERROR_ENCODER = 12,      /* the MP3 encoder failed */
    ZOR_BASS_ERROR_ENDED = 13,        /* the channel has stopped */
    ZOR_BASS_ERROR_ALREADY = 14,      /* already initialised */
    ZOR_BASS_ERROR_CONFIG = 15,       /* unknown configuration option */
    ZOR_BASS_ERROR_UNKNOWN = -1
};

/* Configuration options (BASS_SetConfig). All three are accepted at any time. */
enum {
    ZOR_BASS_CONFIG_REC_BUFFER = 19,  /* record buffer of a recording without callback, ms (default 2000, 1000..10000) */
    ZOR_BASS_CONFIG_UNICODE = 42,     /* texts are UTF-8 anyway: accepted and stored only */
    ZOR_BASS_CONFIG_SRC_QUALITY = 33  /* resampling is the server's: accepted and stored only */
};

/* Device record filled by BASS_RecordGetDeviceInfo. The strings stay valid for the life of
 * the process (they are never freed or changed once handed out). */
typedef struct ZorBassDeviceInfo {
    const char* name;    /* the source's description, UTF-8 */
    const char* driver;  /* the source's PulseAudio name (e.g. "alsa_input.usb-..."), UTF-8 */
    uint32_t flags;      /* ZOR_BASS_DEVICE_* */
} ZorBassDeviceInfo;

#define ZOR_BASS_DEVICE_ENABLED 0x1u  /* present on the server now */
#define ZOR_BASS_DEVICE_DEFAULT 0x2u  /* the server's default source */
#define ZOR_BASS_DEVICE_INIT    0x4u  /* opened with BASS_RecordInit */
#define ZOR_BASS_DEVICE_MONITOR 0x8u  /* the monitor of a sink */

/* Record device information filled by BASS_RecordGetInfo (the current record device). */
typedef struct ZorBassRecordInfo {
    uint32_t flags;    /* 0 */
    uint32_t formats;  /* 0 */
    uint32_t inputs;   /* number of inputs (ports); 0 for a source without ports */
    ZorBassBool singlein; /* true: one input is active at a time (always) */
    uint32_t freq;     /* the source's own sample rate */
    uint32_t chans;    /* the source's own channel count */
} ZorBassRecordInfo;

/* Input flags (BASS_RecordSetInput / BASS_RecordGetInput). */
#define ZOR_BASS_INPUT_OFF 0x10000u  /* read: the port is unavailable (nothing plugged in) */
#define ZOR_BASS_INPUT_ON  0x20000u  /* set: make this port the source's active port */
#define ZOR_BASS_INPUT_ACTIVE 0x40000u /* read: this port is the source's active port */
/* Failure value of BASS_RecordGetInput: all bits set, so it also reads as "off". */
#define ZOR_BASS_INPUT_ERROR 0xFFFFFFFFu

/* BASS_StreamCreate flags and push-stream procedure value. */
#define ZOR_BASS_STREAM_DECODE 0x200000u
#define ZOR_BASS_STREAMPROC_PUSH ((ZorBassStreamProc*)(intptr_t)-1)

/* Failure value of the functions returning a byte count. */
#define ZOR_BASS_FAIL32 0xFFFFFFFFu

/* BASS_ChannelIsActive results. */
#define ZOR_BASS_ACTIVE_STOPPED 0u  /* not running, ended, unknown handle */
#define ZOR_BASS_ACTIVE_PLAYING 1u  /* recording runs / push stream has data pending */
#define ZOR_BASS_ACTIVE_STALLED 2u  /* push stream: nothing pending */

/* Recording callback: a block of interleaved signed 16-bit little-endian PCM in the format
 * asked of BASS_RecordStart, on a delivery thread of the layer's own (one per recording).
 * A hole in the server's data arrives as silence of the same length. Returning false stops
 * the recording. The block is only valid during the call. */
typedef ZorBassBool ZorBassRecordProc(ZorBassHandle handle, const void* buffer, uint32_t length, void* user);
/* Stream procedure type; only ZOR_BASS_STREAMPROC_PUSH is supported. */
typedef uint32_t ZorBassStreamProc(ZorBassHandle handle, void* buffer, uint32_t length, void* user);

/* ZOR_BASS_VERSION. */
ZOR_BASS_API uint32_t BASS_GetVersion(void);

/* The calling thread's error number of its last call into the layer (any of the three
 * libraries). */
ZOR_BASS_API int32_t BASS_ErrorGetCode(void);

/* Sets one of the ZOR_BASS_CONFIG_* options; false with ZOR_BASS_ERROR_CONFIG for any other
 * option, ZOR_BASS_ERROR_ILLPARAM for a value out of range. */
ZOR_BASS_API ZorBassBool BASS_SetConfig(uint32_t option, uint32_t value);

/* Initialises the library for the process. Only device 0 ("no output": nothing is ever
 * played) and -1 are accepted (else ZOR_BASS_ERROR_DEVICE); freq, flags, window and clsid
 * are accepted and ignored. Connects to the sound server and waits (up to about 2 s) for
 * its first device list; with no reachable server it still succeeds, lists no devices and
 * keeps trying to connect in the background. A second call before BASS_Free fails with
 * ZOR_BASS_ERROR_ALREADY (14). */
ZOR_BASS_API ZorBassBool BASS_Init(int32_t device, uint32_t freq, uint32_t flags, uintptr_t window, const void* clsid);

/* Ends the initialisation: stops every recording, closes every record device and
 * disconnects from the server. Push streams stay usable (they need no device).
 * False with ZOR_BASS_ERROR_NOTINIT when not initialised. */
ZOR_BASS_API ZorBassBool BASS_Free(void);

/* Creates a decode-only push stream of signed 16-bit PCM (freq 1..384000, chans 1..8).
 * flags must be exactly ZOR_BASS_STREAM_DECODE and proc must be ZOR_BASS_STREAMPROC_PUSH
 * (also accepted: (ZorBassStreamProc*)0xFFFFFFFF); else 0 with ZOR_BASS_ERROR_ILLPARAM.
 * Needs no BASS_Init. Returns the stream handle, 0 on failure. */
ZOR_BASS_API ZorBassHandle BASS_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags, ZorBassStreamProc* proc, void* user);

/* Frees a push stream (stopping any encoder still attached, as BASS_Encode_Stop does) or a
 * recording (as BASS_ChannelStop does). */
ZOR_BASS_API ZorBassBool BASS_StreamFree(ZorBassHandle handle);

/* Appends length bytes (any count, not only whole frames) to a push stream; they are held
 * until pulled with BASS_ChannelGetData. Returns the bytes now pending, or ZOR_BASS_FAIL32
 * (ZOR_BASS_ERROR_HANDLE, ZOR_BASS_ERROR_ILLPARAM for a null buffer with length > 0). */
ZOR_BASS_API uint32_t BASS_StreamPutData(ZorBassHandle handle, const void* buffer, uint32_t length);

/* Fills *info for record device `device` (0, 1, ...). False past the last device
 * (ZOR_BASS_ERROR_DEVICE). Never blocks on the server: it reads the layer's device list. */
ZOR_BASS_API ZorBassBool BASS_RecordGetDeviceInfo(uint32_t device, ZorBassDeviceInfo* info);

/* Opens record device `device` (-1: the server's default source) and makes it the calling
 * thread's current record device for the input and start operations. Opening a device
 * already open nests: each BASS_RecordInit needs its BASS_RecordFree. Fails with
 * ZOR_BASS_ERROR_DEVICE for no such index and ZOR_BASS_ERROR_NOTAVAIL when the device is
 * not present now.
 * The current record device is per thread: the one the calling thread opened last and has
 * not freed, so that devices other threads open and free meanwhile never redirect its
 * calls. A thread that has none open works on (and frees) the device opened last by any
 * thread. */
ZOR_BASS_API ZorBassBool BASS_RecordInit(int32_t device);

/* Index of the current record device; ZOR_BASS_FAIL32 with ZOR_BASS_ERROR_NOTINIT when none. */
ZOR_BASS_API uint32_t BASS_RecordGetDevice(void);

/* Releases the calling thread's current record device; the one it opened before becomes
 * current again. When a device's last opening (by any thread) is released, its recordings
 * stop (as BASS_ChannelStop). */
ZOR_BASS_API ZorBassBool BASS_RecordFree(void);

/* Information on the current record device. */
ZOR_BASS_API ZorBassBool BASS_RecordGetInfo(ZorBassRecordInfo* info);

/* Name of input `input` (0, 1, ...: the source's ports, their descriptions in UTF-8) of
 * the current record device; null past the last input (ZOR_BASS_ERROR_NOINPUT) or without
 * a current device (ZOR_BASS_ERROR_NOTINIT). A source without ports gives null for input 0.
 * The string stays valid for the life of the process. */
ZOR_BASS_API const char* BASS_RecordGetInputName(int32_t input);

/* ZOR_BASS_INPUT_ON makes the port the source's active port (waits for the server's answer).
 * volume 0.0..1.0 sets the source volume; a negative volume leaves it unchanged. input -1
 * addresses the source as a whole (volume only). */
ZOR_BASS_API ZorBassBool BASS_RecordSetInput(int32_t input, uint32_t flags, float volume);

/* Flags of input `input` of the current record device: ZOR_BASS_INPUT_OFF when the port is
 * unavailable, ZOR_BASS_INPUT_ACTIVE when it is the active port; *volume (if not null)
 * receives the source volume, 0.0..1.0. input -1: the source as a whole. ZOR_BASS_INPUT_ERROR
 * on failure. */
ZOR_BASS_API uint32_t BASS_RecordGetInput(int32_t input, float* volume);

/* Starts recording on the current record device: a record stream of freq Hz (1..384000),
 * chans channels (1..8), signed 16-bit little-endian (flags must be 0: any sample-format or
 * other flag fails with ZOR_BASS_ERROR_FORMAT). The stream never moves to another source:
 * when its source disappears (or the server dies) the recording stops by itself and
 * BASS_ChannelIsActive reads 0 from then on. Waits (up to about 3 s) until the server runs
 * the stream; fails with ZOR_BASS_ERROR_NOTAVAIL / ZOR_BASS_ERROR_SERVER /
 * ZOR_BASS_ERROR_TIMEOUT otherwise.
 * With proc, blocks of about 100 ms go to proc on the recording's own thread until the
 * recording stops or proc returns false; up to 10 s of audio that the server hands over at
 * once (a source's burst) is held for that thread whole, none of it dropped. Without proc,
 * data is kept in a buffer of ZOR_BASS_CONFIG_REC_BUFFER ms (oldest data dropped when full)
 * for BASS_ChannelGetData. */
ZOR_BASS_API ZorBassHandle BASS_RecordStart(uint32_t freq, uint32_t chans, uint32_t flags, ZorBassRecordProc* proc, void* user);

/* ZOR_BASS_ACTIVE_PLAYING (1) while a recording runs; ZOR_BASS_ACTIVE_STOPPED (0) once it
 * stopped for any reason. Push stream: 1 with data pending, 2 without. Unknown handle: 0. */
ZOR_BASS_API uint32_t BASS_ChannelIsActive(ZorBassHandle handle);

/* Channel attributes (BASS_ChannelGetAttribute). */
#define ZOR_BASS_ATTRIB_FRAGMENT 0x10000u /* recording, read only: the fragment granted, bytes */

/* Reads attribute `attrib` of a channel into *value.
 * ZOR_BASS_ATTRIB_FRAGMENT, on a recording: the fragment the sound server granted when the
 * recording started, in bytes of the recording's format. The server hands the captured
 * data over in pieces of up to about that size, so a steady source can deliver that late
 * and then that much at once: a source with a fixed block (PulseAudio's sine generator,
 * 2 s) is granted its block whatever the layer asked for (about 100 ms). Fixed for the life
 * of the recording; 0 when the server did not say.
 * False with ZOR_BASS_ERROR_HANDLE for an unknown handle, ZOR_BASS_ERROR_ILLPARAM for a push
 * stream, another attribute or a null value. */
ZOR_BASS_API ZorBassBool BASS_ChannelGetAttribute(ZorBassHandle handle, uint32_t attrib, float* value);

/* Stops a recording and frees its handle. When it returns, no callback of that recording is
 * running or will follow (called from inside the recording's own callback: the running call
 * is the last). On a push stream, discards the pending data. */
ZOR_BASS_API ZorBassBool BASS_ChannelStop(ZorBassHandle handle);

/* Push stream: takes up to `length` bytes of pending PCM (whole frames only), passes them
 * through the encoders attached to the stream (in this thread, before returning) and copies
 * them to buffer (buffer may be null: the data is only encoded). Returns the bytes taken,
 * 0 when nothing (or less than one frame) is pending. Recording without callback: takes
 * buffered data. ZOR_BASS_FAIL32 on an invalid handle or an encoder failure. */
ZOR_BASS_API uint32_t BASS_ChannelGetData(ZorBassHandle handle, void* buffer, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif /* ZOR_BASS_H */
