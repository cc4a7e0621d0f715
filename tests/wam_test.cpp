// Scene files read field by field, the current scene, click zones and their states, and the click
// dispatch that turns a click on a zone into a move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "ui/ZorInterfaceJeu.h"
#include "app/ZorDebug.h"
#include "app/ZorFile.h"
#include "panorama/Camera.h"
#include "panorama/Frame.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorWarp.h"
#include "scenario/Z3d.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWam.h"
#include "scenario/wam.h"
#include "tests/support/InterpFixture.h"
#include "tests/writers/WamWriter.h"
#include "ui/ZorSpr.h"

namespace {

using fixtures::WamLayout;
using testsupport::CapturedLines;
using testsupport::InterpTest;

std::unique_ptr<WamScene> ReadScene(const std::vector<uint8_t>& bytes) {
  return wam_read_scene(bytes.data(), bytes.size(), "t.wam");
}

// Every chunk kind, both forms where there are two.
WamLayout FullSpec() {
  WamLayout s;
  s.info1 = {1, 2, 3, 4, 5, 6};
  s.info2 = {7, 8, 9, 10, 11, 12};
  s.before = {fixtures::WamPathChunk(0xDEC0DE11, "C:\\warp\\"), {0xDEC0DE08, {1, 2, 3}}, {0x12345678, {9}}};
  fixtures::WamSonSpec son{7, "riviere", 1.5f, 2.5f, -3.0f, 48, 52, {50, 30, 20, 0}, {"a.wav", "b.wav", "c.wav", ""}};
  son.kept124 = 124;
  son.kept128 = 128;
  s.sons = {son, {8, "vent", 0, 0, 0, 0, 0, {100, 0, 0, 0}, {"v.wav", "", "", ""}, true}};
  fixtures::WamVueSpec v1;
  v1.name = "placeA";
  v1.id = 1;
  v1.kept = {11, 12, 13};
  fixtures::WamDestinationSpec d{"traj12.bik", 2, 77, 1, 0.5f, 0.25f, 1.0f, -0.5f, {"DRAVEL", "GUIDE"}};
  v1.destinations = {d};
  v1.zones = {{1, 2, "versB", false, fixtures::WamSquareZone(0.0f, 0.0f, 0.2f)},
              {3, 55, "PORTE", false, fixtures::WamSquareZone(1.0f, 0.0f, 0.1f)},
              {2, 9, "", true, {}}};
  v1.bruitages = {{7, 80.0f, {1, 2, 3, 4, 5, 6, 7, 8}}};
  fixtures::WamVueSpec v2{"placeB", 2, {0, 22, 23}, true};
  s.lieux = {{"lieu", 4, {v1, v2}, {{99, 1, 3, "autre.wam"}}}};
  fixtures::WamPersoSpec p1;
  p1.kept = {9, 8, 7};
  p1.prefix = "ab";
  p1.name = "GUIDE";
  p1.kind = 1;
  p1.animations = {{'n', 1, 12, 3, 16, 18, 20, 24, 28, 'w', "2", 48, {}},
                   {'w', 2, 12, 3, 0, 0, 0, 0, 0, 0, "", 40, {}},
                   {'x', 1, 5, 0, 0, 0, 0, 0, 0, 'n', "", 32, {}}};
  fixtures::WamPersoSpec p2;
  p2.prefix = "cd";
  p2.name = "CLE";
  p2.kind = 2;
  p2.size = 44;
  fixtures::WamPersoSpec p3;
  p3.prefix = "ef";
  p3.kind = 9;
  p3.size = 28;
  p3.nameIndex = 1234;
  s.persos = {p1, p2, p3};
  return s;
}

TEST(WamReader, WrittenSceneReadsBackFieldForField) {
  std::vector<std::string> warnings;
  const auto scene = ReadScene(fixtures::WamBytes(FullSpec()));
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->version, 300);
  EXPECT_EQ(scene->info1[0], 1);
  EXPECT_EQ(scene->info2[5], 12);
  const WamLieu* lieu = scene->firstLieu;
  ASSERT_TRUE(lieu);
  EXPECT_STREQ(lieu->name, "lieu");
  EXPECT_EQ(lieu->id, 4);
  EXPECT_EQ(lieu->next, nullptr);
  const WamVue* v1 = lieu->firstVue;
  ASSERT_TRUE(v1 && v1->next);
  EXPECT_STREQ(v1->name, "placeA");
  EXPECT_EQ(v1->kept[0], 11u);
  EXPECT_EQ(v1->kept[2], 13u);
  const WamVue* v2 = v1->next;
  EXPECT_EQ(v2->id, 2);
  EXPECT_EQ(v2->kept[0], 0u);  // the short form has no first kept field
  EXPECT_EQ(v2->kept[1], 22u);
  EXPECT_EQ(v2->kept[2], 23u);
  const WamDestination* d = v1->firstDestination;
  ASSERT_TRUE(d);
  EXPECT_STREQ(d->video, "traj12.bik");
  EXPECT_EQ(d->targetId, 2);
  EXPECT_EQ(d->kept, 77u);
  EXPECT_EQ(d->absolute, 1);
  EXPECT_EQ(d->startYaw, 0.5f);
  EXPECT_EQ(d->startPitch, 0.25f);
  EXPECT_EQ(d->arrivalYaw, 1.0f);
  EXPECT_EQ(d->arrivalPitch, -0.5f);
  ASSERT_TRUE(d->firstIdSpf && d->firstIdSpf->next);
  EXPECT_STREQ(d->firstIdSpf->next->name, "GUIDE");
  const WamZclic* z = v1->firstZclic;
  ASSERT_TRUE(z && z->next && z->next->next);
  EXPECT_EQ(z3d_nb_points(z), 4);
  EXPECT_STREQ(z->next->name, "PORTE");
  EXPECT_EQ(z->next->number, 55);
  EXPECT_EQ(z->next->next->kind, 2);
  EXPECT_STREQ(z->next->next->name, "");
  const WamBruitage* b = v1->firstBruitage;
  ASSERT_TRUE(b);
  EXPECT_EQ(b->soundId, 7);
  EXPECT_EQ(b->volume, 80.0f);
  EXPECT_EQ(b->kept[7], 8);
  const WamLien* l = lieu->firstLien;
  ASSERT_TRUE(l);
  EXPECT_EQ(l->kept, 99u);
  EXPECT_EQ(l->sourceVue, 1);
  EXPECT_EQ(l->targetVue, 3);
  EXPECT_STREQ(l->wam, "autre.wam");
  const WamSon* s = scene->firstSon;
  ASSERT_TRUE(s && s->next);
  EXPECT_EQ(s->id, 7);
  EXPECT_STREQ(s->name, "riviere");
  EXPECT_EQ(s->z, -3.0f);
  EXPECT_EQ(s->kept48, 48u);
  EXPECT_EQ(s->chances[1], 30);
  EXPECT_STREQ(s->sounds[2], "c.wav");
  EXPECT_EQ(s->kept128, 128u);
  EXPECT_EQ(s->next->kept124, 0u);
  EXPECT_STREQ(s->next->sounds[0], "v.wav");
  const WamPerso* p = scene->firstPerso;
  ASSERT_TRUE(p && p->next && p->next->next);
  EXPECT_EQ(p->kept[0], 9);
  EXPECT_STREQ(p->prefix, "ab");
  EXPECT_STREQ(p->name, "GUIDE");
  EXPECT_STREQ(p->next->name, "CLE");
  EXPECT_EQ(p->next->kind, 2);
  EXPECT_STREQ(p->next->next->name, "");
  EXPECT_EQ(p->next->next->kind, 9);
  EXPECT_EQ(p->next->next->nameIndex, 1234);
  const WamAnimation* a = p->firstAnimation;
  ASSERT_TRUE(a && a->next && a->next->next);
  EXPECT_EQ(a->StateLetter(), 'n');
  EXPECT_EQ(a->vueId, 12);
  EXPECT_EQ(a->u16b, 18);
  EXPECT_EQ(a->u28, 28);
  EXPECT_EQ(a->nextState, 'w');
  EXPECT_STREQ(a->nextNumber, "2");
  EXPECT_EQ(a->next->number, 2);
  // Records: 1 place, 2 views, 1 destination, 2 travel sprites, 3 zones, 8 points, 1 sound, 1
  // link, 2 sources, 3 entities, 3 animations.
  EXPECT_EQ(scene->recordCount, 27u);
}

class WamTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    ZorConfig_Get().logFile = true;  // warnings reach the captured log
  }
  void WriteWam(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetWamPath(CString(name))), bytes));
  }
  int LoadBytes(const std::vector<uint8_t>& bytes) {
    WriteWam("case.wam", bytes);
    return wam_load_game(ZorFile_GetWamPath("case.wam").c_str());
  }
};

TEST_F(WamTest, LoadCases) {
  ASSERT_EQ(LoadBytes(fixtures::WamBytes(fixtures::WamViewsScene({5}))), 1);
  WamScene* before = wam_scene();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result;
    const char* logged;
  };
  WamLayout headerOnly;
  headerOnly.info = false;
  WamLayout old = fixtures::WamViewsScene({1});
  old.header = "WAM  2.50";
  WamLayout newer = fixtures::WamViewsScene({1});
  newer.header = "WAMv 4";
  std::vector<uint8_t> oversized = fixtures::WamBytes(fixtures::WamViewsScene({1, 2}));
  // The second view states a size near 2^32.
  const size_t second = 32 + 20 + 28 + 40;
  oversized[second + 4] = 0xF8;
  oversized[second + 5] = oversized[second + 6] = oversized[second + 7] = 0xFF;
  const Case cases[] = {
      {"header and end only", fixtures::WamBytes(headerOnly), 0, nullptr},
      {"shorter than a header", {'W', 'A', 'M'}, 0, nullptr},
      {"older version", fixtures::WamBytes(old), 1, "Version de fichier .WAM(250) inferieure"},
      {"no full stop", fixtures::WamBytes(newer), 1, "Version de fichier .WAM(400) superieure"},
      {"wrapped size", oversized, 1, "Fichier Wam invalide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedLines().clear();
    EXPECT_EQ(LoadBytes(c.bytes), c.result);
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged));
    }
    if (c.result == 0) {
      EXPECT_EQ(wam_scene(), before);
    }
  }
  // The wrapped size ends the walk after the first view.
  ASSERT_TRUE(wam_scene()->firstLieu);
  EXPECT_EQ(wam_scene()->vues.size(), 1u);
  // A missing file keeps the scene without a message.
  before = wam_scene();
  CapturedLines().clear();
  EXPECT_EQ(wam_load_game("nowhere/none.wam"), 0);
  EXPECT_EQ(wam_scene(), before);
  EXPECT_TRUE(CapturedLines().empty());
}

// Each record kind holds up to its cap; one record more refuses the whole file with one warning
// naming it, the kind and the cap (a million zero-size links would otherwise each be kept and warned).
TEST_F(WamTest, RecordCountsUpToEachKindsCap) {
  struct Case {
    uint32_t tag;
    size_t payload;
    const char* kind;
    size_t inBase;  // records of the kind FullSpec holds
  };
  const Case cases[] = {
      {0xDEC0DE02, 20, "lieux", 1},      {0xDEC0DE03, 32, "vues", 2},      {0xDEC0DE04, 44, "destinations", 1},
      {0xDEC0DE05, 40, "zones", 3},      {0xDEC0DE06, 16, "bruitages", 1}, {0xDEC0DE07, 28, "liens", 1},
      {0xDEC0DE0B, 132, "sons", 2},      {0xDEC0DE0D, 12, "points", 8},    {0xDEC0DE0E, 60, "persos", 3},
      {0xDEC0DE0F, 48, "animations", 3}, {0xDEC0DE10, 32, "id_spf", 2},
  };
  // Every kind once or more, each child after a parent; the added records follow them.
  WamLayout base = FullSpec();
  base.end = false;
  const std::vector<uint8_t> start = fixtures::WamBytes(base);
  const size_t baseRecords = ReadScene(start)->recordCount;
  const auto sceneWith = [&](const Case& c, size_t records) {
    std::vector<uint8_t> bytes = start;
    std::vector<uint8_t> chunk;
    fixtures::AppendWamChunk(chunk, c.tag, std::vector<uint8_t>(c.payload, 0));
    bytes.reserve(bytes.size() + records * chunk.size());
    for (size_t i = 0; i < records; ++i) bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return bytes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const size_t cap = wam_record_cap(c.tag);
    ASSERT_GE(cap, 1024u);
    CapturedLines().clear();
    const auto at = ReadScene(sceneWith(c, cap - c.inBase));
    ASSERT_TRUE(at);
    EXPECT_EQ(at->recordCount, baseRecords + cap - c.inBase);
    EXPECT_FALSE(Logged("fichier refuse"));
    CapturedLines().clear();
    EXPECT_EQ(ReadScene(sceneWith(c, cap - c.inBase + 1)), nullptr);
    const std::string message = "wam_load_game(t.wam) : fichier refuse : plus de " + std::to_string(cap) + " " + c.kind;
    EXPECT_EQ(std::count_if(CapturedLines().begin(), CapturedLines().end(),
                            [&](const std::string& line) { return line.find("fichier refuse") != std::string::npos; }),
              1);
    EXPECT_TRUE(Logged(message)) << message;
  }
  // The smallest and largest caps are those of places and points.
  EXPECT_EQ(wam_record_cap(0xDEC0DE02), 1024u);
  EXPECT_EQ(wam_record_cap(0xDEC0DE0D), 262144u);
  EXPECT_EQ(wam_record_cap(0xDEC0DE0C), 0u);  // the information chunk is no record
}

// The file itself: a scene of exactly the cap loads, one byte more is refused before it is read.
TEST_F(WamTest, FileSizeCap) {
  WamLayout s = fixtures::WamViewsScene({1});
  s.end = false;
  std::vector<uint8_t> bytes = fixtures::WamBytes(s);
  // One skipped chunk fills the file up to the cap, its end chunk included.
  const size_t fill = kWamMaxFileBytes - bytes.size() - 8 - 8;
  fixtures::AppendWamChunk(bytes, 0x12345678, std::vector<uint8_t>(fill, 0));
  fixtures::AppendWamChunk(bytes, fixtures::kWamTagEnd, {});
  ASSERT_EQ(bytes.size(), kWamMaxFileBytes);
  ASSERT_EQ(LoadBytes(bytes), 1);
  EXPECT_EQ(wam_scene()->vues.size(), 1u);
  bytes.push_back(0);
  CapturedLines().clear();
  EXPECT_EQ(LoadBytes(bytes), 0);
  EXPECT_TRUE(Logged("Lecture Wam impossible : Datas\\wam\\case.wam : fichier trop grand (" +
                     std::to_string(kWamMaxFileBytes + 1) + " octets, au plus " + std::to_string(kWamMaxFileBytes) + ")"));
}

TEST_F(WamTest, SizeWarningsAndOrphans) {
  std::vector<uint8_t> bytes(32, 0);
  std::memcpy(bytes.data(), "WAM  3.00", 9);
  fixtures::AppendWamChunk(bytes, 0xDEC0DE03, std::vector<uint8_t>(28, 0));  // a view before any place
  fixtures::AppendWamChunk(bytes, 0xDEC0DE02, std::vector<uint8_t>(24, 0));  // place of a wrong size
  fixtures::AppendWamChunk(bytes, 0xDEC0DE03, std::vector<uint8_t>(30, 0x41));  // view of a wrong size
  fixtures::AppendWamChunk(bytes, 0xDEC0DE0D, std::vector<uint8_t>(12, 0));   // point without a zone
  fixtures::AppendWamChunk(bytes, 0xDEC0DE0F, std::vector<uint8_t>(32, 0));   // animation without an entity
  fixtures::AppendWamChunk(bytes, 0xDEC0DE01, {});
  fixtures::AppendWamChunk(bytes, 0xDEC0DE02, std::vector<uint8_t>(20, 0));  // after the end: never read
  const auto scene = ReadScene(bytes);
  ASSERT_TRUE(scene);
  for (const char* text : {"wam_add_vue() p=NULL", "wam_read_new_lieuADR(): err taille_info",
                           "wam_read_new_vueADR(): err taille_info", "z3d_add_point() p=NULL",
                           "wam_add_animation() p=NULL"})
    EXPECT_TRUE(Logged(text)) << text;
  EXPECT_EQ(scene->lieux.size(), 1u);
  EXPECT_EQ(scene->vues.size(), 2u);
  ASSERT_TRUE(scene->firstLieu->firstVue);
  EXPECT_STREQ(scene->firstLieu->firstVue->name, "");  // linked with no field read
  EXPECT_EQ(scene->firstLieu->firstVue->next, nullptr);
}

// A scene of a great many zero-size link records, the first half before any place (two warnings
// each, in turn), the rest inside one: every warning is written once, its count after the load,
// so the log stays a few lines whatever the count.
TEST_F(WamTest, RepeatedWarningsOfALoadAreWrittenOnceWithTheirCount) {
  // Under the cap on links, so that the scene loads and every record says its warning.
  constexpr int kRecords = 16000;
  std::vector<uint8_t> bytes(32, 0);
  std::memcpy(bytes.data(), "WAM  3.00", 9);
  for (int i = 0; i < kRecords / 2; ++i) fixtures::AppendWamChunk(bytes, 0xDEC0DE07, {});
  fixtures::AppendWamChunk(bytes, 0xDEC0DE02, std::vector<uint8_t>(20, 0));
  for (int i = 0; i < kRecords / 2; ++i) fixtures::AppendWamChunk(bytes, 0xDEC0DE07, {});
  fixtures::AppendWamChunk(bytes, 0xDEC0DE01, {});
  ZorDebug_MainInit();
  CapturedLines().clear();
  ASSERT_EQ(LoadBytes(bytes), 1);
  ZorDebug_Log("apres le chargement");
  const std::vector<std::string> expected = {
      "<<< erreur : wam_read_new_lienADR(): err taille_info >>>\n",
      "<<< erreur : wam_add_lien() p=NULL >>>\n",
      "<<< erreur : wam_read_new_lienADR(): err taille_info >>> (encore " + std::to_string(kRecords - 1) + " fois)\n",
      "<<< erreur : wam_add_lien() p=NULL >>> (encore " + std::to_string(kRecords / 2 - 1) + " fois)\n",
      "apres le chargement\n",
  };
  EXPECT_EQ(CapturedLines(), expected);
}

TEST_F(WamTest, TextsAnglesAndPointsFromHostileFields) {
  WamLayout s = fixtures::WamViewsScene({1});
  s.lieux[0].vues[0].destinations = {{"", 1, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0.0f,
                                      std::numeric_limits<float>::infinity(), 0.0f, {}}};
  s.lieux[0].vues[0].zones = {{1, 1, "z", false, {{1, 0, 0}, {0, std::numeric_limits<float>::quiet_NaN(), 1}, {0, 1, 0}}}};
  std::vector<uint8_t> bytes = fixtures::WamBytes(s);
  // Fill the view name with letters, no NUL.
  const size_t vueName = 32 + 20 + 28 + 8;
  std::memset(&bytes[vueName], 'x', 16);
  const auto scene = ReadScene(bytes);
  ASSERT_TRUE(scene);
  const WamVue* v = scene->firstLieu->firstVue;
  EXPECT_EQ(std::strlen(v->name), 16u);
  EXPECT_EQ(v->firstDestination->startYaw, 999.0f);
  EXPECT_EQ(v->firstDestination->arrivalYaw, 999.0f);
  for (const CVector3& d : {CVector3(1, 0, 0), CVector3(0.5f, 0.5f, 0.5f), CVector3(0, 0, 1)})
    EXPECT_FALSE(z3d_dans_zone(d, v->firstZclic));
}

TEST_F(WamTest, Lookups) {
  WamLayout s = FullSpec();
  fixtures::WamVueSpec twin{"twin", 1};
  s.lieux[0].vues.push_back(twin);
  ASSERT_EQ(LoadBytes(fixtures::WamBytes(s)), 1);
  WamLieu* lieu = wam_scene()->firstLieu;
  EXPECT_STREQ(wam_cherche_vue_id(lieu, 1)->name, "placeA");  // the first of two
  EXPECT_EQ(wam_cherche_vue_id(lieu, 42), nullptr);
  EXPECT_EQ(wam_cherche_vue_id(nullptr, 3), nullptr);
  EXPECT_TRUE(Logged("wam_cherche_vue_id(3) p=NULL"));
  ASSERT_TRUE(wam_cherche_destination(1, 2));
  EXPECT_STREQ(wam_cherche_destination(1, 2)->video, "traj12.bik");
  EXPECT_EQ(wam_cherche_destination(2, 1), nullptr);

  WamPerso* perso = wam_scene()->firstPerso;
  WamAnimation* anim = perso->firstAnimation;
  std::string name;
  wam_build_spw_name(name, perso, anim);
  EXPECT_EQ(name, "abn1012003.SPW");
  wam_build_spw_name(name, nullptr, anim);
  EXPECT_EQ(name, "");
  anim->number = 12;
  CapturedLines().clear();
  wam_build_spw_name(name, perso, anim);
  EXPECT_EQ(name, "abn12012003.SPW");
  EXPECT_TRUE(Logged("wam_build_spw_name : num_anim  12"));
  anim->number = 1;
  EXPECT_EQ(wam_cherche_animation(perso, anim, 12), anim->next);
  // An empty next number means animation 1.
  EXPECT_EQ(wam_cherche_animation(perso, anim->next->next, 12), anim);
  EXPECT_EQ(wam_cherche_animation(perso, anim, 5), nullptr);
  wam_cherche_prefixe_perso(name, "CLE");
  EXPECT_EQ(name, "cd");
  wam_cherche_prefixe_perso(name, "cle");
  EXPECT_EQ(name, "");
}

// The scene of the navigation tests: place with views 1, 2 and 3, a doorway from 1 to 2 with its
// angles, a scenario zone, and a link into another scene.
WamLayout NavSpec() {
  WamLayout s;
  fixtures::WamVueSpec v1{"vueun", 1};
  v1.zones = {{1, 2, "versdeux", false, fixtures::WamSquareZone(0.0f, 0.0f, 0.2f)},
              {3, 0, "PORTE", false, fixtures::WamSquareZone(0.0f, 0.0f, 0.3f)},
              {2, 7, "ailleurs", false, fixtures::WamSquareZone(2.0f, 0.0f, 0.2f)}};
  v1.destinations = {{"", 2, 0, 0, 0.1f, 0.0f, 999.0f, 0.0f, {}}, {"", 2, 0, 0, 999.0f, 0.0f, 1.5f, 0.2f, {}}};
  fixtures::WamVueSpec v2{"vuedeux", 2};
  v2.zones = {{3, 0, "FENETRE", false, {}}};
  fixtures::WamVueSpec v3{"vuetrois", 3};
  s.lieux = {{"lieu", 1, {v1, v2, v3}, {{0, 1, 7, "autre.wam"}}},
             {"second", 2, {{"loin", 9, {}, false, {}, {{3, 77, "ESCALIER", false, {}}}, {}}}, {}}};
  s.persos.push_back({});
  s.persos.back().prefix = "gu";
  s.persos.back().name = "GUIDE";
  s.persos.back().kind = 1;
  return s;
}

TEST_F(WamTest, LoadingASceneResolvesNamesAndClearsState) {
  WriteWam("abc.wam", fixtures::WamBytes(NavSpec()));
  ZorWam_Load("abc.wam");
  ZorWam_SetCurrentVue(ZorWam_FindVue(2));
  ZorNav_SetZoneState(1, 3, 2, 0);
  ZorSpr_PleinEcran() = "plein.spr";
  Interp_SetVar(InterpVar::kSprPleinEcran, 1);
  ZorWam_Load("abc.wam");
  EXPECT_EQ(ZorWam_GetName(), "abc.wam");
  EXPECT_EQ(ZorWam_GetCurrentVue(), nullptr);
  EXPECT_EQ(ZorNav_State().zones, nullptr);
  EXPECT_TRUE(ZorNav_GetZoneTable().empty());
  EXPECT_EQ(ZorWam_CoordFileName("abc.wam"), "Coordabc.txt");
  EXPECT_EQ(ZorWam_CoordFileName("ab"), "Coordab.txt");
  EXPECT_EQ(ZorSpr_PleinEcran(), "");
  EXPECT_EQ(Interp_GetVar(InterpVar::kSprPleinEcran), 0);
  // The interface's banks are opened again for the new scene (there is no "Interface.spr" here).
  EXPECT_TRUE(ZorInterfaceJeu_GetSprBank().IsEmpty());
  // LASTVUE is 0 after a load: no view was current.
  ZorWam_SetCurrentVue(ZorWam_FindVue(1));
  EXPECT_EQ(Interp_GetVar(InterpVar::kLastVue), 0);
  EXPECT_EQ(Interp_GetVar(InterpVar::kVue), 1);
  ZorWam_SetCurrentVue(ZorWam_FindVue(3));
  EXPECT_EQ(Interp_GetVar(InterpVar::kLastVue), 1);
  // Scenario zones of the first place take their name's index; the second place keeps its number.
  const WamZclic* porte = ZorWam_FindVue(1)->firstZclic->next;
  EXPECT_EQ(porte->number, 1);
  EXPECT_EQ(ZorWam_FindVue(2)->firstZclic->number, 2);
  EXPECT_EQ(wam_scene()->firstLieu->next->firstVue->firstZclic->number, 77);
  EXPECT_EQ(wam_scene()->firstPerso->nameIndex, 1);  // GUIDE
}

TEST_F(WamTest, ZoneGeometry) {
  WamZclic zone;
  WamPoint a{1, 0, 0}, b{0, 0, 1};
  z3d_add_point(&zone, &a);
  z3d_add_point(&zone, &b);
  z3d_add_point(nullptr, &a);
  EXPECT_TRUE(Logged("z3d_add_point() p=NULL"));
  float yaw, pitch;
  z3d_angles_zone(&zone, &yaw, &pitch);
  EXPECT_FLOAT_EQ(yaw, 3.14159265f / 4);
  EXPECT_FLOAT_EQ(pitch, 0.0f);
  WamZclic empty;
  z3d_angles_zone(&empty, &yaw, &pitch);
  EXPECT_EQ(yaw, 0.0f);
  EXPECT_FALSE(z3d_dans_zone({1, 0, 0}, &empty));
  EXPECT_FALSE(z3d_dans_zone({1, 0, 0}, nullptr));
  EXPECT_FALSE(z3d_convexe(&zone));

  WamLayout s = NavSpec();
  ASSERT_EQ(LoadBytes(fixtures::WamBytes(s)), 1);
  WamZclic* zones = wam_scene()->firstLieu->firstVue->firstZclic;
  EXPECT_TRUE(z3d_convexe(zones));
  // A direction on an edge counts as inside: a corner lies on two edges' planes.
  const WamPoint* p = zones->firstPoint;
  EXPECT_TRUE(z3d_dans_zone({p->x, p->y, p->z}, zones));
  // Exactly on the plane of an edge of a zone in the axis planes.
  WamZclic quarter;
  WamPoint q1{1, 0, 0}, q2{0, 1, 0}, q3{0, 0, 1};
  for (WamPoint* q : {&q1, &q2, &q3}) z3d_add_point(&quarter, q);
  if (!z3d_dans_zone({1, 1, 1}, &quarter)) {
    quarter.firstPoint = nullptr;
    q1.next = q2.next = q3.next = nullptr;
    for (WamPoint* q : {&q1, &q3, &q2}) z3d_add_point(&quarter, q);
  }
  EXPECT_TRUE(z3d_dans_zone({1, 1, 1}, &quarter));
  EXPECT_TRUE(z3d_dans_zone({1, 1, 0}, &quarter));
  EXPECT_FALSE(z3d_dans_zone({1, 1, -0.01f}, &quarter));
  // Looking along +x the first zone wins over the larger one behind it; disabled it gives way.
  CCamera& camera = ZorWarp_GetCamera();
  camera.frame.SetOrientation(*CFrame::Root, CQuaternion());
  camera.SetCenter(320, 240);
  camera.SetViewport({0, 479, 639, 0});
  camera.SetFieldOfView(CCamera::kDefaultFieldOfView, 640, 480, 640, 480);
  // The camera looks along its z axis: turn it to look along +x.
  camera.frame.SetOrientation(*CFrame::Root, CQuaternion(CVector3(0, 1, 0), 3.14159265f / 2));
  EXPECT_EQ(z3d_cherche_zone(zones, 320, 240), zones);
  zones->kind += kZoneDisabled;
  EXPECT_EQ(z3d_cherche_zone(zones, 320, 240), zones->next);
  zones->kind -= kZoneDisabled;
}

TEST_F(WamTest, EnablingAndTheStateTable) {
  ASSERT_EQ(LoadBytes(fixtures::WamBytes(NavSpec())), 1);
  ZorWam_InstallScene("nav.wam", nullptr);
  WriteWam("nav.wam", fixtures::WamBytes(NavSpec()));
  ZorWam_Load("nav.wam");
  WamZclic* porte = ZorWam_FindVue(1)->firstZclic->next;
  EXPECT_TRUE(ZorWam_EnableZoneName("PORTE", false));
  EXPECT_TRUE(ZorWam_EnableZoneName("PORTE", false));
  EXPECT_EQ(porte->kind, 3 + kZoneDisabled);
  EXPECT_FALSE(ZorWam_IsZoneEnabled(porte));
  EXPECT_FALSE(ZorNav_TestZoneState(porte->number, 3, 1));
  ASSERT_EQ(ZorNav_GetZoneTable().size(), 1u);
  EXPECT_TRUE(ZorWam_EnableZoneName("PORTE", true));
  EXPECT_TRUE(ZorWam_IsZoneEnabled(porte));
  EXPECT_TRUE(ZorNav_TestZoneState(porte->number, 3, 1));
  EXPECT_EQ(ZorNav_GetZoneTable().size(), 1u);
  EXPECT_FALSE(ZorWam_EnableZoneName("porte", false));
  // DISABLEWARP on a view without zones, or with none current, records nothing.
  EXPECT_FALSE(ZorWam_EnableWarp(false));
  ZorWam_SetCurrentVue(ZorWam_FindVue(3));
  EXPECT_FALSE(ZorWam_EnableWarp(false));
  EXPECT_EQ(ZorNav_GetZoneTable().size(), 1u);
  ZorWam_SetCurrentVue(ZorWam_FindVue(1));
  EXPECT_TRUE(ZorWam_EnableWarp(false));
  EXPECT_EQ(ZorNav_GetZoneTable().size(), 3u);
  EXPECT_TRUE(ZorWam_EnableZoneVueType(1, 2, 1, true));
  EXPECT_FALSE(ZorWam_EnableZoneVueType(1, 2, 3, true));
  EXPECT_TRUE(ZorWam_EnableZoneVue(1, 7, true));
  EXPECT_FALSE(ZorWam_EnableZoneVue(2, 7, true));
  // The table holds 128 rows: further distinct rows are refused with one warning, rows already
  // there still change, and a cleared table takes new ones again.
  testsupport::CapturedLines().clear();
  for (int i = 0; i < 300; ++i) ZorNav_SetZoneState(i, 3, 100, 0);
  ASSERT_EQ(ZorNav_GetZoneTable().size(), kZoneTableRows);
  EXPECT_FALSE(ZorNav_TestZoneState(124, 3, 100));
  EXPECT_TRUE(ZorNav_TestZoneState(125, 3, 100));
  EXPECT_TRUE(ZorNav_TestZoneState(299, 3, 100));
  EXPECT_EQ(std::count_if(testsupport::CapturedLines().begin(), testsupport::CapturedLines().end(),
                          [](const std::string& l) { return l.find("table des zones pleine") != std::string::npos; }),
            1);
  ZorNav_SetZoneState(0, 3, 100, 1);
  EXPECT_TRUE(ZorNav_TestZoneState(0, 3, 100));
  ZorNav_ClearZoneTable();
  ZorNav_SetZoneState(299, 3, 100, 0);
  EXPECT_FALSE(ZorNav_TestZoneState(299, 3, 100));
}

class NavTest : public WamTest {
 protected:
  void SetUp() override {
    WamTest::SetUp();
    WriteWam("nav.wam", fixtures::WamBytes(NavSpec()));
    ZorWam_Load("nav.wam");
    ZorWam_SetCurrentVue(ZorWam_FindVue(1));
    ZorNav_State().zones = ZorWam_GetCurrentVue()->firstZclic;
    // Facing yaw 0 (the camera measures pi/2 along its own z).
    ZorWarp_ResetMotions();
    ZorWarp_SetYaw(3.14159265f / 2.0f);
  }
  void TearDown() override {
    ZorNav_State().autoTurnRunning = false;
    ZorWarp_ResetMotions();
    WamTest::TearDown();
  }
  void Click(WamZclic* zone) {
    ZorNav_State().zoneUnderCentre = zone;
    ZorNav_State().clickPending = true;
    ZorNav_GereClicZone();
  }
};

TEST_F(NavTest, DoorwayUsesTheLastMatchingDestination) {
  WamZclic* door = ZorNav_State().zones;
  Click(door);
  ASSERT_TRUE(ZorNav_State().nextVue);
  EXPECT_EQ(ZorNav_State().nextVue->id, 2);
  // The second destination decides: start from the zone's centre, arrive at (1.5, 0.2).
  EXPECT_EQ(ZorNav_State().arrivalYaw, 1.5f);
  EXPECT_EQ(ZorNav_State().arrivalPitch, 0.2f);
  // Already facing the doorway's centre: no turn, the move is done.
  EXPECT_FALSE(ZorNav_State().autoTurnRunning);
  EXPECT_TRUE(ZorNav_State().moveDone);
  EXPECT_EQ(Interp_GetVar(InterpVar::kDepartVue), 0);
}

TEST_F(NavTest, ScenarioZoneAndLinkAndAbort) {
  WamZclic* porte = ZorNav_State().zones->next;
  Click(porte);
  EXPECT_EQ(Interp_GetVar(InterpVar::kClicZone), 1);
  // A clicked animation takes the click.
  Interp_SetVar(InterpVar::kClicZone, 0);
  ZorNav_State().clickedSlot = 2;
  Click(ZorNav_State().zones);
  EXPECT_EQ(Interp_GetVar(InterpVar::kClicZone), 2);
  EXPECT_EQ(ZorNav_State().nextVue, nullptr);
  ZorNav_State().clickedSlot = -1;
  Interp_SetVar(InterpVar::kAbortDepart, 1);
  Click(ZorNav_State().zones);
  EXPECT_EQ(ZorNav_State().nextVue, nullptr);
  Interp_SetVar(InterpVar::kAbortDepart, 0);
  // The link: no destination to view 7, so the other scene is entered at once; it lacks view 7.
  WriteWam("autre.wam", fixtures::WamBytes(fixtures::WamViewsScene({7})));
  Click(ZorNav_State().zones->next->next);
  EXPECT_EQ(ZorWam_GetName(), "autre.wam");
  ASSERT_TRUE(ZorWam_GetCurrentVue());
  EXPECT_EQ(ZorWam_GetCurrentVue()->id, 7);
  EXPECT_EQ(ZorWarp_GetVueNumber(), 7);
  EXPECT_EQ(ZorNav_State().zoneUnderCentre, nullptr);
}

}  // namespace
