// Loading the six faces of a view's panorama: from a VXM picture stream, from a JP6 file, or, when
// the named file does not exist, from six TGA files; faces without a picture show a plain colour.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "app/CString.h"
#include "gfx/PixelFormat.h"

class CMipMapSurface;
class CJp6File;

// The faces in the cube's order: 0 front, 1 back, 2 up, 3 down, 4 left, 5 right. A null face is
// left out.
using ZorCubeFaces = std::span<CMipMapSurface* const, 6>;
// Holds at most one JP6 picture object.
using ZorCubeJp6Holder = std::unique_ptr<CJp6File>;

// The fill colour (ARGB) of a face without a picture, and its file-name suffix.
uint32_t ZorCube_FillColour(int face);
const char* ZorCube_Suffix(int face);

// The pixel format face surfaces are made in: the display's, except that a 24-bit display gets
// x8r8g8b8 faces, the texels its warp routines read.
CPixelFormat ZorCube_FacePixelFormat();

// Fills the faces from `path`. A picture that is not the faces' own size is refused with a
// warning; so is a face the JP6 library cannot decode, which gets its fill colour.
void ZorCube_Load(ZorCubeFaces faces, const CString& path);
// A view's picture opened once, for the side of its faces and then its faces: the view driver reads
// both from one open.
struct ZorCubePicture;
struct ZorCubePictureClose {
  void operator()(ZorCubePicture* picture) const;
};
using ZorCubePictureHolder = std::unique_ptr<ZorCubePicture, ZorCubePictureClose>;
// Opens the picture at `path` (a JP6 file's header or a VXM stream's read, a TGA first face's
// header); never null. A picture that does not open is told when its faces are loaded.
ZorCubePictureHolder ZorCube_OpenPicture(const CString& path);
// The side of the square faces the opened picture holds (as ZorCube_LoadPicture reads it: the JP6
// file, the VXM stream's frames, or the first TGA face when the file does not exist); 0 when it
// cannot tell (a file that does not open) or the faces are not 512, 768 or 1024 pixels square.
uint32_t ZorCube_SideOfPicture(const ZorCubePicture& picture);
// ZorCube_Load from the opened picture, which it uses up.
void ZorCube_LoadPicture(ZorCubeFaces faces, ZorCubePicture& picture);
// Replaces the holder's picture object by a new one; false when it cannot be made or the library
// is not the version this program was written for.
bool ZorCube_OpenJp6(ZorCubeJp6Holder* holder);
// Releases the holder's picture object; a null holder is ignored.
void ZorCube_CloseJp6(ZorCubeJp6Holder* holder);
// Decodes the six faces of a JP6 file; false, faces untouched, when the file cannot be opened or
// its faces are not the faces' size.
bool ZorCube_LoadJp6(ZorCubeFaces faces, const CString& path);
