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

// Today at midnight, the date a new picker shows.
DateTimeParts todayParts();

// What a control of that kind holds once given value: the texts as the widgets keep them (a
// single-line edit keeps its first 32767 characters; a memo's line breaks become CR LF). Makes no
// widget, so a page not built yet holds what its built controls would.
ControlValue keptByControl(ControlKind kind, ControlValue value);

// Puts value into a control of that kind, and for a date also the state of its check box.
void setControlValue(QWidget* control, ControlKind kind, const ControlValue& value, bool ticked);

// Decodes a stored value for a control of that kind and puts it in. Raises the decoding errors
// of the kind and leaves the control as it was. Setting a date ticks an optional date's check box.
void restoreControlValue(QWidget* control, ControlKind kind, std::string_view stored);

}  // namespace qpt
