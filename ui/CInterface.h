// One interface page: its elements read from a page description file (".zor"), their tooltips and
// texts from a page texts file in the player's text language, their sprite files (kept loaded for
// permanent elements, loaded while the menus are open for the others), drawing on the menu
// surface, and which element is pointed, clicked or dragged.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CString.h"
#include "sprlib/SprApi.h"
#include "ui/CElementInterface.h"

// The most a page holds; elements past it are left out with a warning. A page is one screen:
// tiled with 32 x 32 buttons, about the smallest a player can point at, the largest screen
// (1024 x 768) shows 768 of them, where the largest pages the game has hold a few dozen. And the
// first sprites of its elements cover at most 32 of those screens, where the page that holds most
// (the credits, one full-screen picture for each of its pages) covers about 11.
inline constexpr size_t kInterfaceMostElements = (1024 / 32) * (768 / 32);
inline constexpr uint64_t kInterfaceMostPixels = uint64_t{32} * 1024 * 768;

// One permanent sprite file, loaded once for every permanent element of the page that names it and
// kept until the page goes.
class SprPermanent {
 public:
  virtual ~SprPermanent();
  std::unique_ptr<uint8_t[]> buffer;
  CString name;
  int32_t size = 0;  // the file's size when it was loaded
  // The drawing set-up the buffer's colours were converted for when it was loaded: a buffer
  // converted for another colour depth draws wrong colours and must be loaded again.
  std::optional<SprPixelMode> preparedFor;
  // Over a cap of its kind at this size, or its read failed: not drawn, and not read again until
  // its size changes.
  bool refused = false;
};

// A menu sprite file as one open of it found it: its size, and its bank when it was read.
struct InterfaceBank {
  int64_t size = -1;     // -1: it did not open
  bool missing = false;  // nothing is at its name
  bool refused = false;  // refused for its kind, which its open or its loader has told
  std::unique_ptr<uint8_t[]> buffer;  // null unless it was read and loaded
  size_t bytes = 0;                   // the buffer's
  std::optional<SprPixelMode> preparedFor;
};

class CInterface {
 public:
  CInterface() = default;
  CInterface(const CInterface&) = delete;
  CInterface& operator=(const CInterface&) = delete;
  virtual ~CInterface();

  // Reads a page description file and appends its elements.
  void LoadDesc(const CString& path);
  // Reads a page texts file into the elements' texts and tooltips.
  void LoadTexts(const CString& path);
  // The same over a text already read; `path` names it in messages.
  void ReadDesc(const std::string& text, const CString& path);
  void ReadTexts(const std::string& text, const CString& path);

  void FirstLoadSpr();
  void ReloadSpr();
  void FreeSpr();
  // Frees one non-permanent element's sprite (its file changed).
  void FreeElementSpr(CElementInterface& element);
  void Display();
  void DisplayTexts();
  CElementInterface* GetPointed();
  CElementInterface* Click();
  CElementInterface* Slider();
  void ResetClic();
  CElementInterface* GetElement(const CString& name);
  CElementInterface* GetElementSpr(const CString& name);
  // Forgets everything (elements, sprites, cache).
  void Clear();

  std::vector<CElementInterface> elements;
  CElementInterface* current = nullptr;  // the credits' text page
  CElementInterface* tooltip = nullptr;
  bool tooltipsEnabled = true;
  bool tooltipHandled = false;
  CString soundOpened, soundClosed;
  std::vector<std::unique_ptr<SprPermanent>> cache;
  bool permanentLoaded = false;
  // The character set whose two-byte characters texts are never cut through.
  uint8_t charset = 0;

 private:
  void Append(const CElementInterface& element);
  void PlaySound(const CString& name);
  SprPermanent* FindPermanent(const CString& name);
  // Measures the permanent element's file again and loads it when it changed (its size) or was
  // loaded for another colour depth; the file's entry, or null when there is none. `failed`: the
  // load failed (a fatal error).
  SprPermanent* ReloadPermanent(CElementInterface& e, bool& failed);
  // The buffers of the non-permanent elements' sprites, by element; elements naming the same file
  // share one.
  std::vector<std::shared_ptr<uint8_t[]>> owned_;
  // A sprite file that the description named, read on its one open while the description was
  // read: its size and first sprite gave the elements theirs, and its bank waits for the loads
  // that follow (FirstLoadSpr, then ReloadSpr), which take it rather than read the file again.
  struct Described {
    InterfaceBank bank;
    uint64_t firstArea = 0;  // its first sprite's width x height
    bool taken = false;      // a load took its bank
  };
  std::map<CString, Described> described_;
  // The file of `name` as the description read it (read now, the first time it is named).
  Described& Describe(const CString& name);
  // Measures the file of `name` and, when `wanted` says so for its size, reads it on that one
  // open: what the description read of it, while it waits, with no open at all.
  InterfaceBank ReadBank(const CString& name, const std::function<bool(int64_t)>& wanted);
};

// The menu sprite path of a sprite name (".spr" added): the screen width's folder, the 1024-pixel
// folder for save thumbnails ("save\...").
CString Interface_GetSprPath(const CString& nomspr);
