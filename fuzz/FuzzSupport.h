#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

// Readers that take a path get each input as a file in a folder of the fuzzer's own.
class FuzzSupport
{
public:
    static QString WriteInput(QString const& fileName, uint8_t const* data, size_t size);
    // Drops the readers' developer traces, which would otherwise dominate the time per input.
    static void SilenceMessages();
    // For the targets of the import: silent messages, the image library and the file-kind table.
    static void StartImport();
    // The suffixes of every picture kind of the file-kind table; StartImport first.
    static QStringList PictureSuffixes();
    // Imports the input as a file whose suffix its first byte picks from the list, pictures
    // through the picture helper as the program's import does.
    static void Import(QStringList const& suffixes, uint8_t const* data, size_t size);
};
