#pragma once

// The widgets of a request page's fields: made from their descriptions, and read back into the
// plain values the request document is built from.

#include <QList>
#include <QString>

#include "gui/toolkit/Components.h"
#include "request/RequestPages.h"

class QWidget;
class TTabSheet;

namespace qpt::request {

// Creates the input control a field's description asks for, in its initial state, with the
// field's hint. Raises the toolkit's naming errors.
QWidget* createInputControl(TTabSheet* page, const FieldSpec& described);

// Finds a page's input controls for the fields in schema order. The build gives every page its
// controls label, input, label, input, ... in that order, so the next input normally stands two
// places after the last one found; the page's name index (ignoring case) answers whenever the
// order differs. Raises "The page %s has no %s named %s" for a missing control.
class FieldControls {
public:
    explicit FieldControls(const QWidget* page);

    // What the input control of field holds, read as its kind asks.
    FieldInput read(const schema::SchemaElement& operation, const schema::SchemaElement& field);

private:
    template <typename Kind>
    Kind* find(const QString& name);

    const QWidget* page_;
    QList<QObject*> owned_;
    qsizetype next_ = 0;
};

}  // namespace qpt::request
