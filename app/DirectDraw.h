// The engine's registry of display objects: the list of display drivers with their capabilities,
// the selected driver (its DirectDraw object and its display modes), its Direct3D interface and
// device list, the release of them all, and the installed DirectX version.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/PixelFormat.h"
#include "platform/DirectDraw.h"

struct CDirectDrawDriver {
  std::optional<platform::dd::Guid> guid;  // none for the primary display driver
  std::string description;
  std::string name;  // "display" for the primary display device
  platform::dd::Caps hardware;
  platform::dd::Caps emulation;
};

struct CDisplayMode {
  int32_t width = 0;
  int32_t height = 0;
  CPixelFormat format;
};

class CDirectDraw {
 public:
  using DriverList = std::vector<CDirectDrawDriver>;
  // The driver list, enumerated on the first call and kept (drivers that cannot be created are
  // left out).
  static DriverList::const_iterator DriverBegin();
  static DriverList::const_iterator DriverEnd();
  // Releases every display object, selects the driver, creates its DirectDraw object, lists its
  // display modes and initialises Direct3D. Throws Taldrin::CDirectDrawException
  // ("CDirectDraw::Driver").
  static void Driver(const CDirectDrawDriver& record);
  // The selected driver's record (null before a selection).
  static const CDirectDrawDriver* GetDriver();
  // The selected driver's DirectDraw object (null before a selection and after release).
  static platform::dd::DirectDraw* Object();
  // The selected driver's display modes, in enumeration order (once per refresh rate).
  static const std::vector<CDisplayMode>& Modes();
  // Forgets the driver list so that the next DriverBegin enumerates again (tests).
  static void ForgetDrivers();
};

struct CDirect3DDevice {
  platform::dd::Guid guid{};
  std::string description;
  std::string name;
  platform::dd::DeviceDesc3D hardware;
  platform::dd::DeviceDesc3D software;
};

// Direct3D is only required to be there: its devices are listed, none is ever selected, so every
// window is a plain 2D one.
class CDirect3D {
 public:
  // Queries the selected driver's Direct3D interface (throws "CDirect3D::Initialize") and lists
  // its devices up to the null device.
  static void Initialize();
  static const std::vector<CDirect3DDevice>& Devices();
  static const CDirect3DDevice* GetSelectedDevice();  // always null
  static bool HasInterface();
  static void ReleaseViewport();
  static void ReleaseDevice();
  // Releases the interface and clears the selected device.
  static void Release();
};

// Releases the Direct3D viewport and device, the current window's surfaces, the Direct3D
// interface and the DirectDraw object, in that order.
void DirectXRelease();

// The installed DirectX version (0x700 here) and platform (2), as found before the program starts.
void GetDXVersion(uint32_t* version, uint32_t* platformId);
uint32_t DirectXVersion();
// Runs the version probe again (tests that change the simulated machine).
void ProbeDirectXVersionAgain();
