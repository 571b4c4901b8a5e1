#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

namespace qpt {

// Component ownership as the form toolkit knows it: every component may have one owner, and an
// owner lists its components in the order they were given to it. Ownership is recorded apart
// from the Qt parent, because a page belongs to its page set before (and while) Qt reparents it
// into the page set's stack. A destroyed component leaves its owner's list at once.

// Makes owner the owner of component (moving it from an earlier owner). A component that
// already has a name must not clash with the owner's other components: raises
// "A component named %s already exists".
void setOwner(QObject* component, QObject* owner);
// The owner of a component, nullptr when it has none.
QObject* componentOwner(const QObject* component);
// The owner's living components, in the order they were given to it.
QList<QObject*> ownedComponents(const QObject* owner);
// The owner's component of that name, compared ignoring case; nullptr when there is none.
QObject* findComponent(const QObject* owner, const QString& name);

// Components made on first need: the next ownedComponents or findComponent of owner runs make
// once before it answers, so whoever looks for an owner's components finds them made. An empty
// make forgets what was waiting.
void setComponentsOnDemand(QObject* owner, const std::function<void()>& make);
// Whether owner's components are still waiting to be made; asking makes nothing.
bool componentsPending(const QObject* owner);

// Names a component (its objectName), enforcing the toolkit's two rules:
//  - a non-empty name must be an identifier (an ASCII letter or "_", then ASCII letters, digits
//    or "_"), else "''%s'' is not a valid component name";
//  - no other component of the same owner may carry the same name ignoring case, else
//    "A component named %s already exists".
// The control's caption or text is left alone. An empty name is allowed and never clashes.
void setComponentName(QObject* component, const QString& name);

// True when name is a valid component identifier.
bool isValidComponentName(const QString& name);

// Creates a control of the given kind owned by and placed on owner, and names it. The owner is
// its Qt parent and deletes it with itself; a name that is refused leaves it there unnamed.
template <typename Kind>
Kind* createComponent(QWidget* owner, const QString& name) {
    auto* control = new Kind(owner);
    setOwner(control, owner);
    setComponentName(control, name);
    return control;
}

}  // namespace qpt
