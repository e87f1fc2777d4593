/* What the three libraries of the audio layer share among themselves and nobody else calls:
 * the per-thread error number, one handle number space, and the tap through which the
 * encoder add-on sees the PCM pulled from a push stream (libbass.so exports these), plus the
 * encoder registry the MP3 plug-in registers its encoders with (libbassenc.so exports it).
 */
#ifndef ZOR_BASS_INTERNAL_H
#define ZOR_BASS_INTERNAL_H

#include <stdint.h>

#include "zor_bass.h"
#include "zor_bassenc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* --- libbass.so --- */

/* Sets the calling thread's error number (what BASS_ErrorGetCode returns). */
ZOR_BASS_API void ZorBass_SetError(int32_t code);
/* A new handle number, unique among every channel and encoder of the process. */
ZOR_BASS_API ZorBassHandle ZorBass_NewHandle(void);
/* Sample rate and channel count of a push stream; false if it is not one. */
ZOR_BASS_API ZorBassBool ZorBass_PushStreamFormat(ZorBassHandle stream, uint32_t* freq, uint32_t* chans);

/* A consumer of the PCM pulled from a push stream. Feed runs on the pulling thread for every
 * pull, in pull order, with whole frames; false makes the pull fail. Freed runs once when the
 * stream is freed with the tap still attached. Neither runs after ZorBass_DetachTap returns. */
typedef struct ZorBassTap {
    ZorBassBool (*Feed)(uintptr_t self, const void* pcm, uint32_t length);
    void (*Freed)(uintptr_t self);
    uintptr_t self;
} ZorBassTap;
ZOR_BASS_API ZorBassBool ZorBass_AttachTap(ZorBassHandle stream, const ZorBassTap* tap);
/* Detaches every tap of stream whose self is `self`; waits for a pull in progress. */
ZOR_BASS_API void ZorBass_DetachTap(ZorBassHandle stream, uintptr_t self);

/* --- libbassenc.so --- */

/* Output of an encoder: length bytes at `offset`, or appended after the previous bytes when
 * offset is ZOR_BASS_ENCODE_NOSEEK. */
typedef void ZorBassEncEmit(void* sink, const void* bytes, uint32_t length, uint64_t offset);

/* An encoder implementation (the plug-in's). Encode gets whole frames; Finish emits what is
 * left, including rewrites at earlier offsets; Destroy frees it. All three are called
 * serially, never concurrently. */
typedef struct ZorBassEncoderOps {
    ZorBassBool (*Encode)(void* self, const void* pcm, uint32_t length, ZorBassEncEmit* emit, void* sink);
    ZorBassBool (*Finish)(void* self, ZorBassEncEmit* emit, void* sink);
    void (*Destroy)(void* self);
} ZorBassEncoderOps;

/* Attaches encoder `self` to push stream `channel`; takes ownership of self (Destroy runs
 * also when this fails). Returns the encoder handle, 0 on failure (error number set). */
ZOR_BASS_API ZorBassHandle ZorBassEnc_Start(ZorBassHandle channel, const ZorBassEncoderOps* ops, void* self,
                                            ZorBassEncodeProcEx* proc, void* user);

#ifdef __cplusplus
}
#endif

#endif /* ZOR_BASS_INTERNAL_H */
