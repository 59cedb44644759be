/*
 * Every 50 ms, closes the first visible and exposed top-level window, then stops polling, so only
 * one window is ever closed.
 */
#include "CWindowCloser.h"

#include <QGuiApplication>
#include <QWindow>

CWindowCloser::CWindowCloser()
{
    connect(&timer, &QTimer::timeout, this, &CWindowCloser::CloseShownWindow);
    timer.start(50);
}

void CWindowCloser::CloseShownWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || !window->isExposed())
            continue;
        timer.stop();
        window->close();
        return;
    }
}
