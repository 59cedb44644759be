#pragma once

// A list view bound to a library of its own, with settings of the test's own, for the tests of
// the editing, rename, import and export commands.

#include "tst_iconlistfixtures.h"
#include "tst_imageservices.h"
#include "tst_uisupport.h"

#include "ui/CDataIconClipboard.h"
#include "ui/CWidgetIconList.h"

#include <QCoreApplication>
#include <QStringList>

// For initTestCase of a test whose commands read and write icon files: the settings store named
// after the test, and the image services those commands use; EndImageTest for cleanupTestCase.
inline void StartImageTest(QString const& testName)
{
    QCoreApplication::setOrganizationName("PictavoTests");
    QCoreApplication::setApplicationName(testName);
    StartImageServices();
}

inline void EndImageTest()
{
    StopImageServices();
}

// The view with its protected drag start opened to the tests.
class TestIconList : public CWidgetIconList
{
public:
    using CWidgetIconList::CWidgetIconList;
    using CWidgetIconList::startDrag;
    QString MimeType() const { return rowListMimeType; }
    int DropRow() const { return dropRow; }
};

struct EditBrowser
{
    explicit EditBrowser(QStringList const& names = {})
    {
        FillLibrary(library, names);
        view.resize(600, 400);
        view.SetIconList(&library);
    }
    ~EditBrowser() { view.SetIconList(nullptr); }

    static QStringList Names(QList<CDataIcon*> const& icons)
    {
        QStringList names;
        for (CDataIcon* icon : icons)
            names.append(icon->name());
        return names;
    }
    QStringList RowNames() const
    {
        QStringList names;
        for (int row = 0; row < view.count(); ++row)
            names.append(view.item(row)->text());
        return names;
    }
    QStringList RowIconNames() const
    {
        QStringList names;
        for (int row = 0; row < view.count(); ++row)
            names.append(view.GetRowIcon(row)->name());
        return names;
    }
    QStringList LibraryNames() const { return Names(library.icons); }
    void Select(QList<int> const& rows)
    {
        view.clearSelection();
        for (int row : rows)
            view.item(row)->setSelected(true);
    }

    IsolatedSettings settings;
    CDataIconList library{nullptr};
    CDataIconClipboard clipboard;
    TestIconList view{&clipboard, nullptr};
};
