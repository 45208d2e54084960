#pragma once
// The verbs of norvane-cli, one function each, grouped in files by subject.
#include <string>

#include "cli/cli.h"

namespace norvane::cli {

// System files (file_verbs.cpp).
int VerbNew(Context& ctx);
int VerbInfo(Context& ctx);

// Editing a system file as the configuration page does (edit_verbs.cpp).
int VerbEdit(Context& ctx);

// The fields of the property sheets by their ids (field_verbs.cpp).
int VerbGet(Context& ctx);
int VerbSet(Context& ctx);
int VerbFields(Context& ctx);

// An expander on a serial port (link_verbs.cpp).
int VerbIdentity(Context& ctx);
int VerbDump(Context& ctx);

// Operations on the hardware (ops_verbs.cpp).
int VerbProgram(Context& ctx);
int VerbRead(Context& ctx);

// The system file against the network (verify_verbs.cpp).
int VerbVerify(Context& ctx);

// The configuration report (report_verbs.cpp). A PDF needs Qt's text layout:
// the program registers its writer at start when it is built with Qt.
int VerbReport(Context& ctx);
using PdfWriter = bool (*)(const std::string& html, const std::string& path, std::string* error);
void SetPdfWriter(PdfWriter writer);

// Clearing, restart, child and system devices (ops_devices_verbs.cpp).
int VerbClear(Context& ctx);
int VerbRestart(Context& ctx);
int VerbProgramDevice(Context& ctx);
int VerbDeleteDevice(Context& ctx);
int VerbProgramSystemDevice(Context& ctx);
int VerbDeleteSystemDevice(Context& ctx);

// Control commands and the radio control panel (ops_control_verbs.cpp).
int VerbControl(Context& ctx);
int VerbExportPanel(Context& ctx);
int VerbImportPanel(Context& ctx);

// The event log of the connected expander (events_verb.cpp).
int VerbEvents(Context& ctx);

// The partition state, the actuator groups and a partition's device states (state_verb.cpp).
int VerbState(Context& ctx);
// The commissioning report of the signal-level history (rssi_report_verb.cpp).
int VerbRssiReport(Context& ctx);

}  // namespace norvane::cli
