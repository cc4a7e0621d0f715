/*
 * Builds the sample menus from one table of page elements, so that a page's description, its texts
 * and its sprite banks agree on names. Items() lists the elements of a page; SampleMenuPage()
 * turns that list into the layout behind the two text files, and SampleMenuSprites() draws the
 * same list for one screen width, choosing the look by an element's kind. WriteMenuSample() runs
 * both for each page name, then adds the second language's fonts and error texts, the logo clips
 * and the chapters. The font files of the first language must be on disk beforehand, because they
 * are copied and not made here.
 */
#include "tests/writers/MenuSample.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/DirectDraw.h"
#include "platform/Gdi.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/ChapterFile.h"
#include "tests/writers/ClipWriter.h"
#include "tests/writers/ErrorsFile.h"

namespace fixtures {

namespace gdi = platform::gdi;

namespace {

// One element of a sample page, placed on a 1024 x 768 screen.
struct Item {
  std::string nomref;
  std::string type;
  std::string nomspr;  // "" for none
  int x = 0, y = 0, w = 0, h = 0;
  // Keyword lines copied as they stand into the page description, except "text on", which
  // SampleMenuPage() drops.
  std::vector<std::string> lines;
  // Sprite frames: their labels (one frame per label) and look.
  std::vector<std::string> labels;
  // Chooses the drawing branch in SampleMenuSprites() and is not written to the page; `type` is
  // what the description carries. An element that sets no kind is drawn as a button with four
  // frames.
  std::string kind = "button";  // button, lock, slider, vslider, picture, language, zone
  bool screen = false;          // x, y, w and h in pixels of the width at hand, not scaled from 1024
  std::string bulle[2];         // gbr, fra
  std::vector<std::string> texte[2];
};

constexpr uint32_t kInk = 0xFFF0E8C0;
constexpr uint32_t kBorder = 0xFF101828;

// Mixes each channel in thirds and forces alpha to opaque. Level 0 gives a and level 3 gives b
// exactly; from 0x00 to 0xF0, level 1 gives 240 / 3 = 80. A level above 3 would make 3 - level
// wrap, as it is unsigned.
uint32_t Blend(uint32_t a, uint32_t b, int level) {  // level 0..3: share of b
  auto ch = [&](int shift) {
    const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    return ((ca * (3 - static_cast<uint32_t>(level)) + cb * static_cast<uint32_t>(level)) / 3) << shift;
  };
  return 0xFF000000u | ch(16) | ch(8) | ch(0);
}

// A font made for one drawing (the caller deletes it): handles kept across calls would not
// survive a reset of the text device.
gdi::HFONT Font(int height) {
  gdi::SetDefaultFontFile(ZOR_DEJAVU_SANS);
  gdi::LOGFONTA log;
  // As in GDI, a negative height asks for the height of the characters, without the extra leading
  // a positive cell height would include.
  log.lfHeight = -height;
  log.lfWeight = 700;
  return gdi::CreateFontIndirectA(log);
}

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, so a char is made unsigned
  // before the call.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The elements of page `desc`, their sprites made for screen width `width`.
std::vector<Item> Items(const std::string& desc, int width = 1024) {
  // An unknown `desc` matches no branch and gives an empty list. Among the pages, i_load alone
  // uses `width`; the others are given on the 1024-pixel screen and scaled when drawn.
  std::vector<Item> items;
  // The page's background: full screen at 0, 0, with the title as its one label.
  auto fond = [&](const std::string& title) {
    Item f;
    f.nomref = "FOND";
    f.type = "IMG";
    f.nomspr = desc + "_fond";
    f.w = 1024;
    f.h = 768;
    f.kind = "background";
    f.labels = {title};
    f.lines = {"permanent on"};
    items.push_back(f);
  };
  auto button = [&](const std::string& name, const std::string& label, int x, int y, const std::string& gbr,
                    const std::string& fra, int w = 300, int h = 48) {
    Item b;
    b.nomref = name;
    b.type = "BT_ANIME";
    // The sprite name is also the bank's file name, so description and file must get the same
    // spelling: BT_LOAD on i_princ becomes "i_princ_bt_load".
    b.nomspr = Lower(desc + "_" + name);
    b.x = x;
    b.y = y;
    b.w = w;
    b.h = h;
    b.labels = {label};
    b.lines = {"bulle on"};
    b.bulle[0] = gbr;
    b.bulle[1] = fra;
    items.push_back(b);
    // The pointer lets a caller change the new button's type, kind or lines. It holds until the
    // next push_back, which may move the vector's storage, so changes must be made before another
    // element is added.
    return &items.back();
  };
  if (desc == "i_debut") {
    fond("ZORVANIA");
    for (int k = 1; k <= 5; ++k)
      button("BT_LOAD" + std::to_string(k), "Profile " + std::to_string(k), 362, 220 + 70 * (k - 1),
             "Play as profile " + std::to_string(k), "Jouer avec le profil " + std::to_string(k));
    button("BT_QUIT", "Quit", 362, 600, "Leave the game", "Quitter le jeu");
  } else if (desc == "i_princ") {
    fond("MENU");
    button("BT_LOAD", "Load", 362, 180, "Load a saved game", "Charger une partie");
    button("BT_SAVE", "Save", 362, 250, "Save the game", "Sauver la partie");
    button("BT_OUTIL", "Sound", 362, 320, "Sound volumes", "Volumes sonores");
    button("BT_OPTION", "Options", 362, 390, "Display and languages", "Affichage et langues");
    button("BT_BACK", "Back to the game", 362, 460, "Return to the game", "Retour au jeu");
    button("BT_QUIT", "Quit", 362, 560, "Back to the start page", "Retour a l'accueil");
  } else if (desc == "i_load") {
    fond("LOAD");
    // A save's thumbnail is one picture of 85 x 65 at every width, and the label beside it keeps
    // its size: the list is laid out in each width's own pixels. The scroll bar's travel, given
    // on the 1024-pixel screen, sets the list's height; the scroll bar and the slots stand
    // together in the middle of the screen, the four rows spread along the scroll bar.
    constexpr int kTop = 150, kBottom = 640;  // the travel, on the 1024-pixel screen
    // The frame is the 85 x 65 thumbnail plus a 3-pixel rim on each side: 85 + 6 = 91 and 65 + 6 =
    // 71. SampleMenuSprites() draws the same rim, so the two must change together.
    constexpr int kFrameW = 91, kFrameH = 71, kSlotW = 290, kGap = 20;
    // Both ends are scaled by the width and rounded down. At 640 the travel 150..640 becomes
    // 93..400; at 1024 it stays as given.
    const int barTop = kTop * width / 1024, barBottom = kBottom * width / 1024;
    const int barW = std::max(1, 40 * width / 1024);
    // Bar, gap and slot are centred as one group. At 1024 that is (1024 - 350) / 2 = 337 for the
    // bar and 397 for the column; at 640 the bar is 25 wide, which gives 152 and 197.
    const int left = (width - (barW + kGap + kSlotW)) / 2, column = left + barW + kGap;
    Item s;
    s.nomref = "SL_LOAD";
    s.type = "SLIDER";
    s.nomspr = "i_load_sl_load";
    s.screen = true;
    s.x = left;
    s.y = barTop;
    s.w = barW;
    s.h = barBottom - barTop;
    s.kind = "vslider";
    // Slot k shows entry (k - 1) + 4 x the frame: 64 frames reach the last of the list's 256.
    s.labels = std::vector<std::string>(64, "");
    // The limits stay in 1024-pixel units, unlike s.y and s.h, because the description is written
    // once for the three widths.
    s.lines = {"ymin " + std::to_string(kTop), "ymax " + std::to_string(kBottom)};
    items.push_back(s);
    for (int k = 1; k <= 4; ++k) {
      // The first row starts at the top of the bar and the fourth ends at its bottom. At 1024 the
      // tops are 150, 289, 429 and 569, and 569 + 71 = 640. At 640 the step is about 78 pixels,
      // still more than a row's 71, so rows do not overlap. Multiplying before dividing by 3 keeps
      // the rounding from adding up.
      const int top = barTop + (k - 1) * (barBottom - barTop - kFrameH) / 3;
      Item frame;
      frame.nomref = "BACKSPR_SAVE" + std::to_string(k);
      frame.type = "IMG";
      frame.nomspr = "i_load_backspr" + std::to_string(k);
      frame.screen = true;
      frame.x = column;
      frame.y = top;
      frame.w = kFrameW;
      frame.h = kFrameH;
      frame.kind = "frame";
      frame.labels = {""};
      items.push_back(frame);
      // No place of its own: the thumbnail sits in its frame.
      Item thumb;
      thumb.nomref = "SPR_SAVE" + std::to_string(k);
      thumb.type = "IMG";
      thumb.kind = "thumbnail";
      items.push_back(thumb);
      Item slot;
      slot.nomref = "SAVE" + std::to_string(k);
      slot.type = "CLICK_TEXT";
      slot.nomspr = "i_load_slot" + std::to_string(k);
      slot.screen = true;
      slot.x = column;
      slot.y = top;
      slot.w = kSlotW;
      slot.h = kFrameH;
      slot.kind = "zone";
      slot.labels = {""};
      items.push_back(slot);
    }
    button("BT_BACK", "Back", 362, 660, "Back to the menu", "Retour au menu");
  } else if (desc == "i_save") {
    // This page has no background element. The box spans 262..762, and the two buttons, 180 wide
    // at 300 and 544, leave 38 pixels at either side and stand in its lower half.
    Item box;
    box.nomref = "BOX";
    box.type = "IMG";
    box.nomspr = "i_save_box";
    box.x = 262;
    box.y = 250;
    box.w = 500;
    box.h = 260;
    box.kind = "box";
    box.labels = {"Save the game?"};
    items.push_back(box);
    button("BT_YES", "Yes", 300, 420, "Write a new save", "Ecrire une sauvegarde", 180);
    button("BT_NO", "No", 544, 420, "Do not save", "Ne pas sauver", 180);
  } else if (desc == "i_outil") {
    fond("SOUND");
    const char* names[4] = {"SL_VOICE", "SL_SFX", "SL_MUSIC", "SL_MASTER"};
    const char* labels[4] = {"Voices", "Effects", "Music", "Master"};
    const char* fra[4] = {"Voix", "Bruitages", "Musique", "Volume general"};
    for (int i = 0; i < 4; ++i) {
      Item title;
      title.nomref = std::string("LB_") + names[i];
      title.type = "IMG";
      title.nomspr = Lower(std::string("i_outil_lb_") + names[i]);
      title.x = 150;
      title.y = 200 + 100 * i;
      title.w = 200;
      title.h = 48;
      title.kind = "title";
      title.labels = {labels[i]};
      items.push_back(title);
      Item s;
      s.nomref = names[i];
      s.type = "SLIDER";
      s.nomspr = Lower(std::string("i_outil_") + names[i]);
      s.x = 400;
      s.y = 200 + 100 * i;
      s.w = 450;
      s.h = 48;
      s.kind = "slider";
      // The labels are empty because a slider shows no text; their number alone sets how many
      // frames are drawn, here 15.
      s.labels = std::vector<std::string>(15, "");
      // xmin and xmax are the slider's left and right edges, 400 and 400 + 450, written out by
      // hand: they must follow when s.x or s.w changes.
      s.lines = {"xmin 400", "xmax 850", "bulle on"};
      s.bulle[0] = std::string(labels[i]) + " volume";
      s.bulle[1] = fra[i];
      items.push_back(s);
    }
    button("BT_BACK", "Back", 362, 660, "Back to the menu", "Retour au menu");
  } else if (desc == "i_option") {
    fond("OPTIONS");
    // The empty label is replaced below by three, one frame for each screen size.
    Item* r = button("BT_RESOLUTION", "", 80, 160, "Screen size", "Taille de l'ecran", 400);
    r->type = "BT_LOCK1";
    r->labels = {"640 x 480", "800 x 600", "1024 x 768"};
    r->kind = "lock1";
    // Two lock buttons side by side, each naming the other in its "link" line. They share one
    // tooltip, and with 20 pixels between them fill 80..480, the width of the resolution button.
    // `first` is finished before the second button is added, since that may invalidate the
    // pointer.
    auto pair = [&](const std::string& a, const std::string& la, const std::string& b, const std::string& lb, int y,
                    const std::string& gbr, const std::string& fr) {
      Item* first = button(a, la, 80, y, gbr, fr, 190);
      first->type = "BT_LOCK";
      first->kind = "lock";
      first->lines.push_back("link " + b);
      Item* second = button(b, lb, 290, y, gbr, fr, 190);
      second->type = "BT_LOCK";
      second->kind = "lock";
      second->lines.push_back("link " + a);
    };
    pair("BT_SMOOTH", "Smooth", "BT_NOSMOOTH", "Sharp", 240, "Smoothing of the view", "Lissage de la vue");
    pair("BT_32BITS", "32 bits", "BT_16BITS", "16 bits", 320, "Colour depth", "Nombre de couleurs");
    const char* toggles[4][4] = {{"BT_VISEUR", "Cursor", "Crosshair at the centre", "Viseur au centre"},
                                 {"BT_SOURIS", "Invert mouse", "Vertical mouse direction", "Souris inversee"},
                                 {"BT_TITRE", "Subtitles", "Subtitles of the voices", "Sous-titres"},
                                 {"BT_TEXTURE", "Big textures", "Panorama texture size", "Taille des textures"}};
    for (int i = 0; i < 4; ++i) {
      // These locks have no "link" line, so each stands alone. The kind "toggle" makes the drawing
      // add ": on" or ": off" to the label.
      Item* t = button(toggles[i][0], toggles[i][1], 560, 160 + 80 * i, toggles[i][2], toggles[i][3], 380);
      t->type = "BT_LOCK";
      t->kind = "toggle";
    }
    button("BT_LANGUE", "Languages", 80, 480, "Voice and text languages", "Langues des voix et des textes", 400);
    button("BT_BACK", "Back", 362, 660, "Back to the menu", "Retour au menu");
  } else if (desc == "i_langue_full") {
    fond("LANGUAGES");
    // Each row centred on the screen: an arrow, the two languages, an arrow, 20 pixels apart.
    const char* codes[2] = {"gbr", "fra"};
    const char* names[2] = {"English", "Francais"};
    // With the arrows added below, a row runs 202..282, 302..502, 522..722 and 742..822, so its
    // middle is 512.
    for (int i = 0; i < 2; ++i) {
      Item v;
      v.nomref = "LANGUE" + std::to_string(i + 1);
      v.type = "IMG";
      v.nomspr = std::string("lan_") + codes[i] + "_";
      v.x = 302 + 220 * i;
      v.y = 220;
      v.w = 200;
      v.h = 60;
      v.kind = "language";
      v.labels = std::vector<std::string>(6, names[i]);
      // A click on a language chooses it.
      v.lines = {"selectable on", "clickable on"};
      items.push_back(v);
      // The text language takes over the voice element's size, column, labels and lines; its name,
      // sprite and row differ.
      Item s = v;
      s.nomref = "SOUSTITRE" + std::to_string(i + 1);
      s.nomspr = std::string("st_") + codes[i] + "_";
      s.y = 420;
      items.push_back(s);
    }
    // The arrows are 48 high beside languages of 60, so they start 6 pixels lower, 226 against
    // 220, to share the same middle line.
    button("BT_LG_UP", "<", 202, 226, "Previous voice language", "Langue des voix precedente", 80);
    button("BT_LG_DN", ">", 742, 226, "Next voice language", "Langue des voix suivante", 80);
    button("BT_ST_UP", "<", 202, 426, "Previous text language", "Langue des textes precedente", 80);
    button("BT_ST_DN", ">", 742, 426, "Next text language", "Langue des textes suivante", 80);
    Item voice;
    voice.nomref = "LB_VOIX";
    voice.type = "IMG";
    voice.nomspr = "i_langue_lb_voix";
    voice.x = 302;
    voice.y = 160;
    voice.w = 420;
    voice.h = 48;
    voice.kind = "title";
    voice.labels = {"Voices"};
    items.push_back(voice);
    Item text = voice;
    text.nomref = "LB_TEXTE";
    text.nomspr = "i_langue_lb_texte";
    text.y = 360;
    text.labels = {"Texts"};
    items.push_back(text);
    button("BT_BACK", "Back", 362, 660, "Back to the options", "Retour aux options");
  } else if (desc == "i_cdchange") {
    fond("DISC");
    // The disc to insert: one frame per CD, and the DVD.
    Item cd;
    cd.nomref = "IMG_CDNEEDED";
    cd.type = "IMG_ANIME";
    cd.nomspr = "i_cdchange_img_cdneeded";
    cd.x = 412;
    cd.y = 140;
    cd.w = 200;
    cd.h = 120;
    cd.kind = "lock1";
    cd.labels = {"CD 1", "CD 2", "CD 3"};
    cd.lines = {"displayed off"};
    items.push_back(cd);
    // The copy keeps the place and "displayed off", so both disc pictures lie on the same spot and
    // start hidden. One label leaves it one frame.
    Item dvd = cd;
    dvd.nomref = "IMG_DVDNEEDED";
    dvd.type = "IMG";
    dvd.nomspr = "i_cdchange_img_dvdneeded";
    dvd.labels = {"DVD"};
    items.push_back(dvd);
    const char* names[4] = {"CD_FOND", "DVD512_FOND", "DVD1024_FOND", "DVDRETURN_FOND"};
    const char* labels[4] = {"Insert the disc", "Insert the DVD (small textures side)",
                             "Insert the DVD (big textures side)", "Turn the DVD over"};
    for (int i = 0; i < 4; ++i) {
      // The four messages share one place and start hidden. No kind is set, so they are drawn as
      // buttons with the usual four frames.
      Item c;
      c.nomref = names[i];
      c.type = "BT_ANIME";
      c.nomspr = Lower(std::string("i_cdchange_") + names[i]);
      c.x = 162;
      c.y = 300;
      c.w = 700;
      c.h = 120;
      c.labels = {labels[i]};
      c.lines = {"displayed off", "bulle on"};
      c.bulle[0] = "Click once the disc is in the drive";
      c.bulle[1] = "Cliquer une fois le disque dans le lecteur";
      items.push_back(c);
    }
  } else if (desc == "i_credit") {
    for (int i = 1; i <= 10; ++i) {
      Item b;
      b.nomref = "IMGFOND" + std::to_string(i);
      b.type = "IMG_ANIME";
      b.nomspr = "i_credit_fond" + std::to_string(i);
      b.w = 1024;
      b.h = 768;
      b.kind = "credit";
      // The number is both the mark drawn in the corner and, read back with std::stoi, the source
      // of the picture's tint, so it must stay a plain number.
      b.labels = {std::to_string(i)};
      items.push_back(b);
    }
    // Both tables need as many rows as kSampleCreditPages. With a larger constant the added rows
    // would hold null pointers, from which no std::string can be built.
    const char* gbr[kSampleCreditPages][2] = {{"Zorvania", "A sample adventure"},
                                              {"Programming", "The engine's team"},
                                              {"Pictures", "Drawn by the text device"},
                                              {"Sound", "Tones and clicks"},
                                              {"Thanks", "for playing"}};
    const char* fra[kSampleCreditPages][2] = {{"Zorvania", "Une aventure d'exemple"},
                                              {"Programmation", "L'equipe du moteur"},
                                              {"Images", "Dessinees par le peripherique de texte"},
                                              {"Son", "Des notes et des clics"},
                                              {"Merci", "d'avoir joue"}};
    for (int i = 0; i < kSampleCreditPages; ++i) {
      Item p;
      p.nomref = "PAGE" + std::to_string(i);
      p.type = "ZONE_TEXT";
      p.kind = "text";
      // The pages link in a ring: PAGE0 names PAGE1, and PAGE4 names PAGE0 through the remainder.
      // "text on" is dropped by SampleMenuPage(), because the text block writes that line itself.
      p.lines = {"link PAGE" + std::to_string((i + 1) % kSampleCreditPages), "text on"};
      p.texte[0] = {gbr[i][0], "", gbr[i][1]};
      p.texte[1] = {fra[i][0], "", fra[i][1]};
      items.push_back(p);
    }
  }
  return items;
}

}  // namespace

// Fills and borders the picture, then draws the label into a separate buffer and uses it as a mask
// for the ink. `w` and `h` must be at least 1, since w - 1 and h - 1 would wrap at zero.
SprPicture LabelledPicture(uint32_t w, uint32_t h, uint32_t fill, uint32_t border, uint32_t ink,
                           const std::string& label, int fontHeight) {
  SprPicture p = SprPicture::Filled(w, h, fill);
  for (uint32_t x = 0; x < w; ++x) {
    p.At(x, 0) = border;
    p.At(x, h - 1) = border;
  }
  for (uint32_t y = 0; y < h; ++y) {
    p.At(0, y) = border;
    p.At(w - 1, y) = border;
  }
  // Without a label, or without a pixel inside the border, there is nothing to draw and no font is
  // made.
  if (label.empty() || w < 3 || h < 3) return p;
  // The buffer starts black and the text is drawn white, so a pixel's value afterwards is how much
  // of it the letters cover.
  std::vector<uint8_t> pixels(size_t{w} * h * 4, 0);
  platform::dd::TextDevice dc;
  dc.pixels = pixels.data();
  dc.pitch = static_cast<int32_t>(w * 4);
  dc.width = w;
  dc.height = h;
  dc.format.bitCount = 32;
  dc.format.rMask = 0xFF0000;
  dc.format.gMask = 0xFF00;
  dc.format.bMask = 0xFF;
  const gdi::HFONT font = Font(std::max(6, fontHeight));
  gdi::SelectObject(&dc, font);
  gdi::SetBkMode(&dc, gdi::TRANSPARENT);
  gdi::SetTextColor(&dc, 0xFFFFFF);
  // The area leaves out the one-pixel border, so the label is centred inside it.
  gdi::RECT area{1, 1, static_cast<int32_t>(w) - 1, static_cast<int32_t>(h) - 1};
  gdi::DrawTextA(&dc, label.c_str(), -1, &area, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  gdi::DeleteObject(font);
  for (uint32_t y = 1; y + 1 < h; ++y)
    for (uint32_t x = 1; x + 1 < w; ++x) {
      // With these masks the second byte of a pixel is green; for white on black one channel is
      // enough.
      const uint8_t level = pixels[(size_t{y} * w + x) * 4 + 1];
      // Rounds the coverage to thirds: 0..42 gives 0, 43..127 gives 1, 128..212 gives 2 and
      // 213..255 gives 3. Smooth edges thus add two mixed colours at most, which keeps the palette
      // small.
      const int quarter = (level + 42) / 85;  // 0..3
      if (quarter > 0) p.At(x, y) = Blend(fill, ink, quarter);
    }
  return p;
}

const std::vector<std::string>& SampleMenuPageNames() {
  static const std::vector<std::string> names = {"i_debut",  "i_princ",       "i_load",     "i_save",  "i_outil",
                                                 "i_option", "i_langue_full", "i_cdchange", "i_credit"};
  return names;
}

PageLayout SampleMenuPage(const std::string& desc, const std::string& language) {
  // Any language other than "fra" falls back to the first set of texts. The choice changes
  // tooltips and text blocks, not the description.
  const int l = language == "fra" ? 1 : 0;
  PageLayout page;
  for (const Item& item : Items(desc)) {
    PageElement e;
    e.nomref = item.nomref;
    e.type = item.type;
    e.nomspr = item.nomspr;
    for (const std::string& line : item.lines) {
      if (line == "text on") continue;
      e.lines.push_back(line);
    }
    if (item.kind == "text") {
      // The colour is kInk in decimal: F0 E8 C0 is 240 232 192.
      e.textBlock = std::vector<std::string>{"align center center", "color 240 232 192"};
      e.texte = item.texte[l];
    }
    // An element without a tooltip keeps `bulle` unset, so the texts file does not get an empty
    // line for it.
    if (!item.bulle[l].empty()) e.bulle = item.bulle[l];
    page.elements.push_back(e);
  }
  return page;
}

SprBankOptions SampleMenuBankOptions(bool origins) {
  SprBankOptions options;
  options.pixels = SprPixels::kIndexed;
  options.rle = true;
  options.origins = origins;
  return options;
}

std::vector<NamedSprites> SampleMenuSprites(const std::string& desc, int width) {
  const double s = width / 1024.0;
  // Rounds down but never below 1, as LabelledPicture() needs: at 640, 300 becomes 187 and 48
  // becomes 30.
  auto scale = [&](int v) { return static_cast<uint32_t>(std::max(1.0, v * s)); };
  std::vector<NamedSprites> out;
  uint32_t hue = 0;
  // A hash of the page name gives the page a repeatable colour of its own choosing; the unsigned
  // arithmetic wraps by definition.
  for (const char c : desc) hue = hue * 31 + static_cast<uint8_t>(c);
  // Five bits of the hash go to red and the next five to green, giving 0x20..0x3F and 0x28..0x47
  // with blue fixed, so the fill stays dark behind the light ink.
  const uint32_t pageFill = 0xFF000000u | ((0x20 + (hue & 0x1F)) << 16) | ((0x28 + ((hue >> 5) & 0x1F)) << 8) | 0x48;
  for (const Item& item : Items(desc, width)) {
    // Elements without a sprite name, such as thumbnails and credit texts, get no bank.
    if (item.nomspr.empty() || item.kind == "thumbnail") continue;
    NamedSprites named;
    named.name = item.nomspr;
    const uint32_t w = item.screen ? static_cast<uint32_t>(item.w) : scale(item.w);
    const uint32_t h = item.screen ? static_cast<uint32_t>(item.h) : scale(item.h);
    // The text shrinks with the screen, from 22 to 13 at width 640 and titles from 48 to 30, but
    // not below 8.
    const int font = static_cast<int>(std::max(8.0, (item.kind == "background" ? 48 : 22) * s));
    // Stores the element's place as the picture's origin and adds it as the next frame. Frames
    // must be placed in the order the bank numbers them. Elements laid out in screen pixels skip
    // the scaling; at 640 an x of 362 becomes 226.
    auto place = [&](SprPicture p) {
      p.originX = static_cast<uint16_t>(item.screen ? item.x : item.x * s);
      p.originY = static_cast<uint16_t>(item.screen ? item.y : item.y * s);
      named.sprites.push_back(std::move(p));
    };
    if (item.kind == "background") {
      // The title is drawn in a band of its own, 140 high at 1024, and copied to the top of the
      // page; drawn on the full picture it would be centred on the screen. The band's border has
      // the fill's colour, so no line shows.
      SprPicture p = LabelledPicture(w, scale(140), pageFill, pageFill, kInk, item.labels[0], font);
      SprPicture full = SprPicture::Filled(w, h, pageFill);
      for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < w; ++x) full.At(x, y) = p.At(x, y);
      place(full);
    } else if (item.kind == "credit") {
      // Green rises by 0x10 for each picture, up to 0xA0 for the tenth. From 16 on the value would
      // spill into red.
      const uint32_t tint = 0xFF000000u | ((0x10 * static_cast<uint32_t>(std::stoi(item.labels[0]))) << 8) | 0x30;
      SprPicture full = SprPicture::Filled(w, h, tint);
      SprPicture mark = LabelledPicture(scale(120), scale(60), tint, tint, kInk, item.labels[0], font);
      // The number goes to the bottom right corner, 4 pixels from both edges.
      for (uint32_t y = 0; y < mark.height; ++y)
        for (uint32_t x = 0; x < mark.width; ++x) full.At(w - mark.width - 4 + x, h - mark.height - 4 + y) = mark.At(x, y);
      place(full);
    } else if (item.kind == "button") {
      // One frame per fill; the grey last one also takes grey ink in place of kInk.
      const uint32_t fills[4] = {0xFF304878, 0xFF4868A8, 0xFF6888C8, 0xFF505058};
      for (uint32_t f : fills) place(LabelledPicture(w, h, f, kBorder, f == 0xFF505058 ? 0xFF909090 : kInk, item.labels[0], font));
    } else if (item.kind == "lock" || item.kind == "toggle") {
      // 0 off, 1 pressed, 2 on.
      const uint32_t fills[3] = {0xFF304878, 0xFF6888C8, 0xFF287040};
      for (int i = 0; i < 3; ++i) {
        std::string label = item.labels[0];
        if (item.kind == "toggle") label += i == 2 ? ": on" : ": off";
        place(LabelledPicture(w, h, fills[i], kBorder, kInk, label, font));
      }
    } else if (item.kind == "lock1") {
      for (const std::string& label : item.labels) place(LabelledPicture(w, h, 0xFF304878, kBorder, kInk, label, font));
    } else if (item.kind == "slider" || item.kind == "vslider") {
      const int frames = static_cast<int>(item.labels.size());
      for (int i = 0; i < frames; ++i) {
        SprPicture p = SprPicture::Filled(w, h, 0xFF203040);
        const bool horizontal = item.kind == "slider";
        const uint32_t length = horizontal ? w : h;
        // Spreads the handle from the first pixel to the last: with 450 pixels and 15 frames,
        // frame 7 has it at 449 * 7 / 14 = 224 and frame 14 at 449. The 64-bit product cannot
        // overflow, and a single frame avoids the division by zero.
        const uint32_t at = frames > 1 ? static_cast<uint32_t>(uint64_t{length - 1} * static_cast<uint32_t>(i) / static_cast<uint32_t>(frames - 1)) : 0;
        for (uint32_t y = 0; y < h; ++y)
          for (uint32_t x = 0; x < w; ++x) {
            const uint32_t along = horizontal ? x : y;
            if (along <= at) p.At(x, y) = 0xFF5878B0;
            // The handle reaches 3 pixels to either side and is drawn after the bar so that it
            // covers its end. The 3 is added on the left side of the test because at - 3 would
            // wrap near the start.
            if (along + 3 >= at && along <= at + 3) p.At(x, y) = 0xFFF0E8C0;
          }
        place(p);
      }
    } else if (item.kind == "language") {
      // The first of the six frames is the lit one, with a green fill and bright ink; the other
      // five are alike and dim.
      for (int i = 0; i < 6; ++i)
        place(LabelledPicture(w, h, i == 0 ? 0xFF287040 : 0xFF283038, kBorder, i == 0 ? kInk : 0xFF808080, item.labels[0], font));
    } else if (item.kind == "title" || item.kind == "box") {
      place(LabelledPicture(w, h, item.kind == "box" ? 0xFF283858 : pageFill, item.kind == "box" ? kInk : pageFill, kInk,
                            item.labels[0], font));
      if (item.kind == "box") {
        // The question sits in the upper half of the box.
        SprPicture& box = named.sprites.back();
        // The first drawing centred the question in the whole box, where the buttons would touch
        // its lower part. The inside is therefore cleared, border kept, and the question drawn
        // again at half height, 10 pixels down. It is 4 narrower than the box, so it stays off the
        // side borders.
        SprPicture q = LabelledPicture(w - 4, h / 2, 0xFF283858, 0xFF283858, kInk, item.labels[0], font);
        for (uint32_t y = 0; y < box.height; ++y)
          for (uint32_t x = 1; x + 1 < box.width; ++x)
            if (y > 0 && y + 1 < box.height) box.At(x, y) = 0xFF283858;
        for (uint32_t y = 0; y < q.height; ++y)
          for (uint32_t x = 0; x < q.width; ++x) box.At(2 + x, 10 + y) = q.At(x, y);
      }
    } else if (item.kind == "frame") {
      SprPicture p = SprPicture::Filled(w, h, 0xFFF0E8C0);
      // Leaves a rim of 3 pixels and sets the opening to 0, alpha included: 85 x 65 of it for the
      // 91 x 71 frame.
      for (uint32_t y = 3; y + 3 < h; ++y)
        for (uint32_t x = 3; x + 3 < w; ++x) p.At(x, y) = 0;
      place(p);
    } else if (item.kind == "zone") {
      place(SprPicture::Filled(w, h, 0xFF010101));
    }
    out.push_back(std::move(named));
  }
  return out;
}

bool WriteMenuSample(const std::string& programFolder) {
  const std::string root = programFolder + "/";
  bool ok = true;
  for (const std::string& desc : SampleMenuPageNames()) {
    // The write comes before `&& ok` here and below, so a failure is remembered but the remaining
    // files are still tried.
    ok = WriteTextFile(root + "cd0/Datas/menu/desc/" + desc + ".zor", PageDescText(SampleMenuPage(desc))) && ok;
    for (int width : {640, 800, 1024})
      for (const NamedSprites& named : SampleMenuSprites(desc, width))
        ok = WriteFile(root + "cd0/Datas/menu/spr_" + std::to_string(width) + "/32bits/" + named.name + ".spr",
                       SprBankFile(named.sprites, SampleMenuBankOptions(named.origins))) &&
             ok;
    if (desc == "i_load") continue;
    // The texts file of the page: "i_langue.txt" for the language page.
    const std::string texts = desc == "i_langue_full" ? "i_langue" : desc;
    ok = WriteTextFile(root + "cd0/Datas/loc/text/gbr/" + texts + ".txt", PageTextsText(SampleMenuPage(desc, "gbr"))) && ok;
    ok = WriteTextFile(root + "cd0/Datas/loc/text/fra/" + texts + ".txt", PageTextsText(SampleMenuPage(desc, "fra"))) && ok;
  }
  // The second language: its text folder holds the same fonts, and it has a voice folder.
  std::error_code ec;
  // An existing folder is no error here. The next calls reset `ec`, so it is added to `ok` after
  // each one.
  std::filesystem::create_directories(root + "cd0/Datas/loc/voix/fra", ec);
  ok = !ec && ok;
  // The sources are not written by this function: if one is missing from the gbr folder, the copy
  // fails and the result is false. copy_file makes no folders, so the fra text folder must exist
  // by now.
  for (const char* file : {"font.txt", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
    std::filesystem::copy_file(root + "cd0/Datas/loc/text/gbr/" + file, root + "cd0/Datas/loc/text/fra/" + file,
                               std::filesystem::copy_options::overwrite_existing, ec);
    ok = !ec && ok;
  }
  ok = WriteTextFile(root + "cd0/Datas/loc/text/fra/Errors.txt",
                     ErrorsFileText(SampleErrorEntries("fra"), "Textes des erreurs")) && ok;
  // The logos: one clip, in the localized video folder wherever the disc root points.
  for (const char* lang : {"gbr", "fra"})
    ok = WriteTextFile(root + "cd0/Datas/loc/text/" + lang + "/logos.txt",
                       std::string("// start-up videos\r\n") + kSampleLogo + "\r\n") && ok;
  // One second's worth of nothing is assumed about speed: 25 frames with a key interval of 25. The
  // container is matroska although the file name ends in ".bik", so the name does not tell the
  // format.
  ClipOptions clip;
  clip.width = 320;
  clip.height = 240;
  clip.frames = kSampleLogoFrames;
  clip.keyInterval = 25;
  clip.container = "matroska";
  // The clip is written only where the empty file could be created first.
  for (const char* folder : {"Datas/loc/bink/gbr/", "Datas/loc/bink/fra/", "cd1/Datas/loc/bink/gbr/", "cd1/Datas/loc/bink/fra/"})
    ok = WriteFile(root + folder + kSampleLogo, {}) && WriteClip(root + folder + kSampleLogo, clip) && ok;
  // The other profiles' first chapters play the sample's chapter.
  const std::string chapter = ChapterText(SampleChapterLines());
  // The same chapter text goes under four numbers into two folders, eight files in all.
  for (int n : {996, 997, 998, 999})
    for (const char* folder : {"cd0/Datas/scenar/", "Datas/scenar/"})
      ok = WriteTextFile(root + folder + ChapterFileName(n), chapter) && ok;
  return ok;
}

}  // namespace fixtures
