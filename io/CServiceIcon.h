#pragma once

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

class CDataIcon;
class CDataIconImage;
class CDataIconList;
class CServicePictureHelper;
struct FIBITMAP;

// The file kinds the program reads and writes, the import filters built from them, and the
// import and export of icons. Filled once by Init() at start-up; read-only afterwards, so the
// GUI thread and the import worker may read it at the same time without locks.
class CServiceIcon : public QObject
{
public:
    // One file kind.
    struct _Ext
    {
        int imageFormat = -1;          // FreeImage format id; -1 for kinds FreeImage does not handle
        QString description;
        QString mimeType;
        bool isImage = false;          // picture kind (through FreeImage) rather than icon container
        bool isWritable = false;
        bool keepsTransparency = false;
        QStringList extensions;        // lower case, without the dot; the first is the label
        QVector<int> bitDepths;        // ascending depths an export to the kind may produce
    };

    // How much of one file an import took, for the report that follows the import.
    enum class ReadOutcome {
        Read,
        ReadInPart,  // some of what the file holds, as an icon file whose later images are cut off, or
                     // a picture whose file ends before the picture does
        NotRead,     // the file could not be opened or its reader refused it
        Skipped,     // nothing in it was asked for: a folder, a picture outside the sizes that
                     // become icons
        KindNotRead  // its suffix names no kind the program reads: a chosen file is named, a
                     // folder walk passes over it
    };

    CServiceIcon();
    ~CServiceIcon() override;

    void Init();
    QString GetFilter(QString extension, bool onePattern) const;
    _Ext GetExt(QString extension) const;
    bool HasExt(QString extension) const;

    // reason, when given, receives why a file was not read, read in part or skipped, in the
    // user's words; empty when the file was read whole or no reason is known. Pictures are
    // decoded by the picture helper of the session given, which a caller of many files keeps
    // for all of them, or of a session for this call alone. A reader that runs out of memory
    // leaves the file not read, with its reason, and adds nothing.
    bool ImportFromFile(QString path, CDataIconList& list, QSize maxImageSize, int* count,
                        ReadOutcome* outcome = nullptr, QString* reason = nullptr,
                        CServicePictureHelper* pictures = nullptr) const;

    // Appends the path of every file written to written; returns what was asked for and not
    // written, one line each: a whole icon, or an image that the kind cannot hold.
    QStringList ExportAs(QList<CDataIcon*>& icons, QString extension, QString folder,
                         QStringList& written) const;
    // Writes the bitmap as a picture of the FreeImage format with the writer's flags; false,
    // with nothing written, when the format cannot take the bitmap or the file cannot be
    // written (reason, when given, then gets the system's words).
    static bool SavePicture(int format, FIBITMAP* bitmap, QString const& path, int flags,
                            QString* reason = nullptr);
    void EnsureFileName(QString& name) const;
    QString GetNotExistsFileName(QString const& folder, QString const& stem,
                                 QString const& extension) const;

    QList<_Ext> kinds;
    QString iconFilter;
    QString imageFilter;
    QStringList knownExtensions;

private:
    void AddKinds();
    int FindKind(QString const& extension, bool writablePictureOnly) const;
    static QStringList Patterns(_Ext const& kind);
    static QString FilterEntry(_Ext const& kind);

    // The reader and the writer of the kinds of some suffixes.
    struct _Road
    {
        QStringList suffixes;  // lower case; empty for the pictures, the road of every other suffix
        bool (*import)(QString const& path, CDataIconList& list, QSize maxImageSize, ReadOutcome& outcome,
                       QString& reason, CServicePictureHelper* pictures);
        void (CServiceIcon::*exportTo)(QList<CDataIcon*>& icons, QString const& extension, QString const& folder,
                                       QStringList& written, QStringList& missing) const;
    };
    static _Road const& RoadOf(QString const& suffix);

    static void DropIconsFrom(CDataIconList& list, qsizetype first);
    bool ImportByKind(QString const& path, CDataIconList& list, QSize maxImageSize, ReadOutcome& outcome,
                      QString& reason, CServicePictureHelper* pictures) const;
    // Icon containers are read whole: the size limit is the pictures'.
    static bool ImportIconLibrary(QString const& path, CDataIconList& list, QSize, ReadOutcome& outcome,
                                  QString& reason, CServicePictureHelper*);
    static bool ImportWindowsIcon(QString const& path, CDataIconList& list, QSize, ReadOutcome& outcome,
                                  QString& reason, CServicePictureHelper*);
    static bool ImportMacintoshIcon(QString const& path, CDataIconList& list, QSize, ReadOutcome& outcome,
                                  QString& reason, CServicePictureHelper*);
    static bool ImportPicture(QString const& path, CDataIconList& list, QSize maxImageSize,
                              ReadOutcome& outcome, QString& reason, CServicePictureHelper* pictures);

    void ExportIconLibrary(QList<CDataIcon*>& icons, QString const& extension,
                           QString const& folder, QStringList& written, QStringList& missing) const;
    void ExportWindowsIcons(QList<CDataIcon*>& icons, QString const& extension,
                            QString const& folder, QStringList& written, QStringList& missing) const;
    void ExportMacintoshIcons(QList<CDataIcon*>& icons, QString const& extension,
                              QString const& folder, QStringList& written, QStringList& missing) const;
    void ExportPictures(QList<CDataIcon*>& icons, QString const& extension,
                        QString const& folder, QStringList& written, QStringList& missing) const;
    bool ExportPicture(CDataIconImage* image, _Ext const& kind, QString const& stem,
                       QString const& extension, QString const& folder,
                       QStringList& written, QString& path, QString& reason) const;
    static QString IconLabel(CDataIcon const* icon);
    static QString ImageLabel(CDataIcon const* icon, CDataIconImage const* image);
    static QString FailureLine(QString const& label, QString const& path, QString const& reason);
    QString IconFilePath(CDataIcon* icon, QString const& extension, QString const& folder) const;
};

extern CServiceIcon theServiceIcon;
