#include "panorama/ZorCube.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <istream>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "gfx/Blit.h"
#include "gfx/Draw2D.h"
#include "gfx/Surface.h"
#include "gfx/TgaFile.h"
#include "media/VxmFramer.h"
#include "media/VxmStream.h"
#include "panorama/Jp6File.h"
#include "platform/Platform.h"

namespace {

constexpr const char* kSuffixes[6] = {"ft", "bk", "up", "dn", "lf", "rt"};
constexpr uint32_t kFillColours[6] = {0xFF000080, 0xFF800000, 0xFF000040, 0xFF008000, 0xFF400040, 0xFF004000};
// A stream holds the faces in the alphabetical order of their suffixes.
constexpr int kStreamOrder[6] = {1, 3, 0, 4, 5, 2};
constexpr int kTgaOrder[6] = {0, 1, 2, 3, 5, 4};

// What a view's picture file holds, by its extension: compared byte for byte, "JP6" in capitals is
// not a JP6 file here.
enum class Picture { kStream, kJp6, kOther };
Picture KindOf(const CString& path) {
  const size_t dot = path.rfind('.');
  const std::string extension =
      dot == std::string::npos ? std::string() : std::string(path.Mid(static_cast<int>(dot) + 1, 3));
  if (extension == "vxm") return Picture::kStream;
  if (extension == "jp6") return Picture::kJp6;
  return Picture::kOther;
}

// The view's picture file, opened once; its reader checks the cap of its kind on the descriptor.
int OpenPicture(const CString& path, const char* caller) {
  return ZorFile_OpenDescriptor(path, std::numeric_limits<uint64_t>::max(), caller);
}

bool LoadJp6(ZorCubeFaces faces, const CString& path, int fd);
bool LoadJp6Faces(ZorCubeFaces faces, const CString& path, ZorCubeJp6Holder& holder);

void FillFace(CMipMapSurface& face, int index) {
  if (face.buffer == nullptr && face.AlignedStart() == nullptr) return;
  ZorDisplay_LockSurfaceEx(&face);
  ClearSurface(face, kFillColours[index]);
  ZorDisplay_UnlockSurfaceEx(&face);
}

// Every face present gets its plain colour.
void FillFaces(ZorCubeFaces faces) {
  for (int i = 0; i < 6; ++i)
    if (faces[static_cast<size_t>(i)] != nullptr) FillFace(*faces[static_cast<size_t>(i)], i);
}

// The stream opened on the view's file.
void LoadStream(ZorCubeFaces faces, const CString& path, CVxmStream& stream) {
  // The stream ends the program when read while closed (the reader refused the file, a size it
  // cannot decode among others) or into a face of another width or a lower height: such a stream
  // is refused here and the view shows plain colours, as faces of another size in other files do.
  const int32_t width = stream.Framer().Width(), height = stream.Framer().Height();
  bool fits = stream.IsOpen();
  if (!fits) ZorMain_QuitIfPending();
  if (!fits) ZorError_Warning("ZorCube_Load() : %s n'est pas un flux VXM lisible.", path.c_str());
  for (const CMipMapSurface* face : faces) {
    if (!fits || face == nullptr || (int64_t{face->width} == width && int64_t{face->height} >= height)) continue;
    ZorError_Warning("ZorCube_Load() : %s fait %dx%d au lieu de %ux%u.", path.c_str(), width, height, face->width,
                     face->height);
    fits = false;
  }
  if (!fits) {
    FillFaces(faces);
    return;
  }
  for (CMipMapSurface* face : faces) ZorDisplay_LockSurfaceEx(face);
  for (int index : kStreamOrder) {
    if (faces[static_cast<size_t>(index)] != nullptr) stream >> *faces[static_cast<size_t>(index)];
    // The reader ends on a frame larger than a face can need (and has said so): the stream is
    // then refused as a whole, and read no further.
    if (!stream.Framer().IsOpen()) break;
  }
  for (CMipMapSurface* face : faces) ZorDisplay_UnlockSurfaceEx(face);
  if (!stream.Framer().IsOpen()) ZorMain_QuitIfPending();
  if (!stream.Framer().IsOpen()) FillFaces(faces);
  stream.Close();
}

// The TGA file of face `index` for a view's path.
CString TgaFaceFile(const CString& path, int index) {
  const size_t slash = path.rfind('\\');
  const CString name = slash == std::string::npos ? path : CString(path.substr(slash + 1));
  return ZorFile_GetWarpPath(name.Mid(0, 2)) + kSuffixes[index] + name.Mid(2, 4) + ".tga";
}

void LoadTgaFaces(ZorCubeFaces faces, const CString& path) {
  FillFaces(faces);
  const CPixelFormat format = ZorCube_FacePixelFormat();
  // A view without its picture shows plain colours: the log names what is missing, the view's
  // file when no face file exists either, otherwise each face file that does not.
  // Each face file is opened once, all before any is read, and the open read is the one counted.
  int missing = 0, wanted = 0;
  std::array<int, 6> opened;
  std::array<bool, 6> absent{};
  opened.fill(-1);
  for (int index : kTgaOrder)
    if (faces[static_cast<size_t>(index)] != nullptr) {
      ++wanted;
      opened[static_cast<size_t>(index)] = ZorFile_OpenTga(TgaFaceFile(path, index));
      // A face refused at its name was told by the open, and is not missing.
      if (opened[static_cast<size_t>(index)] < 0 && ZorFile_IsMissing(errno)) {
        ++missing;
        absent[static_cast<size_t>(index)] = true;
      }
    }
  if (wanted > 0 && missing == wanted)
    ZorError_Warning("ZorCube_Load() : %s n'existe pas (ni ses faces TGA)", path.c_str());
  for (int index : kTgaOrder) {
    if (faces[static_cast<size_t>(index)] == nullptr) continue;
    CMipMapSurface& face = *faces[static_cast<size_t>(index)];
    const uint32_t width = face.width, height = face.height;
    const CString file = TgaFaceFile(path, index);
    if (missing > 0 && missing < wanted && absent[static_cast<size_t>(index)])
      ZorError_Warning("ZorCube_Load() : la face %s n'existe pas", file.c_str());
    if (!ZorFile_LoadTgaDescriptor(opened[static_cast<size_t>(index)], file, face, format)) continue;
    if (face.width != width || face.height != height) {
      // The renderer draws every face at its own size: another picture would be read past.
      ZorError_Warning("ZorCube_Load() : %s fait %ux%u au lieu de %ux%u.", file.c_str(), face.width,
                       face.height, width, height);
      face.Create(width, height, format, 0, 1);
      FillFace(face, index);
    }
  }
}

// Whether a face's rows can take a decoded picture's 4-byte pixels as they are.
bool TakesDecodedRows(const CMipMapSurface& face) {
  const CPixelFormat& f = face.format;
  return (f.flags & CPixelFormat::kRgb) != 0 && f.bitsPerPixel == 32 && f.redMask == 0xFF0000 &&
         f.greenMask == 0xFF00 && f.blueMask == 0xFF && (f.alphaMask == 0 || f.alphaMask == 0xFF000000u) &&
         face.pitch >= 0 && static_cast<uint32_t>(face.pitch) >= face.width;
}

void LogJp6Error(const CJp6File& file, const CString& path) {
  char text[256] = {};
  file.GetErrorText(file.GetLastError(), text, sizeof text);
  if (!file.LastErrorText().empty())
    ZorError_Warning("ZorCube_LoadJp6() : %s : %s (%s)", path.c_str(), text, file.LastErrorText().c_str());
  else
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

struct ZorCubePicture {
  CString path;
  Picture kind = Picture::kOther;
  bool opened = false;  // the file at the path opened; else its TGA faces stand for it
  ZorCubeJp6Holder jp6;  // a JP6 file's reader, its header read when it opened
  std::unique_ptr<CVxmStream> stream;
  int64_t width = 0, height = 0;
};

void ZorCubePictureClose::operator()(ZorCubePicture* picture) const { delete picture; }

ZorCubePictureHolder ZorCube_OpenPicture(const CString& path) {
  ZorCubePictureHolder picture(new ZorCubePicture);
  picture->path = path;
  picture->kind = KindOf(path);
  const int fd = OpenPicture(path, "ZorCube_Load()");
  if (fd < 0) {
    // The first TGA face's header gives the side; the faces are read at the load.
    std::string error;
    const std::unique_ptr<std::istream> in =
        platform::OpenRegularFileInput(ZorFile_NativePath(TgaFaceFile(path, 0)), kTgaMaxFileBytes, error);
    TgaHeader header;
    if (in && ReadTgaHeader(*in, header)) {
      picture->width = header.width;
      picture->height = header.height;
    }
    return picture;
  }
  picture->opened = true;
  switch (picture->kind) {
    case Picture::kJp6:
      if (!ZorCube_OpenJp6(&picture->jp6)) {
        ::close(fd);
        ZorCube_CloseJp6(&picture->jp6);
        break;
      }
      if (picture->jp6->OpenDescriptor(fd)) {
        picture->width = picture->jp6->width;
        picture->height = picture->jp6->height;
      }
      break;
    case Picture::kStream: {
      picture->stream = std::make_unique<CVxmStream>();
      // The stream delivers the faces' depth: a 24-bit display has 32-bit faces.
      const int32_t display = ZorDisplay_GetBitsPerPixel();
      picture->stream->Open(fd, path, display == 24 ? 32 : display, false);
      picture->width = picture->stream->Framer().Width();
      picture->height = picture->stream->Framer().Height();
      break;
    }
    case Picture::kOther: ::close(fd); break;
  }
  return picture;
}

uint32_t ZorCube_SideOfPicture(const ZorCubePicture& picture) {
  // Only the sides a texture-size setting can ask for.
  const int64_t width = picture.width, height = picture.height;
  if (width != height || (width != 512 && width != 768 && width != 1024)) return 0;
  return static_cast<uint32_t>(width);
}

void ZorCube_LoadPicture(ZorCubeFaces faces, ZorCubePicture& picture) {
  // The view's picture was opened once, and that open is what is read: without one, its TGA faces.
  if (!picture.opened) {
    LoadTgaFaces(faces, picture.path);
    return;
  }
  switch (picture.kind) {
    case Picture::kStream: LoadStream(faces, picture.path, *picture.stream); break;
    case Picture::kJp6: LoadJp6Faces(faces, picture.path, picture.jp6); break;
    case Picture::kOther: break;
  }
}

void ZorCube_Load(ZorCubeFaces faces, const CString& path) { ZorCube_LoadPicture(faces, *ZorCube_OpenPicture(path)); }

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
  const int fd = OpenPicture(path, "ZorCube_LoadJp6()");
  // Anything else at the name was told by the open.
  if (fd < 0 && ZorFile_IsMissing(errno))
    ZorError_Warning("ZorCube_LoadJp6() : %s refuse : %s", path.c_str(), std::strerror(errno));
  if (fd < 0) return false;
  return LoadJp6(faces, path, fd);
}

namespace {

bool LoadJp6(ZorCubeFaces faces, const CString& path, int fd) {
  ZorCubeJp6Holder holder;
  if (!ZorCube_OpenJp6(&holder)) {
    if (fd >= 0) ::close(fd);
    ZorCube_CloseJp6(&holder);
  } else {
    holder->OpenDescriptor(fd);
  }
  return LoadJp6Faces(faces, path, holder);
}

// The faces of the JP6 file that `holder` opened (none: the library was refused).
bool LoadJp6Faces(ZorCubeFaces faces, const CString& path, ZorCubeJp6Holder& holder) {
  if (holder == nullptr) {
    ZorError_Warning("ZorCube_LoadJp6() : %s : bibliotheque JP6 refusee", path.c_str());
    return false;
  }
  CJp6File& file = *holder;
  if (file.File() == nullptr) {
    ZorMain_QuitIfPending();
    if (!file.OpenFailure().empty())
      ZorError_Warning("ZorCube_LoadJp6() : %s refuse : %s", path.c_str(), file.OpenFailure().c_str());
    else if (file.width > kJp6MaxFaceSide || file.height > kJp6MaxFaceSide)
      ZorError_Warning("ZorCube_LoadJp6() : %s refuse : faces de %dx%d, au plus %d de cote.", path.c_str(), file.width,
                       file.height, kJp6MaxFaceSide);
    else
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
  file.swapRB = true;
  file.bottomUp = false;
  // 32-bit faces with 8-bit channels take the decoded rows straight; any other format goes
  // through one 24-bit scratch picture, converted.
  CMipMapSurface scratch;
  for (int i = 0; i < 6; ++i) {
    if (faces[static_cast<size_t>(i)] == nullptr) {
      file.SkipFace();
      continue;
    }
    CMipMapSurface& face = *faces[static_cast<size_t>(i)];
    bool decoded = false;
    if (TakesDecodedRows(face)) {
      ZorDisplay_LockSurfaceEx(&face);
      // A face without an alpha mask gets 0 in its fourth byte, as the conversion gives it.
      const uint8_t fourth = face.format.alphaMask != 0 ? 0xFF : 0;
      decoded = face.buffer != nullptr && file.ReadFaceInto(face.buffer, static_cast<int32_t>(face.RowBytes()), fourth);
      ZorDisplay_UnlockSurfaceEx(&face);
    } else {
      if (scratch.AlignedStart() == nullptr) {
        scratch.Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), CPixelFormat(PixelFormatId::R8G8B8), 0, 1);
      }
      {
        CSurfaceLock lock(scratch, CSurfaceLock::kWrite);
        decoded = lock.Ok() && file.ReadFace(scratch.buffer);
      }
      if (decoded) {
        ZorDisplay_LockSurfaceEx(&face);
        BlitSurface(face, scratch);
        ZorDisplay_UnlockSurfaceEx(&face);
      }
    }
    if (!decoded) {
      // A face stopped by a quit request ends the load as the quit, the faces after it not tried.
      ZorMain_QuitIfPending();
      // Never show a part-decoded face or what the scratch held before: the face gets its plain
      // colour, and the faces after it are still read.
      LogJp6Error(file, path);
      FillFace(face, i);
      // Unless the file's read failed: the disc is not asked again, and the faces after it get
      // their plain colour too.
      if (file.ReadFailure() != 0) {
        for (int rest = i + 1; rest < 6; ++rest)
          if (faces[static_cast<size_t>(rest)] != nullptr) FillFace(*faces[static_cast<size_t>(rest)], rest);
        break;
      }
    }
  }
  ZorCube_CloseJp6(&holder);
  return true;
}

}  // namespace
