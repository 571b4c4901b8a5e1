#pragma once

// Request pages put together by hand, the way generated pages are: each page is owned by the
// request page set and named, each control is owned by its page, placed on it and named.

#include <QString>
#include <QTabWidget>

#include "gui/toolkit/Components.h"
#include "gui/toolkit/Controls.h"

namespace qpt::test {

inline TTabSheet* addRequestPage(QTabWidget* pages, const QString& name) {
    auto* page = new TTabSheet(pages);
    setOwner(page, pages);
    setComponentName(page, name);
    page->setCaption(name.mid(2));
    attachPage(pages, page);
    return page;
}

template <typename Control>
Control* addPageControl(QWidget* page, const QString& name) {
    return createComponent<Control>(page, name);
}

}  // namespace qpt::test
