/* The audio driver's loop ring: what is played to the iMac output is written
 * in at its sample times and read out of the capture device a little later.
 * One writer and one reader, neither of which waits, locks or allocates.
 * Exported under these names from the TarnwickAudio library. */
#ifndef TARNWICK_AUDIO_LOOP_H
#define TARNWICK_AUDIO_LOOP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TK_LOOP_FRAMES 32768

/* The frame of sample time t lives in slot t mod TK_LOOP_FRAMES (its low 15
 * bits). Readable: sample times from max(start_mark, write_end - 32768) up
 * to, not including, write_end; everything else reads as silence. */
typedef struct tk_loop {
    float frames[TK_LOOP_FRAMES * 2];
    int64_t write_end;
    int64_t start_mark;
} tk_loop;

void tk_loop_reset(tk_loop* ring);
void tk_loop_write(tk_loop* ring, int64_t sampleTime, const float* frames, int32_t count, float gain);
int32_t tk_loop_read(tk_loop* ring, int64_t sampleTime, float* out, int32_t count);

/* The gain of the iMac output's volume scalar on the way into the ring: 0 at
 * or below 0, 1 at or above 1, else 10^((1 - v) * -48 / 20). */
float tk_volume_gain(float scalar);

#ifdef __cplusplus
}
#endif

#endif
