// Our sound library: the FSOUND calls the game makes, on a software mixer of our own (44100 Hz,
// 16-bit stereo). Samples are decoded whole at load (WAV, Ogg Vorbis, MP3, FLAC through
// libsndfile, resampled to 44100 Hz). A stream reads only its header at open: a decoding thread
// keeps two seconds of it buffered ahead of the output, so opening, playing and moving a stream
// never wait for its file and its memory does not grow with its length (the headless outputs, and
// the device output when no thread can be started, decode on the caller's thread instead, at
// each open, move and pump). A stream plays what its file gives: one cut short, or of a length
// the file does not tell, ends where its sound ends. The mixing thread never
// reads a file, allocates or calls game code: stream callbacks are queued by the mixer and
// delivered in order on the caller's thread by FSOUND_PumpCallbacks.
//
// Channels are numbered from 0. A play gives a handle that names the channel and the sound it
// started: once another sound starts on that channel the handle names nothing (asks and stops
// nothing). A plain channel number names whatever plays there. Volumes run 0 to 255. A 2D sound plays centred at its volume on
// both sides; a 3D sound at volume x min / clamp(distance, min, max), panned with equal power
// (sqrt(1 - p), sqrt(1 + p), p the source direction's component along right = top x forward).
// Stream positions and lengths count bytes of 16-bit stereo: 4 per frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Sample and stream handles: 0 is none. Handles are never reused.
using FSoundSample = uint32_t;
using FSoundStream = uint32_t;

// A sync point: its stream and its number (from 1); number 0 is none.
struct FSoundSyncPoint {
  FSoundStream stream = 0;
  int32_t number = 0;
  explicit operator bool() const { return number != 0; }
};

// Stream callback: (stream, sync point name or null at the end of the stream, length, user value).
using FSoundStreamCallback = int (*)(FSoundStream stream, const char* name, int32_t length,
                                     intptr_t user);

// Mode flags.
inline constexpr uint32_t kFSoundLoopOff = 0x00000001;
inline constexpr uint32_t kFSoundLoopNormal = 0x00000002;
inline constexpr uint32_t kFSoundHw3D = 0x00001000;
inline constexpr uint32_t kFSound2D = 0x00002000;
inline constexpr uint32_t kFSoundMpegAccurate = 0x00020000;
inline constexpr uint32_t kFSoundForceMono = 0x00040000;
// The free-channel index: the first free channel not reserved.
inline constexpr int kFSoundFree = -1;

// Error codes of FSOUND_GetError.
enum FSoundError : int {
  kFSoundErrNone = 0,
  kFSoundErrUninitialized = 2,
  kFSoundErrInit = 3,
  kFSoundErrPlay = 5,
  kFSoundErrFileNotFound = 9,
  kFSoundErrFileFormat = 10,
  kFSoundErrFileBad = 11,
  kFSoundErrMemory = 12,
  kFSoundErrInvalidParam = 14,
  kFSoundErrChannelAlloc = 17,
  kFSoundErrFileRead = 21,  // a read of the file failed: FSOUND_GetReadFailure says why
};

bool FSOUND_SetMinHardwareChannels(int count);
// Starts the mixer and its output; false (error kFSoundErrInit) when no output can be opened.
bool FSOUND_Init(int mixRate, int maxChannels, uint32_t flags);
// Stops every channel, frees every sample and stream, drops pending callbacks, closes the output.
void FSOUND_Close();
int FSOUND_GetError();
// The system's cause (errno) of the read behind the last kFSoundErrFileRead: a sample, or a
// stream's header, whose file's read failed is refused, whatever came of its decode.
int FSOUND_GetReadFailure();
// A reserved channel is never handed out as a free channel.
bool FSOUND_SetReserved(int channel, bool reserved);

// A sample is held whole in memory and decoded on the caller's thread: at most this many seconds
// (a voice line lasts up to about a minute, an effect seconds), and no more values (frames x
// channels at the file's own rate) than as many seconds of the mixer's 44.1 kHz stereo hold, so a
// file of more channels or a higher rate gets fewer seconds. A load may ask for a lower cap.
inline constexpr int kFSoundMaxSampleSeconds = 120;
// The largest file of a sample capped at `seconds`: that long as 16-bit stereo PCM at 44.1 kHz,
// and 1 MB of header and other chunks.
constexpr uint64_t FSoundMaxSampleBytes(int seconds) {
  return uint64_t(seconds < 0 ? 0 : seconds) * 44100 * 4 + (uint64_t{1} << 20);
}
// Which of a sample's two length bounds refused it: its seconds at the file's rate, or its values
// (frames x channels at the file's rate) beside as many seconds of 44.1 kHz stereo.
enum class FSoundLengthBound { kNone, kSeconds, kValues };
// `path` is a path on disk, opened once without waiting (anything but a regular file is refused
// as missing) and read through that descriptor. Mode kFSoundForceMono mixes to mono; kFSoundHw3D
// makes a 3D sample. `maxSeconds` (at most kFSoundMaxSampleSeconds) caps the sample: a file over
// FSoundMaxSampleBytes(maxSeconds) is refused unread, with kFSoundErrFileBad; a longer one is
// refused from its header (or where its decode passes the cap), with kFSoundErrMemory. A quit
// request (platform::Backend::QuitPending) ends the decode: no sample, kFSoundErrFileFormat. A read
// of the file that fails refuses it, with kFSoundErrFileRead.
FSoundSample FSOUND_Sample_Load(int index, const char* path, uint32_t mode, int offset, int length,
                                int maxSeconds = kFSoundMaxSampleSeconds);
// The same from a file already open as `fd`, which it takes (closed when it returns); anything but
// a regular file is refused as missing. With `passed`, a refusal with kFSoundErrMemory tells there
// which bound the sample passed (kNone otherwise).
FSoundSample FSOUND_Sample_LoadDescriptor(int fd, uint32_t mode, int maxSeconds = kFSoundMaxSampleSeconds,
                                          FSoundLengthBound* passed = nullptr);
// Stops the channels that play the sample, then frees it.
void FSOUND_Sample_Free(FSoundSample sample);
bool FSOUND_Sample_SetMinMaxDistance(FSoundSample sample, float minDistance, float maxDistance);

// Plays on `channel` (replacing what plays there) or, with kFSoundFree, on the first free
// unreserved channel; gives the sound's handle, or -1.
int FSOUND_PlaySound(int channel, FSoundSample sample);
// -1 and channels out of range do nothing (false).
bool FSOUND_StopSound(int channel);
bool FSOUND_SetVolume(int channel, int volume);
bool FSOUND_IsPlaying(int channel);
// Position and velocity: three floats each (velocity may be null).
bool FSOUND_3D_SetAttributes(int channel, const float* position, const float* velocity);
// Takes effect at the next FSOUND_Update.
void FSOUND_3D_Listener_SetAttributes(const float* position, const float* velocity, float fx,
                                      float fy, float fz, float tx, float ty, float tz);
void FSOUND_Update();

FSoundStream FSOUND_Stream_Open(const char* path, uint32_t mode, int offset, int length);
// The same from a file already open as `fd`, which it takes; anything but a regular file is
// refused as missing, and a file whose header's read fails with kFSoundErrFileRead.
FSoundStream FSOUND_Stream_OpenDescriptor(int fd, uint32_t mode);
// Plays from the stream's position on `channel` or the first free one; gives the handle or -1
// (the stream then plays on where it was). Until the decoder has buffered the stream it plays
// silence without moving.
int FSOUND_Stream_Play(int channel, FSoundStream stream);
// 0 once the stream holds enough to start playing (or all it has), -2 while it fills after an
// open or a move, -1 for no stream.
int FSOUND_Stream_GetOpenState(FSoundStream stream);
// Why a read of the stream's file failed as it played (errno), 0 while none has. That failure
// ends the stream there, looping or not, as the file's end would.
int FSOUND_Stream_GetReadFailure(FSoundStream stream);
// Stops playing; the position stays.
bool FSOUND_Stream_Stop(FSoundStream stream);
// Stops and frees the stream; its queued callbacks are dropped.
bool FSOUND_Stream_Close(FSoundStream stream);
// Passes still to play after the current one (-1 endless). Only a looping stream repeats.
bool FSOUND_Stream_SetLoopCount(FSoundStream stream, int count);
bool FSOUND_Stream_SetPosition(FSoundStream stream, uint32_t bytes);
uint32_t FSOUND_Stream_GetPosition(FSoundStream stream);
int32_t FSOUND_Stream_GetLength(FSoundStream stream);
// A point at frame `frame`, numbered with the lowest free number; none for a bad stream.
FSoundSyncPoint FSOUND_Stream_AddSyncPoint(FSoundStream stream, uint32_t frame, const char* name);
// The point numbered `index`, or none.
FSoundSyncPoint FSOUND_Stream_GetSyncPoint(FSoundStream stream, int index);
// Frees the point's number; the other points keep theirs. None does nothing.
bool FSOUND_Stream_DeleteSyncPoint(FSoundSyncPoint point);
// Called at each sync point on every pass, and once with a null name when the stream ends.
bool FSOUND_Stream_SetSyncCallback(FSoundStream stream, FSoundStreamCallback callback, intptr_t user);
// Called once when the stream ends.
bool FSOUND_Stream_SetEndCallback(FSoundStream stream, FSoundStreamCallback callback, intptr_t user);

class FSoundOutput;
// The mixer's output, through which the video layer plays clip sound.
FSoundOutput* FSOUND_GetOutputHandle();

// Delivers the queued stream callbacks, in order, on the calling thread. Callbacks of a stream
// closed since are dropped.
void FSOUND_PumpCallbacks();

// Raw sound pushed by another layer (the video player): 16-bit interleaved frames at 44100 Hz,
// mixed at full volume while queued.
class FSoundOutput {
 public:
  // Opens a push channel of 1 or 2 channels holding up to `capacityFrames`; 0 when none is free.
  uint32_t OpenPush(int channels, uint32_t capacityFrames);
  // Queues frames; gives how many were taken (the rest did not fit).
  uint32_t Push(uint32_t id, const int16_t* frames, uint32_t count);
  // Frames queued and not yet mixed.
  uint32_t Queued(uint32_t id);
  void SetPushPaused(uint32_t id, bool paused);
  void ClosePush(uint32_t id);
};

namespace platform {

// Where the mixer's sound goes. Headless: rendered only by RenderAudio (tests read it back).
// Clocked: headless, taken a device buffer (1,024 frames) at a time as the backend's clock passes
// each one, at every FSOUND_PumpCallbacks, and discarded (or given to the sink). Auto: Clocked
// under the headless backend, SDL audio otherwise. SDL audio without a device falls back to SDL's
// dummy output with a warning.
enum class AudioOutputKind { Auto, Sdl, Headless, Clocked };
void SetAudioOutputKind(AudioOutputKind kind);
// Makes the next FSOUND_Init fail as if no output could be opened (tests of the fatal path).
void FailNextAudioInit();
// Makes the next start of the decoding thread fail as if the system had no thread to give.
void FailNextDecoderStart();
// The warning the last FSOUND_Init left for the game's log (empty when none).
std::string AudioOutputWarning();
// Headless output: mixes `frames` frames into `out` (interleaved left, right), the streams decoded
// as far as they can be first; false when the headless output is not the one open.
bool RenderAudio(int16_t* out, uint32_t frames);
// Receives each buffer the clocked output takes (tests listen to it); empty: discarded.
void SetHeadlessAudioSink(std::function<void(const int16_t*, uint32_t)> sink);
// Tests play a slow disc: held, the decoder decodes nothing (the block under way is finished
// before this returns); the wait returns once every stream is buffered as far as it can be.
void HoldStreamDecoding(bool hold);
void WaitForStreamDecoding();

}  // namespace platform
