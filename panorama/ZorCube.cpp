#include "panorama/ZorCube.h"

#include <new>
#include <string>

#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "gfx/Blit.h"
#include "gfx/Draw2D.h"
#include "gfx/Surface.h"
#include "media/VxmStream.h"
#include "panorama/Jp6File.h"

namespace {

constexpr const char* kSuffixes[6] = {"ft", "bk", "up", "dn", "lf", "rt"};
constexpr uint32_t kFillColours[6] = {0xFF000080, 0xFF800000, 0xFF000040, 0xFF008000, 0xFF400040, 0xFF004000};
// A stream holds the faces in the alphabetical order of their suffixes.
constexpr int kStreamOrder[6] = {1, 3, 0, 4, 5, 2};
constexpr int kTgaOrder[6] = {0, 1, 2, 3, 5, 4};

void FillFace(CMipMapSurface& face, int index) {
  if (face.buffer == nullptr && face.AlignedStart() == nullptr) return;
  ZorDisplay_LockSurfaceEx(&face);
  ClearSurface(face, kFillColours[index]);
  ZorDisplay_UnlockSurfaceEx(&face);
}

void LoadStream(ZorCubeFaces faces, const CString& path) {
  CVxmStream stream;
  stream.Open(path, ZorDisplay_GetBitsPerPixel(), false);
  for (CMipMapSurface* face : faces) ZorDisplay_LockSurfaceEx(face);
  for (int index : kStreamOrder) {
    if (faces[static_cast<size_t>(index)] != nullptr) stream >> *faces[static_cast<size_t>(index)];
  }
  for (CMipMapSurface* face : faces) ZorDisplay_UnlockSurfaceEx(face);
  stream.Close();
}

void LoadTgaFaces(ZorCubeFaces faces, const CString& path) {
  for (int i = 0; i < 6; ++i) {
    if (faces[static_cast<size_t>(i)] != nullptr) FillFace(*faces[static_cast<size_t>(i)], i);
  }
  const size_t slash = path.rfind('\\');
  const CString name = slash == std::string::npos ? path : CString(path.substr(slash + 1));
  const CString folder = ZorFile_GetWarpPath(name.Mid(0, 2));
  const CString rest = name.Mid(2, 4);
  const CPixelFormat format = ZorCube_FacePixelFormat();
  for (int index : kTgaOrder) {
    if (faces[static_cast<size_t>(index)] == nullptr) continue;
    CMipMapSurface& face = *faces[static_cast<size_t>(index)];
    const uint32_t width = face.width, height = face.height;
    const CString file = folder + kSuffixes[index] + rest + ".tga";
    if (!ZorFile_LoadTgaFile(file, face, format)) continue;
    if (face.width != width || face.height != height) {
      // The renderer draws every face at its own size: another picture would be read past.
      ZorError_Warning("ZorCube_Load() : %s fait %ux%u au lieu de %ux%u.", file.c_str(), face.width,
                       face.height, width, height);
      face.Create(width, height, format, 0, 1);
      FillFace(face, index);
    }
  }
}

void LogJp6Error(const CJp6File& file, const CString& path) {
  char text[256] = {};
  file.GetErrorText(file.GetLastError(), text, sizeof text);
  ZorError_Warning("ZorCube_LoadJp6() : %s : %s", path.c_str(), text);
}

}  // namespace

uint32_t ZorCube_FillColour(int face) { return face >= 0 && face < 6 ? kFillColours[face] : 0; }

const char* ZorCube_Suffix(int face) { return face >= 0 && face < 6 ? kSuffixes[face] : ""; }

CPixelFormat ZorCube_FacePixelFormat() {
  const CPixelFormat display = ZorDisplay_GetPixelFormat();
  if (display.bitsPerPixel == 24) return CPixelFormat(PixelFormatId::X8R8G8B8);
  return display;
}

void ZorCube_Load(ZorCubeFaces faces, const CString& path) {
  const size_t dot = path.rfind('.');
  const CString extension = dot == std::string::npos ? CString() : path.Mid(static_cast<int>(dot) + 1, 3);
  if (ZorFile_Exists(path)) {
    // Compared byte for byte: "JP6" in capitals is not a JP6 file here.
    if (static_cast<const std::string&>(extension) == "vxm") {
      LoadStream(faces, path);
    } else if (static_cast<const std::string&>(extension) == "jp6") {
      ZorCube_LoadJp6(faces, path);
    }
    return;
  }
  LoadTgaFaces(faces, path);
}

bool ZorCube_OpenJp6(ZorCubeJp6Holder* holder) {
  if (holder == nullptr) return false;
  ZorCube_CloseJp6(holder);
  holder->reset(new (std::nothrow) CJp6File());
  if (*holder == nullptr) return false;
  return (*holder)->CheckVersion("v2.00.00");
}

void ZorCube_CloseJp6(ZorCubeJp6Holder* holder) {
  if (holder != nullptr) holder->reset();
}

bool ZorCube_LoadJp6(ZorCubeFaces faces, const CString& path) {
  ZorCubeJp6Holder holder;
  if (!ZorCube_OpenJp6(&holder)) {
    ZorError_Warning("ZorCube_LoadJp6() : %s : bibliotheque JP6 refusee", path.c_str());
    ZorCube_CloseJp6(&holder);
    return false;
  }
  CJp6File& file = *holder;
  if (!file.Open(ZorFile_NativePath(path).c_str())) {
    LogJp6Error(file, path);
    ZorCube_CloseJp6(&holder);
    return false;
  }
  const int32_t width = file.width, height = file.height;
  for (const CMipMapSurface* face : faces) {
    if (face != nullptr && (static_cast<int64_t>(face->width) != width || static_cast<int64_t>(face->height) != height)) {
      ZorError_Warning("ZorCube_LoadJp6() : %s fait %dx%d au lieu de %ux%u.", path.c_str(), width, height,
                       face->width, face->height);
      ZorCube_CloseJp6(&holder);
      return false;
    }
  }
  CMipMapSurface scratch;
  scratch.Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), CPixelFormat(PixelFormatId::R8G8B8), 0, 1);
  file.swapRB = true;
  file.bottomUp = false;
  for (int i = 0; i < 6; ++i) {
    if (faces[static_cast<size_t>(i)] == nullptr) continue;
    CMipMapSurface& face = *faces[static_cast<size_t>(i)];
    bool decoded = false;
    {
      CSurfaceLock lock(scratch, CSurfaceLock::kWrite);
      decoded = lock.Ok() && file.ReadFace(scratch.buffer);
    }
    if (!decoded) {
      // Never show what the scratch held before: the face gets its plain colour.
      LogJp6Error(file, path);
      FillFace(face, i);
      continue;
    }
    ZorDisplay_LockSurfaceEx(&face);
    BlitSurface(face, scratch);
    ZorDisplay_UnlockSurfaceEx(&face);
  }
  ZorCube_CloseJp6(&holder);
  return true;
}
