#pragma once

#include <QString>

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
    // Imports the input as a file whose suffix its first byte picks from the list.
    static void Import(char const* const* suffixes, size_t suffixCount, uint8_t const* data, size_t size);
};
