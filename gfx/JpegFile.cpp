#include "gfx/JpegFile.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "gfx/Surface.h"
#include "platform/Jpeg.h"
#include "platform/Platform.h"

namespace {

// libjpeg's error manager with a way back: errors jump out of the decoder instead of ending the
// program, and messages go to the game's log.
struct ErrorManager {
  jpeg_error_mgr standard;
  std::jmp_buf back;
  const char* path;
  std::FILE* file;
  bool truncated;
};

// The decoder ran out of data because a read of the file failed, not at the file's end: the file
// is told unreadable with the system's cause (which the failed read just left in errno), and the
// decode stops there, since what it would say next only follows from the missing bytes. A read
// that a quit request stopped is the quit's to tell.
void StopIfReadFailed(j_common_ptr info, int cause) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  const int code = info->err->msg_code;
  if ((code != JERR_INPUT_EMPTY && code != JWRN_JPEG_EOF) || !std::ferror(err->file)) return;
  if (cause != ECANCELED)
    ZorError_Warning("LoadJpegToSurface() : fichier %s illisible : %s.", err->path, std::strerror(cause != 0 ? cause : EIO));
  std::longjmp(err->back, 1);
}

void OnError(j_common_ptr info) {
  StopIfReadFailed(info, errno);
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  if (platform::IsJpegRefusal(info->err->msg_code))
    ZorError_Warning("LoadJpegToSurface() : fichier %s refuse (%s).", err->path, text);
  else
    ZorError_Warning("LoadJpegToSurface() : fichier %s corrompu (%s).", err->path, text);
  std::longjmp(err->back, 1);
}

void OnMessage(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace messages
  StopIfReadFailed(info, errno);
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  // A picture whose data ends early is not loaded; other warnings are only reported. The decoder
  // repeats its warnings: each kind is reported once.
  const bool end = info->err->msg_code == JWRN_JPEG_EOF;
  const bool first = end ? !err->truncated : info->err->num_warnings == 0;
  if (end) err->truncated = true;
  if (!end) ++info->err->num_warnings;
  if (first) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    ZorError_Warning("LoadJpegToSurface() : fichier %s : %s.", err->path, text);
  }
}

// Kept free of objects with destructors: the error exit jumps back into it.
bool Decode(std::FILE* file, const char* path, CSurface& surface) {
  jpeg_decompress_struct info;
  ErrorManager err;
  info.err = jpeg_std_error(&err.standard);
  err.standard.error_exit = OnError;
  err.standard.emit_message = OnMessage;
  err.path = path;
  err.file = file;
  err.truncated = false;
  if (setjmp(err.back) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  // The limits every JPEG read is held to: memory, size, scans, a quit request.
  platform::LimitJpegDecode(info, kJpegPictureMaxSide);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  platform::CheckJpegPicture(info);
  info.out_color_space = JCS_RGB;
  info.dct_method = JDCT_IFAST;
  info.quantize_colors = FALSE;
  jpeg_calc_output_dimensions(&info);
  jpeg_start_decompress(&info);
  const JDIMENSION width = info.output_width;
  const JDIMENSION height = info.output_height;
  const uint32_t firstRow = height < surface.height ? (surface.height - height) / 2 : 0;
  const size_t keepBytes = size_t{std::min<uint32_t>(width, surface.width)} * 3;
  // Rows are decoded straight into the surface when the picture fits in width; otherwise through
  // a row of the decoder's own pool, freed with it.
  JSAMPARRAY scratch = nullptr;
  if (width > surface.width) {
    scratch = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                        width * 3, 1);
  }
  while (info.output_scanline < height) {
    const uint32_t row = firstRow + info.output_scanline;
    if (row >= surface.height) break;  // the rest lies below the surface
    JSAMPROW target = surface.Row(static_cast<int32_t>(row));
    JSAMPROW into = scratch != nullptr ? scratch[0] : target;
    if (jpeg_read_scanlines(&info, &into, 1) != 1) break;
    if (scratch != nullptr) std::memcpy(target, scratch[0], keepBytes);
  }
  const bool complete = !err.truncated;
  // Destroyed without finishing, as the rest of the file is of no use here.
  jpeg_destroy_decompress(&info);
  return complete;
}

}  // namespace

bool LoadJpegFileToSurface(std::FILE* file, const char* name, CSurface& surface) {
  if (file == nullptr || surface.format.bitsPerPixel != 24) return false;
  CSurfaceLock lock(surface, CSurfaceLock::kWrite);
  return lock.Ok() && Decode(file, name, surface);
}

bool LoadJpegToSurface(const std::string& path, CSurface& surface) {
  std::string error;
  errno = 0;
  const int fd = platform::OpenRegularFile(path, kJpegMaxFileBytes, error);
  std::FILE* file = fd >= 0 ? platform::StreamOnDescriptor(fd) : nullptr;
  if (file == nullptr) {
    // The stream closed the descriptor it could not hold.
    if (fd >= 0) error = std::strerror(errno);
    // A missing file is the caller's to report; any other refusal (a file over the cap) is said.
    if (!ZorFile_IsMissing(errno)) ZorError_Warning("LoadJpegToSurface() : fichier %s refuse : %s.", path.c_str(), error.c_str());
    return false;
  }
  const bool ok = LoadJpegFileToSurface(file, path.c_str(), surface);
  std::fclose(file);
  return ok;
}
