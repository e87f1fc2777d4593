/* Encoder add-on (Bibliotecas/libbassenc.so) and its MP3 plug-in (Bibliotecas/libbassenc_mp3.so)
 * of the audio library layer. An encoder is attached to a push stream of the core
 * (zor_bass.h): the PCM that BASS_ChannelGetData pulls from the stream goes through the
 * encoder on the pulling thread, and the encoded bytes go to the encoder's callback together
 * with the file offset they belong at.
 *
 * Every entry point is safe to call from any thread; errors are set in the calling thread's
 * error number of the core (BASS_ErrorGetCode in libbass.so).
 */
#ifndef ZOR_BASSENC_H
#define ZOR_BASSENC_H

#include <stdint.h>

#include "zor_bass.h"

#ifdef __cplusplus
extern "C" {
#endif

/* BASS_Encode_MP3_Start flag: the option text is zero-terminated UTF-16 (else UTF-8). */
#define ZOR_BASS_UNICODE 0x80000000u

/* Offset value meaning "append after the previous bytes"; this layer always passes real
 * offsets, callers may still treat it as "no seek". */
#define ZOR_BASS_ENCODE_NOSEEK 0x7FFFFFFFFFFFFFFFull

/* The callback must not stop its own encoder or free its stream.
 * Encoder callback, called on the thread that pulls the stream (BASS_ChannelGetData) or stops
 * the encoder (BASS_Encode_Stop, BASS_StreamFree): `length` bytes of the MP3 file that belong
 * at byte `offset` of the file. Bytes arrive in increasing offsets, except the final
 * information frame, which is handed over again at offset 0 by the stop. */
typedef void ZorBassEncodeProcEx(ZorBassHandle encoder, ZorBassHandle channel, const void* buffer,
                                 uint32_t length, uint64_t offset, void* user);

/* BASS_Encode_IsActive results. */
#define ZOR_BASS_ENCODE_STOPPED 0u  /* unknown handle or stopped */
#define ZOR_BASS_ENCODE_ACTIVE  1u

/* ZOR_BASS_VERSION. */
ZOR_BASS_API uint32_t BASS_Encode_GetVersion(void);

/* Stops an encoder (handle = encoder), or every encoder on a channel (handle = channel):
 * encodes what LAME still holds, hands all remaining bytes to the callback, then rewrites the
 * LAME/Xing information frame (encoder delay, padding, frame and byte counts) at offset 0.
 * When it returns the callback has received every byte of the file and is not called again.
 * PCM still pending in the stream and never pulled is not encoded. */
ZOR_BASS_API ZorBassBool BASS_Encode_Stop(ZorBassHandle handle);

/* ZOR_BASS_ENCODE_ACTIVE while the encoder (or some encoder of the channel) runs. */
ZOR_BASS_API uint32_t BASS_Encode_IsActive(ZorBassHandle handle);

/* ZOR_BASS_VERSION. */
ZOR_BASS_API uint32_t BASS_Encode_MP3_GetVersion(void);

/* Attaches a LAME MP3 encoder to push stream `channel` (1 or 2 channels; the stream's rate
 * must be one MP3 allows: 8000..48000). `options` is a command-line style text, UTF-16 with
 * ZOR_BASS_UNICODE in flags, UTF-8 otherwise; null or empty means LAME's defaults (128 kbit/s
 * CBR). Understood options:
 *   --cbr          constant bit rate (the default)
 *   -b N           bit rate in kbit/s (8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
 *                  192, 224, 256, 320, and 144 at 16..24 kHz, as the stream's rate allows)
 *   -q N           algorithm quality 0 (best, slowest) .. 9 (LAME's default 3)
 *   -m s|j|m       stereo, joint stereo (default), mono
 * Anything else fails with ZOR_BASS_ERROR_ENCOPTIONS. Other failures: ZOR_BASS_ERROR_HANDLE
 * (not a push stream), ZOR_BASS_ERROR_FORMAT (rate or channels LAME cannot take),
 * ZOR_BASS_ERROR_ILLPARAM (no callback, or a flag other than ZOR_BASS_UNICODE),
 * ZOR_BASS_ERROR_ENCODER.
 * At 32..56 kbit/s (44.1/48 kHz) LAME's own information frame does not fit a frame of the
 * stream's rate; the layer then writes it in a frame of a higher rate (a frame without
 * audio, which decoders skip), so every file carries its delay and padding.
 * Returns the encoder handle, 0 on failure. The file starts with an empty information
 * frame that BASS_Encode_Stop fills in; no ID3 tags are written. */
ZOR_BASS_API ZorBassHandle BASS_Encode_MP3_Start(ZorBassHandle channel, const void* options, uint32_t flags,
                                                 ZorBassEncodeProcEx* proc, void* user);

#ifdef __cplusplus
}
#endif

#endif /* ZOR_BASSENC_H */
