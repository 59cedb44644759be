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
};
