// A person's session with the editor on a real X server: a folder of mixed files imported, rows
// dragged, several renamed, one deleted and brought back, icons exported as ICO and PNG, the
// library saved and opened again; every file written is read back by other programs' readers.

#include "tst_iconlistfixtures.h"
#include "tst_imageservices.h"
#include "tst_uisupport.h"
#include "tst_xvfbmain.h"

#include "io/CServiceIcon.h"
#include "ui/CMainWindow.h"
#include "ui/CWidgetIconList.h"

#include <FreeImage.h>

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QCheckBox>
#include <QImage>
#include <QListWidget>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The row texts from top to bottom, compared after each edit to check order.
QStringList RowNames(CWidgetIconList const& view)
{
    QStringList names;
    for (int row = 0; row < view.count(); ++row)
        names.append(view.item(row)->text());
    return names;
}

// Clears the selection first, because the row actions act on whatever is selected.
void Select(CWidgetIconList& view, QList<int> const& rows)
{
    view.clearSelection();
    for (int row : rows)
        view.item(row)->setSelected(true);
}

// The program's output; a null text when it failed.
QString Run(QString const& program, QStringList const& arguments)
{
    // Waits up to 30 seconds; a timeout and a nonzero exit both give a null result, with stderr
    // logged for diagnosis.
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return QString();
    }
    // Empty output of a program that succeeded is still no failure.
    return QString::fromLocal8Bit(process.readAllStandardOutput()).append(QString(""));
}

// The ARGB words of a picture file as FreeImage reads it, top row first.
QList<unsigned> FreeImagePixels(QString const& path, QSize& size)
{
    QByteArray const name = QFile::encodeName(path);
    // FreeImage detects the type from the file's contents. A load failure gives an empty list,
    // which cannot equal a real image's pixels, so the comparison fails.
    FIBITMAP* loaded = FreeImage_Load(FreeImage_GetFileType(name.constData()), name.constData());
    if (!loaded)
        return {};
    // Conversion to 32 bits gives one unsigned word per pixel whatever the source depth.
    FIBITMAP* bitmap = FreeImage_ConvertTo32Bits(loaded);
    FreeImage_Unload(loaded);
    size = QSize(int(FreeImage_GetWidth(bitmap)), int(FreeImage_GetHeight(bitmap)));
    QList<unsigned> words;
    // FreeImage stores the bottom row at scanline 0, so rows are read from the highest index down
    // to match Pixels' top-first order.
    for (int y = size.height() - 1; y >= 0; --y) {
        auto const* line = reinterpret_cast<unsigned const*>(FreeImage_GetScanLine(bitmap, y));
        for (int x = 0; x < size.width(); ++x)
            words.append(line[x]);
    }
    FreeImage_Unload(bitmap);
    return words;
}

QList<unsigned> Pixels(CDataIconImage const& image)
{
    return QList<unsigned>(image.pixel->pixels, image.pixel->pixels + image.pixel->count);
}

// QImage::save picks the file format from the path's suffix.
bool WritePicture(QString const& path, int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image.save(path);
}

} // namespace

class TestEditingJourney : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void journey();

private:
    void MakeMixedFolder();
    void DragRows(CWidgetIconList& view, QList<int> const& rows, int target);

    QTemporaryDir dir;
};

void TestEditingJourney::initTestCase()
{
    QCoreApplication::setOrganizationName("PictavoTests");
    QCoreApplication::setApplicationName("tst_editingjourney");
    // Drags, modal loops and window exposure go through a real X server on the xcb platform.
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    QVERIFY2(!QStandardPaths::findExecutable("icotool").isEmpty(), "icoutils is not installed");
    StartImageServices();
    QVERIFY(dir.isValid());
    // The folder is built once and shared by the whole test class.
    MakeMixedFolder();
}

void TestEditingJourney::cleanupTestCase()
{
    StopImageServices();
}

void TestEditingJourney::MakeMixedFolder()
{
    QVERIFY(QDir().mkpath(dir.filePath("mixed/deeper")));
    std::unique_ptr<CDataIcon> cursor(MakeIcon("cursor", {{16, 16, 32, 0xFF102030u}, {32, 32, 32, 0xFF405060u}}));
    QVERIFY(cursor->Save(dir.filePath("mixed/arrow.ico"), CDataIcon::Icon, -1, 0, 0));
    QVERIFY(WritePicture(dir.filePath("mixed/red.png"), 32, 32, QColor(255, 0, 0)));
    QVERIFY(WritePicture(dir.filePath("mixed/deeper/green.bmp"), 48, 48, QColor(0, 255, 0)));
    // The 64 x 16 picture is not square and notes.txt is not a picture, so an import that includes
    // subfolders yields three rows: arrow.ico, red.png and deeper/green.bmp.
    QVERIFY(WritePicture(dir.filePath("mixed/wide.png"), 64, 16, QColor(0, 0, 255)));
    QFile notes(dir.filePath("mixed/notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("no icon here");
}

// Presses on the first row and moves the mouse, as a person starts a drag; the toolkit's drag then
// runs, and the drop lands on the target row.
void TestEditingJourney::DragRows(CWidgetIconList& view, QList<int> const& rows, int target)
{
    // The selection must exist before the press so the drag carries all the chosen rows.
    Select(view, rows);
    bool dropped = false;
    // The mouse moves start the view's drag, and this timer fires inside the drag's loop. It finds
    // the QDrag, delivers enter, move and drop at the target row's centre, and ends the loop with
    // Escape.
    QTimer::singleShot(0, &view, [&] {
        QDrag* drag = view.findChild<QDrag*>();
        QVERIFY(drag);
        QPoint const point = view.visualItemRect(view.item(target)).center();
        QDragEnterEvent enter(point, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &enter);
        QDragMoveEvent move(point, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &move);
        QDropEvent drop(point, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &drop);
        dropped = drop.isAccepted();
        QTest::keyClick(view.window()->windowHandle(), Qt::Key_Escape);
    });
    QPoint const start = view.visualItemRect(view.item(rows.first())).center();
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, start);
    // The two moves take the pointer far enough from the press for the view to begin a drag.
    for (QPoint const step : {QPoint(10, 10), QPoint(30, 30)}) {
        QPoint const point = start + step;
        QMouseEvent move(QEvent::MouseMove, point, view.viewport()->mapToGlobal(point), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &move);
    }
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, start + QPoint(30, 30));
    QVERIFY(dropped);
}

void TestEditingJourney::journey()
{
    IsolatedSettings settings;
    PromptScript prompts;
    CMainWindow window;
    window.resize(900, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CWidgetIconList& view = *window.iconList();
    window.action(CMainWindow::RowView32)->trigger();

    // The answer fills the import dialog, queues a click on btnStart and runs the dialog's loop
    // itself so the scan can finish. The Ok button then answers the message that reports the scan.
    prompts.dialog([&](QDialog& dialog) {
        dialog.findChild<QLineEdit*>("edFolder")->setText(dir.filePath("mixed"));
        dialog.findChild<QCheckBox*>("chkSubDir")->setChecked(true);
        QListWidget* kinds = dialog.findChild<QListWidget*>("listTypes");
        for (int row = 0; row < kinds->count(); ++row)
            kinds->item(row)->setCheckState(Qt::Checked);
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.findChild<QPushButton*>("btnStart")->click(); });
        dialog.exec();
    }, QDialog::Accepted).button(QMessageBox::Ok);
    window.action(CMainWindow::RowImportFolder)->trigger();
    // The wide picture is passed over for its shape, and the scan says so.
    QCOMPARE(prompts.requests.last().text,
             QString("The scan passed over 1 picture without an icon's shape (square, at least 16 pixels a side)."));
    QCOMPARE(view.count(), 3);
    QStringList imported = RowNames(view);
    // Distinct names keep the order checks unambiguous.
    QCOMPARE(QSet<QString>(imported.cbegin(), imported.cend()).size(), 3);

    QTest::qWait(50);
    DragRows(view, {1, 2}, 0);
    // Rows 1 and 2 dropped onto row 0 give the order 1, 2, 0.
    QCOMPARE(RowNames(view), (QStringList{imported.at(1), imported.at(2), imported.at(0)}));

    Select(view, {0, 2});
    // The padded name comes back trimmed and numbered in row order: row 0 becomes Trip1 and row 2
    // becomes Trip2.
    prompts.dialog([](QDialog& dialog) { dialog.findChild<QLineEdit*>("edName")->setText(" Trip "); },
                   QDialog::Accepted);
    window.action(CMainWindow::RowRename)->trigger();
    QCOMPARE(RowNames(view), (QStringList{"Trip1", imported.at(2), "Trip2"}));

    Select(view, {1});
    window.action(CMainWindow::RowDelete)->trigger();
    QVERIFY(window.action(CMainWindow::RowUndelete)->isEnabled());
    // Undelete brings the deleted row back at the end, not at its old place, so the order becomes
    // Trip1, Trip2, imported[2].
    window.action(CMainWindow::RowUndelete)->trigger();
    QStringList const final = {"Trip1", "Trip2", imported.at(2)};
    QCOMPARE(RowNames(view), final);

    QString const icoFolder = dir.filePath("ico");
    QString const pngFolder = dir.filePath("png");
    QVERIFY(QDir().mkpath(icoFolder) && QDir().mkpath(pngFolder));
    window.action(CMainWindow::RowSelectAll)->trigger();
    // Each paths() call answers the next folder or file prompt with the given path.
    prompts.paths({icoFolder});
    window.action(CMainWindow::RowExportIco)->trigger();
    prompts.paths({pngFolder});
    window.action(CMainWindow::RowExportPng)->trigger();

    QStringList refused;
    for (int row = 0; row < view.count(); ++row) {
        CDataIcon* icon = view.GetRowIcon(row);
        QString const ico = icoFolder + "/" + icon->name() + ".ico";
        QString const extracted = dir.filePath("x-" + icon->name());
        QVERIFY(QDir().mkpath(extracted));
        // An icotool failure is recorded rather than stopping the test, so every icon's PNGs are
        // still checked and the final comparison lists every refused name.
        bool const extractedAll = !Run("icotool", {"-x", "-o", extracted, ico}).isNull();
        if (!extractedAll)
            refused.append(icon->name());
        for (CDataIconImage const* image : icon->images) {
            // The PNG export names each file as icon_WxH_depth.png.
            QString const stem = QString("%1_%2x%3_%4").arg(icon->name()).arg(image->width())
                                     .arg(image->height()).arg(image->depth);
            QSize size;
            QCOMPARE(FreeImagePixels(pngFolder + "/" + stem + ".png", size), Pixels(*image));
            QCOMPARE(size, QSize(image->width(), image->height()));
            if (!extractedAll)
                continue;
            QStringList const pieces = QDir(extracted).entryList(
                {QString("*_%1x%2x*.png").arg(image->width()).arg(image->height())});
            QCOMPARE(pieces.size(), 1);
            QCOMPARE(FreeImagePixels(extracted + "/" + pieces.first(), size), Pixels(*image));
        }
    }

    QCOMPARE(refused, QStringList());

    QString const library = dir.filePath("trip.icl");
    prompts.paths({library});
    // Saving and then reopening the same library must keep the final order, and no scripted answer
    // may be left unused.
    window.action(CMainWindow::RowSaveAs)->trigger();
    prompts.paths({library});
    window.action(CMainWindow::RowOpen)->trigger();
    QCOMPARE(window.fileName(), library);
    QCOMPARE(RowNames(view), final);
    QCOMPARE(prompts.pending(), 0);
}

PICTAVO_XVFB_TEST_MAIN(TestEditingJourney)

#include "tst_editingjourney.moc"
