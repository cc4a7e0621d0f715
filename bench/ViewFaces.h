// A view's six faces for a benchmark of loading them: a folder of its own holding
// Datas/warp/PB0001.jp6, entered as the program's folder, with the screen in 32 bits as a desktop
// gives; the working folder, the screen's format and the folder are put back at the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "app/DirectDrawWindow.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "gfx/Surface.h"
#include "panorama/ZorCube.h"

namespace benchsupport {

class ViewFaces {
 public:
  ViewFaces(const char* folderName, int32_t side)
      : previous_(std::filesystem::current_path()),
        folder_(std::filesystem::temp_directory_path() / folderName),
        screen_(ZorDisplay_GetWindow().Screen()),
        previousFormat_(screen_.format),
        side_(side) {
    std::filesystem::create_directories(folder_ / "Datas" / "warp");
  }
  ~ViewFaces() {
    screen_.format = previousFormat_;
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }
  ViewFaces(const ViewFaces&) = delete;
  ViewFaces& operator=(const ViewFaces&) = delete;

  // Where the caller puts the view's file before Enter().
  std::filesystem::path File() const { return folder_ / "Datas" / "warp" / "PB0001.jp6"; }

  // Makes the folder the program's and the faces ready to load; the path to load them from.
  CString Enter() {
    std::filesystem::current_path(folder_);
    screen_.format = CPixelFormat(PixelFormatId::X8R8G8B8);
    for (size_t f = 0; f < 6; ++f) {
      faces_[f].Create(side_, side_, ZorCube_FacePixelFormat(), 0, 1);
      pointers_[f] = &faces_[f];
    }
    return ZorFile_GetWarpPath("PB0001.jp6");
  }

  const std::array<CMipMapSurface*, 6>& Faces() const { return pointers_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path folder_;
  CDirectDrawSurface& screen_;
  CPixelFormat previousFormat_;
  int32_t side_;
  std::array<CMipMapSurface, 6> faces_;
  std::array<CMipMapSurface*, 6> pointers_{};
};

}  // namespace benchsupport
