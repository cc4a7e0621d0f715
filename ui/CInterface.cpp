#include "ui/CInterface.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <functional>
#include <map>
#include <set>
#include <new>
#include <string_view>
#include <unordered_map>

#include "app/FloatInt.h"
#include "app/TextCase.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "gfx/SprBinding.h"
#include "gfx/SprFile.h"
#include "gfx/Surface.h"
#include "media/ZorSound.h"
#include "scenario/DefName.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWarp.h"
#include "sprlib/SprBank.h"
#include "ui/ZorSpr.h"

namespace {

// The lines of a text: split at line feeds, a carriage return before one dropped.
std::vector<std::string_view> SplitLines(const std::string& text) {
  std::vector<std::string_view> lines;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string> Tokens(std::string_view line) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && CString::IsSeparator(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !CString::IsSeparator(line[i])) ++i;
    if (i > start) tokens.emplace_back(line.substr(start, i - start));
  }
  return tokens;
}

// Walks the lines that hold a token (the others are blank).
class Lines {
 public:
  explicit Lines(const std::string& text) : lines_(SplitLines(text)) {}
  // The next line with a token, or false at the end; `raw` is the line from its first token.
  bool Next(std::vector<std::string>& tokens, std::string_view* raw = nullptr) {
    while (at_ < lines_.size()) {
      std::string_view line = lines_[at_++];
      size_t first = 0;
      while (first < line.size() && CString::IsSeparator(line[first])) ++first;
      if (first == line.size()) continue;
      tokens = Tokens(line);
      if (raw) *raw = line.substr(first);
      return true;
    }
    return false;
  }
  // The next whole line, as it stands.
  bool NextWhole(std::string_view& line) {
    if (at_ >= lines_.size()) return false;
    line = lines_[at_++];
    return true;
  }
  // The next whole line's first token, without taking the line.
  std::string PeekFirstToken() const {
    if (at_ >= lines_.size()) return {};
    const std::vector<std::string> tokens = Tokens(lines_[at_]);
    return tokens.empty() ? std::string() : tokens[0];
  }
  void Skip() { ++at_; }

 private:
  std::vector<std::string_view> lines_;
  size_t at_ = 0;
};

const std::string& Operand(const std::vector<std::string>& tokens, size_t i) {
  static const std::string empty;
  return i < tokens.size() ? tokens[i] : empty;
}

bool Flag(const std::vector<std::string>& tokens) { return Operand(tokens, 1) == "on"; }

int32_t Int(const std::vector<std::string>& tokens, size_t i) { return CString(Operand(tokens, i)).ToInt(); }

int32_t Decimal(const std::vector<std::string>& tokens, size_t i) {
  const int32_t v = SaturatingTruncToInt32(CString(Operand(tokens, i)).ToFloat());
  return v;
}

int32_t HorizontalCode(const std::string& word, int32_t previous) {
  if (word == "left") return kAlignLeft;
  if (word == "right") return kAlignRight;
  if (word == "center") return kAlignCentre;
  if (word == "judtify") return kAlignJustify;
  return previous;
}

int32_t VerticalCode(const std::string& word, int32_t previous) {
  if (word == "top") return kAlignTop;
  if (word == "bottom") return kAlignBottom;
  if (word == "center") return kAlignCentre;
  if (word == "judtify") return kAlignJustify;
  return previous;
}

// A menu bank opened once: what is measured, compared and read is that one open file.
class BankFile {
 public:
  explicit BankFile(const CString& path) {
    uint64_t bytes = 0;
    const int fd = ZorFile_OpenDescriptor(path, std::numeric_limits<uint64_t>::max(), "CInterface::Load()", &bytes);
    // Anything else at the name was told by the open.
    missing_ = fd < 0 && ZorFile_IsMissing(errno);
    file_ = ZorFile_OpenOn(fd, path);
    if (file_) size_ = static_cast<int64_t>(std::min<uint64_t>(bytes, std::numeric_limits<int64_t>::max()));
  }
  BankFile(const BankFile&) = delete;
  BankFile& operator=(const BankFile&) = delete;
  ~BankFile() { ZorFile_Close(file_); }
  // The file's size; -1 when it did not open.
  int64_t Size() const { return size_; }
  // Nothing is at the name (rather than something refused there, or no memory for the stream).
  bool Missing() const { return missing_; }
  bool Refused() const { return !file_ && !missing_; }
  ZorFileHandle File() const { return file_; }

 private:
  ZorFileHandle file_ = nullptr;
  int64_t size_ = -1;
  bool missing_ = false;
};

// Opens the menu bank at `path` and, when `wanted` says so for its size, reads it on that open. The
// file is closed before anything is made of what was read: a load that a quit request stopped ends
// the program there, as that quit.
InterfaceBank ReadMenuBank(const CString& path, const std::function<bool(int64_t)>& wanted) {
  InterfaceBank out;
  bool read = false;
  {
    const BankFile bank(path);
    out.size = bank.Size();
    out.missing = bank.Missing();
    out.refused = bank.Refused();
    if (bank.File() && wanted(out.size)) {
      read = true;
      SprBankRead loaded = Spr_ReadBank(*bank.File(), ZorFile_NativePath(path), false);
      out.refused = loaded.refused;
      out.preparedFor = Spr_LoadingPixelMode();
      if (loaded.buffer && loaded.fileBytes <= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        out.buffer = std::move(loaded.buffer);
        out.bytes = loaded.fileBytes;
      }
    }
  }
  if (read && !out.buffer) ZorMain_QuitIfPending();
  return out;
}

// The width x height of a loaded bank's first sprite; 0 without one.
uint64_t FirstSpriteArea(const InterfaceBank& bank) {
  if (!bank.buffer) return 0;
  const uint8_t* body = bank.buffer.get();
  const size_t size = bank.bytes - kSprTagBytes;
  sprbank::Layout layout;
  sprbank::Record first;
  if (!sprbank::ReadLayout(body, size, layout) || sprbank::FindSprite(body, size, layout, 0, first) != sprbank::Find::kFound)
    return 0;
  return uint64_t{first.width} * first.height;
}

}  // namespace

CString Interface_GetSprPath(const CString& nomspr) {
  // Save thumbnails are written once, into the 1024-pixel folder, whatever the screen's width.
  constexpr std::string_view kSaveFolder = "save\\";
  if (nomspr.size() >= kSaveFolder.size() &&
      EqualIgnoringCase(std::string_view(nomspr).substr(0, kSaveFolder.size()), kSaveFolder))
    return ZorFile_GetMenuSprPathWidth(nomspr + ".spr", 1024);
  return ZorFile_GetMenuSprPath(nomspr + ".spr");
}

SprPermanent::~SprPermanent() = default;

CInterface::~CInterface() = default;

void CInterface::Clear() {
  for (CElementInterface& e : elements) e.sprite = nullptr;
  elements.clear();
  owned_.clear();
  cache.clear();
  described_.clear();
  current = nullptr;
  tooltip = nullptr;
  permanentLoaded = false;
}

void CInterface::Append(const CElementInterface& element) {
  // Pointers into the elements would not survive their growing.
  current = nullptr;
  tooltip = nullptr;
  elements.push_back(element);
  owned_.emplace_back();
}

namespace {

// A page holds at most kInterfaceMostElements elements of a few dozen short lines each, under a
// kilobyte: 2 MB is more than twice that page.
constexpr uint64_t kInterfaceDescMaxBytes = uint64_t{2} << 20;
// The page's texts: for each element at most a text of kElementTextMax characters and a tooltip,
// about 6 MB for the fullest page; 8 MB leaves room for comments and line ends.
constexpr uint64_t kInterfaceTextsMaxBytes = uint64_t{8} << 20;

}  // namespace

void CInterface::LoadDesc(const CString& path) {
  CString text;
  ZorFile_LoadTextFile(path, text, kInterfaceDescMaxBytes);
  ReadDesc(text, path);
}

void CInterface::LoadTexts(const CString& path) {
  CString text;
  ZorFile_LoadTextFile(path, text, kInterfaceTextsMaxBytes);
  ReadTexts(text, path);
}

void CInterface::ReadDesc(const std::string& text, const CString& path) {
  Lines lines(text);
  std::vector<std::string> t;
  CElementInterface e;
  // Elements past the most a page holds are read through (the file's structure is still checked)
  // and left out, with one warning for them all.
  size_t refused = 0;
  uint64_t pixels = 0;
  auto structureError = [&]() { ZorError_Fatal("erreur dans la structure du fichier : %s \n", path.c_str()); };
  while (lines.Next(t)) {
    const std::string& head = t[0];
    if (head == "#SOUND_WHEN_OPENED") {
      soundOpened = CString(Operand(t, 1));
      continue;
    }
    if (head == "#SOUND_WHEN_CLOSED") {
      soundClosed = CString(Operand(t, 1));
      continue;
    }
    if (head != "#ELEMENT") return structureError();
    bool kept = elements.size() < kInterfaceMostElements;
    // Colour and alignment carry over from the element before.
    e.Init();
    if (!lines.Next(t) || t[0] != "{") return structureError();
    bool closed = false;
    while (lines.Next(t)) {
      const std::string& key = t[0];
      if (key == "}") {
        closed = true;
        break;
      }
      if (key == "soundOnClickUp") {
        e.soundOnClickUp = CString(Operand(t, 1));
      } else if (key == "playOnce") {
        e.playOnce = Flag(t);
      } else if (key == "soundOnClickDown") {
        e.soundOnClickDown = CString(Operand(t, 1));
      } else if (key == "nomref") {
        e.nomref = CString(Operand(t, 1));
      } else if (key == "link") {
        e.link = CString(Operand(t, 1));
      } else if (key == "selectable") {
        e.selectable = Flag(t);
      } else if (key == "permanent") {
        e.permanent = Flag(t);
      } else if (key == "clickable") {
        e.clickable = Flag(t);
      } else if (key == "type") {
        e.type = Operand(t, 1).substr(0, 15);
        if (e.Is("IMG") || e.Is("ZONE_TEXT") || e.Is("RDM_TEXT")) e.selectable = e.clickable = false;
      } else if (key == "pos") {
        e.x = Decimal(t, 1);
        e.y = Decimal(t, 2);
        e.x2 = Decimal(t, 3);
        e.y2 = Decimal(t, 4);
      } else if (key == "displayed") {
        e.displayed = Flag(t);
      } else if (key == "nomspr") {
        e.nomspr = CString(Operand(t, 1));
        if (!kept) continue;
        const InterfaceBank& bank = Describe(e.nomspr).bank;
        // A file refused for its kind was told by the open.
        if (bank.missing)
          ZorError_Warning("le fichier SPR %s n'existe pas", e.nomspr.c_str());
        else if (bank.size >= 0)
          e.sprSize = static_cast<int32_t>(std::min<int64_t>(bank.size, std::numeric_limits<int32_t>::max()));
      } else if (key == "bulle") {
        e.bulleFlag = Flag(t);
      } else if (key == "text") {
        e.textFlag = Flag(t);
        if (!e.textFlag) continue;
        if (!lines.Next(t) || t[0] != "{") {
          ZorError_Fatal("load desc qui deconne pas de { apres un text on");
          return;
        }
        bool textClosed = false;
        while (lines.Next(t)) {
          const std::string& k = t[0];
          if (k == "}") {
            textClosed = true;
            break;
          }
          if (k == "align") {
            e.halign = HorizontalCode(Operand(t, 1), e.halign);
            e.valign = VerticalCode(Operand(t, 2), e.valign);
          } else if (k == "textpos") {
            e.textTop = Int(t, 1);
            e.textLeft = Int(t, 2);
            e.textRight = Int(t, 3);
            e.textBottom = Int(t, 4);
          } else if (k == "color") {
            e.color[0] = Int(t, 1);
            e.color[1] = Int(t, 2);
            e.color[2] = Int(t, 3);
          } else if (k == "font") {
            e.font = Operand(t, 1);
          }
        }
        if (!textClosed) return structureError();
      } else if (key == "loop") {
        e.loop = Flag(t);
      } else if (key == "fps") {
        // A rate that is not positive keeps the default period.
        const int32_t n = Int(t, 1);
        if (n > 0) e.framePeriod = 1.0f / static_cast<float>(n);
      } else if (key == "zoom") {
        e.zoom = static_cast<float>(CString(Operand(t, 1)).ToFloat());
      } else if (key == "xmin") {
        e.xmin = Int(t, 1);
      } else if (key == "xmax") {
        e.xmax = Int(t, 1);
      } else if (key == "ymin") {
        e.ymin = Int(t, 1);
      } else if (key == "ymax") {
        e.ymax = Int(t, 1);
      } else {
        return structureError();
      }
    }
    if (!closed) return structureError();
    const uint64_t shown = kept && !e.nomspr.IsEmpty() ? Describe(e.nomspr).firstArea : 0;
    if (kept && shown > kInterfaceMostPixels - pixels) kept = false;
    if (!kept) {
      ++refused;
      continue;
    }
    pixels += shown;
    Append(e);
  }
  // A bank that only elements left out named is not kept for the load.
  std::set<CString> named;
  for (const CElementInterface& kept : elements) named.insert(kept.nomspr);
  std::erase_if(described_, [&](const auto& entry) { return named.count(entry.first) == 0; });
  if (refused != 0)
    ZorError_Warning("CInterface.LoadDesc() : %s : %zu elements de plus qu'une page ne peut tenir (%zu elements, %llu "
                     "pixels d'images), ignores",
                     path.c_str(), refused, kInterfaceMostElements,
                     static_cast<unsigned long long>(kInterfaceMostPixels));
}

void CInterface::ReadTexts(const std::string& text, const CString& path) {
  Lines lines(text);
  std::vector<std::string> t;
  std::string_view raw;
  // The elements by name (up to a NUL, as names compare), the first of a name as GetElement finds
  // it: one look-up per entry.
  std::unordered_map<std::string_view, CElementInterface*> byName;
  byName.reserve(elements.size());
  for (CElementInterface& element : elements) byName.try_emplace(std::string_view(element.nomref.c_str()), &element);
  while (lines.Next(t)) {
    if (t[0] != "#ELEMENT") continue;
    const CString name(Operand(t, 1));
    const auto found = byName.find(std::string_view(name.c_str()));
    CElementInterface* e = found == byName.end() ? nullptr : found->second;
    if (e == nullptr) {
      ZorError_Warning("erreur dans la structure du fichier %s  CElementInterface", path.c_str());
      ZorError_Warning("on a pas trouve %s", name.c_str());
    }
    if (lines.PeekFirstToken() == "{") {
      lines.Skip();
    } else {
      const std::string found = lines.PeekFirstToken();
      ZorError_Warning("erreur dans la structure du fichier %s on a %s a la place de }", path.c_str(),
                       found.c_str());
    }
    bool closed = false;
    while (lines.Next(t, &raw)) {
      const std::string& key = t[0];
      if (key == "}") {
        closed = true;
        break;
      }
      if (key == "bulle") {
        // The rest of the line after the keyword and the one separator that follows it.
        const std::string_view rest = raw.size() > 6 ? raw.substr(6) : std::string_view();
        if (e) e->SetBulle(std::string(rest), charset);
      } else if (key == "texte") {
        std::string body;
        if (lines.PeekFirstToken() == "{") {
          lines.Skip();
          std::string_view line;
          bool first = true;
          bool ended = false;
          while (lines.NextWhole(line)) {
            if (line == "}") {
              ended = true;
              break;
            }
            if (!first) body += '\n';
            body.append(line);
            first = false;
            // Past the buffer nothing more is kept; the rest of the block is still read through.
            if (body.size() > kElementTextMax + 1) body.resize(kElementTextMax + 1);
          }
          if (!ended) ZorError_Warning("erreur dans la structure du fichier %s : fin du fichier dans un texte", path.c_str());
        }
        if (e) e->SetText(body, charset);
      } else {
        ZorError_Warning("erreur dans la structure du fichier %s on a %s au lieu de texte ou bulle",
                         path.c_str(), key.c_str());
      }
    }
    if (!closed) {
      ZorError_Warning("erreur dans la structure du fichier %s : fin du fichier dans un element", path.c_str());
      return;
    }
  }
}

CInterface::Described& CInterface::Describe(const CString& name) {
  auto found = described_.find(name);
  if (found == described_.end()) {
    Described d;
    d.bank = ReadMenuBank(Interface_GetSprPath(name), [](int64_t size) { return size > 0; });
    d.firstArea = FirstSpriteArea(d.bank);
    found = described_.emplace(name, std::move(d)).first;
  }
  return found->second;
}

InterfaceBank CInterface::ReadBank(const CString& name, const std::function<bool(int64_t)>& wanted) {
  const auto found = described_.find(name);
  if (found != described_.end()) {
    Described& d = found->second;
    InterfaceBank out;
    out.size = d.bank.size;
    out.missing = d.bank.missing;
    out.refused = d.bank.refused;
    if (!wanted(out.size)) return out;
    // What the description read, unless another element took it or the colour depth changed since.
    if (!d.taken && d.bank.preparedFor == Spr_LoadingPixelMode()) {
      d.taken = true;
      out.buffer = std::move(d.bank.buffer);
      out.bytes = d.bank.bytes;
      out.preparedFor = d.bank.preparedFor;
      return out;
    }
  }
  return ReadMenuBank(Interface_GetSprPath(name), wanted);
}

namespace {

// A size as an element keeps it.
int32_t ElementSize(int64_t size) {
  return static_cast<int32_t>(std::clamp<int64_t>(size, -1, std::numeric_limits<int32_t>::max()));
}

}  // namespace

SprPermanent* CInterface::FindPermanent(const CString& name) {
  for (auto& c : cache)
    if (c->name == name) return c.get();
  return nullptr;
}

void CInterface::FirstLoadSpr() {
  // Elements naming the same file share one entry, loaded once.
  for (CElementInterface& e : elements) {
    if (e.sprSize <= 0 || !e.permanent) continue;
    e.sprite = nullptr;
    SprPermanent* entry = FindPermanent(e.nomspr);
    if (entry == nullptr) {
      cache.push_back(std::make_unique<SprPermanent>());
      entry = cache.back().get();
      entry->name = e.nomspr;
      InterfaceBank bank = ReadBank(e.nomspr, [](int64_t) { return true; });
      entry->buffer = std::move(bank.buffer);
      entry->preparedFor = Spr_LoadingPixelMode();
      // A file refused for its kind (reported by its open or its loader) is not drawn, and the
      // menus go on.
      if (!entry->buffer && !bank.refused) {
        ZorError_Fatal("CInterface.FirstLoadSpr() : imposible de charger le SPR permanent %s :",
                       Interface_GetSprPath(e.nomspr).c_str());
        return;
      }
      entry->refused = bank.refused;
      entry->size = entry->buffer ? static_cast<int32_t>(bank.bytes) : ElementSize(bank.size);
    }
    if (!entry->buffer) continue;
    e.sprSize = entry->size;
    e.sprite = entry->buffer.get();
    e.SetFirstLoad();
  }
  permanentLoaded = true;
}

void CInterface::ReloadSpr() {
  // Each file is measured and loaded once for every element that names it: the non-permanent
  // buffers held now, and the permanent entries already looked at in this pass, by name.
  std::map<CString, std::shared_ptr<uint8_t[]>> held;
  for (size_t i = 0; i < elements.size(); ++i)
    if (!elements[i].permanent && owned_[i]) held.emplace(elements[i].nomspr, owned_[i]);
  std::map<CString, SprPermanent*> seen;
  for (size_t i = 0; i < elements.size(); ++i) {
    CElementInterface& e = elements[i];
    if (!e.permanent) {
      if (e.sprite != nullptr) continue;
      // A new try at loading it: a picture still missing is reported again.
      e.missingReported = false;
      auto found = held.find(e.nomspr);
      if (found == held.end()) {
        InterfaceBank bank = ReadBank(e.nomspr, [](int64_t size) { return size > 0; });
        if (bank.size <= 0) continue;
        if (bank.buffer) e.sprSize = static_cast<int32_t>(bank.bytes);
        // A damaged file (a thumbnail cut short) leaves the elements that name it without their
        // picture; a file over its cap was reported by its loader.
        if (!bank.buffer && !bank.refused)
          ZorError_Warning("CInterface.ReloadSpr() : imposible de charger le SPR %s",
                           Interface_GetSprPath(e.nomspr).c_str());
        found = held.emplace(e.nomspr, std::move(bank.buffer)).first;
      }
      if (!found->second) continue;
      owned_[i] = found->second;
      e.sprite = owned_[i].get();
      if (e.w == 0) e.SetFirstLoad();
      continue;
    }
    const bool first = e.sprite == nullptr && e.w == 0;
    auto done = seen.find(e.nomspr);
    if (done == seen.end()) {
      bool failed = false;
      done = seen.emplace(e.nomspr, ReloadPermanent(e, failed)).first;
      if (failed) return;
    }
    // The file was measured (and loaded again if it had to be) for the first element naming it.
    const SprPermanent* entry = done->second;
    if (entry == nullptr || !entry->buffer) continue;
    e.sprSize = entry->size;
    e.sprite = entry->buffer.get();
    if (first) e.SetFirstLoad();
  }
  // What the description read has been handed over: from now on each pass measures the files.
  described_.clear();
}

SprPermanent* CInterface::ReloadPermanent(CElementInterface& e, bool& failed) {
  SprPermanent* entry = FindPermanent(e.nomspr);
  // Whether the file, at the size measured, must be loaded again. A file of the same size is the
  // same picture, unless the colour depth changed since it was loaded: its colours were converted
  // for the old one.
  const auto changed = [&](int64_t measured) {
    const int32_t size = ElementSize(measured);
    if (size < 0) return false;
    if (entry != nullptr && entry->refused && size == entry->size) return false;
    const bool loaded = entry != nullptr && entry->buffer != nullptr;
    const int32_t loadedSize = entry != nullptr ? entry->size : e.sprSize;
    const bool sameDepth = entry == nullptr || entry->preparedFor == Spr_LoadingPixelMode();
    return !(size == loadedSize && (loaded || size == 0) && sameDepth);
  };
  // Measured, compared and read on one open.
  InterfaceBank bank = ReadBank(e.nomspr, [&](int64_t size) { return size > 0 && changed(size); });
  const int32_t size = ElementSize(bank.size);
  if (size < 0) {
    if (bank.missing) ZorError_Warning("le fichier SPR %s n'existe pas", e.nomspr.c_str());
    return entry;
  }
  if (!changed(bank.size)) return entry;
  if (entry == nullptr) {
    cache.push_back(std::make_unique<SprPermanent>());
    entry = cache.back().get();
    entry->name = e.nomspr;
  }
  // The old buffer goes once every element that shows it has been moved to the new one (or to
  // none, when the file no longer loads).
  const std::unique_ptr<uint8_t[]> old = std::move(entry->buffer);
  entry->buffer = std::move(bank.buffer);
  e.sprSize = entry->buffer ? static_cast<int32_t>(bank.bytes) : size;
  entry->size = e.sprSize;
  entry->preparedFor = Spr_LoadingPixelMode();
  entry->refused = bank.refused;
  if (old)
    for (CElementInterface& other : elements)
      if (other.sprite == old.get()) other.sprite = entry->buffer.get();
  if (!entry->buffer && !bank.refused) {
    failed = true;
    ZorError_Fatal("CInterface.ReloadSpr() : imposible de charger le SPR permanent %s",
                   Interface_GetSprPath(e.nomspr).c_str());
  }
  return entry;
}

void CInterface::FreeSpr() {
  for (size_t i = 0; i < elements.size(); ++i) {
    CElementInterface& e = elements[i];
    if (e.permanent) continue;
    e.missingReported = false;
    if (e.sprite == nullptr) continue;
    e.sprite = nullptr;
    owned_[i].reset();
  }
}

void CInterface::FreeElementSpr(CElementInterface& element) {
  if (element.permanent) return;
  for (size_t i = 0; i < elements.size(); ++i)
    if (&elements[i] == &element) {
      element.sprite = nullptr;
      element.missingReported = false;
      owned_[i].reset();
    }
}

void CInterface::Display() {
  tooltip = nullptr;
  tooltipHandled = false;
  CMipMapSurface& menu = Element_GetMenuSurface();
  menu.Lock(0);
  ZorSpr_SetSurface(menu);
  for (CElementInterface& e : elements) e.Draw();
  for (CElementInterface& e : elements)
    if (e.displayed && e.bulleFlag && e.pointed) {
      tooltip = &e;
      break;
    }
  if (tooltipsEnabled && !tooltipHandled && tooltip != nullptr) {
    tooltipHandled = true;
    tooltip->AffBulleDelai();
  }
  menu.Unlock();
  ZorDisplay_LockSurface();
  if (CSurface* surface = ZorDisplay_GetSurface()) ZorSpr_SetSurface(*surface);
  ZorDisplay_UnlockSurface();
}

void CInterface::DisplayTexts() {
  for (CElementInterface& e : elements)
    if (e.displayed && e.textFlag) e.AffTexte();
}

CElementInterface* CInterface::GetPointed() {
  const ZorWarpMouse& m = ZorWarp_Mouse();
  CElementInterface* found = nullptr;
  for (CElementInterface& e : elements) {
    if (found != nullptr || !e.displayed || !e.selectable || !e.Hits(m.cursorX, m.cursorY)) {
      e.pointed = false;
      continue;
    }
    e.BecomePointed();
    found = &e;
  }
  return found;
}

void CInterface::PlaySound(const CString& name) {
  const int id = DefName_GetIdName(kDefSons, name.c_str());
  const CString path = ZorFile_GetSfxPath(CString(DefName_ParamText(DefName_GetParamFromId(kDefSons, id, 1))));
  if (!ZorSound_IsSfxLoaded(path)) ZorSound_LoadSfx(path, false, 0, false);
  ZorSound_PlaySfx(path);
}

CElementInterface* CInterface::Click() {
  // A click acts on the release of the button.
  if (ZorWarp_Mouse().leftHeld || !ZorNav_State().clickPending) return nullptr;
  const ZorWarpMouse& m = ZorWarp_Mouse();
  for (CElementInterface& e : elements) {
    if (!e.displayed || !e.clickable) continue;
    if (!e.Hits(m.cursorX, m.cursorY)) {
      e.clicked = false;
      continue;
    }
    e.BeClicked();
    if (!e.link.IsEmpty() && !e.Is("CLICK_TEXT")) {
      CElementInterface* partner = GetElement(e.link);
      if (partner == nullptr) {
        ZorError_Fatal("lien dans sprite %s inconnu : %s", e.nomref.c_str(), e.link.c_str());
        return nullptr;
      }
      e.frame = 2;
      e.selectable = e.clickable = false;
      partner->frame = 0;
      partner->selectable = partner->clickable = true;
    }
    if (!e.soundOnClickUp.IsEmpty()) PlaySound(e.soundOnClickUp);
    return &e;
  }
  return nullptr;
}

CElementInterface* CInterface::Slider() {
  const ZorWarpMouse& m = ZorWarp_Mouse();
  if (!m.leftHeld) return nullptr;
  for (CElementInterface& e : elements) {
    if (!e.displayed || !e.clickable) continue;
    if (!e.Hits(m.cursorX, m.cursorY)) {
      e.clicked = false;
      continue;
    }
    e.BeDragged(m.cursorX, m.cursorY);
    if (!e.soundOnClickDown.IsEmpty()) PlaySound(e.soundOnClickDown);
    return &e;
  }
  return nullptr;
}

void CInterface::ResetClic() {
  for (CElementInterface& e : elements) e.clicked = false;
}

CElementInterface* CInterface::GetElement(const CString& name) {
  for (CElementInterface& e : elements)
    if (e.nomref == name) return &e;
  return nullptr;
}

CElementInterface* CInterface::GetElementSpr(const CString& name) {
  for (CElementInterface& e : elements)
    if (e.nomspr == name) return &e;
  return nullptr;
}
