#pragma once

// Helpers of the main-window tests: the program's names and file kinds, libraries written to
// disk, and readable descriptions of menus and bars.

#include "tst_icl_fixtures.h"
#include "tst_imageservices.h"
#include "tst_uisupport.h"

#include "formats/CDataIcl.h"
#include "ui/CMainWindow.h"
#include "ui/CWidgetIconList.h"
#include "ui/CWidgetSearchEdit.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <memory>

namespace MainWindowFixtures {

// What start-up does before it creates the window.
inline void InitProgram()
{
    QCoreApplication::setApplicationName("Pictavo");
    QCoreApplication::setApplicationVersion("1.0.0");
    QCoreApplication::setOrganizationName("Norvane");
    StartImageServices();
}

struct Format
{
    int width;
    int height;
    int depth;
};

inline CDataIcon* Icon(QString const& name, QList<Format> const& formats, unsigned seed = 1)
{
    QList<CDataIconImage*> images;
    for (Format const& format : formats)
        images << IclFixtures::MakeImage(format.width, format.height, format.depth, seed++);
    return IclFixtures::MakeIcon(name, images);
}

// Icons named as given, each with one 32x32 image of its own.
inline QList<CDataIcon*> Icons(QStringList const& names)
{
    QList<CDataIcon*> icons;
    unsigned seed = 1;
    for (QString const& name : names)
        icons << Icon(name, {{32, 32, 32}}, seed++);
    return icons;
}

inline bool WriteLibrary(QString const& path, QList<CDataIcon*> const& icons)
{
    CDataIconList list(nullptr);
    list.Add(icons);
    return CDataIcl(path).Save(list.icons) == CDataIcl::NoError;
}

inline QStringList ReadNames(QString const& path)
{
    CDataIconList list(nullptr);
    if (CDataIcl(path).Load(&list) != CDataIcl::NoError)
        return {"<unreadable>"};
    return IclFixtures::Names(list);
}

inline QStringList RowNames(CWidgetIconList const& view)
{
    QStringList names;
    for (int row = 0; row < view.count(); ++row)
        names << view.item(row)->text();
    return names;
}

// "|" for a separator, "[title]" for a submenu, "label:text", "button:default action",
// "search" and "combo" for the widgets of a bar, the text of any other action.
inline QString Describe(QAction const* action)
{
    if (action->isSeparator())
        return "|";
    if (action->menu())
        return "[" + action->menu()->title() + "]";
    auto const* widgetAction = qobject_cast<QWidgetAction const*>(action);
    if (!widgetAction)
        return action->text();
    QWidget* widget = widgetAction->defaultWidget();
    if (auto const* label = qobject_cast<QLabel*>(widget))
        return "label:" + label->text();
    if (auto const* button = qobject_cast<QToolButton*>(widget))
        return "button:" + (button->defaultAction() ? button->defaultAction()->text() : QString());
    if (qobject_cast<CWidgetSearchEdit*>(widget))
        return "search";
    if (qobject_cast<QComboBox*>(widget))
        return "combo";
    return "widget";
}

inline QStringList Describe(QList<QAction*> const& actions)
{
    QStringList list;
    for (QAction const* action : actions)
        list << Describe(action);
    return list;
}

inline QMenu* MenuNamed(QWidget* owner, QString const& title)
{
    for (QAction* action : owner->actions()) {
        if (action->menu() && action->menu()->title() == title)
            return action->menu();
    }
    return nullptr;
}

inline CServicePrompt::Answer Cancelled(CServicePrompt::Request const&)
{
    return CServicePrompt::Answer();
}

// What each test function starts from: a settings store, a folder and a prompt script of its own.
class WindowTest
{
public:
    void Begin()
    {
        settings = std::make_unique<IsolatedSettings>();
        dir = std::make_unique<QTemporaryDir>();
        prompts = std::make_unique<PromptScript>();
    }
    // Returns the number of answers that nothing asked for.
    int End()
    {
        int const unused = prompts->pending();
        prompts.reset();
        dir.reset();
        settings.reset();
        return unused;
    }
    static std::unique_ptr<CMainWindow> Shown()
    {
        auto window = std::make_unique<CMainWindow>();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("window not exposed");
        return window;
    }

    std::unique_ptr<IsolatedSettings> settings;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<PromptScript> prompts;
};

}
