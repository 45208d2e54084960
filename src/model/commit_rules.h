#pragma once
// The rules every commit of a sheet passes, whoever edited the working copy:
// the property sheets on OK, "norvane-cli set", and any other front. Each
// check compares the working copy with the state before editing and judges
// only what changed, so a file that already holds an odd value still opens
// and commits as long as that value is left alone. A refusal carries the
// text and caption the front shows; nothing is committed after one.
//
// Questions (a Yes/No a page asks when a value is switched on) are listed by
// CommitQuestions so that a front without pages can ask them through its
// MessagePort before committing.
#include <string>
#include <string_view>
#include <vector>

#include "model/edit_session.h"
#include "model/sheet_rules.h"

namespace norvane {

// Expander n's sheet: the expander is present; the report interval stays
// within the parent's supervision of its children and the children's within
// this expander's; the coordinator gets no report interval and no links to its
// own relays as "КР"; a newly enabled fire attention on a ЛОДМ needs two fire
// detectors; a changed user keeps a partition; names hold no control characters.
Refusal CheckExpanderCommit(const EditSession& s, int n);

// The sheet of device a on expander n: the expander is present, the device is
// no copy of a global device (edited in the coordinator's slot), its
// supervision is longer than two intervals, a МОЛТ's loop type changes only
// on a ЛОДМ.
Refusal CheckDeviceCommit(const EditSession& s, int n, int a);

// Why the sheet of device a on expander n does not open (empty text: it opens).
Refusal DeviceSheetRefusal(const SystemConfig& sys, int n, int a);

// The system sheet: a channel of one of the two bands, no reserved system
// code, panel partitions 1..254 not shared by two coded global partitions,
// a line-control address that is assigned.
Refusal CheckSystemCommit(const EditSession& s);

// A name or comment: no control characters (they would break the lines of
// the reports and the protocol file).
Refusal CheckNameText(std::string_view utf8);

// The system codes no system may use: the cleared expander's code and the
// all-zero / all-one patterns.
bool IsReservedSystemCode(std::uint16_t code);

// True when a slot or block field is one the pages of a device of this type
// and variant show. Bits that two kinds name with different lists (the
// interval of the fast actuators, the key fob's and the keypad's supervision,
// the ЛУРК-Р2 and Гулен-Р bits of type 11) belong to the kind whose page
// shows them; the other name is refused for that device.
bool DeviceOwnsField(const Field& f, int type, int variant);

struct CommitQuestion {
  std::string text;
  std::string caption;
};
// The questions the pages ask for the values switched on in this edit of
// expander n's sheet (n < 0: none), device (n, a) (a < 1: none) and the
// system sheet (system true).
std::vector<CommitQuestion> CommitQuestions(const EditSession& s, int n, int a, bool system);

}  // namespace norvane
