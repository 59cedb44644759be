#pragma once

#include <QDir>
#include <QSettings>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

// Every preference the program keeps: its key in the settings store and the value a read gives
// while nothing is stored. Reads and writes go through these, so no two places can disagree on
// a key or its default. The key texts never change: users' settings files hold them.
namespace SettingsKeys {

// Stores value under name unless the store holds it already. Every store rewrites the whole
// file and waits until the disk has it, which on a busy disk takes a second and more; the window
// stores its bars and place at every close, and storing them unchanged would keep the program
// waiting on the disk after its window has gone.
inline void WriteIfChanged(char const* name, QVariant const& value)
{
    QSettings settings;
    QVariant stored = settings.value(name);
    if (stored.isValid() && stored.convert(value.metaType()) && stored == value)
        return;
    settings.setValue(name, value);
}

template <typename T>
struct Key
{
    char const* name;
    T fallback;

    // The stored value or the fallback, converted by the caller as QSettings users do.
    QVariant Read() const { return QSettings().value(name, QVariant::fromValue(fallback)); }
    void Write(T const& value) const { WriteIfChanged(name, QVariant::fromValue(value)); }
};

// A folder a file dialog starts in: the current working folder until one is stored.
struct FolderKey
{
    char const* name;

    QString Read() const { return QSettings().value(name, QDir::currentPath()).toString(); }
    void Write(QString const& folder) const { WriteIfChanged(name, folder); }
};

// The main window's place. Its default depends on the screen, so its one reader and writer,
// CServiceWindowGeometry, supplies it.
inline constexpr char const MainWindowGeometry[] = "MainWindowGeometry";

inline const Key<QStringList> RecentOpenFileNames{"MainWindow/RecentOpenFileNames", {}};
inline constexpr FolderKey LastOpenPath{"MainWindow/LastOpenPath"};
inline constexpr FolderKey SaveLibraryAsPath{"MainWindow/SaveLibraryAsPath"};
inline constexpr Key<bool> IsMainToolBarShow{"IsMainToolBarShow", true};
inline constexpr Key<bool> IsSearchBarShow{"IsSearchBarShow", true};
inline constexpr Key<bool> IsStatusBarShow{"IsStatusBarShow", true};
// Rows of the main window's action table; nothing chosen yet falls to the menu's first entry.
inline constexpr Key<int> LastImportAction{"LastImportAction", -1};
inline constexpr Key<int> LastExportAction{"LastExportAction", -1};

// 0 small icons, 1 large ones.
inline constexpr Key<int> ToolBarIconSize{"ToolBar/IconSize", 0};
inline constexpr char const ButtonStyleIconOnly[] = "IconOnly";
inline constexpr char const ButtonStyleTextUnderIcon[] = "TextUnderIcon";
// Icons only when the stored text is exactly ButtonStyleIconOnly, text under them otherwise.
inline const Key<QString> ToolBarButtonStyle{"ToolBar/ButtonStyle", ButtonStyleIconOnly};

// 0xAARRGGBB, opaque white.
inline constexpr Key<unsigned int> IconListBackColor{"WidgetIconList/BackColor", 0xFFFFFFFFu};
inline constexpr Key<bool> IconListShowInfo{"WidgetIconList/ShowInfo", true};
// The list view's view style, all formats in raw.
inline constexpr Key<int> IconListViewStyle{"WidgetIconList/ViewStyle", 3};
inline constexpr Key<QSize> IconListSpecialSize{"WidgetIconList/SpecialSize", QSize(48, 48)};
inline constexpr Key<int> IconListSpecialDepth{"WidgetIconList/SpecialDepth", 32};
inline constexpr FolderKey IconListLastImportPath{"WidgetIconList/LastImportPath"};
inline constexpr FolderKey IconListLastExportPath{"WidgetIconList/LastExportPath"};

// The folder import dialog. Its folder field starts empty until a scan has stored one.
inline const Key<QStringList> ImportFolderExts{"ExtractFolderDialog/Exts", {"icl", "ico", "icns", "exe", "dll"}};
inline const Key<QString> ImportFolderSearchFolder{"ExtractFolderDialog/SearchFolder", QString()};
inline constexpr Key<bool> ImportFolderIncSubDir{"ExtractFolderDialog/IncSubDir", true};
// Indices into the dialog's tables of limits: 50M and 256x256.
inline constexpr Key<int> ImportFolderMaxFileSize{"ExtractFolderDialog/MaxFileSize", 2};
inline constexpr Key<int> ImportFolderMaxImageSize{"ExtractFolderDialog/MaxImageSize", 1};

// The export-as-image dialog reads its zoom and format and never writes them.
inline constexpr Key<int> ExportImageZoom{"WidgetExportImage/Zoom", 0};
inline constexpr Key<int> ExportImageFormat{"WidgetExportImage/ExportAsFormat", 0};
inline constexpr FolderKey ExportImageLastDir{"DlgExportImage/LastExportDir"};

} // namespace SettingsKeys
