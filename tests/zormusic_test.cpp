// Music slots: playlists and marker files, fades and the music level stepped by the tick, and the
// walk through a playlist driven by the streams' sync points.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/ZorFile.h"
#include "platform/Platform.h"
#include "tests/support/SoundFixture.h"
#include "tests/writers/Playlist.h"

namespace {

using fixtures::PlaylistLine;
using testsupport::SoundTest;

class ZorMusicTest : public SoundTest {
 protected:
  // A music file of constant sound and its playlist of one entry.
  CString Music(const char* file, uint32_t frames, int16_t value = 25500) {
    WriteWav(ZorFile_GetMusicPath(file), fixtures::ConstantPcm(frames, value));
    return ZorFile_GetMusicPath(file);
  }
  CString Playlist(const char* name, const std::vector<PlaylistLine>& lines, bool random = false) {
    const CString path = ZorFile_GetMusicPath(name);
    WriteText(path, fixtures::PlaylistText(lines, random, true));
    return path;
  }
  static const ZorMusicSlot& Slot(int32_t slot = 0) { return ZorSound_GetMusicSlot(slot); }
};

TEST(PlaylistText, EntriesKeysAndRandomFlag) {
  struct Case {
    std::string text;
    bool ok, random;
    std::vector<std::tuple<std::string, int, int, int, int>> entries;  // file, repeats, vol, fi, fo
  } cases[] = {
      {"RND\r\n3xa.ogg vol=80 tpsfi=0 tpsfo=500\r\n// c\r\n\r\nb.ogg\r\n", true, true,
       {{"a.ogg", 3, 80, 0, 500}, {"b.ogg", 1, 50, 2000, 2000}}},
      // RND counts only on the first line, blank lines and comments counted.
      {"\r\nRND\r\nc.ogg", true, false, {{"RND", 1, 50, 2000, 2000}, {"c.ogg", 1, 50, 2000, 2000}}},
      {"rnd\n999xloop.ogg VOL=10 Tpsfo=0 other=3 lonely\n", true, true, {{"loop.ogg", 999, 10, 2000, 0}}},
      {"  \t 2xx.ogg\n", true, false, {{"x.ogg", 2, 50, 2000, 2000}}},
      {"12song.ogg\n", true, false, {{"12song.ogg", 1, 50, 2000, 2000}}},
      {"// only comments\r\n\r\n", false, false, {}},
      {"RND\r\n", false, true, {}},
      {"", false, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<ZorMusicEntry> entries;
    bool random = false;
    EXPECT_EQ(ZorSound_ParsePlayList(CString(c.text), entries, random, nullptr), c.ok) << c.text;
    EXPECT_EQ(random, c.random) << c.text;
    ASSERT_EQ(entries.size(), c.entries.size()) << c.text;
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& [file, repeats, vol, fi, fo] = c.entries[i];
      EXPECT_EQ(entries[i].file, CString(file)) << c.text;
      EXPECT_EQ(entries[i].repeats, repeats) << c.text;
      EXPECT_EQ(entries[i].volume, vol) << c.text;
      EXPECT_EQ(entries[i].fadeIn, fi) << c.text;
      EXPECT_EQ(entries[i].fadeOut, fo) << c.text;
    }
  }
}

TEST(MarkerFile, CountsPositionsAndDuplicates) {
  using M = std::map<int32_t, int32_t>;
  struct Case {
    std::vector<uint8_t> bytes;
    M expected;
  } cases[] = {
      {fixtures::MarkerBytes({{1, 100}, {2, 200}}), M{{1, 100}, {2, 200}}},
      // A later duplicate does not replace the first; negative positions are dropped.
      {fixtures::MarkerBytes({{1, 100}, {1, 999}, {3, -5}}), M{{1, 100}}},
      // The count cannot reach past the file.
      {fixtures::MarkerBytes({{4, 40}}, 1000000), M{{4, 40}}},
      {fixtures::MarkerBytes({{4, 40}}, 0), M{}},
      {fixtures::MarkerBytes({{4, 40}}, -3), M{}},
      {{1, 0}, M{}},
  };
  for (const Case& c : cases) {
    M markers;
    ZorSound_ReadMarkers(c.bytes, markers);
    EXPECT_EQ(markers, c.expected);
  }
}

TEST_F(ZorMusicTest, MarksKeepOnlyIdsOfTheMarkerFile) {
  Music("a.wav", 5000);
  WriteBytes(ZorFile_GetMusicPath("a.mrk"), fixtures::MarkerBytes({{1, 100}, {2, 200}, {3, -1}}));
  PlaylistLine line{"a.wav"};
  line.mi = {1, 3, 7};
  line.mo = {2, 1};
  const CString list = Playlist("a.mls", {line});
  ASSERT_TRUE(ZorSound_LoadPlayList(0, list));
  const ZorMusicEntry& entry = Slot().entries.at(0);
  EXPECT_EQ(entry.startMarks, std::vector<int32_t>({1}));
  EXPECT_EQ(entry.exitMarks, std::vector<int32_t>({2, 1}));
}

TEST_F(ZorMusicTest, LoadingWarnsAboutMissingAndEmptyPlaylists) {
  EXPECT_FALSE(ZorSound_LoadMusic(0, ZorFile_GetMusicPath("none.mls")));
  EXPECT_TRUE(Logged("bool ZorSound_LoadMusic(const CString& p_Name) : le fichier Datas\\music\\none.mls n'existe pas."));
  WriteText(ZorFile_GetMusicPath("empty.mls"), "RND\r\n// nothing\r\n");
  EXPECT_FALSE(ZorSound_LoadMusic(0, ZorFile_GetMusicPath("empty.mls")));
  EXPECT_FALSE(Slot().loaded);
  EXPECT_EQ(Slot().stream, 0u);
  // A music file that does not open leaves the slot silent.
  const CString list = Playlist("gone.mls", {PlaylistLine{"gone.wav"}});
  EXPECT_FALSE(ZorSound_LoadMusic(0, list));
  EXPECT_TRUE(Logged("Stream_Open() Not OK"));

  // Refused, not missing: a music file, or a playlist noted while music plays, that is a FIFO is
  // told once, with its name and why, and never called missing.
  const std::string fifo = folder_.Path() + "/" + testsupport::DiskPath(ZorFile_GetMusicPath("fifo.wav"));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  testsupport::CapturedLines().clear();
  EXPECT_FALSE(ZorSound_LoadMusic(0, Playlist("withfifo.mls", {PlaylistLine{"fifo.wav"}})));
  EXPECT_EQ(testsupport::CapturedLines().size(), 1u);
  EXPECT_TRUE(Logged("fichier Datas\\music\\fifo.wav refuse : ce n'est pas un fichier ordinaire."));
  Music("m.wav", 44100 * 10);
  ASSERT_TRUE(ZorSound_LoadMusic(0, Playlist("m.mls", {PlaylistLine{"m.wav"}})));
  ASSERT_EQ(::mkfifo((fifo.substr(0, fifo.size() - 3) + "mls").c_str(), 0600), 0);
  testsupport::CapturedLines().clear();
  EXPECT_FALSE(ZorSound_LoadMusic(0, ZorFile_GetMusicPath("fifo.mls")));
  EXPECT_EQ(testsupport::CapturedLines().size(), 1u);
  EXPECT_TRUE(Logged("fichier Datas\\music\\fifo.mls refuse : ce n'est pas un fichier ordinaire."));
}

TEST_F(ZorMusicTest, ScriptedFadeReachesItsTargetAtTick45) {
  Music("m.wav", 44100 * 10);
  PlaylistLine line{"m.wav"};
  line.vol = 90;
  line.tpsfi = 0;
  ASSERT_TRUE(ZorSound_LoadMusic(0, Playlist("m.mls", {line})));
  EXPECT_TRUE(ZorSound_IsMusicPlaying(0));
  EXPECT_TRUE(ZorSound_IsMusicPlayingName(0, ZorFile_GetMusicPath("m.mls")));
  EXPECT_FLOAT_EQ(Slot().currentVolume, 90.0f);
  ZorSound_FadeMusic(0, 30, 3000);
  for (int tick = 1; tick <= 44; ++tick) {
    Step();
    EXPECT_EQ(Slot().fadeState, 2) << tick;
    EXPECT_NEAR(Slot().currentVolume, 90.0f - tick * 60.0f / 45.0f, 0.01f) << tick;
  }
  Step();
  EXPECT_EQ(Slot().fadeState, 0);
  EXPECT_FLOAT_EQ(Slot().currentVolume, 30.0f);
  // 99% x 99% x 30 = 29.4; x 2.55 = 74 of 255.
  EXPECT_EQ(Render(1)[0], 7400);
  // A fade of time 0 arrives at the next tick.
  ZorSound_FadeMusic(0, 60, 0);
  Step();
  EXPECT_EQ(Slot().fadeState, 0);
  EXPECT_FLOAT_EQ(Slot().currentVolume, 60.0f);
}

TEST_F(ZorMusicTest, MusicLevelFadesAndTheVolumeSettingStays) {
  Music("m.wav", 44100 * 10);
  PlaylistLine line{"m.wav"};
  line.vol = 99;
  line.tpsfi = 0;
  ASSERT_TRUE(ZorSound_LoadMusic(2, Playlist("m.mls", {line})));
  // A dialogue that lowers the music by 25 %.
  ZorSound_SetMusicLevel(0.75f);
  for (int tick = 1; tick < 15; ++tick) {
    Step();
    EXPECT_GT(ZorSound_GetMusicLevel(), 0.75f) << tick;
  }
  // Changing the player's music volume meanwhile keeps it and does not touch the level.
  ZorSound_SetMusicVolume(50.0f);
  EXPECT_FLOAT_EQ(ZorSound_GetMusicVolume(), 50.0f);
  Step();
  EXPECT_FLOAT_EQ(ZorSound_GetMusicLevel(), 0.75f);
  // 99% x 50% x 99 x 0.75 = 36.75 -> 93 of 255.
  EXPECT_NEAR(ZorSound_GetMusicEffectiveVolumes()[2], 36.75f, 0.01f);
  EXPECT_EQ(Render(1)[0], 9300);
  ZorSound_SetMusicLevel(1.0f);
  for (int tick = 0; tick < 15; ++tick) Step();
  EXPECT_FLOAT_EQ(ZorSound_GetMusicLevel(), 1.0f);
  // A level fade of time 0 and a negative level.
  ZorSound_SetMusicLevelFade(-3.0f, 0);
  Step();
  EXPECT_FLOAT_EQ(ZorSound_GetMusicLevel(), 0.0f);
  EXPECT_EQ(Render(1)[0], 0);
}

TEST_F(ZorMusicTest, PlaylistWalksInFileOrderFromARandomFirstEntry) {
  for (const char* f : {"e0.wav", "e1.wav", "e2.wav"}) Music(f, 3000);
  std::vector<PlaylistLine> lines;
  for (const char* f : {"e0.wav", "e1.wav", "e2.wav"}) {
    PlaylistLine line{f};
    line.tpsfi = 0;
    lines.push_back(line);
  }
  // In order: each tick's sound passes the entry's end mark, and the update moves on.
  ASSERT_TRUE(ZorSound_LoadMusic(0, Playlist("walk.mls", lines)));
  std::vector<int32_t> order = {Slot().currentEntry};
  for (int tick = 0; tick < 4; ++tick) {
    Step();
    order.push_back(Slot().currentEntry);
  }
  EXPECT_EQ(order, std::vector<int32_t>({0, 1, 2, 0, 1}));
  ZorSound_StopMusic(0, false);
  EXPECT_FALSE(ZorSound_IsMusicPlaying(0));
  // RND draws the first entry only.
  ZorRandom_SetSource(ZorRandom_Seeded(99));
  const int32_t first = static_cast<int32_t>(static_cast<uint32_t>(ZorRandom_Seeded(99)()) % 3);
  ASSERT_TRUE(ZorSound_LoadMusic(1, Playlist("rnd.mls", lines, true)));
  EXPECT_EQ(Slot(1).currentEntry, first);
  Step();
  EXPECT_EQ(Slot(1).currentEntry, (first + 1) % 3);
}

TEST_F(ZorMusicTest, ASingleEntryWithRepeatsKeepsPlaying) {
  Music("one.wav", 3000);
  PlaylistLine line{"one.wav"};
  line.repeats = 3;
  line.tpsfi = 0;
  ASSERT_TRUE(ZorSound_LoadMusic(0, Playlist("one.mls", {line})));
  for (int tick = 0; tick < 6; ++tick) {
    Step();
    EXPECT_TRUE(ZorSound_IsMusicPlaying(0)) << tick;
  }
  EXPECT_LT(Slot().repeatsLeft, 0);
  EXPECT_EQ(Slot().currentEntry, 0);
}

TEST_F(ZorMusicTest, TheSameEntryAgainLeavesOneExitAndOneEndPoint) {
  Music("x.wav", 3000);
  WriteBytes(ZorFile_GetMusicPath("x.mrk"), fixtures::MarkerBytes({{1, 0}, {2, 2950}}));
  PlaylistLine line{"x.wav"};
  line.mi = {1};
  line.mo = {2};
  line.tpsfi = 0;
  ASSERT_TRUE(ZorSound_LoadMusic(0, Playlist("x.mls", {line})));
  const FSoundStream stream = Slot().stream;
  EXPECT_TRUE(static_cast<bool>(FSOUND_Stream_GetSyncPoint(stream, 1)));  // TRUE
  EXPECT_TRUE(static_cast<bool>(FSOUND_Stream_GetSyncPoint(stream, 2)));  // END_OF_SONG
  Step(2910);  // END_OF_SONG (2900) passes, the exit mark (2950) not yet
  EXPECT_EQ(Slot().stream, stream);
  EXPECT_TRUE(static_cast<bool>(FSOUND_Stream_GetSyncPoint(stream, 1)));  // FALSE
  EXPECT_TRUE(static_cast<bool>(FSOUND_Stream_GetSyncPoint(stream, 2)));  // END_OF_SONG
  EXPECT_FALSE(static_cast<bool>(FSOUND_Stream_GetSyncPoint(stream, 3)));
  // The start mark put the stream back at 0.
  EXPECT_EQ(FSOUND_Stream_GetPosition(stream), 0u);
  // The exit mark "FALSE" now ends the entry at once; the slot stays silent.
  Step(2960);
  EXPECT_EQ(Slot().stream, 0u);
  Step();
  EXPECT_FALSE(ZorSound_IsMusicPlaying(0));
}

// An entry that an exit mark ends gives way to the next entry, whether the mark is "FALSE" (set on
// a repeat), "TRUE" without a fade-out, or "TRUE" fading out while repeats are left; without a fade
// the next entry's sound follows the first without a silent frame.
TEST_F(ZorMusicTest, AnEntryEndedByAnExitMarkGivesWayToTheNext) {
  constexpr uint32_t kTick = testsupport::kTickFrames;
  struct Case {
    const char* name;
    uint32_t length;
    int repeats;
    int32_t exitMark;
    int tpsfo;
    std::vector<uint32_t> steps;  // frames rendered before each update
  } cases[] = {
      // END_OF_SONG (2900) comes first: the repeat sets "FALSE" at the mark, which ends it.
      {"FALSE", 3000, 2, 2950, 0, {2910, 2960}},
      {"TRUE", 3000, 1, 1000, 0, {1010}},
      // A fade of 7.5 ticks, with two repeats left when it ends the entry.
      {"TRUE faded", 44100 * 5, 3, 1000, 500, {1010, kTick, kTick, kTick, kTick, kTick, kTick, kTick, kTick}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string a = "a" + std::to_string(n), b = "b" + std::to_string(n);
    ++n;
    Music((a + ".wav").c_str(), c.length);
    Music((b + ".wav").c_str(), 44100 * 2, 12000);
    WriteBytes(ZorFile_GetMusicPath((a + ".mrk").c_str()), fixtures::MarkerBytes({{1, 0}, {2, c.exitMark}}));
    PlaylistLine first{a + ".wav"};
    first.repeats = c.repeats;
    first.mi = {1};
    first.mo = {2};
    first.tpsfi = 0;
    first.tpsfo = c.tpsfo;
    PlaylistLine second{b + ".wav"};
    second.tpsfi = 0;
    ASSERT_TRUE(ZorSound_LoadMusic(0, Playlist((a + ".mls").c_str(), {first, second})));
    bool silent = false;
    for (uint32_t frames : c.steps) {
      const std::vector<int16_t> out = Render(frames);
      for (int16_t v : out) silent = silent || v == 0;
      Step(0);
    }
    EXPECT_EQ(Slot().currentEntry, 1) << c.name;
    EXPECT_NE(Slot().stream, 0u) << c.name;
    EXPECT_TRUE(ZorSound_IsMusicPlaying(0)) << c.name;
    for (int16_t v : Render(200)) silent = silent || v == 0;
    if (c.tpsfo == 0) {
      EXPECT_FALSE(silent) << c.name;
    }
    ZorSound_StopMusic(0, false);
  }
}

// An entry that cannot play ends, with one warning naming it however often the playlist comes
// back to it, and the next entry follows. An Ogg file cut short (libsndfile cannot tell its
// length) plays what decodes and ends there; one cut inside its headers cannot play.
TEST_F(ZorMusicTest, AnEntryThatCannotPlayGivesWayToTheNext) {
  const auto cutOgg = [&](const char* name, uint32_t seconds, uintmax_t keep) {
    const std::string path = folder_.Path() + "/" + testsupport::DiskPath(ZorFile_GetMusicPath(name));
    ASSERT_TRUE(fixtures::WriteOgg(path, fixtures::TonePcm(44100 * seconds, 440.0, 12000)));
    std::filesystem::resize_file(path, std::min(keep, std::filesystem::file_size(path) / 2));
  };
  cutOgg("cut.ogg", 10, UINTMAX_MAX);  // half of it: a few seconds decode
  cutOgg("bad.ogg", 2, 1000);
  Music("next.wav", 44100 / 2);
  std::vector<PlaylistLine> lines;
  for (const char* f : {"cut.ogg", "bad.ogg", "next.wav"}) {
    PlaylistLine line{f};
    line.tpsfi = 0;
    lines.push_back(line);
  }
  testsupport::CapturedLines().clear();
  ASSERT_TRUE(ZorSound_LoadMusic(0, Playlist("cut.mls", lines)));
  std::vector<int32_t> entries;  // each entry heard, in order
  std::vector<int> ticks;        // the tick it was first heard at
  for (int tick = 0; tick < 150; ++tick) {
    const std::vector<int16_t> out = Render(testsupport::kTickFrames);
    const auto [low, high] = std::minmax_element(out.begin(), out.end());
    if (*high - *low > 1000 && (entries.empty() || entries.back() != Slot().currentEntry)) {
      entries.push_back(Slot().currentEntry);
      ticks.push_back(tick);
    }
    Step(0);
  }
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(entries[0], 0);
  EXPECT_EQ(entries[1], 2);
  EXPECT_EQ(entries[2], 0);
  EXPECT_EQ(entries[3], 2);
  // What decodes plays, and the entry ends with it: not at once, not an hour later.
  EXPECT_GE(ticks[1] - ticks[0], 15);
  EXPECT_LE(ticks[1] - ticks[0], 75);
  EXPECT_EQ(ticks[3] - ticks[2], ticks[1] - ticks[0]);
  EXPECT_EQ(Count("bad.ogg"), 1);
  EXPECT_TRUE(Logged("ZorSound_PlayMusic(Datas\\music\\bad.ogg) : Stream_Open() Not OK"));
}

// A file cut short while it plays ends where its sound ends, not at the length it declared, on
// every pass it repeats; then the next entry follows.
TEST_F(ZorMusicTest, AFileCutWhileItPlaysEndsWhereItsSoundEnds) {
  for (const int repeats : {1, 2}) {
    SCOPED_TRACE(repeats);
    const CString song = Music("song.wav", 44100 * 10);
    Music("next.wav", 44100);
    PlaylistLine first{"song.wav"}, second{"next.wav"};
    first.tpsfi = second.tpsfi = 0;
    first.repeats = repeats;
    ASSERT_TRUE(ZorSound_LoadMusic(0, Playlist("song.mls", {first, second})));
    Step();
    // Four seconds of its ten: a 44-byte header, then two bytes a frame.
    std::filesystem::resize_file(folder_.Path() + "/" + testsupport::DiskPath(song), 44 + 44100 * 2 * 4);
    int tick = 1;
    for (; Slot().currentEntry == 0 && tick < 400; ++tick) Step();
    EXPECT_EQ(Slot().currentEntry, 1);
    EXPECT_TRUE(ZorSound_IsMusicPlaying(0));
    EXPECT_EQ(tick, repeats * 4 * 15);  // the tick that plays the last pass's fourth second
    ZorSound_StopMusic(0, false);
  }
}

TEST_F(ZorMusicTest, AnExitMarkFadesOutAndTheNextEntryFollows) {
  Music("a.wav", 44100 * 5);
  Music("b.wav", 44100 * 5);
  WriteBytes(ZorFile_GetMusicPath("a.mrk"), fixtures::MarkerBytes({{9, 1000}}));
  PlaylistLine a{"a.wav"};
  a.mo = {9};
  a.tpsfi = 0;
  a.tpsfo = 500;  // 7.5 ticks
  PlaylistLine b{"b.wav"};
  b.tpsfi = 0;
  ASSERT_TRUE(ZorSound_LoadMusic(0, Playlist("ab.mls", {a, b})));
  Step();  // the exit mark starts the fade, whose first step runs in the same update
  EXPECT_EQ(Slot().fadeState, 2);
  for (int tick = 0; tick < 6; ++tick) Step();
  EXPECT_EQ(Slot().currentEntry, 0);
  Step();
  EXPECT_EQ(Slot().currentEntry, 1);
  EXPECT_TRUE(ZorSound_IsMusicPlaying(0));
  EXPECT_FLOAT_EQ(Slot().currentVolume, 50.0f);
}

// Opens of the playlists named "b.mls".
int g_secondOpens = 0;
void CountSecondOpen(const std::string& path) { g_secondOpens += path.ends_with("b.mls") ? 1 : 0; }

// The playlist asked for while another plays is read once, when asked for, and played from what
// was read once the other has faded out.
TEST_F(ZorMusicTest, AnotherPlaylistStartsAfterTheFadeOut) {
  Music("a.wav", 44100 * 5);
  Music("b.wav", 44100 * 5);
  PlaylistLine a{"a.wav"};
  a.tpsfi = 0;
  a.tpsfo = 1000;
  PlaylistLine b{"b.wav"};
  const CString first = Playlist("a.mls", {a});
  const CString second = Playlist("b.mls", {b});
  ASSERT_TRUE(ZorSound_LoadMusic(0, first));
  EXPECT_FALSE(ZorSound_LoadMusic(0, first));  // already playing
  // STARTMUSIK of another playlist: stop with fade, then load.
  ZorSound_StopMusic(0, true);
  g_secondOpens = 0;
  const platform::OpenProbe previous = platform::SetOpenProbe(&CountSecondOpen);
  EXPECT_TRUE(ZorSound_LoadMusic(0, second));
  EXPECT_EQ(Slot().fadeState, 3);
  EXPECT_EQ(Slot().pendingPlaylist, second);
  for (int tick = 0; tick < 14; ++tick) Step();
  EXPECT_EQ(Slot().playlistName, first);
  Step();
  platform::SetOpenProbe(previous);
  EXPECT_EQ(g_secondOpens, 1);
  EXPECT_EQ(Slot().playlistName, second);
  EXPECT_TRUE(ZorSound_IsMusicPlaying(0));
  EXPECT_EQ(Slot().fadeState, 1);  // the new entry fades in
  // Without a fade-out time the switch is at once.
  ZorSound_StopAllMusic(false);
  EXPECT_FALSE(ZorSound_IsMusicPlaying(0));
  EXPECT_FALSE(Slot().loaded);
}

}  // namespace

namespace {

// On the clocked output, the headless program's, sound is taken as the clock runs with no one
// rendering it: an effect that is not kept ends and is freed, the 3D rows free themselves so a
// fifth sound finds one, and the playlist moves on to its next entry.
TEST_F(ZorMusicTest, OnTheProgramsClockSoundsEndAndThePlaylistMovesOn) {
  ZorSound_MainClose();
  platform::SetAudioOutputKind(platform::AudioOutputKind::Clocked);
  ZorSound_MainInit();
  Music("e0.wav", 3000);
  Music("e1.wav", 44100 * 2);
  std::vector<PlaylistLine> lines;
  for (const char* f : {"e0.wav", "e1.wav"}) {
    PlaylistLine line{f};
    line.tpsfi = 0;
    lines.push_back(line);
  }
  ASSERT_TRUE(ZorSound_LoadMusic(0, Playlist("walk.mls", lines)));
  const CString effect = ZorFile_GetSfxPath("bip.wav");
  WriteWav(effect, fixtures::ConstantPcm(2000, 100));
  ASSERT_TRUE(ZorSound_LoadSfx(effect, false, 0, false));
  ZorSound_PlaySfx(effect);
  std::vector<CString> ambient;
  for (int i = 0; i < 5; ++i) {
    ambient.push_back(ZorFile_GetSfxPath(CString("a") + std::to_string(i).c_str() + ".wav"));
    WriteWav(ambient.back(), fixtures::ConstantPcm(1000, 100));
    ASSERT_TRUE(ZorSound_LoadSfx(ambient.back(), true, 1, true));
  }
  for (int i = 0; i < 4; ++i) ZorSound_PlaySfx3D(ambient[static_cast<size_t>(i)], CVector3(0, 0, 0), 1.0f);
  // A 60 Hz loop for half a second, the sound update's tick every fourth frame.
  for (int frame = 0; frame < 30; ++frame) {
    backend_->AdvanceClock(1.0 / 60);
    if (frame % 4 == 3) ZorTimer_RaiseSoundTick();
    ZorSound_Update();
  }
  EXPECT_FALSE(ZorSound_IsSfxLoaded(effect));
  for (const ZorSfx3DSlot& row : ZorSound_Get3DRows()) EXPECT_FALSE(row.busy);
  ZorSound_PlaySfx3D(ambient[4], CVector3(0, 0, 0), 1.0f);
  EXPECT_EQ(Count("Pas de canal 3D dispo"), 0);
  EXPECT_EQ(Slot().currentEntry, 1);
  EXPECT_TRUE(ZorSound_IsMusicPlaying(0));
}

}  // namespace

namespace {

// On the program's clock, an entry that ends is followed at the next frame's update, not at the
// next tick of the 1/15-second timer: between two entries without fades the output falls silent
// for at most a frame (735 samples at 60 Hz) and a device buffer (1,024). The tick's wait alone
// could add three frames.
TEST_F(ZorMusicTest, OnTheProgramsClockTheNextEntryFollowsWithinAFrame) {
  ZorSound_MainClose();
  platform::SetAudioOutputKind(platform::AudioOutputKind::Clocked);
  ZorSound_MainInit();
  std::vector<int16_t> heard;
  platform::SetHeadlessAudioSink([&](const int16_t* frames, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) heard.push_back(frames[2 * i]);
  });
  // Entry lengths that end at different places between two ticks.
  std::vector<PlaylistLine> lines;
  for (uint32_t frames : {22050u, 23000u, 24100u, 25300u}) {
    const std::string name = "g" + std::to_string(frames) + ".wav";
    Music(name.c_str(), frames);
    PlaylistLine line{name};
    line.tpsfi = 0;
    lines.push_back(line);
  }
  ASSERT_TRUE(ZorSound_LoadMusic(0, Playlist("gaps.mls", lines)));
  for (int frame = 0; frame < 60 * 3; ++frame) {
    backend_->AdvanceClock(1.0 / 60);
    if (frame % 4 == 3) ZorTimer_RaiseSoundTick();
    ZorSound_Update();
  }
  platform::SetHeadlessAudioSink(nullptr);
  size_t first = 0;
  while (first < heard.size() && heard[first] == 0) ++first;
  ASSERT_LT(first, heard.size());
  size_t longest = 0, run = 0;
  for (size_t i = first; i < heard.size(); ++i) {
    run = heard[i] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_LE(longest, 735u + 1024u) << longest;
}

}  // namespace

namespace {

// The opens of the files of a folder, as the system sees them.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    made_ = fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_OPEN) >= 0;
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Made() const { return made_; }
  // Opens of each file name since the last call.
  std::map<std::string, int> Opens() {
    std::map<std::string, int> opens;
    alignas(inotify_event) char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) ++opens[event->name];
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens;
  }

 private:
  int fd_ = -1;
  bool made_ = false;
};

// A playlist none of whose entries can play tries each once, then ends with one warning rather than
// opening a file at every frame; loaded again, it makes one more pass.
TEST_F(ZorMusicTest, APlaylistOfWhichNothingPlaysEndsAfterOnePass) {
  WriteText(ZorFile_GetMusicPath("noise.ogg"), "no sound here");
  WriteText(ZorFile_GetMusicPath("noise.wav"), "nor here");
  std::vector<PlaylistLine> lines;
  for (const char* f : {"noise.ogg", "missing.wav", "noise.wav"}) lines.push_back(PlaylistLine{f});
  const CString list = Playlist("dead.mls", lines, true);
  OpenWatch watch(folder_.Path() + "/" + testsupport::DiskPath(ZorFile_GetMusicPath("")));
  ASSERT_TRUE(watch.Made());
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    testsupport::CapturedLines().clear();
    watch.Opens();
    ZorSound_LoadMusic(0, list);
    // Five seconds of a 60 Hz loop, the sound update's tick every fourth frame.
    for (int frame = 0; frame < 300; ++frame) {
      backend_->AdvanceClock(1.0 / 60);
      if (frame % 4 == 3) ZorTimer_RaiseSoundTick();
      ZorSound_Update();
    }
    std::map<std::string, int> opens = watch.Opens();
    EXPECT_EQ(opens["noise.ogg"], 1);
    EXPECT_EQ(opens["noise.wav"], 1);
    EXPECT_EQ(Count("aucune musique de la playlist Datas\\music\\dead.mls"), 1);
    EXPECT_FALSE(Slot().loaded);
    EXPECT_EQ(Slot().stream, 0u);
  }
}

}  // namespace

namespace {

std::vector<std::pair<int32_t, int32_t>> ManyMarkers(int32_t count) {
  std::vector<std::pair<int32_t, int32_t>> markers;
  for (int32_t i = 0; i < count; ++i) markers.emplace_back(i + 1, i * 100);
  return markers;
}

// A marker file at the cap is read whole; one byte more, or a 2 GiB sparse one, is refused before
// it is read with one warning naming it and the cap, and the entry plays without markers.
TEST_F(ZorMusicTest, MarkerFilesOverTheirCapAreRefusedBeforeTheyAreRead) {
  Music("a.wav", 5000);
  std::vector<uint8_t> full = fixtures::MarkerBytes(ManyMarkers(kZorMusicMarkersMax));
  ASSERT_EQ(full.size(), kZorMarkerFileMaxBytes);
  std::vector<uint8_t> over = full;
  over.push_back(0);
  const std::string mrk = folder_.Path() + "/" + testsupport::DiskPath(ZorFile_GetMusicPath("a.mrk"));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t sparseSize;  // 0: the bytes as they are
    size_t markers;
  } cases[] = {
      {"at the cap", full, 0, size_t{kZorMusicMarkersMax}},
      {"a byte over", over, 0, 0},
      {"sparse to 2 GiB", fixtures::MarkerBytes({}, 0), uint64_t{2147483647}, 0},
  };
  PlaylistLine line{"a.wav"};
  line.mi = {kZorMusicMarkersMax};
  const CString list = Playlist("a.mls", {line});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(ZorFile_GetMusicPath("a.mrk"), c.bytes);
    if (c.sparseSize) std::filesystem::resize_file(mrk, c.sparseSize);
    testsupport::CapturedLines().clear();
    ASSERT_TRUE(ZorSound_LoadPlayList(0, list));
    const ZorMusicEntry& entry = Slot().entries.at(0);
    EXPECT_EQ(entry.markers ? entry.markers->size() : 0u, c.markers);
    EXPECT_EQ(entry.startMarks.size(), c.markers ? 1u : 0u);
    EXPECT_EQ(Count("fichier Datas\\music\\a.mrk refuse"), c.markers ? 0 : 1);
    EXPECT_EQ(Count("au plus " + std::to_string(kZorMarkerFileMaxBytes) + "."), c.markers ? 0 : 1);
    EXPECT_EQ(testsupport::CapturedLines().size(), c.markers ? 0u : 1u);
  }
  // The count is bounded on its own too, whatever bytes are handed over.
  ZorMusicMarkers markers;
  ZorSound_ReadMarkers(fixtures::MarkerBytes(ManyMarkers(kZorMusicMarkersMax + 5)), markers);
  EXPECT_EQ(markers.size(), size_t{kZorMusicMarkersMax});
}

// Entries of one music file (in any case) read its marker file once and share what it holds.
TEST_F(ZorMusicTest, AMarkerFileIsReadOncePerPlaylist) {
  Music("a.wav", 5000);
  Music("b.wav", 5000);
  WriteBytes(ZorFile_GetMusicPath("a.mrk"), fixtures::MarkerBytes(ManyMarkers(kZorMusicMarkersMax)));
  WriteBytes(ZorFile_GetMusicPath("b.mrk"), fixtures::MarkerBytes({{7, 70}}));
  std::vector<PlaylistLine> lines;
  for (int i = 0; i < 200; ++i) {
    PlaylistLine line{i == 100 ? "b.wav" : i % 2 ? "A.WAV" : "a.wav"};
    line.mi = {1};
    lines.push_back(line);
  }
  const CString list = Playlist("many.mls", lines);
  OpenWatch watch(folder_.Path() + "/" + testsupport::DiskPath(ZorFile_GetMusicPath("")));
  ASSERT_TRUE(watch.Made());
  ASSERT_TRUE(ZorSound_LoadPlayList(0, list));
  std::map<std::string, int> opens = watch.Opens();
  EXPECT_EQ(opens["a.mrk"], 1);
  EXPECT_EQ(opens["b.mrk"], 1);
  const std::vector<ZorMusicEntry>& entries = Slot().entries;
  ASSERT_EQ(entries.size(), 200u);
  ASSERT_TRUE(entries[0].markers);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i == 100) continue;
    EXPECT_EQ(entries[i].markers, entries[0].markers) << i;
    EXPECT_EQ(entries[i].startMarks, std::vector<int32_t>({1})) << i;
  }
  ASSERT_TRUE(entries[100].markers);
  EXPECT_EQ(entries[100].markers->size(), 1u);
  EXPECT_TRUE(entries[100].startMarks.empty());
}

// A playlist keeps at most kZorPlaylistMaxEntries entries (one warning for the rest); a file over
// its byte cap is refused before it is read, with that one warning and no other.
TEST_F(ZorMusicTest, PlaylistsOverTheirCapsAreCutOrRefused) {
  Music("a.wav", 5000);
  for (size_t count : {kZorPlaylistMaxEntries, kZorPlaylistMaxEntries + 1}) {
    SCOPED_TRACE(count);
    const CString list = Playlist("long.mls", std::vector<PlaylistLine>(count, PlaylistLine{"a.wav"}));
    testsupport::CapturedLines().clear();
    ASSERT_TRUE(ZorSound_LoadPlayList(0, list));
    EXPECT_EQ(Slot().entries.size(), kZorPlaylistMaxEntries);
    EXPECT_EQ(Count("playlist Datas\\music\\long.mls limitee a ses 512 premieres entrees"),
              count > kZorPlaylistMaxEntries ? 1 : 0);
  }
  // The largest playlist the cap takes, its lines padded with comments, and one byte more.
  for (uint64_t size : {kZorPlaylistMaxBytes, kZorPlaylistMaxBytes + 1}) {
    SCOPED_TRACE(size);
    std::string text = "a.wav\r\n";
    text += "//" + std::string(size - text.size() - 2, 'x');
    WriteText(ZorFile_GetMusicPath("big.mls"), text);
    ZorSound_StopMusic(0, false);
    testsupport::CapturedLines().clear();
    const bool fits = size <= kZorPlaylistMaxBytes;
    EXPECT_EQ(ZorSound_LoadMusic(0, ZorFile_GetMusicPath("big.mls")), fits);
    EXPECT_EQ(Slot().entries.size(), fits ? 1u : 0u);
    EXPECT_EQ(Count("fichier Datas\\music\\big.mls refuse"), fits ? 0 : 1);
    if (!fits) {
      EXPECT_EQ(testsupport::CapturedLines().size(), 1u);
    }
  }
}

}  // namespace
