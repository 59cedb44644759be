#pragma once

#include <QCoreApplication>
#include <QString>

// The kinds of picture of the image library's formats in the user's words, and whether a file's
// content, found from its signature, is of another kind than its name says.
class CPictureKind
{
    Q_DECLARE_TR_FUNCTIONS(CPictureKind)
public:
    // The kind of the FreeImage format with its article ("a JPEG"); empty for one not named here.
    static QString Name(int format);
    // Whether the content's format bears a signature distinct enough to tell its kind, and that
    // kind is not the one the name's format reads; reason then names both.
    static bool Misnamed(int named, int content, QString& reason);
};
