/*
 * Keeps one process-wide registry of display drivers, the selected driver's DirectDraw object and
 * modes, and its Direct3D interface and devices, which the static methods read and change. Drivers
 * are listed first, since selection looks its record up in that list; selecting then releases the
 * former objects, creates the new one, reads its modes and queries Direct3D from it. A release
 * drops the objects but leaves the lists and the selection in place. The installed version is held
 * apart and probed during static initialisation.
 */
#include "app/DirectDraw.h"

#include "app/CException.h"
#include "app/DirectDrawSurface.h"
#include "app/DirectDrawWindow.h"

namespace dd = platform::dd;
using HRESULT = dd::HRESULT;

namespace {

struct Registry {
  CDirectDraw::DriverList drivers;
  bool enumerated = false;
  // An index into drivers, so it has a meaning just as long as that list is unchanged; GetDriver
  // checks its range before use.
  std::optional<size_t> selected;
  std::shared_ptr<dd::DirectDraw> object;
  std::vector<CDisplayMode> modes;
  std::shared_ptr<dd::Direct3D> direct3D;
  std::vector<CDirect3DDevice> devices;
};

// Built on first use, so the order in which static objects are initialised does not matter to
// callers.
Registry& Reg() {
  static Registry registry;
  return registry;
}

void Enumerate() {
  Registry& reg = Reg();
  reg.drivers.clear();
  dd::DirectDrawEnumerate(
      [&](const dd::Guid* guid, const std::string& description, const std::string& name) {
        std::shared_ptr<dd::DirectDraw> probe;
        // Returning true goes on to the next driver, so one that cannot be created loses just its
        // own entry.
        if (dd::Failed(dd::DirectDrawCreate(guid, &probe))) return true;  // skipped
        CDirectDrawDriver record;
        // A null GUID leaves the optional empty, and Driver turns that back into a null pointer
        // for the creation call.
        if (guid) record.guid = *guid;
        record.description = description;
        record.name = name;
        probe->GetCaps(&record.hardware, &record.emulation);
        reg.drivers.push_back(std::move(record));
        return true;
      },
      dd::DDENUM_ATTACHEDSECONDARYDEVICES | dd::DDENUM_DETACHEDSECONDARYDEVICES |
          dd::DDENUM_NONDISPLAYDEVICES);
  reg.enumerated = true;
}

// Found before the program starts, as the version test of the start-up needs it.
struct Version {
  uint32_t version = 0, platformId = 0;
  Version() { dd::InstalledVersion(&version, &platformId); }
};
Version& InstalledVersion() {
  static Version version;
  return version;
}
// Binding this reference runs the probe during static initialisation; it names the same object
// that ProbeDirectXVersionAgain overwrites.
[[maybe_unused]] const Version& kVersionAtStart = InstalledVersion();

}  // namespace

CDirectDraw::DriverList::const_iterator CDirectDraw::DriverBegin() {
  if (!Reg().enumerated) Enumerate();
  return Reg().drivers.cbegin();
}

// Does not enumerate by itself, so DriverBegin has to be called first, as the opening of an
// iterator loop does.
CDirectDraw::DriverList::const_iterator CDirectDraw::DriverEnd() { return Reg().drivers.cend(); }

void CDirectDraw::ForgetDrivers() {
  DirectXRelease();
  Reg().selected.reset();
  Reg().drivers.clear();
  Reg().modes.clear();
  Reg().enumerated = false;
}

void CDirectDraw::Driver(const CDirectDrawDriver& record) {
  DirectXRelease();
  Registry& reg = Reg();
  // The record may be a copy: select the list's own entry.
  reg.selected.reset();
  // GUID and name must both match, and the last match wins. Without a match the selection stays
  // empty, while the object is still created from the record's GUID.
  for (size_t i = 0; i < reg.drivers.size(); ++i)
    if (reg.drivers[i].guid == record.guid && reg.drivers[i].name == record.name) reg.selected = i;
  // Created in a local, so a failure throws while the registry's object is still empty from the
  // release above.
  std::shared_ptr<dd::DirectDraw> object;
  const HRESULT hr = dd::DirectDrawCreate(record.guid ? &*record.guid : nullptr, &object);
  if (dd::Failed(hr)) ThrowDirectDrawError("CDirectDraw::Driver", hr);
  reg.object = std::move(object);
  reg.modes.clear();
  reg.object->EnumDisplayModes(dd::DDEDM_REFRESHRATES | dd::DDEDM_STANDARDVGAMODES,
                               [&](const dd::SurfaceDesc& desc) {
                                 reg.modes.push_back({static_cast<int32_t>(desc.width),
                                                      static_cast<int32_t>(desc.height),
                                                      PixelFormatFromDD(desc.pixelFormat)});
                                 return true;
                               });
  // Comes last because it queries the interface from the object stored above and throws without
  // one.
  CDirect3D::Initialize();
}

const CDirectDrawDriver* CDirectDraw::GetDriver() {
  const Registry& reg = Reg();
  return reg.selected && *reg.selected < reg.drivers.size() ? &reg.drivers[*reg.selected] : nullptr;
}

dd::DirectDraw* CDirectDraw::Object() { return Reg().object.get(); }

const std::vector<CDisplayMode>& CDirectDraw::Modes() { return Reg().modes; }

void CDirect3D::Initialize() {
  Registry& reg = Reg();
  if (!reg.object) ThrowDirectDrawError("CDirect3D::Initialize", dd::DDERR_INVALIDOBJECT);
  std::shared_ptr<dd::Direct3D> d3d;
  const HRESULT hr = reg.object->QueryDirect3D(&d3d);
  if (dd::Failed(hr)) ThrowDirectDrawError("CDirect3D::Initialize", hr);
  reg.direct3D = std::move(d3d);
  reg.devices.clear();
  reg.direct3D->EnumDevices([&](const dd::Guid* guid, const std::string& description,
                                const std::string& name, const dd::DeviceDesc3D* hw,
                                const dd::DeviceDesc3D* sw) {
    // A device without its GUID or descriptions, or the null device, ends the list.
    if (!guid || !hw || !sw || *guid == dd::kNullDeviceGuid) return false;
    reg.devices.push_back({*guid, description, name, *hw, *sw});
    return true;
  });
}

const std::vector<CDirect3DDevice>& CDirect3D::Devices() { return Reg().devices; }
const CDirect3DDevice* CDirect3D::GetSelectedDevice() { return nullptr; }
bool CDirect3D::HasInterface() { return Reg().direct3D != nullptr; }
void CDirect3D::ReleaseViewport() {}
void CDirect3D::ReleaseDevice() {}
void CDirect3D::Release() { Reg().direct3D.reset(); }

// The window's surfaces go before the DirectDraw object that made them. A second call finds
// nothing left to release.
void DirectXRelease() {
  CDirect3D::ReleaseViewport();
  CDirect3D::ReleaseDevice();
  if (CDirectDrawWindow* window = CDirectDrawWindow::Current()) window->Close();
  CDirect3D::Release();
  Reg().object.reset();
}

void GetDXVersion(uint32_t* version, uint32_t* platformId) {
  if (version) *version = InstalledVersion().version;
  if (platformId) *platformId = InstalledVersion().platformId;
}

uint32_t DirectXVersion() { return InstalledVersion().version; }

void ProbeDirectXVersionAgain() { InstalledVersion() = Version(); }
