#include "gui/toolkit/Components.h"

#include <QHash>
#include <QObject>
#include <vector>

#include "core/Error.h"

namespace qpt {

namespace {

// Keeps the owner lists. Lookups by name go through a hash of lower-cased names per owner, and
// a destroyed component only leaves a hole that is swept up later, so pages with thousands of
// controls are built and torn down in linear time.
class Registry : public QObject {
public:
    struct Owner {
        std::vector<QObject*> components;  // creation order; nullptr where one was destroyed
        std::size_t holes = 0;
        QHash<QString, QObject*> names;  // lower-cased name -> component
    };
    struct Membership {
        const QObject* owner = nullptr;
        std::size_t index = 0;
        QString key;  // the lower-cased name it is registered under, empty when none
    };

    QHash<const QObject*, Owner> owners;
    QHash<const QObject*, Membership> members;
    // Owners whose components are made on first need, with what makes them.
    QHash<const QObject*, std::function<void()>> pending;

    void watch(QObject* object) {
        connect(object, &QObject::destroyed, this, &Registry::objectDestroyed,
                Qt::UniqueConnection);
    }

    void leaveOwner(const QObject* component) {
        auto m = members.find(component);
        if (m == members.end()) return;
        auto o = owners.find(m->owner);
        if (o != owners.end()) {
            if (m->index < o->components.size() && o->components[m->index] == component) {
                o->components[m->index] = nullptr;
                ++o->holes;
            }
            if (!m->key.isEmpty()) {
                auto n = o->names.find(m->key);
                if (n != o->names.end() && n.value() == component) o->names.erase(n);
            }
            sweep(*o);
        }
        members.erase(m);
    }

    void objectDestroyed(QObject* object) {
        leaveOwner(object);
        pending.remove(object);
        auto o = owners.find(object);
        if (o == owners.end()) return;
        // The components of a destroyed owner are ownerless from now on.
        for (QObject* c : o->components)
            if (c) members.remove(c);
        owners.erase(o);
    }

private:
    void sweep(Owner& owner) {
        if (owner.holes < 64 || owner.holes * 2 < owner.components.size()) return;
        std::vector<QObject*> alive;
        alive.reserve(owner.components.size() - owner.holes);
        for (QObject* c : owner.components) {
            if (!c) continue;
            members[c].index = alive.size();
            alive.push_back(c);
        }
        owner.components = std::move(alive);
        owner.holes = 0;
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

// Makes owner's waiting components before anyone looks at them. The maker is taken out first,
// so the lookups it makes itself answer from what it has made so far.
void makePending(const QObject* owner) {
    Registry& r = registry();
    if (r.pending.isEmpty()) return;
    auto p = r.pending.find(owner);
    if (p == r.pending.end()) return;
    const std::function<void()> make = std::move(p.value());
    r.pending.erase(p);
    make();
}

QString nameKey(const QString& name) {
    return name.toLower();
}

[[noreturn]] void raiseDuplicate(const QString& name) {
    raise("A component named %s already exists", name.toStdString());
}

}  // namespace

bool isValidComponentName(const QString& name) {
    if (name.isEmpty()) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char16_t c = name.at(i).unicode();
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!(letter || (i > 0 && digit))) return false;
    }
    return true;
}

void setOwner(QObject* component, QObject* owner) {
    Registry& r = registry();
    auto current = r.members.constFind(component);
    if (current != r.members.constEnd() && current->owner == owner) return;

    const QString key = nameKey(component->objectName());
    if (owner && !key.isEmpty()) {
        auto o = r.owners.constFind(owner);
        if (o != r.owners.constEnd()) {
            auto n = o->names.constFind(key);
            if (n != o->names.constEnd() && n.value() != component)
                raiseDuplicate(component->objectName());
        }
    }
    r.leaveOwner(component);
    if (!owner) return;

    r.watch(component);
    r.watch(owner);
    Registry::Owner& o = r.owners[owner];
    r.members.insert(component, {owner, o.components.size(), key});
    o.components.push_back(component);
    if (!key.isEmpty()) o.names.insert(key, component);
}

QObject* componentOwner(const QObject* component) {
    auto m = registry().members.constFind(component);
    return m == registry().members.constEnd() ? nullptr : const_cast<QObject*>(m->owner);
}

void setComponentsOnDemand(QObject* owner, const std::function<void()>& make) {
    Registry& r = registry();
    if (!make) {
        r.pending.remove(owner);
        return;
    }
    r.watch(owner);
    r.pending.insert(owner, make);
}

bool componentsPending(const QObject* owner) {
    return registry().pending.contains(owner);
}

QList<QObject*> ownedComponents(const QObject* owner) {
    makePending(owner);
    QList<QObject*> list;
    auto o = registry().owners.constFind(owner);
    if (o == registry().owners.constEnd()) return list;
    list.reserve(static_cast<qsizetype>(o->components.size() - o->holes));
    for (QObject* c : o->components)
        if (c) list.append(c);
    return list;
}

QObject* findComponent(const QObject* owner, const QString& name) {
    makePending(owner);
    auto o = registry().owners.constFind(owner);
    if (o == registry().owners.constEnd() || name.isEmpty()) return nullptr;
    return o->names.value(nameKey(name), nullptr);
}

void setComponentName(QObject* component, const QString& name) {
    if (!name.isEmpty() && !isValidComponentName(name))
        raise("''%s'' is not a valid component name", name.toStdString());

    Registry& r = registry();
    const QString key = nameKey(name);
    auto m = r.members.find(component);
    if (m != r.members.end()) {
        Registry::Owner& o = r.owners[m->owner];
        if (!key.isEmpty()) {
            auto n = o.names.constFind(key);
            if (n != o.names.constEnd() && n.value() != component) raiseDuplicate(name);
        }
        if (!m->key.isEmpty() && o.names.value(m->key) == component) o.names.remove(m->key);
        if (!key.isEmpty()) o.names.insert(key, component);
        m->key = key;
    }
    component->setObjectName(name);
}

}  // namespace qpt
