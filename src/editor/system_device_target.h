#pragma once
// What a system-device page edits: the system device in slot `slot` (0..7) of
// the sheet's working copy. The pages' binders take their bytes from here
// (the device's blocks, or one user phone record of a GSM modem).
#include <cstdint>
#include <span>

#include "model/edit_session.h"
#include "model/fields.h"
#include "model/system_device_fields.h"

namespace norvane {

struct SystemDeviceTarget {
  int slot = 0;
  int kind = -1;  // class | subtype << 5
  EditSession* session = nullptr;

  SystemConfig& copy() const { return session->copy(); }
  // The bytes of the device's blocks (Scope::SystemDevice) or of user phone
  // record `item` (Scope::GsmPhone) in the working copy; empty for other scopes.
  std::span<std::uint8_t> Bytes(Scope scope, int item = 0) const {
    if (scope == Scope::SystemDevice) return SystemDeviceBytes(session->copy(), slot);
    if (scope == Scope::GsmPhone) return GsmPhoneBytes(session->copy(), slot, item);
    return {};
  }
};

}  // namespace norvane
