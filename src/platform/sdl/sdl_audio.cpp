/*
 * Plays queued sample buffers in order through one SDL audio device. Callers append to a queue,
 * and SDL's audio thread drains it in the callback, which posts to the wait loop when a buffer
 * ends. The device must be open before anything is queued, and closing it discards what has not
 * been played.
 */
#include "platform/audio.h"

#include <cstring>
#include <deque>
#include <mutex>

#include "platform/sdl/sdl_library.h"
#include "platform/wait_loop.h"

namespace {

const SdlLibrary* g_lib = nullptr;
SDL_AudioDeviceID g_device = 0;
uint8_t g_silence = 0;

// The play queue, shared with SDL's audio thread (the callback); the lock
// is the device's own (SDL_LockAudioDevice).
struct Buffer {
    std::string samples;
    size_t played = 0;
};
std::deque<Buffer> g_queue;

// SDL calls this with the device lock held, so it uses the queue without locking. With 4096 bytes
// wanted and 3000 left in the front buffer, it copies 3000, drops that buffer and takes 1096 from
// the next.
void fill(void*, Uint8* stream, int length) {
    size_t at = 0;
    const size_t want = static_cast<size_t>(length);
    bool finished = false;
    while (at < want && !g_queue.empty()) {
        Buffer& b = g_queue.front();
        const size_t n = std::min(want - at, b.samples.size() - b.played);
        std::memcpy(stream + at, b.samples.data() + b.played, n);
        at += n;
        b.played += n;
        if (b.played == b.samples.size()) {
            g_queue.pop_front();
            finished = true;
        }
    }
    // An exhausted queue is padded with the format's silence value, which is not zero for unsigned
    // 8-bit samples.
    if (at < want) std::memset(stream + at, g_silence, want - at);
    if (finished) plat_wait_post();
}

bool audio_library() {
    if (g_lib) return true;
    const SdlLibrary* lib = sdl();
    if (!lib) return false;
    lib->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (lib->SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    g_lib = lib;
    return true;
}

}  // namespace

bool plat_audio_open(int rate, int channels, int bits) {
    if (g_device) plat_audio_close();
    if (!audio_library()) return false;
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = rate;
    want.channels = static_cast<Uint8>(channels);
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.samples = 1024;
    want.callback = fill;
    SDL_AudioSpec have;
    // SDL converts to what the hardware takes, so the samples are given in
    // exactly this format.
    g_device = g_lib->SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!g_device) return false;
    g_silence = have.silence;
    // A new device starts paused; it is released only once g_silence is set, because the callback
    // reads it.
    g_lib->SDL_PauseAudioDevice(g_device, 0);
    return true;
}

bool plat_audio_is_open() { return g_device != 0; }

void plat_audio_close() {
    if (!g_device) return;
    g_lib->SDL_CloseAudioDevice(g_device);  // waits for the callback to finish
    g_device = 0;
    // No lock is needed here: the device is closed, so the callback can no longer run.
    g_queue.clear();
}

bool plat_audio_queue(std::string samples) {
    if (!g_device) return false;
    g_lib->SDL_LockAudioDevice(g_device);
    g_queue.push_back(Buffer{std::move(samples), 0});
    g_lib->SDL_UnlockAudioDevice(g_device);
    return true;
}

// Counts whole buffers, including the one partly played.
size_t plat_audio_pending() {
    if (!g_device) return 0;
    g_lib->SDL_LockAudioDevice(g_device);
    const size_t n = g_queue.size();
    g_lib->SDL_UnlockAudioDevice(g_device);
    return n;
}
