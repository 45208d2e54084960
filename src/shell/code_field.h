#pragma once
// Access codes and user codes are shown as "*" unless the settings show codes
// in clear; every code field of the program goes through here.
class QLineEdit;

namespace norvane {

// Masks the field with "*" (the characters stay what was typed), or shows it
// in clear.
void SetCodeMasking(QLineEdit* edit, bool showInClear);

}  // namespace norvane
