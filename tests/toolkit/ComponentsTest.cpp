/*
 * Tests how components get names and owners: which names are accepted, how clashes are found, and
 * how an owner's list follows the creation and deletion of its components. Most tests set an owner
 * and a name, then read the result back through ownedComponents, findComponent or the error text
 * that nameError returns. Widgets are made with a parent, so the ones a test does not delete
 * itself go when its page or owner leaves scope.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTabWidget>
#include <memory>

#include "core/Error.h"
#include "support/QtPrinters.h"
#include "gui/toolkit/Components.h"
#include "gui/toolkit/Controls.h"

namespace qpt {
namespace {

// The message a failed naming raises, or "" when it succeeds.
std::string nameError(QObject* component, const QString& name) {
    // Only the program's own Error becomes text; another exception type would pass through and
    // fail the test.
    try {
        setComponentName(component, name);
        return {};
    } catch (const Error& e) {
        return e.message();
    }
}

// One name to try; an empty error means that it must be accepted.
struct NamingCase {
    const char* what;
    const char* name;
    const char* error;
};

// Lets the test framework show the name instead of the raw bytes of the struct.
void PrintTo(const NamingCase& c, std::ostream* os) {
    *os << c.name;
}

class ComponentNaming : public testing::TestWithParam<NamingCase> {};

TEST_P(ComponentNaming, FollowsTheToolkitRules) {
    const NamingCase& c = GetParam();
    QWidget page;
    setOwner(new TLabel(&page), &page);
    // The label takes its name first, so that the case LBLOP_FIELD has something to clash with.
    setComponentName(ownedComponents(&page).first(), QStringLiteral("lblOp_Field"));
    auto* edit = new TEdit(&page);
    setOwner(edit, &page);

    EXPECT_EQ(nameError(edit, QString::fromUtf8(c.name)), c.error);
    // A refused name must leave the component unnamed, not half renamed.
    EXPECT_EQ(edit->objectName(), *c.error ? QString() : QString::fromUtf8(c.name));
}

// The first field becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, ComponentNaming,
    testing::Values(
        NamingCase{"identifier", "edtOp_Field2", ""}, NamingCase{"underscore_first", "_x", ""},
        NamingCase{"hyphen", "lblOp_Field-x", "''lblOp_Field-x'' is not a valid component name"},
        NamingCase{"full_stop", "lblOp.Field", "''lblOp.Field'' is not a valid component name"},
        NamingCase{"non_ascii_letter", "lblOp_\xC4\x8D",
                   "''lblOp_\xC4\x8D'' is not a valid component name"},
        NamingCase{"leading_digit", "1lbl", "''1lbl'' is not a valid component name"},
        NamingCase{"duplicate_ignoring_case", "LBLOP_FIELD",
                   "A component named LBLOP_FIELD already exists"}),
    [](const testing::TestParamInfo<NamingCase>& info) { return info.param.what; });

TEST(ComponentOwnership, ListsAliveComponentsInCreationOrder) {
    QWidget owner;
    std::vector<QObject*> made;
    for (const char* name : {"lblA", "edtA", "lblB", "edtB"}) {
        auto* c = new TLabel(&owner);
        setOwner(c, &owner);
        setComponentName(c, QString::fromLatin1(name));
        made.push_back(c);
    }
    EXPECT_EQ(ownedComponents(&owner), QList<QObject*>(made.begin(), made.end()));
    // The search ignores case: EDTA finds the component named edtA, second in the list.
    EXPECT_EQ(findComponent(&owner, QStringLiteral("EDTA")), made[1]);
    EXPECT_EQ(componentOwner(made[2]), &owner);

    delete made[1];
    // Deleting a component takes it out of the list by itself, and the others close up in their
    // old order.
    EXPECT_EQ(ownedComponents(&owner), (QList<QObject*>{made[0], made[2], made[3]}));
    EXPECT_EQ(findComponent(&owner, QStringLiteral("edtA")), nullptr);
    // Renaming a component to another spelling of its own name is no clash.
    EXPECT_EQ(nameError(made[0], QStringLiteral("LBLA")), "");
}

TEST(ComponentOwnership, DestroyedComponentsNoLongerBlockTheirName) {
    QTabWidget pages;
    // A page owned by the page set but never attached to it, removed at once or later.
    for (bool deferred : {false, true}) {
        auto* page = new TTabSheet(&pages);
        setOwner(page, &pages);
        setComponentName(page, QStringLiteral("tsOperation"));
        auto* clash = new TTabSheet(&pages);
        setOwner(clash, &pages);
        EXPECT_EQ(nameError(clash, QStringLiteral("TSoperation")),
                  "A component named TSoperation already exists");
        if (deferred) {
            page->deleteLater();
            // No event loop runs here, so the deferred deletion has to be delivered by hand; until
            // then the page would still exist and hold its name.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } else {
            delete page;
        }
        // The same name refused a moment ago is free once its holder is gone.
        EXPECT_EQ(nameError(clash, QStringLiteral("TSoperation")), "");
        // Removed so that the second round starts with the name unused.
        delete clash;
    }
    EXPECT_TRUE(ownedComponents(&pages).isEmpty());
}

TEST(ComponentOwnership, ManyComponentsComeAndGo) {
    QWidget owner;
    for (int round = 0; round < 3; ++round) {
        // The page is destroyed at the end of each round, which must also free the name tsPage for
        // the next one.
        auto page = std::make_unique<QWidget>(&owner);
        setOwner(page.get(), &owner);
        setComponentName(page.get(), QStringLiteral("tsPage"));
        for (int i = 0; i < 3000; ++i) {
            auto* c = new TEdit(page.get());
            setOwner(c, page.get());
            setComponentName(c, QStringLiteral("edt%1").arg(i));
        }
        EXPECT_EQ(ownedComponents(page.get()).size(), 3000);
        // Every other control goes; the rest keep their order and their names stay taken.
        QList<QObject*> all = ownedComponents(page.get());
        // Walks a copy of the list, so deletions do not shift the indices. Indices 0, 2, ... 2998
        // go, which leaves 1500 controls from edt1 to edt2999.
        for (int i = 0; i < all.size(); i += 2) delete all[i];
        QList<QObject*> rest = ownedComponents(page.get());
        ASSERT_EQ(rest.size(), 1500);
        EXPECT_EQ(rest.first()->objectName(), QStringLiteral("edt1"));
        EXPECT_EQ(rest.last()->objectName(), QStringLiteral("edt2999"));
        auto* extra = new TEdit(page.get());
        setOwner(extra, page.get());
        EXPECT_EQ(nameError(extra, QStringLiteral("EDT2999")),
                  "A component named EDT2999 already exists");
        // edt0 was at index 0 and has been deleted, so its name can be taken again.
        EXPECT_EQ(nameError(extra, QStringLiteral("edt0")), "");
    }
    EXPECT_TRUE(ownedComponents(&owner).isEmpty());
}

// Here the name comes before the owner, so the clash can show only when the owner is set; setOwner
// has to check as well.
TEST(ComponentOwnership, NamedComponentJoiningAnOwnerMustNotClash) {
    QWidget owner;
    auto* first = new TEdit(&owner);
    setComponentName(first, QStringLiteral("edtA"));
    setOwner(first, &owner);
    auto* second = new TEdit(&owner);
    setComponentName(second, QStringLiteral("EdtA"));
    EXPECT_THROW(setOwner(second, &owner), Error);
    // The refused component is left without an owner.
    EXPECT_EQ(componentOwner(second), nullptr);
}

// The name is an identifier for lookups only; naming a control after its text was set must not
// overwrite what the user sees.
TEST(ComponentOwnership, NamingLeavesCaptionAndTextAlone) {
    QWidget page;
    auto* label = new TLabel(&page);
    label->setText(QStringLiteral("Caption"));
    auto* edit = new TEdit(&page);
    edit->setText(QStringLiteral("typed"));
    auto* memo = new TMemo(&page);
    memo->setPlainText(QStringLiteral("lines"));
    setComponentName(label, QStringLiteral("lblX"));
    setComponentName(edit, QStringLiteral("edtX"));
    setComponentName(memo, QStringLiteral("edtY"));
    EXPECT_EQ(label->text(), QStringLiteral("Caption"));
    EXPECT_EQ(edit->text(), QStringLiteral("typed"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("lines"));
}

}  // namespace
}  // namespace qpt
