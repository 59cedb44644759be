#pragma once

#include <QString>
#include <QWidget>

class CDataIcon;
class QLabel;
class QPaintEvent;

// The progress display of both import dialogs: the icon found last, centred at its 32-pixel image,
// beside the labels of the current file and the counts.
class CWidgetImportIcon : public QWidget
{
    Q_OBJECT
public:
    explicit CWidgetImportIcon(QWidget* parent);
    void setIcon(CDataIcon* icon);
    CDataIcon* icon() const { return shown; }

    // A preview that fills the strip, without margins.
    static CWidgetImportIcon* FillStrip(QWidget* strip);
    // The file after its last separator, the counts, and a reported icon, repainted at once.
    void ShowProgress(QLabel* fileLabel, QLabel* statusLabel, int foundFiles, int foundIcons,
                      QString const& currFileName, CDataIcon* icon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Text after the last slash, else after the last backslash, else the whole name.
    static QString ShortFileName(QString const& fileName);

    CDataIcon* shown;
};
