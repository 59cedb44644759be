#pragma once

#include <QObject>
#include <QTimer>

// Closes the first top-level window once it is on screen, the way its close box does: through the
// platform's close event, so the program runs its own shutdown exactly as after a user's click.
class CWindowCloser : public QObject
{
    Q_OBJECT

public:
    CWindowCloser();

private slots:
    void CloseShownWindow();

private:
    QTimer timer;
};
