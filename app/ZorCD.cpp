/*
 * Finds the folder that holds the wanted game disc and makes it the disc root, waiting for the
 * player when no drive has it. Menu_TestChangeCD rebuilds the drive table, searches it for marker
 * files, and either sets the root or leaves the needed disc and marker in the shared CdState and
 * enters ChangeCDLoop. That loop reads both from the state, so they must be set before it starts.
 * The table comes from the settings' drives, or from the mounts list when there are none, and
 * searches see only what ZorCD_ListDrives last stored.
 */
#include "app/ZorCD.h"

#include <sstream>
#include <string_view>

#include "app/Clock.h"
#include "app/DirectDrawWindow.h"
#include "app/TextCase.h"
#include "app/ZorConfig.h"
#include "app/ZorDebug.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "media/ZorSound.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "scenario/ZorWarp.h"
#include "ui/Menu.h"

namespace {

constexpr int kDikEscape = 0x01;
constexpr double kIdleSleep = 0.005;

struct CdState {
  std::vector<CString> drives;
  std::vector<CString> settingsDrives;  // the settings file's "Disc=" lines, read at start-up
  int requested = 0;
  int needed = 0;
  // File name whose presence on a drive ends the wait in ChangeCDLoop.
  CString marker;
  std::string mountsFile = "/proc/self/mounts";
  std::function<void()> hook;
  ZorWarningRepeats tooManyDrives;
};

CdState& S() {
  static CdState state;
  return state;
}

// '\r' counts as a blank, so lines that end in CR LF leave none in the value; text of blanks alone
// gives an empty string.
std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// Roots are joined to file names by plain concatenation, so "/mnt/cd" must become "/mnt/cd/". An
// ending slash of either kind is kept as it is, and an empty folder stays empty.
CString AsRoot(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return CString(folder);
}

// The "Disc=" lines of a settings file's text, in order.
std::vector<CString> SettingsDrives(const std::string& settings) {
  std::vector<CString> roots;
  std::istringstream file(settings);
  std::string line;
  while (file && std::getline(file, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (!EqualIgnoringCase(Trim(std::string_view(line).substr(0, equals)), "Disc")) continue;
    // Only the first '=' splits the line, so "Disc = /mnt/a=b" gives the root "/mnt/a=b/".
    const std::string value = Trim(std::string_view(line).substr(equals + 1));
    if (!value.empty()) roots.push_back(AsRoot(value));
  }
  return roots;
}

// A mount point as the mounts list spells it: blanks and backslashes as octal escapes.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' &&
        text[i + 1] <= '3' && text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
      // The first digit is at most 3, which keeps the value within one byte: "\040" gives 0 * 64 +
      // 4 * 8 + 0 = 32, a blank. The loop's own step then passes the fourth character.
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<CString> MountedDiscs() {
  std::vector<CString> roots;
  // Read once through the one descriptor its kind was checked on; a mount table is a few
  // kilobytes, one past this cap is none the game could use.
  constexpr uint64_t kMountsMaxBytes = uint64_t{4} << 20;
  std::string bytes, error;
  // A list that can't be read counts as no mounted discs, not as an error.
  if (!platform::ReadRegularFile(S().mountsFile, bytes, error, kMountsMaxBytes)) return roots;
  std::istringstream file(bytes);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string device, mountPoint, type;
    if (!(fields >> device >> mountPoint >> type)) continue;
    // Unescaping must wait until the line is split: a blank restored earlier would cut the mount
    // point in two and shift the type.
    if (type == "iso9660" || type == "udf") roots.push_back(AsRoot(Unescape(mountPoint)));
  }
  return roots;
}

void SetRoot(const CString& root) { ZorFile_SetDiscRoot(root); }

// Hands an event on to the window as the input dispatch would.
void HandOn(const platform::Event& event) {
  platform::DeliverEvent(event);
  CDirectDrawWindow* window = CDirectDrawWindow::Current();
  platform::Message message;
  // One event may leave several messages or none, so the queue is emptied before the next event is
  // polled.
  while (platform::TakeMessage(message)) {
    if (message.message == platform::WM_QUIT) ZorMain_Quit(0);
    WindowProcedure(window ? window->handle : 0, message);
  }
}

}  // namespace

// The drive table itself changes only at the next ZorCD_ListDrives.
void ZorCD_SetSettings(const std::string& settings) { S().settingsDrives = SettingsDrives(settings); }

void ZorCD_ListDrives() {
  std::vector<CString> roots = S().settingsDrives;
  if (roots.empty()) roots = MountedDiscs();
  // The list is made again at every disc check: too long a list is reported once until it changes.
  if (roots.size() > static_cast<size_t>(kZorCDMaxDrives)) {
    ZorError_WarningPer(S().tooManyDrives, "Disc", "ZorCD_ListDrives() : %zu lecteurs, seuls les %d premiers sont gardes",
                        roots.size(), kZorCDMaxDrives);
    roots.resize(kZorCDMaxDrives);
  } else {
    ZorError_WarningEnded(S().tooManyDrives);
  }
  S().drives = std::move(roots);
}

const std::vector<CString>& ZorCD_GetDrives() { return S().drives; }

CString ZorCD_FindFile(const CString& name) {
  // Table order decides when several drives hold the file.
  for (const CString& root : S().drives)
    if (ZorFile_CanOpen(root + name)) return root;
  return CString();
}

void Menu_TestChangeCD(int mask) {
  CdState& s = S();
  ZorWarp_HideOSCursor();
  // A zero mask leaves the last real request in place.
  if (mask != 0) s.requested = mask;
  const CString& edition = ZorMain_GetEdition();
  if (edition == "CD" && mask != 0) {
    Menu_CdChangeShowNeeded(false);
    ZorDebug_Log("-> Version CD");
    // A disc may have been changed, and mounted elsewhere, since the last look.
    ZorCD_ListDrives();
    const CString found[3] = {ZorCD_FindFile("Zorvania3.cd1"), ZorCD_FindFile("Zorvania3.cd2"),
                              ZorCD_FindFile("Zorvania3.cd3")};
    CString root;
    // The lowest disc that is both in the mask and present wins: mask 6 (discs 2 and 3) with only
    // disc 3 in a drive takes disc 3.
    for (int cd = 0; cd < 3 && root.empty(); ++cd)
      if (!found[cd].empty() && (mask & (1 << cd))) root = found[cd];
    SetRoot(root);
    if (root.empty()) {
      int wanted = 0;
      // With none of them present, the wait is for the lowest disc of the mask alone: mask 6 gives
      // wanted = 2 and the marker "Zorvania3.cd2".
      for (int cd = 0; cd < 3 && !wanted; ++cd)
        if (mask & (1 << cd)) wanted = cd + 1;
      if (wanted) {
        s.needed = wanted;
        s.marker = CString("Zorvania3.cd" + std::to_string(wanted));
      }
      if (s.marker.empty()) {
        ZorError_Warning("Menu_TestChangeCD : aucun CD dans le masque %d", mask);
      } else {
        ZorDebug_Log("   ---> CD Requis : %d", s.needed);
        ZorSound_StopAllMusic(false);
        Menu_CdChangeShow("CD_FOND", true);
        Menu_CdChangeShow("DVD512_FOND", false);
        Menu_CdChangeShow("DVD1024_FOND", false);
        Menu_CdChangeShow("DVDRETURN_FOND", false);
        ChangeCDLoop();
      }
    } else {
      ZorDebug_Log("   ---> Test OK");
    }
  } else if (edition == "DVD") {
    Menu_CdChangeShowNeeded(true);
    ZorDebug_Log("-> Version DVD");
    // Only two faces exist: any other face size is played from the 1024 face.
    const int face = ZorConfig_Get().warpRes == 512 ? 512 : 1024;
    s.marker = CString("Zorvania" + std::to_string(face) + ".dvd");
    s.needed = 4;
    ZorCD_ListDrives();
    // Both faces are looked for, whichever is wanted, so that a disc lying on its wrong side gets
    // the "return" page instead of the "no disc" one.
    const CString found1024 = ZorCD_FindFile("Zorvania1024.dvd");
    const CString found512 = ZorCD_FindFile("Zorvania512.dvd");
    if (!found1024.empty() && face == 1024) {
      ZorDebug_Log("Face DVD 1024 trouvee : %s", found1024.c_str());
      SetRoot(found1024);
    } else if (!found512.empty() && face == 512) {
      ZorDebug_Log("Face DVD 512 trouvee : %s", found512.c_str());
      SetRoot(found512);
    } else {
      if (found1024.empty() && found512.empty()) {
        ZorDebug_Log("Pas de DVD trouve");
        Menu_CdChangeShow("CD_FOND", false);
        Menu_CdChangeShow("DVD512_FOND", face == 512);
        Menu_CdChangeShow("DVD1024_FOND", face == 1024);
        Menu_CdChangeShow("DVDRETURN_FOND", false);
      } else {
        ZorDebug_Log("Mauvaise face du DVD trouvee");
        Menu_CdChangeShow("CD_FOND", false);
        Menu_CdChangeShow("DVD512_FOND", false);
        Menu_CdChangeShow("DVD1024_FOND", false);
        Menu_CdChangeShow("DVDRETURN_FOND", true);
      }
      ChangeCDLoop();
    }
  } else {
    // Reached by the CD edition with a zero mask too. No drive is searched here: mask 2 simply
    // gives "cd2\".
    SetRoot(CString("cd" + std::to_string(mask) + "\\"));
  }
  ZorDebug_Log("Menu_TestChangeCD : %d", mask);
}

void ChangeCDLoop() {
  CdState& s = S();
  ZorWarp_HideOSCursor();
  ZorDebug_Log("Debut ChangeCDLoop");
  // p is the tooltip's height on the page as a fraction of the screen, v its change per step; both
  // restart from these values after a failed look.
  double p = 0.1, v = 0.02;
  bool falling = true;
  Menu_CdChangePrepare(s.needed);
  // The game cursor carries the tooltip, which falls down the page while the loop waits.
  ZorWarpMouse& cursor = ZorWarp_Mouse();
  const int32_t height = ZorDisplay_GetHeight();
  cursor.cursorX = 50;
  cursor.cursorY = static_cast<int32_t>(0.1 * height);
  Menu_CdChangeDraw(true);
  double start = GetClockTime();
  ZorWarp_HideOSCursor();
  double last = 0.0;
  platform::Backend& backend = platform::Current();
  for (;;) {
    if (s.hook) s.hook();
    bool busy = false;
    bool retry = false;
    platform::Event event;
    // Polling stops at the event that asks for a new look; later ones stay queued for the next
    // pass.
    while (!retry && backend.PollEvent(event)) {
      busy = true;
      // Closing the window is the way out, as Escape is.
      if ((event.type == platform::Event::Type::KeyDown && event.key == kDikEscape) ||
          event.type == platform::Event::Type::Quit)
        ZorMain_Quit(0);
      if (event.type == platform::Event::Type::KeyDown ||
          (event.type == platform::Event::Type::MouseButtonDown && event.button == 0)) {
        retry = true;
        ZorWarp_HideOSCursor();
        ZorDebug_Log("retry = true");
        Menu_CdChangeDraw(false);
      }
      HandOn(event);
    }
    if (retry) {
      ZorWarp_HideOSCursor();
      // Drives are listed afresh, since the disc just inserted may have been mounted after the
      // last look.
      ZorCD_ListDrives();
      const CString root = ZorCD_FindFile(s.marker);
      ZorDebug_Log("Path CD retry : %s", root.c_str());
      if (!root.empty()) {
        SetRoot(root);
        break;
      }
      p = 0.1;
      v = 0.02;
      falling = true;
      start = GetClockTime();
      // Far enough below zero that the fall's first step comes on the next pass, without the 0.03
      // second wait.
      last = -10.0;
      continue;
    }
    const double elapsed = GetClockTime() - start;
    // At most one step is made per pass, and a late pass isn't made up for, so slow drawing slows
    // the fall.
    if (falling && elapsed > last + 0.03) {
      busy = true;
      last = elapsed;
      p += v;
      v += 0.005;
      if (p > 0.9) {
        // Each bounce off 0.9 keeps a third of the speed and of the overshoot. The first crossing
        // comes at step 15 with p = 0.925 and v = 0.095, which become about 0.892 and -0.032. The
        // second comes with v near 0.038 and bounces again; the third, near 0.022, is too slow and
        // comes to rest.
        if (v > 0.03) {
          v = -v / 3.0;
          p = 0.9 - (p - 0.9) / 3.0;
        } else {
          falling = false;
          p = 0.9;
        }
      }
      cursor.cursorY = static_cast<int32_t>(p * height);
      Menu_CdChangeDraw(true);
    }
    // Sleeps only after a pass with neither an event nor a redraw, which keeps input prompt
    // without spinning the processor.
    if (!busy) backend.Sleep(kIdleSleep);
  }
  ZorWarp_HideOSCursor();
  ZorDebug_Log("Path CD trouve : %s", ZorFile_GetDiscRoot().c_str());
  ZorDebug_Log("Fin ChangeCDLoop");
}

int ZorCD_GetRequestedDiscs() { return S().requested; }
int ZorCD_GetNeededDisc() { return S().needed; }
const CString& ZorCD_GetMarkerName() { return S().marker; }

void ZorCD_SetMountsFile(const std::string& path) { S().mountsFile = path; }
void ZorCD_SetLoopHook(std::function<void()> hook) { S().hook = std::move(hook); }
void ZorCD_Reset() {
  CdState& s = S();
  // The mounts path outlives the reset, so a list set by ZorCD_SetMountsFile stays in use; the
  // hook and the settings' drives are dropped.
  const std::string mounts = s.mountsFile;
  s = CdState{};
  s.mountsFile = mounts;
}
