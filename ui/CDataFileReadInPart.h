#pragma once

#include <QCoreApplication>
#include <QString>

#include <sys/types.h>

#include <optional>

class QWidget;

// The file the open library was read from in part, and what its reading left out. The file is
// known by its device and inode, so that every path leading to it (the same, one through a
// symbolic link or "..", another hard link) is known as it: no road writes onto it without
// saying what replacing it loses.
class CDataFileReadInPart
{
    Q_DECLARE_TR_FUNCTIONS(CDataFileReadInPart)

public:
    // The file at the path was read in part; why says what was left out, in the user's words.
    void Set(QString const& path, QString const& why);
    void Clear();
    // Whether the path leads to the file read in part.
    bool IsNamedBy(QString const& path) const;
    // After a write onto the path succeeded: a write that replaced the file read in part leaves
    // nothing read in part; one elsewhere, also onto another hard link of it, leaves the file
    // as it was.
    void Written(QString const& path);

    // Asks before a write of that many icons onto the path replaces what is there, default No:
    // for the file read in part, how many icons replacing it leaves; for another, only whether
    // to replace it. True when nothing is there to replace or the answer was Yes. The record
    // may be null: then no file was read in part.
    static bool ConfirmReplace(CDataFileReadInPart const* record, QWidget* parent, QString const& path,
                               qsizetype icons);

private:
    struct _Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(_Identity const&) const = default;
    };
    // The file the path leads to, links followed; none when nothing is there.
    static std::optional<_Identity> IdentityOf(QString const& path);
    QString Question(QString const& fileName, qsizetype icons) const;

    std::optional<_Identity> identity;
    QString recordedPath;
    QString lost;
};
