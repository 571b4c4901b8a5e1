#pragma once

// The widgets' side of the remembered input controls: their kind by class name, their value as
// a plain value, and a stored value put back into them.

#include "settings/WindowSettings.h"

class QObject;
class QWidget;

namespace qpt {

// The kind of a control by its exact class name.
ControlKind controlKindOf(const QObject* control);

// What a control of that kind holds.
ControlValue controlValue(const QWidget* control, ControlKind kind);

// Decodes a stored value for a control of that kind and puts it in. Raises the decoding errors
// of the kind and leaves the control as it was. Setting a date ticks an optional date's check box.
void restoreControlValue(QWidget* control, ControlKind kind, std::string_view stored);

}  // namespace qpt
