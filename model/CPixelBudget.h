#pragma once

#include <cstdint>

// The pixels one load of a file may decode in total, over all its images and whichever thread
// decodes them. Any real file stays far below it; a small file whose headers claim huge pictures
// would otherwise cost gigabytes, the worst case of one entry times the entries and threads.
class CPixelBudget
{
public:
    // The pixels any file may decode (64 MB of pixel words), and those each further byte adds.
    static constexpr std::int64_t Floor = std::int64_t(1) << 24;
    static constexpr std::int64_t PerFileByte = 64;
    // What each image counts for besides its pixels: its objects.
    static constexpr std::int64_t ImageOverhead = 64;

    explicit CPixelBudget(std::int64_t fileBytes);
    // The budget of a file of that many bytes.
    static std::int64_t ForFile(std::int64_t fileBytes);
    // Takes the pixels of one image and its overhead when they fit what is left; false, taking
    // nothing, when they do not.
    bool Take(std::int64_t pixels);
    std::int64_t left() const { return remaining; }

private:
    std::int64_t remaining;
};
